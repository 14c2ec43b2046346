// The exports of the playlist-file plug-in. A handle is an instance's
// address; only handles this library gave out and has not freed are
// followed, so a stale or foreign handle fails instead of crashing.

#include "lib/categories/ExternalPlaylist.h"
#include "lib/plugins/extplaylist/PlaylistFileSource.h"

#include <new>
#include <string_view>
#include <unordered_set>

namespace
{
std::unordered_set<UINT64>& LiveHandles()
{
    static std::unordered_set<UINT64> handles;
    return handles;
}

CPlaylistFileSource* SourceOf(UINT64 handle)
{
    return handle != 0 && LiveHandles().contains(handle)
               ? reinterpret_cast<CPlaylistFileSource*>(handle)
               : nullptr;
}
} // namespace

UINT64 NExternalPlaylist_Create(INT32, INT32, INT32, const WCHAR* /*extensions*/)
{
    auto* pSource = new (std::nothrow) CPlaylistFileSource;
    if (pSource == nullptr)
    {
        return 0;
    }
    const auto handle = reinterpret_cast<UINT64>(pSource);
    LiveHandles().insert(handle);
    return handle;
}

INT32 NExternalPlaylist_Destroy(UINT64 handle)
{
    if (CPlaylistFileSource* pSource = SourceOf(handle))
    {
        LiveHandles().erase(handle);
        delete pSource;
    }
    return S_OK;
}

INT32 NExternalPlaylist_SetParam(UINT64 handle, INT32 id, const void* value)
{
    CPlaylistFileSource* pSource = SourceOf(handle);
    return pSource != nullptr ? pSource->SetParam(id, value) : E_FAIL;
}

INT32 NExternalPlaylist_GetCollectionCount(UINT64 handle)
{
    CPlaylistFileSource* pSource = SourceOf(handle);
    return pSource != nullptr ? pSource->GetCollectionCount() : E_FAIL;
}

UINT64 NExternalPlaylist_GetCollectionIDByIndex(UINT64 handle, INT32 index)
{
    CPlaylistFileSource* pSource = SourceOf(handle);
    return pSource != nullptr ? pSource->GetCollectionIDByIndex(index) : external_playlist::kFailId;
}

INT32 NExternalPlaylist_GetCollectionProperty(UINT64 handle, UINT64 collection, INT32 property,
                                              WCHAR* out)
{
    CPlaylistFileSource* pSource = SourceOf(handle);
    return pSource != nullptr ? pSource->GetCollectionProperty(collection, property, out) : E_FAIL;
}

INT32 NExternalPlaylist_GetMediaCount(UINT64 handle, UINT64 collection)
{
    CPlaylistFileSource* pSource = SourceOf(handle);
    return pSource != nullptr ? pSource->GetMediaCount(collection) : 0;
}

INT32 NExternalPlaylist_GetMediaPropertyByIndex(UINT64 handle, UINT64 collection, INT32 index,
                                                INT32 property, WCHAR* out)
{
    CPlaylistFileSource* pSource = SourceOf(handle);
    return pSource != nullptr ? pSource->GetMediaPropertyByIndex(collection, index, property, out)
                              : E_FAIL;
}

INT32 NExternalPlaylist_CreateCollection(UINT64 handle, const WCHAR* name, UINT64* collection)
{
    CPlaylistFileSource* pSource = SourceOf(handle);
    return pSource != nullptr && name != nullptr ? pSource->CreateCollection(name, collection)
                                                 : E_FAIL;
}

INT32 NExternalPlaylist_RenameCollection(UINT64, UINT64, const WCHAR*)
{
    return E_FAIL;
}

INT32 NExternalPlaylist_RemoveCollection(UINT64 handle, UINT64 collection)
{
    CPlaylistFileSource* pSource = SourceOf(handle);
    return pSource != nullptr && collection != 0 ? pSource->RemoveCollection(collection) : E_FAIL;
}

INT32 NExternalPlaylist_InsertItemEx(UINT64 handle, UINT64 collection, const WCHAR* path,
                                     INT32 saveNow, UINT64* item)
{
    CPlaylistFileSource* pSource = SourceOf(handle);
    return pSource != nullptr && collection != 0 && path != nullptr
               ? pSource->InsertItem(collection, path, (saveNow & 0xFF) != 0, item)
               : E_FAIL;
}

INT32 NExternalPlaylist_InsertItem(UINT64 handle, UINT64 collection, const WCHAR* path,
                                   UINT64* item)
{
    return NExternalPlaylist_InsertItemEx(handle, collection, path, 1, item);
}

INT32 NExternalPlaylist_RenameItem(UINT64, UINT64, UINT64, const WCHAR*, WCHAR*)
{
    return E_FAIL;
}

INT32 NExternalPlaylist_RemoveItemEx(UINT64 handle, UINT64 collection, UINT64 item, INT32 saveNow)
{
    CPlaylistFileSource* pSource = SourceOf(handle);
    return pSource != nullptr && collection != 0 && item != 0
               ? pSource->RemoveItem(collection, item, (saveNow & 0xFF) != 0)
               : E_FAIL;
}

INT32 NExternalPlaylist_RemoveItem(UINT64 handle, UINT64 collection, UINT64 item)
{
    return NExternalPlaylist_RemoveItemEx(handle, collection, item, 1);
}

INT32 NExternalPlaylist_UpdateItem(UINT64 handle, const WCHAR* oldPath, const WCHAR* newPath)
{
    CPlaylistFileSource* pSource = SourceOf(handle);
    return pSource != nullptr && oldPath != nullptr && newPath != nullptr
               ? pSource->UpdateItem(oldPath, newPath)
               : E_FAIL;
}

INT32 NExternalPlaylist_IsNeedUpdatePlaylistFile(UINT64 handle, UINT64 collection)
{
    CPlaylistFileSource* pSource = SourceOf(handle);
    return pSource != nullptr && collection != 0 ? pSource->IsNeedUpdatePlaylistFile(collection)
                                                 : E_FAIL;
}

INT32 NExternalPlaylist_UpdatePlaylistFile(UINT64 handle, UINT64 collection)
{
    CPlaylistFileSource* pSource = SourceOf(handle);
    return pSource != nullptr && collection != 0 ? pSource->UpdatePlaylistFile(collection) : E_FAIL;
}
