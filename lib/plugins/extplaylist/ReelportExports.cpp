// The exports of the playlist-file plug-in, each on its instance alone
// (ExternalPlaylistInstances.h): a stale or foreign handle fails.

#include "lib/categories/ExternalPlaylist.h"
#include "lib/categories/ExternalPlaylistInstances.h"
#include "lib/plugins/extplaylist/PlaylistFileSource.h"
#include "platform/logging/export_guard.h"

#include <string_view>

namespace
{
using platform::logging::GuardExport;

// The table is built on the first call and shared by the exports that look up a handle, so a
// handle made by Create is found by the later calls.
external_playlist::CInstances<CPlaylistFileSource>& Instances()
{
    static external_playlist::CInstances<CPlaylistFileSource> instances;
    return instances;
}

// Runs body on the instance that handle names. The type of failure also fixes the result type, so
// each export picks its own failure value: mostly E_FAIL, but a count of 0 or kFailId where the
// caller expects a count or an id.
template <typename Result, typename Body>
Result WithSource(const char* name, UINT64 handle, Result failure, const Body& body)
{
    return Instances().Call(name, handle, failure, failure, body);
}
} // namespace

// The arguments are ignored: an instance starts unconfigured and gets its folder, view and other
// settings through SetParam, which must come before the first count, because that count builds the
// tree.
UINT64 NExternalPlaylist_Create(INT32, INT32, INT32, const WCHAR* /*extensions*/)
{
    return Instances().Create("NExternalPlaylist_Create");
}

// S_OK comes back whatever the table did with the handle, so the result does not tell whether an
// instance was really destroyed.
INT32 NExternalPlaylist_Destroy(UINT64 handle)
{
    Instances().Destroy("NExternalPlaylist_Destroy", handle);
    return S_OK;
}

// What value points to depends on id and is not checked here; the tests pass text for 0, an INT32
// for 4 and a single byte for 12.
INT32 NExternalPlaylist_SetParam(UINT64 handle, INT32 id, const void* value)
{
    return WithSource("NExternalPlaylist_SetParam", handle, E_FAIL,
                      [&](CPlaylistFileSource& source) { return source.SetParam(id, value); });
}

// A failed call gives E_FAIL, 0x80004005, which is negative as an INT32, so a caller's loop from 0
// up to the count simply does not run.
INT32 NExternalPlaylist_GetCollectionCount(UINT64 handle)
{
    return WithSource("NExternalPlaylist_GetCollectionCount", handle, E_FAIL,
                      [](CPlaylistFileSource& source) { return source.GetCollectionCount(); });
}

// The source's lookup is const, while its count builds the tree when there is none, so ask for the
// count before asking for ids.
UINT64 NExternalPlaylist_GetCollectionIDByIndex(UINT64 handle, INT32 index)
{
    return WithSource(
        "NExternalPlaylist_GetCollectionIDByIndex", handle, external_playlist::kFailId,
        [&](CPlaylistFileSource& source) { return source.GetCollectionIDByIndex(index); });
}

// No buffer length crosses this interface, so out must have room for the text of the property; the
// tests pass MAX_PATH characters.
INT32 NExternalPlaylist_GetCollectionProperty(UINT64 handle, UINT64 collection, INT32 property,
                                              WCHAR* out)
{
    return WithSource("NExternalPlaylist_GetCollectionProperty", handle, E_FAIL,
                      [&](CPlaylistFileSource& source)
                      { return source.GetCollectionProperty(collection, property, out); });
}

// Failure is 0 here, not E_FAIL, so it looks the same as an empty playlist.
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
                          // The name becomes a string view, which reads the text to find its
                          // length, so null has to be caught before the conversion.
                          return name != nullptr ? source.CreateCollection(name, collection)
                                                 : E_FAIL;
                      });
}

// Renaming is not offered.
INT32 NExternalPlaylist_RenameCollection(UINT64, UINT64, const WCHAR*)
{
    return GuardExport("NExternalPlaylist_RenameCollection", E_FAIL, [] { return E_FAIL; });
}

// Id 0 is refused before the source is asked, so an id variable still at 0 after a failed create
// removes nothing.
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
                          // Only the low byte of saveNow counts: 1 saves at once, while 0x100
                          // masks to 0 and leaves the edit pending until UpdatePlaylistFile.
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

// Always fails without looking up the handle, and leaves the output buffer untouched.
INT32 NExternalPlaylist_RenameItem(UINT64, UINT64, UINT64, const WCHAR*, WCHAR*)
{
    return GuardExport("NExternalPlaylist_RenameItem", E_FAIL, [] { return E_FAIL; });
}

// The item is an id, not an index; the tests get it by parsing media property 7 as a hexadecimal
// number.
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

// Takes no collection id: the old path alone says what to change. Both paths become string views,
// hence the null checks.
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

// The tests see 1 while an edit is unsaved and 0 once it is written. E_FAIL is nonzero too, so a
// plain nonzero test also takes a failure for a pending edit.
INT32 NExternalPlaylist_IsNeedUpdatePlaylistFile(UINT64 handle, UINT64 collection)
{
    return WithSource("NExternalPlaylist_IsNeedUpdatePlaylistFile", handle, E_FAIL,
                      [&](CPlaylistFileSource& source) {
                          return collection != 0 ? source.IsNeedUpdatePlaylistFile(collection)
                                                 : E_FAIL;
                      });
}

// The result does not follow the usual HRESULT reading: the tests get 1 for a written playlist and
// 0 when the device refuses the save, so comparing with S_OK would turn the meaning round.
INT32 NExternalPlaylist_UpdatePlaylistFile(UINT64 handle, UINT64 collection)
{
    return WithSource("NExternalPlaylist_UpdatePlaylistFile", handle, E_FAIL,
                      [&](CPlaylistFileSource& source)
                      { return collection != 0 ? source.UpdatePlaylistFile(collection) : E_FAIL; });
}
