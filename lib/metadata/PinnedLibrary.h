#pragma once

// Loading a library that is never unloaded while the process runs: the
// in-house metadata library and the photo library link Qt and FFmpeg, which
// register exit handlers and keep threads that an unload would cut from
// their code, and loading any of the plug-ins anew (mapping and relocating
// it against every library the process holds) costs more than a whole batch
// of reads, while a manager or a stream that loads one lives for a batch or
// a file. The callers load and free as usual.

#include "platform/module/pinned_library.h"

// As platform::module::LoadPinnedLibrary.
HMODULE LoadPinnedLibrary(const char16_t* name);
