// What the USB network session finds before it can connect: the PC's
// adapter, the PC's and the phone's addresses, the phone's service ports
// and their connection retries, and the process-wide port-status lists.

#include "phonelink/core/ComPort.h"
#include "phonelink/core/CoreIni.h"
#include "phonelink/core/Messages.h"
#include "phonelink/core/USBUtilities.h"
#include "phonelink/core/WenkSocketSession.h"
#include "platform/config/registry.h"
#include "platform/device/device_service.h"
#include "platform/device/identity.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <list>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace cfg = platform::config;
namespace dev = platform::device;

namespace
{
// One row ties a text key to an interface kind. What the text is depends on the table: an INI key
// of section "WENK" in kServices, a name sent by the phone in kDirectoryNames.
struct ServiceRow
{
    const char* key;
    int kind;
};

// Row order matters. GetServiceInfo fills the service list in this order when it falls back to the
// INI file, and GetPortStatus takes the first row whose configured port matches. Each key also has
// a companion key formed by appending "_STATUS", such as "QC_PORT_STATUS".
constexpr ServiceRow kServices[] = {
    {"TEST_CMD_PORT", VYX_INTF_TEST_COMMAND},
    {"AP_FLASH_PORT", VYX_INTF_AP_FLASH},
    {"FLASH_PORT", VYX_INTF_FLASH},
    {"AP_DATA_LOGGER_PORT", VYX_INTF_AP_LOGGER},
    {"BP_MCU_DATA_LOGGER_PORT", VYX_INTF_MCU_LOGGER},
    {"BP_DSP_DATA_LOGGER_PORT", VYX_INTF_DSP_LOGGER},
    {"QC_PORT", VYX_INTF_DIAG},
    {"GKI_DATA_LOGGER_PORT", VYX_INTF_GKI_LOGGER},
};

// These names are compared exactly, case included, with the names in the directory that the phone
// sends, so a changed spelling here makes the service come out as kind 0.
constexpr ServiceRow kDirectoryNames[] = {
    {"Corvana Test Command", VYX_INTF_TEST_COMMAND},
    {"Corvana AP Flash", VYX_INTF_AP_FLASH},
    {"Corvana Flash", VYX_INTF_FLASH},
    {"Corvana MCU Data Logger", VYX_INTF_MCU_LOGGER},
    {"Corvana DSP Logger", VYX_INTF_DSP_LOGGER},
    {"QC Interface", VYX_INTF_DIAG},
    {"GKI Data Logger", VYX_INTF_GKI_LOGGER},
};

constexpr const char* kSection = "WENK";
// Used when section "WENK" has no SERVICE_PORT.
constexpr int kServiceDirectoryPort = 8000;
// A directory of every service is a few hundred bytes; a larger length is
// no directory, and the buffer is allocated from it.
constexpr std::uint32_t kMaxServiceDirectory = 16384;
constexpr int kServiceDirectoryWaitMs = 5000;

// Tried in this order by GetRegistryIPAddress, and the first key that opens is used.
constexpr const char* kRegistryLanKeys[] = {
    "SYSTEM\\CurrentControlSet\\Services\\USBLAN\\Corvana_NA",
    "SYSTEM\\CurrentControlSet\\Services\\USBLAN\\Corvana_NA USBLAN",
    "SYSTEM\\CurrentControlSet\\Services\\USBLAN\\Corvana",
};

// Guards g_portStatusTable, which the sessions of all devices share. FindPortStatusList copies a
// list out under this lock, so callers never hold references into the table.
std::mutex g_portStatusLock;
// Holds at most one entry per device id, since UpdatePortStatusTable removes the old one first. An
// entry under id 0xFFFF serves the devices that have none of their own.
std::list<std::pair<WORD, std::vector<tagWenkPortStatusStruct>>> g_portStatusTable;

// A number of section "WENK"; false when the key is missing.
bool ReadWenkNumber(const std::string& key, int* value)
{
    // The default of -1 marks a missing key, but -1 could also be a stored value. In that case the
    // return code of ReadIniNumber decides. On false, *value no longer holds what the caller put
    // there.
    const int none = -1;
    ReadIniInt(kSection, key, &none, value);
    return *value != -1 || ReadIniNumber(kSection, key, value) == 0;
}

// Accepts dotted-decimal text and nothing else: host names and empty text give nullopt. The result
// is in network byte order.
std::optional<in_addr> ParseIPv4(const CString& text)
{
    in_addr address{};
    if (inet_pton(AF_INET, text, &address) != 1)
    {
        return std::nullopt;
    }
    return address;
}

CString FormatIPv4(const BYTE octets[4])
{
    CString text;
    text.Format("%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
    return text;
}

bool IsPrivate(in_addr address)
{
    const std::uint32_t a = ntohl(address.s_addr);
    return (a >> 24) == 10 || (a >> 20) == (172u << 4 | 1) || (a >> 16) == (192u << 8 | 168);
}

// Receives exactly `length` bytes unless the peer closes, fails or stays
// silent past the socket's time-out.
bool ReceiveAll(int socket, char* buffer, std::size_t length)
{
    for (std::size_t have = 0; have < length;)
    {
        const ssize_t n = recv(socket, buffer + have, length - have, 0);
        if (n <= 0)
        {
            // Zero means the peer closed the connection. A negative result covers errors and the
            // SO_RCVTIMEO time-out alike. Bytes already received stay in the buffer, but the
            // caller must discard them.
            return false;
        }
        have += static_cast<std::size_t>(n);
    }
    return true;
}

void SetNoLinger(int socket)
{
    // With l_onoff at 0, close() returns at once and the system still delivers unsent data in the
    // background.
    linger off{0, 0};
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &off, sizeof off);
}
} // namespace

