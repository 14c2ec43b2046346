#pragma once

// A re-entrant critical section: the owning thread may enter again, and
// leaves as often as it entered. It meets the standard Lockable shape, so
// std::lock_guard and std::unique_lock work with it.

#include "platform/base/export.h"

#include <mutex>

CORVANA_PLATFORM_API_BEGIN

namespace platform::sync
{
class CCriticalSection
{
public:
    void Enter() { m_mutex.lock(); }
    bool TryEnter() { return m_mutex.try_lock(); }
    void Leave() { m_mutex.unlock(); }

    void lock() { Enter(); }
    bool try_lock() { return TryEnter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds a critical section for a scope.
using CCriticalSectionLock = std::lock_guard<CCriticalSection>;
} // namespace platform::sync
CORVANA_PLATFORM_API_END
