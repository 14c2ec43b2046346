// The exports of the playlist-file plug-in. A handle names an instance in
// one locked table: a stale or foreign handle finds nothing and the call
// fails, and an instance lives on until a call that found it ends, even
// when another thread destroys it meanwhile. Each instance takes one call
// at a time; instances share nothing, so each host thread may drive its own.

#include "lib/categories/ExternalPlaylist.h"
#include "lib/plugins/extplaylist/PlaylistFileSource.h"
#include "platform/base/handle_table.h"
#include "platform/logging/export_guard.h"

#include <memory>
#include <mutex>
#include <string_view>

namespace
{
using platform::logging::GuardExport;

struct Instance
{
    std::mutex lock;
    CPlaylistFileSource source;
};

platform::base::HandleTable<UINT64, Instance>& Instances()
{
    static platform::base::HandleTable<UINT64, Instance> instances;
    return instances;
}

// Runs the body on the handle's instance, alone on it; the failure for a
// handle that names none.
template <typename Result, typename Body>
Result WithSource(const char* name, UINT64 handle, Result failure, Body body)
{
    const auto guarded = [&]() -> Result
    {
        const std::shared_ptr<Instance> pInstance =
            handle != 0 ? Instances().Find(handle) : nullptr;
        if (pInstance == nullptr)
        {
            return failure;
        }
        std::lock_guard alone(pInstance->lock);
        return body(pInstance->source);
    };
    return GuardExport(name, failure, guarded);
}
} // namespace

UINT64 NExternalPlaylist_Create(INT32, INT32, INT32, const WCHAR* /*extensions*/)
{
    return GuardExport("NExternalPlaylist_Create", UINT64{0},
                       [] { return Instances().Add(std::make_shared<Instance>()); });
}

INT32 NExternalPlaylist_Destroy(UINT64 handle)
{
    const auto body = [&]
    {
        const std::shared_ptr<Instance> pInstance =
            handle != 0 ? Instances().Take(handle) : nullptr;
        if (pInstance != nullptr)
        {
            // A call that runs on another thread ends first.
            std::lock_guard wait(pInstance->lock);
        }
        return S_OK;
    };
    return GuardExport("NExternalPlaylist_Destroy", S_OK, body);
}

INT32 NExternalPlaylist_SetParam(UINT64 handle, INT32 id, const void* value)
{
    return WithSource("NExternalPlaylist_SetParam", handle, E_FAIL,
                      [&](CPlaylistFileSource& source) { return source.SetParam(id, value); });
}

INT32 NExternalPlaylist_GetCollectionCount(UINT64 handle)
{
    return WithSource("NExternalPlaylist_GetCollectionCount", handle, E_FAIL,
                      [](CPlaylistFileSource& source) { return source.GetCollectionCount(); });
}

UINT64 NExternalPlaylist_GetCollectionIDByIndex(UINT64 handle, INT32 index)
{
    return WithSource(
        "NExternalPlaylist_GetCollectionIDByIndex", handle, external_playlist::kFailId,
        [&](CPlaylistFileSource& source) { return source.GetCollectionIDByIndex(index); });
}

INT32 NExternalPlaylist_GetCollectionProperty(UINT64 handle, UINT64 collection, INT32 property,
                                              WCHAR* out)
{
    return WithSource("NExternalPlaylist_GetCollectionProperty", handle, E_FAIL,
                      [&](CPlaylistFileSource& source)
                      { return source.GetCollectionProperty(collection, property, out); });
}

INT32 NExternalPlaylist_GetMediaCount(UINT64 handle, UINT64 collection)
{
    return WithSource("NExternalPlaylist_GetMediaCount", handle, INT32{0},
                      [&](CPlaylistFileSource& source)
                      { return source.GetMediaCount(collection); });
}

INT32 NExternalPlaylist_GetMediaPropertyByIndex(UINT64 handle, UINT64 collection, INT32 index,
                                                INT32 property, WCHAR* out)
{
    return WithSource("NExternalPlaylist_GetMediaPropertyByIndex", handle, E_FAIL,
                      [&](CPlaylistFileSource& source)
                      { return source.GetMediaPropertyByIndex(collection, index, property, out); });
}

