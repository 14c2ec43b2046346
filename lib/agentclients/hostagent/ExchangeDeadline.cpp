/*
 * Runs a watcher thread that waits until the destructor sets m_bFinished or the deadline passes;
 * one mutex guards both flags, so only one outcome wins.
 */
#include "lib/agentclients/hostagent/ExchangeDeadline.h"

#include <chrono>

namespace Hostchat
{
CExchangeDeadline::CExchangeDeadline(HINTERNET request, DWORD timeoutMs)
{
    if (timeoutMs == 0 || request == nullptr)
    {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    m_watcher = std::thread(
        [this, request, deadline]
        {
            std::unique_lock guard(m_lock);
            if (m_done.wait_until(guard, deadline, [this] { return m_bFinished; }))
            {
                return;
            }
            // Set before the close, so that a caller whose blocked call fails through it already
            // finds Expired() true.
            m_bExpired = true;
            guard.unlock();
            platform::net::InternetCloseHandle(request);
        });
}

CExchangeDeadline::~CExchangeDeadline()
{
    {
        std::lock_guard guard(m_lock);
        m_bFinished = true;
    }
    m_done.notify_all();
    if (m_watcher.joinable())
    {
        // The watcher uses this object's members, so it must have ended before they go.
        m_watcher.join();
    }
}

bool CExchangeDeadline::Expired() const
{
    std::lock_guard guard(m_lock);
    return m_bExpired;
}
} // namespace Hostchat
