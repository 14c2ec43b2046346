#include "phonelink/core/Worker.h"

#include "phonelink/protocols/CoreLink.h"

#include <system_error>

CVYXWorker::~CVYXWorker()
{
    if (m_hThread.joinable())
    {
        // The body may end on this very thread (it held the last reference
        // to its owner); otherwise it was left by Stop and ends by itself.
        m_hThread.detach();
    }
}

void CVYXWorker::SetState(int state)
{
    m_nPrevState = m_nState.load();
    m_nState = state;
    m_hWakeEvent.Set();
}

bool CVYXWorker::CreateWorkerThread(std::function<void()> body)
{
    auto end = std::make_shared<CVYXThreadEnd>();
    m_end = end; // the body registers it before anything else
    try
    {
        m_hThread = std::thread(
            [body = std::move(body), end]
            {
                body();
                end->Signal();
            });
    }
    catch (const std::system_error&)
    {
        return false;
    }
    return true;
}

bool CVYXWorker::Stop(BOOL wait, DWORD timeout)
{
    SetState(enumState_Exit);
    if (!m_hThread.joinable())
    {
        return true;
    }
    if (m_hThread.get_id() == std::this_thread::get_id())
    {
        m_hThread.detach();
        return true;
    }
    if (!wait)
    {
        m_hThread.detach();
        return false;
    }
    return ReleaseWorker(m_hThread, m_end, timeout);
}
