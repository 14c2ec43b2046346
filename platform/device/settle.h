#pragma once

// Whether the system has finished setting up the devices that came: udev's
// event queue is empty (what CMP_WaitNoPendingInstallEvents waits for).

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::device
{
// Waits up to timeoutMs for udev's queue to empty; true when it did (also
// on a machine without udev, where nothing is ever pending).
bool WaitNoPendingInstallEvents(DWORD timeoutMs);
} // namespace platform::device
CORVANA_PLATFORM_API_END
