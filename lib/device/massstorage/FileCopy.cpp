#include "lib/device/massstorage/FileCopy.h"

#include "lib/device/massstorage/CopyErrors.h"
#include "lib/device/massstorage/StagingFile.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <mutex>
#include <stdio.h>
#include <string>
#include <string_view>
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
constexpr std::size_t kBufferSize = 1u << 20;       // the read/write fallback's block
constexpr std::uint64_t kSequentialHint = 1u << 20; // larger files are read ahead further

// Where cloning failed last: copies between the same file system and
// folder do not try again (a folder of many small files would pay a failing
// call for each).
class CloneMemory
{
public:
    struct Key
    {
        dev_t sourceDevice;
        std::string_view targetFolder;
    };
    bool MayClone(const Key& key)
    {
        std::lock_guard guard(m_lock);
        return !(m_bKnown && m_sourceDevice == key.sourceDevice && m_folder == key.targetFolder);
    }
    void CannotClone(const Key& key)
    {
        std::lock_guard guard(m_lock);
        m_bKnown = true;
        m_sourceDevice = key.sourceDevice;
        m_folder = key.targetFolder;
    }
    static CloneMemory& Instance()
    {
        static CloneMemory memory;
        return memory;
    }

private:
    std::mutex m_lock;
    bool m_bKnown = false;
    dev_t m_sourceDevice = 0;
    std::string m_folder;
};

// Copies the data; 0 or an errno value (ECANCELED when progress said stop).
// A file system that shares extents clones them in one step, as cp does;
// otherwise the kernel copies range by range without passing the data
// through this process.
int CopyData(int in, int out, std::uint64_t total, const CopyProgress& progress,
             std::uint64_t& done, CloneMemory& clones, const CloneMemory::Key& key)
{
    if (total != 0 && clones.MayClone(key))
    {
        if (ioctl(out, FICLONE, in) == 0)
        {
            done = total;
            return progress(done, total, false) ? 0 : ECANCELED;
        }
        if (errno == EOPNOTSUPP || errno == EXDEV || errno == EINVAL || errno == ENOTTY)
        {
            clones.CannotClone(key);
        }
    }
    if (total >= kSequentialHint)
    {
        posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    // The source is read at offsets of its own, so that a copy made again
    // with the same source starts at its beginning.
    loff_t at = 0;
    bool ranges = true;
    std::vector<char> buffer;
    // A file is copied to the size it had when opened; one that tells no
    // size (a special file) to its end.
    while (total == 0 || done < total)
    {
        ssize_t n;
        if (ranges)
        {
            n = copy_file_range(in, &at, out, nullptr, kRangeChunk, 0);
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
            n = pread(in, buffer.data(), buffer.size(), at);
            at += n > 0 ? n : 0;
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
    return 0;
}
} // namespace

SourceFile::SourceFile(const std::optional<std::filesystem::path>& path)
{
    m_fd = path ? open(path->c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (m_fd >= 0 && fstat(m_fd, &m_status) != 0)
    {
        close(m_fd);
        m_fd = -1;
    }
}

SourceFile::~SourceFile()
{
    if (m_fd >= 0)
    {
        close(m_fd);
    }
}

DWORD CopyFileData(const SourceFile& source, const std::filesystem::path& target, bool replace,
                   const CopyProgress& progress, std::uint64_t* copiedBytes,
                   std::optional<struct stat>* published)
{
    const struct stat& status = source.Status();
    StagingFile out;
    int err = out.Open(target, status.st_mode & 0777);
    if (err != 0)
    {
        return err == ENOENT ? ERROR_PATH_NOT_FOUND : CopyErrorFromErrno(err);
    }
    std::uint64_t done = 0;
    const auto total = static_cast<std::uint64_t>(status.st_size);
    if (!progress(0, total, false))
    {
        err = ECANCELED;
    }
    if (err == 0)
    {
        const std::string_view path = target.native();
        const CloneMemory::Key key{status.st_dev, path.substr(0, path.rfind('/') + 1)};
        err = CopyData(source.Descriptor(), out.Descriptor(), total, progress, done,
                       CloneMemory::Instance(), key);
    }
    if (err == 0)
    {
        // As Windows copies do: the copy keeps the source's last-write time.
        const timespec times[2] = {{0, UTIME_NOW}, status.st_mtim};
        futimens(out.Descriptor(), times);
    }
    if (err == 0 && !progress(done, total > done ? total : done, true))
    {
        err = ECANCELED;
    }
    if (err == 0)
    {
        err = out.Publish(replace);
    }
    if (err != 0)
    {
        return err == EEXIST ? ERROR_FILE_EXISTS : CopyErrorFromErrno(err);
    }
    if (copiedBytes)
    {
        *copiedBytes = done;
    }
    if (published)
    {
        *published = out.PublishedStatus();
    }
    return 0;
}
} // namespace Bulkvault
