#pragma once

// For a class that says its calls come on one thread ("called on the UI
// thread", "the session serialises calls"): a member checker that debug
// builds assert on, so a caller that breaks the promise stops at the call
// instead of racing silently. The checker binds to the first thread that
// checks, so an object may be made on one thread and handed to the one
// that uses it; Detach hands it on again. Release builds keep the checker
// (it is one word) but the assertion costs nothing there.
//
//     void CCategory::Refresh()
//     {
//         CORVANA_CHECK_THREAD(m_thread);
//         ...
//     }

#include "platform/base/export.h"

#include <atomic>
#include <cassert>
#include <thread>

CORVANA_PLATFORM_API_BEGIN

namespace platform::sync
{
class ThreadChecker
{
public:
    // True on the bound thread, or on the first caller, which it binds.
    bool CalledOnValidThread() const
    {
        const std::thread::id self = std::this_thread::get_id();
        std::thread::id expected{};
        return m_owner.compare_exchange_strong(expected, self) || expected == self;
    }
    // The next thread that checks becomes the owner.
    void Detach() { m_owner.store(std::thread::id{}); }

private:
    mutable std::atomic<std::thread::id> m_owner{};
};
} // namespace platform::sync
CORVANA_PLATFORM_API_END

#define CORVANA_CHECK_THREAD(checker) assert((checker).CalledOnValidThread())
