// What a removal ends: the programs of its own installation only, also
// where it runs in a chroot of a machine that runs the suite itself; and
// how the helper service and its tray agent end with it.

#include "platform/fs/atomic_file.h"
#include "platform/fs/paths.h"
#include "testing/child_process.h"
#include "testing/other_users.h"
#include "testing/own_processes.h"
#include "testing/private_mounts.h"
#include "testing/scoped_root.h"
#include "tools/installer/RunningPrograms.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
const fs::path kFolder = "/opt/Corvana Tessaly";

// A root that runs `sleep` under the suite's program names: the program
// and the libraries it loads, at their paths.
bool MakeRoot(const fs::path& root)
{
    const auto libraries = corvana::testing::RunForOutput({"ldd", "/bin/sleep"});
    if (!libraries.Succeeded())
    {
        return false;
    }
    std::istringstream lines(libraries.output);
    for (std::string line; std::getline(lines, line);)
    {
        const auto slash = line.find('/');
        if (slash == std::string::npos)
        {
            continue;
        }
        const fs::path library = line.substr(slash, line.find(' ', slash) - slash);
        fs::create_directories(root / library.relative_path().parent_path());
        fs::copy_file(library, root / library.relative_path());
    }
    fs::create_directories(root / kFolder.relative_path());
    fs::create_directories(root / "proc");
    for (const char* name : {"TSY", "TSYCC"})
    {
        fs::copy_file("/bin/sleep", root / kFolder.relative_path() / name);
    }
    return true;
}

// The program, run in the root when one is given; found by its program
// file once it runs it.
pid_t Start(const fs::path& program, const fs::path& root = {})
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        if (!root.empty() && (chroot(root.c_str()) != 0 || chdir("/") != 0))
        {
            _exit(127);
        }
        execl(program.c_str(), "sleep", "60", nullptr);
        _exit(127);
    }
    const fs::path shown = root.empty() ? program : root / program.relative_path();
    for (int i = 0; i < 500; ++i)
    {
        std::error_code error;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == shown)
        {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid;
}

bool EndedBy(pid_t pid, int signal)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid && WIFSIGNALED(status) &&
           WTERMSIG(status) == signal;
}

// The machine runs its own copy of the suite's main program. A removal run
// in a chroot, whose program folder has the same path, asks the chroot's
// programs to end: its main program run there, its settings program whose
// file an upgrade replaced since, its main program started from outside by
// the chroot's path; the machine's copy goes on. Seen from the chroot the
// machine's program reads "/opt/Corvana Tessaly/TSY" as its own does.
TEST(Removal, FromAChrootItEndsTheChrootsProgramsAndNotTheMachines)
{
    if (geteuid() != 0)
    {
        GTEST_SKIP() << "a chroot needs root";
    }
    const corvana::testing::ScopedRoot scoped;
    const fs::path root = scoped.Root() / "chroot";
    const auto outcome = corvana::testing::RunInChild(
        &corvana::testing::MakeMountsPrivate,
        [&]
        {
            // The machine's own program folder, in this namespace alone.
            if (mount("tmpfs", "/opt", "tmpfs", 0, "mode=0755") != 0 || !MakeRoot(root))
            {
                return 10;
            }
            fs::create_directories(kFolder);
            fs::copy_file("/bin/sleep", kFolder / "TSY");
            const pid_t machines = Start(kFolder / "TSY");
            const pid_t inside = Start(kFolder / "TSY", root);
            const pid_t replaced = Start(kFolder / "TSYCC", root);
            const fs::path settings = root / kFolder.relative_path() / "TSYCC";
            fs::remove(settings);
            fs::copy_file("/bin/sleep", settings);
            const pid_t fromOutside = Start(root / kFolder.relative_path() / "TSY");
            if (mount("/proc", (root / "proc").c_str(), nullptr, MS_BIND, nullptr) != 0)
            {
                return 11;
            }
            const auto removal = corvana::testing::RunInChild(
                [&] { return chroot(root.c_str()) == 0 && chdir("/") == 0; },
                [] {
                    return static_cast<int>(
                        CloseRunningPrograms(kFolder, std::chrono::seconds(5)).asked.size());
                });
            int failures = 0;
            failures |= removal.exitCode == 3 ? 0 : 1;
            for (const pid_t pid : {inside, replaced, fromOutside})
            {
                failures |= EndedBy(pid, SIGTERM) ? 0 : 2;
            }
            int status = 0;
            failures |= waitpid(machines, &status, WNOHANG) == 0 ? 0 : 4;
            kill(machines, SIGKILL);
            waitpid(machines, nullptr, 0);
            umount((root / "proc").c_str());
            return failures;
        });
    ASSERT_TRUE(outcome.prepared) << "no mounts of the test's own";
    // 1: not the chroot's three asked; 2: one of them still runs; 4: the
    // machine's program was ended.
    EXPECT_EQ(outcome.exitCode, 0);
}

