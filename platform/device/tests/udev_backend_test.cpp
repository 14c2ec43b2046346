// The udev backend against recorded devices (platform/device/tests/umockdev)
// that umockdev serves in place of /sys, /dev, the uevent socket and
// /proc/self/mountinfo; see testing/device/umockdev_bed.h.

#include "platform/device/device_queries.h"
#include "platform/device/device_service.h"
#include "platform/device/identity.h"
#include "platform/device/scsi_io.h"
#include "platform/device/udev_backend.h"
#include "platform/device/usb_descriptors.h"
#include "platform/device/usb_io.h"
#include "platform/fs/drive_type.h"
#include "testing/device/umockdev_bed.h"
#include "testing/scoped_root.h"
#include "testing/wait_until.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace platform::device
{
namespace
{
using namespace std::chrono_literals;
using Kind = DeviceNotification::Kind;
using corvana::testing::WaitUntil;

// Vendor and product in hex, then the serial. The tests find the phone by this id, so a new
// recording must carry the same three values.
constexpr const char* kPhone = "USB\\VID_1A2B&PID_3C4D\\A1B2C3D4E5";
constexpr const char* kPhoneSys = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-4";
// The whole disk, not its partition. It lies below the phone's interface 1-4:1.0, and the last 0
// of 6:0:0:0 is its LUN.
constexpr const char* kDiskSys =
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/host6/target6:0:0/6:0:0:0/block/sdb";

// A file that cannot be opened reads as an empty string, so a comparison then fails with both
// texts shown.
std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test starts with the recorded machine alone and a backend that watches it; the phone comes
// through PlugIn or Load. Notifications collect in m_seen, which the callback and the tests share,
// so both sides touch it under m_lock.
class RecordedDevices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The directory and the mountinfo text exist before the backend is made, so its first look
        // at the mounts already finds the entry for 8:17.
        m_mount = m_root.Root() / "phone";
        std::filesystem::create_directories(m_mount);
        // The phone's partition is mounted once it is there; mountinfo says so.
        m_bed.SetProcSelfFile("mountinfo", "22 1 254:1 / / rw,relatime - ext4 /dev/vda1 rw\n"
                                           "95 22 8:17 / " +
                                               m_mount.string() +
                                               " rw,nosuid - vfat /dev/sdb1 rw\n");
        Load("machine.umockdev");
        // Checked before a backend exists, since without the preload it would describe the real
        // machine instead of the recording.
        ASSERT_EQ(access("/sys/devices/pci0000:00/0000:00:14.0/usb1/idVendor", F_OK), 0)
            << corvana::testing::kUmockdevPreload << " does not serve /sys here";
        SetBackend(MakeUdevBackend());
        m_subscription = Subscribe(
            [this](const DeviceNotification& n)
            {
                std::lock_guard guard(m_lock);
                m_seen.push_back(n);
            });
    }

    void TearDown() override
    {
        // The callback writes to members that are destroyed after TearDown, so the subscription
        // has to end here. Dropping the backend next lets go of it while the bed and the
        // directories it reads still exist.
        Unsubscribe(m_subscription);
        SetBackend(nullptr);
    }

    void Load(const std::string& recording)
    {
        // The bed answers with an empty string on success and with the reason otherwise, which the
        // failure then prints.
        const std::string refused = m_bed.Load(recording);
        ASSERT_TRUE(refused.empty()) << refused;
    }

    // Plugs the phone in and waits until its volume has its drive letter,
    // the last thing an arrival brings.
    void PlugIn()
    {
        // Any bit of the mask will do: without the phone no volume has a letter, so the mask is 0
        // until its partition gets one.
        Load("phone.umockdev");
        ASSERT_TRUE(WaitUntil([] { return LogicalDriveMask() != 0; }));
    }

    // Its devices leave children first, as the kernel announces them.
    void Unplug() { m_bed.Unplug(corvana::testing::RecordedPhoneDevices()); }

    // Compares the class GUID exactly, letter case included. Volume events are looked up with
    // SawKind instead, by their kind alone.
    bool Saw(Kind kind, std::string_view classGuid)
    {
        std::lock_guard guard(m_lock);
        return std::any_of(m_seen.begin(), m_seen.end(),
                           [&](const DeviceNotification& n)
                           { return n.kind == kind && n.classGuid == classGuid; });
    }
    bool SawKind(Kind kind)
    {
        std::lock_guard guard(m_lock);
        return std::any_of(m_seen.begin(), m_seen.end(),
                           [&](const DeviceNotification& n) { return n.kind == kind; });
    }
    // Later checks must not be met by what an earlier step brought, so tests clear the list
    // between steps.
    void Forget()
    {
        std::lock_guard guard(m_lock);
        m_seen.clear();
    }

    // Declared before the bed, hence destroyed after it: the mount directory outlives the bed
    // whose mountinfo names it.
    corvana::testing::ScopedRoot m_root;
    corvana::testing::UmockdevBed m_bed;
    std::filesystem::path m_mount;
    int m_subscription = 0;
    std::mutex m_lock;
    std::vector<DeviceNotification> m_seen;
};

