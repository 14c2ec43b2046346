/*
 * Counts the load thread's passes and guards page rebuilds with a waitable event. Request and
 * NextPass share one lock, so a connect is either counted by the running thread or starts a new
 * one. CUIUpdateEvent works as a timed lock: try_lock waits and resets, unlock sets.
 */
#include "app/shell/main/LoadRequests.h"

#include "app/shell/main/ShellMessages.h"
#include "platform/sync/event.h"
#include "platform/sync/wait.h"

#include <algorithm>

bool CLoadRequests::Request(std::int32_t kind)
{
    std::lock_guard guard(m_lock);
    if (m_bBusy)
    {
        if (kind == enumDataLoad_DeviceConnect)
        {
            // Two connects during a pass leave m_nLoops at 2, so two more passes follow.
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
    // Busy ends under the same lock that found no pass left; otherwise a connect arriving in
    // between would be lost.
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

CUIUpdateEvent::CUIUpdateEvent() : m_hEvent(platform::sync::CreateEvent(TRUE, TRUE)) {}

CUIUpdateEvent::~CUIUpdateEvent()
{
    if (m_hEvent)
    {
        platform::sync::CloseHandle(m_hEvent);
    }
}

bool CUIUpdateEvent::try_lock()
{
    std::lock_guard guard(m_lock);
    if (m_hEvent == nullptr || platform::sync::WaitForSingleObject(m_hEvent, 0) != WAIT_OBJECT_0)
    {
        return false;
    }
    platform::sync::ResetEvent(m_hEvent);
    return true;
}

bool CUIUpdateEvent::TryFor(std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;)
    {
        if (try_lock())
        {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || m_hEvent == nullptr)
        {
            return false;
        }
        // Wait outside the lock so that other holders may take their turn.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // Slices of 1 to 50 ms; waking takes nothing, so try_lock must still win the event.
        static_cast<void>(platform::sync::WaitForSingleObject(
            m_hEvent,
            static_cast<DWORD>(std::max<long long>(1, std::min<long long>(left.count(), 50)))));
    }
}

void CUIUpdateEvent::lock()
{
    while (!TryFor(std::chrono::hours(1)))
    {
    }
}

void CUIUpdateEvent::unlock()
{
    if (m_hEvent)
    {
        platform::sync::SetEvent(m_hEvent);
    }
}
