/*
 * Maps a device's own playlists onto the category tree through functions looked up in the device
 * facade; where a needed function is missing, the operation gives up. The root's LoadCategories
 * enumerates the playlists and has each child load its items and attributes at once. Edits gather
 * in the child's file list under m_bModified until SaveChanges sends the list, either on request
 * or from Release when auto-save is on. Creating, renaming and deleting go to the device first,
 * and the tree follows after the device has agreed.
 */
#include "lib/categories/model/PlaylistPla.h"

#include "lib/categories/model/CategoryHelpers.h"
#include "lib/categories/model/ComFileSys.h"
#include "lib/categories/model/DeviceFacade.h"

#include <cstring>

namespace
{
// Attribute ids 0 to 9 are asked for; the same number serves as the state id in SetOperateState.
constexpr int kDeviceAttributes = 10;

} // namespace

// Works inside members of CPlaylistPla, as it uses m_facade and Source(). The result can be null
// and has to be tested before the call.
#define DEVICE(name) FACADE_FUNCTION(m_facade, *Source(), name)

CPlaylistPla::CPlaylistPla(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path)
    : CPlaylists(pView, pIndex, path)
{
    SetPlaylistExt(u".pla");
}

CPlaylists* CPlaylistPla::NewChild(std::u16string_view path)
{
    return new CPlaylistPla(GetView(), GetIndex(), path);
}

// Without a view a shared empty SourceInfo is returned, so that DEVICE can dereference the result
// in that case too.
const SourceInfo* CPlaylistPla::Source() const
{
    static const SourceInfo none{};
    return GetView() != nullptr ? GetView()->GetSourceInfo() : &none;
}

// Saving has to come before the base class releases the node. The result is not looked at, so a
// failed save does not hold up the release.
void CPlaylistPla::Release()
{
    if (m_bModified && m_bAutoSave)
    {
        SaveChanges();
    }
    CCategory::Release();
}

bool CPlaylistPla::SetParam(int id, const void* value)
{
    if (value == nullptr)
    {
        return false;
    }
    switch (id)
    {
    // The value is copied as raw bytes and must point to at least as many as m_nPlaylistType has.
    // It applies to later enumerations and to playlists created afterwards.
    case 8:
        std::memcpy(&m_nPlaylistType, value, sizeof m_nPlaylistType);
        return true;
    case 12:
        m_szPlaylistPlugin = static_cast<const WCHAR*>(value);
        return true;
    default:
        return CPlaylists::SetParam(id, value);
    }
}

// Does its work on the root alone. All three enumeration functions are required up front, so that
// an enumeration is not begun without a way to end it.
void CPlaylistPla::LoadCategories()
{
    const auto begin = DEVICE(NDevice_PLAEnumBegin);
    const auto next = DEVICE(NDevice_PLAEnumNext);
    const auto end = DEVICE(NDevice_PLAEnumEnd);
    if (GetParent() != nullptr || begin == nullptr || next == nullptr || end == nullptr)
    {
        return;
    }
    const DeviceSession device = FacadeDevice(*Source());
    // The plugin is optional and is named before the enumeration begins; a device without this
    // function is enumerated all the same.
    if (!m_szPlaylistPlugin.empty())
    {
        if (const auto plugin = DEVICE(NDevice_PLASetPlugin))
        {
            plugin(device, m_szPlaylistPlugin.c_str(), 0);
        }
    }
    void* enumeration = nullptr;
    if (begin(device, m_nPlaylistType, &enumeration) == DA_S_OK && enumeration != nullptr)
    {
        WCHAR id[MAX_PATH] = {};
        WCHAR name[MAX_PATH] = {};
        std::int32_t type = 0;
        while (next(device, enumeration, id, name, &type) == DA_S_OK)
        {
            FileItemInfo record;
            record.bFolder = true;
            record.strPath = FieldText(id, MAX_PATH);
            record.strName = FieldText(name, MAX_PATH);
            if (auto* pPlaylist = static_cast<CPlaylistPla*>(FindOrAddChild(record, true, nullptr)))
            {
                pPlaylist->SetAutoSave(m_bAutoSave);
                pPlaylist->LoadFiles();
                pPlaylist->LoadDeviceAttributes();
            }
            // Both buffers are reused, so they are cleared to keep text of one playlist from
            // showing up in the next when a field is only partly filled.
            std::memset(id, 0, sizeof id);
            std::memset(name, 0, sizeof name);
        }
    }
    // Tests the handle and not the result of begin, so a handle given along with an error is ended
    // too.
    if (enumeration != nullptr)
    {
        end(device, enumeration);
    }
}

