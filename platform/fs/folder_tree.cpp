#include "platform/fs/folder_tree.h"

#include "platform/base/last_error.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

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
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
    {
        return Fail(error);
    }
    if (!std::filesystem::is_directory(folder, error))
    {
        base::SetLastError(ERROR_DIRECTORY);
        return false;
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
    if (lstat(folder.c_str(), &info) != 0)
    {
        base::SetLastErrorFromErrno();
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 0077) != 0)
    {
        base::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}
} // namespace platform::fs
