#include "platform/fs/drive_type.h"
#include "testing/child_process.h"
#include "testing/private_mounts.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/mount.h>

namespace platform::fs
{
namespace
{
namespace stdfs = std::filesystem;

constexpr const char* kMountinfo =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "30 22 0:5 / /proc rw - proc proc rw\n"
    "31 22 0:30 / /tmp rw shared:5 - tmpfs tmpfs rw\n"
    "40 22 8:17 / /media/user/PHONE\\040CARD rw,nosuid shared:9 - vfat /dev/sdb1 rw\n"
    "41 22 11:0 / /media/user/DISC ro - iso9660 /dev/sr0 ro\n"
    "42 22 0:50 / /mnt/share rw - cifs //server/share rw\n"
    "43 22 0:51 / /mnt/share/inner rw - fuse.sshfs host:/x rw\n"
    "44 22 8:33 / /data rw - xfs /dev/sdc1 rw\n"
    "45 22 8:2 / /tmp/over rw - ext4 /dev/sda2 rw\n"
    "46 22 0:52 / /tmp/over rw - nfs4 host:/y rw\n"
    "garbage line\n";

// A sysfs tree with a fixed disk (sda), a removable one (sdb, partition
// sdb1) and a fixed disk (sdc) behind symbolic links, as the kernel has them.
class DriveType : public testing::Test
{
protected:
    void SetUp() override
    {
        Disk("sda", "8:0", "8:2", "0");
        Disk("sdb", "8:16", "8:17", "1");
        Disk("sdc", "8:32", "8:33", "0");
    }

    void Disk(const std::string& name, const std::string& whole, const std::string& part,
              const char* removable)
    {
        stdfs::path disk = m_sys / "devices/pci0000:00/block" / name;
        stdfs::create_directories(disk / (name + "1"));
        std::ofstream(disk / "removable") << removable << "\n";
        std::ofstream(disk / (name + "1") / "partition") << "1\n";
        stdfs::create_directories(m_sys / "dev/block");
        stdfs::create_directory_symlink(disk, m_sys / "dev/block" / whole);
        stdfs::create_directory_symlink(disk / (name + "1"), m_sys / "dev/block" / part);
    }

    corvana::testing::ScopedRoot m_root;
    stdfs::path m_sys = m_root.Root() / "sys";
};

TEST_F(DriveType, ClassifiesTheMountHoldingThePath)
{
    const struct
    {
        const char* path;
        UINT type;
    } cases[] = {
        {"/home/user/Music", DRIVE_FIXED},
        {"/", DRIVE_FIXED},
        {"/media/user/PHONE CARD/DCIM", DRIVE_REMOVABLE},
        {"/media/user/PHONE", DRIVE_FIXED}, // a prefix of the mount's name is not inside it
        {"/media/user/DISC/track.cda", DRIVE_CDROM},
        {"/mnt/share/doc", DRIVE_REMOTE},
        {"/mnt/share/inner/doc", DRIVE_REMOTE},
        {"/data/x", DRIVE_FIXED},
        {"/tmp/file", DRIVE_RAMDISK},
        {"/tmp/over/f", DRIVE_REMOTE}, // the later mount over the same point wins
        {"/proc/self", DRIVE_UNKNOWN},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(GetDriveTypeFrom(c.path, kMountinfo, m_sys), c.type) << c.path;
    }
    EXPECT_EQ(GetDriveTypeFrom("/x", "", m_sys), DRIVE_UNKNOWN);
}

// A chroot's table (a container's without a root mount): its root lies
// inside a mount the table cannot show, so no mount holds the folders on
// it; they are on a fixed drive, the mounts made in it as they are.
TEST_F(DriveType, AFolderOfAChrootsRootIsOnAFixedDrive)
{
    constexpr const char* kChroot = "501 500 0:60 / /proc rw - proc proc rw\n"
                                    "502 500 0:5 / /dev rw - devtmpfs udev rw\n"
                                    "503 500 0:61 / /tmp rw - tmpfs tmpfs rw\n"
                                    "504 500 8:17 / /media/card rw - vfat /dev/sdb1 rw\n";
    const struct
    {
        const char* path;
        UINT type;
    } cases[] = {
        {"/root/clone/build", DRIVE_FIXED},     {"/", DRIVE_FIXED},
        {"/tmp/corvana-test-x", DRIVE_RAMDISK}, {"/proc/self", DRIVE_UNKNOWN},
        {"/media/card/DCIM", DRIVE_REMOVABLE},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(GetDriveTypeFrom(c.path, kChroot, m_sys), c.type) << c.path;
    }
}

// The same in a chroot of the test's own, through the process's own table.
TEST(DriveTypeLive, AFolderOfAChrootsRootIsOnAFixedDrive)
{
    corvana::testing::ScopedRoot root;
    const stdfs::path tree = root.Root() / "chroot";
    stdfs::create_directories(tree / "proc");
    stdfs::create_directories(tree / "root/clone");
    const corvana::testing::ChildOutcome outcome = corvana::testing::RunInChild(
        [&]
        {
            return corvana::testing::MakeMountsPrivate() &&
                   mount("proc", (tree / "proc").c_str(), "proc", 0, nullptr) == 0 &&
                   chroot(tree.c_str()) == 0 && chdir("/") == 0;
        },
        []
        {
            return GetDriveType("/root/clone") == DRIVE_FIXED && GetDriveType("/") == DRIVE_FIXED &&
                           GetDriveType("/proc") == DRIVE_UNKNOWN
                       ? 0
                       : 1;
        });
    if (!outcome.prepared)
    {
        GTEST_SKIP() << "no mount namespace and chroot of its own for the test";
    }
    EXPECT_FALSE(outcome.signalled);
    EXPECT_EQ(outcome.exitCode, 0);
}

TEST(DriveTypeLive, MissingPathHasNoRoot)
{
    EXPECT_EQ(GetDriveType("/no/such/path/anywhere"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveType("/proc"), DRIVE_UNKNOWN);
}
} // namespace
} // namespace platform::fs