// Returns a pointer to a string literal, or null for a kind without a row; GetStatusKey and
// GetIntfRetryPair both test for that null.
const char* ServiceKeyOfKind(int kind)
{
    for (const ServiceRow& row : kServices)
    {
        if (row.kind == kind)
        {
            return row.key;
        }
    }
    return nullptr;
}

int ServiceKindOfDirectoryName(const CString& name)
{
    for (const ServiceRow& row : kDirectoryNames)
    {
        if (name == row.key)
        {
            return row.kind;
        }
    }
    // An unknown name is not an error: QueryServiceDirectory still passes the service on to
    // AddService with kind 0, and its status decides whether it is listed.
    return 0;
}

// Replaces the whole list of one device. A null or empty list is stored as an empty entry, which
// differs from having no entry: GetSeriveInfoDynamic then succeeds with no services, and
// GetServiceInfo asks neither the phone nor the INI file.
int UpdatePortStatusTable(WORD deviceId, const CList<tagWenkPortStatusStruct>* list)
{
    std::vector<tagWenkPortStatusStruct> copy;
    if (list)
    {
        // GetHeadPosition and GetNext are called through a non-const reference; the loop only
        // reads the caller's list.
        auto& source = const_cast<CList<tagWenkPortStatusStruct>&>(*list);
        for (POSITION at = source.GetHeadPosition(); at;)
        {
            copy.push_back(source.GetNext(at));
        }
    }
    // The copy is finished before the lock is taken, so the lock covers just the exchange. Removal
    // and insertion share one hold, so a reader never sees the device without an entry in between.
    std::lock_guard hold(g_portStatusLock);
    g_portStatusTable.remove_if([deviceId](const auto& entry) { return entry.first == deviceId; });
    g_portStatusTable.emplace_back(deviceId, std::move(copy));
    return 1;
}

bool FindPortStatusList(WORD deviceId, std::vector<tagWenkPortStatusStruct>* list)
{
    std::lock_guard hold(g_portStatusLock);
    // Two full passes, so that the device's own entry wins over the 0xFFFF entry wherever each
    // stands in the list.
    for (WORD wanted : {deviceId, WORD(0xFFFF)})
    {
        for (const auto& entry : g_portStatusTable)
        {
            if (entry.first == wanted)
            {
                *list = entry.second;
                return true;
            }
        }
    }
    return false;
}

