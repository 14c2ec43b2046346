#pragma once

// Waiting for and closing the handles of events, mutexes and threads.
// A time-out of INFINITE waits for ever, 0 only tests.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::sync
{
// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED (last error set).
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Waits until any one of the handles is signalled and takes it (the first
// in the array when several are): WAIT_OBJECT_0 + its index, WAIT_TIMEOUT,
// or WAIT_FAILED. Waiting for all of them at once (waitAll) is not
// supported and fails with ERROR_NOT_SUPPORTED.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);
} // namespace platform::sync
CORVANA_PLATFORM_API_END
