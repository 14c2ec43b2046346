#include "lib/categories/model/ProgramLibrary.h"

#include "platform/fs/paths.h"

#include <vector>

std::u16string PathInProgramFolder(std::u16string_view fileName)
{
    return platform::fs::WideFromPath(platform::fs::ProgramFolder() /
                                      platform::fs::PathFromWide(fileName));
}

HMODULE LoadProgramLibrary(std::u16string_view fileName, std::u16string* pPath)
{
    // A name with a folder in it would reach outside the program folder.
    if (fileName.empty() || fileName.find_first_of(u"/\\") != std::u16string_view::npos)
    {
        return nullptr;
    }
    const std::filesystem::path name = platform::fs::PathFromWide(fileName);
    std::vector<std::filesystem::path> folders = {platform::fs::ProgramFolder()};
    if (platform::fs::ExecutableFolder() != folders.front())
    {
        folders.push_back(platform::fs::ExecutableFolder());
    }
    for (const std::filesystem::path& folder : folders)
    {
        const std::u16string path = platform::fs::WideFromPath(folder / name);
        if (HMODULE module = platform::module::LoadLibrary(std::u16string_view(path)))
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
