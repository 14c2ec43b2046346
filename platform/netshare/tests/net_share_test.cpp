// Sharing against python3-dbusmock's NetworkManager on a private system bus:
// the PC's wired connection eth0 carries the default route, usb0 and usb1
// are phones' USB network interfaces.

#include "platform/netshare/net_share.h"
#include "testing/net/network_manager_mock.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace ns = platform::netshare;

namespace
{
// Gives each test its own mock NetworkManager, filled with three devices and an active wired
// connection, and a session opened on it. The mock has to be running before Open, which fails
// without it. A failed assertion in SetUp skips the test body, so the tests can use m_session
// without checking it.
class NetShare : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_mock.emplace(m_root.Root() / "bus");
        ASSERT_TRUE(m_mock->Started());
        ASSERT_TRUE(m_mock
                        ->Python(R"(
eth = nm.AddEthernetDevice('eth0', 'eth0', tpl.DeviceState.ACTIVATED)
for name in ('usb0', 'usb1'):
    path = nm.AddEthernetDevice(name, name, tpl.DeviceState.DISCONNECTED)
    nm.SetProperty(path, 'org.freedesktop.NetworkManager.Device', 'Driver', dbus.String('cdc_ether', variant_level=1))
wired = settings.AddConnection({'connection': {'id': 'Wired connection 1', 'type': '802-3-ethernet', 'interface-name': 'eth0'}, 'ipv4': {'method': 'auto'}})
nm.AddActiveConnection([eth], wired, '/', 'wired', tpl.NMActiveConnectionState.NM_ACTIVE_CONNECTION_STATE_ACTIVATED)
)")
                        .Succeeded());
        std::string error;
        m_session = ns::NetShareSession::Open(&error);
        ASSERT_TRUE(m_session) << error;
    }

    // The wired connection's settings as the mock holds them.
    std::string WiredSettings()
    {
        // Keys and values are sorted so that two snapshots of the same settings print the same
        // text, whatever order the dictionaries come in.
        return m_mock
            ->Python(R"(
for path in settings.ListConnections():
    s = dbus.Interface(bus.get_object('org.freedesktop.NetworkManager', path), 'org.freedesktop.NetworkManager.Settings.Connection').GetSettings()
    if s['connection']['id'] == 'Wired connection 1':
        print(sorted((k, sorted(v.items())) for k, v in s.items()))
)")
            .OrFailed();
    }

    // Returns a copy because the vector it searches lives only as long as the loop. Each call asks
    // the session again, so the answer reflects the state at that moment.
    std::optional<ns::NetConnection> Active(const std::string& id)
    {
        for (const ns::NetConnection& connection : m_session->ActiveConnections())
        {
            if (connection.id == id)
            {
                return connection;
            }
        }
        return std::nullopt;
    }

    // Members are destroyed in reverse order: the session goes first, then the mock it talks to,
    // then the directory that holds the bus.
    corvana::testing::ScopedRoot m_root;
    std::optional<corvana::testing::NetworkManagerMock> m_mock;
    std::unique_ptr<ns::NetShareSession> m_session;
};

TEST_F(NetShare, ThePhonesInterfaceIsSharedAndStoppedAloneOtherConnectionsUntouched)
{
    const std::string wiredBefore = WiredSettings();
    const auto devices = m_session->Devices();
    // Asserted before indexing. The devices come in the order SetUp added them, eth0, usb0, usb1,
    // so index 1 is usb0.
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[1].driver, "cdc_ether");
    EXPECT_EQ(devices[1].state, ns::DEVICE_STATE_DISCONNECTED);
    ASSERT_TRUE(Active("Wired connection 1"));
    EXPECT_TRUE(Active("Wired connection 1")->isDefault);
    EXPECT_FALSE(Active("Wired connection 1")->shared);

    std::string error;
    ASSERT_EQ(m_session->StartSharing("usb0", &error), ns::ShareResult::Shared) << error;
    const auto shared = Active("Corvana sharing usb0");
    ASSERT_TRUE(shared);
    EXPECT_TRUE(shared->shared);
    EXPECT_TRUE(shared->activated);
    EXPECT_EQ(shared->interfaces, std::vector<std::string>{"usb0"});
    // A second start reuses the profile.
    ASSERT_EQ(m_session->StartSharing("usb0", &error), ns::ShareResult::Shared) << error;
    EXPECT_EQ(m_session->SharedInterfaces(), std::vector<std::string>{"usb0"});
    // Two profiles are the wired one and the sharing one; a second start that added its own would
    // make it three.
    EXPECT_EQ(m_mock->Python("print(len(settings.ListConnections()))").OrFailed(), "2\n");
    const auto method = m_mock->Python(R"(
for path in settings.ListConnections():
    s = dbus.Interface(bus.get_object('org.freedesktop.NetworkManager', path), 'org.freedesktop.NetworkManager.Settings.Connection').GetSettings()
    if s['connection']['id'] == 'Corvana sharing usb0':
        print(s['ipv4']['method'], s['connection']['interface-name'])
)");
    EXPECT_EQ(method.OrFailed(), "shared usb0\n");

    EXPECT_TRUE(m_session->StopSharing("usb0", &error)) << error;
    EXPECT_FALSE(Active("Corvana sharing usb0"));
    EXPECT_TRUE(m_session->SharedInterfaces().empty());
    EXPECT_TRUE(m_session->StopSharing("usb1", &error)) << error; // nothing to stop
    ASSERT_TRUE(Active("Wired connection 1"));
    EXPECT_TRUE(Active("Wired connection 1")->activated);
    // Compares with the snapshot taken before sharing began, so any change to the wired profile's
    // settings along the way shows up here.
    EXPECT_EQ(WiredSettings(), wiredBefore);
}

TEST_F(NetShare, RefusalsAndMissingInterfacesAreTold)
{
    std::string error;
    EXPECT_EQ(m_session->StartSharing("usb9", &error), ns::ShareResult::NoDevice);
    // Only activation is made to fail. Adding the profile still works, so the refusal travels
    // through the activation's finisher and Failure, where its D-Bus error name marks it as a
    // permission error.
    ASSERT_TRUE(m_mock
                    ->Python(R"py(
nm.AddMethod('org.freedesktop.NetworkManager', 'ActivateConnection', 'ooo', 'o',
             "raise dbus.exceptions.DBusException('not allowed', name='org.freedesktop.NetworkManager.PermissionDenied')")
)py")
                    .Succeeded());
    EXPECT_EQ(m_session->StartSharing("usb1", &error), ns::ShareResult::AccessDenied);
    // Searches for the text instead of comparing it whole, since GLib may put the D-Bus error name
    // in front of the message.
    EXPECT_NE(error.find("not allowed"), std::string::npos) << error;
}

TEST(NetShareWithoutNetworkManager, OpeningFailsWithAReason)
{
    corvana::testing::ScopedRoot root;
    const char* old = getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    const std::optional<std::string> kept = old ? std::optional<std::string>(old) : std::nullopt;
    // Points the system bus at a socket path inside the test's own directory where nothing
    // listens, so connecting fails.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (root.Root() / "none").string()).c_str(), 1);
    std::string error;
    // EXPECT rather than ASSERT, so that the environment is restored below even when the check
    // fails.
    EXPECT_FALSE(ns::NetShareSession::Open(&error));
    EXPECT_FALSE(error.empty());
    // The variable is shared by the whole process, so later tests would inherit the dead address.
    // One that was unset before is removed again, not left empty.
    if (kept)
    {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", kept->c_str(), 1);
    }
    else
    {
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
}
} // namespace
