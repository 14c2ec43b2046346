/*
 * Starts programs with posix_spawn and looks for running ones. The three Start functions build an
 * argument vector and pass it to Spawn, which gives back a process id, or 0 on failure. Their true
 * result means only that a process was started, not that it did its work.
 */
#include "helper/service/Process.h"

#include "helper/service/ServiceLog.h"
#include "platform/base/text.h"
#include "platform/proc/process_snapshot.h"

#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// POSIX leaves this declaration to the program. It is the service's own environment.
extern char** environ;

namespace
{
std::vector<std::string> Command(const std::string& strProgram,
                                 const std::vector<std::string>& args)
{
    // By convention the first argument is the program itself; the real arguments follow.
    std::vector<std::string> argv{strProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}
} // namespace

DWORD CProcess::Spawn(const std::vector<std::string>& argv,
                      const std::vector<std::string>* pEnvironment)
{
    // Builds the null-terminated pointer array that posix_spawn expects. The pointers borrow the
    // strings' memory, so the texts must stay unchanged until the call is over.
    const auto pointers = [](const std::vector<std::string>& texts)
    {
        std::vector<char*> words;
        for (const std::string& text : texts)
        {
            words.push_back(const_cast<char*>(text.c_str()));
        }
        words.push_back(nullptr);
        return words;
    };
    std::vector<char*> words = pointers(argv);
    // No environment given means the service's own is used. A given but empty one is different:
    // the child then starts with no variables.
    std::vector<char*> variables = pEnvironment ? pointers(*pEnvironment) : std::vector<char*>();
    pid_t child = -1;
    // The empty check comes first, as words[0] would be null. posix_spawn does not search PATH, so
    // a name without a slash is taken from the current directory.
    if (argv.empty() || posix_spawn(&child, words[0], nullptr, nullptr, words.data(),
                                    pEnvironment ? variables.data() : environ) != 0)
    {
        return 0;
    }
    // Collects the exit status so that the ended child does not stay a zombie. The id is captured
    // by value because the thread outlives this call.
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
    return static_cast<DWORD>(child);
}

bool CProcess::StartAgentProcess(const std::string& strProgram,
                                 const std::vector<std::string>& args,
                                 const std::vector<std::string>& environment)
{
    if (Spawn(Command(strProgram, args), &environment) == 0)
    {
        LogError("CProcess::StartAgentProcess")
            << "Error CreateProcessAsUser " << strProgram.c_str();
        return false;
    }
    return true;
}

bool CProcess::StartElevatedProcess(const std::string& strProgram,
                                    const std::vector<std::string>& args)
{
    // With an error code the file test returns false on a failure instead of throwing.
    std::error_code ignored;
    const std::filesystem::path program(strProgram);
    if (!program.is_absolute() || !std::filesystem::is_regular_file(program, ignored))
    {
        LogError("CProcess::StartElevatedProcess")
            << "Error CreateProcessAsUser not an installed program: " << strProgram.c_str();
        return false;
    }
    // "/opt/app" with the argument "-x" becomes "/usr/bin/pkexec", "/opt/app", "-x".
    std::vector<std::string> argv{"/usr/bin/pkexec"};
    const std::vector<std::string> command = Command(strProgram, args);
    argv.insert(argv.end(), command.begin(), command.end());
    // Success means that pkexec started; the user may still refuse the request.
    if (Spawn(argv) == 0)
    {
        LogInfo("CProcess::StartElevatedProcess")
            << "Error CreateProcessAsUser " << strProgram.c_str();
        return false;
    }
    return true;
}

bool CProcess::StartNormalProcess(const std::string& strProgram,
                                  const std::vector<std::string>& args)
{
    if (Spawn(Command(strProgram, args)) == 0)
    {
        LogInfo("CProcess::StartNormalProcess") << "Error CreateProcess " << strProgram.c_str();
        return false;
    }
    return true;
}

bool IsProcessRunning(const std::string& strName, DWORD* pdwProcessId, bool bPrefix)
{
    using platform::proc::NameMatch;
    // pdwProcessId may be null when only the answer matters, as in
    // PhoneManager::IsMainProgramRunning.
    return platform::proc::IsProcessRunning(platform::base::Utf8ToUtf16(strName),
                                            bPrefix ? NameMatch::Prefix : NameMatch::Whole,
                                            pdwProcessId);
}
