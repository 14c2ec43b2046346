/*
 * Tries a bare file name in one or two folders and returns the first module that loads, with the
 * kind of loading passed in as a function.
 */
#include "lib/categories/model/ProgramLibrary.h"

#include "platform/fs/paths.h"
#include "platform/module/pinned_library.h"

#include <vector>

namespace
{
using Loader = HMODULE (*)(std::u16string_view);

// pPath is written only on success, so a failed search leaves the caller's text unchanged.
HMODULE LoadFromProgramFolders(std::u16string_view fileName, std::u16string* pPath, Loader load)
{
    // A name with a folder in it would reach outside the program folder.
    if (fileName.empty() || fileName.find_first_of(u"/\\") != std::u16string_view::npos)
    {
        return nullptr;
    }
    const std::filesystem::path name = platform::fs::PathFromWide(fileName);
    std::vector<std::filesystem::path> folders = {platform::fs::ProgramFolder()};
    // Equal folders are listed once, so a failing load is not repeated.
    if (platform::fs::ExecutableFolder() != folders.front())
    {
        folders.push_back(platform::fs::ExecutableFolder());
    }
    for (const std::filesystem::path& folder : folders)
    {
        const std::u16string path = platform::fs::WideFromPath(folder / name);
        // Null moves the search on, whether the file is absent or could not be loaded.
        if (HMODULE module = load(path))
        {
            if (pPath != nullptr)
            {
                *pPath = path;
            }
            return module;
        }
    }
    return nullptr;
}
} // namespace

std::u16string PathInProgramFolder(std::u16string_view fileName)
{
    // Only builds the path: it neither checks that the file exists nor turns to the executable's
    // folder.
    return platform::fs::WideFromPath(platform::fs::ProgramFolder() /
                                      platform::fs::PathFromWide(fileName));
}

HMODULE LoadProgramLibrary(std::u16string_view fileName, std::u16string* pPath)
{
    // The lambda captures nothing, so it converts to the plain Loader pointer.
    return LoadFromProgramFolders(fileName, pPath,
                                  [](std::u16string_view path)
                                  { return platform::module::LoadLibrary(path); });
}

HMODULE LoadPinnedProgramLibrary(std::u16string_view fileName)
{
    return LoadFromProgramFolders(fileName, nullptr,
                                  [](std::u16string_view path)
                                  { return platform::module::LoadPinnedLibrary(path); });
}
