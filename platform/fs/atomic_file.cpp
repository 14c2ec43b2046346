/*
 * Replaces a file through a temporary in the same folder and reads whole files back. The writer
 * first sweeps leftovers with its name prefix, then opens the temporary, sets its mode, writes,
 * flushes, gives it a name and renames it over the target. A single `err` carries the first
 * failure through these steps, and the target is untouched until the rename.
 */
#include "platform/fs/atomic_file.h"

#include "platform/base/last_error.h"
#include "platform/fs/writer_temporary.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs
{
namespace
{
// The process's umask, read without changing it (umask() would, for a
// moment, for every thread).
mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind("Umask:", 0) == 0)
        {
            // stoul skips the tab after the colon and reads the digits as octal, so "0022" becomes
            // 022.
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        }
    }
    return 022;
}

bool WriteAll(int fd, std::string_view content)
{
    while (!content.empty())
    {
        // One call may take only part of the bytes: if 4 of 10 go out, the view shrinks to the
        // remaining 6 and the loop goes on.
        ssize_t n = write(fd, content.data(), content.size());
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool SyncFolder(const std::filesystem::path& folder)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}
} // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                         Privacy privacy)
{
    // A path ending in a slash has no file name to replace, so it is refused before anything is
    // created.
    if (path.filename().empty())
    {
        base::SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string prefix = "." + path.filename().string() + ".tmp-";
    SweepStaleTemporaries(folder, prefix);
    CWriterTemporary temp;
    int err = temp.Open(folder, prefix, 0600);
    if (err == 0)
    {
        struct stat existing
        {
        };
        const bool bExists = stat(path.c_str(), &existing) == 0;
        // fchmod ignores the umask, so a new file's mode must have it taken off here: 0666 with
        // umask 022 gives 0644.
        mode_t mode = bExists ? existing.st_mode & 07777 : 0666 & ~CurrentUmask();
        if (privacy == Privacy::Private || IsPrivatePlace(path))
        {
            // An existing 0644 becomes 0600 here, while the owner's bits stay as they were.
            mode = bExists ? mode & 07700 : 0600;
        }
        const int fd = temp.Descriptor();
        // The data must be on disk before the rename, or a crash could leave the new name on
        // incomplete content.
        bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, content) && fsync(fd) == 0;
        // errno is taken before Close, which may change it; a close error counts only when nothing
        // failed earlier.
        err = ok ? temp.GiveName() : errno;
        const int closeErr = temp.Close();
        err = err ? err : closeErr;
    }
    if (err == 0 && rename(temp.Name()->c_str(), path.c_str()) != 0)
    {
        err = errno;
    }
    if (err != 0)
    {
        base::SetLastError(base::Win32ErrorFromErrno(err)); // the temporary goes with `temp`
        return false;
    }
    temp.Published();
    SyncFolder(folder);
    return true;
}

std::optional<std::string> ReadFileContent(const std::filesystem::path& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        base::SetLastErrorFromErrno();
        return std::nullopt;
    }
    std::string content;
    char buffer[65536];
    for (;;)
    {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n < 0)
        {
            // Recorded before close, which could overwrite errno.
            base::SetLastErrorFromErrno();
            close(fd);
            return std::nullopt;
        }
        if (n == 0)
        {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return content;
}
} // namespace platform::fs
