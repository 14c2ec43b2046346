#include "platform/device/mount_table.h"

#include <gtest/gtest.h>

namespace platform::device
{
namespace
{
TEST(MountInfo, ParsesEntriesAndUnescapesNames)
{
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
    EXPECT_TRUE(entries[1].readOnly);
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
    EXPECT_EQ(table.LetterOf("/m/c"), 'D');

    EXPECT_EQ(ToNativePath("E:\\Music\\a b.mp3"), "/m/b/Music/a b.mp3");
    EXPECT_EQ(ToNativePath("e:\\"), "/m/b/");
    EXPECT_EQ(ToNativePath("/home/u\\x"), "/home/u/x");
    EXPECT_FALSE(ToNativePath("Q:\\x"));
    EXPECT_EQ(ToDrivePath("/m/b/Music/a.mp3"), "E:\\Music\\a.mp3");
    EXPECT_EQ(ToDrivePath("/m/bb/x"), "/m/bb/x");
    table.Update({});
}

TEST(DriveLetterTableTest, AFileIsNamedByTheInnermostVolumeThatHoldsIt)
{
    DriveLetterTable& table = DriveLetterTable::Instance();
    table.Update({"/", "/media/u/phone", "/media"});
    EXPECT_EQ(ToDrivePath("/media/u/phone/Music/a.mp3"), "E:\\Music\\a.mp3");
    EXPECT_EQ(ToDrivePath("/media/u/other.mp3"), "F:\\u\\other.mp3");
    EXPECT_EQ(ToDrivePath("/home/u/a.mp3"), "D:\\home\\u\\a.mp3");
    table.Update({});
}
} // namespace
} // namespace platform::device
