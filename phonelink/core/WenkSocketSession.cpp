/*
 * Turns the TCP services of a phone into interface records of a device session. OnWenkArrival
 * drives the set-up: it runs Initialize for the adapter, finds the phone's address and services,
 * then ConnectAll opens the sockets through ConnectService. Reads and writes get only an integer
 * handle, which a table shared by the whole process maps to a socket. Closing takes the handle out
 * of that table and sets it to -1 in the record, which stays listed until it is removed.
 * Initialize has to run before connecting, because it stores the USB link and the adapter path
 * used there.
 */
#include "phonelink/core/WenkSocketSession.h"

#include "phonelink/core/CoreIni.h"
#include "phonelink/core/DeviceChange.h"
#include "phonelink/core/Messages.h"
#include "phonelink/core/MsgDispatcher.h"
#include "phonelink/core/SessionMgr.h"
#include "phonelink/core/Supervisor.h"
#include "phonelink/core/USBUtilities.h"
#include "phonelink/protocols/BusApplication.h"
#include "platform/base/time.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
// Interface handles of the sockets. They never equal a USB interface's
// handle (those are multiples of 4), so a multi-interface session tells
// its members apart by handle.
std::mutex g_socketLock;
std::map<int, int> g_sockets;
// 0x102 is 258, which leaves 2 when divided by 4, and the step of 4 keeps that remainder: 258,
// 262, 266. Changing the start or the step can make a socket handle collide with a USB one.
int g_nextSocketHandle = 0x102;

// Callers get a number from the table's own counter, not the descriptor. The system soon reuses a
// closed descriptor, whereas an old handle finds no entry here instead of somebody else's socket.
int OpenSocketHandle(int socket)
{
    std::lock_guard hold(g_socketLock);
    const int handle = g_nextSocketHandle;
    g_nextSocketHandle += 4;
    g_sockets.emplace(handle, socket);
    return handle;
}

int SocketOf(int handle)
{
    std::lock_guard hold(g_socketLock);
    const auto found = g_sockets.find(handle);
    return found == g_sockets.end() ? -1 : found->second;
}

// Closing twice does nothing the second time, and -1 is never in the table, so records that are
// already closed may be passed in.
void CloseSocketHandle(int handle)
{
    int socket = -1;
    {
        std::lock_guard hold(g_socketLock);
        const auto found = g_sockets.find(handle);
        if (found == g_sockets.end())
        {
            return;
        }
        socket = found->second;
        // The entry goes before the socket is closed, so later look-ups fail at once. The lock
        // covers only the table, not the system calls below.
        g_sockets.erase(found);
    }
    // Shutting down first wakes a thread that waits in poll on this socket; close alone would
    // leave it waiting on Linux.
    shutdown(socket, SHUT_RDWR);
    close(socket);
}

