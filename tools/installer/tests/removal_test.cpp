// What a removal ends: the programs of its own installation only, also
// where it runs in a chroot of a machine that runs the suite itself.

#include "testing/child_process.h"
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
} // namespace