void ClearPortStatusTable()
{
    std::lock_guard hold(g_portStatusLock);
    g_portStatusTable.clear();
}

// The adapter name is what follows the last backslash of the instance id: "A\B\C" gives "C". A
// path that does not parse, or an id without a backslash, gives an empty string, which
// GetHostAdapterInfo treats as matching no adapter.
CString AdapterNameOfPath(const CString& adapterPath)
{
    const auto parts = dev::ParseInterfacePath(adapterPath.Str());
    const std::size_t at = parts ? parts->instanceId.rfind('\\') : std::string::npos;
    return at == std::string::npos ? CString() : CString(parts->instanceId.substr(at + 1).c_str());
}

// Walks from the network adapter to its parent in the device tree and builds an interface path for
// that parent. The result is empty if the adapter is not in the tree or its parent is not a USB
// device.
CString UsbLinkOfAdapter(const CString& adapterPath)
{
    const auto parts = dev::ParseInterfacePath(adapterPath.Str());
    if (!parts)
    {
        return CString();
    }
    const dev::DeviceTree tree = dev::Snapshot();
    const dev::DeviceNode* node = tree.Find(parts->instanceId);
    const dev::DeviceNode* usb = node ? tree.Parent(*node) : nullptr;
    if (!usb || usb->record.subsystem != "usb")
    {
        return CString();
    }
    CString link(dev::MakeInterfacePath(usb->instanceId, dev::kClassNetworkAdapter).c_str());
    link.MakeLower();
    return link;
}

// Finds the adapter by name and fills in *info on VYX_OK alone; every other result leaves it
// untouched. The distinct codes let a caller tell a failed listing, a WWAN adapter, an unfinished
// DHCP exchange and an absent adapter apart.
int CVYXWenkSocketSession::GetHostAdapterInfo(const CString& devicePath, VYXHostAdapterInfo* info)
{
    if (devicePath.IsEmpty())
    {
        LogCoreMessage(GetDeviceId(), VYX_LOG_ERROR, 2,
                       "CVYXWenkSocketSession::GetHostAdapterInfo - Invalid input parameter(%s)",
                       devicePath.GetString());
        return VYX_INVALID_ARGUMENT;
    }
    const CString name = AdapterNameOfPath(devicePath);
    std::vector<VYXHostAdapterInfo> adapters;
    if (!ListHostAdapters(&adapters))
    {
        LogCoreMessage(GetDeviceId(), VYX_LOG_ERROR, 2,
                       "CVYXWenkSocketSession::GetHostAdapterInfo - GetAdaptersInfo() call failed "
                       "for interface (%s). Error = (%d)",
                       devicePath.GetString(), errno);
        return kVYXAdapterListFailed;
    }
    for (const VYXHostAdapterInfo& adapter : adapters)
    {
        if (name.IsEmpty() || adapter.strAdapterName.CompareNoCase(name) != 0)
        {
            continue;
        }
        // Classification comes after the name match because ClassifyAdapter also stores its result
        // in m_nAdapterKind; running it on other adapters would overwrite the kind that
        // GetAdapterKind reports.
        if (ClassifyAdapter(adapter.strDescription) == 1)
        {
            return kVYXWwanAdapter;
        }
        VYXHostAdapterInfo found = adapter;
        ReadDhcpState(&found);
        const CString& server = found.strDhcpServer;
        // DHCP is enabled but the server is blank, broadcast or all zeros, so no usable lease is
        // in place. For RNDIS the server address later serves as the phone's address, so such an
        // entry must not be handed out.
        if (found.dwDhcpEnabled &&
            (server.IsEmpty() || server == "255.255.255.255" || server == "0.0.0.0"))
        {
            LogCoreMessage(GetDeviceId(), VYX_LOG_NORMAL, 2,
                           "CVYXWenkSocketSession::GetHostAdapterInfo - DhcPServer address = (%s) "
                           "indicates that DHCP server is not reachable or is being reached for "
                           "interface (%s)",
                           server.GetString(), devicePath.GetString());
            return kVYXDhcpPending;
        }
        info->Reset();
        *info = found;
        return VYX_OK;
    }
    return VYX_UNKNOWN_DEVICE;
}

