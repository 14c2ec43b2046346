// DHCP leases from python3-dbusmock's NetworkManager on a private system
// bus (usb0 and usb1 are phones' USB networks on DHCP, usb2 has a fixed
// address) and from lease files in systemd-networkd's format.

#include "platform/dhcp/dhcp_lease.h"
#include "testing/net/network_manager_mock.h"
#include "testing/scoped_root.h"
#include "testing/scoped_variable.h"

#include <fstream>
#include <gtest/gtest.h>

namespace dhcp = platform::dhcp;

namespace
{
void ExpectLease(const std::optional<dhcp::DhcpLease>& lease, bool enabled,
                 const std::string& server)
{
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease->enabled, enabled);
    EXPECT_EQ(lease->serverAddress, server);
}

TEST(DhcpLease, NetworkManagerTellsTheServerOfADeviceItManages)
{
    corvana::testing::ScopedRoot root;
    corvana::testing::NetworkManagerMock mock(root.Root() / "bus");
    ASSERT_TRUE(mock.Started());
    ASSERT_TRUE(mock.AddDevice("usb0", "auto"));
    ASSERT_TRUE(mock.AddDevice("usb1", "auto"));
    ASSERT_TRUE(mock.AddDevice("usb2", "manual"));
    ASSERT_TRUE(mock.GiveLease("usb0", {{"dhcp_server_identifier", "192.168.16.1"}}));
    ExpectLease(dhcp::NetworkManagerLease("usb0"), true, "192.168.16.1");
    ExpectLease(dhcp::NetworkManagerLease("usb1"), true, ""); // still waiting for its server
    ExpectLease(dhcp::NetworkManagerLease("usb2"), false, "");
    EXPECT_FALSE(dhcp::NetworkManagerLease("usb9"));
    // NetworkManager's answer comes first, whatever lease file the index has.
    ExpectLease(dhcp::LeaseOf("usb0", 1), true, "192.168.16.1");
    ASSERT_TRUE(mock.GiveLease("usb1", {{"dhcp_server_identifier", "10.0.0.1"}}));
    ExpectLease(dhcp::NetworkManagerLease("usb1"), true, "10.0.0.1");
}

TEST(DhcpLease, WithoutNetworkManagerNothingIsKnownOfIt)
{
    corvana::testing::ScopedRoot root;
    corvana::testing::ScopedVariable bus("DBUS_SYSTEM_BUS_ADDRESS",
                                         "unix:path=" + (root.Root() / "no-bus").string());
    EXPECT_FALSE(dhcp::NetworkManagerLease("usb0"));
    EXPECT_FALSE(dhcp::LeaseOf("usb0", 0));
}

TEST(DhcpLease, NetworkdsLeaseFileOfTheInterfaceIndexNamesTheServer)
{
    corvana::testing::ScopedRoot root;
    const std::filesystem::path leases = root.Root() / "leases";
    std::filesystem::create_directories(leases);
    std::ofstream(leases / "7") << "# This is private data. Do not parse.\n"
                                << "ADDRESS=192.168.16.2\nNETMASK=255.255.255.0\n"
                                << "ROUTER=192.168.16.1\nSERVER_ADDRESS=192.168.16.1\n"
                                << "LIFETIME=86400\n";
    std::ofstream(leases / "8") << "ADDRESS=10.0.0.2\n";
    ExpectLease(dhcp::NetworkdLease(leases, 7), true, "192.168.16.1");
    ExpectLease(dhcp::NetworkdLease(leases, 8), true, "");
    EXPECT_FALSE(dhcp::NetworkdLease(leases, 9));
    EXPECT_FALSE(dhcp::NetworkdLease(leases, 0));
}
} // namespace
