#include "lib/device/massstorage/StagingFile.h"

#include "platform/base/guid.h"
#include "platform/fs/temp_file.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Bulkvault
{
namespace
{
constexpr int kNameAttempts = 8;

std::string TemporaryPrefix(const std::filesystem::path& target)
{
    return "." + target.filename().string() + ".part-";
}

// Gives a file without a name the name; EEXIST when it is taken.
int LinkUnnamed(int fd, const std::filesystem::path& name)
{
    // Kernels that let the opener link by descriptor save the walk through /proc.
    static std::atomic<bool> byDescriptor{true};
    if (byDescriptor && linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
    {
        return 0;
    }
    if (byDescriptor && errno != ENOENT && errno != EPERM)
    {
        return errno;
    }
    byDescriptor = false;
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                          : errno;
}

// Renames a named file onto the target; without replace only when the name
// is still free.
int RenameOnto(const std::filesystem::path& temporary, const std::filesystem::path& target,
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
} // namespace

StagingFile::~StagingFile()
{
    CloseFile();
    if (m_named)
    {
        unlink(m_named->c_str());
    }
}

int StagingFile::Open(const std::filesystem::path& target, mode_t mode)
{
    m_target = target;
    const std::filesystem::path folder = target.parent_path();
    m_fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (m_fd >= 0)
    {
        return 0;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    {
        return errno;
    }
    m_named = platform::fs::OpenTempFile(folder, TemporaryPrefix(target), &m_fd);
    if (!m_named)
    {
        return errno;
    }
    fchmod(m_fd, mode); // a FAT volume may refuse it
    return 0;
}

int StagingFile::CloseFile()
{
    if (m_fd < 0)
    {
        return 0;
    }
    // Close reports the errors a late write-back may bring.
    const int fd = m_fd;
    m_fd = -1;
    return close(fd) == 0 ? 0 : errno;
}

int StagingFile::LinkUnderTemporaryName()
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt)
    {
        std::filesystem::path name =
            m_target.parent_path() /
            (TemporaryPrefix(m_target) + platform::base::GuidToUtf8(platform::base::CreateGuid()));
        const int err = LinkUnnamed(m_fd, name);
        if (err == 0)
        {
            m_named = std::move(name);
            return 0;
        }
        if (err != EEXIST)
        {
            return err;
        }
    }
    return EEXIST;
}

int StagingFile::Publish(bool replace)
{
    if (m_fd < 0 && !m_named)
    {
        return EBADF;
    }
    if (!m_named && !replace)
    {
        // A file without a name gets the target's only while it is free.
        if (const int err = LinkUnnamed(m_fd, m_target); err != 0)
        {
            return err;
        }
        if (const int err = CloseFile(); err != 0)
        {
            unlink(m_target.c_str()); // it was not there before
            return err;
        }
        return 0;
    }
    if (!m_named)
    {
        if (const int err = LinkUnderTemporaryName(); err != 0)
        {
            return err;
        }
    }
    if (const int err = CloseFile(); err != 0)
    {
        return err;
    }
    const int err = RenameOnto(*m_named, m_target, replace);
    if (err == 0)
    {
        m_named.reset();
    }
    return err;
}
} // namespace Bulkvault
