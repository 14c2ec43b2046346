/*
 * Starts other programs with posix_spawn and passes web addresses and the help file to the
 * desktop's opener. LaunchProgram is the one-argument form of StartProgram, which builds the
 * argument and environment vectors, spawns the child and leaves a detached thread to reap it.
 * OpenWebAddress lets IsWebAddress decide before anything is opened. Both opener calls count an
 * answer above 32 as success.
 */
#include "app/shell/main/Launchers.h"

#include "app/ui/support/FolderHelpers.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "platform/proc/shell_execute.h"

#include <algorithm>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

const char* LaunchProgramName(int kind)
{
    return kind == enumLaunch_Updater ? "Renewdesk" : "TSYCC";
}

namespace
{
// The process's environment with the entries added (an entry of the same
// name replaced).
std::vector<std::string> WithEntries(const std::vector<std::string>& added)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string_view inherited(*entry);
        const std::string_view name = inherited.substr(0, inherited.find('='));
        // The "=" is part of the comparison so that only whole names match: an added "LANG=de"
        // drops an inherited "LANG=C" but keeps "LAN=1".
        const bool replaced = std::any_of(added.begin(), added.end(),
                                          [name](const std::string& a)
                                          { return a.starts_with(std::string(name) + "="); });
        if (!replaced)
        {
            entries.emplace_back(inherited);
        }
    }
    entries.insert(entries.end(), added.begin(), added.end());
    return entries;
}
} // namespace

LaunchOutcome StartProgram(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment)
{
    // Asked before the spawn so that a program that is absent or not executable gives
    // NotInstalled, not a general failure.
    if (::access(program.c_str(), X_OK) != 0)
    {
        return LaunchOutcome::NotInstalled;
    }
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv holds pointers into the strings of words, so words must neither change nor go away
    // before posix_spawn returns.
    for (std::string& word : words)
    {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
    {
        return LaunchOutcome::Failed;
    }
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child the leader of a new group under its own process id, so a signal sent
    // to this program's group does not reach it.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = 0;
    std::vector<std::string> entries = WithEntries(environment);
    std::vector<char*> envp;
    for (std::string& entry : entries)
    {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // posix_spawn takes the path as given, without a PATH search, and returns the error number
    // itself.
    const int error =
        posix_spawn(&child, words.front().c_str(), nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
    {
        return LaunchOutcome::Failed;
    }
    // Not waited for; reaped when it ends so that it leaves no zombie.
    try
    {
        std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
    }
    catch (const std::system_error&)
    {
        // Without a reaper the child stays a zombie until the program ends.
    }
    return LaunchOutcome::Started;
}

LaunchOutcome LaunchProgram(const std::filesystem::path& program, const std::string& argument)
{
    return StartProgram(program, {argument});
}

bool IsWebAddress(const std::u16string& address)
{
    return CMsgBoxWnd::IsOpenableLink(address);
}

bool OpenWebAddress(const std::u16string& address)
{
    if (!IsWebAddress(address))
    {
        return false;
    }
    return platform::proc::ShellExecuteW(nullptr, u"open", address.c_str(), nullptr, nullptr,
                                         platform::proc::SW_SHOWNORMAL) > 32;
}

HelpOutcome OpenHelpFile(CResModule* resources, std::u16string* path)
{
    WCHAR file[MAX_PATH] = {};
    const bool named = GetHelpFilePath(resources, file);
    // Filled in before the check, so that the caller can name the file in its log when it is
    // missing.
    if (path != nullptr)
    {
        *path = file;
    }
    if (!named || !IsExistingFile(file))
    {
        return HelpOutcome::Missing;
    }
    constexpr int kShowMaximized = 3;
    return platform::proc::ShellExecuteW(nullptr, u"open", file, nullptr, nullptr, kShowMaximized) >
                   32
               ? HelpOutcome::Opened
               : HelpOutcome::Failed;
}
