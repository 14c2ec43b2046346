#pragma once

// Loading a library the process keeps until it ends: a plug-in that
// short-lived holders (a session, a stream, a batch) load and free in turn
// is mapped and relocated once, not once per holder, and the outside
// libraries it brings (which may keep threads or exit handlers) are never
// cut from under their own code. The name is looked up as LoadLibrary looks
// it up, failures are reported the same way, and holders free the library
// as usual: FreeLibrary then has nothing to drop. A later pinned load of the
// same file costs its lookup in the folder only. Once pinned,
// whether by the first load or a later one, a library keeps its state, so a
// later holder meets what an earlier one left.

#include "platform/module/library.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::module
{
HMODULE LoadPinnedLibrary(std::u16string_view name);
HMODULE LoadPinnedLibrary(std::string_view name);
} // namespace platform::module
CORVANA_PLATFORM_API_END
