#include "helper/common/EventPool.h"

#include "helper/common/AsyncSocket.h"
#include "lib/helperbase/UtilityLog.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace
{
// Polls one entry, resuming after a signal with the time that is left.
int PollRestarting(pollfd* pEntries, nfds_t nCount, int nTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;)
    {
        const int nResult = ::poll(pEntries, nCount, nTimeoutMs);
        if (nResult >= 0 || errno != EINTR)
        {
            return nResult;
        }
        if (nTimeoutMs > 0)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            nTimeoutMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
    }
}
} // namespace

EventPool& EventPool::Instance()
{
    static EventPool* s_pPool = new EventPool;
    return *s_pPool;
}

EventPool::EventPool() : m_hWakeUp(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

bool EventPool::WaitSocketsActivity(SOCKET hSocket, bool* pbRead, bool* pbWrite, bool* pbError,
                                    int nTimeoutMs)
{
    pollfd entry{hSocket, 0, 0};
    entry.events = static_cast<short>((pbRead ? POLLIN : 0) | (pbWrite ? POLLOUT : 0) |
                                      (pbError ? POLLPRI : 0));
    const int nResult = PollRestarting(&entry, 1, nTimeoutMs < 0 ? 0 : nTimeoutMs);
    if (nResult < 0 || (entry.revents & POLLNVAL) != 0)
    {
        throw SocketException("EventPool::WaitSocketsActivity: select failed");
    }
    // As with select, a socket in error or hung up counts as readable and
    // writable: the next receive or send tells what happened.
    const bool bBroken = (entry.revents & (POLLERR | POLLHUP)) != 0;
    bool bAny = false;
    if (pbRead)
    {
        *pbRead = (entry.revents & POLLIN) != 0 || bBroken;
        bAny = bAny || *pbRead;
    }
    if (pbWrite)
    {
        *pbWrite = (entry.revents & POLLOUT) != 0 || bBroken;
        bAny = bAny || *pbWrite;
    }
    if (pbError)
    {
        *pbError = (entry.revents & POLLPRI) != 0;
        bAny = bAny || *pbError;
    }
    return bAny;
}

EventPool::EventHandle EventPool::CreateEventHandle()
{
    static std::atomic<EventHandle> s_hLast{0};
    return ++s_hLast;
}

void EventPool::Wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_hWakeUp, &one, sizeof(one));
}

void EventPool::Register(EventHandle hEvent, IEventListener* pListener)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Listeners[hEvent] = pListener;
    // The socket is waited for from the next round; start that round now
    // rather than at the next unrelated event. Decided under the lock, so a
    // Stop that has begun never finds a wake-up of ours left behind.
    if (!m_bStop)
    {
        Wake();
    }
}

void EventPool::Unregister(EventHandle hEvent)
{
    UtilityLog::Line(UtilityLog::kLevelInfo, UtilityLog::GetProgramTag(), "EventPool::Unregister")
        << "event = " << reinterpret_cast<const void*>(static_cast<std::uintptr_t>(hEvent));
    std::unique_lock<std::mutex> guard(m_Lock);
    m_Listeners.erase(hEvent);
    // A listener that unregisters from inside its own call must not wait
    // for that call to end.
    const std::thread::id self = std::this_thread::get_id();
    m_DispatchDone.wait(guard,
                        [&] { return m_hDispatching != hEvent || m_DispatchingThread == self; });
}

void EventPool::DrainWakeUp()
{
    std::uint64_t drained;
    while (::read(m_hWakeUp, &drained, sizeof(drained)) > 0)
    {
    }
}

void EventPool::Start()
{
    if (m_Thread.joinable())
    {
        return; // already running
    }
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        DrainWakeUp();
        m_bStop = false;
    }
    m_Thread = std::thread(
        [this]
        {
            while (!m_bStop)
            {
                WaitAndDispatch(-1);
            }
        });
}

void EventPool::Stop()
{
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bStop = true;
    }
    Wake();
    if (m_Thread.joinable())
    {
        m_Thread.join();
    }
    // A thread stopped before its first round never took the wake-up; left
    // set, it would end the next round before anything is dispatched.
    DrainWakeUp();
}

void EventPool::WaitAndDispatch(int nTimeoutMs)
{
    std::vector<pollfd> entries{{m_hWakeUp, POLLIN, 0}};
    std::vector<EventHandle> events{0};
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        for (const auto& [hEvent, pListener] : m_Listeners)
        {
            pollfd entry{INVALID_SOCKET, 0, 0};
            if (pListener->SelectEvents(entry))
            {
                entries.push_back(entry);
                events.push_back(hEvent);
            }
        }
    }

    const int nResult = ::poll(entries.data(), entries.size(), nTimeoutMs);
    if (nResult <= 0)
    {
        return; // time-out or failure: the caller loops
    }
    if (entries[0].revents != 0)
    {
        std::uint64_t drained;
        [[maybe_unused]] const ssize_t read = ::read(m_hWakeUp, &drained, sizeof(drained));
        return;
    }
    for (std::size_t i = 1; i < entries.size(); ++i)
    {
        if (entries[i].revents == 0)
        {
            continue;
        }
        IEventListener* pListener = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            auto it = m_Listeners.find(events[i]);
            if (it == m_Listeners.end())
            {
                continue; // unregistered meanwhile
            }
            pListener = it->second;
            m_hDispatching = events[i];
            m_DispatchingThread = std::this_thread::get_id();
        }
        // The listener may delete itself (and others) in here; it asks its
        // socket afresh, so what an earlier call in this round did is seen.
        pListener->OnEvent();
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_hDispatching = 0;
        }
        m_DispatchDone.notify_all();
    }
}