// Checks ids, parents and class counts of a tree built from live arrivals. PlugIn returns once the
// volume has its letter, so the whole phone is expected in a single snapshot.
TEST_F(RecordedDevices, BuildTheTreeOfAPhoneFromItsRecording)
{
    PlugIn();
    const DeviceTree tree = Snapshot();
    const DeviceNode* phone = tree.Find(kPhone);
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->usbInterfaces.size(), 3u);
    ASSERT_TRUE(tree.Parent(*phone));
    EXPECT_EQ(tree.Parent(*phone)->instanceId, "USB\\VID_1D6B&PID_0002\\0000:00:14.0");
    struct Case
    {
        std::string_view classGuid;
        std::size_t count;
    };
    // A portable device but no still image is expected, because this backend reports portable
    // devices as supported.
    for (const Case& c : {Case{kClassUsbDevice, 2}, Case{kClassUsbHub, 1}, Case{kClassDisk, 1},
                          Case{kClassVolume, 1}, Case{kClassPortableDevice, 1},
                          Case{kClassModem, 1}, Case{kClassStillImage, 0}})
    {
        EXPECT_EQ(tree.InterfacesOfClass(c.classGuid).size(), c.count) << c.classGuid;
    }
    // The id joins vendor, product, revision and serial of the disk. The product reads "RW512
    // Storage" in the recording's properties, and its blank becomes an underscore here.
    const std::string disk = "USBSTOR\\DISK&VEN_Corvana&PROD_RW512_Storage&REV_1.00\\A1B2C3D4E5&0";
    EXPECT_TRUE(IsDescendantOf(disk, kPhone));
    EXPECT_EQ(FirstInterfaceOfDevice(kClassModem, "TTY\\ttyACM0"),
              MakeInterfacePath("TTY\\ttyACM0", kClassModem));
}

TEST_F(RecordedDevices, ReadAttributesDescriptorsAndTheMountedVolume)
{
    PlugIn();
    const DeviceTree tree = Snapshot();
    // The volume is named after its disk's id and its partition number, here 1 for sdb1.
    const DeviceNode* volume =
        tree.Find(VolumeInstanceId("USBSTOR\\DISK&VEN_Corvana&PROD_RW512_Storage&REV_1.00\\"
                                   "A1B2C3D4E5&0",
                                   1));
    ASSERT_TRUE(volume);
    ASSERT_NE(volume->driveLetter, 0);
    // Mountinfo gives 8:17 for this directory and the partition has that same device number, which
    // is how the two meet.
    EXPECT_EQ(volume->record.mountPoint, m_mount.string());
    const std::string drive = DriveRoot(volume->driveLetter);
    EXPECT_EQ(GetDriveType(volume->driveLetter), fs::DRIVE_REMOVABLE);
    const auto properties = GetStorageProperties(drive);
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->vendor, "Corvana");
    EXPECT_EQ(properties->product, "RW512 Storage");
    EXPECT_EQ(properties->serial, "0");
    // The disk's own number, not the partition's: major 8 and minor 16 of sdb give 8 * 1048576 +
    // 16 = 8388624. The partition number tells the volume apart on the next line.
    EXPECT_EQ(GetStorageDeviceNumber(drive)->deviceNumber, 8u << 20 | 16u);
    EXPECT_EQ(GetStorageDeviceNumber(drive)->partitionNumber, 1u);
    EXPECT_EQ(IsMediaPresent(drive), true);
    EXPECT_EQ(GetVolumeInformation(volume->driveLetter)->label, "PHONE");
    EXPECT_EQ(GetVolumeInformation(volume->driveLetter)->serialNumber, 0x1A2B3C4Du);

    const auto view = ReadUsbDevice(MakeInterfacePath(kPhone, kClassUsbDevice));
    ASSERT_TRUE(view);
    // The port is the last part of the device's port path; for 1-4 that is 4.
    EXPECT_EQ(view->port, 4);
    const auto descriptors = SplitDescriptors(view->descriptors);
    ASSERT_EQ(descriptors.size(), 5u);        // device, configuration, three interfaces
    // Index 4 is the third interface, after the device and the configuration, and byte 5 of an
    // interface descriptor is its class code.
    EXPECT_EQ(descriptors[4].bytes[5], 0x02); // the modem's class
    EXPECT_EQ(view->strings.at(2), "RW512");
    EXPECT_EQ(view->strings.at(3), "A1B2C3D4E5");
    // The same phone seen from its hub: the parent's id and the port number have to lead back to
    // its serial.
    EXPECT_EQ(ReadHubPort(view->hubInstanceId, 4)->serial, "A1B2C3D4E5");
}

