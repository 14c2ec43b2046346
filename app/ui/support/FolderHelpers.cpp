#include "app/ui/support/FolderHelpers.h"

#include "lib/common/PathHelpers.h"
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

// Copies a whole path into a MAX_PATH buffer; false (the buffer emptied)
// when it does not fit.
bool PutPath(WCHAR* out, const std::u16string& path)
{
    return out && platform::base::CopyWhole(out, MAX_PATH, path);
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
} // namespace

bool GetModuleDir(WCHAR* path)
{
    return GetModuleFolder(path) != FALSE;
}

int GetAppFolder(WCHAR* path)
{
    return GetModuleDir(path) ? 1 : 0;
}

int GetParentFolder(const WCHAR* path, WCHAR* parent)
{
    WCHAR scratch[MAX_PATH];
    return SplitPath(path, nullptr, parent ? parent : scratch, nullptr) ? 1 : 0;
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
    return IsFileExist(path) ? 1 : 0;
}

int CreateDirectoryTree(const WCHAR* path)
{
    return CreateFolderTree(path) ? 1 : 0;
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
