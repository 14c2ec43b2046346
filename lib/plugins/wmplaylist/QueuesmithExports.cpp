// The exports of the media-player playlist plug-in. The player library is
// opened by the first live instance and shared until the last one goes.
// A handle is an instance's address; only handles this library gave out
// and has not freed are followed.

#include "lib/categories/ExternalPlaylist.h"
#include "lib/plugins/wmplaylist/PlaylistMgt.h"
#include "lib/plugins/wmplaylist/QueuesmithTrace.h"
#include "lib/plugins/wmplaylist/XspfLibrary.h"
#include "platform/base/case.h"
#include "platform/base/format.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <unordered_set>

namespace
{
struct Process
{
    std::mutex lock;
    std::shared_ptr<IPlayerLibrary> pLibrary;
    std::unordered_set<UINT64> handles;
};

Process& TheProcess()
{
    static Process process;
    return process;
}

CPlaylistMgt* MgtOf(UINT64 handle)
{
    Process& process = TheProcess();
    std::lock_guard guard(process.lock);
    return handle != 0 && process.handles.contains(handle) ? reinterpret_cast<CPlaylistMgt*>(handle)
                                                           : nullptr;
}

bool IsNegativeHigh(UINT64 id)
{
    return static_cast<INT32>(static_cast<UINT32>(id >> 32)) < 0;
}
} // namespace

INT32 NExternalPlaylist_GetGeneralInfos(INT32 count, WCHAR (*keys)[MAX_PATH],
                                        WCHAR (*values)[MAX_PATH], INT32* results)
{
    if (count <= 0 || keys == nullptr || values == nullptr || results == nullptr)
    {
        TraceMessage(u"###### [NExternalPlaylist_GetGeneralInfos] Params is invalid ########");
        return E_FAIL;
    }
    // The player is there when its library can be opened: the user has a
    // music folder to keep it in.
    if (CXspfLibrary::Open() == nullptr)
    {
        return E_FAIL;
    }
    for (INT32 i = 0; i < count; ++i)
    {
        const std::u16string_view key(keys[i],
                                      std::find(keys[i], keys[i] + MAX_PATH, u'\0') - keys[i]);
        const char16_t* value = platform::base::EqualsNoCase(key, u"WMPAppExist") ? u"True"
                                : platform::base::EqualsNoCase(key, u"WMPAppVersion")
                                    ? kPlayerLibraryVersion
                                    : nullptr;
        if (value != nullptr)
        {
            platform::base::CopyToBuffer(values[i], MAX_PATH, value);
            results[i] = 0;
        }
    }
    return S_OK;
}

UINT64 NExternalPlaylist_Create(INT32, INT32, INT32, const WCHAR* extensions)
{
    Process& process = TheProcess();
    std::lock_guard guard(process.lock);
    if (process.handles.empty())
    {
        process.pLibrary = CXspfLibrary::Open();
        if (process.pLibrary == nullptr)
        {
            TraceMessage(u"###### CoCreateInstance() WMPCore Obeject is failed! ########");
            return 0;
        }
        TraceMessage(u"###### CoCreateInstance() WMPCore Obeject is succesful! ########");
    }
    auto* pMgt =
        new (std::nothrow) CPlaylistMgt(process.pLibrary, extensions != nullptr ? extensions : u"");
    if (pMgt == nullptr)
    {
        if (process.handles.empty())
        {
            process.pLibrary.reset();
        }
        return 0;
    }
    const auto handle = reinterpret_cast<UINT64>(pMgt);
    process.handles.insert(handle);
    return handle;
}

INT32 NExternalPlaylist_Destroy(UINT64 handle)
{
    CPlaylistMgt* pMgt = MgtOf(handle);
    if (pMgt == nullptr)
    {
        return S_OK;
    }
    delete pMgt;
    Process& process = TheProcess();
    std::lock_guard guard(process.lock);
    process.handles.erase(handle);
    if (process.handles.empty())
    {
        process.pLibrary.reset();
    }
    return S_OK;
}

INT32 NExternalPlaylist_SetParam(UINT64 handle, INT32 id, const void* value)
{
    CPlaylistMgt* pMgt = MgtOf(handle);
    return pMgt != nullptr ? pMgt->SetParam(id, static_cast<const WCHAR*>(value)) : E_FAIL;
}

INT32 NExternalPlaylist_GetCollectionCount(UINT64 handle)
{
    CPlaylistMgt* pMgt = MgtOf(handle);
    return pMgt != nullptr ? pMgt->GetCollectionCount() : 0;
}

UINT64 NExternalPlaylist_GetCollectionIDByIndex(UINT64 handle, INT32 index)
{
    CPlaylistMgt* pMgt = MgtOf(handle);
    return pMgt != nullptr ? pMgt->GetCollectionIDByIndex(index) : external_playlist::kFailId;
}

INT32 NExternalPlaylist_GetCollectionProperty(UINT64 handle, UINT64 collection, INT32 property,
                                              WCHAR* out)
{
    CPlaylistMgt* pMgt = MgtOf(handle);
    return pMgt != nullptr && collection != 0
               ? pMgt->GetCollectionProperty(collection, property, out)
               : E_FAIL;
}

INT32 NExternalPlaylist_GetMediaCount(UINT64 handle, UINT64 collection)
{
    CPlaylistMgt* pMgt = MgtOf(handle);
    if (pMgt == nullptr)
    {
        return 0;
    }
    return collection != 0 ? pMgt->GetMediaCount(collection) : E_FAIL;
}

INT32 NExternalPlaylist_GetMediaPropertyByIndex(UINT64 handle, UINT64 collection, INT32 index,
                                                INT32 property, WCHAR* out)
{
    CPlaylistMgt* pMgt = MgtOf(handle);
    return pMgt != nullptr ? pMgt->GetMediaPropertyByIndex(collection, index, property, out)
                           : E_FAIL;
}

INT32 NExternalPlaylist_CreateCollection(UINT64 handle, const WCHAR* name, UINT64* collection)
{
    CPlaylistMgt* pMgt = MgtOf(handle);
    return pMgt != nullptr && name != nullptr ? pMgt->InsertPlaylist(name, collection) : E_FAIL;
}

INT32 NExternalPlaylist_RenameCollection(UINT64 handle, UINT64 collection, const WCHAR* name)
{
    CPlaylistMgt* pMgt = MgtOf(handle);
    return pMgt != nullptr && collection != 0 && name != nullptr
               ? pMgt->RenamePlaylist(collection, name)
               : E_FAIL;
}

INT32 NExternalPlaylist_RemoveCollection(UINT64 handle, UINT64 collection)
{
    CPlaylistMgt* pMgt = MgtOf(handle);
    return pMgt != nullptr && collection != 0 ? pMgt->RemovePlaylist(collection) : E_FAIL;
}

INT32 NExternalPlaylist_InsertItem(UINT64 handle, UINT64 collection, const WCHAR* path,
                                   UINT64* item)
{
    CPlaylistMgt* pMgt = MgtOf(handle);
    return pMgt != nullptr && collection != 0 && path != nullptr && item != nullptr
               ? pMgt->InsertItem(collection, path, item)
               : E_FAIL;
}

INT32 NExternalPlaylist_RemoveItem(UINT64 handle, UINT64 collection, UINT64 item)
{
    CPlaylistMgt* pMgt = MgtOf(handle);
    return pMgt != nullptr && collection != 0 && item != 0 && !IsNegativeHigh(item)
               ? pMgt->RemoveItem(collection, item)
               : E_FAIL;
}
