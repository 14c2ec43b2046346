#pragma once

// Loading a library that must never be unloaded while the process runs: the
// in-house metadata library and the photo library link Qt and FFmpeg, which
// register exit handlers and keep threads that an unload would cut from
// their code, and loading them costs more than a whole batch of reads. The
// first load takes one extra reference for the process; the callers load and
// free as usual.

#include "platform/module/library.h"

// As platform::module::LoadLibrary.
HMODULE LoadPinnedLibrary(const char16_t* name);