// True also for a hang-up or an error on the socket, since poll reports those unasked; the recv or
// send that follows then returns the actual failure. Callers test for a negative socket first,
// because poll ignores one and would just run out the time.
bool WaitFor(int socket, short events, DWORD timeoutMs)
{
    pollfd p{socket, events, 0};
    // poll takes a signed int. Anything above 0x7FFFFFFF, such as 0xFFFFFFFF, becomes -1 and waits
    // without limit.
    const int wait = timeoutMs > 0x7FFFFFFF ? -1 : static_cast<int>(timeoutMs);
    int ready = 0;
    do
    {
        ready = poll(&p, 1, wait);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

void Sleep(DWORD ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A socket bound to the PC's address on the adapter; -1 when none.
int BoundSocket(const CString& host, int port, WORD deviceId)
{
    // With SOCK_CLOEXEC a program started by this process does not inherit the connection and keep
    // it open.
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
    {
        LogCoreMessage(deviceId, VYX_LOG_ERROR, 2,
                       "|iWENK| - Unable to create socket. Error = (%d)", errno);
        return -1;
    }
    // Lingering is off, so close returns at once and the kernel delivers what is still queued in
    // the background.
    linger off{0, 0};
    if (setsockopt(s, SOL_SOCKET, SO_LINGER, &off, sizeof off) != 0)
    {
        LogCoreMessage(deviceId, VYX_LOG_ERROR, 2,
                       "|iWENK| - Unable to set the socket opts. Error = (%d)", errno);
    }
    // The local port stays 0, which lets the kernel pick a free one. The port argument is the
    // phone's port and serves only the log text.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, host, &local.sin_addr);
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
    {
        LogCoreMessage(deviceId, VYX_LOG_ERROR, 2,
                       "|iWENK| - Unable to bind port (%d). Error = (%d)", port, errno);
    }
    return s;
}
} // namespace

// The path argument is ignored; the session learns its adapter from the info given to Initialize.
// Until then the device id is 0xFFFF.
CVYXWenkSocketSession::CVYXWenkSocketSession(const CString&)
{
    m_nAdapterKind = 0;
    m_wDeviceId = 0xFFFF;
    m_bConnected = 0;
    m_nWRBProtocol = 9;
    m_strProduct = "N/A";
    m_nState = 13;
    m_nTransportType = 4;
    m_nUSBIndex = 1;
    int offset = 1;
    if (ReadIniNumber("WENK", "ipoffset", &offset) != 0)
    {
        // A failed read may have changed the variable, so the default is set again.
        offset = 1;
    }
    m_nIPOffset = offset;
}

CVYXWenkSocketSession::~CVYXWenkSocketSession()
{
    // CloseSockets(false) posts no removal messages, unlike CloseAllInterfaces, which would
    // announce each record.
    CloseSockets(false);
    {
        std::lock_guard hold(m_interfaceLock);
        m_interfaces.RemoveAll();
    }
    if (!IsRemoved())
    {
        ReleaseBusInterface(m_wDeviceId);
    }
}

int CVYXWenkSocketSession::Initialize(const VYXDeviceSessionInfo& info)
{
    auto failed = [this](int r)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXWenkSocketSession::Initialize - GetAdapterInfo failed. Error = (%d)",
                       r);
        return r;
    };
    // This first result is kept in r through the steps below, because it decides at the end
    // whether to finish or to wait for an address. A WWAN adapter is turned away before the base
    // class is initialised.
    int r = GetHostAdapterInfo(info.strDevicePath, &m_adapterInfo);
    if (r == kVYXWwanAdapter)
    {
        return failed(r);
    }
    if (CVYXDeviceSession::Initialize(info) != VYX_OK)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXWenkSocketSession::Initialize - Failed on CVYXSession::Initialize");
        return r;
    }
    m_bConnected = 0;
    m_strAdapterPath = info.strDevicePath;
    m_strUsbLink = UsbLinkOfAdapter(info.strDevicePath);
    CString service;
    const int serviced = CVYXUSBUtilities::GetServiceString(m_strUsbLink, &service);
    if (serviced != VYX_OK)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXWenkSocketSession::Initialize - Unable to get service string");
        return serviced;
    }
    // The maker's Windows drivers, then the Linux host drivers of
    // Ethernet-style adapters.
    static const char* const kEcmServices[] = {"Corvana_NA", "Zazovirazir", "Voruzazev",
                                               "Crv3gdcnet", "cdc_ether",   "cdc_ncm"};
    m_nDeviceType = WENK_DEVICE_UNKNOWN;
    // Find matches part of the string, so "rndis_host" counts as RNDIS. This test comes first and
    // the loop below only fills in a type that is still unknown, so RNDIS wins if both would
    // match. An unknown driver is logged but does not fail the set-up.
    if (service.Find("rndis") >= 0)
    {
        m_nDeviceType = WENK_DEVICE_RNDIS;
    }
    for (const char* ecm : kEcmServices)
    {
        if (m_nDeviceType == WENK_DEVICE_UNKNOWN && service.Find(ecm) >= 0)
        {
            m_nDeviceType = WENK_DEVICE_ECM;
        }
    }
    if (m_nDeviceType == WENK_DEVICE_UNKNOWN)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                       "CVYXWenkSocketSession::Initialize - Unknown service string (%s)",
                       service.GetString());
    }
    SetWRBProtocol(m_strUsbLink);
    // Needs m_nDeviceType, so it must stay after the driver checks.
    SetUSBIndex();
    if (r != kVYXDhcpPending)
    {
        return r == VYX_OK ? r : failed(r);
    }
    // The adapter waits for its address from the phone's DHCP server.
    int count = 0;
    // Asks again every 500 ms while the address is pending; any other result ends the wait. The
    // INI count is read once, on the first pass. A count of 60 gives 61 queries here, each
    // followed by a sleep, about 30.5 s in all; the cap of 600 limits the sleeps to 300.5 s. A
    // count of 0 still makes one pass.
    for (bool first = true;; first = false)
    {
        r = GetHostAdapterInfo(info.strDevicePath, &m_adapterInfo);
        if (r != kVYXDhcpPending)
        {
            return r == VYX_OK ? r : failed(r);
        }
        if (first)
        {
            const int defaultCount = 60;
            ReadIniInt("WENK", "Init_Retry_Count", &defaultCount, &count);
            count = std::min(count, 600);
        }
        LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                       "CVYXWenkSocketSession::Initialize - GetAdapterInfo retry count = (%d)",
                       count);
        Sleep(500);
        if (count-- <= 0)
        {
            return failed(r);
        }
    }
}