// The root, the library and folder categories load the way the base class does; the rest is for
// playlists that exist on the device.
void CPlaylistPla::LoadFiles()
{
    if (IsLibrary() || IsFolderCategory() || GetParent() == nullptr)
    {
        CPlaylists::LoadFiles();
        return;
    }
    const auto count = DEVICE(NDevice_PLAGetItemCount);
    const auto itemAt = DEVICE(NDevice_PLAGetItemAt);
    const DeviceSession device = FacadeDevice(*Source());
    std::int32_t items = 0;
    if (count == nullptr || itemAt == nullptr ||
        count(device, GetPath().c_str(), &items) != DA_S_OK)
    {
        return;
    }
    // The old entries go only after the device has told the item count, so a failed request leaves
    // the list as it was. Taking the last one each time moves no other entry.
    while (!m_ppFiles.empty())
    {
        CCategory::RemoveFileAt(static_cast<int>(m_ppFiles.size()) - 1);
    }
    for (std::int32_t i = 0; i < items; ++i)
    {
        WCHAR id[MAX_PATH] = {};
        if (itemAt(device, GetPath().c_str(), i, id) != DA_S_OK || id[0] == 0)
        {
            continue;
        }
        FileItemInfo record;
        // An item the device cannot show or this kind does not take leaves
        // the playlist at the next save.
        if (GetView()->GetItemInfo(FieldText(id, MAX_PATH), record) != kViewOk ||
            !IsSupportedFile(record.strName))
        {
            m_bModified = true;
            continue;
        }
        // With unique entries an item is looked up before it is added; otherwise it goes straight
        // to AddFile, in the device's order.
        if (IsUniqueEntries())
        {
            FindOrAddChild(record, false, nullptr);
        }
        else
        {
            AddFile(&record, nullptr);
        }
    }
    m_bLoaded = true;
}

bool CPlaylistPla::LoadDeviceAttributes()
{
    const auto attribute = DEVICE(NDevice_PLAGetAttribute);
    if (attribute == nullptr)
    {
        return false;
    }
    const DeviceSession device = FacadeDevice(*Source());
    for (int id = 0; id < kDeviceAttributes; ++id)
    {
        // Starting at -1 means that only an explicit 0 from a successful call clears a state. A
        // failed or unanswered request leaves it as it is.
        std::int32_t value = -1;
        if (attribute(device, GetPath().c_str(), id, &value) == DA_S_OK && value == 0)
        {
            CBaseNode::SetOperateState(id, false);
        }
    }
    return true;
}

