/*
 * Holds what is known of one connected device: its identity strings, its list of interfaces and
 * their handles. Initialize fills in the identity; interfaces are then found by path, handle, kind
 * or name, and RemoveInterface closes a handle before dropping its record. The list is shared
 * under m_interfaceLock and lookups hand out copies, so a caller's record can go stale once the
 * lock is released. Adding interfaces, transfers and mode switches only return a fixed result
 * here. SetWRBProtocol has to come before CheckAndSetWRBAutoInitStatus, which does nothing without
 * a protocol.
 */
#include "phonelink/core/DeviceSession.h"

#include "phonelink/core/CoreIni.h"
#include "phonelink/core/InterfaceHandles.h"
#include "phonelink/core/Messages.h"
#include "phonelink/core/SessionNames.h"
#include "phonelink/core/Supervisor.h"
#include "phonelink/core/USBUtilities.h"
#include "phonelink/protocols/Diag.h"
#include "phonelink/protocols/WRBLauncher.h"
#include "platform/base/format.h"

#include <cstring>

CVYXDeviceSession::CVYXDeviceSession()
{
    m_wDeviceId = 255;
    // 255 stands for no protocol; CheckAndSetWRBAutoInitStatus returns at once while it is set.
    m_nWRBProtocol = 255;
    m_byTestInterface = 8;
}

CVYXDeviceSession::~CVYXDeviceSession()
{
    if (m_nSessionType == enumSessionType_DiagModem)
    {
        if (CVYXDiagSupervisor* diag = CVYXDiagSupervisor::GetInstance())
        {
            // Refused only for a session without a device id, which has none.
            static_cast<void>(diag->RemoveInterface(m_wDeviceId));
        }
    }
}

int CVYXDeviceSession::Initialize(const VYXDeviceSessionInfo& info)
{
    m_strSymbolicName = info.strExtra;
    m_strProductId = info.strPID.Str();
    m_wDeviceId = info.wDeviceId;
    m_nSessionType = info.nSessionType;
    m_strProduct = info.strProduct;
    m_strConfiguration = info.strConfiguration;
    m_bConnected = 1;
    return VYX_OK;
}

// Callers hold m_interfaceLock, and the index is good only as long as they do, since a removal
// shifts the later records down. Paths match regardless of case.
int CVYXDeviceSession::FindPathIndex(const CString& path)
{
    for (int i = 0; i < m_interfaces.GetSize(); ++i)
    {
        if (m_interfaces[i].m_strDevicePath.CompareNoCase(path) == 0)
        {
            return i;
        }
    }
    return -1;
}

// Hands out a copy so that the caller can walk the interfaces without the lock. The target is
// emptied first, so it is also empty when VYX_NO_INTERFACE comes back.
int CVYXDeviceSession::GetAllInterface(CArray<CInterface>& out)
{
    std::lock_guard hold(m_interfaceLock);
    out.RemoveAll();
    if (m_interfaces.IsEmpty())
    {
        return VYX_NO_INTERFACE;
    }
    out.Copy(m_interfaces);
    return VYX_OK;
}

int CVYXDeviceSession::GetInterfaceByPath(const CString& path, CInterface& out)
{
    std::lock_guard hold(m_interfaceLock);
    const int at = FindPathIndex(path);
    if (at < 0)
    {
        return VYX_FAILED;
    }
    out = m_interfaces[at];
    return VYX_OK;
}

int CVYXDeviceSession::GetInterfaceByHandle(int handle, CInterface& out)
{
    std::lock_guard hold(m_interfaceLock);
    for (int i = 0; i < m_interfaces.GetSize(); ++i)
    {
        if (m_interfaces[i].m_hHandle == handle)
        {
            out = m_interfaces[i];
            return VYX_OK;
        }
    }
    return VYX_FAILED;
}

int CVYXDeviceSession::GetInterfaceByKind(int kind, CInterface& out)
{
    std::lock_guard hold(m_interfaceLock);
    // With the test on kind in the loop condition, kind 0 finds nothing even if a record carries
    // it.
    for (int i = 0; kind != 0 && i < m_interfaces.GetSize(); ++i)
    {
        if (m_interfaces[i].m_nKind == kind)
        {
            out = m_interfaces[i];
            return VYX_OK;
        }
    }
    return VYX_FAILED;
}

int CVYXDeviceSession::GetInterfaceCount()
{
    std::lock_guard hold(m_interfaceLock);
    return m_interfaces.GetSize();
}

