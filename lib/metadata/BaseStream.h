#pragma once

// An IStream over one file opened through the PC file plug-in
// ("Cardsift_win"), which the stream loads for itself and unloads with its
// last reference. Reads advance the position; a read that starts at the end
// of the file fails rather than returning no bytes. Opened for writing, the
// stream writes from the start of the file (creating it when missing) and
// never cuts it.

#include "platform/base/wintypes.h"
#include "platform/com/stream.h"
#include "platform/module/library.h"

// S_OK and a stream with one reference; E_POINTER for a null path or
// output; E_FAIL (output null) when the plug-in or the file cannot be used.
// The two open arguments go to the plug-in's open unchanged: (0, 1) reads,
// (2, 0) writes.
// With a plug-in module given (one the caller keeps loaded for the stream's
// life), the stream uses it instead of loading its own.
[[nodiscard]] HRESULT CreateBaseStream(const WCHAR* path, IStream** stream, INT access, INT option,
                                       HMODULE plugin = nullptr);
