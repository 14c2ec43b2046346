/*
 * Keeps a list of folders and tells whether a path is one of them or lies below one. Init empties
 * the list and fills it through Add, so the built-in folders pass the same length check and
 * merging as a caller's. Add and IsExcluded both strip one final '/' before the shared prefix
 * test, so stored and queried paths meet in the same form.
 */
#include "lib/foldermonitor/ExcludePath.h"

#include "lib/foldermonitor/DeskwardTypes.h"
#include "lib/foldermonitor/Logging.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"

#include <algorithm>

namespace Deskward
{
namespace
{
namespace fs = platform::fs;

std::u16string_view WithoutFinalSeparator(std::u16string_view path)
{
    // The root "/" keeps its only character; stripped, it would be empty and Add would refuse it.
    if (path.size() > 1 && path.back() == u'/')
    {
        path.remove_suffix(1);
    }
    return path;
}

// The path is the folder or lies below it.
bool IsAtOrBelow(std::u16string_view path, std::u16string_view folder)
{
    // For the folder "/data/music", index 11 must hold '/': "/data/music/a" passes, "/data/music
    // box" does not. Equal sizes are settled first, so that index is never past the end.
    return path.starts_with(folder) &&
           (path.size() == folder.size() || folder.back() == u'/' || path[folder.size()] == u'/');
}
} // namespace

void CExcludePath::Init()
{
    m_listPaths.clear();
    // A built-in folder too long for a record cannot be excluded: its
    // changes are told like any other's.
    const auto add = [this](const std::filesystem::path& folder)
    {
        const std::u16string path = fs::WideFromPath(folder);
        if (!Add(path))
        {
            Log().Error(u"CExcludePath::Init, the folder %s is too long to exclude", path.c_str());
        }
    };
    for (int csidl : {fs::CSIDL_WINDOWS, fs::CSIDL_PROGRAM_FILES, fs::CSIDL_PROGRAM_FILESX86,
                      fs::CSIDL_INTERNET_CACHE, fs::CSIDL_APPDATA, fs::CSIDL_COMMON_APPDATA,
                      fs::CSIDL_LOCAL_APPDATA, fs::CSIDL_COOKIES})
    {
        if (auto folder = fs::GetFolderByCsidl(csidl))
        {
            add(*folder);
        }
    }
    if (auto temp = fs::GetKnownFolder(fs::KnownFolder::Temp))
    {
        add(*temp);
    }
}

bool CExcludePath::Add(std::u16string_view path)
{
    path = WithoutFinalSeparator(path);
    if (path.empty() || path.size() >= DESKWARD_PATH_CHARS)
    {
        return false;
    }
    if (std::any_of(m_listPaths.begin(), m_listPaths.end(),
                    [&](const std::u16string& entry) { return IsAtOrBelow(path, entry); }))
    {
        return true;
    }
    // Adding "/data" after "/data/music" leaves "/data" alone.
    std::erase_if(m_listPaths,
                  [&](const std::u16string& entry) { return IsAtOrBelow(entry, path); });
    m_listPaths.emplace_back(path);
    return true;
}

bool CExcludePath::IsExcluded(std::u16string_view path) const
{
    path = WithoutFinalSeparator(path);
    return std::any_of(m_listPaths.begin(), m_listPaths.end(),
                       [&](const std::u16string& entry) { return IsAtOrBelow(path, entry); });
}
} // namespace Deskward
