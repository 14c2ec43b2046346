// The exports of the media-player playlist plug-in. The player library is
// opened by the first live instance and shared until the last one goes.
// Each export runs on its instance alone (ExternalPlaylistInstances.h): a
// stale or foreign handle fails.

#include "lib/categories/ExternalPlaylist.h"
#include "lib/categories/ExternalPlaylistInstances.h"
#include "lib/plugins/wmplaylist/PlaylistMgt.h"
#include "lib/plugins/wmplaylist/QueuesmithTrace.h"
#include "lib/plugins/wmplaylist/XspfLibrary.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/logging/export_guard.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace
{
using platform::logging::GuardExport;

// The table is built on the first call that needs it, and the language makes that construction
// safe between threads. Every export reaches its instance through this one table.
external_playlist::CInstances<CPlaylistMgt>& Instances()
{
    static external_playlist::CInstances<CPlaylistMgt> instances;
    return instances;
}

// The player library the live instances share: opened by the first, and
// closed when the last one that holds it goes.
std::shared_ptr<IPlayerLibrary> SharedLibrary()
{
    static std::mutex lock;
    // A weak reference does not keep the library open; the strong ones are held by the instances,
    // so the last of them closes it.
    static std::weak_ptr<IPlayerLibrary> shared;
    // The lock covers both the check and the opening, so two hosts' threads creating their first
    // instances at once still end up with one library.
    std::lock_guard guard(lock);
    std::shared_ptr<IPlayerLibrary> library = shared.lock();
    if (library == nullptr)
    {
        library = CXspfLibrary::Open();
        // A failed opening is not remembered, so the next creation tries again.
        if (library == nullptr)
        {
            TraceMessage(u"CoCreateInstance() of the WMPCore object failed");
            return nullptr;
        }
        TraceMessage(u"CoCreateInstance() of the WMPCore object succeeded");
        shared = library;
    }
    return library;
}

// Result is deduced from both fallback values, so they must have the same type; that is why
// callers write INT32{0} or UINT64{0} instead of a bare 0.
template <typename Result, typename Body>
Result WithMgt(const char* name, UINT64 handle, Result noInstance, Result failure, const Body& body)
{
    return Instances().Call(name, handle, noInstance, failure, body);
}

// Reads the upper 32 bits as a signed number, so it is true exactly when bit 63 is set:
// 0xFFFFFFFF00000000 gives -1 and is refused, while 0x00000000FFFFFFFF gives 0 and passes.
bool IsNegativeHigh(UINT64 id)
{
    return static_cast<INT32>(static_cast<UINT32>(id >> 32)) < 0;
}
} // namespace

// Needs no instance, so it goes straight to GuardExport. The library it opens is only a probe,
// dropped at once, and never becomes the shared one.
INT32 NExternalPlaylist_GetGeneralInfos(INT32 count, WCHAR (*keys)[MAX_PATH],
                                        WCHAR (*values)[MAX_PATH], INT32* results)
{
    const auto body = [&]() -> INT32
    {
        if (count <= 0 || keys == nullptr || values == nullptr || results == nullptr)
        {
            TraceMessage(u"[NExternalPlaylist_GetGeneralInfos] Params is invalid");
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
            // The search stops at MAX_PATH, so a key that fills its row without a terminator is
            // not read past its end.
            const std::u16string_view key(keys[i],
                                          std::find(keys[i], keys[i] + MAX_PATH, u'\0') - keys[i]);
            const char16_t* value = platform::base::EqualsNoCase(key, u"WMPAppExist") ? u"True"
                                    : platform::base::EqualsNoCase(key, u"WMPAppVersion")
                                        ? kPlayerLibraryVersion
                                        : nullptr;
            // For an unknown key, or a value that CopyWhole refuses, results[i] is left as the
            // host set it, and the call still returns S_OK; only a 0 entry written here marks an
            // answer.
            if (value != nullptr && platform::base::CopyWhole(values[i], MAX_PATH, value))
            {
                results[i] = 0;
            }
        }
        return S_OK;
    };
    return GuardExport("NExternalPlaylist_GetGeneralInfos", E_FAIL, body);
}

// Returns 0 when there is no library. The three numbers are ignored, and a null extension list is
// passed on as an empty one.
UINT64 NExternalPlaylist_Create(INT32, INT32, INT32, const WCHAR* extensions)
{
    const auto body = [&]() -> UINT64
    {
        std::shared_ptr<IPlayerLibrary> library = SharedLibrary();
        if (library == nullptr)
        {
            return 0;
        }
        // The instance takes over this strong reference, which is what keeps the shared library
        // open for later creations.
        return Instances().Create("NExternalPlaylist_Create", std::move(library),
                                  std::u16string_view(extensions != nullptr ? extensions : u""));
    };
    return GuardExport("NExternalPlaylist_Create", UINT64{0}, body);
}

INT32 NExternalPlaylist_Destroy(UINT64 handle)
{
    // The host gets S_OK whatever becomes of the handle.
    Instances().Destroy("NExternalPlaylist_Destroy", handle);
    return S_OK;
}

