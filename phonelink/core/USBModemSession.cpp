/*
 * Drives a phone's modem and diagnostic ports as raw serial lines and sends the commands that
 * probe or switch it. AddInterface opens a port, keeps its record in m_interfaces and its
 * time-outs in m_timeouts under the descriptor, both guarded by m_interfaceLock. ReadPort and
 * WritePort accept only descriptors found in m_timeouts, and ReadData and WriteData build on them.
 * The first write to a modem port probes the modem through TestModem, which remembers the outcome
 * for the session. The two derived sessions change how a port is added, checked or switched.
 */
#include "phonelink/core/USBModemSession.h"

#include "phonelink/core/ComPort.h"
#include "phonelink/core/CoreIni.h"
#include "phonelink/core/Messages.h"
#include "phonelink/core/MsgDispatcher.h"
#include "phonelink/core/SessionNames.h"
#include "phonelink/core/USBUtilities.h"
#include "platform/device/device_service.h"
#include "platform/sync/thread.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace dev = platform::device;

namespace
{
constexpr const char kTIModemName[] = "TI Modem Interface";
constexpr BYTE kDiagStatusRequest[] = {0x0C, 0x14, 0x3A, 0x7E};

// The result is preset to the default, so the caller still gets that value if the read leaves it
// untouched.
int IniInt(const char* section, const char* key, int defaultValue)
{
    int value = defaultValue;
    ReadIniInt(section, key, &defaultValue, &value);
    return value;
}

CString Upper(CString text)
{
    text.MakeUpper();
    return text;
}

// The device file of the tty behind a modem interface, and the number of
// the USB interface it hangs on.
struct PortNode
{
    std::string deviceFile;
    // Stays -1 when the tty has no USB device above it or no interface there matches.
    int interfaceNumber = -1;
};

std::optional<PortNode> PortNodeOf(const CString& path)
{
    const dev::DeviceTree tree = dev::Snapshot();
    const dev::DeviceNode* node = tree.FindByInterface(path.Str());
    // A node without a device file cannot be opened, so it is treated like a path that was not
    // found.
    if (!node || node->record.devNode.empty())
    {
        return std::nullopt;
    }
    PortNode port{node->record.devNode};
    if (const dev::DeviceNode* usb = tree.UsbDeviceOf(*node))
    {
        for (const dev::DeviceRecord& r : usb->usbInterfaces)
        {
            // The tty's parent in the device tree is the USB interface it hangs on, so the
            // interface whose key equals the parent key supplies the number.
            if (r.key == node->record.parentKey)
            {
                port.interfaceNumber = r.interfaceNumber;
            }
        }
    }
    return port;
}

// 115200 baud, 8 data bits, raw, no parity checking; DTR off and RTS on
// where the port has modem lines (a pseudo-terminal has none).
bool ApplyLineSettings(int fd)
{
    // The current settings are read first and then changed, so fields not touched here keep the
    // driver's values.
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
    {
        return false;
    }
    ::cfmakeraw(&settings);
    // The mask clears the old character size, parity, second stop bit and RTS/CTS flow control
    // before 8 bits are set. CLOCAL makes the port ignore the carrier line, so blocking reads and
    // writes do not depend on it; CREAD turns the receiver on.
    settings.c_cflag =
        (settings.c_cflag & ~(CSIZE | PARENB | CSTOPB | CRTSCTS)) | CS8 | CLOCAL | CREAD;
    // With software flow control on, the bytes 0x11 and 0x13 would be taken as start and stop
    // signals instead of data, which would break binary traffic.
    settings.c_iflag &= ~(INPCK | IXON | IXOFF);
    ::cfsetispeed(&settings, B115200);
    ::cfsetospeed(&settings, B115200);
    if (::tcsetattr(fd, TCSANOW, &settings) != 0)
    {
        return false;
    }
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    // TIOCMBIC clears the DTR bit and TIOCMBIS sets the RTS bit, leaving the other lines alone.
    // The second call is skipped if the first fails, so errno below belongs to the call that
    // failed.
    const bool lines = ::ioctl(fd, TIOCMBIC, &dtr) == 0 && ::ioctl(fd, TIOCMBIS, &rts) == 0;
    return lines || errno == ENOTTY || errno == EINVAL;
}

} // namespace