TEST_F(RecordedDevices, ThePowerControlIsTheDevicesOwnSysfsFile)
{
    PlugIn();
    const std::string path = MakeInterfacePath(kPhone, kClassUsbDevice);
    ASSERT_TRUE(SetUsbPowerControl(path, "on"));
    // The backend writes the bare word without a newline, so the served file holds exactly "on".
    EXPECT_EQ(ReadText(std::string(kPhoneSys) + "/power/control"), "on");
    ASSERT_TRUE(SetUsbPowerControl(path, "auto"));
    EXPECT_EQ(GetUsbPowerControl(path), "auto");
    // The path is well formed but names no device, which gives an empty optional and not some
    // default mode.
    EXPECT_FALSE(
        GetUsbPowerControl(MakeInterfacePath("USB\\VID_0000&PID_0000\\X", kClassUsbDevice)));
}

// The maker's switch command (0xD6, 13 bytes, configuration 2 in byte 10)
// to the disk of the phone attached as nothing but mass storage: through the
// kernel where it lets the caller send it, else through the disk's USB
// interface itself, whose kernel driver lets it go meanwhile.
TEST_F(RecordedDevices, AVendorCommandReachesAUsbDiskThroughTheKernelOrItsInterface)
{
    using corvana::testing::UmockdevBed;
    const std::string recording = UmockdevBed::PhoneRecording("phone_msc.umockdev");
    std::vector<std::uint8_t> cdb(13, 0);
    cdb[0] = 0xD6;
    cdb[10] = 2;
    // The first round lets the kernel take the command, the second has it refuse. Both rounds load
    // and unplug the same recording, so the second starts without a disk again.
    for (const bool permitted : {true, false})
    {
        SCOPED_TRACE(permitted);
        std::string refused = m_bed.LoadFile(recording);
        ASSERT_TRUE(refused.empty()) << refused;
        auto kernel = std::make_unique<corvana::testing::ScsiReplay>(permitted);
        // The bed takes ownership of the replay below, so this plain pointer is kept to ask it
        // later what it was sent.
        corvana::testing::ScsiReplay* requests = kernel.get();
        refused = m_bed.AttachScsi("/dev/sdb", std::move(kernel));
        ASSERT_TRUE(refused.empty()) << refused;
        corvana::testing::UrbReplay* urbs = nullptr;
        refused = m_bed.LoadUrbs("/dev/bus/usb/001/008",
                                 UmockdevBed::PhoneRecording("phone_msc.ioctl"), &urbs);
        ASSERT_TRUE(urbs) << refused;
        // The disk arrives through uevents, some time after the load. Without the wait, front()
        // below could be called on an empty list.
        ASSERT_TRUE(WaitUntil([] { return !Snapshot().InterfacesOfClass(kClassDisk).empty(); }));

        ScsiCommand command;
        command.cdb = cdb;
        // A read without a data buffer: the kernel sees SG_DXFER_FROM_DEV with length 0.
        command.direction = ScsiDirection::In;
        command.timeoutMs = 5000;
        const ScsiResult result =
            SendScsiCommand(Snapshot().InterfacesOfClass(kClassDisk).front(), command);
        EXPECT_EQ(result.status, ScsiStatus::Good);
        const std::vector<corvana::testing::ScsiReplay::Request> sent = requests->Requests();
        // One request in both rounds: even where the kernel refuses, it is asked first, and once,
        // before the USB interface is tried.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].cdb, cdb);
        EXPECT_EQ(sent[0].direction, SG_DXFER_FROM_DEV);
        // With no data to move, the bulk transport needs just the command and the status wrapper,
        // hence the two transfers expected below.
        EXPECT_EQ(sent[0].length, 0u);
        EXPECT_EQ(sent[0].timeoutMs, 5000u);
        // Both wrappers of the interface's transport, in order, or none.
        EXPECT_EQ(urbs->Reaped(), permitted ? 0u : 2u);

        m_bed.Unplug(UmockdevBed::DevicesOf(recording));
        // The next round waits for a disk to appear, so the old one has to be gone from the tree
        // first or that wait would end at once.
        ASSERT_TRUE(WaitUntil([] { return Snapshot().InterfacesOfClass(kClassDisk).empty(); }));
    }
}

