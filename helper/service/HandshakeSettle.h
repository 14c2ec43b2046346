#pragma once

// The agent's moment to settle after the service's handshake answer: the
// run loop's handshake event is signalled that long after each valid
// handshake, by a thread of its own, so that the link's one accepting and
// reading thread goes on at once to the next frame or agent. Each handshake
// gets its own full pause, whatever came between. Signals still pending
// when the object goes are dropped.

#include "platform/base/wintypes.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class CHandshakeSettle
{
public:
    CHandshakeSettle(HANDLE hEvent, DWORD dwSettleMs);
    ~CHandshakeSettle();
    CHandshakeSettle(const CHandshakeSettle&) = delete;
    CHandshakeSettle& operator=(const CHandshakeSettle&) = delete;

    // The event is signalled the settling time from now.
    void Schedule();

private:
    void Run();

    using Clock = std::chrono::steady_clock;
    HANDLE m_hEvent;
    std::chrono::milliseconds m_Settle;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::deque<Clock::time_point> m_Due;
    bool m_bStop = false;
    std::thread m_Thread;
};
