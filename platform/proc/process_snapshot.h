#pragma once

// The running processes, as a process snapshot lists them: each with its
// id, its parent, the user it runs as and the file name of its program.
// The name is that of the
// program the process was started as (the last part of its first argument,
// split at '/' or '\', so a Windows program run under a compatibility layer
// shows as "tool.exe"), else the kernel's name of the process.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

#include <string>
#include <sys/types.h>
#include <vector>

CORVANA_PLATFORM_API_BEGIN

namespace platform::proc
{
struct ProcessEntry
{
    DWORD processId = 0;
    DWORD parentProcessId = 0;
    uid_t ownerUid = static_cast<uid_t>(-1); // unknown when it ended meanwhile
    std::u16string exeFile;
};

// Empty (last error set) when the process list cannot be read.
std::vector<ProcessEntry> SnapshotProcesses();

// How a program's name is held against a process's, without regard to case:
// the whole name, or its beginning (a family of programs, "TSY_" for the
// main program's installers).
enum class NameMatch
{
    Whole,
    Prefix,
};
// Whether a process of this user runs that program; the first one's id goes
// to *processId. Other users' processes never count: one user's running
// program keeps no other user's from starting, and no name another user
// gives a process of theirs stands for one of this user's.
bool IsProcessRunning(std::u16string_view exeFile, NameMatch match = NameMatch::Whole,
                      DWORD* processId = nullptr);
} // namespace platform::proc
CORVANA_PLATFORM_API_END