// RNDIS gets index 4 and ECM gets 1. An unknown type is logged and treated like ECM.
void CVYXWenkSocketSession::SetUSBIndex()
{
    m_nUSBIndex = m_nDeviceType == WENK_DEVICE_RNDIS ? 4 : 1;
    if (m_nDeviceType != WENK_DEVICE_RNDIS && m_nDeviceType != WENK_DEVICE_ECM)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                       "CVYXWenkSocketSession::SetUSBIndex - Unknown device type(%d). Use default "
                       "TALVERN_IP_USBINDEX",
                       m_nDeviceType);
    }
    LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                   "CVYXWenkSocketSession::SetUSBIndex - Use INDEX = (%d) for device type (%d)",
                   m_nUSBIndex, m_nDeviceType);
}

// Returns 0 only when the phone's address cannot be found; a service that fails to connect does
// not change the result. The set-up lock is held throughout, so port look-ups and reconnects wait
// until the connections have been tried.
int CVYXWenkSocketSession::AddInterface(const char* path, const CString&)
{
    std::lock_guard hold(m_mutex);
    m_bConnected = 0;
    CString ip;
    if (GetIPAddress(path, &ip) != VYX_OK)
    {
        return 0;
    }
    SetDeviceIP(ip);
    GetServiceInfo(ip);
    // The loop runs over a copy, so it stays valid even if m_services is rebuilt meanwhile.
    for (const _SERVICE_ENTRY& entry : std::vector<_SERVICE_ENTRY>(m_services))
    {
        ConnectService(path, &entry);
    }
    m_bConnected = 1;
    return 255;
}

// Takes no set-up lock itself; OnWenkArrival already holds it. The result lists only the kinds
// that connected, in the order of the services, and one failure does not stop the rest.
std::vector<int> CVYXWenkSocketSession::ConnectAll(const CString& devicePath)
{
    std::vector<int> kinds;
    for (const _SERVICE_ENTRY& entry : std::vector<_SERVICE_ENTRY>(m_services))
    {
        const int kind = ConnectService(devicePath, &entry);
        // ConnectService returns 0 for each of its failures, from a missing PC address to a
        // refused connection, so 0 cannot be used as the kind of a real service.
        if (kind == 0)
        {
            LogCoreMessage(m_wDeviceId, VYX_LOG_WARNING, 2, "|hWENK| - Undefined WENK interface");
            continue;
        }
        if (CVYXSupervisor* supervisor = CVYXSupervisor::GetInstance())
        {
            supervisor->RequestRefresh(nullptr);
        }
        if (kind == VYX_INTF_TEST_COMMAND)
        {
            SetWRBProtocol(m_strUsbLink);
            CheckAndSetWRBAutoInitStatus();
        }
        kinds.push_back(kind);
        m_bConnected = 1;
    }
    return kinds;
}