int CVYXWenkSocketSession::ClassifyAdapter(const CString& description)
{
    std::lock_guard hold(m_csAdapterKind);
    CString upper = description;
    upper.MakeUpper();
    // "WWAN" makes an adapter kind 1 unless the description also contains "PLAN". In upper case,
    // "Mobile wwan Card" gives 1, while "PLAN WWAN Card" and a description with neither word give
    // 0.
    m_nAdapterKind = upper.Find("PLAN") < 0 && upper.Find("WWAN") >= 0 ? 1 : 0;
    return m_nAdapterKind;
}

int CVYXWenkSocketSession::GetAdapterKind()
{
    std::lock_guard hold(m_csAdapterKind);
    return m_nAdapterKind;
}

bool CVYXWenkSocketSession::IsAddressOnAdapter(const CString& ip)
{
    const std::optional<in_addr> phone = ParseIPv4(ip);
    if (!phone || !IsPrivate(*phone))
    {
        return false;
    }
    // With no host address known there is no subnet to compare with, so being private is enough.
    if (m_adapterInfo.ipAddresses.empty())
    {
        return true;
    }
    for (std::size_t i = 0; i < m_adapterInfo.ipAddresses.size(); ++i)
    {
        const std::optional<in_addr> host = ParseIPv4(m_adapterInfo.ipAddresses[i].c_str());
        // Masks pair with addresses by index; an address without a readable mask cannot prove a
        // match and is passed over.
        const std::optional<in_addr> mask = i < m_adapterInfo.ipMasks.size()
                                                ? ParseIPv4(m_adapterInfo.ipMasks[i].c_str())
                                                : std::nullopt;
        if (host && mask && host->s_addr != phone->s_addr &&
            (host->s_addr & mask->s_addr) == (phone->s_addr & mask->s_addr))
        {
            return true;
        }
    }
    return false;
}

// Asks the phone for its address through a USB string descriptor and falls back to the registry
// when the answer is missing, empty or off the adapter's network. On success it also sets
// m_bConnected; on failure *ip is left empty.
int CVYXWenkSocketSession::GetIPAddress(CString devicePath, CString* ip)
{
    const CString usbLink = m_strUsbLink.IsEmpty() ? UsbLinkOfAdapter(devicePath) : m_strUsbLink;
    CString text;
    if (CVYXUSBUtilities::GetStringDescriptor(usbLink, 768, &text, m_nUSBIndex) == VYX_OK)
    {
        if (text.Find("IP") >= 0 || text.Find("ip") >= 0)
        {
            text = text.Mid(3);
        }
        *ip = text;
        if (!ip->IsEmpty() && !IsAddressOnAdapter(*ip))
        {
            LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                           "CVYXWenkSocketSession::GetIPAddress - IP address (%s) is not on the "
                           "USB network",
                           ip->GetString());
            // Emptying the address sends a rejected one down the same registry path as a missing
            // one.
            ip->Empty();
        }
    }
    else
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXWenkSocketSession::GetIPAddress - IP read from phone failed");
        ip->Empty();
        // At index 4 a failed descriptor read is final and the registry is not consulted.
        if (m_nUSBIndex == 4)
        {
            return kVYXNoIPAddress;
        }
    }
    if (ip->IsEmpty())
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXWenkSocketSession::GetIPAddress - IP address length 0 error");
        if (!GetRegistryIPAddress(ip))
        {
            return kVYXNoIPAddress;
        }
    }
    m_bConnected = 1;
    return VYX_OK;
}

