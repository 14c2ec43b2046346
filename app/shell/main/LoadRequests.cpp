#include "app/shell/main/LoadRequests.h"

#include "app/shell/main/ShellMessages.h"

bool CLoadRequests::Request(std::int32_t kind)
{
    std::lock_guard guard(m_lock);
    if (m_bBusy)
    {
        if (kind == enumDataLoad_DeviceConnect)
        {
            ++m_nLoops;
            m_nKind = kind;
        }
        return false;
    }
    m_bBusy = true;
    m_nLoops = 1;
    m_nKind = kind;
    return true;
}

std::int32_t CLoadRequests::NextPass()
{
    std::lock_guard guard(m_lock);
    if (m_nLoops == 0)
    {
        m_bBusy = false;
        return 0;
    }
    --m_nLoops;
    return m_nKind;
}

bool CLoadRequests::Busy()
{
    std::lock_guard guard(m_lock);
    return m_bBusy;
}
