/*
 * Connects a root category to a playlist plug-in library: the plug-in's collections become child
 * categories, their items become file nodes, and edits go back to the plug-in. Load must come
 * first, since it stores the instance that the later calls pass and hosts this object on the root.
 * The plug-in's own ids are kept on the nodes as external IDs, and edits address the plug-in
 * through them. An edit of a collection or item asks the plug-in first and changes the tree only
 * when the answer is 0. A call that yields no answer counts as a failure.
 */
#include "lib/categories/CategoryPlugin.h"

#include "lib/categories/BufferText.h"
#include "lib/categories/PluginRecords.h"
#include "lib/categories/Shelver.h"
#include "lib/categories/model/Category.h"
#include "lib/categories/model/ComFileSys.h"
#include "lib/common/PathHelpers.h"
#include "lib/common/TextHelpers.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

#include <algorithm>

namespace
{
constexpr int kPlaylistFlagBits = 3; // collection properties 3.. clear state bits 0..

// Clears state bit p - 3 for each property p that fails or begins with "0".
void ClearFlagsFromProperties(CPluginLibrary& plugin, CCategory& category, UINT64 collection,
                              int last)
{
    std::u16string value(MAX_PATH, u'\0');
    for (int property = kPlaylistFlagBits; property <= last; ++property)
    {
        // Emptied before each call, so a "0" left by the previous property cannot clear the next
        // bit when the plug-in succeeds without writing.
        value[0] = 0;
        const auto answer = PLUGIN_CALL(plugin, GetCollectionProperty, plugin.Instance(),
                                        collection, property, value.data());
        if (answer.value_or(E_FAIL) != 0 || value[0] == u'0')
        {
            // Property 5 clears bit 2. With last = 12 the bits 0 to 9 are covered, with last = 9
            // the bits 0 to 6. Bits are only cleared here, so the others keep the state they had.
            category.SetOperateState(property - kPlaylistFlagBits, false);
        }
    }
}
} // namespace

CCategoryPlugin::CCategoryPlugin(std::shared_ptr<CPluginLibrary> library)
    : m_pLibrary(std::move(library))
{
}

// Null has two meanings for the caller: the category has no host of this class, or it has one
// whose library is no longer loaded.
CCategoryPlugin* CCategoryPlugin::Of(const CCategory& category)
{
    auto* pPlugin = dynamic_cast<CCategoryPlugin*>(category.HostPlugin());
    return pPlugin != nullptr && pPlugin->m_pLibrary->IsLoaded() ? pPlugin : nullptr;
}

void CCategoryPlugin::Unload()
{
    m_pLibrary->Unload();
}

