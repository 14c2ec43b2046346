// A test command from the export to the phone and back through the real
// core: the supervisor routes it to the launcher, the launcher's bus writes
// and reads through the core's USB session, and the session's transfers
// reach the simulated phone's test-command interface on the phone's claimed
// interface.

#include "phonelink/core/VYX.h"
#include "phonelink/core/tests/named_command.h"
#include "phonelink/protocols/BusApplication.h"
#include "phonelink/protocols/BusInterface.h"
#include "platform/device/device_service.h"
#include "platform/device/simulated_backend.h"
#include "testing/device/phone_fixtures.h"
#include "testing/device/test_command_phone.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace dev = platform::device;

namespace
{
const std::string kTree =
    corvana::testing::RootHubFixture() + corvana::testing::TestCommandPhoneFixture();

TEST(CoreCommands, ANamedCommandReachesThePhoneAndItsAnswerComesBack)
{
    corvana::testing::ScopedRoot root(true);
    std::ofstream(root.ProgramFolder() / "VYX.ini") << "[VYX_VIDS]\nVID_0=vid_e3a6\n";
    {
        std::vector<BYTE> answer{0x12, 0x34};
        corvana::testing::TestCommandPhone phone(
            [&](const std::vector<BYTE>& request)
            { return std::optional(corvana::testing::LegacyReply(request, answer)); });
        auto devices = dev::SimulatedBackend::FromText(kTree, (root.Root() / "v").string());
        ASSERT_TRUE(devices);
        devices->AttachUsbFunction("phone.tcmd", phone.UsbFunction());
        dev::SetBackend(devices);

        VYXInitParams params;
        params.scanFlags = 13;
        params.testCommandOption = 2; // the built-in tables
        ASSERT_EQ(VYXInitializeAndRegisterEx(&params), 0);
        const int handle = WaitForTestCommandHandle(0);
        ASSERT_NE(handle, -1);
        EXPECT_EQ(SendRssi(0, handle), answer);
        ASSERT_FALSE(phone.requests.empty());
        EXPECT_EQ(phone.requests.back()[3], 0x27);
        EXPECT_EQ(phone.interfaces.back(), 8);
        // Unknown devices and handles are refused before the launcher.
        BYTE support = 0x01;
        BYTE reply[16] = {};
        int length = sizeof reply;
        EXPECT_EQ(VYXSendCommand(9, handle, "RSSI", &support, 1, reply, &length, 0, 100), 7);
        EXPECT_EQ(VYXSendRawCommand(9, handle, &support, 1, reply, &length, 0, 100), 54);
        EXPECT_EQ(VYXUninitialize(), 0);
        ShutdownBusApplication();
        dev::SetBackend(nullptr);
    }
}
} // namespace
