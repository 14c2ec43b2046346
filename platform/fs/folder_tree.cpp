/*
 * Creates, checks and deletes folders, turning system errors into the last error. EnsureFolderTree
 * builds a chain through CreateFolder, which picks the mode from the place, while
 * EnsurePrivateFolder makes one folder itself and then checks what is really there.
 */
#include "platform/fs/folder_tree.h"

#include "platform/base/last_error.h"
#include "platform/fs/private_places.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform::fs
{
namespace
{
bool Fail(const std::error_code& error)
{
    base::SetLastError(base::Win32ErrorFromErrno(error.value()));
    return false;
}
} // namespace

bool EnsureFolderTree(const std::filesystem::path& folder)
{
    // The missing part of the chain, made from the top down, each folder
    // with the mode of its place.
    std::vector<std::filesystem::path> missing;
    std::error_code error;
    // For "a/b/" the walk starts at "a/b", so the trailing slash adds no empty name to the list.
    for (std::filesystem::path at = folder.filename().empty() ? folder.parent_path() : folder;
         !at.empty() && !std::filesystem::exists(at, error); at = at.parent_path())
    {
        missing.push_back(at);
        // The root is its own parent, so without this stop the walk would not end.
        if (at == at.parent_path())
        {
            break;
        }
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    {
        // Another process may have made the folder since the walk; that is no failure.
        if (!CreateFolder(*it) && base::GetLastError() != ERROR_ALREADY_EXISTS)
        {
            return false;
        }
    }
    // This catches a plain file standing where the folder should be, which the steps above let
    // pass.
    if (!std::filesystem::is_directory(folder, error))
    {
        base::SetLastError(ERROR_DIRECTORY);
        return false;
    }
    return true;
}

bool CreateFolder(const std::filesystem::path& folder)
{
    return CreateFolder(folder, ModeForNewFolder(folder));
}

bool CreateFolder(const std::filesystem::path& folder, mode_t mode)
{
    if (mkdir(folder.c_str(), mode) != 0)
    {
        base::SetLastErrorFromErrno();
        return false;
    }
    // The umask may narrow a private folder's owner bits too.
    if (mode == 0700)
    {
        chmod(folder.c_str(), mode);
    }
    return true;
}

bool DeleteFolderTree(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::remove_all(path, error);
    return error ? Fail(error) : true;
}

bool EnsurePrivateFolder(const std::filesystem::path& folder)
{
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    {
        base::SetLastErrorFromErrno();
        return false;
    }
    struct stat info
    {
    };
    // lstat looks at the name itself, so a link to a suitable folder still fails the directory
    // test. The check also runs after a successful mkdir.
    if (lstat(folder.c_str(), &info) != 0)
    {
        base::SetLastErrorFromErrno();
        return false;
    }
    // 0077 covers the group's and others' bits: 0700 passes, 0750 is refused.
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 0077) != 0)
    {
        base::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}
} // namespace platform::fs
