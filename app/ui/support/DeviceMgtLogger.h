#pragma once

// The device-management logger (tag "DeviceMgt"), shared by the device
// manager and the library loader. Null when the logging library or the
// logger cannot be had; callers skip the write then.

#include "platform/logging/ledgerline.h"

// Counts one more user and gets the logger when there is none yet; true
// when it exists afterwards.
[[nodiscard]] bool InitDeviceMgtLogger();
Ledgerline::ILogger* GetDeviceMgtLogger();
