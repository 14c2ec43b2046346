/*
 * Turns argument vectors into child processes with posix_spawnp and decides which programs may be
 * started as root. Start and StartElevated both build a vector and end in the virtual Spawn,
 * StartElevated only after IsInstalledProgramPath has accepted the path. Open takes another way,
 * through the platform's ShellExecuteW, and RunAndCapture stands apart: it waits for its child and
 * returns what it wrote. No state is kept between calls.
 */
#include "helper/agent/ProgramStarter.h"

#include "helper/agent/AgentLog.h"
#include "helper/agent/AgentSettings.h"
#include "platform/base/text.h"
#include "platform/fs/known_folders.h"
#include "platform/proc/shell_execute.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
// Compares whole path parts, so /tmpfiles/a is not below /tmp, while /tmp/a and /tmp itself are.
// The path must be canonical already; only the folder is resolved here.
bool IsBelow(const std::filesystem::path& path, const std::optional<std::filesystem::path>& folder)
{
    if (!folder || folder->empty())
    {
        return false;
    }
    // If the folder cannot be resolved, base stays empty, the loop compares nothing and the answer
    // is true, so the program is refused.
    std::error_code ignored;
    const std::filesystem::path base = std::filesystem::weakly_canonical(*folder, ignored);
    auto it = path.begin();
    for (const auto& part : base)
    {
        if (it == path.end() || *it != part)
        {
            return part.empty() && it == path.end();
        }
        ++it;
    }
    return true;
}

// The pointers lead into argv's own strings, so argv must outlive the spawn call. The null marks
// the end of the list for posix_spawnp.
std::vector<char*> Words(const std::vector<std::string>& argv)
{
    std::vector<char*> words;
    for (const std::string& word : argv)
    {
        words.push_back(const_cast<char*>(word.c_str()));
    }
    words.push_back(nullptr);
    return words;
}
} // namespace

unsigned long ProgramStarter::Spawn(const std::vector<std::string>& argv)
{
    if (argv.empty())
    {
        return 0;
    }
    std::vector<char*> words = Words(argv);
    pid_t child = -1;
    if (posix_spawnp(&child, words[0], nullptr, nullptr, words.data(), environ) != 0)
    {
        return 0;
    }
    // Without a waitpid the ended child would stay a zombie for as long as the agent runs.
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
    return static_cast<unsigned long>(child);
}

bool ProgramStarter::Open(const std::string& target)
{
    const std::u16string wide = platform::base::Utf8ToUtf16(target);
    return platform::proc::ShellExecuteW(nullptr, u"open", wide.c_str(), nullptr, nullptr,
                                         platform::proc::SW_SHOWNORMAL) > 32;
}

bool ProgramStarter::Start(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return Spawn(argv) != 0;
}

bool ProgramStarter::StartElevated(const std::string& program, const std::vector<std::string>& args)
{
    std::string why;
    if (!IsInstalledProgramPath(program, &why))
    {
        LogError("ShellExecuteElevated")
            << "not started with raised rights: " << program.c_str() << " (" << why.c_str() << ")";
        return false;
    }
    std::vector<std::string> argv{"/usr/bin/pkexec", program};
    argv.insert(argv.end(), args.begin(), args.end());
    return Spawn(argv) != 0;
}

bool ProgramStarter::IsInstalledProgramPath(const std::filesystem::path& program, std::string* pWhy)
{
    auto refuse = [pWhy](const char* why)
    {
        *pWhy = why;
        return false;
    };
    if (!program.is_absolute())
    {
        return refuse("not an absolute path");
    }
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(program, error);
    if (error || !std::filesystem::is_regular_file(real, error))
    {
        return refuse("no such program file");
    }
    namespace fs = platform::fs;
    if (IsBelow(real, GetTempFolder()) ||
        IsBelow(real, fs::GetKnownFolder(fs::KnownFolder::Profile)))
    {
        return refuse("in the temp folder or the user's home");
    }
    // Walks from the file up to the root: for /opt/x/tool it tests the file, /opt/x, /opt and /.
    // Write access to a folder on the way could be enough to swap what lies below it.
    for (std::filesystem::path part = real;; part = part.parent_path())
    {
        struct stat info = {};
        if (stat(part.c_str(), &info) != 0)
        {
            return refuse("cannot be examined");
        }
        // A sticky folder (/tmp) is safe for the root-owned entry below it,
        // which the loop has checked already.
        const bool bSticky = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) && part != real;
        if (info.st_uid != 0 || ((info.st_mode & (S_IWGRP | S_IWOTH)) && !bSticky))
        {
            return refuse("the file or a folder above it may be changed by others than root");
        }
        if (part == part.parent_path())
        {
            break;
        }
    }
    return true;
}

std::optional<std::string> RunAndCapture(const std::vector<std::string>& argv)
{
    int pipes[2];
    if (argv.empty() || pipe2(pipes, O_CLOEXEC) != 0)
    {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> words = Words(argv);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, words[0], &actions, nullptr, words.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or read would never see the end of the
    // output.
    close(pipes[1]);
    std::string output;
    if (spawned == 0)
    {
        char buffer[4096];
        ssize_t count = 0;
        while ((count = read(pipes[0], buffer, sizeof buffer)) > 0)
        {
            output.append(buffer, static_cast<std::size_t>(count));
        }
    }
    close(pipes[0]);
    int status = 0;
    // The output was read to its end first, as a child blocked on a full pipe would never exit. A
    // failed spawn is tested before waitpid, because there is then no child to wait for.
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
    {
        return std::nullopt;
    }
    return output;
}