int CVYXDeviceSession::AddInterface(const char*, const CString&)
{
    return 0;
}

int CVYXDeviceSession::CloseInterfaceByName(const CString&)
{
    return VYX_INTERFACE_NOT_FOUND;
}

bool CVYXDeviceSession::CloseAllInterfaces()
{
    return false;
}

void CVYXDeviceSession::CloseInterfaceHandles() {}

// -1 means either that no record has this kind or that the handle of the first one that does is
// closed.
int CVYXDeviceSession::FindHandleByKind(int kind)
{
    CInterface record;
    return GetInterfaceByKind(kind, record) == VYX_OK ? record.m_hHandle : -1;
}

// Underscores count as spaces, so Corvana_Test_Command finds Corvana Test Command, and a name that
// starts with kBootName is cut down to kBootName. Unlike paths, names must match in case.
int CVYXDeviceSession::FindHandleByName(const CString& name)
{
    CString wanted = name;
    wanted.Replace('_', ' ');
    if (wanted.Find(kBootName) == 0)
    {
        wanted = kBootName;
    }
    std::lock_guard hold(m_interfaceLock);
    for (int i = 0; i < m_interfaces.GetSize(); ++i)
    {
        if (m_interfaces[i].m_strName == wanted)
        {
            return m_interfaces[i].m_hHandle;
        }
    }
    return -1;
}

bool CVYXDeviceSession::SwitchMode(int, const char*)
{
    return true;
}

void CVYXDeviceSession::UpdateProductString() {}

int CVYXDeviceSession::ReadData(int, int, void*, DWORD*, DWORD, int)
{
    return VYX_READ_FAILED;
}

bool CVYXDeviceSession::WriteData(int, int, const void*, DWORD*, DWORD)
{
    return false;
}

bool CVYXDeviceSession::GetInterfaceDescriptor(int, BYTE[9])
{
    return false;
}

bool CVYXDeviceSession::GetInterfaceDescriptor(const CString&, BYTE[9], int)
{
    return false;
}

CString CVYXDeviceSession::GetProductString()
{
    return m_strProduct;
}

void CVYXDeviceSession::SetProductString(const CString& product)
{
    m_strProduct = product;
}

// Takes the product id from the path and looks its protocol up. If no id can be read the earlier
// protocol stays, and the last log line shows whichever is in force.
void CVYXDeviceSession::SetWRBProtocol(const CString& path)
{
    CString lower = path;
    lower.MakeLower();
    CString pid;
    if (CVYXUSBUtilities::GetPIDFromSymbolicName(lower, &pid) != VYX_OK)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                       "CVYXSession::SetWRBProtocol - Unable to get pid from (%s)",
                       lower.GetString());
    }
    else
    {
        SetWRBProtocolOfPID(pid);
    }
    LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2, "CVYXSession::SetWRBProtocol - tdb = %d ",
                   m_nWRBProtocol);
}

void CVYXDeviceSession::SetWRBProtocolOfPID(const CString& pid)
{
    const int none = 255;
    int protocol = none;
    ReadIniInt("TCMD_PROTOCOL", pid.Str(), &none, &protocol);
    // An entry of 4 sets protocol 4, while 12, or the default 255 for a missing entry, leaves the
    // earlier value alone.
    if (protocol >= 0 && protocol <= 9)
    {
        m_nWRBProtocol = protocol;
    }
}

// Blocks until m_opLock is free, so the result is true whenever it returns. The same thread has to
// call Unlock.
bool CVYXDeviceSession::Lock()
{
    m_opLock.lock();
    return true;
}

bool CVYXDeviceSession::Unlock()
{
    m_opLock.unlock();
    return true;
}

CString CVYXDeviceSession::GetPortName()
{
    return m_strPortName;
}

void CVYXDeviceSession::SetPortName(const CString& name)
{
    m_strPortName = name;
}

// Returns the kind of the removed interface, or 0 when the path is not listed. m_interfaceLock is
// taken before Lock(), and code that needs both must keep that order or two threads can block each
// other. CloseInterface takes m_interfaceLock again on this thread, so that lock has to be
// recursive.
int CVYXDeviceSession::RemoveInterface(const CString& path, int* kind)
{
    std::lock_guard hold(m_interfaceLock);
    *kind = 0;
    Lock();
    const int at = FindPathIndex(path);
    if (at >= 0)
    {
        CInterface& record = m_interfaces[at];
        *kind = record.m_nKind;
        if (record.m_hHandle != -1)
        {
            // Has to come before RemoveAt: CloseInterface searches the list for the handle, and
            // record refers to an element of that list.
            CloseInterface(record);
        }
        m_interfaces.RemoveAt(at);
    }
    Unlock();
    return *kind;
}

