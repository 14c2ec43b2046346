#include "lib/common/CachePath.h"

#include "lib/common/PathHelpers.h"
#include "lib/common/TextHelpers.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

std::u16string BuildCachePath(const WCHAR* baseFolder, const WCHAR* fileName, int depth)
{
    if (baseFolder == nullptr || baseFolder[0] == 0 || fileName == nullptr)
    {
        return {};
    }
    std::u16string path = baseFolder;
    if (path.back() != u'/')
    {
        path += u'/';
    }
    const std::u16string_view name(fileName, platform::base::WideLength(fileName));
    if (name.size() > 7 && depth > 0)
    {
        for (int level = 0; level < depth; ++level)
        {
            // A level past the name's start reads as "0" rather than outside it.
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(name.size()) - 6 - level;
            const int value = at >= 0 ? HexDigitValue(name[static_cast<std::size_t>(at)]) : 0;
            path += platform::base::Format(u"%02d/", value);
        }
        CreateFolderTree(path.c_str());
    }
    path += name;
    return path;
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
