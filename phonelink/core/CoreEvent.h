#pragma once

// An event of the platform layer owned by one object (CEvent of the class
// library): manual or automatic reset, closed with its owner.

#include "platform/sync/event.h"
#include "platform/sync/wait.h"

class CVYXEvent
{
public:
    CVYXEvent(bool manualReset, bool initiallySet)
        : m_hEvent(platform::sync::CreateEvent(manualReset, initiallySet))
    {
    }
    ~CVYXEvent()
    {
        if (m_hEvent)
        {
            platform::sync::CloseHandle(m_hEvent);
        }
    }
    CVYXEvent(const CVYXEvent&) = delete;
    CVYXEvent& operator=(const CVYXEvent&) = delete;

    bool IsValid() const { return m_hEvent != nullptr; }
    HANDLE Handle() const { return m_hEvent; }
    void Set() { platform::sync::SetEvent(m_hEvent); }
    void Reset() { platform::sync::ResetEvent(m_hEvent); }
    // True when signalled within the time (INFINITE waits for ever).
    bool Wait(DWORD milliseconds)
    {
        return platform::sync::WaitForSingleObject(m_hEvent, milliseconds) == WAIT_OBJECT_0;
    }

private:
    HANDLE m_hEvent;
};
