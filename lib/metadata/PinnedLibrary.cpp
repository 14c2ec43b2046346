/*
 * Passes the name, which must not be null, to the platform.
 */
#include "lib/metadata/PinnedLibrary.h"

HMODULE LoadPinnedLibrary(const char16_t* name)
{
    return platform::module::LoadPinnedLibrary(std::u16string_view(name));
}
