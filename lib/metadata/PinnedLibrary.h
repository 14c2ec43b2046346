#pragma once

// Loading a library that is never unloaded while the process runs: the
// in-house metadata library and the photo library link Qt and FFmpeg, which
// register exit handlers and keep threads that an unload would cut from
// their code, and loading any of the plug-ins anew (mapping and relocating
// it against every library the process holds) costs more than a whole batch
// of reads, while a manager or a stream that loads one lives for a batch or
// a file. The first load of a file takes one extra reference for the
// process; the callers load and free as usual, and a later load of the same
// file only counts a reference.

#include "platform/module/library.h"

// As platform::module::LoadLibrary.
HMODULE LoadPinnedLibrary(const char16_t* name);
