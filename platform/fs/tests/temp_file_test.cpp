#include "platform/base/last_error.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/owned_temp_folder.h"
#include "platform/fs/temp_file.h"
#include "testing/scoped_root.h"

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

// Only the folders whose maker is gone are swept: one of a process that
// ended, an old one without an owner; a live process's and a new one
// without an owner (its maker may be writing it) stay, as do other names.
TEST(TempFile, SweptAreTheOwnedFoldersOfProcessesThatAreGone)
{
    corvana::testing::ScopedRoot root;
    const auto mine = CreateOwnedTempFolder("PimSync");
    ASSERT_TRUE(mine);
    pid_t child = 0;
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    ASSERT_EQ(posix_spawn(&child, program, nullptr, nullptr, argv, environ), 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const auto dead = CreateTempFolder({}, "PimSync");
    const auto old = CreateTempFolder({}, "PimSync");
    const auto fresh = CreateTempFolder({}, "PimSync");
    const auto other = CreateTempFolder({}, "Other");
    ASSERT_TRUE(dead && old && fresh && other);
    std::ofstream(*dead / "owner") << child << " 1\n";
    stdfs::last_write_time(*old, stdfs::file_time_type::clock::now() - std::chrono::hours(2));
    std::ofstream(*other / "owner") << child << " 1\n";
    EXPECT_EQ(SweepOrphanedTempFolders("PimSync"), 2);
    EXPECT_TRUE(stdfs::exists(*mine));
    EXPECT_FALSE(stdfs::exists(*dead));
    EXPECT_FALSE(stdfs::exists(*old));
    EXPECT_TRUE(stdfs::exists(*fresh));
    EXPECT_TRUE(stdfs::exists(*other));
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