// The user's tree (home and runtime folders) and the environment the
// helper programs run in there, as a user's session runs them: the
// service as its user unit does, with the session's display; the log at
// the level that writes every line.
class UserSession
{
public:
    UserSession(const fs::path& tree, uid_t uid) : m_tree(tree)
    {
        const fs::path settings = tree / "home/.local/share/corvana/CorvaHelperConfig.ini";
        fs::create_directories(settings.parent_path());
        fs::create_directories(tree / "runtime");
        static_cast<void>(
            platform::fs::WriteFileAtomically(settings, "[LOGSETTINGS]\nLogLevel=0xFFFFFFFF\n"));
        for (const auto& entry : fs::recursive_directory_iterator(tree))
        {
            static_cast<void>(lchown(entry.path().c_str(), uid, uid));
        }
        static_cast<void>(chown(tree.c_str(), uid, uid));
        for (const fs::path& folder : {tree, tree / "runtime"})
        {
            fs::permissions(folder, fs::perms::owner_all);
        }
    }
    std::vector<std::string> Environment() const
    {
        return {"CORVANA_ROOT=" + m_tree.string(),
                "HOME=" + (m_tree / "home").string(),
                "TMPDIR=" + m_tree.string(),
                "XDG_RUNTIME_DIR=" + (m_tree / "runtime").string(),
                "CORVANA_PROGRAM_DIR=",
                "DISPLAY=:0",
                "QT_QPA_PLATFORM=offscreen",
                "ASAN_OPTIONS=detect_leaks=0"};
    }
    std::string Log() const
    {
        return platform::fs::ReadFileContent(m_tree / "home/.local/state/corvana/CorvaHelper.log")
            .value_or("");
    }

private:
    fs::path m_tree;
};

// Waits until the log, past `from`, says `what`.
bool LogSays(const UserSession& session, std::size_t from, const std::string& what)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (session.Log().find(what, from) == std::string::npos)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// How the program ended: its exit code, or -1 when a signal ended it or it
// did not end within the bound.
int ExitCode(pid_t pid)
{
    int status = 0;
    for (int i = 0; i < 3000 && waitpid(pid, &status, WNOHANG) == 0; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!WIFEXITED(status))
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return WEXITSTATUS(status);
}

// The helper service and the tray agent of a user (the installation's
// programs, as the session starts them: the agent by its autostart entry,
// the service by the user's service manager), ended as a removal ends
// them, 20 rounds. Each ends by itself, the agent as the service's exit
// ends it (exit code 0); nothing is left running and no agent starts once
// the service is told to stop. Every other round the agent goes first,
// alone, and the removal comes while the service is about to start it
// again: the stop cuts that start.
TEST(Removal, TheHelperServiceAndItsAgentEndWithItAndNoAgentStartsAgain)
{
    if (!corvana::testing::CanActAsOtherUsers())
    {
        GTEST_SKIP() << "a user of its own needs root";
    }
    // The removal looks at every process it can see.
    if (!corvana::testing::InOwnProcesses())
    {
        return;
    }
    const uid_t uid = corvana::testing::kFirstUser;
    const fs::path built = platform::fs::ExecutablePath().parent_path();
    const corvana::testing::ProgramCopy service(built / "CorvaHelperService");
    const fs::path agent =
        corvana::testing::CopyProgramInto(built / "CorvaHelperAgent", service.Folder());
    fs::permissions(agent, fs::perms::all, fs::perm_options::add);
    const corvana::testing::ScopedRoot scoped(false, corvana::testing::FolderOtherUsersReach());
    const fs::path tree = scoped.Root() / "user";
    fs::create_directories(tree);
    fs::permissions(scoped.Root(), fs::perms::others_exec, fs::perm_options::add);
    const UserSession session(tree, uid);
    const std::string name = std::to_string(uid);
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool agentFirst = round % 2 == 1;
        const std::size_t from = session.Log().size();
        const pid_t agentPid = corvana::testing::StartProgram(
            corvana::testing::AsUser(uid, {agent.string()}), session.Environment());
        // Running the agent's program (setpriv's own first).
        const auto runs = [&]
        {
            const auto running = FindRunningPrograms(service.Folder());
            return std::any_of(running.begin(), running.end(),
                               [&](const RunningProgram& p) { return p.pid == agentPid; });
        };
        for (int i = 0; i < 3000 && !runs(); ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(runs());
        const pid_t servicePid = corvana::testing::StartProgram(
            corvana::testing::AsUser(uid, {service.Program().string()}), session.Environment());
        ASSERT_TRUE(LogSays(session, from, "HANDSHAKE COMPLETED")) << session.Log().substr(from);

        std::vector<std::string> asked{"CorvaHelperService (" + name + ")"};
        if (agentFirst)
        {
            kill(agentPid, SIGTERM);
            EXPECT_EQ(ExitCode(agentPid), 0);
            ASSERT_TRUE(LogSays(session, from, "Agent disconnected... starting it again"));
        }
        else
        {
            asked.push_back("CorvaHelperAgent (" + name + ")");
        }
        ClosedPrograms closed = CloseRunningPrograms(service.Folder(), std::chrono::seconds(10));
        if (agentFirst)
        {
            // Where the service has started the agent before it was told
            // to stop, that one is asked too.
            ASSERT_TRUE(LogSays(session, from, "SERVICE_CONTROL_STOP"));
            const std::string log = session.Log();
            const std::size_t stop = log.find("SERVICE_CONTROL_STOP", from);
            EXPECT_EQ(log.find("the agent is started", stop), std::string::npos)
                << log.substr(from);
            if (log.find("the agent is started", from) < stop)
            {
                asked.push_back("CorvaHelperAgent (" + name + ")");
            }
        }
        else
        {
            EXPECT_EQ(ExitCode(agentPid), 0);
        }
        EXPECT_EQ(ExitCode(servicePid), 0);
        std::sort(closed.asked.begin(), closed.asked.end());
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(closed.asked, asked) << session.Log().substr(from);
        EXPECT_TRUE(closed.ended.empty());
        EXPECT_TRUE(FindRunningPrograms(service.Folder()).empty());
        if (HasFailure())
        {
            break;
        }
    }
}
} // namespace
