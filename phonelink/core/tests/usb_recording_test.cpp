// A test command over libusb to a recorded phone: umockdev serves the
// phone's sysfs and device node (testing/device/phone_tcmd.umockdev) and
// replays its test-command interface's transfers (phone_tcmd.ioctl), so
// the core finds the phone through udev, claims the interface through
// libusb and exchanges the command's bulk transfers end to end.

#include "phonelink/core/VYX.h"
#include "phonelink/core/tests/named_command.h"
#include "phonelink/protocols/BusApplication.h"
#include "phonelink/protocols/BusInterface.h"
#include "platform/device/device_service.h"
#include "platform/device/udev_backend.h"
#include "testing/device/umockdev_bed.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace
{
constexpr const char* kNode = "/dev/bus/usb/001/006";

TEST(RecordedPhone, ANamedCommandGoesToTheTestCommandInterfaceOverLibusb)
{
    corvana::testing::ScopedRoot root(true);
    std::ofstream(root.ProgramFolder() / "VYX.ini") << "[VYX_VIDS]\nVID_0=vid_1a2b\n";
    corvana::testing::UmockdevBed bed;
    std::string refused = bed.Load("machine.umockdev");
    ASSERT_TRUE(refused.empty()) << refused;
    refused = bed.LoadFile(corvana::testing::UmockdevBed::PhoneRecording("phone_tcmd.umockdev"));
    ASSERT_TRUE(refused.empty()) << refused;
    corvana::testing::UrbReplay* urbs = nullptr;
    refused = bed.LoadUrbs(kNode, corvana::testing::UmockdevBed::PhoneRecording("phone_tcmd.ioctl"),
                           &urbs);
    ASSERT_TRUE(refused.empty()) << refused;
    platform::device::SetBackend(platform::device::MakeUdevBackend());

    VYXInitParams params;
    params.scanFlags = VYX_SCAN_USB;
    params.testCommandOption = 2; // the built-in tables
    ASSERT_EQ(VYXInitializeAndRegisterEx(&params), 0);
    const int handle = WaitForTestCommandHandle(0);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(SendRssi(0, handle), (std::vector<BYTE>{0x12, 0x34}));
    EXPECT_EQ(urbs->Reaped(), 2u); // every recorded transfer, in order
    EXPECT_EQ(VYXUninitialize(), 0);
    ShutdownBusApplication();
    platform::device::SetBackend(nullptr);
}
} // namespace
