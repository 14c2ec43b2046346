// Tetherhub against python3-dbusmock's NetworkManager on a private system
// bus: eth0 is the PC's Internet connection, usb0 a phone's USB network.
// The phone (and a dock beside it) are on the simulated device tree.

#include "outside/Crossline/Crossline.h"
#include "services/sharing/Tetherhub.h"
#include "services/sharing/tests/sharing_devices.h"
#include "testing/child_process.h"
#include "testing/net/network_manager_mock.h"
#include "testing/scoped_root.h"

#include <cstring>
#include <gtest/gtest.h>

namespace
{
// Sets up the bus and the devices but leaves the service alone: each test starts and stops it
// itself, one through NSSvcInitialize, the other through the daemon. TearDown therefore has only
// the device backend to clear.
class SharingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sharingtest::PlugPhoneAndDock(m_root.Root() / "v"));
        ASSERT_TRUE(m_mock.Started());
        // usb0 starts disconnected and without a connection, so eth0's is the only active one
        // until a test shares the phone.
        ASSERT_TRUE(m_mock
                        .Python(R"(
eth = nm.AddEthernetDevice('eth0', 'eth0', tpl.DeviceState.ACTIVATED)
usb = nm.AddEthernetDevice('usb0', 'usb0', tpl.DeviceState.DISCONNECTED)
nm.SetProperty(usb, 'org.freedesktop.NetworkManager.Device', 'Driver', dbus.String('cdc_ether', variant_level=1))
wired = settings.AddConnection({'connection': {'id': 'Wired connection 1', 'type': '802-3-ethernet'}, 'ipv4': {'method': 'auto'}})
nm.AddActiveConnection([eth], wired, '/', 'wired', tpl.NMActiveConnectionState.NM_ACTIVE_CONNECTION_STATE_ACTIVATED)
)")
                        .Succeeded());
    }

    void TearDown() override { platform::device::SetBackend(nullptr); }

    std::string Active() { return m_mock.ActiveConnectionIds(); }

    corvana::testing::ScopedRoot m_root{true};
    corvana::testing::NetworkManagerMock m_mock{m_root.Root() / "bus"};
};

TEST_F(SharingTest, OnlyThePhonesInterfaceIsSharedAndUnshared)
{
    // Without a started service, the null pointer is not what gets reported: the answer is "not
    // available".
    EXPECT_EQ(NSSvcGetSharableConnectionCount(nullptr), NSSVC_E_NOT_AVAILABLE);
    ASSERT_EQ(NSSvcInitialize(), NSSVC_OK);
    // A second start succeeds but is not counted: the single NSSvcTerminate below ends the
    // service.
    EXPECT_EQ(NSSvcInitialize(), NSSVC_OK);
    // No valid count, so a call that left it unwritten would show.
    std::int32_t count = -1;
    EXPECT_EQ(NSSvcGetSharableConnectionCount(&count), NSSVC_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(NSSvcStartSharing(nullptr), NSSVC_E_INVALID_ARGUMENT);
    // The PC's own adapter, and one that does not exist, are never shared.
    EXPECT_EQ(NSSvcStartSharing(u"eth0"), NSSVC_E_CONNECTION_NOT_FOUND);
    EXPECT_EQ(NSSvcStartSharing(u"wlan9"), NSSVC_E_CONNECTION_NOT_FOUND);
    EXPECT_EQ(Active(), "['Wired connection 1']\n");
    EXPECT_EQ(NSSvcStartSharing(u"usb0"), NSSVC_OK);
    EXPECT_EQ(Active(), "['Corvana sharing usb0', 'Wired connection 1']\n");
    // The shared phone is no Internet connection of its own.
    EXPECT_EQ(NSSvcGetSharableConnectionCount(&count), NSSVC_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(NSSvcStopSharing(), NSSVC_OK);
    EXPECT_EQ(Active(), "['Wired connection 1']\n");
    NSSvcTerminate();
    EXPECT_EQ(NSSvcStopSharing(), NSSVC_E_NOT_AVAILABLE);
}

// One call of the channel from a child process: the answer's value, or the
// channel's failure plus 100000.
int Call(std::int32_t task, const std::u16string& id, std::uint32_t capacity = 4)
{
    const auto outcome = corvana::testing::RunInChild(
        [] { return true; },
        [&]
        {
            // The request is the task's 4 bytes, then the id in UTF-16 with its terminator:
            // u"usb0" makes 4 + (4 + 1) * 2 = 14 bytes, an empty id 6.
            std::string request(4, '\0');
            std::memcpy(request.data(), &task, 4);
            request.append(reinterpret_cast<const char*>(id.c_str()), (id.size() + 1) * 2);
            std::int32_t value = -1;
            // Goes in as the room for the answer and comes back as the answer's size.
            std::uint32_t size = capacity;
            std::int32_t result = 0;
            const std::int32_t status = IPCClientCall(NSSVC_CHANNEL, request.data(),
                                                      static_cast<std::uint32_t>(request.size()),
                                                      &value, &size, &result, 60000);
            if (status != 0)
            {
                // The channel itself failed: 100 is added to its status, which keeps it apart from
                // the service's own answers.
                return 100 + status;
            }
            if (result != 0)
            {
                // The call arrived but the service refused it: 90 for an invalid argument, 91 for
                // anything else.
                return result == NSSVC_E_INVALID_ARGUMENT ? 90 : 91;
            }
            // An exit code holds 8 bits, so just the low byte of the answer gets through, and
            // callers mask what they expect with 0xFF. An answer of any size but 4 becomes 80.
            return size == 4 ? (value == 0 ? 0 : value == 1 ? 1 : value & 0xFF) : 80;
        });
    return outcome.exitCode;
}

TEST_F(SharingTest, OtherProcessesReachItThroughTheCallServer)
{
    // The server runs in the test's own process; each Call below reaches it from a child.
    ASSERT_EQ(NSSvcStartDaemon(), NSSVC_OK);
    EXPECT_EQ(NSSvcStartDaemon(), NSSVC_OK); // one server
    EXPECT_EQ(Call(NSSVC_TASK_SHARABLE_COUNT, u""), 1);
    EXPECT_EQ(Call(NSSVC_TASK_SHARABLE_COUNT, u"", 3), 80); // no room: nothing written
    // No such task: the server answers, with an invalid argument.
    EXPECT_EQ(Call(7, u""), 90);
    EXPECT_EQ(Call(NSSVC_TASK_START_SHARING, u"eth0"), NSSVC_E_CONNECTION_NOT_FOUND & 0xFF);
    EXPECT_EQ(Call(NSSVC_TASK_START_SHARING, u"usb0"), 0);
    EXPECT_EQ(Active(), "['Corvana sharing usb0', 'Wired connection 1']\n");
    EXPECT_EQ(Call(NSSVC_TASK_STOP_SHARING, u""), 0);
    EXPECT_EQ(Active(), "['Wired connection 1']\n");
    NSSvcStopDaemon();
    // With the server gone the failure comes from the channel, hence the 100.
    EXPECT_EQ(Call(NSSVC_TASK_SHARABLE_COUNT, u""), 100 + CROSSLINE_E_NO_SERVER);
}
} // namespace
