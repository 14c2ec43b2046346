/*
 * Builds a process list from the numbered folders under /proc and answers from it whether a
 * program runs for the current user. SnapshotProcesses fills an entry from a folder's owner and
 * its stat, cmdline and comm files, and IsProcessRunning searches a new snapshot on each call.
 * Nothing is kept between calls, so a process found may have ended by the time the caller acts on
 * it.
 */
#include "platform/proc/process_snapshot.h"

#include "platform/base/case.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/fs/atomic_file.h"

#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform::proc
{
namespace
{
std::string LastPart(std::string_view path)
{
    // A path that ends in a separator gives an empty name, which sends SnapshotProcesses on to the
    // kernel's name.
    std::size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

DWORD ParentOf(const std::filesystem::path& folder)
{
    auto stat = fs::ReadFileContent(folder / "stat");
    if (!stat)
    {
        return 0;
    }
    // "pid (name) state ppid ...": the name may hold spaces and brackets.
    std::size_t close = stat->rfind(')');
    // The parent's id starts four characters after the last bracket: in "7 (a) b) S 1" that skips
    // ") S " and reads 1.
    if (close == std::string::npos || close + 4 > stat->size())
    {
        return 0;
    }
    return static_cast<DWORD>(std::strtoul(stat->c_str() + close + 4, nullptr, 10));
}
} // namespace

std::vector<ProcessEntry> SnapshotProcesses()
{
    std::vector<ProcessEntry> processes;
    std::error_code error;
    std::filesystem::directory_iterator it("/proc", error);
    if (error)
    {
        base::SetLastError(ERROR_ACCESS_DENIED);
        return processes;
    }
    for (const auto& entry : it)
    {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
        {
            continue;
        }
        ProcessEntry process;
        process.processId = static_cast<DWORD>(std::stoul(name));
        process.parentProcessId = ParentOf(entry.path());
        // The process's folder belongs to the user it runs as.
        struct stat info = {};
        if (::stat(entry.path().c_str(), &info) == 0)
        {
            process.ownerUid = info.st_uid;
        }
        std::string program;
        if (auto cmdline = fs::ReadFileContent(entry.path() / "cmdline");
            cmdline && !cmdline->empty())
        {
            // Arguments in cmdline are separated by NUL bytes, so c_str() ends the view after the
            // first one.
            program = LastPart(std::string_view(cmdline->c_str()));
        }
        // Kernel threads have an empty cmdline; their name comes from comm, without its closing
        // newline.
        if (program.empty())
        {
            if (auto comm = fs::ReadFileContent(entry.path() / "comm"))
            {
                program = comm->substr(0, comm->find('\n'));
            }
        }
        if (program.empty())
        {
            continue; // the process ended meanwhile
        }
        process.exeFile = base::Utf8ToUtf16(program);
        processes.push_back(std::move(process));
    }
    return processes;
}

bool IsProcessRunning(std::u16string_view exeFile, NameMatch match, DWORD* processId)
{
    if (exeFile.empty())
    {
        return false;
    }
    // An entry whose owner could not be read keeps the uid -1 and so matches no user.
    const uid_t self = geteuid();
    for (const ProcessEntry& process : SnapshotProcesses())
    {
        // For the prefix "TSY_", "tsy_setup.exe" is cut to "tsy_" before the comparison. A name
        // shorter than the prefix stays whole and cannot equal it.
        const std::u16string_view name =
            match == NameMatch::Prefix && process.exeFile.size() > exeFile.size()
                ? std::u16string_view(process.exeFile).substr(0, exeFile.size())
                : std::u16string_view(process.exeFile);
        if (process.ownerUid == self && base::EqualsNoCase(name, exeFile))
        {
            if (processId)
            {
                *processId = process.processId;
            }
            return true;
        }
    }
    return false;
}
} // namespace platform::proc
