// What the main program writes for its user is the user's alone. After a
// whole run of the scripted session (pages, a sync, an eject, a close) in a
// home every user can read, as useradd makes it, every file and folder the
// program made below the user's data, config, state and cache folders and
// in its backup folder is 0600 and 0700: under the umask 022, and again
// under 000 after what an older version left open (every file 0644, every
// folder 0755, an old backup among them) was put in the tree, which the
// start closes. Another user can open none of it.

#include "testing/child_process.h"
#include "testing/eds/eds_service.h"
#include "testing/other_users.h"
#include "testing/scoped_root.h"
#include "testing/xvfb_server.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
namespace stdfs = std::filesystem;

// The folders whose content the suite makes, and what the run's simulated
// PC or the libraries put there that is none of the suite's: the PC's
// address book, the font and shader caches, and on a desktop the folders
// of its address-book service (Evolution's), which keeps its own modes.
struct Walked
{
    std::vector<stdfs::path> entries;
    std::string open; // "<mode> <path>" of each entry others may use
};

Walked WalkTheUsersFolders(const stdfs::path& home)
{
    const stdfs::path data = home / ".local/share";
    const stdfs::path cache = home / ".cache";
    const std::vector<stdfs::path> skipped = {data / "contacts",           cache / "fontconfig",
                                              cache / "mesa_shader_cache", data / "evolution",
                                              home / ".config/evolution",  cache / "evolution"};
    Walked walked;
    for (const stdfs::path& folder :
         {data, home / ".config", cache, home / ".local/state", home / "Documents/CorvanaTessaly"})
    {
        std::error_code error;
        stdfs::recursive_directory_iterator it(folder, error);
        for (; !error && it != stdfs::recursive_directory_iterator(); it.increment(error))
        {
            if (std::find(skipped.begin(), skipped.end(), it->path()) != skipped.end())
            {
                it.disable_recursion_pending();
                continue;
            }
            struct stat info
            {
            };
            if (lstat(it->path().c_str(), &info) != 0 || S_ISLNK(info.st_mode))
            {
                continue;
            }
            walked.entries.push_back(it->path());
            const mode_t wanted = S_ISDIR(info.st_mode) ? 0700 : 0600;
            if ((info.st_mode & 07777) != wanted)
            {
                std::ostringstream line;
                line << std::oct << (info.st_mode & 07777) << " " << it->path().string() << "\n";
                walked.open += line.str();
            }
        }
    }
    return walked;
}

// What an older version left: everything of the suite's open to all, and
// an old backup.
void OpenAsAnOlderVersionLeftIt(const stdfs::path& home)
{
    const stdfs::path backup = home / "Documents/CorvanaTessaly/Back-up/RW512-Internal";
    stdfs::create_directories(backup);
    std::ofstream(backup / "Backup1.cab") << "MSCF";
    std::ofstream(backup / "Backup.ini") << "[Backup]\n";
    for (const stdfs::path& path : WalkTheUsersFolders(home).entries)
    {
        chmod(path.c_str(), stdfs::is_directory(path) ? 0755 : 0644);
    }
}

// The paths of those the second user could open.
std::string OpenedByAnotherUser(const std::vector<stdfs::path>& entries)
{
    int toParent[2];
    if (pipe(toParent) != 0)
    {
        return "no pipe";
    }
    const pid_t child = fork();
    if (child == 0)
    {
        close(toParent[0]);
        std::string opened;
        if (!corvana::testing::BecomeUser(corvana::testing::kSecondUser))
        {
            opened = "the second user could not be taken\n";
        }
        for (const stdfs::path& path : entries)
        {
            const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
            {
                opened += path.string() + "\n";
                close(fd);
            }
        }
        static_cast<void>(write(toParent[1], opened.data(), opened.size()));
        _exit(0);
    }
    close(toParent[1]);
    std::string opened;
    char buffer[4096];
    for (ssize_t n; (n = read(toParent[0], buffer, sizeof buffer)) > 0;)
    {
        opened.append(buffer, static_cast<std::size_t>(n));
    }
    close(toParent[0]);
    waitpid(child, nullptr, 0);
    return opened;
}

TEST(PrivateFiles, AWholeRunLeavesNothingOfTheUsersOpenToOthers)
{
    const bool bTwoUsers = corvana::testing::CanActAsOtherUsers();
    corvana::testing::ScopedRoot root(false, corvana::testing::FolderOtherUsersReach());
    if (bTwoUsers)
    {
        ASSERT_TRUE(corvana::testing::ShareRootWith(root.Root(), {corvana::testing::kSecondUser}));
    }
    const corvana::testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Running());
    // On a session bus, the address-book service the program asks for runs
    // with folders of this test's own, not those the bus was started with.
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"); bus && *bus)
    {
        static_cast<void>(corvana::testing::EdsService::Get(nullptr));
    }
    // The program's own tree, with a home as useradd and a desktop session
    // leave it: open to all, its XDG folders there.
    const stdfs::path run = root.Root() / "tsy";
    const stdfs::path home = run / "home";
    for (const char* folder : {".local/share", ".local/state", ".config", ".cache"})
    {
        stdfs::create_directories(home / folder);
    }
    stdfs::create_directories(run / "tmp");
    stdfs::create_directories(run / "runtime");
    for (const stdfs::path& folder : {run, home, home / ".local", home / ".local/share",
                                      home / ".local/state", home / ".config", home / ".cache"})
    {
        chmod(folder.c_str(), 0755);
    }
    chmod((run / "runtime").c_str(), 0700);

    for (const char* umask : {"022", "000"})
    {
        SCOPED_TRACE(std::string("umask ") + umask);
        if (std::string(umask) == "000")
        {
            OpenAsAnOlderVersionLeftIt(home);
        }
        const corvana::testing::ProgramOutput result = corvana::testing::RunForOutput(xvfb.Command(
            {"QT_QPA_PLATFORM=xcb", "ASAN_OPTIONS=detect_leaks=0", "TSY_SCRIPT_NO_SECOND=1",
             "CORVANA_ROOT=" + run.string(), "HOME=" + home.string(),
             "TMPDIR=" + (run / "tmp").string(), "XDG_RUNTIME_DIR=" + (run / "runtime").string()},
            {"/bin/sh", "-c", std::string("umask ") + umask + " && exec \"$@\"", "sh",
             std::string(CORVANA_BUILD_DIR_PATH) + "/bin/TSY-simulated", "--script",
             (root.Root() / "shot-").string()},
            std::chrono::seconds(300)));
        ASSERT_TRUE(result.Succeeded()) << result.output;
        // The run wrote what a run writes: settings, databases, logs, the
        // phone's playlist folders.
        const Walked walked = WalkTheUsersFolders(home);
        for (const char* made : {"Corvana/Corvana Tessaly Dare/Application.config",
                                 "Corvana/Corvana Tessaly Dare/Default.config",
                                 "Corvana/Corvana Tessaly Dare/Database/pim.db",
                                 "Corvana/Corvana Tessaly/Log/DeviceAccess.log"})
        {
            EXPECT_TRUE(stdfs::exists(home / ".local/share" / made)) << made;
        }
        EXPECT_TRUE(stdfs::exists(home / "Documents/CorvanaTessaly/Back-up"));
        EXPECT_EQ(walked.open, "");
        if (bTwoUsers)
        {
            EXPECT_EQ(OpenedByAnotherUser(walked.entries), "");
        }
    }
}
} // namespace