// Returns the service's kind once its record is in m_interfaces, or 0 with no record added. The
// interface lock must be recursive, because Reconnect calls this while holding it. It stays held
// during all tries and pauses, so closing an interface has to wait for them.
int CVYXWenkSocketSession::ConnectService(const char* devicePath, const _SERVICE_ENTRY* entry)
{
    std::lock_guard hold(m_interfaceLock);
    if (!entry)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2, "|iWENK| - Invalid parameter");
        return 0;
    }
    // A failed descriptor read is only logged and the connection goes ahead; the zeroed buffer
    // keeps the record from getting random bytes.
    BYTE descriptor[9] = {};
    if (CVYXUSBUtilities::GetInterfaceDescriptor(m_strUsbLink, descriptor) != VYX_OK)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_WARNING, 2, "|iWENK| - IntfDesc failed");
    }
    CString host = GetHostIPAddress(0);
    if (host.IsEmpty())
    {
        // The second source is looked up by the adapter's name and used only if the first gives
        // nothing. Without a PC address there is nothing to bind to, so no connection is tried.
        host = GetHostIPAddressFromRegistry(AdapterNameOfPath(devicePath));
    }
    if (host.IsEmpty())
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "|iWENK| - Host IP not found, or invalid address");
        return 0;
    }
    LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2, "|iWENK| - IP Address = (%s)",
                   m_strDeviceIP.GetString());
    CString pid;
    if (CVYXUSBUtilities::GetPIDFromSymbolicName(m_strUsbLink, &pid) != VYX_OK)
    {
        pid.Empty(); // the defaults of every product
    }
    int retries = 0;
    int interval = 0;
    GetIntfRetryPair(pid, entry->nInterfaceKind, &retries, &interval);
    LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                   "|iWENK| - Retry Count = (%d), Retry Interval = (%d)", retries, interval);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(entry->nPort));
    if (inet_pton(AF_INET, m_strDeviceIP, &peer.sin_addr) != 1)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "|iWENK| - Can't connect to port (%d). Error = (%d)", entry->nPort, EINVAL);
        return 0;
    }
    // The first try is not counted as a retry. With 3 retries and an interval of 500 there are up
    // to 4 connects and 3 pauses, 1.5 s of sleeping; nothing is slept after the last failure.
    for (int attempt = 0; attempt <= retries; ++attempt)
    {
        // A socket whose connection failed is spent: each try has its own.
        const int s = BoundSocket(host, entry->nPort, m_wDeviceId);
        if (s < 0)
        {
            return 0;
        }
        if (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
        {
            CInterface record;
            record.m_strDevicePath = devicePath;
            record.m_strName = entry->strName;
            record.m_hHandle = OpenSocketHandle(s);
            record.m_nKind = entry->nInterfaceKind;
            // Skips the length and type bytes that begin a 9-byte USB interface descriptor and
            // keeps the other 7.
            std::memcpy(record.m_descriptor, descriptor + 2, 7);
            m_interfaces.Add(record);
            LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2, "|iWENK| - Port (%d) connected",
                           entry->nPort);
            return entry->nInterfaceKind;
        }
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "|iWENK| - Can't connect to port (%d). Error = (%d)", entry->nPort, errno);
        close(s);
        if (attempt < retries && interval != 0)
        {
            Sleep(static_cast<DWORD>(interval));
        }
    }
    return 0;
}

// Waits once and receives once, so it may return fewer bytes than asked for. On entry length is
// the buffer's size, on return the bytes received, 0 on every failure. A time-out leaves the
// socket open and the read can be repeated.
int CVYXWenkSocketSession::ReadData(int handle, int, void* buffer, DWORD* length, DWORD timeoutMs,
                                    int)
{
    const int s = SocketOf(handle);
    if (s < 0)
    {
        *length = 0;
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2, "WENKSocketSession::ReadData - Failed");
        return kVYXConnectionClosed;
    }
    if (!WaitFor(s, POLLIN, timeoutMs))
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXWenkSocketSession::ReadData - Timeout. Error = (%d)", errno);
        *length = 0;
        return VYX_READ_TIMEOUT;
    }
    const ssize_t n = recv(s, buffer, *length, 0);
    // A result of 0 means that the phone has closed its side, so it is reported like an error.
    if (n <= 0)
    {
        *length = 0;
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2, "WENKSocketSession::ReadData - Failed");
        return kVYXConnectionClosed;
    }
    *length = static_cast<DWORD>(n);
    return VYX_OK;
}

