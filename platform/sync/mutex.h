#pragma once

// Mutexes as CreateMutex makes them: owned by one thread at a time,
// re-entrant for the owner (each wait needs its ReleaseMutex), taken with
// WaitForSingleObject or WaitForMultipleObjects (wait.h).
//
// A named mutex is one object for every process of the machine that opens
// the same name: "Global\Name" is shared by all users, "Local\Name" and a
// plain "Name" by the processes of this user's session. Each name is a lock
// file in the runtime folder (fs::GetRuntimeFolder: the user's own, mode
// 0700, for a session name; /run/lock, 0644, for a global one) with record locks on
// it: one tells that the mutex exists (some process holds a handle), one is
// the ownership. When the mutex already existed, CreateMutex returns a
// handle, leaves it unowned and sets ERROR_ALREADY_EXISTS; a machine-wide
// mutex another user's process holds gives null and ERROR_ACCESS_DENIED, as
// a mutex of another session does on Windows. A lock file another user made
// stands for a mutex only while a process holds it: a file left behind, or
// one this user cannot open (mode 000), holds nothing, and its name gives
// null and ERROR_INVALID_HANDLE (taken by what is no mutex of this user's).
// Only what a program of the same session stands for belongs in the
// session's names: no other user can make, hold or spoof those.
// Limits: a process that dies while owning releases the mutex silently
// (no WAIT_ABANDONED); another process's release is noticed within a few
// milliseconds, not at once. Names are case-sensitive, at most 200 bytes.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::sync
{
constexpr DWORD ERROR_NOT_OWNER = 288;

HANDLE CreateMutex(BOOL initialOwner, const char16_t* name = nullptr);
// Whether some process has the named mutex open, found by looking only:
// unlike a CreateMutex and close, the probe never makes the mutex, so a
// program starting at that moment does not take it for another's. A lock
// file this user cannot open holds nothing: no other user can keep a name
// taken with an empty file.
bool NamedMutexExists(const char16_t* name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own it.
BOOL ReleaseMutex(HANDLE mutex);
} // namespace platform::sync
CORVANA_PLATFORM_API_END
