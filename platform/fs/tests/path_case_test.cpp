/*
 * Tests whether the letter case of a path matters, decided by the file system that holds it, and
 * how comparing and keying follow that rule. The first test uses a fixed mount table, the second
 * the machine's real mounts, and the third passes the rule in directly.
 */
#include "platform/fs/path_case.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>

namespace platform::fs
{
namespace
{
// The table writes a space as \040, so the second mount point is "PHONE CARD". An ext4 mount lies
// inside that vfat one.
constexpr const char* kCardMounts =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "40 22 8:17 / /media/user/PHONE\\040CARD rw - vfat /dev/sdb1 rw\n"
    "41 22 8:18 / /media/user/BIG rw - exfat /dev/sdb2 rw\n"
    "42 22 0:60 / /media/user/WIN rw - fuseblk /dev/sdc1 rw\n"
    "43 22 8:19 / /media/user/PHONE\\040CARD/inner rw - ext4 /dev/sdd1 rw\n";

TEST(PathCase, FollowsTheFileSystemHoldingThePath)
{
    // The deepest mount holding the path decides, so inner is exact within a folded card. "PHONE
    // CARDS" only begins like the card's name and falls to the root's ext4.
    const struct
    {
        const char* path;
        PathCase rule;
    } cases[] = {
        {"/home/user/Music/Song.mp3", PathCase::Exact},
        {"/media/user/PHONE CARD/Music/a.mp3", PathCase::Folded},
        {"/media/user/PHONE CARD", PathCase::Folded},
        {"/media/user/PHONE CARDS/x", PathCase::Exact},
        {"/media/user/BIG/DCIM", PathCase::Folded},
        {"/media/user/WIN/Users", PathCase::Folded},
        {"/media/user/PHONE CARD/inner/x", PathCase::Exact},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(PathCaseFrom(c.path, kCardMounts), c.rule) << c.path;
    }
}

TEST(PathCase, ATreeOfTheTestsOwnIsExactEvenBeforeItsFileExists)
{
    corvana::testing::ScopedRoot root;
    const auto file = root.Root() / "Music" / "Song.mp3";
    // The tests' temporary trees live on the machine's own file systems.
    if (PathCaseOf(root.Root()) == PathCase::Folded)
    {
        GTEST_SKIP() << "the temporary folder is on a case-folding file system";
    }
    // Neither the file nor its Music folder exists yet, so the answer has to come from a folder
    // above them.
    EXPECT_EQ(PathCaseOf(file), PathCase::Exact);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "x";
    EXPECT_EQ(PathCaseOf(file), PathCase::Exact);
}

TEST(PathCase, ComparesAndKeysByTheRule)
{
    EXPECT_FALSE(SamePath(u"/m/Song.mp3", u"/m/song.mp3", PathCase::Exact));
    EXPECT_TRUE(SamePath(u"/m/Song.mp3", u"/m/song.mp3", PathCase::Folded));
    // Folding has to reach beyond ASCII letters.
    EXPECT_TRUE(SamePath(u"Ärger", u"äRGER", PathCase::Folded));
    EXPECT_NE(ComparePaths(u"A", u"a", PathCase::Exact), 0);
    EXPECT_EQ(ComparePaths(u"A", u"a", PathCase::Folded), 0);
    // Folded order compares a with b; by plain code units B (0x42) would come before a (0x61).
    EXPECT_LT(ComparePaths(u"a", u"B", PathCase::Folded), 0);
    // Keys have to agree with SamePath under the same rule, or a lookup by key would miss or merge
    // files.
    EXPECT_NE(PathKey(u"Song", PathCase::Exact), PathKey(u"song", PathCase::Exact));
    EXPECT_EQ(PathKey(u"Song", PathCase::Folded), PathKey(u"song", PathCase::Folded));
}
} // namespace
} // namespace platform::fs
