#pragma once

// The PC's network adapters as the USB network session needs them: name,
// description, hardware and IP addresses. On Linux an adapter is named by
// its kernel interface name (usb0) and its description is its device type
// (upper case, "WWAN" for a wireless-WAN modem) and its driver. Its DHCP
// state is no property of the kernel's interface here: ReadDhcpState asks
// the system's DHCP client for it. Tests replace the source of the list
// (the kernel's interfaces).

#include "platform/base/mfc_string.h"
#include "platform/base/wintypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct VYXHostAdapterInfo
{
    CString strAdapterName;
    CString strDescription;
    CString strAddress; // "a-b-...-f\n", bytes in lower-case hexadecimal
    DWORD dwIndex = 0;
    UINT uType = 0;
    DWORD dwDhcpEnabled = 0;
    std::vector<std::string> ipAddresses; // dotted, in the system's order
    std::vector<std::string> ipMasks;     // the mask of each address
    std::vector<std::string> gateways;
    CString strDhcpServer;
    BOOL bHaveWins = FALSE;
    std::vector<std::string> primaryWinsServers;
    std::vector<std::string> secondaryWinsServers;
    std::int64_t tLeaseObtained = -1;
    std::int64_t tLeaseExpires = -1;

    void Reset() { *this = VYXHostAdapterInfo(); }
};

using HostAdapterSource = std::function<bool(std::vector<VYXHostAdapterInfo>*)>;

// False when the system's list cannot be read.
bool ListHostAdapters(std::vector<VYXHostAdapterInfo>* adapters);
// A null source restores the system's list.
void SetHostAdapterSource(HostAdapterSource source);
// Whether the adapter takes its address by DHCP and from which server, as
// NetworkManager, systemd-networkd or ISC dhclient keeps it; left as it is
// when none knows the adapter.
void ReadDhcpState(VYXHostAdapterInfo* adapter);