// Checks the notifications of one arrival and one removal, and that nothing of the phone stays in
// the tree, the drive letters or the hub ports.
TEST_F(RecordedDevices, FollowAPhoneThatIsPluggedAndUnplugged)
{
    EXPECT_FALSE(Snapshot().Find(kPhone));
    Load("phone.umockdev");
    // The volume comes last in an arrival, so once it is seen the other arrivals can be checked
    // without waiting.
    ASSERT_TRUE(WaitUntil([this] { return SawKind(Kind::VolumeArrival); }));
    EXPECT_TRUE(Saw(Kind::InterfaceArrival, kClassUsbDevice));
    EXPECT_TRUE(Saw(Kind::InterfaceArrival, kClassPortableDevice));
    EXPECT_TRUE(Saw(Kind::InterfaceArrival, kClassDisk));
    EXPECT_TRUE(Saw(Kind::InterfaceArrival, kClassModem));
    EXPECT_EQ(InstanceOfInterface(kClassUsbDevice, MakeInterfacePath(kPhone, kClassUsbDevice)),
              kPhone);
    Forget();

    Unplug();
    // Children leave first and the USB device last, so its removal means that those of the volume
    // and the disk have been reported already.
    ASSERT_TRUE(WaitUntil([this] { return Saw(Kind::InterfaceRemoval, kClassUsbDevice); }));
    EXPECT_TRUE(SawKind(Kind::VolumeRemoval));
    EXPECT_TRUE(Saw(Kind::InterfaceRemoval, kClassDisk));
    EXPECT_FALSE(Snapshot().Find(kPhone));
    EXPECT_EQ(LogicalDriveMask(), 0u);
    EXPECT_EQ(ListHubPorts().size(), 0u);
}

// Takes the medium out of a disk that itself stays attached, and puts it back. The expected
// notification is an event on the disk, not an interface arrival or removal.
TEST_F(RecordedDevices, ReportMediaThatLeavesAndComesBack)
{
    Load("phone.umockdev");
    const std::string diskPath = MakeInterfacePath(
        "USBSTOR\\DISK&VEN_Corvana&PROD_RW512_Storage&REV_1.00\\A1B2C3D4E5&0", kClassDisk);
    // The answer is an optional that may be empty while the disk is still unknown, so it is
    // compared with true rather than tested for a value.
    ASSERT_TRUE(WaitUntil([&] { return IsMediaPresent(diskPath) == true; }));
    Forget();
    struct Step
    {
        const char* size;
        std::string_view event;
        bool present;
    };
    // The backend takes a size of 0 as no medium. 2097152 sectors of 512 bytes make 1073741824
    // bytes, so the medium is back.
    for (const Step& s :
         {Step{"0", kEventMediaRemoval, false}, Step{"2097152", kEventMediaArrival, true}})
    {
        umockdev_testbed_set_attribute(m_bed.Get(), kDiskSys, "size", s.size);
        // Changing the attribute tells nobody; the backend reads the size again when the "change"
        // uevent arrives.
        umockdev_testbed_uevent(m_bed.Get(), kDiskSys, "change");
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                std::lock_guard guard(m_lock);
                return std::any_of(m_seen.begin(), m_seen.end(),
                                   [&](const DeviceNotification& n) {
                                       return n.kind == Kind::HandleEvent && n.eventGuid == s.event;
                                   });
            }))
            << s.size;
        EXPECT_EQ(IsMediaPresent(diskPath), s.present);
    }
}

