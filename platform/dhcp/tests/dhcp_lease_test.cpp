// DHCP leases from python3-dbusmock's NetworkManager on a private system
// bus (usb0 and usb1 are phones' USB networks on DHCP, usb2 has a fixed
// address) and from lease files in systemd-networkd's and ISC dhclient's
// formats.

#include "platform/dhcp/dhcp_lease.h"
#include "testing/net/network_manager_mock.h"
#include "testing/scoped_root.h"
#include "testing/scoped_variable.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace dhcp = platform::dhcp;

namespace
{
// The ASSERT leaves this helper before the empty optional is dereferenced, but does not end the
// calling test, which goes on to its next line.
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
    // A fixed address is an answer, with `enabled` false; the unknown usb9 below gives no answer
    // at all.
    ExpectLease(dhcp::NetworkManagerLease("usb2"), false, "");
    EXPECT_FALSE(dhcp::NetworkManagerLease("usb9"));
    // NetworkManager's answer comes first, whatever lease file the index has.
    ExpectLease(dhcp::LeaseOf("usb0", 1), true, "192.168.16.1");
    // The new lease shows up in the next call because each call makes its own client.
    ASSERT_TRUE(mock.GiveLease("usb1", {{"dhcp_server_identifier", "10.0.0.1"}}));
    ExpectLease(dhcp::NetworkManagerLease("usb1"), true, "10.0.0.1");
}

TEST(DhcpLease, WithoutNetworkManagerNothingIsKnownOfIt)
{
    corvana::testing::ScopedRoot root;
    // No bus is started at this path, so the client cannot be created and the NetworkManager
    // source has to come back empty.
    corvana::testing::ScopedVariable bus("DBUS_SYSTEM_BUS_ADDRESS",
                                         "unix:path=" + (root.Root() / "no-bus").string());
    EXPECT_FALSE(dhcp::NetworkManagerLease("usb0"));
    // Index 0 keeps any networkd lease file of the machine running the test out of the result.
    EXPECT_FALSE(dhcp::LeaseOf("usb0", 0));
}

TEST(DhcpLease, NetworkdsLeaseFileOfTheInterfaceIndexNamesTheServer)
{
    corvana::testing::ScopedRoot root;
    const std::filesystem::path leases = root.Root() / "leases";
    std::filesystem::create_directories(leases);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // lease is read. The comment and the other keys have to be passed over.
    std::ofstream(leases / "7") << "# This is private data. Do not parse.\n"
                                << "ADDRESS=192.168.16.2\nNETMASK=255.255.255.0\n"
                                << "ROUTER=192.168.16.1\nSERVER_ADDRESS=192.168.16.1\n"
                                << "LIFETIME=86400\n";
    // No server line: the lease is still reported, with an empty address.
    std::ofstream(leases / "8") << "ADDRESS=10.0.0.2\n";
    ExpectLease(dhcp::NetworkdLease(leases, 7), true, "192.168.16.1");
    ExpectLease(dhcp::NetworkdLease(leases, 8), true, "");
    // Index 9 has no file, and index 0 is refused whatever the folder holds.
    EXPECT_FALSE(dhcp::NetworkdLease(leases, 9));
    EXPECT_FALSE(dhcp::NetworkdLease(leases, 0));
}

// A lease as ISC dhclient writes it, with the server, lease time and
// expiry given.
std::string DhclientLeaseText(const std::string& interfaceName, const std::string& server,
                              const std::string& expire)
{
    // The quoted domain name holds ";", "{" and "}", which would break the block apart if quotes
    // were ignored. The renew and rebind dates resemble an expiry and must not be taken for one.
    // `expire` goes in unquoted, so a case can also put a comment after its value.
    return "lease {\n  interface \"" + interfaceName +
           "\";\n  fixed-address 192.168.16.2;\n  option subnet-mask 255.255.255.0;\n"
           "  option routers 192.168.16.1;\n  option dhcp-lease-time 86400;\n"
           "  option dhcp-message-type 5;\n  option domain-name-servers 192.168.16.1;\n"
           "  option dhcp-server-identifier " +
           server +
           ";\n  option domain-name \"phone; {lan}\";\n  renew 2 2024/01/16 18:00:00;\n"
           "  rebind 3 2024/01/17 03:00:00;\n  expire " +
           expire + ";\n}\n";
}

