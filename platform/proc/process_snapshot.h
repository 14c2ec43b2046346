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
// Whether a process of that program name runs, compared without regard to case.
bool IsProcessRunning(std::u16string_view exeFile);
} // namespace platform::proc
CORVANA_PLATFORM_API_END
