#pragma once

// The time-out option bounds a whole command, not only a stall: a reply that
// trickles in byte by byte would otherwise keep the caller for as long as the
// agent likes. At the deadline the request handle is closed from a watcher
// thread, which ends a blocked send or read at once (as closing a WinINet
// handle does); the exchange then reports a time-out. Costs one thread per
// command that has a time-out.

#include "platform/base/wintypes.h"
#include "platform/net/wininet.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Hostchat
{
class CExchangeDeadline
{
public:
    // No watcher for a time-out of 0 (none).
    CExchangeDeadline(HINTERNET request, DWORD timeoutMs);
    ~CExchangeDeadline();
    CExchangeDeadline(const CExchangeDeadline&) = delete;
    CExchangeDeadline& operator=(const CExchangeDeadline&) = delete;

    // True once the deadline closed the request.
    bool Expired() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_done;
    bool m_bFinished = false;
    bool m_bExpired = false;
    std::thread m_watcher;
};
} // namespace Hostchat
