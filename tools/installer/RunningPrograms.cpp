#include "tools/installer/RunningPrograms.h"

#include "tools/installer/InstallerSession.h"

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace stdfs = std::filesystem;

namespace
{
constexpr std::chrono::seconds kEndedBound{2};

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

struct HeldProgram
{
    int descriptor;
    std::string label;
};

// The program file of a process; one replaced or removed since the process
// started is still its program.
std::optional<stdfs::path> ProgramOf(pid_t pid)
{
    std::error_code error;
    std::string program =
        stdfs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
    if (error)
    {
        return std::nullopt;
    }
    constexpr std::string_view kGone = " (deleted)";
    if (program.ends_with(kGone))
    {
        program.resize(program.size() - kGone.size());
    }
    return stdfs::path(program);
}

bool LiesIn(const stdfs::path& file, const stdfs::path& folder)
{
    const stdfs::path below = file.parent_path().lexically_relative(folder);
    return !below.empty() && *below.begin() != "..";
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

std::vector<HeldProgram> FindRunningPrograms(const stdfs::path& folder)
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
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == getpid())
        {
            continue;
        }
        const std::optional<stdfs::path> program = ProgramOf(static_cast<pid_t>(pid));
        if (!program || !LiesIn(*program, folder))
        {
            continue;
        }
        const int descriptor = OpenProcess(static_cast<pid_t>(pid));
        struct stat owner
        {
        };
        // Looked at again once held: the id may have been taken meanwhile.
        if (descriptor < 0 || ProgramOf(static_cast<pid_t>(pid)) != program ||
            stat(("/proc/" + std::to_string(pid)).c_str(), &owner) != 0)
        {
            if (descriptor >= 0)
            {
                close(descriptor);
            }
            continue;
        }
        found.push_back(
            {descriptor, program->filename().string() + " (" + UserName(owner.st_uid) + ")"});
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
} // namespace

ClosedPrograms CloseRunningPrograms(const stdfs::path& folder, std::chrono::milliseconds bound)
{
    std::error_code error;
    const stdfs::path programFolder = stdfs::weakly_canonical(folder, error);
    ClosedPrograms closed;
    std::vector<HeldProgram> running = FindRunningPrograms(error ? folder : programFolder);
    for (const HeldProgram& program : running)
    {
        if (SendSignal(program.descriptor, SIGTERM))
        {
            Trace(program.label + " is asked to end");
            closed.asked.push_back(program.label);
        }
    }
    WaitForEnd(running, bound);
    for (const HeldProgram& program : running)
    {
        Trace(program.label + " did not end in time and is ended");
        if (SendSignal(program.descriptor, SIGKILL))
        {
            closed.ended.push_back(program.label);
        }
    }
    // Its files are free once it is gone.
    WaitForEnd(running, kEndedBound);
    for (const HeldProgram& program : running)
    {
        close(program.descriptor);
    }
    return closed;
}