bool CPlaylistPla::SaveChanges()
{
    CComFileSys* pView = GetView();
    if (pView == nullptr || GetParent() == nullptr || pView->IsBusy() || m_bPathFromParent)
    {
        return false;
    }
    // These have no counterpart on the device, so there is nothing to send and the pending updates
    // count as done.
    if (IsLibrary() || IsFolderCategory())
    {
        m_nDevicePendingUpdates = 0;
        return true;
    }
    const auto replace = DEVICE(NDevice_PLAReplaceItems);
    if (replace == nullptr)
    {
        return false;
    }
    std::vector<std::u16string> paths;
    paths.reserve(m_ppFiles.size());
    for (CFileNode* pFile : m_ppFiles)
    {
        paths.push_back(pFile->GetPath());
    }
    // Filled only after paths is complete, because the pointers refer into its strings and both
    // vectors must live until the call returns. An empty playlist is sent as a null list with
    // count 0.
    std::vector<const WCHAR*> items;
    items.reserve(paths.size());
    for (const std::u16string& path : paths)
    {
        items.push_back(path.c_str());
    }
    // One request with the whole new list: a failure leaves the device's
    // playlist as it was.
    if (replace(FacadeDevice(*Source()), GetPath().c_str(), items.empty() ? nullptr : items.data(),
                static_cast<std::int32_t>(items.size())) != DA_S_OK)
    {
        // The edits stay pending, so the next save tries again.
        return false;
    }
    m_bModified = false;
    m_nDevicePendingUpdates = 0;
    return true;
}

ItemID CPlaylistPla::NewCategory(std::u16string_view name, int* pError)
{
    if (name.empty() || GetView() == nullptr)
    {
        SetError(pError, 1);
        return 0;
    }
    // The extension counts towards the limit although the device gets the bare name. With ".pla" a
    // name may have at most MAX_PATH - 5 characters.
    if (m_szPlaylistExt.size() + name.size() >= MAX_PATH)
    {
        SetError(pError, kViewPathTooLong);
        return 0;
    }
    const auto create = DEVICE(NDevice_PLACreate);
    WCHAR id[MAX_PATH] = {};
    if (create == nullptr || create(FacadeDevice(*Source()), std::u16string(name).c_str(),
                                    m_nPlaylistType, id) != DA_S_OK)
    {
        return 0;
    }
    // The id the device returned becomes the node's path, by which later requests address the
    // playlist; the given name is just what is shown.
    FileItemInfo record;
    record.bFolder = true;
    record.strPath = FieldText(id, MAX_PATH);
    record.strName = name;
    auto* pPlaylist = static_cast<CPlaylistPla*>(FindOrAddChild(record, true, nullptr));
    if (pPlaylist == nullptr)
    {
        return 0;
    }
    pPlaylist->SetAutoSave(m_bAutoSave);
    // A playlist just created has no items to fetch, so it counts as loaded.
    pPlaylist->m_bLoaded = true;
    // FindOrAddChild may return a child that was already listed; that one keeps its place, and
    // only a newly appended one is moved.
    if (m_ppCategories.back() == pPlaylist)
    {
        MoveLastBeforeExtern();
    }
    pPlaylist->SetHandedOut();
    return pPlaylist->GetID();
}

// The name changes only after the device has accepted it, and the path stays because it is the
// device's id. Apart from the checks up front, the device's own result is returned.
int CPlaylistPla::RenameCategory(std::u16string_view name)
{
    if (name.empty())
    {
        return E_FAIL;
    }
    if (name.size() >= MAX_PATH)
    {
        return kViewPathTooLong;
    }
    const auto rename = DEVICE(NDevice_PLARename);
    if (rename == nullptr)
    {
        return E_FAIL;
    }
    const DeviceResult result =
        rename(FacadeDevice(*Source()), GetPath().c_str(), std::u16string(name).c_str());
    if (result == DA_S_OK)
    {
        SetName(name);
    }
    return static_cast<int>(result);
}

// The library cannot be removed this way. If the device refuses, the child stays in the tree
// untouched.
bool CPlaylistPla::RemoveCategory(ItemID id, bool /*deleteItems*/)
{
    CCategory* pChild = FindSubCategory(id);
    const auto remove = DEVICE(NDevice_PLADelete);
    if (pChild == nullptr || pChild->IsLibrary() || remove == nullptr ||
        remove(FacadeDevice(*Source()), pChild->GetPath().c_str()) != DA_S_OK)
    {
        return false;
    }
    // Nothing is written back to the deleted playlist.
    pChild->SetModified(false);
    DetachCategory(pChild);
    Destroy(pChild);
    return true;
}