bool CVYXWenkSocketSession::WriteData(int handle, int, const void* buffer, DWORD* length,
                                      DWORD timeoutMs)
{
    const int s = SocketOf(handle);
    const auto* bytes = static_cast<const BYTE*>(buffer);
    const DWORD wanted = *length;
    // The time-out covers the whole packet, not each send. With 1000 ms allowed and 300 spent, the
    // next wait is at most 700; once the time is used up, a wait of 0 still checks once. Unsigned
    // subtraction keeps the elapsed time right when the tick counter wraps.
    const DWORD start = platform::base::GetTickCount();
    DWORD sent = 0;
    // The whole packet or a failure: a phone's command parser cannot take
    // half a packet.
    while (sent < wanted)
    {
        const DWORD spent = platform::base::GetTickCount() - start;
        if (s < 0 || !WaitFor(s, POLLOUT, spent >= timeoutMs ? 0 : timeoutMs - spent))
        {
            LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                           "WENKSocketSession::WriteData - Timeout. Error = (%d)", errno);
            *length = sent;
            return false;
        }
        // Never blocks past the time-out: what fits now, then wait again.
        const ssize_t n = send(s, bytes + sent, wanted - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        // The socket was reported ready but took nothing, or a signal came in. Neither is a
        // failure, so the loop waits again within the remaining time. MSG_NOSIGNAL makes a broken
        // connection show up as an error here instead of a signal that would end the process.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        {
            continue;
        }
        if (n < 0)
        {
            LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2, "WENKSocketSession::WriteData - Failed");
            DumpPacket(bytes, static_cast<int>(wanted));
            *length = 0;
            return false;
        }
        // A send may take only part: if 600 of 1000 bytes went out, the next one starts at byte
        // 600 with 400 left.
        sent += static_cast<DWORD>(n);
    }
    *length = sent;
    return true;
}

// The name matches as given or with underscores turned into spaces, so "A_B" finds a service
// called "A B". The first match wins, and port is 0 whenever none is found.
int CVYXWenkSocketSession::GetServicePort(CString name, int* port)
{
    std::lock_guard hold(m_mutex);
    *port = 0;
    if (name.IsEmpty())
    {
        return VYX_INTERFACE_NOT_FOUND;
    }
    CString spaced = name;
    spaced.Replace('_', ' ');
    for (const _SERVICE_ENTRY& entry : m_services)
    {
        if (entry.strName == spaced || entry.strName == name)
        {
            *port = entry.nPort;
            return VYX_OK;
        }
    }
    return VYX_INTERFACE_NOT_FOUND;
}

// Brings the open sockets in line with a fresh service list. Connections whose kind is still
// served are left alone, and if the list cannot be read nothing is closed. The locks are taken in
// the order the header gives.
int CVYXWenkSocketSession::Reconnect()
{
    std::lock_guard hold(m_mutex);
    std::lock_guard holdInterfaces(m_interfaceLock);
    if (!GetServiceInfo(m_strDeviceIP))
    {
        return VYX_NO_LIST_ITEM;
    }
    auto served = [this](int kind)
    {
        for (const _SERVICE_ENTRY& entry : m_services)
        {
            if (entry.nInterfaceKind == kind)
            {
                return true;
            }
        }
        return false;
    };
    for (int i = 0; i < m_interfaces.GetSize(); ++i)
    {
        if (!served(m_interfaces[i].m_nKind))
        {
            LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                           "CVYXWenkSocketSession::Reconnect - Interface (%s) to be closed",
                           m_interfaces[i].m_strName.GetString());
            // Only marks the record closed and does not remove it, so the index of this loop stays
            // right.
            CloseInterfaceByName(m_interfaces[i].m_strName);
        }
    }
    int result = VYX_OK;
    for (const _SERVICE_ENTRY& entry : std::vector<_SERVICE_ENTRY>(m_services))
    {
        bool open = false;
        // Runs backwards because RemoveAt shifts the later records down. Dead records of this kind
        // go before ConnectService adds a new one, otherwise the kind would be listed twice.
        for (int i = m_interfaces.GetSize() - 1; i >= 0; --i)
        {
            if (m_interfaces[i].m_nKind != entry.nInterfaceKind)
            {
                continue;
            }
            if (m_interfaces[i].m_hHandle != -1)
            {
                open = true;
            }
            else
            {
                m_interfaces.RemoveAt(i);
            }
        }
        if (open)
        {
            continue;
        }
        const int kind = ConnectService(m_strAdapterPath, &entry);
        // One failed service turns the result into kVYXReconnectFailed, but the remaining ones are
        // still tried.
        if (kind != entry.nInterfaceKind)
        {
            result = kVYXReconnectFailed;
        }
        LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                       "CVYXWenkSocketSession::Reconnect - Interface = (%i), InterfaceType = (%i)",
                       entry.nPort, kind);
    }
    return result;
}

