/*
 * Answers property, child, file-name and PUID lookups from memory where it can, asks the device
 * otherwise, and keeps the stored answers in step with this library's changes and the device's
 * events. Three locks divide the state: m_lockA covers the property sets, m_lockB the object tree
 * and the name indexes, m_lockC both directions of the PUID mapping. The code holds one lock at a
 * time and none across a device request, so the caches may change between two steps. File-name
 * searches use an index per folder, which is dropped when its content is in doubt and rebuilt by a
 * later search.
 */
#include "lib/device/portable/WPDDeviceCachedImpl.h"

#include "lib/device/portable/WpdSupport.h"
#include "platform/fs/path_case.h"
#include "platform/wpd/keys.h"

namespace Portawrap
{
namespace wpd = platform::wpd;

namespace
{
// Kept per thread, so that a cancel flag set for one listing does not stop listings that run on
// other threads.
thread_local const std::atomic<std::int32_t>* t_cancel = nullptr;
}

// The flag is polled, not copied, so it must outlive the listings made on this thread while it is
// set; null turns cancelling off.
void CWPDDeviceCachedImpl::SetListingCancel(const std::atomic<std::int32_t>* flag)
{
    t_cancel = flag;
}

HRESULT CWPDDeviceCachedImpl::GetValues(const std::u16string& objectId, Values& values)
{
    {
        std::lock_guard guard(m_lockA);
        if (auto it = m_properties.find(objectId); it != m_properties.end())
        {
            values = it->second;
            return S_OK;
        }
    }
    wpd::KeyList keys;
    if (HRESULT hr = m_device.GetSupportedProperties(objectId, keys); FAILED(hr))
    {
        return hr;
    }
    // Filled completely before it is stored. Callers share the pointer, so a set they hold remains
    // usable after the cache has dropped or replaced its entry.
    auto read = std::make_shared<wpd::ValueSet>();
    if (HRESULT hr = m_device.GetValues(objectId, keys, *read); FAILED(hr))
    {
        return hr;
    }
    std::lock_guard guard(m_lockA);
    m_properties[objectId] = read;
    values = read;
    return S_OK;
}

HRESULT CWPDDeviceCachedImpl::SetValues(const std::u16string& objectId, const wpd::ValueSet& values,
                                        wpd::ValueSet& results)
{
    HRESULT hr = m_device.SetValues(objectId, values, results);
    // S_FALSE passes here too: some of the properties may have been written, so the cached set is
    // dropped either way.
    if (SUCCEEDED(hr))
    {
        {
            std::lock_guard guard(m_lockA);
            m_properties.erase(objectId);
        }
        if (values.Has(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME))
        {
            std::lock_guard guard(m_lockB);
            const std::u16string* parent = m_tree.ParentOf(objectId);
            const std::u16string parentId = parent ? *parent : std::u16string();
            DropIndexEntry(objectId);
            // DropIndexEntry removes the parent's whole index if this object owned the entry, and
            // IndexName then has nothing to add to. The new name is entered here only when the
            // index survived, as when another object of the same name owned the entry.
            if (!parentId.empty() && results.Error(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME) == S_OK)
            {
                IndexName(parentId, objectId, values.String(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME));
            }
            else if (!parentId.empty())
            {
                m_names.erase(parentId); // unsure what the name is now: rebuilt on demand
            }
        }
    }
    return hr;
}

HRESULT CWPDDeviceCachedImpl::CreateObjectWithPropertiesOnly(const wpd::ValueSet& values,
                                                             std::u16string& objectId)
{
    HRESULT hr = m_device.CreateObjectWithPropertiesOnly(values, objectId);
    if (SUCCEEDED(hr) && !objectId.empty())
    {
        NoteCreated(values, objectId);
    }
    return hr;
}

void CWPDDeviceCachedImpl::NoteCreated(const wpd::ValueSet& values, const std::u16string& objectId)
{
    const auto parent = values.String(wpd::WPD_OBJECT_PARENT_ID);
    if (!parent)
    {
        return;
    }
    std::lock_guard guard(m_lockB);
    m_tree.AddChild(*parent, objectId);
    // The added event for this object may have come before this call. Its name is known now, so it
    // need not be read again, and the m_nameOf test below keeps an object that is already indexed
    // from being entered twice.
    if (auto it = m_unnamed.find(*parent); it != m_unnamed.end())
    {
        it->second.erase(objectId);
    }
    if (m_nameOf.count(objectId) == 0)
    {
        IndexName(*parent, objectId, values.String(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME));
    }
}

// Needs m_lockB held. A folder without an index is left without one, because an index started with
// this single name would pass for the full list and hide the other children.
void CWPDDeviceCachedImpl::IndexName(const std::u16string& parentId, const std::u16string& childId,
                                     const std::optional<std::u16string>& fileName)
{
    auto index = m_names.find(parentId);
    if (index == m_names.end())
    {
        return; // no index yet: it is built from the listing when asked
    }
    // An index that lacks a known child could answer that a name does not exist when it does, so
    // it goes as a whole.
    if (!fileName)
    {
        m_names.erase(index);
        return;
    }
    const std::u16string folded =
        platform::fs::PathKey(*fileName, platform::fs::kPortableDeviceCase);
    // emplace keeps the first child of a folded name; a later one gets only its m_nameOf entry.
    index->second.emplace(folded, childId);
    m_nameOf[childId] = {parentId, folded};
}

// Needs m_lockB held. The index entry is compared with childId because another child of the same
// name may own it; in that case the index stays as it is.
void CWPDDeviceCachedImpl::DropIndexEntry(const std::u16string& childId)
{
    auto it = m_nameOf.find(childId);
    if (it == m_nameOf.end())
    {
        return;
    }
    if (auto index = m_names.find(it->second.first); index != m_names.end())
    {
        if (auto entry = index->second.find(it->second.second);
            entry != index->second.end() && entry->second == childId)
        {
            index->second.erase(entry);
            // Another child of the same name may hide behind it.
            m_names.erase(index);
        }
    }
    m_nameOf.erase(it);
}

HRESULT CWPDDeviceCachedImpl::Delete(const std::u16string& objectId, bool recursive,
                                     HRESULT& itemResult)
{
    std::vector<HRESULT> results;
    HRESULT hr = m_device.Delete(recursive ? wpd::PORTABLE_DEVICE_DELETE_WITH_RECURSION
                                           : wpd::PORTABLE_DEVICE_DELETE_NO_RECURSION,
                                 {objectId}, results);
    itemResult = results.empty() ? hr : results[0];
    if (hr == S_OK)
    {
        RemoveFromCaches(objectId);
    }
    return hr;
}

std::optional<std::u16string> CWPDDeviceCachedImpl::ObjectIdFromPUID(const std::u16string& puid)
{
    if (puid.empty())
    {
        return std::nullopt;
    }
    {
        std::lock_guard guard(m_lockC);
        if (auto it = m_puidToId.find(puid); it != m_puidToId.end())
        {
            return it->second;
        }
    }
    wpd::Strings ids;
    // A PUID without an object may come back as an empty list or an empty id; neither is cached,
    // so a later lookup asks again.
    if (FAILED(m_device.GetObjectIDsFromPersistentUniqueIDs({puid}, ids)) || ids.empty() ||
        ids[0].empty())
    {
        return std::nullopt;
    }
    std::lock_guard guard(m_lockC);
    m_puidToId[puid] = ids[0];
    m_idToPuid[ids[0]] = puid;
    return ids[0];
}

std::optional<std::u16string> CWPDDeviceCachedImpl::PUIDOfObject(const std::u16string& objectId)
{
    Values values;
    if (FAILED(GetValues(objectId, values)))
    {
        return std::nullopt;
    }
    auto puid = values->String(wpd::WPD_OBJECT_PERSISTENT_UNIQUE_ID);
    if (puid && !puid->empty())
    {
        // Both directions are filled, so that a later ObjectIdFromPUID needs no request and
        // RemoveFromCaches can get from the id to the PUID.
        std::lock_guard guard(m_lockC);
        m_puidToId[*puid] = objectId;
        m_idToPuid[objectId] = *puid;
    }
    return puid;
}

HRESULT CWPDDeviceCachedImpl::ListChildren(const std::u16string& parentId, IdSet& children)
{
    {
        std::lock_guard guard(m_lockB);
        // Children noted one by one after a creation or an added event are not enough; only a
        // complete list may answer for the folder.
        if (m_tree.IsComplete(parentId) && m_tree.GetChildren(parentId, children))
        {
            return S_OK;
        }
    }
    children.clear();
    // Read here, on the calling thread: inside the callback, t_cancel would be that of whichever
    // thread runs it.
    const std::atomic<std::int32_t>* cancel = t_cancel;
    auto progress = [cancel](std::size_t listed)
    {
        if (listed != 0 && listed % 1000 == 0)
        {
            DebugPrint(u"Portawrap.CWPDDeviceCachedImpl.ListChildren: %u objects listed\r\n",
                       static_cast<unsigned>(listed));
        }
        return !(cancel && cancel->load() != 0);
    };
    std::vector<wpd::ChildValues> listed;
    // A failed or cancelled listing stores nothing, so a partial list is not taken for the
    // folder's full content.
    if (HRESULT hr = m_device.GetChildrenValues(parentId, progress, listed); FAILED(hr))
    {
        return hr;
    }
    {
        std::lock_guard guard(m_lockA);
        for (const wpd::ChildValues& child : listed)
        {
            m_properties[child.id] = std::make_shared<wpd::ValueSet>(child.values);
        }
    }
    NameIndex index;
    std::map<std::u16string, std::u16string> folded;
    for (const wpd::ChildValues& child : listed)
    {
        children.insert(child.id);
        if (auto name = child.values.String(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME))
        {
            folded[child.id] = platform::fs::PathKey(*name, platform::fs::kPortableDeviceCase);
            index.emplace(folded[child.id], child.id);
        }
    }
    // The tree, m_nameOf and m_names change under one hold of the lock, so FindChild does not meet
    // the new child list with an old index.
    std::lock_guard guard(m_lockB);
    m_tree.SetChildren(parentId, children);
    for (const auto& [id, name] : folded)
    {
        m_nameOf[id] = {parentId, name};
    }
    m_names[parentId] = std::move(index);
    return S_OK;
}

// Gives S_OK for a match and S_FALSE when no child has the name. S_FALSE is a success code, so
// callers must compare with S_OK instead of relying on SUCCEEDED.
HRESULT CWPDDeviceCachedImpl::FindChild(const std::u16string& parentId, const std::u16string& name,
                                        bool byFileName, std::u16string& childId)
{
    const std::u16string folded = platform::fs::PathKey(name, platform::fs::kPortableDeviceCase);
    if (byFileName)
    {
        IdSet pending;
        {
            std::lock_guard guard(m_lockB);
            if (auto it = m_unnamed.find(parentId); it != m_unnamed.end())
            {
                // Taken out under the lock but read without it, because GetValues may have to ask
                // the device.
                pending.swap(it->second);
                m_unnamed.erase(it);
            }
        }
        for (const std::u16string& child : pending)
        {
            Values values;
            const bool read = SUCCEEDED(GetValues(child, values));
            std::lock_guard guard(m_lockB);
            if (read)
            {
                IndexName(parentId, child, values->String(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME));
            }
            else
            {
                // With one name unreadable the index cannot prove that a name is absent; dropping
                // it sends the search to the full pass below.
                m_names.erase(parentId);
            }
        }
        std::lock_guard guard(m_lockB);
        auto index = m_names.find(parentId);
        if (index != m_names.end() && m_tree.IsComplete(parentId))
        {
            auto it = index->second.find(folded);
            if (it == index->second.end())
            {
                return S_FALSE;
            }
            childId = it->second;
            return S_OK;
        }
    }
    IdSet children;
    {
        std::lock_guard guard(m_lockB);
        m_names.erase(parentId);
    }
    if (HRESULT hr = ListChildren(parentId, children); FAILED(hr))
    {
        return hr;
    }
    NameIndex index;
    for (const std::u16string& child : children)
    {
        Values values;
        if (HRESULT hr = GetValues(child, values); FAILED(hr))
        {
            // One unreadable child ends the search with its error, since S_FALSE would claim that
            // no child has the name.
            return hr;
        }
        const auto text =
            values->String(byFileName ? wpd::WPD_OBJECT_ORIGINAL_FILE_NAME : wpd::WPD_OBJECT_NAME);
        if (!text)
        {
            continue;
        }
        const std::u16string key = platform::fs::PathKey(*text, platform::fs::kPortableDeviceCase);
        index.emplace(key, child);
        // The stored index holds file names only, so a search by WPD_OBJECT_NAME goes through the
        // children each time and stops at the first match.
        if (!byFileName && key == folded)
        {
            childId = child;
            return S_OK;
        }
    }
    if (!byFileName)
    {
        return S_FALSE;
    }
    auto it = index.find(folded);
    const HRESULT found = it == index.end() ? S_FALSE : S_OK;
    if (found == S_OK)
    {
        childId = it->second;
    }
    std::lock_guard guard(m_lockB);
    for (const auto& [key, id] : index)
    {
        m_nameOf[id] = {parentId, key};
    }
    m_names[parentId] = std::move(index);
    return found;
}

void CWPDDeviceCachedImpl::RemoveFromCaches(const std::u16string& objectId)
{
    std::list<std::u16string> removed;
    {
        std::lock_guard guard(m_lockB);
        // Has to come before the m_nameOf entries are erased, since it finds the parent's index
        // through them.
        DropIndexEntry(objectId);
        m_tree.Remove(objectId, removed);
        for (const std::u16string& id : removed)
        {
            m_nameOf.erase(id);
            m_names.erase(id);
            m_unnamed.erase(id);
        }
    }
    {
        std::lock_guard guard(m_lockA);
        m_properties.erase(objectId);
        for (const std::u16string& id : removed)
        {
            m_properties.erase(id);
        }
    }
    std::lock_guard guard(m_lockC);
    removed.push_back(objectId);
    for (const std::u16string& id : removed)
    {
        if (auto it = m_idToPuid.find(id); it != m_idToPuid.end())
        {
            m_puidToId.erase(it->second);
            m_idToPuid.erase(it);
        }
    }
}

void CWPDDeviceCachedImpl::OnObjectChange(const wpd::ValueSet& parameters)
{
    const auto id = parameters.String(wpd::WPD_OBJECT_ID);
    const auto parent = parameters.String(wpd::WPD_OBJECT_PARENT_ID);
    const auto puid = parameters.String(wpd::WPD_OBJECT_PERSISTENT_UNIQUE_ID).value_or(u"");
    const auto event = parameters.Guid(wpd::WPD_EVENT_PARAMETER_EVENT_ID);
    if (!event)
    {
        return;
    }
    if (*event == wpd::WPD_EVENT_OBJECT_ADDED)
    {
        DebugPrint(
            u"Portawrap.CWPDDeviceCachedImpl.OnObjectChange: receive object PUID(%ws) added\r\n",
            puid.c_str());
        if (id && parent)
        {
            std::lock_guard guard(m_lockB);
            m_tree.AddChild(*parent, *id);
            // Without an index there is nothing to complete: the next search by file name reads
            // the children's names itself.
            if (m_nameOf.count(*id) == 0 && m_names.count(*parent))
            {
                m_unnamed[*parent].insert(*id); // its name is read when the folder is searched
            }
        }
    }
    else if (*event == wpd::WPD_EVENT_OBJECT_REMOVED)
    {
        DebugPrint(
            u"Portawrap.CWPDDeviceCachedImpl.OnObjectChange: receive object PUID(%ws) removed\r\n",
            puid.c_str());
        if (id)
        {
            RemoveFromCaches(*id);
        }
    }
    else if (*event == wpd::WPD_EVENT_OBJECT_UPDATED)
    {
        DebugPrint(
            u"Portawrap.CWPDDeviceCachedImpl.OnObjectChange: receive object PUID(%ws) updated\r\n",
            puid.c_str());
        if (id)
        {
            {
                std::lock_guard guard(m_lockA);
                m_properties.erase(*id);
            }
            std::lock_guard guard(m_lockB);
            if (auto it = m_nameOf.find(*id); it != m_nameOf.end())
            {
                // The update may have been a rename, so the stored key is in doubt; the parent's
                // index is rebuilt by the next search by file name.
                m_names.erase(it->second.first);
            }
        }
    }
}

void CWPDDeviceCachedImpl::Clear()
{
    {
        std::lock_guard guard(m_lockA);
        m_properties.clear();
    }
    {
        std::lock_guard guard(m_lockB);
        m_tree.Clear();
        m_names.clear();
        m_nameOf.clear();
        m_unnamed.clear();
    }
    std::lock_guard guard(m_lockC);
    m_puidToId.clear();
    m_idToPuid.clear();
}
} // namespace Portawrap
