/*
 * Exercises the per-user folders and the copy-on-first-write of installed files against a real
 * file system. Reads resolve to the installed file until a write makes the user's copy, after
 * which both paths lead to that copy. Child processes play other users, competing writers and
 * writers killed midway, and share nothing with the parent but files and pipes. The parent judges
 * them by exit status and by what is left in the folder.
 */
#include "platform/base/last_error.h"
#include "platform/config/profile.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/user_files.h"
#include "testing/child_process.h"
#include "testing/other_users.h"
#include "testing/scoped_root.h"
#include "testing/syscall_filter.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::fs
{
namespace
{
namespace stdfs = std::filesystem;
using corvana::testing::RunInChild;

// A failed stat gives 0, so a comparison with 0700 or 0600 also proves that the path exists. The
// mask keeps the set-id and sticky bits, so a stray one of these fails the comparison too.
mode_t ModeOf(const stdfs::path& path)
{
    struct stat info
    {
    };
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A missing key reads as an empty string, the same as a key with an empty value. The buffer holds
// 64 bytes, so values checked through it must be short.
std::string Value(const stdfs::path& file, const char* key)
{
    char value[64] = {};
    config::GetPrivateProfileString("Settings", key, "", value, sizeof value, file.c_str());
    return value;
}

// Names and contents of every file below a folder.
std::set<std::string> Snapshot(const stdfs::path& folder)
{
    std::set<std::string> files;
    for (const auto& entry : stdfs::recursive_directory_iterator(folder))
    {
        // An entry whose content cannot be read is still listed, with "?" in place of the content,
        // so its appearing or vanishing changes the snapshot.
        files.insert(entry.path().string() + "=" + ReadFileContent(entry.path()).value_or("?"));
    }
    return files;
}

TEST(UserFolders, ArePrivateAndLieInTheirXdgFolders)
{
    corvana::testing::ScopedRoot root;
    const std::pair<UserFolder, const char*> cases[] = {
        {UserFolder::Data, "home/.local/share/corvana"},
        {UserFolder::State, "home/.local/state/corvana"},
        {UserFolder::Cache, "home/.cache/corvana"},
    };
    for (const auto& [folder, below] : cases)
    {
        EXPECT_EQ(GetUserFolder(folder), root.Root() / below);
        EXPECT_EQ(ModeOf(root.Root() / below), 0700u) << below;
    }
    // The loop above has already created this folder as 0700, so the next call meets an existing
    // folder with the wrong mode and not a missing one.
    chmod((root.Root() / "home/.local/state/corvana").c_str(), 0755);
    EXPECT_FALSE(GetUserFolder(UserFolder::State)); // opened to others: not taken
    EXPECT_EQ(base::GetLastError(), ERROR_ACCESS_DENIED);
}

// Runs the body as another user when the test may (the program folder is
// then one that user cannot write, as installed), else as the test's own.
void AsNonWriter(const corvana::testing::ScopedRoot& root, const std::function<int()>& body)
{
    const bool other = corvana::testing::CanActAsOtherUsers();
    if (other)
    {
        ASSERT_TRUE(corvana::testing::ShareRootWith(root.Root(), {corvana::testing::kFirstUser}));
    }
    // The user changes in the child alone, so the test process keeps its own identity and can
    // inspect the files afterwards. The body's result comes back as the exit code: 0 is success,
    // and other numbers tell which step failed.
    const corvana::testing::ChildOutcome outcome = RunInChild(
        [other] { return !other || corvana::testing::BecomeUser(corvana::testing::kFirstUser); },
        body);
    ASSERT_TRUE(outcome.prepared);
    EXPECT_EQ(outcome.exitCode, 0);
}

TEST(UserCopy, TheInstalledFileIsReadUntilTheFirstWriteCopiesIt)
{
    corvana::testing::ScopedRoot root(true, corvana::testing::FolderOtherUsersReach());
    const stdfs::path installed = root.ProgramFolder() / "CorvaHelperConfig.ini";
    std::ofstream(installed) << "[Settings]\nFirstTimeStartup=1\n";
    // The write bits go only after the file is in place, since nothing can be created in the
    // folder afterwards. Root ignores these bits, which is why the body runs as another user where
    // it can.
    chmod(root.ProgramFolder().c_str(), 0555);
    chmod(installed.c_str(), 0444);
    const std::set<std::string> before = Snapshot(root.ProgramFolder());

    AsNonWriter(root,
                [&]
                {
                    const CUserCopy copy(installed);
                    if (copy.ReadPath() != installed ||
                        Value(copy.ReadPath(), "FirstTimeStartup") != "1")
                    {
                        return 1;
                    }
                    const std::optional<stdfs::path> target = copy.WritePath();
                    if (!target || *target == installed ||
                        target->parent_path() != GetUserFolder(UserFolder::Data))
                    {
                        return 2;
                    }
                    // The second write asks for WritePath again on purpose. It must find the copy
                    // made by the first; a fresh copy of the installed file would bring
                    // FirstTimeStartup back to 1 and fail the check below.
                    if (!config::WritePrivateProfileString("Settings", "FirstTimeStartup", "0",
                                                           target->c_str()) ||
                        !config::WritePrivateProfileString("Settings", "ProxyServer", "proxy:8080",
                                                           copy.WritePath()->c_str()))
                    {
                        return 3;
                    }
                    if (copy.ReadPath() != *target || Value(*target, "FirstTimeStartup") != "0" ||
                        Value(*target, "ProxyServer") != "proxy:8080")
                    {
                        return 4;
                    }
                    // A file with no installed default starts empty, the user's alone.
                    const std::optional<stdfs::path> fresh =
                        CUserCopy(root.ProgramFolder() / "RegisteredDeviceList.txt").WritePath();
                    return fresh && ModeOf(*fresh) == 0600u ? 0 : 5;
                });

    EXPECT_EQ(Snapshot(root.ProgramFolder()), before);
    EXPECT_EQ(Value(installed, "FirstTimeStartup"), "1");
    // The copy lies in the home of whichever user ran the body, so the folder to inspect depends
    // on the same condition as in AsNonWriter.
    const stdfs::path home =
        corvana::testing::CanActAsOtherUsers()
            ? corvana::testing::HomeOfUser(root.Root(), corvana::testing::kFirstUser)
            : root.Root() / "home";
    EXPECT_EQ(ModeOf(home / ".local/share/corvana"), 0700u);
    EXPECT_EQ(ModeOf(home / ".local/share/corvana/CorvaHelperConfig.ini"), 0600u);
    // Gives the owner write permission again; without it, an owner other than root could not
    // remove the entries of this folder.
    chmod(root.ProgramFolder().c_str(), 0755);
}

TEST(UserCopy, FirstWritersAtOnceMakeOneCopyAndKeepEveryChange)
{
    corvana::testing::ScopedRoot root(true);
    const stdfs::path installed = root.ProgramFolder() / "VYX.ini";
    std::ofstream(installed) << "[Settings]\nInstalled=yes\n";
    const CUserCopy copy(installed);

    constexpr int kWriters = 8;
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> writers;
    for (int i = 0; i < kWriters; ++i)
    {
        const pid_t child = fork();
        if (child == 0)
        {
            // The read below returns only when no process holds the write end any more. Each child
            // inherits one, so a child that kept it open would block itself and the others for
            // good.
            close(start[1]);
            char c;
            static_cast<void>(read(start[0], &c, 1)); // all start when the pipe closes
            const std::optional<stdfs::path> target = copy.WritePath();
            const std::string key = "Writer" + std::to_string(i);
            // _exit ends the child without running destructors, so the scoped root that the parent
            // still uses is not torn down by a child.
            _exit(target && config::WritePrivateProfileString("Settings", key.c_str(), "done",
                                                              target->c_str())
                      ? 0
                      : 1);
        }
        writers.push_back(child);
    }
    close(start[0]);
    // Closes the parent's write end, the last one once the children have closed theirs, and so
    // lets the waiting writers go together.
    close(start[1]);
    for (const pid_t child : writers)
    {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const stdfs::path target = copy.UserPath();
    ASSERT_EQ(copy.ReadPath(), target);
    EXPECT_EQ(Value(target, "Installed"), "yes");
    for (int i = 0; i < kWriters; ++i)
    {
        // Each writer set a key of its own. A second copy laid over the first, or a profile write
        // based on old content, would show here as an empty value.
        EXPECT_EQ(Value(target, ("Writer" + std::to_string(i)).c_str()), "done") << i;
    }
    std::vector<std::string> left;
    for (const auto& entry : stdfs::directory_iterator(target.parent_path()))
    {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"VYX.ini"}); // no writer's temporary stays
    EXPECT_EQ(Value(installed, "Writer0"), "");
}
// First writers killed (kill -9) at random moments of their copy leave no
// temporary once the next write has run: with a file that has no name
// until it is the copy there is nothing to leave, and where the file
// system cannot make one (as on FAT; refused here by a system call filter)
// the next write sweeps the named temporary the killed writer held.
TEST(UserCopy, FirstWritersKilledOnTheWayLeaveNoTemporaryAfterTheNextWrite)
{
    constexpr int kKills = 150;
    for (const bool unnamed : {true, false})
    {
        SCOPED_TRACE(unnamed ? "files without a name" : "named temporaries only");
        corvana::testing::ScopedRoot root(true);
        const stdfs::path installed = root.ProgramFolder() / "CorvaHelperConfig.ini";
        // The heading with its newline is 11 bytes, the filler 50900 - 11 = 50889 and the last
        // newline 1, which makes the 50901 bytes checked after each kill.
        std::ofstream(installed) << "[Settings]\n" << std::string(50900 - 11, 'x') << "\n";
        const CUserCopy copy(installed);
        const stdfs::path target = copy.UserPath();
        ASSERT_FALSE(target.empty());
        // Fixed seeds repeat the same series of delays in each run, though where a kill lands in
        // the copy still depends on scheduling.
        std::mt19937 random(unnamed ? 3 : 4);
        int leftByKills = 0;
        int copiesMade = 0;
        for (int kill = 0; kill < kKills; ++kill)
        {
            stdfs::remove(target);
            int ready[2];
            ASSERT_EQ(pipe(ready), 0);
            const pid_t writer = fork();
            if (writer == 0)
            {
                close(ready[0]);
                // The filter is set in the child, so the parent's own WritePath after the kill
                // runs without it. The byte sent next tells the parent whether the filter took
                // hold, and that the writing is about to start.
                const bool filtered = unnamed || corvana::testing::RefuseUnnamedFiles();
                static_cast<void>(write(ready[1], filtered ? "1" : "0", 1));
                // First writes, one after another, until the kill.
                for (;;)
                {
                    // With the copy in place WritePath would return it without copying, so it is
                    // removed before each round to make every call a first write.
                    unlink(target.c_str());
                    static_cast<void>(copy.WritePath());
                }
            }
            // Without this the parent would hold a write end itself, and a child that died before
            // reporting would leave the read below waiting instead of returning 0.
            close(ready[1]);
            char filtered = '0';
            ASSERT_EQ(read(ready[0], &filtered, 1), 1);
            close(ready[0]);
            // The child loops until it is killed, so it must be ended and reaped before the skip
            // returns from the test.
            if (filtered != '1')
            {
                ::kill(writer, SIGKILL);
                waitpid(writer, nullptr, 0);
                GTEST_SKIP() << "no system call filter here";
            }
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(200, 3000)(random)));
            ASSERT_EQ(::kill(writer, SIGKILL), 0);
            int status = 0;
            ASSERT_EQ(waitpid(writer, &status, 0), writer);
            ASSERT_TRUE(WIFSIGNALED(status));
            std::vector<std::string> left;
            for (const auto& entry : stdfs::directory_iterator(target.parent_path()))
            {
                left.push_back(entry.path().filename().string());
            }
            // A folder holds a name once at most, so this adds 0 or 1. The rest counts as left
            // over: a copy and one temporary give a size of 2, a count of 1 and 1 left.
            copiesMade += std::count(left.begin(), left.end(), target.filename().string());
            leftByKills +=
                static_cast<int>(left.size()) -
                static_cast<int>(std::count(left.begin(), left.end(), target.filename().string()));

            // WritePath sweeps before it looks for the copy, so a leftover goes even when the
            // killed writer had already finished its copy.
            ASSERT_TRUE(copy.WritePath());
            left.clear();
            for (const auto& entry : stdfs::directory_iterator(target.parent_path()))
            {
                left.push_back(entry.path().filename().string());
            }
            ASSERT_EQ(left, std::vector<std::string>{target.filename().string()})
                << "after kill " << kill;
            // The copy gets its name only after the whole content is written and synced, so a kill
            // leaves either no copy or a full one.
            EXPECT_EQ(stdfs::file_size(target), 50901u) << "a partial copy after kill " << kill;
        }
        // With named temporaries the number left depends on where the kills land, so it is printed
        // and not checked.
        if (unnamed)
        {
            EXPECT_EQ(leftByKills, 0);
        }
        std::cout << (unnamed ? "files without a name: " : "named temporaries: ") << kKills
                  << " kills, " << leftByKills << " left a temporary until the next write, "
                  << copiesMade << " found the copy made\n";
    }
}
} // namespace
} // namespace platform::fs
