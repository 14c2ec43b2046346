/*
 * Creates the event in the constructor and closes it in the destructor, unless creation failed.
 */
#include "helper/common/PTEvent.h"

#include "platform/sync/event.h"
#include "platform/sync/wait.h"

CPTEvent::CPTEvent(bool bManualReset) : m_hEvent(platform::sync::CreateEvent(bManualReset, FALSE))
{
}

CPTEvent::~CPTEvent()
{
    if (m_hEvent != nullptr)
    {
        platform::sync::CloseHandle(m_hEvent);
        m_hEvent = nullptr;
    }
}