bool CVYXWenkSocketSession::GetRegistryIPAddress(CString* ip)
{
    HKEY key = nullptr;
    const char* opened = nullptr;
    for (const char* path : kRegistryLanKeys)
    {
        // Remembered for the log lines below: the key that opened or, if none did, the last one
        // tried.
        opened = path;
        if (cfg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) == 0)
        {
            break;
        }
        key = nullptr;
    }
    if (!key)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXWenkSocketSession::GetIPAddress - Cannot find key (%s)", opened);
        return false;
    }
    BYTE value[256] = {};
    DWORD size = sizeof value;
    DWORD type = 0;
    // The first four bytes of the value are the address octets, so a shorter value is refused.
    if (cfg::RegQueryValueEx(key, "NetworkLIP", nullptr, &type, value, &size) != 0 || size < 4)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXWenkSocketSession::GetIPAddress - Cannot get value from %s\\%s key",
                       opened, "NetworkLIP");
        cfg::RegCloseKey(key);
        return false;
    }
    value[3] = static_cast<BYTE>(value[3] + (m_nIPOffset & 0xFF));
    *ip = FormatIPv4(value);
    LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                   "CVYXWenkSocketSession::GetIPAddress - Using IP from registry");
    cfg::RegCloseKey(key);
    return true;
}

// Works out the phone's address from the host side, without asking the phone. ECM derives it from
// the host address; RNDIS takes the DHCP server, or an INI entry when DHCP is off. An empty string
// means no address could be determined.
CString CVYXWenkSocketSession::GetDeviceIPAddress()
{
    if (m_nDeviceType == WENK_DEVICE_ECM)
    {
        const std::optional<in_addr> host =
            m_adapterInfo.ipAddresses.empty()
                ? std::nullopt
                : ParseIPv4(m_adapterInfo.ipAddresses.front().c_str());
        if (!host)
        {
            return CString();
        }
        BYTE octets[4];
        std::memcpy(octets, &host->s_addr, 4);
        octets[3] = static_cast<BYTE>(octets[3] + 1);
        return FormatIPv4(octets);
    }
    if (m_nDeviceType == WENK_DEVICE_RNDIS)
    {
        if (m_adapterInfo.dwDhcpEnabled)
        {
            return m_adapterInfo.strDhcpServer;
        }
        CString pid;
        CString ip;
        // Without DHCP the address comes from section "RNDIS", as the first list item under the
        // phone's USB product id.
        if (CVYXUSBUtilities::GetPIDFromSymbolicName(m_strUsbLink, &pid) == VYX_OK &&
            ReadIniListItem("RNDIS", pid, 0, &ip) == VYX_OK)
        {
            LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                           "CVYXWenkSocketSession::GetDeviceIPAddress - Use device IP address = "
                           "(%s)",
                           ip.GetString());
            return ip;
        }
        LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                       "CVYXWenkSocketSession::GetDeviceIPAddress - Fails in retrieving device IP "
                       "address from VYX.ini. PID = (%s)",
                       pid.GetString());
        return CString();
    }
    LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                   "CVYXWenkSocketSession::GetDeviceIPAddress - Unknown device type (%d)",
                   m_nDeviceType);
    return CString();
}

CString CVYXWenkSocketSession::GetHostIPAddressFromRegistry(const CString& adapterName)
{
    CString path = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";
    path += adapterName;
    HKEY key = nullptr;
    const LONG opened = cfg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key);
    if (opened != 0)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXWenkSocketSession::GetHostIPAddressFromRegistry - Cannot find key "
                       "(%s). Error = (%d)",
                       path.GetString(), static_cast<int>(opened));
        return CString();
    }
    DWORD dhcp = 0;
    DWORD size = sizeof dhcp;
    DWORD type = 0;
    LONG read = cfg::RegQueryValueEx(key, "EnableDHCP", nullptr, &type,
                                     reinterpret_cast<BYTE*>(&dhcp), &size);
    if (read != 0)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_WARNING, 2,
                       "CVYXWenkSocketSession::GetHostIPAddressFromRegistry - Cannot get value "
                       "from key (%s\\EnableDHCP). Error = (%d)",
                       path.GetString(), static_cast<int>(read));
        // An unreadable EnableDHCP counts as a static configuration, so the lookup goes on with
        // "IPAddress".
        dhcp = 0;
    }
    const char* valueName = dhcp ? "DhcpIPAddress" : "IPAddress";
    char text[257] = {};
    // One byte less than the zeroed buffer, so the text stays terminated even when the value fills
    // all 256 bytes. Of a value holding several strings, the first is returned.
    size = 256;
    read =
        cfg::RegQueryValueEx(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    cfg::RegCloseKey(key);
    if (read != 0)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXWenkSocketSession::GetHostIPAddressFromRegistry Cannot get value from "
                       "key (%s\\%s). Error = (%d)",
                       path.GetString(), valueName, static_cast<int>(read));
        return CString();
    }
    return CString(text);
}

