#pragma once

// What a network interface's DHCP client got from its server, and what the
// networks' DHCP servers announce, read where Linux keeps it: from
// NetworkManager when it manages the interface (the DHCP options of the
// device's or the active connection's DHCP4Config and the IPv4 method of
// its active connection), else from systemd-networkd's lease file
// (kNetworkdLeaseFolder/<interface index>), else from ISC dhclient's lease
// files (kDhclientLeaseFolder, as ifupdown runs it). Nothing is changed.
//
// Each call asks afresh: a client of NetworkManager on the system bus for
// the length of the call, which waits at most kWaitMs; without a bus or
// NetworkManager the lease file is read at once.

#include "platform/base/export.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

CORVANA_PLATFORM_API_BEGIN

namespace platform::dhcp
{
constexpr const char* kNetworkdLeaseFolder = "/run/systemd/netif/leases";
constexpr const char* kDhclientLeaseFolder = "/var/lib/dhcp";
constexpr int kWaitMs = 5000;

struct DhcpLease
{
    // The interface takes its IPv4 address from a DHCP server.
    bool enabled = false;
    // The server's address; empty while no lease is held yet.
    std::string serverAddress;
};

// Nullopt when none of the three knows the interface (`interfaceIndex` 0:
// no networkd lease file is looked for).
std::optional<DhcpLease> LeaseOf(const std::string& interfaceName, unsigned interfaceIndex);

// The sources, each on its own: NetworkManager's view of the interface
// (nullopt when it does not run or does not manage it); the lease file of
// the interface in a folder of systemd-networkd's lease files (nullopt
// when there is none); and the newest lease of the interface that has not
// expired at `now` in a folder of dhclient's lease files
// ("dhclient.<interface>.leases", "dhclient.leases", "dhclient-*.leases";
// nullopt when there is none; one that is out of date is no sign that
// dhclient still serves the interface).
std::optional<DhcpLease> NetworkManagerLease(const std::string& interfaceName);
std::optional<DhcpLease> NetworkdLease(const std::filesystem::path& leaseFolder,
                                       unsigned interfaceIndex);
std::optional<DhcpLease>
DhclientLease(const std::filesystem::path& leaseFolder, const std::string& interfaceName,
              std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The option `option` (by NetworkManager's names: "wpad" for DHCP's option
// 252, the proxy configuration script's address) of the DHCPv4 leases of
// NetworkManager's active connections, the primary connection's first;
// empty when none announces it or NetworkManager does not run.
std::string AnnouncedOption(const char* option);
} // namespace platform::dhcp

CORVANA_PLATFORM_API_END
