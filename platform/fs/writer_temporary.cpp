#include "platform/fs/writer_temporary.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs
{
namespace
{
// A temporary's name is one of a few fixed ones, "<prefix>0" to "<prefix>7",
// so that a sweep looks at those names instead of listing a folder that
// may hold thousands of files. Eight writers of one file at once are more
// than any caller has.
constexpr int kSlots = 8;

std::filesystem::path Slot(const std::filesystem::path& folder, std::string_view prefix, int slot)
{
    return folder / (std::string(prefix) + std::to_string(slot));
}

std::filesystem::path FolderOrCurrent(const std::filesystem::path& folder)
{
    return folder.empty() ? std::filesystem::path(".") : folder;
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
        return 0; // locked when it gets a name: nobody can see it before
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    {
        return errno;
    }
    return OpenNamed();
}

int CWriterTemporary::OpenNamed()
{
    for (int slot = 0; slot < kSlots;)
    {
        std::filesystem::path name = Slot(m_folder, m_prefix, slot);
        int fd = open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            if (errno != EEXIST)
            {
                return errno;
            }
            ++slot;
            continue;
        }
        if (const int err = Lock(fd); err != 0)
        {
            close(fd);
            unlink(name.c_str());
            return err;
        }
        // A sweep may have taken the file before it was locked: then it has
        // no name any more, and the slot is tried again.
        struct stat status
        {
        };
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
    if (const int err = Lock(m_fd); err != 0)
    {
        return err;
    }
    for (int slot = 0; slot < kSlots; ++slot)
    {
        std::filesystem::path name = Slot(m_folder, m_prefix, slot);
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
    // A second descriptor of the same open file keeps the lock on a named one.
    if (m_name && m_lock < 0)
    {
        m_lock = fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    }
    const int fd = m_fd;
    m_fd = -1;
    return close(fd) == 0 ? 0 : errno;
}

void SweepStaleTemporaries(const std::filesystem::path& folder, std::string_view prefix)
{
    // Writers take the lowest free name, so the names in use start at the
    // first: the look-ups end at the first name that is free, and a write
    // without leftovers costs one.
    for (int slot = 0; slot < kSlots; ++slot)
    {
        const std::filesystem::path name = Slot(FolderOrCurrent(folder), prefix, slot);
        const int fd =
            open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT)
        {
            return;
        }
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
            flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(name.c_str(), &named) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        {
            unlink(name.c_str());
        }
        close(fd);
    }
}
} // namespace platform::fs
