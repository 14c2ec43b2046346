// Internet sharing for a phone against python3-dbusmock's NetworkManager:
// eth0 is the PC's Internet connection, usb0 the phone's USB network.

#include "helper/service/ICSManager.h"
#include "testing/net/network_manager_mock.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace
{
TEST(Sharing, ThePhonesInterfaceIsSharedWhenItsNetworkComesUpAndStoppedWhenItGoes)
{
    corvana::testing::ScopedRoot root(true);
    corvana::testing::NetworkManagerMock mock(root.Root() / "bus");
    ASSERT_TRUE(mock.Started());
    ASSERT_TRUE(mock.Python(R"(
eth = nm.AddEthernetDevice('eth0', 'eth0', tpl.DeviceState.ACTIVATED)
usb = nm.AddEthernetDevice('usb0', 'usb0', tpl.DeviceState.DISCONNECTED)
nm.SetProperty(usb, 'org.freedesktop.NetworkManager.Device', 'Driver', dbus.String('cdc_ether', variant_level=1))
wired = settings.AddConnection({'connection': {'id': 'Wired connection 1', 'type': '802-3-ethernet'}, 'ipv4': {'method': 'auto'}})
nm.AddActiveConnection([eth], wired, '/', 'wired', tpl.NMActiveConnectionState.NM_ACTIVE_CONNECTION_STATE_ACTIVATED)
)")
                    .Succeeded());
    // The phone's web server is not there: its notices fail at once.
    setenv("CORVANA_PORTAL_PORT", "1", 1);
    CICSManager::s_nRoundWaitMs = 10;
    const auto active = [&]
    {
        return mock
            .Python(R"(
props = 'org.freedesktop.DBus.Properties'
manager = bus.get_object('org.freedesktop.NetworkManager', '/org/freedesktop/NetworkManager')
paths = manager.Get('org.freedesktop.NetworkManager', 'ActiveConnections', dbus_interface=props)
print(sorted(str(bus.get_object('org.freedesktop.NetworkManager', p).Get('org.freedesktop.NetworkManager.Connection.Active', 'Id', dbus_interface=props)) for p in paths))
)")
            .OrFailed();
    };
    {
        CICSManager ics;
        EXPECT_TRUE(ics.StartICSSharing("127.0.0.1"));
    }
    EXPECT_EQ(active(), "['Corvana sharing usb0', 'Wired connection 1']\n");
    {
        CICSManager ics;
        ics.Init();
        EXPECT_TRUE(ics.StopSharing());
    }
    EXPECT_EQ(active(), "['Wired connection 1']\n");
    // Without a phone's network there is nothing to share.
    ASSERT_TRUE(mock.Python("nm.SetProperty('/org/freedesktop/NetworkManager/Devices/usb0', "
                            "'org.freedesktop.NetworkManager.Device', 'Driver', "
                            "dbus.String('e1000', variant_level=1))")
                    .Succeeded());
    CICSManager ics;
    EXPECT_FALSE(ics.StartICSSharing("127.0.0.1"));
    EXPECT_EQ(active(), "['Wired connection 1']\n");
    unsetenv("CORVANA_PORTAL_PORT");
}
} // namespace
