/*
 * Opens the lock file, then takes flock on the descriptor. The descriptor reaches m_fd only when
 * both succeed, so a failed object has nothing to release.
 */
#include "platform/sync/file_lock.h"

#include "platform/base/last_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::sync
{
CFileLock::CFileLock(const std::filesystem::path& lockFile, Mode mode, bool shareWithOtherUsers,
                     Wait wait)
{
    const mode_t permissions = shareWithOtherUsers ? 0644 : 0600;
    int fd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, permissions);
    if (fd < 0 && errno == EACCES)
    {
        fd = open(lockFile.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_CLOEXEC); // flock needs no write access
    }
    if (fd < 0)
    {
        base::SetLastErrorFromErrno();
        return;
    }
    struct stat info
    {
    };
    // With a umask of 077 the requested 0644 is created as 0600, which the owner corrects here.
    if (shareWithOtherUsers && fstat(fd, &info) == 0 && info.st_uid == geteuid())
    {
        fchmod(fd, permissions); // the umask must not keep other users out
    }
    const int operation =
        (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | (wait == Wait::No ? LOCK_NB : 0);
    int rc;
    // A signal can interrupt a blocking flock, so EINTR means try again.
    do
    {
        rc = flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
    {
        // errno is read before close, which may overwrite it.
        m_busy = errno == EWOULDBLOCK;
        base::SetLastErrorFromErrno();
        close(fd);
        return;
    }
    m_fd = fd;
}

CFileLock::~CFileLock()
{
    if (m_fd >= 0)
    {
        close(m_fd); // releases the lock
    }
}
} // namespace platform::sync
