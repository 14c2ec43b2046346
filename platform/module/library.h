#pragma once

// Loading shared objects by name and binding their functions by name, as
// LoadLibrary and GetProcAddress do.
//
// A name is looked up in the program folder (fs::ProgramFolder, then the
// executable's folder when a test points the program folder elsewhere),
// never on the system's library path. "X.dll" means "X.so" there, and a
// name without extension gets ".so"; "X.so" is taken as it is. When no file
// has the exact name, a file whose name differs only in case is taken, as
// Windows file names are case-insensitive. An absolute path is loaded from
// exactly there (with the same extension rule).
//
// Failures never crash: they return null with the last error set
// (ERROR_MOD_NOT_FOUND for a missing library or one of its dependencies,
// ERROR_BAD_EXE_FORMAT for a file that is no shared object of ours,
// ERROR_PROC_NOT_FOUND for a missing function) and keep the loader's own
// message for the log (GetLastLoadError).

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

#include <filesystem>
#include <string>
#include <string_view>

CORVANA_PLATFORM_API_BEGIN

using HMODULE = void*;
using HINSTANCE = void*;
using FARPROC = void*;

namespace platform::module
{
HMODULE LoadLibrary(std::u16string_view name);
HMODULE LoadLibrary(std::string_view name);
BOOL FreeLibrary(HMODULE module);

FARPROC GetProcAddress(HMODULE module, const char* name);
// GetProcAddress cast to the function type the caller binds.
template <typename Function>
Function GetProc(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(GetProcAddress(module, name));
}

// The file of a loaded library; a null module means the executable.
// Empty with the last error set for an unknown handle.
std::filesystem::path GetModuleFileName(HMODULE module);
// The file of the module that holds the address: a library passes one of
// its own functions to learn its own file name.
std::filesystem::path GetModuleFileNameOf(const void* address);

// The loader's message for the calling thread's last failed load or bind.
std::string GetLastLoadError();
} // namespace platform::module
CORVANA_PLATFORM_API_END