// Loads the library, creates an instance and sends it the root's settings. A failure before
// SetHostedPlugin leaves nothing hosted by this call; a failure after it leaves the new host on
// the root.
bool CCategoryPlugin::Load(CCategory& root, std::u16string_view library, std::u16string_view name)
{
    // Ended before the new library is tried, so a failed Load does not fall back to the earlier
    // plug-in.
    root.EndHostedPlugin();
    std::shared_ptr<CPluginLibrary> pLibrary = CPluginLibrary::Load(library);
    if (pLibrary == nullptr)
    {
        return false;
    }
    CPluginLibrary& plugin = *pLibrary;
    if (!PLUGIN_EXPORTS(plugin, Create))
    {
        return false;
    }
    std::shared_ptr<CCategoryPlugin> pHost(new CCategoryPlugin(pLibrary));
    pHost->m_strPath = plugin.Path();
    INT32 length = pHost->m_nIDMaxLength;
    const auto lengthAnswer = PLUGIN_CALL(plugin, GetIDMaxLength, &length);
    // Without an answer the member keeps its default. An error, or a length below MAX_PATH (260),
    // gives MAX_PATH: 100 becomes 260, while 1000 is taken as it is. Buffers sized from it
    // therefore never shrink below a path.
    if (lengthAnswer)
    {
        pHost->m_nIDMaxLength = *lengthAnswer != 0 || length < static_cast<INT32>(MAX_PATH)
                                    ? static_cast<int>(MAX_PATH)
                                    : length;
    }
    const std::u16string filter = ExtensionFilter(root.GetExtensions(), 1039);
    // A missing answer is read as instance 0, the value that means no instance was made.
    const UINT64 instance = PLUGIN_CALL(plugin, Create, 0, 0, 0, filter.c_str()).value_or(0);
    if (instance == 0)
    {
        return false;
    }
    // Must be stored before collections are read or edited, because those methods take the
    // instance from the library object.
    plugin.SetInstance(instance);
    // From here a fault of the plug-in stays with the root for its report.
    root.SetHostedPlugin(pHost);
    // The text is lent for the length of the call only; for the name it is a temporary that is
    // gone when the statement ends.
    auto setText = [&](INT32 id, const std::u16string& text)
    { PLUGIN_CALL(plugin, SetParam, instance, id, static_cast<const void*>(text.c_str())); };
    auto setValue = [&](INT32 id, const void* value)
    { PLUGIN_CALL(plugin, SetParam, instance, id, value); };
    if (!name.empty())
    {
        setText(0, std::u16string(name));
    }
    // Parameter 3 is the view pointer itself, whereas 4, 11 and 12 get the address of a local
    // value.
    setValue(3, static_cast<const void*>(root.GetView()));
    setText(2, root.GetPlaylistExt());
    if (platform::base::EqualsNoCase(root.GetPlaylistExt(), u".pla"))
    {
        const DWORD flags = DevicePlaylistFlags(name);
        setValue(4, &flags);
    }
    // Parameter 11 is sent only when it is set, so the plug-in sees a 1 or nothing. Parameter 12
    // below is sent in both states.
    const BYTE param11 = root.GetParam11() ? 1 : 0;
    if (root.GetParam11())
    {
        setValue(11, &param11);
    }
    if (!root.GetParam6().empty())
    {
        setText(6, root.GetParam6());
    }
    if (!root.GetParam7().empty())
    {
        setText(7, root.GetParam7());
    }
    // One call per extension, up to the first empty one: the list ".a", "", ".b" sends ".a" alone.
    for (const std::u16string& extension : root.GetExtensions())
    {
        if (extension.empty())
        {
            break;
        }
        setText(1, extension);
    }
    const BYTE autoSave = root.IsAutoSave() ? 1 : 0;
    setValue(12, &autoSave);
    // The answers of the SetParam calls are dropped, so a refused setting does not fail Load; only
    // a library that is no longer loaded after them does.
    if (!plugin.IsLoaded())
    {
        return false;
    }
    // Kept for ReadCollections, which uses it as the path of a collection that reports none.
    pHost->m_strName = name;
    return true;
}

bool CCategoryPlugin::AddCollections(CCategory& root, std::u16string_view library,
                                     std::u16string_view name)
{
    if (!Load(root, library, name))
    {
        return false;
    }
    // The cast needs no check, because a successful Load has just hosted an object of this class
    // on the same root.
    auto* pHost = static_cast<CCategoryPlugin*>(root.HostPlugin());
    // The whole argument is compared, ignoring case: "reelport.DLL" matches, a full path ending in
    // that name does not.
    return pHost->ReadCollections(root, platform::base::EqualsNoCase(library, u"Reelport.dll"));
}

namespace
{
// The last plug-in collection of that name (letter case ignored).
CCategory* FindExternCollection(const CCategory& root, std::u16string_view name)
{
    const std::vector<CCategory*>& children = root.GetCategoryArray();
    // Walks from the back, so among collections of one name the one added latest is found first.
    for (std::size_t i = children.size(); i-- > 0;)
    {
        if (children[i]->IsExternCollection() &&
            platform::base::EqualsNoCase(children[i]->GetLabel(), name))
        {
            return children[i];
        }
    }
    return nullptr;
}
} // namespace

