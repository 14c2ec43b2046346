#include "app/ui/support/FolderHelpers.h"

#include "platform/base/format.h"
#include "platform/fs/folder_tree.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace
{
constexpr char16_t kSeparator = u'/';
constexpr const char16_t* kDataFolder = u"Corvana/Corvana Tessaly Dare";
constexpr const char16_t* kPreinstalledDataFolder = u"Corvana/Corvana Tessaly";

WCHAR g_wszDataRootFolder[MAX_PATH] = {};

std::u16string WithSeparator(std::u16string folder)
{
    if (folder.empty() || folder.back() != kSeparator)
    {
        folder += kSeparator;
    }
    return folder;
}

// Copies a whole path into a MAX_PATH buffer; false (and nothing written)
// when it does not fit.
bool PutPath(WCHAR* out, const std::u16string& path)
{
    if (!out || path.size() >= MAX_PATH)
    {
        return false;
    }
    platform::base::CopyToBuffer(out, MAX_PATH, path);
    return true;
}

std::optional<std::u16string> LocalAppDataFolder()
{
    auto folder = platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData, true);
    if (!folder)
    {
        return std::nullopt;
    }
    return WithSeparator(platform::fs::WideFromPath(*folder));
}

bool IsFolder(const WCHAR* path)
{
    std::error_code error;
    return path && *path && std::filesystem::is_directory(platform::fs::PathFromWide(path), error);
}
} // namespace

bool GetModuleDir(WCHAR* path)
{
    if (!path)
    {
        return false;
    }
    std::filesystem::path folder = platform::fs::ProgramFolder();
    return !folder.empty() && PutPath(path, WithSeparator(platform::fs::WideFromPath(folder)));
}

int GetAppFolder(WCHAR* path)
{
    return GetModuleDir(path) ? 1 : 0;
}

int GetParentFolder(const WCHAR* path, WCHAR* parent)
{
    if (parent)
    {
        parent[0] = 0;
    }
    if (!path || !*path)
    {
        return 0;
    }
    std::u16string copy(
        path, std::min<std::size_t>(std::char_traits<char16_t>::length(path), MAX_PATH - 1));
    std::size_t last = copy.rfind(kSeparator);
    if (parent && last != std::u16string::npos)
    {
        platform::base::CopyToBuffer(parent, MAX_PATH, std::u16string_view(copy).substr(0, last));
    }
    return 1;
}

bool CreateZoriDataFolder(WCHAR* path)
{
    auto local = LocalAppDataFolder();
    if (!path || !local || !PutPath(path, *local + kDataFolder))
    {
        return false;
    }
    // Also the parent: the folder is of no use when it cannot be made.
    return platform::fs::EnsureFolderTree(platform::fs::PathFromWide(path));
}

bool InitDataRootFolder()
{
    auto local = LocalAppDataFolder();
    return local && PutPath(g_wszDataRootFolder, *local + kPreinstalledDataFolder);
}

const WCHAR* GetDataRootFolder()
{
    return g_wszDataRootFolder;
}

int IsExistingFile(const WCHAR* path)
{
    std::error_code error;
    return path && *path &&
                   std::filesystem::is_regular_file(platform::fs::PathFromWide(path), error)
               ? 1
               : 0;
}

int CreateDirectoryTree(const WCHAR* path)
{
    if (!path || IsFolder(path))
    {
        return 0;
    }
    WCHAR parent[MAX_PATH];
    GetParentFolder(path, parent);
    if (parent[0] && !IsFolder(parent))
    {
        CreateDirectoryTree(parent);
    }
    std::error_code error;
    return std::filesystem::create_directory(platform::fs::PathFromWide(path), error) ? 1 : 0;
}

bool EnsureFolder(const WCHAR* path)
{
    if (!path || !*path)
    {
        return false;
    }
    std::error_code error;
    std::filesystem::path folder = platform::fs::PathFromWide(path);
    if (std::filesystem::exists(folder, error))
    {
        return true; // a folder, or anything else of that name
    }
    // Whether the parent exists or not, the whole chain is made.
    return platform::fs::EnsureFolderTree(folder);
}
