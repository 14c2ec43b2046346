// The udev backend against recorded devices: umockdev's preload library
// serves the recordings of tests/umockdev in place of /sys, /dev, the
// uevent socket and /proc/self/mountinfo, without privileges. The binary
// runs itself again with that library preloaded when started without it
// (AddressSanitizer is told not to insist on coming first in the library
// list), so it runs the same from ctest, by hand or shuffled.

#include "platform/device/device_queries.h"
#include "platform/device/device_service.h"
#include "platform/device/identity.h"
#include "platform/device/udev_backend.h"
#include "platform/device/usb_descriptors.h"
#include "platform/fs/drive_type.h"
#include "testing/scoped_root.h"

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
#include <umockdev.h>
#include <unistd.h>

namespace
{
constexpr const char* kPreload = "libumockdev-preload.so.0";

__attribute__((constructor)) void RunUnderUmockdev(int, char** argv, char**)
{
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload && std::strstr(preload, "libumockdev-preload"))
    {
        return;
    }
    setenv("LD_PRELOAD",
           (std::string(kPreload) + (preload ? std::string(":") + preload : "")).c_str(), 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS",
           ((asan && *asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0")
               .c_str(),
           1);
    execv("/proc/self/exe", argv);
    // Not reached unless exec failed; the fixture then says the preload is missing.
}
} // namespace

namespace platform::device
{
namespace
{
using namespace std::chrono_literals;
using Kind = DeviceNotification::Kind;

constexpr const char* kPhone = "USB\\VID_1A2B&PID_3C4D\\A1B2C3D4E5";
constexpr const char* kPhoneSys = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-4";
constexpr const char* kDiskSys =
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/host6/target6:0:0/6:0:0:0/block/sdb";

std::string Recording(const std::string& name)
{
    return std::string(CORVANA_SOURCE_DIR) + "/platform/device/tests/umockdev/" + name;
}

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A text the test bed hands out, which the caller frees.
std::string Take(gchar* text)
{
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// Waits for a condition with a generous deadline; true when it held.
template <typename Condition>
bool WaitFor(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class RecordedDevices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_bed = umockdev_testbed_new();
        m_mount = m_root.Root() / "phone";
        std::filesystem::create_directories(m_mount);
        // The phone's partition is mounted once it is there; mountinfo says so.
        const std::filesystem::path proc =
            std::filesystem::path(Take(umockdev_testbed_get_root_dir(m_bed))) / "proc/self";
        std::filesystem::create_directories(proc);
        std::ofstream(proc / "mountinfo")
            << "22 1 254:1 / / rw,relatime - ext4 /dev/vda1 rw\n"
            << "95 22 8:17 / " << m_mount.string() << " rw,nosuid - vfat /dev/sdb1 rw\n";
        Load("machine.umockdev");
        ASSERT_EQ(access("/sys/devices/pci0000:00/0000:00:14.0/usb1/idVendor", F_OK), 0)
            << kPreload << " does not serve /sys here";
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
        Unsubscribe(m_subscription);
        SetBackend(nullptr);
        if (m_bed)
        {
            g_object_unref(m_bed);
        }
    }

    // Adds a recording's devices, which announces them with "add" uevents.
    // Lines starting with "#" are our comments, not umockdev's.
    void Load(const std::string& recording)
    {
        std::istringstream lines(ReadText(Recording(recording)));
        std::string text;
        for (std::string line; std::getline(lines, line);)
        {
            if (line.empty() || line.front() != '#')
            {
                text += line + "\n";
            }
        }
        GError* error = nullptr;
        const bool loaded = umockdev_testbed_add_from_string(m_bed, text.c_str(), &error);
        const std::string why = error ? error->message : recording;
        g_clear_error(&error);
        ASSERT_TRUE(loaded) << why;
    }

    // Plugs the phone in and waits until its volume has its drive letter,
    // the last thing an arrival brings.
    void PlugIn()
    {
        Load("phone.umockdev");
        ASSERT_TRUE(WaitFor([] { return LogicalDriveMask() != 0; }));
    }

    // Unplugs the phone: its devices leave children first, as the kernel
    // announces them.
    void Unplug()
    {
        const std::vector<std::string> devices = {std::string(kDiskSys) + "/sdb1",
                                                  kDiskSys,
                                                  std::string(kPhoneSys) +
                                                      "/1-4:1.0/host6/target6:0:0/6:0:0:0",
                                                  std::string(kPhoneSys) + "/1-4:1.2/tty/ttyACM0",
                                                  std::string(kPhoneSys) + "/1-4:1.2",
                                                  std::string(kPhoneSys) + "/1-4:1.1",
                                                  std::string(kPhoneSys) + "/1-4:1.0",
                                                  kPhoneSys};
        for (const std::string& d : devices)
        {
            umockdev_testbed_uevent(m_bed, d.c_str(), "remove");
            umockdev_testbed_remove_device(m_bed, d.c_str());
        }
        // The test bed leaves the devices' class, bus and block links behind,
        // pointing at nothing; the next plug makes them again.
        const std::filesystem::path sys = Take(umockdev_testbed_get_sys_dir(m_bed));
        std::vector<std::filesystem::path> dangling;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(sys))
        {
            if (entry.is_symlink() && !std::filesystem::exists(entry.path()))
            {
                dangling.push_back(entry.path());
            }
        }
        for (const std::filesystem::path& link : dangling)
        {
            std::filesystem::remove(link);
        }
    }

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
    void Forget()
    {
        std::lock_guard guard(m_lock);
        m_seen.clear();
    }

