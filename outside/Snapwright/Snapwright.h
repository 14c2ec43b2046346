#pragma once

// Snapwright, the makers' photo-editing library, as the metadata service
// binds it by name: a handle holds one loaded picture, which can be
// measured and written scaled into a box. Pictures are read and written by
// Qt's image codecs; no display is needed. Calls on one handle take turns;
// a destroyed handle, or one never given out, is refused. No exception
// leaves an export.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"
#include "platform/com/stream.h"

// A new handle, 0 when none can be made.
CORVANA_EXPORT [[nodiscard]] INT64 NSnapwright_Create(INT reserved1, INT reserved2, INT reserved3,
                                                      INT reserved4);
CORVANA_EXPORT void NSnapwright_Destroy(INT64 handle);
// Loads the picture; 0 on success. The context is not used for files of the PC.
CORVANA_EXPORT [[nodiscard]] INT NSnapwright_SetFile(INT64 handle, const void* context,
                                                     const WCHAR* path, INT reserved);
CORVANA_EXPORT [[nodiscard]] INT NSnapwright_GetResolution(INT64 handle, INT* width, INT* height,
                                                           INT reserved);
CORVANA_EXPORT [[nodiscard]] INT NSnapwright_GetColorDepth(INT64 handle, INT* depth, INT reserved);
// The picture's MIME type into a 64-unit buffer; non-zero on success.
CORVANA_EXPORT [[nodiscard]] INT NSnapwright_GetImageType(INT64 handle, WCHAR* buffer,
                                                          INT reserved);
// Writes the picture as a JPEG scaled into a box of width by height (its
// aspect kept) to the output path, replacing a file there whole; 0 on
// success.
CORVANA_EXPORT [[nodiscard]] INT NSnapwright_ResizeImage(INT64 handle, INT width, INT height,
                                                         const WCHAR* output, INT reserved);

// The picture scaled into a box of width by height (its aspect kept, never
// enlarged) as a stream with one reference: a PNG when the picture has
// transparency, else a JPEG. Null when nothing is loaded.
CORVANA_EXPORT [[nodiscard]] IStream* NSnapwright_GetThumbnail(INT64 handle, INT width, INT height,
                                                               INT reserved);
// A new stream with the picture of `stream` written as the type of the
// extension (".jpg", ".png", ".bmp", ".gif" (at most 256 colours, what was
// transparent on white) and ".tif"; any other a PNG). Null when the stream
// holds no picture.
CORVANA_EXPORT [[nodiscard]] IStream* NSnapwright_CreateStreamByType(IStream* stream,
                                                                     const WCHAR* type);

using PFN_NSnapwright_Create = INT64 (*)(INT, INT, INT, INT);
using PFN_NSnapwright_Destroy = void (*)(INT64);
using PFN_NSnapwright_SetFile = INT (*)(INT64, const void*, const WCHAR*, INT);
using PFN_NSnapwright_GetResolution = INT (*)(INT64, INT*, INT*, INT);
using PFN_NSnapwright_GetColorDepth = INT (*)(INT64, INT*, INT);
using PFN_NSnapwright_GetImageType = INT (*)(INT64, WCHAR*, INT);
using PFN_NSnapwright_ResizeImage = INT (*)(INT64, INT, INT, const WCHAR*, INT);
using PFN_NSnapwright_GetThumbnail = IStream* (*)(INT64, INT, INT, INT);
using PFN_NSnapwright_CreateStreamByType = IStream* (*)(IStream*, const WCHAR*);