// An eject unmounts the phone's volumes and powers its disks off through
// udisksctl; a volume in use vetoes it unless forced. A stand-in udisksctl
// on PATH writes down what it is asked and refuses unmounts when told to.
TEST_F(RecordedDevices, EjectUnmountsAndPowersOffThroughUdisks)
{
    PlugIn();
    const std::filesystem::path bin = m_root.Root() / "bin";
    const std::filesystem::path log = m_root.Root() / "udisks.log";
    const std::filesystem::path busy = m_root.Root() / "busy";
    std::filesystem::create_directories(bin);
    // The script logs its arguments, then fails an unmount while the busy file exists. In "unmount
    // -b /dev/sdb1 --no-user-interaction --force" the fifth argument is --force, which lets it
    // pass.
    std::ofstream(bin / "udisksctl") << "#!/bin/sh\necho \"$*\" >> '" << log.string() << "'\n"
                                     << "[ \"$1\" = unmount ] && [ -e '" << busy.string()
                                     << "' ] && [ \"$5\" != --force ] && exit 1\nexit 0\n";
    // The backend looks for an executable udisksctl on PATH and reports eject as not supported if
    // there is none.
    std::filesystem::permissions(bin / "udisksctl", std::filesystem::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    // Copied before setenv, which may invalidate the pointer that getenv returned. PATH belongs to
    // the whole process, so the last line puts it back for later tests.
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);

    std::ofstream(busy) << "";
    // The refused unmount ends the eject: the veto names the mount point, and the log shows no
    // power-off.
    const EjectOutcome vetoed = RequestDeviceEject(kPhone);
    EXPECT_EQ(vetoed.result, kEjectVetoed);
    EXPECT_EQ(vetoed.vetoName, m_mount.string());
    EXPECT_EQ(ReadText(log), "unmount -b /dev/sdb1 --no-user-interaction\n");

    // The script appends, so each request starts with a fresh log. It unmounts nothing in truth,
    // so the volume is still mounted in the tree for the next request.
    std::filesystem::remove(log);
    // The volume is still busy, but a forced removal adds --force and goes on to the disk.
    EXPECT_EQ(RemoveDeviceSubtree(kPhone).result, kEjectSuccess);
    EXPECT_EQ(ReadText(log), "unmount -b /dev/sdb1 --no-user-interaction --force\n"
                             "power-off -b /dev/sdb --no-user-interaction\n");

    std::filesystem::remove(log);
    std::filesystem::remove(busy);
    EXPECT_EQ(RequestDeviceEject(kPhone).result, kEjectSuccess);
    EXPECT_EQ(ReadText(log), "unmount -b /dev/sdb1 --no-user-interaction\n"
                             "power-off -b /dev/sdb --no-user-interaction\n");
    setenv("PATH", savedPath.c_str(), 1);
}

// Queries made while the phone comes and goes see it whole or not at all.
TEST_F(RecordedDevices, KeepQueriesWholeWhileUeventsArrive)
{
    // Shared with the asking thread. The counters are read after it has been joined, so their
    // final values are compared.
    std::atomic<bool> done{false};
    std::atomic<int> halfTrees{0};
    std::atomic<int> queries{0};
    std::thread asking(
        [&]
        {
            while (!done)
            {
                const DeviceTree tree = Snapshot();
                const DeviceNode* phone = tree.Find(kPhone);
                if (phone)
                {
                    // Once the phone's node is there its interfaces may still be
                    // arriving, but nothing of it is left over from before.
                    halfTrees += phone->parentId.empty();
                }
                else
                {
                    // The volume in these recordings is the phone's, so one that shows without the
                    // phone's node is a leftover.
                    halfTrees += tree.InterfacesOfClass(kClassVolume).size() != 0;
                }
                ++queries;
            }
        });
    for (int i = 0; i < 20; ++i)
    {
        PlugIn();
        Unplug();
        // PlugIn waits for a drive letter, so the previous phone must be gone, or the next round
        // could pass on the old letter.
        ASSERT_TRUE(WaitUntil([] { return Snapshot().Find(kPhone) == nullptr; })) << i;
    }
    done = true;
    asking.join();
    // Without a single query the check for half trees would pass without having tested anything.
    EXPECT_GT(queries, 0);
    EXPECT_EQ(halfTrees, 0);
}
} // namespace
} // namespace platform::device
