#pragma once

// The suite's programs that run while the installation removes or replaces
// them, of every user: each process whose program file lies in the
// installation's folder or below it (one an upgrade already replaced
// counts too), but the process that asks. They are asked to end as the end
// of their session asks them (SIGTERM: each keeps what it holds, a sync is
// cancelled), waited for together up to a bound, and what still runs then
// is ended (SIGKILL). Each process is held by a process descriptor from
// the moment it is found, so a signal never reaches another process that
// took a freed id. Costs a walk of /proc; the wait polls the descriptors.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

struct ClosedPrograms
{
    // "TSY (alice)": each program asked to end, and each that then was ended.
    std::vector<std::string> asked;
    std::vector<std::string> ended;
};

ClosedPrograms CloseRunningPrograms(const std::filesystem::path& folder,
                                    std::chrono::milliseconds bound);