CString CVYXWenkSocketSession::GetHostIPAddress(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_adapterInfo.ipAddresses.size())
    {
        return CString();
    }
    return CString(m_adapterInfo.ipAddresses[static_cast<std::size_t>(index)].c_str());
}

// Adds a service according to its status: 1 appends it, 2 makes it the sole entry and sets *only
// so that the caller stops, and any other value leaves it out.
void CVYXWenkSocketSession::AddService(const CString& name, int kind, int port, bool* only)
{
    const int status = GetPortStatus(&port, GetStatusKey(name));
    if (status == 2)
    {
        m_services.clear();
        *only = true;
    }
    if (status == 1 || status == 2)
    {
        m_services.push_back({name, kind, port});
    }
}

// Fetches the service list from the phone over TCP: a four-byte length, then records of the form
// "name#port" and a newline. It appends to m_services, which the caller must have cleared, and
// whenever it returns false that list is empty. *unreachable is set for a missing route to the
// phone alone.
bool CVYXWenkSocketSession::QueryServiceDirectory(const CString& ip, bool* unreachable)
{
    *unreachable = false;
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXWenkSocketSession::GetServiceInfo - Unable to create socket. Error = "
                       "(%d)",
                       errno);
        return false;
    }
    SetNoLinger(s);
    // Splits milliseconds into seconds and microseconds: 5000 becomes 5 s and 0 us. The limit
    // applies to each recv call, not to the whole exchange.
    const timeval wait{kServiceDirectoryWaitMs / 1000, (kServiceDirectoryWaitMs % 1000) * 1000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    int port = kServiceDirectoryPort;
    if (!ReadWenkNumber("SERVICE_PORT", &port))
    {
        // The failed lookup may have overwritten port with its -1 marker, so the default has to be
        // put back.
        port = kServiceDirectoryPort;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, ip, &peer.sin_addr);
    if (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXWenkSocketSession::GetServiceInfo - Connect error with SERVICE_PORT. "
                       "Error = (%d)",
                       errno);
        *unreachable = errno == EHOSTUNREACH;
        close(s);
        return false;
    }
    unsigned char header[4] = {};
    std::string payload;
    bool read = ReceiveAll(s, reinterpret_cast<char*>(header), 4);
    if (read)
    {
        // The length is big-endian: bytes 00 00 01 2C mean 300. It must be checked against the
        // limit before the payload buffer is sized from it.
        const std::uint32_t length =
            std::uint32_t(header[0]) << 24 | header[1] << 16 | header[2] << 8 | header[3];
        if (length > kMaxServiceDirectory)
        {
            LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                           "CVYXWenkSocketSession::GetServiceInfo - Service directory length "
                           "(%u) refused",
                           length);
            read = false;
        }
        else
        {
            payload.assign(length, '\0');
            read = ReceiveAll(s, payload.data(), length);
            if (!read)
            {
                LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                               "CVYXWenkSocketSession::GetServiceInfo recv error. Error = (%d)",
                               errno);
            }
        }
    }
    close(s);
    if (!read)
    {
        return false;
    }
    stringtok records(payload.c_str());
    bool only = false;
    for (CString name = records.NextToken("#"); !name.IsEmpty() && !only;
         name = records.NextToken("#"))
    {
        // The name runs up to "#" and the port up to the end of the line, so "QC Interface#8013"
        // yields that name and 8013.
        const CString portText = records.NextToken("\n");
        const int servicePort = std::atoi(portText);
        // atoi gives 0 for missing or non-numeric text as well, so a malformed record ends the
        // parse. Services added before it are kept.
        if (servicePort == 0)
        {
            break;
        }
        LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                       "CVYXWenkSocketSession::GetServiceInfo - Adding interface (%s) with port "
                       "(%d)",
                       name.GetString(), servicePort);
        AddService(name, ServiceKindOfDirectoryName(name), servicePort, &only);
    }
    return !m_services.empty();
}

