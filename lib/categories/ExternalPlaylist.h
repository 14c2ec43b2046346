#pragma once

// The calls of a playlist plug-in as the category library makes them: a
// shared object that exports NExternalPlaylist_ functions and shows
// playlists ("collections") with their media items. Every function is
// bound by name when it is needed; a plug-in may lack any of them. The
// instance handle and collection and item ids are 64-bit values; answers
// are 0 for success unless noted.

#include "platform/base/wintypes.h"

namespace external_playlist
{
constexpr int kTextLength = MAX_PATH;

// Answers the new instance, 0 on failure; text is the media filter, each
// extension followed by ";".
using PFN_Create = UINT64 (*)(INT32, INT32, INT32, const WCHAR* text);
using PFN_Destroy = INT32 (*)(UINT64 instance);
using PFN_SetParam = INT32 (*)(UINT64 instance, INT32 id, const void* value);
using PFN_GetIDMaxLength = INT32 (*)(INT32* length);
using PFN_GetCollectionCount = INT32 (*)(UINT64 instance);
// 0 for an index out of range.
using PFN_GetCollectionIDByIndex = UINT64 (*)(UINT64 instance, INT32 index);
using PFN_GetCollectionProperty = INT32 (*)(UINT64 instance, UINT64 collection, INT32 property,
                                            WCHAR* out);
using PFN_GetMediaCount = INT32 (*)(UINT64 instance, UINT64 collection);
using PFN_GetMediaPropertyByIndex = INT32 (*)(UINT64 instance, UINT64 collection, INT32 index,
                                              INT32 property, WCHAR* out);
using PFN_IsItemExist = BOOL (*)(UINT64 instance, const WCHAR* path);
using PFN_CreateCollection = INT32 (*)(UINT64 instance, const WCHAR* name, UINT64* id);
using PFN_RenameCollection = INT32 (*)(UINT64 instance, UINT64 collection, const WCHAR* name);
using PFN_RemoveCollection = INT32 (*)(UINT64 instance, UINT64 collection);
using PFN_InsertItem = INT32 (*)(UINT64 instance, UINT64 collection, const WCHAR* path,
                                 UINT64* item);
using PFN_InsertItemEx = INT32 (*)(UINT64 instance, UINT64 collection, const WCHAR* path,
                                   INT32 saveNow, UINT64* item);
// The plug-in writes the item's new path into 256 characters.
using PFN_RenameItem = INT32 (*)(UINT64 instance, UINT64 collection, UINT64 item, const WCHAR* name,
                                 WCHAR* newPath);
using PFN_RemoveItem = INT32 (*)(UINT64 instance, UINT64 collection, UINT64 item);
using PFN_RemoveItemEx = INT32 (*)(UINT64 instance, UINT64 collection, UINT64 item, INT32 saveNow);
using PFN_UpdateItem = INT32 (*)(UINT64 instance, const WCHAR* oldPath, const WCHAR* newPath);
using PFN_GetMediaMetadata = INT32 (*)(UINT64 instance, UINT64 item, const void* key, void* out);
using PFN_GetInfo = INT32 (*)(UINT64 instance, const WCHAR* key, WCHAR* out);
// Success when the low 8 bits of the answer are 0.
using PFN_SaveUpdateAsFile = INT32 (*)(UINT64 instance, const WCHAR* path);
// Called without an instance, on a library loaded for this call alone.
using PFN_GetGeneralInfos = INT32 (*)(INT32 count, WCHAR (*keys)[MAX_PATH],
                                      WCHAR (*values)[MAX_PATH], INT32* results);
} // namespace external_playlist
