#pragma once

// Events as CreateEvent makes them: a manual-reset event stays signalled
// until ResetEvent and releases every waiter; an automatic-reset event
// releases one waiter and resets itself. Wait with WaitForSingleObject or
// WaitForMultipleObjects (wait.h), close with CloseHandle.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::sync
{
HANDLE CreateEvent(BOOL manualReset, BOOL initialState);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
} // namespace platform::sync
CORVANA_PLATFORM_API_END
