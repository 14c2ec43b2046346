#pragma once

// The thumbnail library's exports, as its callers bind them by name from
// "Pinview.dll": one manager per thread for a base folder, asked for the
// thumbnail file of one source at a time. Results are HRESULT-style.

#include "lib/plugins/filestream/PluginRecords.h"
#include "platform/base/export.h"
#include "platform/base/time.h"
#include "platform/base/wintypes.h"
#include "platform/com/bstr.h"
#include "platform/com/stream.h"

// What the caller asks a thumbnail for. The time (UTC) and size are used
// only when both are given; otherwise they are read from the source.
struct ThumbRequest
{
    BSTR path;     // a PC file, a device file, or a "CDRipPlaylist://" URI
    INT reserved;  // 0
    DATE modified; // 0.0: unknown
    INT64 size;    // 0: unknown
};

// Where a thumbnail came from.
constexpr INT kThumbFromSource = 1;
constexpr INT kThumbFromPictureFile = 3;

// Null when the base folder is null or empty, a file plug-in is missing or
// the cache database cannot be opened.
CORVANA_EXPORT [[nodiscard]] void* NPinview_Create(const WCHAR* baseFolder, void* reserved);
// Answers 0 whatever it is given.
CORVANA_EXPORT INT NPinview_Destroy(void* handle);
CORVANA_EXPORT [[nodiscard]] HRESULT NPinview_SetProperty(void* handle, INT id, INT value);
CORVANA_EXPORT [[nodiscard]] HRESULT NPinview_GetProperty(void* handle, INT id, INT* value);
// Whether the cache holds an entry for the source; the path (260 units) and
// source code are filled as GetThumbFile fills them on a hit.
CORVANA_EXPORT [[nodiscard]] BYTE NPinview_CheckCache(void* handle, const SourceInfo* source,
                                                      const ThumbRequest* request, WCHAR* thumbPath,
                                                      INT* sourceCode);
CORVANA_EXPORT [[nodiscard]] HRESULT NPinview_LoadThumb(void* handle, const SourceInfo* source,
                                                        const WCHAR* path, IStream** stream);
// 0 when a thumbnail was found or made (the path empty for a source known
// to have none), -1 when none was made or it could not be stored.
CORVANA_EXPORT [[nodiscard]] HRESULT NPinview_GetThumbFile(void* handle, const SourceInfo* source,
                                                           const ThumbRequest* request,
                                                           WCHAR* thumbPath, INT* sourceCode,
                                                           void* reserved1, void* reserved2);
CORVANA_EXPORT [[nodiscard]] HRESULT NPinview_GetOriginThumbAsIStream(void* handle,
                                                                      const SourceInfo* source,
                                                                      const WCHAR* path,
                                                                      IStream** stream);
CORVANA_EXPORT [[nodiscard]] HRESULT NPinview_RemoveThumbCache(void* handle, void* reserved1,
                                                               void* reserved2);
// The picture of an iTunes artwork cache file, stored for the source.
CORVANA_EXPORT [[nodiscard]] HRESULT NPinview_GetThumbnailFileFromItc2(void* handle,
                                                                       const SourceInfo* source,
                                                                       const ThumbRequest* request,
                                                                       const WCHAR* artworkPath,
                                                                       WCHAR* thumbPath);

using PFN_NPinview_Create = void* (*)(const WCHAR*, void*);
using PFN_NPinview_Destroy = INT (*)(void*);
using PFN_NPinview_GetThumbFile = HRESULT (*)(void*, const SourceInfo*, const ThumbRequest*, WCHAR*,
                                              INT*, void*, void*);
