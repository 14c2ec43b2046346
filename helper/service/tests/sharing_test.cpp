// Internet sharing for a phone against python3-dbusmock's NetworkManager:
// eth0 is the PC's Internet connection, usb0 the phone's USB network (the
// phone of phone.fixture), and a USB Ethernet dock on the same generic
// driver is listed before it.

#include "helper/service/ICSManager.h"
#include "platform/device/device_service.h"
#include "platform/device/simulated_backend.h"
#include "testing/device/fixture_path.h"
#include "testing/net/network_manager_mock.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace
{
namespace dev = platform::device;

const PhoneUsbIdentity kPhone{0x1a2b, "A1B2C3D4E5"};

TEST(Sharing, ThePhonesOwnInterfaceIsSharedAndStoppedNotTheDocksBeforeIt)
{
    corvana::testing::ScopedRoot root(true);
    std::string error;
    auto devices = dev::SimulatedBackend::FromFile(
        corvana::testing::DeviceFixturePath("phone.fixture"), (root.Root() / "v").string(), &error);
    ASSERT_TRUE(devices) << error;
    devices->Arrive("dock");
    dev::SetBackend(devices);
    corvana::testing::NetworkManagerMock mock(root.Root() / "bus");
    ASSERT_TRUE(mock.Started());
    ASSERT_TRUE(mock.Python(R"(
eth = nm.AddEthernetDevice('eth0', 'eth0', tpl.DeviceState.ACTIVATED)
dock = nm.AddEthernetDevice('dock', 'enx00e04c680001', tpl.DeviceState.DISCONNECTED)
nm.SetProperty(dock, 'org.freedesktop.NetworkManager.Device', 'Driver', dbus.String('cdc_ether', variant_level=1))
usb = nm.AddEthernetDevice('usb0', 'usb0', tpl.DeviceState.DISCONNECTED)
nm.SetProperty(usb, 'org.freedesktop.NetworkManager.Device', 'Driver', dbus.String('cdc_ether', variant_level=1))
wired = settings.AddConnection({'connection': {'id': 'Wired connection 1', 'type': '802-3-ethernet'}, 'ipv4': {'method': 'auto'}})
nm.AddActiveConnection([eth], wired, '/', 'wired', tpl.NMActiveConnectionState.NM_ACTIVE_CONNECTION_STATE_ACTIVATED)
)")
                    .Succeeded());
    // The phone's web server is not there: its notices fail at once.
    setenv("CORVANA_PORTAL_PORT", "1", 1);
    CICSManager::s_nRoundWaitMs = 10;
    const auto active = [&] { return mock.ActiveConnectionIds(); };
    {
        CICSManager ics(kPhone);
        EXPECT_TRUE(ics.StartICSSharing("127.0.0.1"));
    }
    EXPECT_EQ(active(), "['Corvana sharing usb0', 'Wired connection 1']\n");
    {
        CICSManager ics;
        ics.Init();
        EXPECT_TRUE(ics.StopSharing());
    }
    EXPECT_EQ(active(), "['Wired connection 1']\n");
    // Another phone of the maker, whose network is not there: nothing to
    // share, and the dock is never taken in its place.
    CICSManager other(PhoneUsbIdentity{0x1a2b, "ANOTHER"});
    EXPECT_FALSE(other.StartICSSharing("127.0.0.1"));
    EXPECT_EQ(active(), "['Wired connection 1']\n");
    unsetenv("CORVANA_PORTAL_PORT");
    dev::SetBackend(nullptr);
}
} // namespace
