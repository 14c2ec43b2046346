/*
 * Checks the device tree and the queries built on it against a simulated phone with internal
 * storage on a partition, a card used as a whole disk, and a computer's disk beside them. Tests
 * find nodes by instance id in a snapshot, take drive letters from the volume nodes, and pass
 * these or interface paths to the query functions. A snapshot keeps its nodes when devices change
 * later, so the tests take a new one to see a change. The last fixture class loads no phone and
 * feeds the backend unreadable fixture text.
 */
#include "platform/device/device_queries.h"
#include "platform/device/identity.h"
#include "platform/fs/drive_type.h"
#include "testing/child_process.h"
#include "testing/device/simulated_devices.h"
#include "testing/scoped_root.h"
#include "testing/small_file_system.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace platform::device
{
namespace
{
constexpr const char* kPhoneInstance = "USB\\VID_1A2B&PID_3C4D\\A1B2C3D4E5";
// A disk's id ends in the phone's serial and the LUN, so &0 is the internal storage and &1 the
// card; blanks in the product become underscores.
constexpr const char* kLun0 = "USBSTOR\\DISK&VEN_Corvana&PROD_RW512_Storage&REV_1.00\\A1B2C3D4E5&0";
constexpr const char* kLun1 = "USBSTOR\\DISK&VEN_Corvana&PROD_RW512_Card&REV_1.00\\A1B2C3D4E5&1";

class PhoneTree : public corvana::testing::SimulatedDevicesTest
{
protected:
    void SetUp() override
    {
        SimulatedDevicesTest::SetUp();
        LoadDevices("phone.fixture");
    }
};

TEST_F(PhoneTree, NamesNodesInTheWindowsForms)
{
    const DeviceTree tree = Snapshot();
    const DeviceNode* phone = tree.Find(kPhoneInstance);
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->usbInterfaces.size(), 4u);
    EXPECT_TRUE(tree.Find("USB\\VID_1A2B&PID_3C4D&MI_01\\A1B2C3D4E5&0001"));
    const DeviceNode* disk = tree.Find(kLun0);
    ASSERT_TRUE(disk);
    // The disk hangs on interface 0 of the phone, not on the phone itself, so code looking for the
    // phone has to climb more than one level.
    EXPECT_EQ(disk->parentId, "USB\\VID_1A2B&PID_3C4D&MI_00\\A1B2C3D4E5&0000");
    EXPECT_TRUE(tree.IsDescendantOf(kLun1, kPhoneInstance));
    // The second argument is the partition number: 1 for the internal storage's first partition, 0
    // for the card, whose volume fills the whole disk.
    EXPECT_TRUE(tree.Find(VolumeInstanceId(kLun0, 1)));
    EXPECT_TRUE(tree.Find(VolumeInstanceId(kLun1, 0)));
    EXPECT_FALSE(tree.IsDescendantOf(kPhoneInstance, kLun0));
}

TEST_F(PhoneTree, ExposesTheInterfaceClassesOfTheTable)
{
    struct Case
    {
        std::string_view classGuid;
        std::size_t count;
    };
    // The three disks are the phone's two and the computer's one, with one volume on each. The
    // zeros matter too: a class without a match must give an empty list.
    for (const Case& c :
         {Case{kClassUsbDevice, 2}, Case{kClassUsbHub, 1}, Case{kClassDisk, 3},
          Case{kClassVolume, 3}, Case{kClassPortableDevice, 1}, Case{kClassModem, 1},
          Case{kClassNetworkAdapter, 1}, Case{kClassAdb, 0}, Case{kClassStillImage, 0}})
    {
        EXPECT_EQ(PresentInterfaces(c.classGuid).size(), c.count) << c.classGuid;
    }
    EXPECT_EQ(FirstInterfaceOfDevice(kClassModem, "TTY\\ttyACM0"),
              MakeInterfacePath("TTY\\ttyACM0", kClassModem));
    const std::string diskPath = MakeInterfacePath(kLun0, kClassDisk);
    EXPECT_EQ(InstanceOfInterface(kClassDisk, diskPath), kLun0);
    // The class asked for must be the one in the path, so a disk's path gets no answer as a
    // volume.
    EXPECT_FALSE(InstanceOfInterface(kClassVolume, diskPath));

    // Where portable devices cannot be reached, the MTP interface is a still image.
    Devices().SetPortableDevicesSupported(false);
    EXPECT_EQ(PresentInterfaces(kClassPortableDevice).size(), 0u);
    EXPECT_EQ(PresentInterfaces(kClassStillImage).size(), 1u);
}

TEST_F(PhoneTree, AnswersStorageQueriesForDrivesAndInterfaces)
{
    const DeviceTree tree = Snapshot();
    const DeviceNode* internal = tree.Find(VolumeInstanceId(kLun0, 1));
    const DeviceNode* card = tree.Find(VolumeInstanceId(kLun1, 0));
    ASSERT_TRUE(internal && card && internal->driveLetter && card->driveLetter);
    const std::string drive = DriveRoot(internal->driveLetter);

    EXPECT_EQ(GetDriveType(internal->driveLetter), fs::DRIVE_REMOVABLE);
    EXPECT_EQ(GetStorageProperties(drive)->serial, "0");
    // The first two characters are the letter and colon, so the queries are asked with "X:\",
    // "\\?\X:" and "\\.\X:", and must take each form.
    EXPECT_EQ(GetStorageProperties("\\\\?\\" + drive.substr(0, 2))->product, "RW512 Storage");
    // A volume answers with the number of the disk it lies on, which is how a drive letter is
    // matched to a disk's interface path; the card, being another disk, must differ.
    EXPECT_EQ(GetStorageDeviceNumber("\\\\.\\" + drive.substr(0, 2))->deviceNumber,
              GetStorageDeviceNumber(MakeInterfacePath(kLun0, kClassDisk))->deviceNumber);
    EXPECT_NE(GetStorageDeviceNumber(DriveRoot(card->driveLetter))->deviceNumber,
              GetStorageDeviceNumber(drive)->deviceNumber);
    EXPECT_EQ(GetHotplugInfo(drive), true);
    EXPECT_EQ(GetVolumeRootPath(internal->interfaces.front().path), drive);
    EXPECT_EQ(GetVolumeInformation(internal->driveLetter)->serialNumber, 0x1A2B3C4Du);
    EXPECT_EQ(GetVolumeInformation(internal->driveLetter)->label, "PHONE");
    std::filesystem::create_directories(*Devices().FolderOf("phone.internal") + "/Music");
    const auto space = GetDiskFreeSpace(drive + "Music");
    ASSERT_TRUE(space);
    EXPECT_GT(space->total, 0u);
    EXPECT_FALSE(GetDiskFreeSpace(drive + "Nowhere")) << "the folder must exist";
    EXPECT_FALSE(GetStorageDeviceNumber("Q:"));

    const DeviceNode* pc =
        tree.Find(VolumeInstanceId(OtherDiskInstanceId("ATA", "Samsung SSD", "pcdisk"), 1));
    ASSERT_TRUE(pc && pc->driveLetter);
    EXPECT_EQ(GetDriveType(pc->driveLetter), fs::DRIVE_FIXED);
    EXPECT_EQ(GetHotplugInfo(DriveRoot(pc->driveLetter)), false);

    ASSERT_TRUE(Devices().SetMedia("phone.lun1", false));
    EXPECT_FALSE(GetVolumeInformation(card->driveLetter));
    // Compared with false rather than tested for falseness, because an empty answer would also be
    // falsy: the drive must still be known and report that its medium is out.
    EXPECT_EQ(IsMediaPresent(DriveRoot(card->driveLetter)), false);
}

// A phone's volume tells the size the phone has (the fixture's, of the
// partition or else of its disk), less what it holds, by its drive and by
// its folder; a folder of this computer is the file system's.
TEST_F(PhoneTree, APhonesVolumeTellsItsOwnSpace)
{
    const DeviceTree tree = Snapshot();
    const DeviceNode* internal = tree.Find(VolumeInstanceId(kLun0, 1));
    const DeviceNode* card = tree.Find(VolumeInstanceId(kLun1, 0));
    ASSERT_TRUE(internal && card && internal->driveLetter && card->driveLetter);
    const std::string folder = *Devices().FolderOf("phone.internal");
    std::filesystem::create_directories(folder + "/Music/Night");
    std::ofstream(folder + "/Music/Night/Three.mp3") << std::string(1000, 'x');
    // Counted from the folder rather than taken as 1000, so files already there are included;
    // directories add nothing, as the volume's used space is the sum of its file sizes.
    std::uint64_t held = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    {
        held += entry.is_regular_file() ? entry.file_size() : 0;
    }
    ASSERT_GE(held, 1000u);

    struct Case
    {
        std::string path;
        std::uint64_t total;
        std::uint64_t free;
    };
    const std::uint64_t gigabyte = 1073741824, half = 536870912;
    // The drive root, a folder below it and the native folder must agree. If the new file were the
    // only one, each would have 1073741824 - 1000 = 1073740824 bytes free. The card holds nothing,
    // so its free space equals its size.
    for (const Case& c :
         {Case{DriveRoot(internal->driveLetter), gigabyte, gigabyte - held},
          Case{DriveRoot(internal->driveLetter) + "Music\\Night", gigabyte, gigabyte - held},
          Case{folder + "/Music", gigabyte, gigabyte - held},
          Case{DriveRoot(card->driveLetter), half, half}})
    {
        const auto space = GetDiskFreeSpace(c.path);
        ASSERT_TRUE(space) << c.path;
        EXPECT_EQ(space->total, c.total) << c.path;
        EXPECT_EQ(space->freeToCaller, c.free) << c.path;
        EXPECT_EQ(space->totalFree, c.free) << c.path;
    }
    const auto pc = GetDiskFreeSpace(Root());
    ASSERT_TRUE(pc);
    EXPECT_NE(pc->total, gigabyte);
}

// A volume whose folder lies on a smaller file system of its own is that
// file system, whatever the phone's size says: its capacity is the file
// system's, and once that has no room left it is full.
TEST_F(PhoneTree, AVolumeOnASmallFileSystemIsThatFileSystem)
{
    const DeviceTree tree = Snapshot();
    const DeviceNode* internal = tree.Find(VolumeInstanceId(kLun0, 1));
    ASSERT_TRUE(internal && internal->driveLetter);
    const std::string folder = *Devices().FolderOf("phone.internal");
    const std::string drive = DriveRoot(internal->driveLetter);
    // The mount is made in a child process to keep it away from the rest of the tests. The first
    // function prepares the mount, and the second one's result becomes the child's exit code, so 0
    // means the checks held.
    const corvana::testing::ChildOutcome outcome = corvana::testing::RunInChild(
        [&] { return corvana::testing::MountSmallTmpfs(folder); },
        [&]
        {
            // Twice what the 256 KiB file system can hold, so the write runs out of room; its
            // failure is expected and not checked, as it is there to use up the space.
            std::ofstream(folder + "/filler", std::ios::binary) << std::string(512 * 1024, 'x');
            const auto space = GetDiskFreeSpace(drive);
            return space && space->total == 256 * 1024u && space->freeToCaller == 0 &&
                           space->totalFree == 0
                       ? 0
                       : 1;
        });
    // Mounting may not be permitted where the tests run; that says nothing about the volume code,
    // so the test is skipped rather than failed.
    if (!outcome.prepared)
    {
        GTEST_SKIP() << "no private mount of a small file system here";
    }
    EXPECT_EQ(outcome.exitCode, 0) << "the volume told the phone's size, or room left";
}

// A phone pulled out by its cable takes its volumes with it: their files
// cannot be reached until it is plugged in again, with what they held;
// what was written meanwhile at a volume's folder is not the phone's.
TEST_F(PhoneTree, APulledPhonesFilesAreOutOfReachUntilItIsBack)
{
    const std::string folder = *Devices().FolderOf("phone.internal");
    std::filesystem::create_directories(folder + "/Music");
    std::ofstream(folder + "/Music/a.mp3") << "the phone's";
    ASSERT_TRUE(Devices().Pull("phone"));
    EXPECT_FALSE(Snapshot().Find(VolumeInstanceId(kLun0, 1)));
    EXPECT_FALSE(std::filesystem::exists(folder + "/Music/a.mp3"));
    // Plays a program that goes on writing to the old path after the cable is out. The path has to
    // be made again, since the pull moved the real folder away.
    std::filesystem::create_directories(folder + "/Music");
    std::ofstream(folder + "/Music/b.mp3") << "written after the pull";

    // Arriving has to clear the stray folder out of the way before it puts the phone's own back at
    // the same path; in the other order the two would collide or mix.
    ASSERT_TRUE(Devices().Arrive("phone"));
    const DeviceNode* internal = Snapshot().Find(VolumeInstanceId(kLun0, 1));
    ASSERT_TRUE(internal && internal->driveLetter);
    std::ifstream in(folder + "/Music/a.mp3");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the phone's");
    EXPECT_FALSE(std::filesystem::exists(folder + "/Music/b.mp3"));
    // The folder's last name is "internal", and what was written meanwhile is set aside next to it
    // under a hidden name, so it is kept and not deleted.
    const std::filesystem::path written =
        std::filesystem::path(folder).parent_path() / ".internal.written-while-out/Music/b.mp3";
    EXPECT_TRUE(std::filesystem::exists(written));
    // An eject's removal leaves the folder where it is, as it always did.
    ASSERT_TRUE(Devices().Remove("phone"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/Music/a.mp3"));
}

TEST_F(PhoneTree, ListsHubPortsAndReadsTheDeviceThroughItsHub)
{
    const auto ports = ListHubPorts();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].port, 4);
    EXPECT_EQ(ports[0].serial, "A1B2C3D4E5");
    EXPECT_EQ(ports[0].instanceId, kPhoneInstance);
    const std::string hub = *ParentId(kPhoneInstance);
    EXPECT_EQ(ReadHubPort(hub, 4)->productId, 0x3C4D);
    // A port with nothing plugged in gives no answer, and port 4 does the same below once the
    // phone has left.
    EXPECT_FALSE(ReadHubPort(hub, 3));

    const auto view = ReadUsbDevice(MakeInterfacePath(kPhoneInstance, kClassUsbDevice));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->hubInstanceId, hub);
    EXPECT_EQ(view->port, 4);
    EXPECT_EQ(SplitDescriptors(view->descriptors).size(), 6u);

    Devices().Remove("phone");
    EXPECT_TRUE(ListHubPorts().empty());
    EXPECT_FALSE(ReadHubPort(hub, 4));
}

