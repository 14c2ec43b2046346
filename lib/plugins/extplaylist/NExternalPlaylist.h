#pragma once

// The external-playlist contract that the category library hosts: a
// plug-in library presents playlists (collections) and their media items,
// bound by name. Handles, collection ids and item ids are 64-bit values;
// texts are NUL-terminated UTF-16; answers are S_OK (0) or E_FAIL unless a
// function says otherwise. A plug-in defines only the functions it offers.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

CORVANA_EXPORT UINT64 NExternalPlaylist_Create(INT32, INT32, INT32, const WCHAR* extensions);
CORVANA_EXPORT INT32 NExternalPlaylist_Destroy(UINT64 handle);
CORVANA_EXPORT INT32 NExternalPlaylist_SetParam(UINT64 handle, INT32 id, const void* value);
CORVANA_EXPORT INT32 NExternalPlaylist_GetCollectionCount(UINT64 handle);
CORVANA_EXPORT UINT64 NExternalPlaylist_GetCollectionIDByIndex(UINT64 handle, INT32 index);
CORVANA_EXPORT INT32 NExternalPlaylist_GetCollectionProperty(UINT64 handle, UINT64 collection,
                                                             INT32 property, WCHAR* out);
CORVANA_EXPORT INT32 NExternalPlaylist_GetMediaCount(UINT64 handle, UINT64 collection);
CORVANA_EXPORT INT32 NExternalPlaylist_GetMediaPropertyByIndex(UINT64 handle, UINT64 collection,
                                                               INT32 index, INT32 property,
                                                               WCHAR* out);
CORVANA_EXPORT INT32 NExternalPlaylist_CreateCollection(UINT64 handle, const WCHAR* name,
                                                        UINT64* collection);
CORVANA_EXPORT INT32 NExternalPlaylist_RenameCollection(UINT64 handle, UINT64 collection,
                                                        const WCHAR* name);
CORVANA_EXPORT INT32 NExternalPlaylist_RemoveCollection(UINT64 handle, UINT64 collection);
CORVANA_EXPORT INT32 NExternalPlaylist_InsertItem(UINT64 handle, UINT64 collection,
                                                  const WCHAR* path, UINT64* item);
CORVANA_EXPORT INT32 NExternalPlaylist_InsertItemEx(UINT64 handle, UINT64 collection,
                                                    const WCHAR* path, INT32 saveNow, UINT64* item);
// outPath holds 256 units.
CORVANA_EXPORT INT32 NExternalPlaylist_RenameItem(UINT64 handle, UINT64 collection, UINT64 item,
                                                  const WCHAR* name, WCHAR* outPath);
CORVANA_EXPORT INT32 NExternalPlaylist_RemoveItem(UINT64 handle, UINT64 collection, UINT64 item);
CORVANA_EXPORT INT32 NExternalPlaylist_RemoveItemEx(UINT64 handle, UINT64 collection, UINT64 item,
                                                    INT32 saveNow);
CORVANA_EXPORT INT32 NExternalPlaylist_UpdateItem(UINT64 handle, const WCHAR* oldPath,
                                                  const WCHAR* newPath);
CORVANA_EXPORT INT32 NExternalPlaylist_IsNeedUpdatePlaylistFile(UINT64 handle, UINT64 collection);
CORVANA_EXPORT INT32 NExternalPlaylist_UpdatePlaylistFile(UINT64 handle, UINT64 collection);
CORVANA_EXPORT INT32 NExternalPlaylist_GetGeneralInfos(INT32 count, WCHAR (*keys)[MAX_PATH],
                                                       WCHAR (*values)[MAX_PATH], INT32* results);

// The id answered for a null handle: E_FAIL widened by sign extension.
constexpr UINT64 kExternalPlaylistFailId =
    static_cast<UINT64>(static_cast<INT64>(static_cast<HRESULT>(0x80004005)));