// Fills the root from the plug-in, one child per collection. Returns false when a needed export is
// absent or the library is no longer loaded at the end; children made before that stay in the
// tree.
bool CCategoryPlugin::ReadCollections(CCategory& root, bool isReelport)
{
    CPluginLibrary& plugin = *m_pLibrary;
    if (!PLUGIN_EXPORTS(plugin, GetCollectionCount) ||
        !PLUGIN_EXPORTS(plugin, GetCollectionIDByIndex) ||
        !PLUGIN_EXPORTS(plugin, GetCollectionProperty) || !PLUGIN_EXPORTS(plugin, GetMediaCount) ||
        !PLUGIN_EXPORTS(plugin, GetMediaPropertyByIndex))
    {
        return false;
    }
    CComFileSys* pView = root.GetView();
    const UINT64 instance = plugin.Instance();
    // Scratch buffer for collection names and for reading items, with room for an id plus a path.
    // An id length of 260 gives 520, so the floor of 780 applies; 1000 gives 1260.
    std::u16string a(
        std::max<std::size_t>(780, static_cast<std::size_t>(m_nIDMaxLength) + MAX_PATH), u'\0');
    std::u16string b(MAX_PATH, u'\0');
    std::u16string c(MAX_PATH, u'\0');
    auto collectionText = [&](UINT64 id, INT32 property, std::u16string& out)
    {
        out[0] = 0;
        return PLUGIN_CALL(plugin, GetCollectionProperty, instance, id, property, out.data())
                   .value_or(E_FAIL) == 0;
    };
    // No answer means no collections, so whether the read succeeded is then decided by IsLoaded
    // alone.
    const int count = PLUGIN_CALL(plugin, GetCollectionCount, instance).value_or(0);
    std::vector<CCategory*> filled;
    // Loading is checked again on each round, so the loop ends once the library has gone, whatever
    // count it gave before.
    for (int index = 0; index < count && plugin.IsLoaded(); ++index)
    {
        const UINT64 id = PLUGIN_CALL(plugin, GetCollectionIDByIndex, instance, index).value_or(0);
        if (id == 0)
        {
            continue;
        }
        collectionText(id, 0, a);
        const std::u16string collectionName(TextIn(a));
        // A failed call may have written part of a text, so the buffer is emptied again and the
        // kind is left out of the type key.
        if (!collectionText(id, 2, b))
        {
            b[0] = 0;
        }
        if (!collectionText(id, 1, c))
        {
            // A name too long for a path is no path of the collection.
            static_cast<void>(platform::base::CopyWhole(c.data(), MAX_PATH, m_strName));
        }
        const std::u16string kind(TextIn(b));
        const std::u16string collectionPath(TextIn(c));
        FileItemInfo record;
        record.strName = collectionName;
        // Only Reelport gives the record a path here, as the view's id for it if the view can
        // resolve it. Other plug-ins leave it empty and may get the joined name further down.
        if (!collectionPath.empty() && isReelport)
        {
            std::u16string resolved;
            record.strPath = pView != nullptr && pView->GetIDByPath(collectionPath, resolved, false)
                                 ? resolved
                                 : collectionPath;
        }
        // Read again (a forced reload), a collection of that name is
        // refilled rather than given a second copy of its items; two
        // collections of one name in the plug-in are shown as two.
        CCategory* pCollection = FindExternCollection(root, collectionName);
        if (pCollection != nullptr &&
            std::find(filled.begin(), filled.end(), pCollection) == filled.end())
        {
            pCollection->ClearChildren();
        }
        else
        {
            pCollection =
                root.AddSubCategory(record, true) ? root.GetCategoryArray().back() : nullptr;
        }
        if (pCollection == nullptr)
        {
            continue;
        }
        filled.push_back(pCollection);
        const std::u16string joined = JoinPluginName(m_strPath, collectionName);
        // A path that is already there, from the record or from an earlier read, is kept.
        if (pCollection->GetPath().empty())
        {
            pCollection->SetPath(joined);
        }
        const int items = PLUGIN_CALL(plugin, GetMediaCount, instance, id).value_or(0);
        // A count the plug-in gets wrong reserves no more than this.
        constexpr int kMostReserved = 1 << 16;
        // A count of -5 reserves nothing and 100000 reserves 65536, but the loop still runs over
        // the full count.
        pCollection->ReserveFiles(static_cast<std::size_t>(std::clamp(items, 0, kMostReserved)));
        for (int item = 0; item < items && plugin.IsLoaded(); ++item)
        {
            PluginMediaRecord media;
            if (!ReadPluginMedia(plugin, id, item, true, a, media))
            {
                continue;
            }
            // The check is optional: without the export each item is taken as present. With it, a
            // missing answer counts as FALSE and the item is skipped.
            if (PLUGIN_EXPORTS(plugin, IsItemExist) &&
                !PLUGIN_CALL(plugin, IsItemExist, instance, media.record.strPath.c_str())
                     .value_or(FALSE))
            {
                continue;
            }
            if (!pCollection->AddFile(&media.record, nullptr))
            {
                continue;
            }
            CFileNode* pFile = pCollection->GetFileArray().back();
            pFile->ResetCustomAttributes();
            pFile->SetOperateState(2, media.bMarked);
            pFile->SetExternalID(media.ullItemID);
        }
        // Built from the collection's path and the library's file name. A kind is appended after a
        // plus sign, so the kind "x" makes the key end in "+x", and an empty kind adds nothing.
        std::u16string typeKey = JoinPluginName(collectionPath, NameOfPath(m_strPath));
        if (!kind.empty())
        {
            typeKey += u"+" + kind;
        }
        pCollection->SetTypeKey(typeKey);
        pCollection->SetExternalID(id);
        // Properties 3 to 12 decide the state bits 0 to 9.
        ClearFlagsFromProperties(plugin, *pCollection, id, 12);
        pCollection->SetLoaded(true);
        // The category path has three sources, tried in order: for Reelport the view's id for the
        // loaded name, then the plug-in's path property, then the root's own path, marked as
        // coming from the parent. The property is read anew because c may hold m_strName, copied
        // in when the first read failed.
        std::u16string categoryPath;
        if (!m_strName.empty() && isReelport && pView != nullptr &&
            pView->GetIDByPath(m_strName, categoryPath, true))
        {
            pCollection->SetCategoryPath(categoryPath);
        }
        else if (collectionText(id, 1, c))
        {
            pCollection->SetCategoryPath(TextIn(c));
        }
        else
        {
            pCollection->SetCategoryPath(root.GetCategoryPath());
            pCollection->SetPathFromParent(true);
        }
    }
    return plugin.IsLoaded();
}