// Fills m_services from the first source that answers: the process-wide port-status table, the
// phone's own directory (RNDIS only), then the ports in the INI file. The last step returns true
// even if it lists nothing, so callers cannot take true to mean that a service exists.
bool CVYXWenkSocketSession::GetServiceInfo(CString ip)
{
    if (GetSeriveInfoDynamic())
    {
        return true;
    }
    m_services.clear();
    LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                   "CVYXWenkSocketSession::GetServiceInfo - IP address passed = (%s)",
                   ip.GetString());
    if (!ParseIPv4(ip))
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXWenkSocketSession::GetServiceInfo - Host not found, or invalid "
                       "address. Error = (%d)",
                       EINVAL);
    }
    else if (m_nDeviceType == WENK_DEVICE_RNDIS)
    {
        bool unreachable = false;
        if (QueryServiceDirectory(ip, &unreachable))
        {
            return true;
        }
        // With no route to the phone, default port numbers would be of no use, so the session
        // gives up here. Other directory failures go on to the INI ports.
        if (unreachable)
        {
            return false;
        }
    }
    LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                   "CVYXWenkSocketSession::GetServiceInfo - Cannot get port numbers through "
                   "SERVICE_PORT. Using default port numbers.");
    bool only = false;
    for (const ServiceRow& row : kServices)
    {
        int port = -1;
        // Once a row with status 2 has claimed the list, the remaining rows are skipped, as are
        // services without a configured port.
        if (only || !ReadWenkNumber(row.key, &port))
        {
            continue;
        }
        const char* name = GetInterfaceNameByKind(row.kind);
        const int status = GetPortStatus(&port, CString(row.key) + "_STATUS");
        if (status == 2)
        {
            m_services.clear();
            only = true;
        }
        if (status == 1 || status == 2)
        {
            m_services.push_back({CString(name), row.kind, port});
        }
    }
    return true;
}

// Builds the service list from the stored port-status table, using the status, kind and port of
// each entry as they are, without reading the INI file. False means that neither the device nor
// 0xFFFF has an entry.
bool CVYXWenkSocketSession::GetSeriveInfoDynamic()
{
    std::vector<tagWenkPortStatusStruct> list;
    if (!FindPortStatusList(m_wDeviceId, &list))
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                       "CVYXWenkSocketSession::GetSeriveInfoDynamic - Found NO settings.");
        return false;
    }
    m_services.clear();
    for (const tagWenkPortStatusStruct& entry : list)
    {
        const char* name = GetInterfaceNameByKind(entry.nInterfaceKind);
        if (entry.nStatus == 2)
        {
            // Status 2 discards what earlier entries added; the entry is then appended itself and
            // the loop ends, leaving it as the only service.
            m_services.clear();
        }
        if (entry.nStatus == 1 || entry.nStatus == 2)
        {
            m_services.push_back({CString(name ? name : ""), entry.nInterfaceKind, entry.nPort});
        }
        if (entry.nStatus == 2)
        {
            break;
        }
    }
    return true;
}

// Maps an interface name to its kind and then to an INI key, such as "QC_PORT_STATUS" for
// VYX_INTF_DIAG. An empty result tells GetPortStatus to search by port number instead.
CString CVYXWenkSocketSession::GetStatusKey(const CString& interfaceName)
{
    const char* key = ServiceKeyOfKind(GetInterfaceKindByName(interfaceName.Str()));
    return key ? CString(key) + "_STATUS" : CString();
}