// Ignores case and closes just the first record of that name. A record that is already closed
// still counts as found and gives VYX_OK.
int CVYXWenkSocketSession::CloseInterfaceByName(const CString& name)
{
    std::lock_guard hold(m_interfaceLock);
    Lock();
    int result = VYX_INTERFACE_NOT_FOUND;
    for (int i = 0; i < m_interfaces.GetSize(); ++i)
    {
        if (m_interfaces[i].m_strName.CompareNoCase(name) == 0)
        {
            CloseSocketHandle(m_interfaces[i].m_hHandle);
            m_interfaces[i].m_hHandle = -1;
            result = VYX_OK;
            break;
        }
    }
    Unlock();
    return result;
}

// Leaves the records in the list. With announce set, a removal message is posted for each record,
// including those whose socket was closed earlier.
void CVYXWenkSocketSession::CloseSockets(bool announce)
{
    std::lock_guard hold(m_interfaceLock);
    for (int i = 0; i < m_interfaces.GetSize(); ++i)
    {
        CInterface& record = m_interfaces[i];
        if (record.m_hHandle != -1)
        {
            CloseSocketHandle(record.m_hHandle);
            record.m_hHandle = -1;
        }
        if (announce)
        {
            PostNotification(WM_VYX_DEVICE_REMOVAL, m_wDeviceId, record.m_nKind, 0);
        }
    }
}

void CVYXWenkSocketSession::CloseInterfaceHandles()
{
    CloseSockets(true);
}

bool CVYXWenkSocketSession::CloseAllInterfaces()
{
    std::lock_guard hold(m_interfaceLock);
    // Must come before RemoveAll: the records hold the only handles by which the sockets can be
    // closed. The lock is taken again inside, which again relies on it being recursive.
    CloseInterfaceHandles();
    m_interfaces.RemoveAll();
    return true;
}

// The path is ignored, since all the services share the one adapter and go with it.
int CVYXWenkSocketSession::RemoveInterface(const CString&, int* kind)
{
    CloseAllInterfaces();
    *kind = 255;
    return 255;
}

// Goes by name, so the session's own record gets the -1 even when the caller passes a copy.
void CVYXWenkSocketSession::CloseInterface(const CInterface& record)
{
    CloseInterfaceByName(record.m_strName);
}

