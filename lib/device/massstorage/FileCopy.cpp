#include "lib/device/massstorage/FileCopy.h"

#include "lib/device/massstorage/CopyErrors.h"
#include "platform/fs/temp_file.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Bulkvault
{
namespace
{
constexpr std::size_t kRangeChunk =
    8u << 20; // bytes per copy_file_range call between progress reports
constexpr std::size_t kBufferSize = 1u << 20; // the read/write fallback's block

class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
        {
            close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Closes now, reporting the error a late write-back may bring.
    bool Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return close(fd) == 0;
    }

private:
    int m_fd;
};

// Gives the temporary file the target's name; without replace only when
// the name is still free.
int Publish(const std::filesystem::path& temporary, const std::filesystem::path& target,
            bool replace)
{
    if (replace)
    {
        return rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
    }
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS)
    {
        return errno;
    }
    // A file system without the no-replace rename: a hard link is exclusive too.
    if (link(temporary.c_str(), target.c_str()) == 0)
    {
        unlink(temporary.c_str());
        return 0;
    }
    if (errno == EEXIST)
    {
        return EEXIST;
    }
    struct stat status;
    if (lstat(target.c_str(), &status) == 0)
    {
        return EEXIST;
    }
    return rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
}

// Copies the data; 0 or an errno value (ECANCELED when progress said stop).
int CopyData(int in, int out, std::uint64_t total, const CopyProgress& progress,
             std::uint64_t& done)
{
    bool ranges = true;
    std::vector<char> buffer;
    for (;;)
    {
        ssize_t n;
        if (ranges)
        {
            n = copy_file_range(in, nullptr, out, nullptr, kRangeChunk, 0);
            if (n < 0 && done == 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            {
                ranges = false;
                continue;
            }
        }
        else
        {
            buffer.resize(kBufferSize);
            n = read(in, buffer.data(), buffer.size());
            for (ssize_t written = 0; n > 0 && written < n;)
            {
                const ssize_t w =
                    write(out, buffer.data() + written, static_cast<std::size_t>(n - written));
                if (w < 0)
                {
                    if (errno == EINTR)
                    {
                        continue;
                    }
                    return errno;
                }
                written += w;
            }
        }
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return errno;
        }
        if (n == 0)
        {
            return 0;
        }
        done += static_cast<std::uint64_t>(n);
        if (!progress(done, total > done ? total : done, false))
        {
            return ECANCELED;
        }
    }
}
} // namespace

DWORD CopyFileData(const std::filesystem::path& source, const std::filesystem::path& target,
                   bool replace, const CopyProgress& progress, std::uint64_t* copiedBytes)
{
    Fd in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status;
    if (in.get() < 0 || fstat(in.get(), &status) != 0)
    {
        return CopyErrorFromErrno(errno);
    }
    if (!replace && access(target.c_str(), F_OK) == 0)
    {
        return ERROR_FILE_EXISTS;
    }
    const auto temporary = platform::fs::CreateTempFile(
        target.parent_path(), "." + target.filename().string() + ".part-");
    if (!temporary)
    {
        return CopyErrorFromErrno(errno);
    }
    Fd out(open(temporary->c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    int err = out.get() < 0 ? errno : 0;
    std::uint64_t done = 0;
    const auto total = static_cast<std::uint64_t>(status.st_size);
    if (err == 0 && !progress(0, total, false))
    {
        err = ECANCELED;
    }
    if (err == 0)
    {
        err = CopyData(in.get(), out.get(), total, progress, done);
    }
    if (err == 0)
    {
        // As Windows copies do: the copy keeps the source's last-write time
        // and permission bits (a FAT volume may refuse the latter).
        const timespec times[2] = {{0, UTIME_NOW}, status.st_mtim};
        futimens(out.get(), times);
        fchmod(out.get(), status.st_mode & 0777);
        err = out.Close() ? 0 : errno;
    }
    if (err == 0 && !progress(done, total > done ? total : done, true))
    {
        err = ECANCELED;
    }
    if (err == 0)
    {
        err = Publish(*temporary, target, replace);
    }
    if (err != 0)
    {
        unlink(temporary->c_str());
        return err == EEXIST ? ERROR_FILE_EXISTS : CopyErrorFromErrno(err);
    }
    if (copiedBytes)
    {
        *copiedBytes = done;
    }
    return 0;
}
} // namespace Bulkvault
