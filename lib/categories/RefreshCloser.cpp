#include "lib/categories/RefreshCloser.h"

#include "lib/categories/model/DBFileSys.h"

CRefreshCloser::CRefreshCloser(std::recursive_mutex& callLock, CDBFileSys& view)
    : m_callLock(callLock), m_view(view)
{
}

CRefreshCloser::~CRefreshCloser()
{
    {
        std::lock_guard hold(m_lock);
        m_bStop = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
    {
        m_thread.join();
    }
}

void CRefreshCloser::Arm()
{
    std::lock_guard hold(m_lock);
    const bool idle = !m_deadline;
    m_deadline = Clock::now() + kRefreshIdle;
    if (!m_thread.joinable())
    {
        m_thread = std::thread([this] { Run(); });
    }
    // A thread waiting for an earlier deadline finds the later one when it
    // wakes: only one waiting for none needs waking, not one per step.
    if (idle)
    {
        m_wake.notify_one();
    }
}

void CRefreshCloser::Run()
{
    std::unique_lock hold(m_lock);
    while (!m_bStop)
    {
        if (!m_deadline)
        {
            m_wake.wait(hold);
            continue;
        }
        const Clock::time_point deadline = *m_deadline;
        if (Clock::now() < deadline)
        {
            m_wake.wait_until(hold, deadline);
            continue;
        }
        // The call lock first, as a step takes it before arming: a call
        // that runs meanwhile ends first, and a step among them arms again.
        hold.unlock();
        {
            const std::lock_guard call(m_callLock);
            const std::lock_guard again(m_lock);
            if (!m_bStop && m_deadline == deadline)
            {
                m_deadline.reset();
                m_view.LeaveRefresh();
            }
        }
        hold.lock();
    }
}
