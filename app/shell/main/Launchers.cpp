#include "app/shell/main/Launchers.h"

#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

const char* LaunchProgramName(int kind)
{
    return kind == enumLaunch_Updater ? "Renewdesk" : "TSYCC";
}

LaunchOutcome LaunchProgram(const std::filesystem::path& program, const std::string& argument)
{
    if (::access(program.c_str(), X_OK) != 0)
    {
        return LaunchOutcome::NotInstalled;
    }
    std::string path = program.string();
    std::string value = argument;
    char* argv[] = {path.data(), value.data(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = 0;
    const int error = posix_spawn(&child, path.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
    {
        return LaunchOutcome::Failed;
    }
    // Not waited for; reaped when it ends so that it leaves no zombie.
    std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
    return LaunchOutcome::Started;
}
