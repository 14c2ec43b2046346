/*
 * Turns a Windows-style library name into one file on disk, opens it with dlopen and reports
 * failures through the last error and a message kept per thread. All the loading functions meet in
 * Load, which normalises the name, searches the folders and calls dlopen. Pinned loads also enter
 * their handle in a table that FreeLibrary consults before it drops a reference. Binding and
 * file-name queries work directly on the loader's handles, which are passed out unwrapped.
 */
#include "platform/module/library.h"

#include "platform/base/case.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"
#include "platform/module/pinned_library.h"

#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform::module
{
namespace
{
namespace stdfs = std::filesystem;

// A success does not clear this, so it only describes a call that has just failed.
thread_local std::string t_lastLoadError;

// Returns null so that a caller can report and return in one statement; this serves GetProcAddress
// too, as HMODULE and FARPROC are both void*.
HMODULE Fail(DWORD error, std::string message)
{
    t_lastLoadError = std::move(message);
    base::SetLastError(error);
    return nullptr;
}

// "X.dll" and "X" become "X.so"; other names stay as they are.
stdfs::path SharedObjectName(stdfs::path name)
{
    std::string extension = name.extension().string();
    // The extension of "libc.so.6" is ".6", so that name stays whole, while "ModuleProbe" has none
    // and gets ".so" appended.
    if (extension.empty() ||
        base::EqualsAsciiNoCase(std::string_view(extension), std::string_view(".dll")))
    {
        name.replace_extension(".so");
    }
    return name;
}

// The file in the folder with the name, or one whose name differs only in case.
std::optional<stdfs::path> FindInFolder(const stdfs::path& folder, const stdfs::path& name)
{
    std::error_code error;
    stdfs::path exact = folder / name;
    // The exact name wins over other spellings and spares the folder scan. The error_code overload
    // makes an absent file an ordinary false instead of an exception.
    if (stdfs::is_regular_file(exact, error))
    {
        return exact;
    }
    // Taken from the joined path, so for a relative name such as "sub/X.so" the scan runs in the
    // subfolder. Case is ignored in the last component only.
    stdfs::path parent = exact.parent_path();
    const std::u16string wanted = fs::WideFromPath(exact.filename());
    for (const auto& entry : stdfs::directory_iterator(parent, error))
    {
        if (base::EqualsNoCase(fs::WideFromPath(entry.path().filename()), wanted) &&
            entry.is_regular_file(error))
        {
            return entry.path();
        }
    }
    return std::nullopt;
}

std::vector<stdfs::path> SearchFolders()
{
    std::vector<stdfs::path> folders{fs::ProgramFolder()};
    stdfs::path executable = fs::ExecutableFolder();
    // Usually both are the same folder, and listing it twice would repeat the whole search for
    // each missing library.
    if (executable != folders.front())
    {
        folders.push_back(executable);
    }
    return folders;
}

// dlerror gives text but no code, so the kind of failure is read from its wording; anything
// unrecognised counts as a bad file. Unresolved functions show up here because Load binds with
// RTLD_NOW.
DWORD ErrorOfLoaderMessage(const std::string& message)
{
    if (message.find("undefined symbol") != std::string::npos)
    {
        return ERROR_PROC_NOT_FOUND;
    }
    if (message.find("cannot open shared object file") != std::string::npos)
    {
        return ERROR_MOD_NOT_FOUND; // a dependency is missing
    }
    return ERROR_BAD_EXE_FORMAT;
}

// Pinned libraries by the file they were found as. The loader never
// unloads them, so their handles stay valid: a later pinned load of the file
// takes the handle without the loader's walk over every loaded object, and a
// holder's free has no reference to drop.
struct PinnedLibraries
{
    // Guards both containers below.
    std::mutex lock;
    std::unordered_map<std::string, HMODULE> byFile;
    std::unordered_set<HMODULE> handles;
};

PinnedLibraries& Pinned()
{
    // Never destroyed: freed from exit handlers too.
    static auto* pinned = new PinnedLibraries;
    return *pinned;
}

// The flags are 0 or RTLD_NODELETE, and the latter also selects the pinned path through the table.
HMODULE Load(const stdfs::path& requested, int flags)
{
    if (requested.empty() || requested.filename().empty())
    {
        return Fail(ERROR_INVALID_PARAMETER, "empty library name");
    }
    stdfs::path name = SharedObjectName(requested);
    std::optional<stdfs::path> file;
    if (name.is_absolute())
    {
        file = FindInFolder(name.parent_path(), name.filename());
    }
    else
    {
        for (const stdfs::path& folder : SearchFolders())
        {
            if ((file = FindInFolder(folder, name)))
            {
                break;
            }
        }
    }
    if (!file)
    {
        return Fail(ERROR_MOD_NOT_FOUND, name.string() + ": no such library in the program folder");
    }
    const bool pin = (flags & RTLD_NODELETE) != 0;
    // Stays empty for a plain load. A pinned load holds the lock from the table lookup through
    // dlopen to the insertion, so no other thread can see the handle in one container and not the
    // other.
    std::unique_lock<std::mutex> pinnedLock;
    if (pin)
    {
        pinnedLock = std::unique_lock<std::mutex>(Pinned().lock);
        const auto known = Pinned().byFile.find(file->string());
        if (known != Pinned().byFile.end())
        {
            return known->second;
        }
    }
    // An object that is already loaded yields the same handle with one more reference, and
    // RTLD_NODELETE then applies to it as well.
    HMODULE module = dlopen(file->c_str(), RTLD_NOW | RTLD_LOCAL | flags);
    if (!module)
    {
        const char* message = dlerror();
        std::string text = message ? message : file->string() + ": cannot be loaded";
        return Fail(ErrorOfLoaderMessage(text), text);
    }
    if (pin)
    {
        Pinned().byFile.emplace(file->string(), module);
        Pinned().handles.insert(module);
    }
    return module;
}

// Also true for a handle from a plain load once the same file has been pinned, as both loads
// return one handle.
bool IsPinned(HMODULE module)
{
    const std::lock_guard<std::mutex> hold(Pinned().lock);
    return Pinned().handles.count(module) != 0;
}
} // namespace

HMODULE LoadLibrary(std::u16string_view name)
{
    return Load(fs::PathFromWide(name), 0);
}

HMODULE LoadLibrary(std::string_view name)
{
    return Load(stdfs::path(name), 0);
}

// The loader keeps an object opened once with RTLD_NODELETE, whoever loaded
// it first, and everything it links with it.
HMODULE LoadPinnedLibrary(std::u16string_view name)
{
    return Load(fs::PathFromWide(name), RTLD_NODELETE);
}

HMODULE LoadPinnedLibrary(std::string_view name)
{
    return Load(stdfs::path(name), RTLD_NODELETE);
}

BOOL FreeLibrary(HMODULE module)
{
    if (!module)
    {
        base::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (IsPinned(module))
    {
        return TRUE;
    }
    // Drops one reference; the object can only be unloaded when the last is gone.
    if (dlclose(module) != 0)
    {
        const char* message = dlerror();
        Fail(ERROR_INVALID_HANDLE, message ? message : "dlclose failed");
        return FALSE;
    }
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, const char* name)
{
    // A null module must not reach dlsym, where it means RTLD_DEFAULT and would search the whole
    // process instead of one library.
    if (!module || !name)
    {
        return Fail(module ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE,
                    "no module or no function name");
    }
    // Clears an older loader error, so that the message read after dlsym belongs to this lookup.
    dlerror();
    void* function = dlsym(module, name);
    if (!function)
    {
        const char* message = dlerror();
        return Fail(ERROR_PROC_NOT_FOUND, message ? message : std::string(name) + ": not found");
    }
    return function;
}

stdfs::path GetModuleFileName(HMODULE module)
{
    if (!module)
    {
        return fs::ExecutablePath();
    }
    link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map)
    {
        const char* message = dlerror();
        Fail(ERROR_INVALID_HANDLE, message ? message : "unknown module");
        return {};
    }
    // The loader lists the main program under an empty name, which is not absolute and so becomes
    // the executable's path.
    stdfs::path file(map->l_name ? map->l_name : "");
    return file.is_absolute() ? file : fs::ExecutablePath();
}

stdfs::path GetModuleFileNameOf(const void* address)
{
    Dl_info info{};
    // dladdr leaves no message for dlerror, hence the fixed text.
    if (!address || dladdr(address, &info) == 0)
    {
        Fail(ERROR_INVALID_PARAMETER, "the address lies in no loaded module");
        return {};
    }
    stdfs::path file(info.dli_fname ? info.dli_fname : "");
    // The executable itself is listed under the name it was started by.
    return file.is_absolute() ? file : fs::ExecutablePath();
}

std::string GetLastLoadError()
{
    return t_lastLoadError;
}
} // namespace platform::module
