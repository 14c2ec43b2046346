#pragma once

// An advisory whole-file lock (flock) on a lock file, held for the object's
// life: processes that take the lock on the same file exclude each other
// (exclusive) or only writers (shared). Threads of one process exclude each
// other too, as every object opens the file anew. The lock file is created
// when missing (0600; shared with other users 0644: they open it to read,
// which flock needs no more than, so they can take the lock but never write
// the file) and never deleted; a symbolic link in its place is refused.
// With Wait::No a lock another holder has is not waited for: the object
// holds nothing and Busy() says why.
// Limits: advisory only, so it guards nothing from code that does not take
// it; waiting has no time-out.

#include "platform/base/export.h"

#include <filesystem>

CORVANA_PLATFORM_API_BEGIN

namespace platform::sync
{
class CFileLock
{
public:
    enum class Mode
    {
        Shared,
        Exclusive,
    };

    enum class Wait
    {
        Block,
        No,
    };

    // Blocks until the lock is held (or, with Wait::No, takes it only when
    // it is free); check IsHeld (last error set when not).
    CFileLock(const std::filesystem::path& lockFile, Mode mode, bool shareWithOtherUsers = false,
              Wait wait = Wait::Block);
    ~CFileLock();
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;

    bool IsHeld() const { return m_fd >= 0; }
    // Not held because another holder has the lock (Wait::No only).
    bool Busy() const { return m_busy; }

private:
    int m_fd = -1;
    bool m_busy = false;
};
} // namespace platform::sync
CORVANA_PLATFORM_API_END