int DeviceChange::OnWenkArrival(const CString& text, VYXDeviceEvent* event)
{
    // The adapter settles for 2 s from the notice before it is used.
    const DWORD elapsed = platform::base::GetTickCount() - CVYXDeviceNotifier::LastEventTime();
    // A notice 500 ms old leaves 1500 ms to wait, one 2500 ms old leaves none. The value is fixed
    // here, before the enumeration work below.
    const DWORD settle = elapsed >= 2000 ? 0 : 2000 - elapsed;
    CVYXSessionMgr* manager = CVYXSessionMgr::GetInstance();
    const CString adapterPath = event->strName;
    // The device id, the product and the location are the USB device's.
    VYXDeviceEvent usbEvent = *event;
    usbEvent.strName = UsbLinkOfAdapter(adapterPath);
    VYXDeviceSessionInfo info = GetDeviceSessionInfo(usbEvent);
    // The id comes from the USB device, but Initialize looks up the network adapter, so the
    // adapter's path is put back.
    info.strDevicePath = adapterPath;
    info.strExtra = text;
    PostNotification(VYXMessageNumber(enumVYXMessage_WenkDeviceEnumeration), 0, 0, 0);
    std::shared_ptr<CVYXDeviceSession> multi;
    int newMulti = 0;
    manager->PreInterfaceEnumProcess(&usbEvent, info, &multi, &newMulti);
    if (info.wDeviceId == 0xFFFF)
    {
        LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 2, "|hWENK| - Unable to get a valid device id.");
        return 0;
    }
    const auto announce = [&info](VYXMessage message)
    { PostNotification(VYXMessageNumber(message), info.wDeviceId, 0, 0); };
    announce(enumVYXMessage_DevicePreconnect);
    LogCoreMessage(info.wDeviceId, VYX_LOG_NORMAL, 2,
                   "|hWENK| - Waiting (%d) ms for device ready...", static_cast<int>(settle));
    Sleep(settle);
    // Checked after the wait, so that a session set up meanwhile for the same device is noticed.
    if (manager->HasWENKSession(&info.wDeviceId))
    {
        LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 2,
                       "|hWENK| - WENK device exists- Exiting for other ECM interface.");
        return 0;
    }
    auto session = std::make_shared<CVYXWenkSocketSession>(adapterPath);
    info.nSessionType = enumSessionType_Wenk;
    // Only a WWAN adapter ends the arrival here. After other failures the rounds below still try
    // to get an address.
    if (session->Initialize(info) == kVYXWwanAdapter)
    {
        return 0;
    }
    LogCoreMessage(info.wDeviceId, VYX_LOG_NORMAL, 2, "|hWENK| - Session created");
    // Held while the services are found and connected, so Reconnect and GetServicePort cannot see
    // a half-filled list. It is declared after the session and therefore released before the
    // session can be destroyed.
    std::unique_lock hold(session->GetSetupLock());
    // Only the first round may use the address from GetDeviceIPAddress; if that is empty or its
    // services cannot be read, GetIPAddress supplies it. The pauses add up to at most 5 s, on top
    // of the network calls. When all ten rounds fail the code still goes on, and the interface
    // count below decides.
    for (int round = 1; round <= 10; ++round)
    {
        CString ip = session->GetDeviceIPAddress();
        if (round > 1 || ip.IsEmpty())
        {
            LogCoreMessage(info.wDeviceId, VYX_LOG_NORMAL, 2,
                           "|hWENK| - GetDeviceIPAddress failed.");
            if (session->GetIPAddress(adapterPath, &ip) != VYX_OK)
            {
                LogCoreMessage(info.wDeviceId, VYX_LOG_NORMAL, 2, "|hWENK| - GetIPAddress failed.");
                Sleep(500);
                continue;
            }
        }
        session->SetDeviceIP(ip);
        if (session->GetServiceInfo(ip))
        {
            break;
        }
        if (round < 10)
        {
            Sleep(500);
            LogCoreMessage(info.wDeviceId, VYX_LOG_NORMAL, 2,
                           "|hWENK| - WENK GetServiceInfo failed. Retrying again.");
        }
        else
        {
            LogCoreMessage(info.wDeviceId, VYX_LOG_NORMAL, 2,
                           "|hWENK| - Retry GetServiceInfo failed.");
        }
    }
    const std::vector<int> kinds = session->ConnectAll(adapterPath);
    if (session->GetInterfaceCount() == 0)
    {
        // Takes back the preconnect message sent earlier, so listeners do not keep waiting for
        // this device.
        announce(enumVYXMessage_DevicePredisconnect);
        hold.unlock();
        LogCoreMessage(info.wDeviceId, VYX_LOG_NORMAL, 2, "|hWENK| - No interface present/added");
        return 0;
    }
    if (manager->AdoptSession(&multi, session, info, newMulti) != VYX_OK)
    {
        announce(enumVYXMessage_DevicePredisconnect);
        return 0;
    }
    for (int kind : kinds)
    {
        // Reported only after the manager has adopted the session. The arrival names the
        // multi-interface session if there is one, otherwise this session stands for itself.
        manager->OnInterfaceArrival(kind, session.get(), multi ? multi.get() : session.get());
    }
    return 1;
}
