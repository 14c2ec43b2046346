#pragma once

// One background thread per process that waits on the sockets of every
// registered listener (poll, woken by an eventfd) and calls the listener of
// a socket that has something to report. Listener calls all run on that
// thread, one at a time, never under the pool's lock. Registrations made
// meanwhile take effect at the next round; Unregister from another thread
// returns only when no call into that listener is running, so a listener
// may be destroyed right after it. Stop must not be called from the pool
// thread.

#include "platform/base/wintypes.h"
#include "platform/net/winsock.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

class IEventListener;

class EventPool
{
public:
    // Stands in for a Winsock event object: one per listener, never reused.
    using EventHandle = std::uint64_t;

    static EventPool& Instance();

    // Waits up to nTimeoutMs for the socket to be readable, writable or in an
    // exceptional condition; only the sets whose flag is given are asked for.
    // Each given flag tells whether its condition holds; true when any does.
    // Throws "EventPool::WaitSocketsActivity: select failed".
    static bool WaitSocketsActivity(SOCKET hSocket, bool* pbRead, bool* pbWrite, bool* pbError,
                                    int nTimeoutMs);

    static EventHandle CreateEventHandle();

    // A second registration of the same event replaces the listener.
    void Register(EventHandle hEvent, IEventListener* pListener);
    void Unregister(EventHandle hEvent);

    void Start();
    void Stop();

    // One round: waits up to nTimeoutMs (-1 without limit) and calls the
    // listeners whose sockets have something to report.
    void WaitAndDispatch(int nTimeoutMs);

private:
    EventPool();
    ~EventPool() = delete; // lives until the process ends
    void Wake();
    void DrainWakeUp();

    std::map<EventHandle, IEventListener*> m_Listeners;
    int m_hWakeUp; // eventfd
    std::mutex m_Lock;
    std::condition_variable m_DispatchDone;
    EventHandle m_hDispatching = 0;
    std::thread::id m_DispatchingThread;
    std::thread m_Thread;
    std::atomic<bool> m_bStop{true};
};
