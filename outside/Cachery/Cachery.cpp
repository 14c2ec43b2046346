#include "outside/Cachery/Cachery.h"

#include "outside/Cachery/CacheFileMove.h"
#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"

#include <filesystem>

INT32 NCacheDBMgt_ChangeCDBPath(HKEY root, const WCHAR* oldFile, const WCHAR* newFile)
{
    const std::u16string oldText = oldFile != nullptr ? oldFile : u"";
    const std::u16string newText = newFile != nullptr ? newFile : u"";
    if (oldText.empty() || newText.empty())
    {
        return 1;
    }
    if (platform::base::EqualsNoCase(oldText, newText))
    {
        return 0;
    }
    const std::filesystem::path from = platform::fs::PathFromWide(oldText);
    const std::filesystem::path to = platform::fs::PathFromWide(newText);
    std::error_code ec;
    const bool moving = std::filesystem::exists(from, ec);
    if (std::filesystem::exists(to, ec) || (moving && !Cachery::CopyDatabase(from, to)))
    {
        return 1;
    }
    if (!Cachery::RenameListedPath(root, oldText, newText))
    {
        if (moving)
        {
            Cachery::DeleteDatabase(to);
        }
        return 1;
    }
    if (moving)
    {
        Cachery::DeleteDatabase(from);
    }
    return 0;
}