    corvana::testing::ScopedRoot m_root;
    UMockdevTestbed* m_bed = nullptr;
    std::filesystem::path m_mount;
    int m_subscription = 0;
    std::mutex m_lock;
    std::vector<DeviceNotification> m_seen;
};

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
    for (const Case& c : {Case{kClassUsbDevice, 2}, Case{kClassUsbHub, 1}, Case{kClassDisk, 1},
                          Case{kClassVolume, 1}, Case{kClassPortableDevice, 1},
                          Case{kClassModem, 1}, Case{kClassStillImage, 0}})
    {
        EXPECT_EQ(tree.InterfacesOfClass(c.classGuid).size(), c.count) << c.classGuid;
    }
    const std::string disk = "USBSTOR\\DISK&VEN_Corvana&PROD_RW512_Storage&REV_1.00\\A1B2C3D4E5&0";
    EXPECT_TRUE(IsDescendantOf(disk, kPhone));
    EXPECT_EQ(FirstInterfaceOfDevice(kClassModem, "TTY\\ttyACM0"),
              MakeInterfacePath("TTY\\ttyACM0", kClassModem));
}

TEST_F(RecordedDevices, ReadAttributesDescriptorsAndTheMountedVolume)
{
    PlugIn();
    const DeviceTree tree = Snapshot();
    const DeviceNode* volume =
        tree.Find(VolumeInstanceId("USBSTOR\\DISK&VEN_Corvana&PROD_RW512_Storage&REV_1.00\\"
                                   "A1B2C3D4E5&0",
                                   1));
    ASSERT_TRUE(volume);
    ASSERT_NE(volume->driveLetter, 0);
    EXPECT_EQ(volume->record.mountPoint, m_mount.string());
    const std::string drive = DriveRoot(volume->driveLetter);
    EXPECT_EQ(GetDriveType(volume->driveLetter), fs::DRIVE_REMOVABLE);
    const auto properties = GetStorageProperties(drive);
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->vendor, "Corvana");
    EXPECT_EQ(properties->product, "RW512 Storage");
    EXPECT_EQ(properties->serial, "0");
    EXPECT_EQ(GetStorageDeviceNumber(drive)->deviceNumber, 8u << 20 | 16u);
    EXPECT_EQ(GetStorageDeviceNumber(drive)->partitionNumber, 1u);
    EXPECT_EQ(IsMediaPresent(drive), true);
    EXPECT_EQ(GetVolumeInformation(volume->driveLetter)->label, "PHONE");
    EXPECT_EQ(GetVolumeInformation(volume->driveLetter)->serialNumber, 0x1A2B3C4Du);