INT32 NExternalPlaylist_CreateCollection(UINT64 handle, const WCHAR* name, UINT64* collection)
{
    return WithSource("NExternalPlaylist_CreateCollection", handle, E_FAIL,
                      [&](CPlaylistFileSource& source) {
                          return name != nullptr ? source.CreateCollection(name, collection)
                                                 : E_FAIL;
                      });
}

// Renaming is not offered.
INT32 NExternalPlaylist_RenameCollection(UINT64, UINT64, const WCHAR*)
{
    return GuardExport("NExternalPlaylist_RenameCollection", E_FAIL, [] { return E_FAIL; });
}

INT32 NExternalPlaylist_RemoveCollection(UINT64 handle, UINT64 collection)
{
    return WithSource("NExternalPlaylist_RemoveCollection", handle, E_FAIL,
                      [&](CPlaylistFileSource& source)
                      { return collection != 0 ? source.RemoveCollection(collection) : E_FAIL; });
}

INT32 NExternalPlaylist_InsertItemEx(UINT64 handle, UINT64 collection, const WCHAR* path,
                                     INT32 saveNow, UINT64* item)
{
    return WithSource("NExternalPlaylist_InsertItemEx", handle, E_FAIL,
                      [&](CPlaylistFileSource& source)
                      {
                          return collection != 0 && path != nullptr
                                     ? source.InsertItem(collection, path, (saveNow & 0xFF) != 0,
                                                         item)
                                     : E_FAIL;
                      });
}

INT32 NExternalPlaylist_InsertItem(UINT64 handle, UINT64 collection, const WCHAR* path,
                                   UINT64* item)
{
    return NExternalPlaylist_InsertItemEx(handle, collection, path, 1, item);
}

INT32 NExternalPlaylist_RenameItem(UINT64, UINT64, UINT64, const WCHAR*, WCHAR*)
{
    return GuardExport("NExternalPlaylist_RenameItem", E_FAIL, [] { return E_FAIL; });
}

INT32 NExternalPlaylist_RemoveItemEx(UINT64 handle, UINT64 collection, UINT64 item, INT32 saveNow)
{
    return WithSource("NExternalPlaylist_RemoveItemEx", handle, E_FAIL,
                      [&](CPlaylistFileSource& source)
                      {
                          return collection != 0 && item != 0
                                     ? source.RemoveItem(collection, item, (saveNow & 0xFF) != 0)
                                     : E_FAIL;
                      });
}

INT32 NExternalPlaylist_RemoveItem(UINT64 handle, UINT64 collection, UINT64 item)
{
    return NExternalPlaylist_RemoveItemEx(handle, collection, item, 1);
}

INT32 NExternalPlaylist_UpdateItem(UINT64 handle, const WCHAR* oldPath, const WCHAR* newPath)
{
    return WithSource("NExternalPlaylist_UpdateItem", handle, E_FAIL,
                      [&](CPlaylistFileSource& source)
                      {
                          return oldPath != nullptr && newPath != nullptr
                                     ? source.UpdateItem(oldPath, newPath)
                                     : E_FAIL;
                      });
}

INT32 NExternalPlaylist_IsNeedUpdatePlaylistFile(UINT64 handle, UINT64 collection)
{
    return WithSource("NExternalPlaylist_IsNeedUpdatePlaylistFile", handle, E_FAIL,
                      [&](CPlaylistFileSource& source) {
                          return collection != 0 ? source.IsNeedUpdatePlaylistFile(collection)
                                                 : E_FAIL;
                      });
}

INT32 NExternalPlaylist_UpdatePlaylistFile(UINT64 handle, UINT64 collection)
{
    return WithSource("NExternalPlaylist_UpdatePlaylistFile", handle, E_FAIL,
                      [&](CPlaylistFileSource& source)
                      { return collection != 0 ? source.UpdatePlaylistFile(collection) : E_FAIL; });
}
