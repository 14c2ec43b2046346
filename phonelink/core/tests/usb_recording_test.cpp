// The simulated phone as recordings over libusb: umockdev serves the
// phone's sysfs and device nodes (testing/device/phone_*.umockdev) and
// replays the transfers of its interfaces (phone_*.ioctl), so the core finds
// the phone through udev, claims its interfaces through libusb and
// exchanges the transfers end to end.

#include "phonelink/core/VYX.h"
#include "phonelink/core/tests/named_command.h"
#include "phonelink/protocols/BusApplication.h"
#include "phonelink/protocols/BusInterface.h"
#include "platform/device/device_service.h"
#include "platform/device/udev_backend.h"
#include "testing/device/umockdev_bed.h"
#include "testing/scoped_root.h"
#include "testing/wait_until.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace
{
using corvana::testing::UmockdevBed;
using corvana::testing::WaitUntil;

constexpr const char* kTestCommandNode = "/dev/bus/usb/001/006";

// One bed for every case (see umockdev_bed.h): the machine once, and each
// case's phone unplugged when the case ends.
class RecordedPhone : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_bed = new UmockdevBed();
        const std::string refused = s_bed->Load("machine.umockdev");
        ASSERT_TRUE(refused.empty()) << refused;
    }
    static void TearDownTestSuite()
    {
        delete s_bed;
        s_bed = nullptr;
    }
    void SetUp() override
    {
        std::ofstream(m_root.ProgramFolder() / "VYX.ini") << "[VYX_VIDS]\nVID_0=vid_1a2b\n";
        platform::device::SetBackend(platform::device::MakeUdevBackend());
    }
    void TearDown() override
    {
        static_cast<void>(VYXUninitialize()); // when the case stopped before it
        ShutdownBusApplication();
        platform::device::SetBackend(nullptr);
        UnplugAll();
    }

    // Plugs the phone as a recording of testing/device shows it, with the
    // transfers of its device node; the replay, null when refused. The
    // transfers come first: the core opens the node as soon as the phone is
    // announced, and a node whose replay is replaced after that open loses
    // its ioctl socket under it (a node of an earlier case has one).
    corvana::testing::UrbReplay* Plug(const std::string& recording, const std::string& node,
                                      const std::string& transfers)
    {
        corvana::testing::UrbReplay* urbs = nullptr;
        std::string refused = s_bed->LoadUrbs(node, UmockdevBed::PhoneRecording(transfers), &urbs);
        EXPECT_TRUE(refused.empty()) << refused;
        refused = s_bed->LoadFile(UmockdevBed::PhoneRecording(recording));
        EXPECT_TRUE(refused.empty()) << refused;
        m_plugged.push_back(recording);
        return urbs;
    }
    void UnplugAll()
    {
        for (; !m_plugged.empty(); m_plugged.pop_back())
        {
            s_bed->Unplug(UmockdevBed::DevicesOf(UmockdevBed::PhoneRecording(m_plugged.back())));
        }
    }

    static int StartUp()
    {
        VYXInitParams params;
        params.scanFlags = VYX_SCAN_USB;
        params.testCommandOption = 2; // the built-in tables
        return VYXInitializeAndRegisterEx(&params);
    }

    static std::vector<WORD> Devices()
    {
        CArray<WORD, WORD> list;
        static_cast<void>(VYXGetDeviceList(&list)); // no device: an empty list
        return std::vector<WORD>(list.GetData(), list.GetData() + list.GetSize());
    }

    static inline UmockdevBed* s_bed = nullptr;
    corvana::testing::ScopedRoot m_root{true};
    std::vector<std::string> m_plugged; // the recordings of the phone, in order
};

TEST_F(RecordedPhone, ANamedCommandGoesToTheTestCommandInterfaceOverLibusb)
{
    corvana::testing::UrbReplay* urbs =
        Plug("phone_tcmd.umockdev", kTestCommandNode, "phone_tcmd.ioctl");
    ASSERT_TRUE(urbs);
    ASSERT_EQ(StartUp(), 0);
    const int handle = WaitForTestCommandHandle(0);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(SendRssi(0, handle), (std::vector<BYTE>{0x12, 0x34}));
    EXPECT_EQ(urbs->Reaped(), 2u); // every recorded transfer, in order
    EXPECT_EQ(VYXUninitialize(), 0);
}

// A phone that arrives in a configuration the core does not know is asked
// for its test-command configuration, and reached in it once it is back.
TEST_F(RecordedPhone, APhoneInAnUnknownConfigurationIsSwitchedToItsTestCommandConfiguration)
{
    corvana::testing::UrbReplay* request =
        Plug("phone_switch.umockdev", "/dev/bus/usb/001/005", "phone_switch.ioctl");
    ASSERT_TRUE(request);
    ASSERT_EQ(StartUp(), 0);
    ASSERT_TRUE(WaitUntil([&] { return request->Reaped() >= 1; }));
    EXPECT_TRUE(Devices().empty());
    UnplugAll();
    corvana::testing::UrbReplay* urbs =
        Plug("phone_tcmd.umockdev", kTestCommandNode, "phone_tcmd.ioctl");
    ASSERT_TRUE(urbs);
    const int handle = WaitForTestCommandHandle(0);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(SendRssi(0, handle), (std::vector<BYTE>{0x12, 0x34}));
    EXPECT_EQ(VYXUninitialize(), 0);
}

// A dual phone plugged in while the core runs: its MTP interface and its
// two interfaces of the maker's driver are one device, a multi-interface
// session under the id the first of them got, reached through its
// test-command member.
TEST_F(RecordedPhone, ADualPhoneIsOneMultiInterfaceSession)
{
    ASSERT_EQ(StartUp(), 0);
    corvana::testing::UrbReplay* urbs =
        Plug("phone_dual.umockdev", "/dev/bus/usb/001/007", "phone_tcmd.ioctl");
    ASSERT_TRUE(urbs);
    const int handle = WaitForTestCommandHandle(0);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(SendRssi(0, handle), (std::vector<BYTE>{0x12, 0x34}));
    EXPECT_EQ(Devices(), std::vector<WORD>{0});
    WORD id = 0;
    int info[2] = {};
    ASSERT_EQ(VYXGetDevConnectivityInfo(&id, info), 0);
    EXPECT_EQ(info[0] & (1 | 5), 1 | 5) << info[0]; // multi-interface, with the test commands
    int handles[4];
    CString names[4];
    int count = 4;
    ASSERT_EQ(VYXGetAllInterface(0, handles, names, &count), 0);
    std::vector<std::string> listed(names, names + count);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed.size(), 3u);
    EXPECT_TRUE(std::count(listed.begin(), listed.end(), "Corvana MCU Data Logger"));
    EXPECT_TRUE(std::count(listed.begin(), listed.end(), "Corvana Test Command"));
    EXPECT_EQ(VYXUninitialize(), 0);
}
} // namespace