// Creates a collection in the plug-in and then its child under the root. Returns the child's ID,
// or 0 on failure. pError is written only when the plug-in's call does not answer 0; the other
// failures leave it untouched, so the caller should set it beforehand.
ItemID CCategoryPlugin::CreateCollection(CCategory& root, std::u16string_view name, int* pError)
{
    CPluginLibrary& plugin = *m_pLibrary;
    if (root.GetParent() != nullptr || !IsLive() || !PLUGIN_EXPORTS(plugin, CreateCollection) ||
        !PLUGIN_EXPORTS(plugin, GetCollectionProperty))
    {
        return 0;
    }
    // Copied because a string_view need not end in a terminator, which the plug-in's call relies
    // on. The other edits copy their text for the same reason.
    const std::u16string text(name);
    UINT64 id = 0;
    const INT32 answer = PLUGIN_CALL(plugin, CreateCollection, plugin.Instance(), text.c_str(), &id)
                             .value_or(E_FAIL);
    if (answer != 0)
    {
        if (pError != nullptr)
        {
            *pError = answer;
        }
        return 0;
    }
    CCategory* pChild = root.CreateChildCategory(name);
    if (pChild == nullptr)
    {
        return 0;
    }
    CComFileSys* pView = root.GetView();
    pChild->SetSourceInfo(&root.GetSourceInfo());
    std::u16string value(MAX_PATH, u'\0');
    std::u16string resolved;
    // Property 1 is the path, as in ReadCollections. It counts only if the view can resolve it;
    // otherwise the library path joined with the name stands in.
    const bool hasPath =
        PLUGIN_CALL(plugin, GetCollectionProperty, plugin.Instance(), id, 1, value.data())
                .value_or(E_FAIL) == 0 &&
        pView != nullptr && pView->GetIDByPath(TextIn(value), resolved, false);
    pChild->SetPath(hasPath ? resolved : JoinPluginName(m_strPath, name));
    pChild->SetName(name);
    pChild->SetParent(&root);
    pChild->SetLoaded(true);
    pChild->SetTypeKey(JoinPluginName(m_strName, NameOfPath(m_strPath)));
    std::u16string categoryPath;
    if (pView != nullptr && pView->GetIDByPath(m_strName, categoryPath, true))
    {
        pChild->SetCategoryPath(categoryPath);
    }
    if (plugin.IsLoaded())
    {
        // Stops at property 9, so only the state bits 0 to 6 can be cleared here, fewer than when
        // a collection is read.
        ClearFlagsFromProperties(plugin, *pChild, id, 9);
    }
    // Until AttachChild succeeds, the child belongs to this method and has to be destroyed on the
    // way out. Afterwards the root holds it.
    if (!plugin.IsLoaded() || !root.AttachChild(pChild, true))
    {
        CCategory::Destroy(pChild);
        return 0;
    }
    pChild->SetExternalID(id);
    return pChild->GetID();
}

