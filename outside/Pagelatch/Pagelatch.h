#pragma once

// "Pagelatch", the makers' document-thumbnail plug-in, as the thumbnail
// library binds it by name: it takes PDFs, whose first page poppler renders,
// and, where LibreOffice is installed, office documents, which LibreOffice
// first turns into PDFs (PagelatchDocuments.h). Thumbnails are PNG streams
// that fit the asked box; the plug-in keeps no thumbnail files. An instance
// destroyed, or never made, is refused.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"
#include "platform/com/stream.h"

// An instance, 0 when none can be made.
CORVANA_EXPORT [[nodiscard]] INT NThumbnailPlugin_Create(const WCHAR* options);
CORVANA_EXPORT void NThumbnailPlugin_Destroy(INT instance);
CORVANA_EXPORT [[nodiscard]] BOOL NThumbnailPlugin_IsSupportFile(INT instance, INT reserved,
                                                                 const WCHAR* name);
// The document's first page, fitted into width by height; null: no thumbnail.
CORVANA_EXPORT [[nodiscard]] IStream* NThumbnailPlugin_GetThumbStream(INT instance, INT reserved,
                                                                      const WCHAR* path, INT width,
                                                                      INT height);
// Empties the out path (260 units) and answers -1: no thumbnail file is
// kept; a refused instance leaves the path as it is.
CORVANA_EXPORT [[nodiscard]] INT NThumbnailPlugin_GetThumbFile(INT instance, INT reserved,
                                                               const WCHAR* path, INT reserved1,
                                                               INT reserved2, WCHAR* thumbPath);

using PFN_NThumbnailPlugin_Create = INT (*)(const WCHAR*);
using PFN_NThumbnailPlugin_Destroy = void (*)(INT);
using PFN_NThumbnailPlugin_IsSupportFile = BOOL (*)(INT, INT, const WCHAR*);
using PFN_NThumbnailPlugin_GetThumbStream = IStream* (*)(INT, INT, const WCHAR*, INT, INT);
using PFN_NThumbnailPlugin_GetThumbFile = INT (*)(INT, INT, const WCHAR*, INT, INT, WCHAR*);
