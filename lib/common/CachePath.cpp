/*
 * Builds the path of a cache file from a base folder, a file name and a depth. FolderOf works out
 * the folder text for both public forms; CachePathOf only joins the name to it, while
 * BuildCachePath also creates the level folders on disk. The buffer form wraps the string form.
 */
#include "lib/common/CachePath.h"

#include "lib/common/PathHelpers.h"
#include "lib/common/TextHelpers.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

namespace
{
// The base folder and the name's level folders, ending in a separator;
// `levels` tells whether there are any. Empty for a null or empty base.
std::u16string FolderOf(const WCHAR* baseFolder, std::u16string_view name, int depth, bool& levels)
{
    levels = false;
    if (baseFolder == nullptr || baseFolder[0] == 0)
    {
        return {};
    }
    std::u16string folder = baseFolder;
    if (folder.back() != u'/')
    {
        folder += u'/';
    }
    levels = name.size() > 7 && depth > 0;
    for (int level = 0; levels && level < depth; ++level)
    {
        // A level past the name's start reads as "0" rather than outside it.
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(name.size()) - 6 - level;
        // For "12345678" and depth 4 the positions are 2, 1, 0 and -1, which gives "03/02/01/00/".
        // The position is signed so that it can fall below zero instead of wrapping.
        const int value = at >= 0 ? HexDigitValue(name[static_cast<std::size_t>(at)]) : 0;
        folder += platform::base::Format(u"%02d/", value);
    }
    return folder;
}

std::u16string_view NameOf(const WCHAR* fileName)
{
    return fileName == nullptr
               ? std::u16string_view()
               : std::u16string_view(fileName, platform::base::WideLength(fileName));
}
} // namespace

std::u16string CachePathOf(const WCHAR* baseFolder, const WCHAR* fileName, int depth)
{
    bool levels = false;
    const std::u16string folder = FolderOf(baseFolder, NameOf(fileName), depth, levels);
    return folder.empty() || fileName == nullptr ? std::u16string() : folder + fileName;
}

std::u16string BuildCachePath(const WCHAR* baseFolder, const WCHAR* fileName, int depth)
{
    bool levels = false;
    const std::u16string folder = FolderOf(baseFolder, NameOf(fileName), depth, levels);
    if (folder.empty() || fileName == nullptr)
    {
        return {};
    }
    // A file placed straight below the base creates nothing, not even the base. The result of the
    // creation is not used, since FALSE also means that the folder was already there.
    if (levels)
    {
        CreateFolderTree(folder.c_str());
    }
    return folder + fileName;
}

BOOL BuildCachePath(const WCHAR* baseFolder, const WCHAR* fileName, int depth, WCHAR* result)
{
    if (result == nullptr)
    {
        return FALSE;
    }
    const std::u16string path = BuildCachePath(baseFolder, fileName, depth);
    return platform::base::CopyToBuffer(result, MAX_PATH, path) > 0 ? TRUE : FALSE;
}