// Works on a child collection only; a root is refused. The new name reaches the node after the
// plug-in has accepted it, so a refusal leaves the old name showing.
HRESULT CCategoryPlugin::RenameCollection(CCategory& collection, std::u16string_view name)
{
    CPluginLibrary& plugin = *m_pLibrary;
    if (collection.GetParent() == nullptr || !IsLive())
    {
        return E_FAIL;
    }
    const std::u16string text(name);
    if (PLUGIN_CALL(plugin, RenameCollection, plugin.Instance(), collection.GetExternalID(),
                    text.c_str())
            .value_or(E_FAIL) != 0)
    {
        return E_FAIL;
    }
    collection.SetName(name);
    return S_OK;
}

bool CCategoryPlugin::RemoveCollection(CCategory& root, ItemID id)
{
    CPluginLibrary& plugin = *m_pLibrary;
    if (root.GetParent() != nullptr)
    {
        return false;
    }
    const std::vector<CCategory*>& children = root.GetCategoryArray();
    // Plug-in collections stand at the end of the array. With 10 children, 3 of them from the
    // plug-in, the search starts at index 7, so ordinary categories are not considered.
    const std::size_t first =
        children.size() - static_cast<std::size_t>(root.GetExternCollectionCount());
    for (std::size_t i = first; i < children.size(); ++i)
    {
        CCategory* pCollection = children[i];
        if (pCollection->GetID() != id || !pCollection->IsExternCollection())
        {
            continue;
        }
        if (PLUGIN_CALL(plugin, RemoveCollection, plugin.Instance(), pCollection->GetExternalID())
                .value_or(E_FAIL) != 0)
        {
            return false;
        }
        // Detached before it is destroyed, so the root keeps no pointer to a dead node. The array
        // has changed by then, which is why the method returns at once instead of going on with
        // the loop.
        root.DetachCategory(pCollection);
        CCategory::Destroy(pCollection);
        return true;
    }
    return false;
}