// Looks up a service's status in section "WENK", first under its status key and then under a key
// made from the port number. Zero is returned when neither gives a value, which callers treat as a
// service to leave out.
int CVYXWenkSocketSession::GetPortStatus(const int* port, CString statusKey)
{
    if (statusKey.IsEmpty())
    {
        // No key was given, so the port identifies the service: if QC_PORT is configured as 8013
        // and *port is 8013, the key becomes "QC_PORT_STATUS".
        for (const ServiceRow& row : kServices)
        {
            int value = -1;
            if (ReadWenkNumber(row.key, &value) && value == *port)
            {
                statusKey = CString(row.key) + "_STATUS";
                LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2, "|hWENK| - %d <=> %s", *port,
                               statusKey.GetString());
                break;
            }
        }
    }
    int value = -1;
    bool found = false;
    if (!statusKey.IsEmpty())
    {
        const int none = -1;
        ReadIniInt(kSection, statusKey.Str(), &none, &value);
        if (value == -1)
        {
            LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2, "|hWENK| - (%s) undefined in INI",
                           statusKey.GetString());
        }
        else
        {
            LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2, "|hWENK| - (%d), %s = %d", *port,
                           statusKey.GetString(), value);
            found = true;
        }
    }
    if (!found)
    {
        CString portKey;
        // The fallback key carries the number itself, for example "Port-8013", and so also covers
        // ports that belong to no row of kServices.
        portKey.Format("Port-%d", *port);
        const int none = -1;
        ReadIniInt(kSection, portKey.Str(), &none, &value);
        if (value == -1)
        {
            LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                           "|hWENK| - Unable to read strkey = (%s) from VYX.INI",
                           portKey.GetString());
            // The last attempt reads the status key again through ReadIniNumber, which signals
            // failure by its return code instead of the -1 default.
            if (!statusKey.IsEmpty() && ReadIniNumber(kSection, statusKey.Str(), &value) != 0)
            {
                LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2, "|hWENK| - INI failure.");
            }
        }
        else
        {
            LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                           "|hWENK| - Success reading strkey = (%s) from VYX.INI, value = (%d)",
                           portKey.GetString(), value);
        }
    }
    return value == -1 ? 0 : value;
}

// Reads the retry settings for one service from the list stored under the phone's product id. The
// list consists of triples: service key, count, interval. Items QC_PORT, 5, 500 give 5 and 500 for
// VYX_INTF_DIAG. Callers must go by the return value, since a bad interval returns false with the
// count already filled in.
bool CVYXWenkSocketSession::GetIntfRetryPair(CString pid, int interfaceKind, int* retryCount,
                                             int* retryInterval)
{
    *retryCount = 0;
    *retryInterval = 0;
    const char* service = ServiceKeyOfKind(interfaceKind);
    if (!service)
    {
        return false;
    }
    // A number item of the list; false for one that is not a number.
    auto number = [](const CString& item, int* value)
    {
        *value = std::atoi(item);
        // atoi also returns 0 for text that is no number, so zero is accepted only when written
        // exactly as "0".
        return *value != 0 || item == "0";
    };
    CString name;
    // The step of 3 keeps the index on service names; the loop ends at the first name that cannot
    // be read.
    for (int at = 0; ReadIniListItem(kSection, pid, at, &name) == VYX_OK; at += 3)
    {
        CString count;
        CString interval;
        if (name.CompareNoCase(service) != 0 ||
            ReadIniListItem(kSection, pid, at + 1, &count) != VYX_OK ||
            ReadIniListItem(kSection, pid, at + 2, &interval) != VYX_OK)
        {
            continue;
        }
        if (!number(count, retryCount))
        {
            LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                           "CVYXWenkSocketSession::GetIntfRetryPair - Failed to retrieve retry "
                           "count, error format.");
            return false;
        }
        *retryCount = std::clamp(*retryCount, 0, 30);
        // The count has been limited to 0 through 30 by now, and the interval is limited to 0
        // through 2000 below. Out-of-range numbers are adjusted, not refused: 45 and 5000 become
        // 30 and 2000.
        if (!number(interval, retryInterval))
        {
            LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                           "CVYXWenkSocketSession::GetIntfRetryPair - Failed to retrieve "
                           "interval, error format.");
            return false;
        }
        *retryInterval = std::clamp(*retryInterval, 0, 2000);
        return true;
    }
    return false;
}