TEST_F(PhoneTree, WalksParentsChildrenAndSiblings)
{
    const std::string first = *FirstChildId(kPhoneInstance);
    EXPECT_EQ(first, "USB\\VID_1A2B&PID_3C4D&MI_00\\A1B2C3D4E5&0000");
    // Siblings follow in interface order, from MI_00 to MI_01, and the walk ends with no value
    // after MI_03.
    EXPECT_EQ(NextSiblingId(first), "USB\\VID_1A2B&PID_3C4D&MI_01\\A1B2C3D4E5&0001");
    EXPECT_FALSE(NextSiblingId("USB\\VID_1A2B&PID_3C4D&MI_03\\A1B2C3D4E5&0003"));
    const auto removed = RemovalRelations(kPhoneInstance);
    // Removing the phone takes along the disks below it, so a caller can learn from the phone's id
    // alone that the card goes too.
    EXPECT_NE(std::find(removed.begin(), removed.end(), kLun1), removed.end());
    EXPECT_TRUE(IsDescendantOf("NET\\usb0", kPhoneInstance));
}

TEST_F(PhoneTree, EjectIsVetoedUntilTheVolumesAreFree)
{
    // Two vetoes use up the first two requests and the third succeeds. Refused requests count as
    // well, hence three in the counter.
    Devices().VetoEjects(2, "/usr/bin/player");
    EXPECT_EQ(RequestDeviceEject(kLun0).result, kEjectVetoed);
    EXPECT_EQ(RequestDeviceEject(kLun0).vetoName, "/usr/bin/player");
    EXPECT_EQ(RequestDeviceEject(kLun0).result, kEjectSuccess);
    EXPECT_EQ(Devices().EjectRequests(), 3);
    // The eject named one disk, yet the whole phone leaves, so a further request for that disk
    // finds no device.
    EXPECT_FALSE(Snapshot().Find(kPhoneInstance));
    EXPECT_EQ(RequestDeviceEject(kLun0).result, kEjectNoSuchDevice);
}

