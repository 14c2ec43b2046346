/*
 * Checks how mounts are read from the kernel's table and how mount points become drive letters and
 * back. The parser gets fixed text, while the live table is tested with a real mount made in a
 * forked child. The letter table is one shared instance, so its tests empty it when they finish,
 * or their letters would carry over into later tests.
 */
#include "platform/device/mount_table.h"
#include "platform/fs/drive_type.h"
#include "testing/private_mounts.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::device
{
namespace
{
TEST(MountInfo, ParsesEntriesAndUnescapesNames)
{
    // Lines that can't be read, the garbage and the one with minor "x", are skipped without losing
    // the good line between them; "\040" is the octal escape of a blank.
    const char* text =
        "36 35 98:0 /mnt1 /mnt/parent\\040dir rw,noatime master:1 - ext3 /dev/root rw\n"
        "garbage line\n"
        "40 35 8:17 / /media/u/PHONE ro,nosuid - vfat /dev/sdb1 rw\n"
        "41 35 8:x / /bad rw - vfat /dev/sdc rw\n";
    const auto entries = ParseMountInfo(text);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].major, 98u);
    EXPECT_EQ(entries[0].mountPoint, "/mnt/parent dir");
    EXPECT_FALSE(entries[0].readOnly);
    EXPECT_EQ(entries[1].minor, 17u);
    EXPECT_EQ(entries[1].fsType, "vfat");
    EXPECT_EQ(entries[1].source, "/dev/sdb1");
    // The mount's own options say "ro" although the file system's options at the end say "rw"; the
    // mount's decide.
    EXPECT_TRUE(entries[1].readOnly);
}

bool Lists(const std::string& point)
{
    const std::vector<MountEntry> mounts = ReadMountInfo();
    return std::any_of(mounts.begin(), mounts.end(),
                       [&](const MountEntry& m) { return m.mountPoint == point; });
}

// The table is kept between questions: a mount or an unmount made since the
// last one must still be seen, also by a forked child, whose table is its
// own (here in a mount namespace of its own, so the test's mounts stay in it).
TEST(MountInfo, SeesMountsMadeSinceItLastLooked)
{
    corvana::testing::ScopedRoot root;
    const std::filesystem::path folder = root.Root() / "mounted";
    std::filesystem::create_directories(folder);
    constexpr int kUnprivileged = 77;
    ASSERT_FALSE(Lists(folder.string())); // the parent's table, inherited by the child
    const pid_t child = fork();
    if (child == 0)
    {
        if (!corvana::testing::MakeMountsPrivate())
        {
            // _exit leaves without running the exit handlers inherited from the test program, and
            // this code tells the parent to skip.
            _exit(kUnprivileged);
        }
        if (Lists(folder.string()) || mount("none", folder.c_str(), "tmpfs", 0, nullptr) != 0)
        {
            _exit(1);
        }
        // Asked twice, so that both the first look after the change and a repeat without one are
        // right.
        const bool seen = Lists(folder.string()) && Lists(folder.string()) &&
                          platform::fs::GetDriveType(folder) == platform::fs::DRIVE_RAMDISK;
        const bool unmounted = umount(folder.c_str()) == 0;
        _exit(seen && unmounted && !Lists(folder.string()) ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kUnprivileged)
    {
        GTEST_SKIP() << "no mount namespace of its own for the test";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: seen before its mount; 2: not seen after a change";
}

TEST(DriveLetterTableTest, GivesLowestFreeLettersAndKeepsThemWhileMounted)
{
    DriveLetterTable& table = DriveLetterTable::Instance();
    table.Update({"/m/a", "/m/b"});
    EXPECT_EQ(table.LetterOf("/m/a"), 'D');
    EXPECT_EQ(table.LetterOf("/m/b"), 'E');
    table.Update({"/m/b", "/m/c"});
    EXPECT_EQ(table.LetterOf("/m/a"), 0);
    EXPECT_EQ(table.LetterOf("/m/b"), 'E');
    // The letter of "/m/a" is freed before new ones are given, so "/m/c" gets D while "/m/b" stays
    // at E.
    EXPECT_EQ(table.LetterOf("/m/c"), 'D');

    EXPECT_EQ(ToNativePath("E:\\Music\\a b.mp3"), "/m/b/Music/a b.mp3");
    EXPECT_EQ(ToNativePath("e:\\"), "/m/b/");
    EXPECT_EQ(ToNativePath("/home/u\\x"), "/home/u/x");
    EXPECT_FALSE(ToNativePath("Q:\\x"));
    EXPECT_EQ(ToDrivePath("/m/b/Music/a.mp3"), "E:\\Music\\a.mp3");
    // "/m/b" is a prefix of this text but not a parent folder, so the path stays as it is.
    EXPECT_EQ(ToDrivePath("/m/bb/x"), "/m/bb/x");
    table.Update({});
}

TEST(DriveLetterTableTest, AFileIsNamedByTheInnermostVolumeThatHoldsIt)
{
    DriveLetterTable& table = DriveLetterTable::Instance();
    // Letters go by list order: D, E, F. The outer "/media" comes after the phone's folder, so
    // neither the first nor the last match would do for every path below; the longest must win.
    table.Update({"/", "/media/u/phone", "/media"});
    EXPECT_EQ(ToDrivePath("/media/u/phone/Music/a.mp3"), "E:\\Music\\a.mp3");
    EXPECT_EQ(ToDrivePath("/media/u/other.mp3"), "F:\\u\\other.mp3");
    EXPECT_EQ(ToDrivePath("/home/u/a.mp3"), "D:\\home\\u\\a.mp3");
    table.Update({});
}
} // namespace
} // namespace platform::device
