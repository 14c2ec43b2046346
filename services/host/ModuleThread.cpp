/*
 * Runs calls one at a time on a dedicated thread and lets the caller give up waiting. Call hands
 * over a function under the lock and waits for the finished count to rise; the thread takes the
 * function, runs it unlocked and reports back. running stays true from the hand-over until the
 * function ends, so after a timeout further calls are refused.
 */
#include "services/host/ModuleThread.h"

#include <optional>

namespace Keeprun
{
// Shared by both sides, since a detached thread can outlive its ModuleThread.
struct ModuleThread::State
{
    mutable std::mutex lock;
    std::condition_variable changed;
    std::function<void()> call;
    bool running = false; // a call is on the thread
    bool threw = false;
    std::uint64_t finished = 0;
    bool exit = false;
};

ModuleThread::ModuleThread() : m_state(std::make_shared<State>())
{
    m_thread = std::thread(
        [state = m_state]
        {
            std::unique_lock guard(state->lock);
            for (;;)
            {
                state->changed.wait(guard, [&] { return state->exit || state->call; });
                if (!state->call)
                {
                    return;
                }
                std::function<void()> call = std::move(state->call);
                // A moved-from std::function may still hold a target, so it is emptied explicitly.
                state->call = nullptr;
                guard.unlock();
                bool threw = false;
                try
                {
                    call();
                }
                catch (...)
                {
                    // An exception that left the thread function would end the whole process.
                    threw = true;
                }
                guard.lock();
                state->threw = threw;
                state->running = false;
                ++state->finished;
                state->changed.notify_all();
            }
        });
}

ModuleThread::~ModuleThread()
{
    bool hung = false;
    {
        std::lock_guard guard(m_state->lock);
        m_state->exit = true;
        hung = m_state->running;
        m_state->changed.notify_all();
    }
    if (hung)
    {
        m_thread.detach();
    }
    else
    {
        m_thread.join();
    }
}

bool ModuleThread::Busy() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->running;
}

CallOutcome ModuleThread::Call(std::function<void()> call, std::chrono::milliseconds bound)
{
    std::unique_lock guard(m_state->lock);
    if (m_state->running)
    {
        return CallOutcome::Busy;
    }
    // With 4 calls finished the ticket is 5; wake-ups before this call ends still see 4.
    const std::uint64_t ticket = m_state->finished + 1;
    m_state->call = std::move(call);
    m_state->running = true;
    m_state->changed.notify_all();
    if (!m_state->changed.wait_for(guard, bound, [&] { return m_state->finished >= ticket; }))
    {
        return CallOutcome::TimedOut;
    }
    return m_state->threw ? CallOutcome::Threw : CallOutcome::Returned;
}
} // namespace Keeprun