// Has two failure values: E_FAIL, widened with its sign, for a root or a plug-in that is not live,
// and 0 for the rest. A test for 0 alone does not catch the first.
ItemID CCategoryPlugin::InsertItem(CCategory& collection, std::u16string_view path)
{
    CPluginLibrary& plugin = *m_pLibrary;
    if (collection.GetParent() == nullptr || !IsLive())
    {
        return static_cast<ItemID>(static_cast<INT64>(E_FAIL));
    }
    // InsertItem is required even when the plug-in also offers InsertItemEx.
    if (!PLUGIN_EXPORTS(plugin, InsertItem))
    {
        return 0;
    }
    const std::u16string text(path);
    const INT32 saveNow = collection.IsAutoSave() ? 1 : 0;
    UINT64 item = 0;
    // The extended call is preferred because it alone carries the auto-save wish; the plain one
    // has no argument for it.
    const INT32 answer = PLUGIN_EXPORTS(plugin, InsertItemEx)
                             ? PLUGIN_CALL(plugin, InsertItemEx, plugin.Instance(),
                                           collection.GetExternalID(), text.c_str(), saveNow, &item)
                                   .value_or(E_FAIL)
                             : PLUGIN_CALL(plugin, InsertItem, plugin.Instance(),
                                           collection.GetExternalID(), text.c_str(), &item)
                                   .value_or(E_FAIL);
    FileItemInfo record;
    CComFileSys* pView = collection.GetView();
    // The order matters: the view is asked only after the plug-in has accepted the item, and
    // AddFile gets a record only once GetItemInfo has filled it.
    if (answer != 0 || pView == nullptr || pView->GetItemInfo(path, record) != kViewOk ||
        !collection.AddFile(&record, nullptr))
    {
        return 0;
    }
    CFileNode* pFile = collection.GetFileArray().back();
    pFile->SetExternalID(item);
    return pFile->GetID();
}

int CCategoryPlugin::RenameItem(CCategory& collection, ItemID id, std::u16string_view name)
{
    CPluginLibrary& plugin = *m_pLibrary;
    CFileNode* pFile = collection.FindFileChild(id);
    // The file must be listed in this collection itself; an index below 0 means that it is not.
    if (collection.GetParent() == nullptr || pFile == nullptr || collection.IndexOfFile(pFile) < 0)
    {
        return E_FAIL;
    }
    const std::u16string text(name);
    std::u16string newPath(MAX_PATH, u'\0');
    if (PLUGIN_CALL(plugin, RenameItem, plugin.Instance(), collection.GetExternalID(),
                    pFile->GetExternalID(), text.c_str(), newPath.data())
            .value_or(E_FAIL) != 0)
    {
        return E_FAIL;
    }
    // Terminates the buffer whatever the plug-in wrote, since TextIn reads up to the first
    // terminator.
    newPath[MAX_PATH - 1] = 0;
    // An empty name leaves the node's name as it is, but the path is still replaced by the one the
    // plug-in returned.
    if (!name.empty())
    {
        pFile->SetName(name);
    }
    pFile->SetPath(TextIn(newPath));
    return S_OK;
}

// Success is 1, not S_OK, and failure is E_FAIL, so callers must not compare the result with 0.
int CCategoryPlugin::RemoveItem(CCategory& collection, ItemID id)
{
    CPluginLibrary& plugin = *m_pLibrary;
    CFileNode* pFile = collection.FindFileChild(id);
    // Looked up before the plug-in is called and used afterwards to remove the node, so the file
    // array must not change in between.
    const int index = pFile != nullptr ? collection.IndexOfFile(pFile) : -1;
    if (index < 0 || collection.GetParent() == nullptr || !PLUGIN_EXPORTS(plugin, RemoveItem))
    {
        return E_FAIL;
    }
    const INT32 saveNow = collection.IsAutoSave() ? 1 : 0;
    const INT32 answer =
        PLUGIN_EXPORTS(plugin, RemoveItemEx)
            ? PLUGIN_CALL(plugin, RemoveItemEx, plugin.Instance(), collection.GetExternalID(),
                          pFile->GetExternalID(), saveNow)
                  .value_or(E_FAIL)
            : PLUGIN_CALL(plugin, RemoveItem, plugin.Instance(), collection.GetExternalID(),
                          pFile->GetExternalID())
                  .value_or(E_FAIL);
    if (answer != 0)
    {
        return E_FAIL;
    }
    collection.RemoveFileAt(index);
    return 1;
}