    const auto view = ReadUsbDevice(MakeInterfacePath(kPhone, kClassUsbDevice));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->port, 4);
    const auto descriptors = SplitDescriptors(view->descriptors);
    ASSERT_EQ(descriptors.size(), 5u);        // device, configuration, three interfaces
    EXPECT_EQ(descriptors[4].bytes[5], 0x02); // the modem's class
    EXPECT_EQ(view->strings.at(2), "RW512");
    EXPECT_EQ(view->strings.at(3), "A1B2C3D4E5");
    EXPECT_EQ(ReadHubPort(view->hubInstanceId, 4)->serial, "A1B2C3D4E5");
}

TEST_F(RecordedDevices, FollowAPhoneThatIsPluggedAndUnplugged)
{
    EXPECT_FALSE(Snapshot().Find(kPhone));
    Load("phone.umockdev");
    ASSERT_TRUE(WaitFor([this] { return SawKind(Kind::VolumeArrival); }));
    EXPECT_TRUE(Saw(Kind::InterfaceArrival, kClassUsbDevice));
    EXPECT_TRUE(Saw(Kind::InterfaceArrival, kClassPortableDevice));
    EXPECT_TRUE(Saw(Kind::InterfaceArrival, kClassDisk));
    EXPECT_TRUE(Saw(Kind::InterfaceArrival, kClassModem));
    EXPECT_EQ(InstanceOfInterface(kClassUsbDevice, MakeInterfacePath(kPhone, kClassUsbDevice)),
              kPhone);
    Forget();

    Unplug();
    ASSERT_TRUE(WaitFor([this] { return Saw(Kind::InterfaceRemoval, kClassUsbDevice); }));
    EXPECT_TRUE(SawKind(Kind::VolumeRemoval));
    EXPECT_TRUE(Saw(Kind::InterfaceRemoval, kClassDisk));
    EXPECT_FALSE(Snapshot().Find(kPhone));
    EXPECT_EQ(LogicalDriveMask(), 0u);
    EXPECT_EQ(ListHubPorts().size(), 0u);
}

TEST_F(RecordedDevices, ReportMediaThatLeavesAndComesBack)
{
    Load("phone.umockdev");
    const std::string diskPath = MakeInterfacePath(
        "USBSTOR\\DISK&VEN_Corvana&PROD_RW512_Storage&REV_1.00\\A1B2C3D4E5&0", kClassDisk);
    ASSERT_TRUE(WaitFor([&] { return IsMediaPresent(diskPath) == true; }));
    Forget();
    struct Step
    {
        const char* size;
        std::string_view event;
        bool present;
    };
    for (const Step& s :
         {Step{"0", kEventMediaRemoval, false}, Step{"2097152", kEventMediaArrival, true}})
    {
        umockdev_testbed_set_attribute(m_bed, kDiskSys, "size", s.size);
        umockdev_testbed_uevent(m_bed, kDiskSys, "change");
        ASSERT_TRUE(WaitFor(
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
    std::ofstream(bin / "udisksctl") << "#!/bin/sh\necho \"$*\" >> '" << log.string() << "'\n"
                                     << "[ \"$1\" = unmount ] && [ -e '" << busy.string()
                                     << "' ] && [ \"$5\" != --force ] && exit 1\nexit 0\n";
    std::filesystem::permissions(bin / "udisksctl", std::filesystem::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);

    std::ofstream(busy) << "";
    const EjectOutcome vetoed = RequestDeviceEject(kPhone);
    EXPECT_EQ(vetoed.result, kEjectVetoed);
    EXPECT_EQ(vetoed.vetoName, m_mount.string());
    EXPECT_EQ(ReadText(log), "unmount -b /dev/sdb1 --no-user-interaction\n");

    std::filesystem::remove(log);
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
                    halfTrees += tree.InterfacesOfClass(kClassVolume).size() != 0;
                }
                ++queries;
            }
        });
    for (int i = 0; i < 20; ++i)
    {
        PlugIn();
        Unplug();
        ASSERT_TRUE(WaitFor([] { return Snapshot().Find(kPhone) == nullptr; })) << i;
    }
    done = true;
    asking.join();
    EXPECT_GT(queries, 0);
    EXPECT_EQ(halfTrees, 0);
}
} // namespace
} // namespace platform::device
