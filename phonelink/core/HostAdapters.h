#pragma once

// The PC's network adapters as the USB network session needs them: name,
// description, hardware and IP addresses. On Linux an adapter is named by
// its kernel interface name (usb0), its description is its device type
// (upper case, "WWAN" for a wireless-WAN modem) and its driver, and DHCP
// is never reported as enabled (the DHCP client is no property of the
// adapter here). Tests replace the source of the list.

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
