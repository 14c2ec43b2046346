#include "app/shell/main/Launchers.h"

#include "app/ui/support/FolderHelpers.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "platform/proc/shell_execute.h"

#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

const char* LaunchProgramName(int kind)
{
    return kind == enumLaunch_Updater ? "Renewdesk" : "TSYCC";
}

LaunchOutcome StartProgram(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments)
{
    if (::access(program.c_str(), X_OK) != 0)
    {
        return LaunchOutcome::NotInstalled;
    }
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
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
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = 0;
    const int error =
        posix_spawn(&child, words.front().c_str(), nullptr, &attributes, argv.data(), environ);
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
