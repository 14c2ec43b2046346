#pragma once

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::base
{
// The calling thread's last error, as GetLastError/SetLastError keep it.
DWORD GetLastError();
void SetLastError(DWORD error);

// Maps an errno value to the nearest Win32 error code.
DWORD Win32ErrorFromErrno(int err);
// Sets the last error from errno and returns it.
DWORD SetLastErrorFromErrno();
} // namespace platform::base
CORVANA_PLATFORM_API_END
