#include "tools/installer/RunningPrograms.h"

#include "tools/installer/InstallerSession.h"

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace stdfs = std::filesystem;

namespace
{
constexpr std::chrono::seconds kEndedBound{2};
// Rounds of closing: programs started by those of the round before.
constexpr int kMostRounds = 3;

// Through the system calls: Debian 12's C library declares its wrappers
// without C linkage.
int OpenProcess(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

bool SendSignal(int descriptor, int signal)
{
    return syscall(SYS_pidfd_send_signal, descriptor, signal, nullptr, 0) == 0;
}

// Whether the process the descriptor holds has ended.
bool HasEnded(int descriptor)
{
    pollfd wait{descriptor, POLLIN, 0};
    return poll(&wait, 1, 0) != 0;
}

struct HeldProgram
{
    int descriptor;
    RunningProgram program;
};

std::string ProcEntry(pid_t pid, const char* name)
{
    return "/proc/" + std::to_string(pid) + "/" + name;
}

bool SameFile(const std::string& one, const std::string& other)
{
    struct stat first
    {
    };
    struct stat second
    {
    };
    return stat(one.c_str(), &first) == 0 && stat(other.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool LiesIn(const stdfs::path& file, const stdfs::path& folder)
{
    const stdfs::path below = file.parent_path().lexically_relative(folder);
    return !below.empty() && *below.begin() != "..";
}

// The installation's program file the process runs (see RunningPrograms.h).
// The link's text names a file outside this root as if it were inside: the
// file it leads to must be the one at that path here.
std::optional<stdfs::path> ProgramOf(pid_t pid, const stdfs::path& folder)
{
    std::error_code error;
    std::string program = stdfs::read_symlink(ProcEntry(pid, "exe"), error).string();
    if (error)
    {
        return std::nullopt;
    }
    constexpr std::string_view kGone = " (deleted)";
    const bool replaced = program.ends_with(kGone);
    if (replaced)
    {
        program.resize(program.size() - kGone.size());
    }
    if (!LiesIn(program, folder))
    {
        return std::nullopt;
    }
    const bool ours =
        replaced ? SameFile(ProcEntry(pid, "root"), "/") : SameFile(ProcEntry(pid, "exe"), program);
    return ours ? std::optional(stdfs::path(program)) : std::nullopt;
}

std::vector<std::string> EnvironmentOf(pid_t pid)
{
    std::vector<std::string> variables;
    std::ifstream in(ProcEntry(pid, "environ"), std::ios::binary);
    for (std::string variable; std::getline(in, variable, '\0');)
    {
        variables.push_back(std::move(variable));
    }
    return variables;
}

std::string UserName(uid_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
    {
        return found->pw_name;
    }
    return std::to_string(uid);
}

// The programs that run now, each held; those of `skipped` are left alone.
std::vector<HeldProgram> HoldRunningPrograms(const stdfs::path& folder,
                                             const std::set<pid_t>& skipped = {})
{
    std::vector<HeldProgram> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
    {
        return found;
    }
    while (const dirent* entry = readdir(proc))
    {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        const auto pid = static_cast<pid_t>(number);
        if (number <= 0 || *end != '\0' || pid == getpid() || skipped.contains(pid) ||
            !ProgramOf(pid, folder))
        {
            continue;
        }
        const int descriptor = OpenProcess(pid);
        if (descriptor < 0)
        {
            continue;
        }
        // Read once held and looked at again: what was read is that
        // process's only while it has not ended since.
        struct stat owner
        {
        };
        const std::optional<stdfs::path> program = ProgramOf(pid, folder);
        std::vector<std::string> environment = EnvironmentOf(pid);
        if (!program || stat(("/proc/" + std::to_string(pid)).c_str(), &owner) != 0 ||
            HasEnded(descriptor))
        {
            close(descriptor);
            continue;
        }
        const std::string user = UserName(owner.st_uid);
        found.push_back(
            {descriptor,
             {pid, owner.st_uid, owner.st_gid, user,
              program->filename().string() + " (" + user + ")", std::move(environment)}});
    }
    closedir(proc);
    return found;
}
// Waits until every program ended or the bound passed; the ones that ended
// are taken off the list.
void WaitForEnd(std::vector<HeldProgram>& programs, std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!programs.empty())
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            return;
        }
        std::vector<pollfd> waits;
        for (const HeldProgram& program : programs)
        {
            waits.push_back({program.descriptor, POLLIN, 0});
        }
        if (poll(waits.data(), waits.size(), static_cast<int>(left.count())) <= 0)
        {
            continue;
        }
        for (std::size_t i = waits.size(); i-- > 0;)
        {
            if (waits[i].revents != 0)
            {
                close(programs[i].descriptor);
                programs.erase(programs.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
}

stdfs::path ProgramFolderAsSeen(const stdfs::path& folder)
{
    std::error_code error;
    const stdfs::path canonical = stdfs::weakly_canonical(folder, error);
    return error ? folder : canonical;
}
} // namespace

std::vector<RunningProgram> FindRunningPrograms(const stdfs::path& folder)
{
    std::vector<RunningProgram> programs;
    for (HeldProgram& held : HoldRunningPrograms(ProgramFolderAsSeen(folder)))
    {
        close(held.descriptor);
        programs.push_back(std::move(held.program));
    }
    return programs;
}

ClosedPrograms CloseRunningPrograms(const stdfs::path& folder, std::chrono::milliseconds bound)
{
    const stdfs::path programFolder = ProgramFolderAsSeen(folder);
    ClosedPrograms closed;
    // Those that did not end even when ended (a process stuck in the
    // kernel): asked once. An id of one that ended is another process's now.
    std::set<pid_t> unending;
    for (int round = 0; round < kMostRounds; ++round)
    {
        std::vector<HeldProgram> running = HoldRunningPrograms(programFolder, unending);
        if (running.empty())
        {
            break;
        }
        for (const HeldProgram& held : running)
        {
            if (SendSignal(held.descriptor, SIGTERM))
            {
                Trace(held.program.label + " is asked to end");
                closed.asked.push_back(held.program.label);
            }
        }
        WaitForEnd(running, bound);
        for (const HeldProgram& held : running)
        {
            Trace(held.program.label + " did not end in time and is ended");
            if (SendSignal(held.descriptor, SIGKILL))
            {
                closed.ended.push_back(held.program.label);
            }
        }
        // Its files are free once it is gone.
        WaitForEnd(running, kEndedBound);
        for (const HeldProgram& held : running)
        {
            unending.insert(held.program.pid);
            close(held.descriptor);
        }
    }
    return closed;
}
