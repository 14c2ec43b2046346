#pragma once

// The playlist plug-in contract: a shared object that exports
// NExternalPlaylist_ functions and shows playlists ("collections") with
// their media items. The category library binds every function by name
// when it is needed, so a plug-in defines only those it offers. The
// instance handle and collection and item ids are 64-bit values; texts are
// NUL-terminated UTF-16; answers are 0 for success (E_FAIL otherwise)
// unless noted.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

// Answers the new instance, 0 on failure; extensions is the media filter,
// each extension followed by ";".
CORVANA_EXPORT [[nodiscard]] UINT64 NExternalPlaylist_Create(INT32, INT32, INT32,
                                                             const WCHAR* extensions);
CORVANA_EXPORT [[nodiscard]] INT32 NExternalPlaylist_Destroy(UINT64 handle);
CORVANA_EXPORT [[nodiscard]] INT32 NExternalPlaylist_SetParam(UINT64 handle, INT32 id,
                                                              const void* value);
CORVANA_EXPORT [[nodiscard]] INT32 NExternalPlaylist_GetIDMaxLength(INT32* length);
CORVANA_EXPORT [[nodiscard]] INT32 NExternalPlaylist_GetCollectionCount(UINT64 handle);
// 0 for an index out of range.
CORVANA_EXPORT [[nodiscard]] UINT64 NExternalPlaylist_GetCollectionIDByIndex(UINT64 handle,
                                                                             INT32 index);
CORVANA_EXPORT [[nodiscard]] INT32 NExternalPlaylist_GetCollectionProperty(UINT64 handle,
                                                                           UINT64 collection,
                                                                           INT32 property,
                                                                           WCHAR* out);
CORVANA_EXPORT [[nodiscard]] INT32 NExternalPlaylist_GetMediaCount(UINT64 handle,
                                                                   UINT64 collection);
CORVANA_EXPORT [[nodiscard]] INT32
NExternalPlaylist_GetMediaPropertyByIndex(UINT64 handle, UINT64 collection, INT32 index,
                                          INT32 property, WCHAR* out);
CORVANA_EXPORT [[nodiscard]] BOOL NExternalPlaylist_IsItemExist(UINT64 handle, const WCHAR* path);
CORVANA_EXPORT [[nodiscard]] INT32
NExternalPlaylist_CreateCollection(UINT64 handle, const WCHAR* name, UINT64* collection);
CORVANA_EXPORT [[nodiscard]] INT32
NExternalPlaylist_RenameCollection(UINT64 handle, UINT64 collection, const WCHAR* name);
CORVANA_EXPORT [[nodiscard]] INT32 NExternalPlaylist_RemoveCollection(UINT64 handle,
                                                                      UINT64 collection);
CORVANA_EXPORT [[nodiscard]] INT32 NExternalPlaylist_InsertItem(UINT64 handle, UINT64 collection,
                                                                const WCHAR* path, UINT64* item);
CORVANA_EXPORT [[nodiscard]] INT32 NExternalPlaylist_InsertItemEx(UINT64 handle, UINT64 collection,
                                                                  const WCHAR* path, INT32 saveNow,
                                                                  UINT64* item);
// outPath holds 256 units.
CORVANA_EXPORT [[nodiscard]] INT32 NExternalPlaylist_RenameItem(UINT64 handle, UINT64 collection,
                                                                UINT64 item, const WCHAR* name,
                                                                WCHAR* outPath);
CORVANA_EXPORT [[nodiscard]] INT32 NExternalPlaylist_RemoveItem(UINT64 handle, UINT64 collection,
                                                                UINT64 item);
CORVANA_EXPORT [[nodiscard]] INT32 NExternalPlaylist_RemoveItemEx(UINT64 handle, UINT64 collection,
                                                                  UINT64 item, INT32 saveNow);
CORVANA_EXPORT [[nodiscard]] INT32 NExternalPlaylist_UpdateItem(UINT64 handle, const WCHAR* oldPath,
                                                                const WCHAR* newPath);
CORVANA_EXPORT [[nodiscard]] INT32 NExternalPlaylist_IsNeedUpdatePlaylistFile(UINT64 handle,
                                                                              UINT64 collection);
CORVANA_EXPORT [[nodiscard]] INT32 NExternalPlaylist_UpdatePlaylistFile(UINT64 handle,
                                                                        UINT64 collection);
CORVANA_EXPORT [[nodiscard]] INT32 NExternalPlaylist_GetMediaMetadata(UINT64 handle, UINT64 item,
                                                                      const void* key, void* out);
CORVANA_EXPORT [[nodiscard]] INT32 NExternalPlaylist_GetInfo(UINT64 handle, const WCHAR* key,
                                                             WCHAR* out);
// Success when the low 8 bits of the answer are 0.
CORVANA_EXPORT [[nodiscard]] INT32 NExternalPlaylist_SaveUpdateAsFile(UINT64 handle,
                                                                      const WCHAR* path);
// Called without an instance, on a library loaded for this call alone.
CORVANA_EXPORT [[nodiscard]] INT32 NExternalPlaylist_GetGeneralInfos(INT32 count,
                                                                     WCHAR (*keys)[MAX_PATH],
                                                                     WCHAR (*values)[MAX_PATH],
                                                                     INT32* results);

namespace external_playlist
{
// The id answered for a null handle: E_FAIL widened by sign extension.
constexpr UINT64 kFailId =
    static_cast<UINT64>(static_cast<INT64>(static_cast<HRESULT>(0x80004005)));

// The texts in which plug-ins answer the numeric media properties (out
// buffers of MAX_PATH units): a 64-bit value (properties 4 and 5) as its
// two signed 32-bit halves, high first, each zero-padded to 20 characters
// (a negative half keeps its minus sign within the 20), and an item id
// (property 7) as 16 lower-case hexadecimal digits, high word first.
// A half of a split value, as printf's "%020d" writes it (a collection's
// read writes two for each of its items, and no format is parsed for them).
inline WCHAR* WriteHalfDecimal(WCHAR* out, INT32 half)
{
    constexpr int kWidth = 20;
    UINT32 magnitude = half < 0 ? 0u - static_cast<UINT32>(half) : static_cast<UINT32>(half);
    WCHAR digits[10];
    int count = 0;
    do
    {
        digits[count++] = static_cast<WCHAR>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int at = 0;
    if (half < 0)
    {
        out[at++] = u'-';
    }
    while (at < kWidth - count)
    {
        out[at++] = u'0';
    }
    while (count > 0)
    {
        out[at++] = digits[--count];
    }
    return out + at;
}

inline WCHAR* WriteHexWord(WCHAR* out, UINT32 word)
{
    constexpr char16_t kDigits[] = u"0123456789abcdef";
    for (int shift = 28; shift >= 0; shift -= 4)
    {
        *out++ = kDigits[(word >> shift) & 0xF];
    }
    return out;
}

inline void WriteSplitDecimal(WCHAR* out, UINT64 value)
{
    out = WriteHalfDecimal(out, static_cast<INT32>(static_cast<UINT32>(value >> 32)));
    *WriteHalfDecimal(out, static_cast<INT32>(static_cast<UINT32>(value))) = 0;
}

inline void WriteItemIdText(WCHAR* out, UINT64 id)
{
    *WriteHexWord(WriteHexWord(out, static_cast<UINT32>(id >> 32)), static_cast<UINT32>(id)) = 0;
}
} // namespace external_playlist
