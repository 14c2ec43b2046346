/*
 * Renames a damaged file to a time-stamped name beside it, trying numbered names until one is
 * free. The database form moves the main file first, because the new names of its logs are built
 * from the name that move settled on.
 */
#include "platform/fs/damaged_file.h"

#include "platform/base/last_error.h"
#include "platform/base/time.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace platform::fs
{
namespace
{
// False, the last error set, when the rename fails.
bool MovedAside(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (error)
    {
        // The last error is derived from errno, so the code the rename reported is put there
        // first.
        errno = error.value();
        base::SetLastErrorFromErrno();
    }
    return !error;
}
} // namespace

std::optional<std::filesystem::path> SetAsideDamagedFile(const std::filesystem::path& file)
{
    const SYSTEMTIME now = base::GetLocalTime();
    // Room for every value the fields can hold, so nothing is ever cut.
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, ".damaged-%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond);
    const std::string base = file.filename().string() + stamp;
    for (int n = 1; n < 100; ++n)
    {
        // The first try has no number; later ones run from "-2" to "-99", after which the call
        // fails with ERROR_ALREADY_EXISTS.
        const std::filesystem::path aside =
            file.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
        std::error_code error;
        // symlink_status does not follow links, so even a dangling link counts as taken; a rename
        // would replace it.
        if (std::filesystem::exists(std::filesystem::symlink_status(aside, error)))
        {
            continue;
        }
        return MovedAside(file, aside) ? std::optional(aside) : std::nullopt;
    }
    base::SetLastError(ERROR_ALREADY_EXISTS);
    return std::nullopt;
}

std::optional<std::filesystem::path> SetAsideDamagedDatabase(const std::filesystem::path& file)
{
    const std::optional<std::filesystem::path> aside = SetAsideDamagedFile(file);
    if (!aside)
    {
        return std::nullopt;
    }
    for (const char* log : {"-wal", "-shm", "-journal"})
    {
        std::filesystem::path from = file;
        from += log;
        std::filesystem::path to = *aside;
        to += log;
        std::error_code absent;
        // A log that is not there is skipped; one that is there but cannot be moved fails the
        // whole call.
        if (std::filesystem::exists(std::filesystem::symlink_status(from, absent)) &&
            !MovedAside(from, to))
        {
            return std::nullopt;
        }
    }
    return aside;
}
} // namespace platform::fs
