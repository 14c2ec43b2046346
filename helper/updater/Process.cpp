/*
 * Starts a program with posix_spawn and returns without waiting for it, leaving a detached thread
 * to collect its exit status.
 */
#include "helper/updater/Process.h"

#include "helper/updater/UpdaterLog.h"

#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

bool CProcess::StartElevatedProcess(const std::string& program,
                                    const std::vector<std::string>& arguments)
{
    const char* pszFunction = "CProcess::StartElevatedProcess";
    std::vector<char*> argv;
    // The array borrows the caller's strings, which is enough because posix_spawn needs them only
    // during the call; the null pointer marks its end.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
    {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself rather than setting errno, and takes program as
    // a path without searching PATH.
    const int error = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0)
    {
        LogError(pszFunction) << "Error CreateProcessAsUser " << error << " " << program.c_str();
        return false;
    }
    LogInfo(pszFunction) << "started " << program.c_str() << " as process "
                         << static_cast<INT>(pid);
    // Nobody waits for it; a waiter of its own keeps it from lingering as
    // a zombie while this program still runs.
    std::thread(
        [pid]
        {
            int status = 0;
            waitpid(pid, &status, 0);
        })
        .detach();
    return true;
}
