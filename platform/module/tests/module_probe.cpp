// A library for the loader's tests: loaded by name, it answers and names
// its own file.

#include "platform/base/export.h"
#include "platform/module/library.h"

#include <cstring>

CORVANA_EXPORT int ModuleProbe_Answer()
{
    return 42;
}

CORVANA_EXPORT void ModuleProbe_OwnFile(char* buffer, std::size_t size)
{
    std::string file =
        platform::module::GetModuleFileNameOf(reinterpret_cast<const void*>(&ModuleProbe_Answer));
    std::strncpy(buffer, file.c_str(), size - 1);
    buffer[size - 1] = '\0';
}