CVYXUSBMDMSession::CVYXUSBMDMSession()
{
    m_wDeviceId = 0;
    m_nState = 1;
    m_nTransportType = 1;
    m_nSessionType = enumSessionType_Modem;
    m_nWRBProtocol = 255;
    m_nModemPlatform = 3;
}

CVYXUSBMDMSession::~CVYXUSBMDMSession()
{
    // Closes the ports without posting removal messages, unlike CloseAllInterfaces.
    CloseInterfaceHandles();
}

// Returns an open descriptor that the caller must close, or -1. Each failure after the open closes
// the descriptor itself, so nothing is left open on those paths.
int CVYXUSBMDMSession::OpenModemPort(const CString& path)
{
    const auto node = PortNodeOf(path);
    if (!node)
    {
        return -1;
    }
    // Opened without waiting for the carrier; blocking again once the line
    // is local (the reads wait through poll with their time-outs).
    const int fd = ::open(node->deviceFile.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        return -1;
    }
    // Drops unread input and unsent output, so an old answer is not taken for the reply to the
    // first command.
    if (::tcflush(fd, TCIOFLUSH) != 0)
    {
        LogCoreMessage(m_wDeviceId, 4, 2, "|iMDM| - ERROR purging COMM port");
        ::close(fd);
        return -1;
    }
    // The line must be local before O_NONBLOCK goes. The other file flags are read back and kept.
    if (!ApplyLineSettings(fd) || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    {
        LogCoreMessage(m_wDeviceId, 4, 2, "|iMDM| - ERROR Setting DCB failed, error code is %d",
                       errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Returns 0 for a path that is not held, the same value AddInterface uses for a port it could not
// open.
int CVYXUSBMDMSession::HeldKind(const CString& path)
{
    std::lock_guard hold(m_interfaceLock);
    const int at = FindPathIndex(path);
    return at < 0 ? 0 : m_interfaces[at].m_nKind;
}

// Returns the interface's kind, or 0 when the port could not be opened, which
// AddInterfaceWithRetry takes as a reason to try again.
int CVYXUSBMDMSession::AddInterface(const char* path, const CString& name)
{
    std::lock_guard hold(m_interfaceLock);
    const CString devicePath(path);
    int kind = 0;
    if (FindPathIndex(devicePath) >= 0)
    {
        LogCoreMessage(m_wDeviceId, 4, 2, "|iMDM| - Create interface handle error = %i", EEXIST);
        // A path already held is not opened twice; the caller gets the stored kind. HeldKind takes
        // m_interfaceLock again on this thread, so that lock has to be re-entrant.
        kind = HeldKind(devicePath);
    }
    else
    {
        Timeouts timeouts;
        CString pid;
        if (CVYXUSBUtilities::GetPIDFromSymbolicName(devicePath, &pid) != VYX_OK)
        {
            pid.Empty();
        }
        // The order must match the list items in the settings: item 0 is the read interval, 1 and
        // 2 the read multiplier and constant, 3 and 4 the same for writing. An item that cannot be
        // read leaves its default in place.
        DWORD* items[] = {&timeouts.readInterval, &timeouts.readMultiplier, &timeouts.readConstant,
                          &timeouts.writeMultiplier, &timeouts.writeConstant};
        for (int i = 0; i < 5; ++i)
        {
            CString item;
            if (ReadIniListItem2("PID_SETTINGS", pid.Left(8).GetString(), "pid_default", i,
                                 &item) == 0)
            {
                *items[i] = static_cast<DWORD>(std::strtoul(item.GetString(), nullptr, 10));
            }
        }
        const int fd = OpenModemPort(devicePath);
        if (fd >= 0)
        {
            CInterface record;
            record.m_strDevicePath = devicePath;
            record.m_hHandle = fd;
            record.m_strName = name;
            kind = VYX_INTF_MODEM;
            // The name is tested before the session type, so a port called kQCName becomes DIAG
            // even in a QCModem session. Other ports are AT in such a session and MODEM elsewhere.
            if (name == kQCName)
            {
                kind = VYX_INTF_DIAG;
            }
            else if (m_nSessionType == enumSessionType_QCModem)
            {
                kind = VYX_INTF_AT;
                if (name == "Corvana Communication Interface" ||
                    name == "Corvana AT Port Interface")
                {
                    // Two different names are stored as one, so a later search needs only this
                    // name to find either port.
                    record.m_strName = "Corvana AT Comm Interface";
                }
            }
            record.m_nKind = kind;
            BYTE descriptor[9] = {};
            const auto node = PortNodeOf(devicePath);
            if (node && GetInterfaceDescriptor(devicePath, descriptor, node->interfaceNumber))
            {
                // Skips the descriptor's first two bytes, its length and type, and keeps the seven
                // from the interface number to the string index. A failed read does not stop the
                // port from being added.
                std::memcpy(record.m_descriptor, descriptor + 2, 7);
            }
            // Without this entry ReadPort and WritePort would refuse the new descriptor.
            m_timeouts[fd] = timeouts;
            m_interfaces.Add(record);
        }
    }
    LogCoreMessage(m_wDeviceId, 1, 2, "|iMDM| - (%d), %s", kind, name.GetString());
    return kind;
}

// With the defaults this makes up to 10 attempts with a wait of 2000 after each failure, 20000 in
// all, so it can hold its thread for long. A result of 0 means that the attempts ran out or that
// stop was signalled.
int CVYXUSBMDMSession::AddInterfaceWithRetry(const VYXDeviceSessionInfo& info, CVYXEvent* stop)
{
    const int retries = IniInt("MODEM_PARAMS", "MODEM_CREATE_RETRY", 10);
    const int wait = IniInt("MODEM_PARAMS", "MODEM_WAIT", 2000);
    int kind = 0;
    for (int i = 0; i < retries; ++i)
    {
        kind = AddInterface(info.strDevicePath, info.strInterface);
        if (kind != 0)
        {
            break;
        }
        LogCoreMessage(info.wDeviceId, 2, 2, "|MDM| - Interface undefined");
        // With a stop event the wait doubles as the check for a stop. Without one the comma
        // expression sleeps and yields false, so the loop goes on.
        if (stop ? stop->Wait(static_cast<DWORD>(wait))
                 : (platform::sync::Sleep(static_cast<DWORD>(wait)), false))
        {
            break;
        }
    }
    return kind;
}

// Changes the first record whose name matches, ignoring case, and returns its handle. A matching
// record whose port is closed also gives -1, so that value alone does not prove the name is
// unknown.
int CVYXUSBMDMSession::SetKindByName(const CString& name, int kind)
{
    std::lock_guard hold(m_interfaceLock);
    for (int i = 0; i < m_interfaces.GetSize(); ++i)
    {
        if (m_interfaces[i].m_strName.CompareNoCase(name) == 0)
        {
            m_interfaces[i].m_nKind = kind;
            return m_interfaces[i].m_hHandle;
        }
    }
    return -1;
}

// The descriptor is asked of the hub the device is plugged into, by port number. Type 4 is the USB
// interface descriptor, and its byte 8, logged below, is the index of the interface's name string.
bool CVYXUSBMDMSession::GetInterfaceDescriptor(const CString& path, BYTE descriptor[9], int number)
{
    int port = 0;
    const auto hub = CVYXUSBUtilities::OpenParentHub(path, &port);
    if (!hub)
    {
        return false;
    }
    if (CVYXUSBUtilities::GetDescriptor(&*hub, port, 4, number, descriptor) != VYX_OK)
    {
        LogCoreMessage(m_wDeviceId, 4, 2,
                       "CVYXUSBMDMSession::GetInterfaceDescriptor - Unable to find Interface "
                       "Descriptor ");
        return false;
    }
    LogCoreMessage(m_wDeviceId, 1, 2,
                   "CVYXUSBMDMSession::GetStringDescriptor:Found index for interface = %i",
                   descriptor[8]);
    return true;
}

// Closes the port but leaves its record in the list with handle -1, so callers can loop by index
// while closing. A record whose handle is already -1 is skipped, so closing twice does no harm.
void CVYXUSBMDMSession::CloseInterface(const CInterface& record)
{
    std::lock_guard hold(m_interfaceLock);
    for (int i = 0; record.m_hHandle != -1 && i < m_interfaces.GetSize(); ++i)
    {
        if (m_interfaces[i].m_hHandle == record.m_hHandle)
        {
            ::close(record.m_hHandle);
            m_timeouts.erase(record.m_hHandle);
            // `record` may be this very element, as when CloseInterfaceByName passes it, so its
            // handle must be used for the close and the erase before it is overwritten here.
            m_interfaces[i].m_hHandle = -1;
            return;
        }
    }
}

int CVYXUSBMDMSession::CloseInterfaceByName(const CString& name)
{
    std::lock_guard hold(m_interfaceLock);
    for (int i = 0; i < m_interfaces.GetSize(); ++i)
    {
        if (m_interfaces[i].m_strName.CompareNoCase(name) == 0)
        {
            CloseInterface(m_interfaces[i]);
            return VYX_OK;
        }
    }
    return VYX_INTERFACE_NOT_FOUND;
}

bool CVYXUSBMDMSession::CloseAllInterfaces()
{
    std::lock_guard hold(m_interfaceLock);
    for (int i = 0; i < m_interfaces.GetSize(); ++i)
    {
        // The copy keeps the path, handle and kind as they were before CloseInterface changes the
        // element. A record whose port was closed earlier is still announced.
        const CInterface record = m_interfaces[i];
        LogCoreMessage(m_wDeviceId, 1, 2, "CVYXSession::Removing modem interface %s",
                       record.m_strDevicePath.GetString());
        CloseInterface(record);
        // Told to the registered clients only, never to every window.
        PostNotification(WM_VYX_DEVICE_REMOVAL, m_wDeviceId, record.m_nKind, 0);
    }
    // Emptied only after the loop, because removing records inside it would shift the indexes.
    m_interfaces.RemoveAll();
    return true;
}

void CVYXUSBMDMSession::CloseInterfaceHandles()
{
    std::lock_guard hold(m_interfaceLock);
    for (int i = 0; i < m_interfaces.GetSize(); ++i)
    {
        CloseInterface(m_interfaces[i]);
    }
    m_interfaces.RemoveAll();
}

// On entry *length is the room in the buffer. An unknown handle sets it to 0 and fails before the
// port is touched.
bool CVYXUSBMDMSession::ReadPort(int handle, void* buffer, DWORD* length)
{
    Timeouts timeouts;
    {
        // The lock covers only the copy of the time-outs, so a slow read does not keep other
        // threads from the interface list.
        std::lock_guard hold(m_interfaceLock);
        const auto found = m_timeouts.find(handle);
        if (found == m_timeouts.end())
        {
            *length = 0;
            return false;
        }
        timeouts = found->second;
    }
    int error = 0;
    // The limit grows with the bytes asked for: a multiplier of 10, a constant of 500 and 80 bytes
    // give 1300. It is worked out before the read, which changes *length.
    const DWORD total = timeouts.readMultiplier * *length + timeouts.readConstant;
    return ReadFromSyncDevice(handle, buffer, length, total, timeouts.readInterval, &error);
}

bool CVYXUSBMDMSession::WritePort(int handle, const void* data, DWORD* length)
{
    {
        std::lock_guard hold(m_interfaceLock);
        // The system may hand a closed descriptor's number to another file, so a number without an
        // entry here is refused.
        if (m_timeouts.find(handle) == m_timeouts.end())
        {
            *length = 0;
            return false;
        }
    }
    int error = 0;
    if (!WriteToSyncDevice(handle, data, *length, &error))
    {
        *length = 0;
        return false;
    }
    return true;
}

// The unnamed arguments play no part: the time-outs are those stored for the port when it was
// added. Errors come back as VYX_READ_FAILED_EVENT, and *length tells how much arrived.
int CVYXUSBMDMSession::ReadData(int handle, int, void* buffer, DWORD* length, DWORD, int)
{
    if (!ReadPort(handle, buffer, length))
    {
        LogCoreMessage(m_wDeviceId, 4, 2, "CVYXUSBMDMSession::MDMRead Data - Failed. Error = (%d)",
                       errno);
        return VYX_READ_FAILED_EVENT;
    }
    LogCoreMessage(m_wDeviceId, 1, 2, "CVYXUSBMDMSession::ReadData - OK");
    return VYX_OK;
}

bool CVYXUSBMDMSession::WriteData(int handle, int, const void* buffer, DWORD* length, DWORD)
{
    // The first write to a modem or AT port may therefore wait through all the probe's retries.
    // The result is not looked at, so the data is sent even to a modem that stayed silent.
    TestModem(handle);
    if (!WritePort(handle, buffer, length))
    {
        LogCoreMessage(m_wDeviceId, 4, 2, "CVYXUSBMDMSession::WriteData - Failed. Error = (%d)",
                       errno);
        return false;
    }
    LogCoreMessage(m_wDeviceId, 1, 2, "CVYXUSBMDMSession::WriteData - OK");
    return true;
}

// Uses WritePort and not WriteData, because WriteData calls TestModem, which calls this method:
// the probe would start itself again before its outcome was stored.
bool CVYXUSBMDMSession::IsDeviceValid(int handle)
{
    if (handle == -1)
    {
        return false;
    }
    DWORD length = 3;
    if (!WritePort(handle, "AT\r", &length))
    {
        LogCoreMessage(m_wDeviceId, 4, 2,
                       "CVYXUSBMDMSession::IsDeviceValid - Failed writing AT. Error = (%d)", errno);
        DumpPacket(reinterpret_cast<const BYTE*>("AT\r"), 3);
        return false;
    }
    LogCoreMessage(m_wDeviceId, 1, 2, "CVYXUSBMDMSession::IsModemValid - Sending AT");
    char answer[20] = {};
    // One byte less than the zeroed buffer, so the text always ends in a zero.
    length = 19;
    if (!ReadPort(handle, answer, &length))
    {
        LogCoreMessage(m_wDeviceId, 4, 2,
                       "CVYXUSBMDMSession::IsModemValid - Failed reading AT. Error = (%d)", errno);
        return false;
    }
    CString text(std::string(answer, length).c_str());
    text.MakeLower();
    // "ok" may stand anywhere, so an answer that echoes the command, such as "AT\r\r\nOK\r\n",
    // passes too.
    if (!text.IsEmpty() && text.Find("ok") >= 0)
    {
        LogCoreMessage(m_wDeviceId, 1, 2, "CVYXUSBMDMSession::IsModemValid - Succeeded reading");
        return true;
    }
    LogCoreMessage(m_wDeviceId, 1, 2, "CVYXUSBMDMSession::IsModemValid - No data read in AT");
    return false;
}

// Asks the modem afresh on each call and neither reads nor changes the outcome TestModem stored.
bool CVYXUSBMDMSession::IsModemValid(const CString& name)
{
    const int handle = FindHandleByName(name);
    if (handle == -1)
    {
        LogCoreMessage(m_wDeviceId, 1, 2,
                       "CVYXUSBMDMSession::IsModemValid - No interface handle found");
        return false;
    }
    return IsDeviceValid(handle);
}

int CVYXUSBMDMSession::TestModem(int handle)
{
    // Held during the whole probe, so a second writer waits for it and then takes the stored
    // outcome instead of mixing its own "AT" into the exchange.
    std::lock_guard hold(m_modemTestLock);
    if (m_bModemTested)
    {
        return m_bModemAnswered;
    }
    CInterface record;
    // A handle of another kind, such as DIAG, returns false without marking the session as tested,
    // so a later call with a modem handle still probes.
    if (handle == -1 || GetInterfaceByHandle(handle, record) != VYX_OK ||
        (record.m_nKind != VYX_INTF_MODEM && record.m_nKind != VYX_INTF_AT))
    {
        return false;
    }
    const int retries = IniInt("MODEM_PARAMS", "MODEM_CREATE_RETRY", 10);
    const int wait = IniInt("MODEM_PARAMS", "MODEM_WAIT", 2000);
    bool answered = false;
    for (int i = 0; i < retries && !answered; ++i)
    {
        answered = IsDeviceValid(handle);
        if (!answered)
        {
            platform::sync::Sleep(static_cast<DWORD>(wait));
        }
    }
    // Probed once per session, so later writes do not wait for a modem
    // that does not answer; the answer stays the modem's own.
    m_bModemTested = 1;
    m_bModemAnswered = answered;
    LogCoreMessage(m_wDeviceId, 1, 2, "|Tested Modem|--result: %d", answered ? 1 : 0);
    return answered;
}

// Makes up to three attempts to bring the named port into diagnostic mode. A failed write uses up
// an attempt, and success needs a non-empty answer without "ERROR".
bool CVYXUSBMDMSession::ActiveDiagMode(const CString& name)
{
    if (name.IsEmpty())
    {
        LogCoreMessage(m_wDeviceId, 1, 2,
                       "CVYXUSBMDMSession::ActiveDiagMode : Invalid parameters passed.");
        return false;
    }
    LogCoreMessage(m_wDeviceId, 1, 2, "CVYXUSBMDMSession::ActiveDiagMode - Activating ....");
    const int handle = FindHandleByName(name);
    if (handle == -1)
    {
        LogCoreMessage(m_wDeviceId, 1, 2,
                       "CVYXUSBMDMSession::ActiveDiagMode - Invalid interface handle");
        return false;
    }
    static constexpr char kLine[] = "AT$QCDMG\r\n"; // and its terminating zero: 11 bytes
    bool ok = false;
    for (int i = 0; i < 3 && !ok; ++i)
    {
        // Set anew on each attempt, because the write and the read both use this variable for
        // their own counts.
        DWORD length = sizeof kLine;
        if (!WriteData(handle, 2, kLine, &length, 8000))
        {
            continue;
        }
        char answer[20] = {};
        length = 11;
        ok = ReadData(handle, 2, answer, &length, 0, 0) == VYX_OK && length != 0 &&
             Upper(CString(std::string(answer, length).c_str())).Find("ERROR") < 0;
    }
    LogCoreMessage(m_wDeviceId, 1, 2, "ActiveDiagMode - %s", ok ? "Succeed" : "Failed");
    return ok;
}

bool CVYXUSBMDMSession::IsInDiagMode(const CString& name)
{
    const int handle = name.IsEmpty() ? -1 : FindHandleByName(name);
    if (handle == -1)
    {
        return false;
    }
    DWORD length = sizeof kDiagStatusRequest;
    if (!WriteData(handle, 2, kDiagStatusRequest, &length, 8000))
    {
        return false;
    }
    BYTE answer[200] = {};
    length = sizeof answer;
    // The answer counts when its first byte is 0x0C, which is also the first byte of the request,
    // or 0x13. Text from a port still taking AT commands starts otherwise and gives false.
    if (ReadData(handle, 2, answer, &length, 8000, 0) == VYX_OK && length != 0 &&
        (answer[0] == 0x0C || answer[0] == 0x13))
    {
        LogCoreMessage(m_wDeviceId, 1, 2, "DIAG - In diag mode");
        return true;
    }
    return false;
}

// Trevin phones.

CVYXUSBTrevinMDMSession::CVYXUSBTrevinMDMSession()
{
    m_nModemPlatform = 2;
}

// Returns 0 once the modem's path has gone from the system and 1 otherwise. The commands being
// accepted is not enough: the device must be seen to leave.
int CVYXUSBTrevinMDMSession::SendFlashCommand()
{
    int checks = IniInt("TREVIN_MODEM", "Retry_Count_SymlinkRemove", 18);
    // The cap bounds each round's wait: 60 checks of 250 plus the first 250 make 15250, while the
    // default of 18 gives 4750.
    checks = std::min(checks, 60);
    const int handle = FindHandleByName(kTIModemName);
    if (handle == -1)
    {
        return 1;
    }
    struct Step
    {
        const char* line;
        const char* sent;
        const char* readFailed;
        const char* writeFailed;
    };
    // The order matters: the loop below sends the second line only after the first was
    // acknowledged.
    static constexpr Step kSteps[] = {
        {"AT+MFLAG\r\n",
         "CVYXUSBTrevinMDMSession::SendFlashCommand - Send Switch Command AT+MFLAG OK",
         "CVYXUSBTrevinMDMSession::SendFlashCommand - Failed reading AT+MFLAG.",
         "CVYXUSBTrevinMDMSession::SendFlashCommand - Failed writing AT+MFLAG"},
        {"AT+MRES\r\n",
         "CVYXUSBTrevinMDMSession::SendFlashCommand - Sent Switch Command AT+MRES OK",
         "CVYXUSBTrevinMDMSession::SendFlashCommand - Failed reading AT+MRES.",
         "CVYXUSBTrevinMDMSession::SendFlashCommand - Failed writing AT+MRES"},
    };
    bool acknowledged[2] = {false, false};
    for (int round = 0; round < 18; ++round)
    {
        for (int s = 0; s < 2; ++s)
        {
            // An acknowledged command is not sent again in later rounds. If AT+MFLAG is answered
            // in round 0, AT+MRES follows in that same round; if not, AT+MRES is held back and
            // AT+MFLAG is retried in round 1.
            if (acknowledged[s] || (s == 1 && !acknowledged[0]))
            {
                continue;
            }
            DWORD length = static_cast<DWORD>(std::strlen(kSteps[s].line));
            if (WriteData(handle, 2, kSteps[s].line, &length, 15000))
            {
                LogCoreMessage(m_wDeviceId, 1, 4, "%s", kSteps[s].sent);
                char answer[127] = {};
                length = sizeof answer;
                // Acknowledged here means that the read did not fail; the text of the answer is
                // not examined.
                acknowledged[s] = ReadData(handle, 2, answer, &length, 0, 0) == VYX_OK;
                if (!acknowledged[s])
                {
                    LogCoreMessage(m_wDeviceId, 1, 4, "%s", kSteps[s].readFailed);
                }
            }
            else
            {
                LogCoreMessage(m_wDeviceId, 4, 4, "%s", kSteps[s].writeFailed);
            }
            if (s == 0)
            {
                platform::sync::Sleep(500);
            }
        }
        CInterface modem;
        if (GetInterfaceByKind(VYX_INTF_MODEM, modem) == VYX_OK)
        {
            platform::sync::Sleep(250);
            for (int i = 0; i < checks; ++i)
            {
                platform::sync::Sleep(250);
                // The system is asked about the path itself, because the session's own record can
                // outlive the device.
                if (CVYXUSBUtilities::FindIfDeviceExists(modem.m_strDevicePath) ==
                    VYX_UNKNOWN_DEVICE)
                {
                    return 0;
                }
            }
        }
    }
    return 1;
}

bool CVYXUSBTrevinMDMSession::IsModemValid(const CString& name)
{
    // Unless TREVINPING is set to something other than 0, the base class's plain "AT" probe
    // decides.
    if (IniInt("TREVIN_MODEM", "TREVINPING", 0) == 0)
    {
        return CVYXUSBMDMSession::IsModemValid(name);
    }
    const int handle = FindHandleByName(name);
    if (handle == -1)
    {
        LogCoreMessage(m_wDeviceId, 1, 2,
                       "CVYXUSBTrevinMDMSession::IsModemValid - No interface handle found");
        return false;
    }
    DWORD length = 9;
    if (!WriteData(handle, 2, "AT+CGMR\r\n", &length, 15000))
    {
        LogCoreMessage(m_wDeviceId, 1, 4,
                       "CVYXUSBTrevinMDMSession::IsDeviceValid - Writing AT+CGMR failed. (%d) "
                       "bytes, Error = (%d)",
                       static_cast<int>(length), errno);
        return false;
    }
    char answer[127] = {};
    // The whole buffer may be filled without a closing zero; the string below is built from the
    // returned length, so it does not need one.
    length = sizeof answer;
    if (ReadData(handle, 2, answer, &length, 0, 0) != VYX_OK)
    {
        LogCoreMessage(m_wDeviceId, 1, 2,
                       "CVYXUSBTrevinMDMSession::IsDeviceValid - Failed reading AT+CGMR");
        return false;
    }
    // The modem is valid when it named its revision, not merely when the
    // line was written.
    return length != 0 && Upper(CString(std::string(answer, length).c_str())).Find("ERROR") < 0;
}

// Modems behind the sibling service's switching driver.

CVYXUSBZVMDMSession::CVYXUSBZVMDMSession()
{
    m_nSessionType = enumSessionType_ZVModem;
    m_nModemPlatform = 0;
}

// Only records the path, under a fixed name whatever the caller passes; no port is opened.
// SwitchMode opens the port itself for the short time it needs it.
int CVYXUSBZVMDMSession::AddInterface(const char* path, const CString&)
{
    std::lock_guard hold(m_interfaceLock);
    const CString devicePath(path);
    if (FindPathIndex(devicePath) >= 0)
    {
        return HeldKind(devicePath);
    }
    CInterface record;
    record.m_strDevicePath = devicePath;
    record.m_nKind = VYX_INTF_MODEM;
    record.m_strName = "VRNA Commerical Modem";
    m_interfaces.Add(record);
    return VYX_INTF_MODEM;
}

bool CVYXUSBZVMDMSession::SwitchMode(int mode, const char* path)
{
    // These two values ask for no switch, so leaving the modem as it is counts as success and the
    // port is not opened.
    if (mode == 0x10000001 || mode == 0x10000003)
    {
        LogCoreMessage(m_wDeviceId, 1, 2,
                       "CVYXUSBZVMDMSession::SwitchMode - No modem switching selected");
        return true;
    }
    int fd = -1;
    // Up to ten attempts with a pause of 100 after each failure, about 1000 in all, for a port
    // that is not ready at once.
    for (int i = 0; i < 10 && fd < 0; ++i)
    {
        fd = OpenModemPort(CString(path));
        if (fd < 0)
        {
            platform::sync::Sleep(100);
        }
    }
    if (fd < 0)
    {
        LogCoreMessage(m_wDeviceId, 1, 2,
                       "CVYXUSBZVMDMSession::SwitchMode:Failed to create MODEM HANDLE");
        return false;
    }
    LogCoreMessage(m_wDeviceId, 1, 2,
                   "CVYXUSBZVMDMSession::SwitchMode - Failed to switch using Switching driver and "
                   "trying to switch the modem manually");
    int error = 0;
    // This descriptor is not in m_timeouts, so WritePort would refuse it; the device functions are
    // called directly. For the same reason each path from here must close it.
    if (!WriteToSyncDevice(fd, "AT+MODE=8\r", 10, &error))
    {
        LogCoreMessage(m_wDeviceId, 1, 4,
                       "CVYXUSBZVMDMSession::SwitchMode - Failed writing AT+MODE");
        ::close(fd);
        return false;
    }
    char answer[20] = {};
    DWORD length = sizeof answer;
    // A failed read is only logged, since a modem that is switching may leave before it answers.
    if (!ReadFromSyncDevice(fd, answer, &length, 2000, 100, &error))
    {
        LogCoreMessage(m_wDeviceId, 1, 2,
                       "CVYXUSBZVMDMSession::SwitchMode - Failed to read for ZV devices");
    }
    ::close(fd);
    // The switch counts as done only if the old path is gone at this moment. It is looked up once,
    // without waiting, so a modem that leaves a little later gives false.
    return CVYXUSBUtilities::FindIfDeviceExists(CString(path)) == VYX_UNKNOWN_DEVICE;
}