// Tells the plug-in that an item has moved from one path to another. No node is touched, so
// bringing the tree into line is left to the caller.
bool CCategoryPlugin::UpdateItem(std::u16string_view oldPath, std::u16string_view newPath)
{
    CPluginLibrary& plugin = *m_pLibrary;
    if (!IsLive() || oldPath.empty() || newPath.empty())
    {
        return false;
    }
    const std::u16string from(oldPath);
    const std::u16string to(newPath);
    return PLUGIN_CALL(plugin, UpdateItem, plugin.Instance(), from.c_str(), to.c_str())
               .value_or(E_FAIL) == 0;
}

// The key and the output pointer are passed on unchanged. Whatever error the plug-in gives, the
// caller sees plain E_FAIL.
HRESULT CCategoryPlugin::GetMediaMetadata(const CBaseNode& node, const void* key, void* out)
{
    CPluginLibrary& plugin = *m_pLibrary;
    if (!IsLive())
    {
        return E_FAIL;
    }
    return PLUGIN_CALL(plugin, GetMediaMetadata, plugin.Instance(), node.GetExternalID(), key, out)
                       .value_or(E_FAIL) == 0
               ? S_OK
               : E_FAIL;
}

// Answers count keys, writing the text for keys[i] into outputs[i]. Each row is a buffer of
// MAX_PATH characters supplied by the caller.
HRESULT CCategoryPlugin::GetInfos(std::u16string_view library, WCHAR (*keys)[MAX_PATH], int count,
                                  WCHAR (*outputs)[MAX_PATH])
{
    CPluginLibrary& plugin = *m_pLibrary;
    if (!IsLive() || keys == nullptr || outputs == nullptr || count <= 0)
    {
        return E_FAIL;
    }
    // The library is compared with the end of the loaded path, ignoring case, so a bare file name
    // is enough to match.
    if (!EndsWithNoCase(m_strPath, library))
    {
        // Another library: loaded for this question alone.
        const std::u16string text(library);
        return NShelver_GetExternPlaylistInfos(text.c_str(), keys, outputs, count, nullptr);
    }
    if (!PLUGIN_EXPORTS(plugin, GetInfo))
    {
        return E_FAIL;
    }
    for (int i = 0; i < count; ++i)
    {
        const INT32 answer =
            PLUGIN_CALL(plugin, GetInfo, plugin.Instance(), keys[i], outputs[i]).value_or(E_FAIL);
        // The first failure ends the run and its code is returned. If the key at index 2 fails,
        // the outputs 0 and 1 are already filled and the later ones were not asked for.
        if (answer != 0)
        {
            return answer;
        }
    }
    return S_OK;
}

bool CCategoryPlugin::SetFlag(bool on)
{
    CPluginLibrary& plugin = *m_pLibrary;
    if (!IsLive())
    {
        return false;
    }
    // Parameter 9 takes the flag as the text "1" or "0", unlike parameters 11 and 12 in Load,
    // which take a byte.
    const std::u16string text = on ? u"1" : u"0";
    return PLUGIN_CALL(plugin, SetParam, plugin.Instance(), 9,
                       static_cast<const void*>(text.c_str()))
               .value_or(E_FAIL) == 0;
}

// Also returns true when there is nothing to do: not a root, no plug-in collections, a plug-in
// that is not live, no file name, or no save export. True therefore does not prove that a file was
// written.
bool CCategoryPlugin::SaveChanges(const CCategory& root, std::u16string_view file)
{
    CPluginLibrary& plugin = *m_pLibrary;
    if (root.GetParent() != nullptr || root.GetExternCollectionCount() == 0 || !IsLive() ||
        file.empty() || !PLUGIN_EXPORTS(plugin, SaveUpdateAsFile))
    {
        return true;
    }
    const std::u16string path(file);
    const auto answer = PLUGIN_CALL(plugin, SaveUpdateAsFile, plugin.Instance(), path.c_str());
    // Only the low byte of the answer decides: 0x100 counts as success and 0x101 as failure. A
    // missing answer is a failure too.
    return answer.has_value() && (*answer & 0xFF) == 0;
}
