#pragma once

// Owns one unnamed event, not signalled at first, with manual or automatic
// reset. Users signal, reset and wait on the handle with the platform's
// event and wait calls. The handle is null when the event could not be
// created; it lives as long as the object.

#include "platform/base/wintypes.h"

class CPTEvent
{
public:
    explicit CPTEvent(bool bManualReset);
    virtual ~CPTEvent();
    CPTEvent(const CPTEvent&) = delete;
    CPTEvent& operator=(const CPTEvent&) = delete;

    HANDLE GetHandle() const { return m_hEvent; }

private:
    HANDLE m_hEvent;
};
