#pragma once

// The device-management logger (tag "DeviceMgt"), shared by the device
// manager and the library loader. Null when the logging library or the
// logger cannot be had; callers skip the write then.

#include "platform/logging/ledgerline.h"

// Counts one more user and gets the logger when there is none yet; true
// when it exists afterwards.
[[nodiscard]] bool InitDeviceMgtLogger();
Ledgerline::ILogger* GetDeviceMgtLogger();

// An information line of the device-management log; nothing when there is
// no logger.
template <class... Args>
void LogDeviceMgtInfo(const WCHAR* format, Args... args)
{
    if (Ledgerline::ILogger* logger = GetDeviceMgtLogger())
    {
        logger->Info(format, args...);
    }
}