class SimulatedFixtures : public ::testing::Test
{
protected:
    corvana::testing::ScopedRoot m_root;
};

TEST_F(SimulatedFixtures, RefuseWhatTheyCannotRead)
{
    // In order: an unknown kind, a bad hex digit, a field before any section, a missing parent, a
    // name used twice, a class with two of its three parts, a loop of two, a device whose ancestor
    // is its own parent, an absolute mount, and two that climb out. "in/../../x" starts inside:
    // "in" goes one down, the first ".." returns to the volume root and the second leaves it.
    for (const char* bad :
         {"[gadget x]\n", "[usb x]\nvid = 12g4\n", "vid = 1\n", "[usb x]\nparent = y\n",
          "[usb x]\n[usb x]\n", "[interface i]\nclass = 08-06\n",
          "[usb a]\nparent = b\n[usb b]\nparent = a\n",
          "[usb a]\n[usb b]\nparent = c\n[usb c]\nparent = c\n", "[disk d]\nmount = /abs\n",
          "[disk d]\nmount = ../x\n", "[disk d]\nmount = in/../../x\n"})
    {
        std::string error;
        // The volume root lies one level below the scoped root, so "../x" would land beside it at
        // "x", where the check after the loop looks.
        EXPECT_FALSE(SimulatedBackend::FromText(bad, m_root.Root().string() + "/volumes", &error))
            << bad;
        EXPECT_FALSE(error.empty());
    }
    // Nothing was made outside the volume root.
    EXPECT_FALSE(std::filesystem::exists(m_root.Root() / "x"));
    EXPECT_FALSE(std::filesystem::exists("/abs"));
}
} // namespace
} // namespace platform::device
