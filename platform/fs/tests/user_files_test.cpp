#include "platform/base/last_error.h"
#include "platform/config/profile.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/user_files.h"
#include "testing/child_process.h"
#include "testing/other_users.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::fs
{
namespace
{
namespace stdfs = std::filesystem;
using corvana::testing::RunInChild;

mode_t ModeOf(const stdfs::path& path)
{
    struct stat info
    {
    };
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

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
    const stdfs::path home =
        corvana::testing::CanActAsOtherUsers()
            ? corvana::testing::HomeOfUser(root.Root(), corvana::testing::kFirstUser)
            : root.Root() / "home";
    EXPECT_EQ(ModeOf(home / ".local/share/corvana"), 0700u);
    EXPECT_EQ(ModeOf(home / ".local/share/corvana/CorvaHelperConfig.ini"), 0600u);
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
            close(start[1]);
            char c;
            static_cast<void>(read(start[0], &c, 1)); // all start when the pipe closes
            const std::optional<stdfs::path> target = copy.WritePath();
            const std::string key = "Writer" + std::to_string(i);
            _exit(target && config::WritePrivateProfileString("Settings", key.c_str(), "done",
                                                              target->c_str())
                      ? 0
                      : 1);
        }
        writers.push_back(child);
    }
    close(start[0]);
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
} // namespace
} // namespace platform::fs
