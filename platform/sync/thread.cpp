/*
 * Runs functions on detached threads and gives them handles to wait on. CreateThread makes one
 * object shared by the handle and the thread, starts the thread and returns once it has reported
 * its id. At its end the thread stores its exit code there and wakes the waiters, all under the
 * kernel lock, which GetExitCodeThread also takes to read the code.
 */
#include "platform/sync/thread.h"

#include "platform/base/last_error.h"
#include "platform/sync/kernel_object.h"

#include <chrono>
#include <future>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace platform::sync
{
namespace
{
class CThread final : public detail::CKernelObject
{
public:
    // Changes nothing, so every wait on a finished thread succeeds, not just the first.
    bool TryAcquire(DWORD) override { return m_finished; }

    void Finish(DWORD exitCode)
    {
        std::lock_guard lock(detail::KernelLock());
        m_exitCode = exitCode;
        m_finished = true;
        WakeWaiters();
    }

    // The caller must hold the kernel lock.
    DWORD ExitCode() const { return m_finished ? m_exitCode : STILL_ACTIVE; }

private:
    bool m_finished = false;
    DWORD m_exitCode = 0;
};
} // namespace

HANDLE CreateThread(std::function<DWORD()> body, DWORD* threadId)
{
    auto thread = std::make_shared<CThread>();
    std::promise<DWORD> started;
    std::future<DWORD> id = started.get_future();
    try
    {
        std::thread(
            [thread, body = std::move(body), started = std::move(started)]() mutable
            {
                started.set_value(GetCurrentThreadId());
                const DWORD code = body ? body() : 0;
                // The function and what it holds are code of the caller's
                // module, which may be unloaded as soon as a waiter sees the
                // thread finished: they go first.
                body = nullptr;
                thread->Finish(code);
            })
            .detach();
    }
    catch (const std::system_error& error)
    {
        base::SetLastError(base::Win32ErrorFromErrno(error.code().value()));
        return nullptr;
    }
    // Blocks until the new thread has set its id. A thread that could not be started has returned
    // above, so this does not wait for one that never runs.
    DWORD tid = id.get();
    if (threadId)
    {
        *threadId = tid;
    }
    return detail::AddHandle(std::move(thread));
}

BOOL GetExitCodeThread(HANDLE handle, DWORD* exitCode)
{
    auto thread = detail::FindHandleOf<CThread>(handle);
    if (!thread || !exitCode)
    {
        return FALSE;
    }
    std::lock_guard lock(detail::KernelLock());
    *exitCode = thread->ExitCode();
    return TRUE;
}

DWORD GetCurrentThreadId()
{
    return static_cast<DWORD>(syscall(SYS_gettid));
}

void Sleep(DWORD milliseconds)
{
    if (milliseconds == 0)
    {
        std::this_thread::yield();
        return;
    }
    if (milliseconds == INFINITE)
    {
        for (;;)
        {
            // pause returns after a signal handler has run, so the loop goes back to waiting.
            pause();
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
} // namespace platform::sync
