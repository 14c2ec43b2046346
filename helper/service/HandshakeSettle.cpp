/*
 * Queues one due time per Schedule call under a lock, while a worker thread sleeps until the front
 * one is reached, removes it and signals the event.
 */
#include "helper/service/HandshakeSettle.h"

#include "platform/sync/event.h"

// m_Thread is declared last in the class, so Run starts once the lock, the queue and the stop flag
// it uses are initialised.
CHandshakeSettle::CHandshakeSettle(HANDLE hEvent, DWORD dwSettleMs)
    : m_hEvent(hEvent), m_Settle(dwSettleMs), m_Thread([this] { Run(); })
{
}

CHandshakeSettle::~CHandshakeSettle()
{
    {
        std::lock_guard hold(m_Lock);
        m_bStop = true;
    }
    m_Changed.notify_all();
    m_Thread.join();
}

void CHandshakeSettle::Schedule()
{
    {
        std::lock_guard hold(m_Lock);
        m_Due.push_back(Clock::now() + m_Settle);
    }
    m_Changed.notify_all();
}

void CHandshakeSettle::Run()
{
    std::unique_lock hold(m_Lock);
    while (!m_bStop)
    {
        // Every pause is equally long, so the earliest is always first.
        if (m_Due.empty())
        {
            m_Changed.wait(hold);
        }
        else if (Clock::now() < m_Due.front())
        {
            m_Changed.wait_until(hold, m_Due.front());
        }
        else
        {
            m_Due.pop_front();
            platform::sync::SetEvent(m_hEvent);
        }
    }
}
