#include "platform/fs/writer_temporary.h"

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs
{
namespace
{
constexpr int kNameAttempts = 8;
constexpr std::string_view kNameUnits =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kSuffixLength = 6; // as mkstemp makes them

bool IsTemporaryName(std::string_view name, std::string_view prefix)
{
    if (name.size() != prefix.size() + kSuffixLength || !name.starts_with(prefix))
    {
        return false;
    }
    name.remove_prefix(prefix.size());
    return name.find_first_not_of(kNameUnits) == std::string_view::npos;
}

std::filesystem::path FolderOrCurrent(const std::filesystem::path& folder)
{
    return folder.empty() ? std::filesystem::path(".") : folder;
}

std::string RandomSuffix()
{
    unsigned char bytes[kSuffixLength] = {};
    for (std::size_t got = 0; got < sizeof(bytes);)
    {
        ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n > 0)
        {
            got += static_cast<std::size_t>(n);
        }
        else if (errno != EINTR)
        {
            break; // the zeros left still make a name; a taken one is tried again
        }
    }
    std::string suffix;
    for (unsigned char byte : bytes)
    {
        suffix.push_back(kNameUnits[byte % kNameUnits.size()]);
    }
    return suffix;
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

int Lock(int fd)
{
    while (flock(fd, LOCK_EX) != 0)
    {
        if (errno != EINTR)
        {
            return errno;
        }
    }
    return 0;
}
} // namespace

CWriterTemporary::~CWriterTemporary()
{
    Close();
    if (m_name)
    {
        unlink(m_name->c_str()); // before the lock goes, so no sweep takes it for stale
    }
    if (m_lock >= 0)
    {
        close(m_lock);
    }
}

int CWriterTemporary::Open(const std::filesystem::path& folder, std::string_view prefix,
                           mode_t mode)
{
    m_folder = FolderOrCurrent(folder);
    m_prefix = prefix;
    m_fd = open(m_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (m_fd >= 0)
    {
        return Lock(m_fd);
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    {
        return errno;
    }
    return OpenNamed();
}

int CWriterTemporary::OpenNamed()
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt)
    {
        std::string name = (m_folder / (m_prefix + "XXXXXX")).string();
        int fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
        {
            return errno;
        }
        // A sweep may have taken the file before it was locked: then it has
        // no name any more, and another one is made.
        struct stat status
        {
        };
        if (const int err = Lock(fd); err != 0)
        {
            close(fd);
            unlink(name.c_str());
            return err;
        }
        if (fstat(fd, &status) == 0 && status.st_nlink > 0)
        {
            m_fd = fd;
            m_name = std::move(name);
            return 0;
        }
        close(fd);
    }
    return EEXIST;
}

int CWriterTemporary::GiveName()
{
    if (m_name)
    {
        return 0;
    }
    if (m_fd < 0)
    {
        return EBADF;
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt)
    {
        std::filesystem::path name = m_folder / (m_prefix + RandomSuffix());
        const int err = LinkUnnamed(m_fd, name);
        if (err == 0)
        {
            m_name = std::move(name);
            return 0;
        }
        if (err != EEXIST)
        {
            return err;
        }
    }
    return EEXIST;
}

int CWriterTemporary::LinkAs(const std::filesystem::path& target)
{
    if (m_name || m_fd < 0)
    {
        return EBADF;
    }
    return LinkUnnamed(m_fd, target);
}

int CWriterTemporary::Close()
{
    if (m_fd < 0)
    {
        return 0;
    }
    // A second descriptor of the same open file keeps the lock.
    if (m_lock < 0)
    {
        m_lock = fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    }
    const int fd = m_fd;
    m_fd = -1;
    return close(fd) == 0 ? 0 : errno;
}

void SweepStaleTemporaries(const std::filesystem::path& folder, std::string_view prefix)
{
    DIR* dir = opendir(FolderOrCurrent(folder).c_str());
    if (!dir)
    {
        return;
    }
    const int at = dirfd(dir);
    while (const dirent* entry = readdir(dir))
    {
        if (!IsTemporaryName(entry->d_name, prefix))
        {
            continue;
        }
        const int fd =
            openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
        {
            continue;
        }
        // Only an unlocked regular file that still bears the name goes.
        struct stat opened
        {
        };
        struct stat named
        {
        };
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        {
            unlinkat(at, entry->d_name, 0);
        }
        close(fd);
    }
    closedir(dir);
}
} // namespace platform::fs
