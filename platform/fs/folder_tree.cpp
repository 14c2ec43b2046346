#include "platform/fs/folder_tree.h"

#include "platform/base/last_error.h"

#include <system_error>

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
} // namespace platform::fs
