#pragma once

// The suite's programs that run while the installation removes or replaces
// them, of every user: each process, but the one that asks, that runs a
// program file of this installation: a file in the installation's folder
// or below it as this process sees the folder, and the very file found
// there (seen from a chroot or a container without a process namespace of
// its own, a program of the machine outside it reads like one of its own),
// or one that was replaced since (an upgrade's) in a process of this
// process's root.
//
// Closing: they are asked to end as the end of their session asks them
// (SIGTERM: each keeps what it holds, a sync is cancelled), waited for
// together up to a bound, and what still runs then is ended (SIGKILL);
// then the folder's programs are looked for again, since one of them may
// have started another meanwhile (a helper service its tray agent), and
// those get the same, a few rounds at most. Each process is held by a
// process descriptor from the moment it is found, so a signal never
// reaches another process that took a freed id. Costs a walk of /proc per
// round; the wait polls the descriptors.

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

struct RunningProgram
{
    pid_t pid = 0;
    uid_t uid = 0; // the user it runs as, and their group
    gid_t gid = 0;
    std::string user;                     // "alice", or the uid without a name
    std::string label;                    // "TSY (alice)"
    std::vector<std::string> environment; // "NAME=value", as the process has it
};

// The installation's programs that run now, read while each was held.
std::vector<RunningProgram> FindRunningPrograms(const std::filesystem::path& folder);

struct ClosedPrograms
{
    // "TSY (alice)": each program asked to end, and each that then was ended.
    std::vector<std::string> asked;
    std::vector<std::string> ended;
};

ClosedPrograms CloseRunningPrograms(const std::filesystem::path& folder,
                                    std::chrono::milliseconds bound);
