#pragma once

// What a network interface's DHCP client got from its server, and what the
// networks' DHCP servers announce, read where Linux keeps it: from
// NetworkManager when it manages the interface (the DHCP options of the
// device's or the active connection's DHCP4Config and the IPv4 method of
// its active connection), else from systemd-networkd's lease file
// (kNetworkdLeaseFolder/<interface index>). Nothing is changed.
//
// Each call asks afresh: a client of NetworkManager on the system bus for
// the length of the call, which waits at most kWaitMs; without a bus or
// NetworkManager the lease file is read at once.

#include "platform/base/export.h"

#include <filesystem>
#include <optional>
#include <string>

CORVANA_PLATFORM_API_BEGIN

namespace platform::dhcp
{
constexpr const char* kNetworkdLeaseFolder = "/run/systemd/netif/leases";
constexpr int kWaitMs = 5000;

struct DhcpLease
{
    // The interface takes its IPv4 address from a DHCP server.
    bool enabled = false;
    // The server's address; empty while no lease is held yet.
    std::string serverAddress;
};

// Nullopt when neither NetworkManager nor systemd-networkd knows the
// interface (`interfaceIndex` 0: no lease file is looked for).
std::optional<DhcpLease> LeaseOf(const std::string& interfaceName, unsigned interfaceIndex);

// The two sources, each on its own: NetworkManager's view of the
// interface (nullopt when it does not run or does not manage it), and the
// lease file of the interface in a folder of systemd-networkd's lease
// files (nullopt when there is none).
std::optional<DhcpLease> NetworkManagerLease(const std::string& interfaceName);
std::optional<DhcpLease> NetworkdLease(const std::filesystem::path& leaseFolder,
                                       unsigned interfaceIndex);

// The option `option` (by NetworkManager's names: "wpad" for DHCP's option
// 252, the proxy configuration script's address) of the DHCPv4 leases of
// NetworkManager's active connections, the primary connection's first;
// empty when none announces it or NetworkManager does not run.
std::string AnnouncedOption(const char* option);
} // namespace platform::dhcp

CORVANA_PLATFORM_API_END