INT32 NExternalPlaylist_SetParam(UINT64 handle, INT32 id, const void* value)
{
    // The untyped value is taken as a WCHAR string for every id, and a null pointer reaches
    // SetParam unchanged.
    return WithMgt("NExternalPlaylist_SetParam", handle, E_FAIL, E_FAIL,
                   [&](CPlaylistMgt& mgt)
                   { return mgt.SetParam(id, static_cast<const WCHAR*>(value)); });
}

INT32 NExternalPlaylist_GetCollectionCount(UINT64 handle)
{
    // A failure also reads as 0 collections. The call rebuilds the instance's list, so the host
    // should take its ids after it.
    return WithMgt("NExternalPlaylist_GetCollectionCount", handle, INT32{0}, INT32{0},
                   [](CPlaylistMgt& mgt) { return mgt.GetCollectionCount(); });
}

UINT64 NExternalPlaylist_GetCollectionIDByIndex(UINT64 handle, INT32 index)
{
    // The two fallbacks differ here: kFailId for a handle without an instance, 0 for a failure of
    // the call.
    return WithMgt("NExternalPlaylist_GetCollectionIDByIndex", handle, external_playlist::kFailId,
                   UINT64{0}, [&](CPlaylistMgt& mgt) { return mgt.GetCollectionIDByIndex(index); });
}

INT32 NExternalPlaylist_GetCollectionProperty(UINT64 handle, UINT64 collection, INT32 property,
                                              WCHAR* out)
{
    return WithMgt("NExternalPlaylist_GetCollectionProperty", handle, E_FAIL, E_FAIL,
                   [&](CPlaylistMgt& mgt) {
                       return collection != 0 ? mgt.GetCollectionProperty(collection, property, out)
                                              : E_FAIL;
                   });
}

INT32 NExternalPlaylist_GetMediaCount(UINT64 handle, UINT64 collection)
{
    // A bad handle gives 0, but collection 0 gives E_FAIL, a negative number, so a caller must not
    // use the result as a count before checking its sign.
    return WithMgt("NExternalPlaylist_GetMediaCount", handle, INT32{0}, INT32{0},
                   [&](CPlaylistMgt& mgt)
                   { return collection != 0 ? mgt.GetMediaCount(collection) : E_FAIL; });
}

INT32 NExternalPlaylist_GetMediaPropertyByIndex(UINT64 handle, UINT64 collection, INT32 index,
                                                INT32 property, WCHAR* out)
{
    return WithMgt("NExternalPlaylist_GetMediaPropertyByIndex", handle, E_FAIL, E_FAIL,
                   [&](CPlaylistMgt& mgt)
                   { return mgt.GetMediaPropertyByIndex(collection, index, property, out); });
}

INT32 NExternalPlaylist_CreateCollection(UINT64 handle, const WCHAR* name, UINT64* collection)
{
    // A null name is refused here because building a string view from a null pointer is undefined.
    // The output pointer goes on unchecked to InsertPlaylist.
    return WithMgt("NExternalPlaylist_CreateCollection", handle, E_FAIL, E_FAIL,
                   [&](CPlaylistMgt& mgt)
                   { return name != nullptr ? mgt.InsertPlaylist(name, collection) : E_FAIL; });
}

INT32 NExternalPlaylist_RenameCollection(UINT64 handle, UINT64 collection, const WCHAR* name)
{
    return WithMgt("NExternalPlaylist_RenameCollection", handle, E_FAIL, E_FAIL,
                   [&](CPlaylistMgt& mgt) {
                       return collection != 0 && name != nullptr
                                  ? mgt.RenamePlaylist(collection, name)
                                  : E_FAIL;
                   });
}

INT32 NExternalPlaylist_RemoveCollection(UINT64 handle, UINT64 collection)
{
    return WithMgt("NExternalPlaylist_RemoveCollection", handle, E_FAIL, E_FAIL,
                   [&](CPlaylistMgt& mgt)
                   { return collection != 0 ? mgt.RemovePlaylist(collection) : E_FAIL; });
}

INT32 NExternalPlaylist_InsertItem(UINT64 handle, UINT64 collection, const WCHAR* path,
                                   UINT64* item)
{
    return WithMgt("NExternalPlaylist_InsertItem", handle, E_FAIL, E_FAIL,
                   [&](CPlaylistMgt& mgt)
                   {
                       // The output pointer is checked before the insertion, so no item is added
                       // whose id the host could not receive.
                       return collection != 0 && path != nullptr && item != nullptr
                                  ? mgt.InsertItem(collection, path, item)
                                  : E_FAIL;
                   });
}

INT32 NExternalPlaylist_RemoveItem(UINT64 handle, UINT64 collection, UINT64 item)
{
    return WithMgt("NExternalPlaylist_RemoveItem", handle, E_FAIL, E_FAIL,
                   [&](CPlaylistMgt& mgt)
                   {
                       // Item ids are addresses, so besides 0 a value with the top bit set, such
                       // as -1, is turned away before the lookup.
                       return collection != 0 && item != 0 && !IsNegativeHigh(item)
                                  ? mgt.RemoveItem(collection, item)
                                  : E_FAIL;
                   });
}
