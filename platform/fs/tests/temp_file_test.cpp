#include "platform/base/last_error.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/owned_temp_folder.h"
#include "platform/fs/paths.h"
#include "platform/fs/temp_file.h"
#include "testing/child_process.h"
#include "testing/other_users.h"
#include "testing/private_mounts.h"
#include "testing/scoped_root.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::fs
{
namespace
{
namespace stdfs = std::filesystem;

TEST(TempFile, UniquePrivateFilesInTheGivenOrTempFolder)
{
    corvana::testing::ScopedRoot root;
    auto a = CreateTempFile({}, "Contact");
    auto b = CreateTempFile({}, "Contact");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(a->parent_path(), GetKnownFolder(KnownFolder::Temp));
    EXPECT_EQ(a->filename().string().rfind("Contact", 0), 0u);
    struct stat info
    {
    };
    ASSERT_EQ(stat(a->c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);

    auto folder = CreateTempFolder(root.Root(), "work");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(stdfs::is_directory(*folder));
    EXPECT_EQ(folder->parent_path(), root.Root());
}

// Only the folders whose owner holds them no more are swept: one whose
// owner file names a process (even a live one, or one whose id came back)
// that holds no lock, an old one without an owner file or with one never
// written; a held one, a new one whose owner file is missing or not yet
// written (its maker may be writing it), another user's and other names stay.
TEST(TempFile, SweptAreTheOwnedFoldersThatNoOwnerHolds)
{
    corvana::testing::ScopedRoot root;
    COwnedTempFolder mine;
    ASSERT_TRUE(mine.Create("PimSync"));
    struct Case
    {
        const char* name;
        const char* owner; // the owner file's text; none when null
        bool old;
        bool otherUser;
        bool swept;
    };
    const std::string live = std::to_string(getpid()) + " 1\n";
    const Case cases[] = {
        {"a live process's id, unlocked", live.c_str(), false, false, true},
        {"no owner file, old", nullptr, true, false, true},
        {"an owner file never written, old", "", true, false, true},
        {"no owner file, new", nullptr, false, false, false},
        {"an owner file not yet written, new", "", false, false, false},
        {"another user's, unlocked", live.c_str(), true, true, false},
    };
    const bool others = corvana::testing::CanActAsOtherUsers();
    std::vector<std::pair<const Case*, stdfs::path>> folders;
    for (const Case& c : cases)
    {
        if (c.otherUser && !others)
        {
            continue;
        }
        const auto folder = CreateTempFolder({}, "PimSync");
        ASSERT_TRUE(folder);
        if (c.owner)
        {
            std::ofstream(*folder / "owner") << c.owner;
        }
        if (c.old)
        {
            stdfs::last_write_time(*folder,
                                   stdfs::file_time_type::clock::now() - std::chrono::hours(2));
        }
        if (c.otherUser)
        {
            ASSERT_EQ(
                lchown(folder->c_str(), corvana::testing::kFirstUser, corvana::testing::kFirstUser),
                0);
        }
        folders.emplace_back(&c, *folder);
    }
    const auto other = CreateTempFolder({}, "Other");
    ASSERT_TRUE(other);
    EXPECT_EQ(SweepOrphanedTempFolders("PimSync"), 3);
    EXPECT_TRUE(stdfs::exists(mine.Path()));
    EXPECT_TRUE(stdfs::exists(*other));
    for (const auto& [c, folder] : folders)
    {
        EXPECT_EQ(stdfs::exists(folder), !c->swept) << c->name;
    }
    const stdfs::path held = mine.Path();
    mine.Remove();
    EXPECT_FALSE(stdfs::exists(held));
}

// The owner is asked by its lock, not by its process id: a folder held by a
// process in a PID namespace of its own (with its own /proc, as a sandbox
// or a container has, where the id it wrote names another process here)
// stays while it lives, and is swept once it is killed.
TEST(TempFile, AFolderHeldFromAnotherPidNamespaceStaysUntilItsOwnerDies)
{
    corvana::testing::ScopedRoot root;
    // As root in a PID namespace of its own; otherwise also in a user
    // namespace, where this system allows one (else it cannot be done here).
    std::vector<std::string> args = corvana::testing::UnshareProcessesArgs();
    std::vector<std::string> probe = args;
    probe.push_back("true");
    const corvana::testing::ProgramOutput tried = corvana::testing::RunForOutput(
        probe, corvana::testing::ProgramInput(corvana::testing::ProgramErrors::kMerged));
    if (tried.exitCode != 0)
    {
        GTEST_SKIP() << "no PID namespace of its own here: " << tried.output;
    }
    args.push_back((ExecutableFolder() / "owned_folder_holder").string());
    args.push_back("PimSync");
    corvana::testing::SpawnedProgram owner(args);
    const std::optional<std::string> line = owner.ReadLine(std::chrono::seconds(20));
    ASSERT_TRUE(line.has_value()) << "the owner did not start in its namespace";
    const stdfs::path folder = *line;
    ASSERT_TRUE(stdfs::exists(folder / "owner"));
    std::ifstream recorded(folder / "owner");
    pid_t pid = 0;
    recorded >> pid;
    EXPECT_EQ(pid, 1) << "not in a PID namespace of its own";

    EXPECT_EQ(SweepOrphanedTempFolders("PimSync"), 0);
    EXPECT_TRUE(stdfs::exists(folder));

    // The owner is the child unshare forked; kill -9 it from here.
    std::ifstream children("/proc/" + std::to_string(owner.Pid()) + "/task/" +
                           std::to_string(owner.Pid()) + "/children");
    pid_t held = 0;
    ASSERT_TRUE(children >> held);
    ASSERT_EQ(kill(held, SIGKILL), 0);
    owner.Wait();
    EXPECT_EQ(SweepOrphanedTempFolders("PimSync"), 1);
    EXPECT_FALSE(stdfs::exists(folder));
}

TEST(TempFile, OpenFilesAreWritableAndNamed)
{
    corvana::testing::ScopedRoot root;
    int fd = -1;
    const auto name = OpenTempFile(root.Root(), ".a.mp3.part-", &fd);
    ASSERT_TRUE(name);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "abc", 3), 3);
    close(fd);
    EXPECT_EQ(stdfs::file_size(*name), 3u);
    fd = -1;
    EXPECT_FALSE(OpenTempFile(root.Root() / "missing", "x", &fd));
    EXPECT_EQ(fd, -1);
}

TEST(TempFile, RefusesPrefixesThatLeaveTheFolder)
{
    corvana::testing::ScopedRoot root;
    EXPECT_FALSE(CreateTempFile(root.Root(), "../escape"));
    EXPECT_EQ(base::GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(CreateTempFile(root.Root() / "missing"));
    EXPECT_EQ(base::GetLastError(), ERROR_FILE_NOT_FOUND);
}
} // namespace
} // namespace platform::fs