bool CVYXDeviceSession::HasInterface(const CString& path)
{
    std::lock_guard hold(m_interfaceLock);
    return FindPathIndex(path) >= 0;
}

int CVYXDeviceSession::SendFlashCommand()
{
    // The test command interface is preferred; when it is missing or its handle is closed, -1
    // leads on to the diag interface.
    int handle = FindHandleByName("Corvana Test Command");
    if (handle == -1)
    {
        handle = FindHandleByKind(VYX_INTF_DIAG);
    }
    CVYXSupervisor* supervisor = CVYXSupervisor::GetInstance();
    if (handle == -1 || !supervisor)
    {
        return VYX_FAILED;
    }
    BYTE answer[16] = {};
    int answerLength = 0;
    return supervisor->SendCommand(m_wDeviceId, handle, "FLASH", nullptr, 0, answer, &answerLength,
                                   0x0FFFFFFF, 0);
}

// Picks one byte, 0 to 6, of the descriptor stored with the interface. The handle is checked
// before the field, and *out is written only on success.
int CVYXDeviceSession::GetInterfaceDescriptorValue(const int* handle, const unsigned* field,
                                                   BYTE* out)
{
    CInterface record;
    if (GetInterfaceByHandle(*handle, record) != VYX_OK)
    {
        return VYX_INTERFACE_NOT_FOUND;
    }
    if (*field > 6)
    {
        return VYX_INVALID_ARGUMENT;
    }
    *out = record.m_descriptor[*field];
    return VYX_OK;
}

void CVYXDeviceSession::CheckAndSetWRBAutoInitStatus()
{
    CVYXSupervisor* supervisor = CVYXSupervisor::GetInstance();
    CVYXWRBLauncher* launcher = supervisor ? supervisor->GetWRBLauncher() : nullptr;
    if (!launcher || m_nWRBProtocol == 255)
    {
        return;
    }
    if (launcher->CreateWRBInterface(this) != 0)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXSession::CheckAndSetWRBAutoInitStatus - Failed to CreateWRBInterface.");
        return;
    }
    // Reached only after CreateWRBInterface returned 0, so a device whose interface failed never
    // becomes the launcher's current one.
    launcher->SetCurrentDevice(&m_wDeviceId);
}

int CVYXDeviceSession::GetDevConnectivityInfo(int, int out[2])
{
    out[0] = GetSessionType();
    out[1] = GetTransportType();
    return VYX_OK;
}

// Reads the device through the path of the first interface listed. The record is cleared only
// after the descriptor has been read, so an error return leaves *out as it was.
int CVYXDeviceSession::GetUSBDeviceDescriptor(VYXUSBDescriptorRecord* out)
{
    CArray<CInterface> interfaces;
    const int listed = GetAllInterface(interfaces);
    if (listed != VYX_OK)
    {
        return listed;
    }
    const CString path = interfaces[0].m_strDevicePath;
    if (path.IsEmpty())
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXSession::GetUSBDeviceDescriptor - No Interface available");
        return VYX_INTERFACE_NOT_FOUND;
    }
    BYTE d[18] = {};
    const int read = CVYXUSBUtilities::GetConnectedDeviceDescriptor(path, d);
    if (read != VYX_OK)
    {
        return read;
    }
    std::memset(out, 0, sizeof *out);
    // Two-byte fields arrive low byte first: bytes 0x34 and 0x12 give 0x1234.
    out->bcdUSB = static_cast<WORD>(d[2] | d[3] << 8);
    out->bDeviceClass = d[4];
    out->bDeviceSubClass = d[5];
    out->bDeviceProtocol = d[6];
    out->bMaxPacketSize0 = d[7];
    out->idVendor = static_cast<WORD>(d[8] | d[9] << 8);
    out->idProduct = static_cast<WORD>(d[10] | d[11] << 8);
    out->bcdDevice = static_cast<WORD>(d[12] | d[13] << 8);
    out->bNumConfigurations = d[17];
    // In the order of the string indexes in bytes 14 to 16. The copy below uses the size of
    // manufacturer for all three, so the other two fields must not be smaller.
    char* const texts[3] = {out->manufacturer, out->product, out->serialNumber};
    for (int i = 0; i < 3; ++i)
    {
        // Index 0 means the device has no such string. A string that is absent or cannot be read
        // leaves its field zeroed, and the call still returns VYX_OK.
        CString text;
        // A string too long for the record is left out, never cut.
        if (d[14 + i] != 0 &&
            CVYXUSBUtilities::GetStringDescriptor(path, 768, &text, d[14 + i]) == VYX_OK &&
            !platform::base::CopyWhole(texts[i], sizeof out->manufacturer, text.Str()))
        {
            LogCoreMessage(m_wDeviceId, VYX_LOG_WARNING, 2,
                           "CVYXSession::GetUSBDeviceDescriptor - String (%d) of (%d) characters "
                           "left out",
                           d[14 + i], text.GetLength());
        }
    }
    return VYX_OK;
}

