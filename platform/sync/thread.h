#pragma once

// Threads as CreateThread makes them: the handle is signalled when the
// thread's function returns and then holds its exit code. Closing the
// handle does not stop or detach anything the caller relies on: the thread
// runs to its end either way. Tick counts are base::GetTickCount.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

#include <functional>

CORVANA_PLATFORM_API_BEGIN

namespace platform::sync
{
constexpr DWORD STILL_ACTIVE = 259;

// Starts the function on a new thread; threadId (optional) receives its id.
// Null with the last error set when no thread can be started.
HANDLE CreateThread(std::function<DWORD()> body, DWORD* threadId = nullptr);
// STILL_ACTIVE while the thread runs.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);

// The kernel's id of the calling thread.
DWORD GetCurrentThreadId();
// Sleeps for the time given; 0 gives up the rest of the time slice.
void Sleep(DWORD milliseconds);
} // namespace platform::sync
CORVANA_PLATFORM_API_END