// Each case fills a folder of its own, asks for usb0 at one fixed time and compares the server
// found.
TEST(DhcpLease, DhclientsNewestLeaseOfTheInterfaceThatHasNotExpiredNamesTheServer)
{
    // 2024/01/17 00:00:00 UTC.
    const auto now = std::chrono::system_clock::from_time_t(1705449600);
    // 17 h 11 min 57 s before `now`, hence expired; `after` lies 6 h 48 min 3 s past it, hence
    // current.
    const std::string before = "2 2024/01/16 06:48:03";
    const std::string after = "3 2024/01/17 06:48:03";
    struct File
    {
        const char* name;
        std::string text;
    };
    struct Case
    {
        const char* what;
        std::vector<File> files;
        // An empty string differs from nullopt: a lease is expected, but without a server address.
        std::optional<std::string> server; // nullopt: no lease
    };
    // The quoted value holds ";{". Read as syntax, that brace would raise the depth, and the lease
    // blocks after it would no longer be seen at the top level.
    const std::string duid = "default-duid \"\\000\\001\\000\\001;{\";\n";
    // The addresses differ within a case wherever a wrong pick is possible, so the server tells
    // which lease won. In the epoch case 1705474083 is 24483 s after `now` and 1705398483 is 51117
    // s before it, so the first block wins although it is not the last. The ";" that the helper
    // adds there falls into the "#" comment, and the one in the case's own text ends the
    // statement. "3 someday" makes a statement of three words, which is no known form of expiry.
    const std::vector<Case> cases = {
        {"ifupdown's file, renewed: the last lease written",
         {{"dhclient.usb0.leases", duid + DhclientLeaseText("usb0", "10.0.0.1", before) +
                                       DhclientLeaseText("usb0", "192.168.16.1", after)}},
         "192.168.16.1"},
        {"the newest has expired, an older one still holds",
         {{"dhclient.usb0.leases", DhclientLeaseText("usb0", "192.168.16.1", after) +
                                       DhclientLeaseText("usb0", "10.0.0.1", before)}},
         "192.168.16.1"},
        {"every lease expired",
         {{"dhclient.usb0.leases", DhclientLeaseText("usb0", "10.0.0.1", before)}},
         std::nullopt},
        {"another interface's lease in the shared file",
         {{"dhclient.leases", DhclientLeaseText("usb1", "10.0.0.1", after)}},
         std::nullopt},
        {"the shared file and a named one",
         {{"dhclient.leases", DhclientLeaseText("usb1", "10.0.0.1", after) +
                                  DhclientLeaseText("usb0", "192.168.16.1", after)},
          {"dhclient-5b1e-usb0.leases", DhclientLeaseText("usb0", "192.168.42.129", after)}},
         "192.168.42.129"},
        {"expiry in epoch seconds (dhclient's local time format)",
         {{"dhclient.usb0.leases",
           DhclientLeaseText("usb0", "10.0.0.1", "epoch 1705474083; # Wed Jan 17 06:48:03 2024") +
               DhclientLeaseText("usb0", "10.0.0.3",
                                 "epoch 1705398483; # Tue Jan 16 09:48:03 2024")}},
         "10.0.0.1"},
        {"a lease that never expires",
         {{"dhclient.usb0.leases", DhclientLeaseText("usb0", "10.0.0.7", "never")}},
         "10.0.0.7"},
        {"an expiry that cannot be read",
         {{"dhclient.usb0.leases", DhclientLeaseText("usb0", "10.0.0.1", "3 someday")}},
         std::nullopt},
        {"a lease without a server identifier",
         {{"dhclient.usb0.leases",
           "lease {\n  interface \"usb0\";\n  fixed-address 10.0.0.2;\n  expire " + after +
               ";\n}\n"}},
         ""},
        {"DHCPv6 and other programs' files are not dhclient's IPv4 leases",
         {{"dhclient6.usb0.leases",
           "lease6 {\n  interface \"usb0\";\n  option dhcp-server-identifier 10.0.0.1;\n"
           "  expire never;\n}\n"},
          {"dhclient.usb0.leases.bak", DhclientLeaseText("usb0", "10.0.0.1", after)}},
         std::nullopt},
    };
    for (const Case& c : cases)
    {
        // Names the case in the message of any check that fails below.
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that no case finds the files of the one before.
        corvana::testing::ScopedRoot root;
        const std::filesystem::path leases = root.Root() / "dhcp";
        std::filesystem::create_directories(leases);
        auto written = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        for (const File& file : c.files)
        {
            // The stream is closed here, before the time is set; a later flush would overwrite the
            // stamp.
            std::ofstream(leases / file.name) << file.text;
            // Written in the order listed, a minute apart.
            std::filesystem::last_write_time(leases / file.name, written);
            written += std::chrono::minutes(1);
        }
        // Passing `now` keeps the result independent of the day the test runs.
        const std::optional<dhcp::DhcpLease> lease = dhcp::DhclientLease(leases, "usb0", now);
        // Tests whether a lease is expected, not whether the address has text, so the case with ""
        // comes this way too.
        if (c.server)
        {
            ExpectLease(lease, true, *c.server);
        }
        else
        {
            EXPECT_FALSE(lease);
        }
    }
    corvana::testing::ScopedRoot root;
    // A folder that does not exist must give no lease and throw nothing.
    EXPECT_FALSE(dhcp::DhclientLease(root.Root() / "no-such-folder", "usb0", now));
}
} // namespace