// Goes from the interface name to its kind, from there to the first record of that kind, and reads
// the PortName property of that record's path. The name stored by SetPortName plays no part.
int CVYXDeviceSession::GetComPortName(CString* portName, const CString& interfaceName)
{
    CInterface record;
    if (GetInterfaceByKind(GetInterfaceKindByName(interfaceName.Str()), record) != VYX_OK)
    {
        return VYX_INTERFACE_NOT_FOUND;
    }
    if (record.m_strDevicePath.IsEmpty())
    {
        return VYX_NO_INTERFACE;
    }
    std::vector<BYTE> buffer;
    DWORD type = 0;
    const int read = CVYXUSBUtilities::GetCustomInterfaceProperty(
        record.m_strDevicePath, "PortName", &buffer, &type, m_wDeviceId);
    if (read == VYX_OK && !buffer.empty() && type == kRegSz)
    {
        *portName = CString(reinterpret_cast<const char*>(buffer.data()));
        return VYX_OK;
    }
    LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                   "CVYXSession::GetComPortName - Could not get Port Name for interface (%s). "
                   "Buffer(%s) Length(%d) DataType(%d), VYX Error(%d)",
                   interfaceName.GetString(), buffer.empty() ? "" : "set",
                   static_cast<int>(buffer.size()), static_cast<int>(type), read);
    return read;
}

// Closes the handle only while the list still holds it and then marks the record -1, so passing
// the same stale copy again closes nothing twice.
void CVYXDeviceSession::CloseInterface(const CInterface& record)
{
    std::lock_guard hold(m_interfaceLock);
    for (int i = 0; record.m_hHandle != -1 && i < m_interfaces.GetSize(); ++i)
    {
        if (m_interfaces[i].m_hHandle == record.m_hHandle)
        {
            CloseHandleOf(m_interfaces[i].m_hHandle);
            m_interfaces[i].m_hHandle = -1;
            return;
        }
    }
}

int CVYXDeviceSession::FindInterfaceHandleByName(const std::string& name)
{
    return FindHandleByName(CString(name));
}

int CVYXDeviceSession::ReadInterface(int handle, int pipe, void* buffer, DWORD* length,
                                     DWORD timeoutMs, int flags)
{
    return ReadData(handle, pipe, buffer, length, timeoutMs, flags);
}

bool CVYXDeviceSession::WriteInterface(int handle, int pipe, const void* data, DWORD* length,
                                       DWORD timeoutMs)
{
    return WriteData(handle, pipe, data, length, timeoutMs);
}

// Writes the same field as SetProductString, so either call replaces what GetProductString
// returns.
int CVYXDeviceSession::SetDescription(const std::string& text)
{
    m_strProduct = text;
    return VYX_OK;
}

void CVYXDeviceSession::DumpPacket(const BYTE* data, int length)
{
    CString line = "CVYXSession::DumpPacket - ";
    for (int i = 0; data && i < length; ++i)
    {
        // Room for two digits, a space and the terminator; byte 0x0A is written as 0a and a space.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x ", data[i]);
        line += hex;
    }
    LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2, "%s", line.GetString());
}

// The flag has its own lock, so it can be read while another thread holds the interface or
// operation lock. Reading does not clear it; only ClearTransitionPending does.
bool CVYXDeviceSession::IsTransitionPending()
{
    std::lock_guard hold(m_transitionLock);
    return m_bTransitionPending;
}

void CVYXDeviceSession::SetTransitionPending()
{
    std::lock_guard hold(m_transitionLock);
    m_bTransitionPending = true;
}

void CVYXDeviceSession::ClearTransitionPending()
{
    std::lock_guard hold(m_transitionLock);
    m_bTransitionPending = false;
}
