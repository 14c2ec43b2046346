// The session manager's per-device requests: data through pipes,
// interface handles, descriptors and strings, the hold on scanning, the
// lists of interfaces and their mapping. Each finds the device's session
// and hands the request to it.

#include "phonelink/core/CoreIni.h"
#include "phonelink/core/DeviceIdMgr.h"
#include "phonelink/core/InterfaceRules.h"
#include "phonelink/core/Messages.h"
#include "phonelink/core/MsgDispatcher.h"
#include "phonelink/core/MultiSession.h"
#include "phonelink/core/SessionMgr.h"
#include "phonelink/core/Supervisor.h"
#include "phonelink/core/USBConfigMgr.h"
#include "phonelink/core/USBNotify.h"
#include "phonelink/core/USBUtilities.h"
#include "platform/base/guid.h"
#include "platform/base/time.h"
#include "platform/device/device_queries.h"
#include "platform/device/identity.h"
#include "platform/msg/queue.h"

#include <algorithm>
#include <functional>

namespace
{
// Interface names come with underscores where the sessions keep spaces.
CString Spaced(CString name)
{
    // "Corvana_Flash" becomes "Corvana Flash"; a name that already has spaces passes unchanged, so
    // applying this twice does no harm.
    name.Replace('_', ' ');
    return name;
}
} // namespace

// Passes the session's own result code through. The shared pointer keeps the session alive for the
// whole read, even if the device is taken off the list meanwhile.
int CVYXSessionMgr::ReadData(WORD deviceId, int handle, int pipe, void* buffer, DWORD* length,
                             DWORD timeoutMs, int readOption)
{
    if (handle == -1)
    {
        LogCoreMessage(deviceId, VYX_LOG_ERROR, 2, "CVYXSessionMgr::ReadData - Invalid handle");
        return VYX_INVALID_ARGUMENT;
    }
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        LogCoreMessage(deviceId, VYX_LOG_ERROR, 2, "CVYXSessionMgr::ReadData - Invalid DeviceId");
        return VYX_UNKNOWN_DEVICE;
    }
    return session->ReadData(handle, pipe, buffer, length, timeoutMs, readOption);
}

// Works like ReadData, but the session answers only yes or no, so a failure inside it comes back
// as VYX_WRITE_FAILED whatever its cause.
int CVYXSessionMgr::WriteData(WORD deviceId, int handle, int pipe, const void* buffer,
                              DWORD* length, DWORD timeoutMs)
{
    if (handle == -1)
    {
        LogCoreMessage(deviceId, VYX_LOG_ERROR, 2, "CVYXSessionMgr::WriteData - Invalid handle");
        return VYX_INVALID_ARGUMENT;
    }
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        LogCoreMessage(deviceId, VYX_LOG_ERROR, 2, "CVYXSessionMgr::WriteData - Invalid DeviceId");
        return VYX_UNKNOWN_DEVICE;
    }
    return session->WriteData(handle, pipe, buffer, length, timeoutMs) ? VYX_OK : VYX_WRITE_FAILED;
}

// Looks the name up in the session as it stands now and does not switch the phone;
// GetInterfaceHandle builds on it for that. On failure *handle is -1, so no stale handle is left
// with the caller.
int CVYXSessionMgr::FindInterfaceHandle(WORD deviceId, CString name, int* handle)
{
    *handle = -1;
    name = Spaced(name);
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    *handle = session->FindHandleByName(name);
    LogCoreMessage(deviceId, VYX_LOG_NORMAL, 2,
                   "CVYXSessionMgr::FindInterfaceHandle - (%s), handle = (%#x)", name.GetString(),
                   static_cast<unsigned>(*handle));
    return *handle == -1 ? VYX_INTERFACE_NOT_FOUND : VYX_OK;
}

// Tries the plain lookup first. When the name is missing on a session that is not a flash session,
// it finds the USB configuration that carries the interface, registers for its arrival, switches
// the phone, waits, and looks the name up again. The call can therefore block for the whole
// interface timeout.
int CVYXSessionMgr::GetInterfaceHandle(WORD deviceId, CString name, int* handle)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    name = Spaced(name);
    LogCoreMessage(deviceId, VYX_LOG_NORMAL, 2, "CVYXSessionMgr::GetInterfaceHandle - (%s)",
                   name.GetString());
    *handle = -1;
    int result = FindInterfaceHandle(deviceId, name, handle);
    if (result == VYX_INTERFACE_NOT_FOUND && session->GetSessionType() != enumSessionType_Flash)
    {
        LogCoreMessage(deviceId, VYX_LOG_WARNING, 2,
                       "CVYXSessionMgr::GetInterfaceHandle - (%s) not found, check target mode",
                       name.GetString());
        const int target = TargetConfigurationForInterface(name);
        const int kind = GetInterfaceKindByName(name.Str());
        // Without a target there is nothing to switch to, and without a kind there is no arrival
        // to wait for.
        if (target == -1 || kind == 0)
        {
            result = VYX_NOT_SUPPORTED;
        }
        else if (std::shared_ptr<CVYXEvent> arrived =
                     RegisterInterfaceForEvent(deviceId, target == 0 ? VYX_INTF_FLASH : kind))
        {
            // The wait is registered before the switch, so an arrival during the switch is not
            // missed. For target 0 it is for the flash kind, not the kind of the requested name.
            // If the switch fails, result stays VYX_INTERFACE_NOT_FOUND from the first lookup.
            if (CVYXUSBConfigMgr::GetInstance()->SwitchUSBConfig(target, session.get(), 0) ==
                VYX_OK)
            {
                // The phone comes back as new arrivals; the old session is let
                // go of so that its removal is not held up.
                session.reset();
                const int defaultTimeout = 90000;
                int timeout = defaultTimeout;
                ReadIniInt("Configuration", "InterfaceTimeout", &defaultTimeout, &timeout);
                // A negative ini value counts as 0, since the cast to DWORD would turn -1 into
                // 4294967295 ms. The handle is looked up afresh by device id because the old
                // session is no longer the right one to ask.
                result = arrived->Wait(static_cast<DWORD>(std::max(timeout, 0)))
                             ? FindInterfaceHandle(deviceId, name, handle)
                             : VYX_INTERFACE_DID_NOT_APPEAR;
            }
        }
    }
    LogCoreMessage(deviceId, result == VYX_OK ? VYX_LOG_NORMAL : VYX_LOG_ERROR, 2,
                   result == VYX_OK ? "CVYXSessionMgr::GetInterfaceHandle - (%s), handle = (%#x)"
                                    : "CVYXSessionMgr::GetInterfaceHandle - (%s) failed",
                   name.GetString(), static_cast<unsigned>(*handle));
    return result;
}

int CVYXSessionMgr::ReleaseInterfaceHandle(WORD deviceId, const CString& name)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    return session ? session->CloseInterfaceByName(Spaced(name)) : VYX_UNKNOWN_DEVICE;
}

int CVYXSessionMgr::GetNumberOfEndpoints(WORD deviceId, const CString& name, int* count)
{
    return GetInterfaceDescriptorByte(deviceId, name, 2, count);
}

int CVYXSessionMgr::GetInterfaceNumber(WORD deviceId, const CString& name, int* number)
{
    return GetInterfaceDescriptorByte(deviceId, name, 0, number);
}

// Serves the two calls above, which read byte 0 as the interface number and byte 2 as the endpoint
// count. In a standard USB interface descriptor these are bytes 2 and 4, so the stored record
// starts after the length and type bytes. index must lie within the record; *value is written only
// on success.
int CVYXSessionMgr::GetInterfaceDescriptorByte(WORD deviceId, const CString& name,
                                               std::size_t index, int* value)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    CInterface record;
    const int result = session->GetInterfaceByKind(GetInterfaceKindByName(name.Str()), record);
    if (result == VYX_OK)
    {
        *value = record.m_descriptor[index];
    }
    return result;
}

int CVYXSessionMgr::GetInterfaceDescriptorValue(WORD deviceId, int handle, int field, BYTE* value)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    // A negative field such as -1 is passed on as 7; the plain cast would make it 4294967295.
    const unsigned which = field < 0 ? 7u : static_cast<unsigned>(field);
    return session->GetInterfaceDescriptorValue(&handle, &which, value);
}

int CVYXSessionMgr::GetUSBDeviceDescriptor(WORD deviceId, VYXUSBDescriptorRecord* record)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    // During a mode switch the descriptor is not read; the caller gets VYX_SWITCH_RUNNING and can
    // ask again later.
    if (session->IsTransitionPending())
    {
        return VYX_SWITCH_RUNNING;
    }
    return session->GetUSBDeviceDescriptor(record);
}

// The session serves only to find a device path: the string is then read through the path of the
// first listed interface.
int CVYXSessionMgr::GetStringDescriptor(WORD deviceId, int kind, BYTE index, CString* text)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    CArray<CInterface> interfaces;
    const int listed = session->GetAllInterface(interfaces);
    if (listed != VYX_OK)
    {
        return listed;
    }
    return CVYXUSBUtilities::GetStringDescriptor(interfaces[0].m_strDevicePath, kind, text, index);
}

int CVYXSessionMgr::GetProductString(WORD deviceId, CString* product)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    *product = session->GetProductString();
    return VYX_OK;
}

// Turns the session's text into a number: "pid_2e82" loses its prefix and parses as hexadecimal to
// 0x2E82, which is 11906. *productId is written even when the text is refused, so callers must go
// by the result.
int CVYXSessionMgr::GetUSBProductID(WORD deviceId, WORD* productId)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    CString pid = session->GetPID();
    if (pid.Find("pid_") == 0)
    {
        pid = pid.Mid(4);
    }
    char* end = nullptr;
    *productId = static_cast<WORD>(std::strtoul(pid, &end, 16));
    // The whole text must be hexadecimal: for "2e8x" strtoul stops at the x and the call fails.
    // Empty text needs its own test, since there *end is the closing zero as well.
    return !pid.IsEmpty() && end && *end == '\0' ? VYX_OK : VYX_FAILED;
}

int CVYXSessionMgr::GetComPortName(WORD deviceId, CString* portName, const CString& interfaceName)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    return session ? session->GetComPortName(portName, interfaceName) : VYX_UNKNOWN_DEVICE;
}

int CVYXSessionMgr::GetDevConnectivityInfo(const WORD* deviceId, int info[2])
{
    std::shared_ptr<CVYXDeviceSession> session = deviceId ? GetSession(*deviceId) : nullptr;
    return session ? session->GetDevConnectivityInfo(0, info) : VYX_UNKNOWN_DEVICE;
}

// Opening and suspending go through the same session call; the flag, FALSE here and TRUE in
// SuspendScanning, is the only difference.
int CVYXSessionMgr::OpenDevice(WORD deviceId)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    return session ? session->SuspendScanning(FALSE) : VYX_UNKNOWN_DEVICE;
}

int CVYXSessionMgr::SuspendScanning(WORD deviceId)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    return session ? session->SuspendScanning(TRUE) : VYX_UNKNOWN_DEVICE;
}

int CVYXSessionMgr::WaitforDevice(WORD deviceId, int first, int second)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    return session ? session->WaitForDevice(first, second) : VYX_UNKNOWN_DEVICE;
}

int CVYXSessionMgr::ResumeScanning(WORD deviceId, int first, int second)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    session->ResumeScanning(first, second);
    return VYX_OK;
}

// Deleting needs the position in the list, so this goes through an iterator instead of GetSession.
// The interfaces are closed first, while the session is still listed. A failed delete is reported
// as an unknown device.
int CVYXSessionMgr::ReleaseDevice(WORD deviceId)
{
    std::unique_ptr<CVYXSessionList::CIterator> at = GetDeviceIterator(deviceId);
    std::shared_ptr<CVYXDeviceSession> session = at ? at->GetSession() : nullptr;
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    session->CloseAllInterfaces();
    return DeleteSession(at.get()) == VYX_OK ? VYX_OK : VYX_UNKNOWN_DEVICE;
}

// *count is the capacity of both arrays on entry and the number of interfaces copied on return.
// With *count 4 and two matches, entries 0 and 1 are filled, 2 and 3 get -1 and an empty name, and
// *count becomes 2. With no match the entries are cleared, *count is 0 and the result is
// VYX_NO_INTERFACE.
int CVYXSessionMgr::CopyInterfaces(WORD deviceId, bool flashOnly, int* handles, CString* names,
                                   int* count)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    if (!handles || !names || !count)
    {
        return VYX_INVALID_ARGUMENT;
    }
    CArray<CInterface> interfaces;
    const int listed = session->GetAllInterface(interfaces);
    if (listed != VYX_OK)
    {
        return listed;
    }
    std::vector<const CInterface*> kept;
    for (int i = 0; i < interfaces.GetSize(); ++i)
    {
        if (!flashOnly || IsFlashInterfaceName(interfaces[i].m_strName))
        {
            kept.push_back(&interfaces[i]);
        }
    }
    // Checked before anything is written, so a caller with too little room keeps its arrays and
    // *count unchanged.
    if (static_cast<int>(kept.size()) > *count)
    {
        return VYX_ARRAY_TOO_SMALL;
    }
    for (int i = 0; i < *count; ++i)
    {
        handles[i] = -1;
        names[i].Empty();
    }
    for (std::size_t i = 0; i < kept.size(); ++i)
    {
        handles[i] = kept[i]->m_hHandle;
        names[i] = kept[i]->m_strName;
    }
    *count = static_cast<int>(kept.size());
    return kept.empty() ? VYX_NO_INTERFACE : VYX_OK;
}

// Unlike FindFlashInterface, this may switch the phone to bring the flash interface up and wait
// for it. The handle found is not used; the listing looks the session up again by device id,
// because the switch may have replaced it.
int CVYXSessionMgr::GetFlashInterface(WORD deviceId, int* handles, CString* names, int* count)
{
    if (!GetSession(deviceId))
    {
        return VYX_UNKNOWN_DEVICE;
    }
    int handle = -1;
    if (GetInterfaceHandle(deviceId, "Corvana Flash", &handle) != VYX_OK)
    {
        return VYX_INTERFACE_NOT_FOUND;
    }
    return FindFlashInterface(deviceId, handles, names, count);
}

int CVYXSessionMgr::FindFlashInterface(WORD deviceId, int* handles, CString* names, int* count)
{
    return CopyInterfaces(deviceId, true, handles, names, count);
}

int CVYXSessionMgr::GetAllInterfaces(WORD deviceId, int* handles, CString* names, int* count)
{
    return CopyInterfaces(deviceId, false, handles, names, count);
}

// Maps both ways in one record: with enumToString the name for eIntf, otherwise the kind for
// string. For a name, the device's own session is asked first and the general table second, so an
// id of 0xFFFF, an unknown device or an interface the phone does not show can still get the
// table's name.
int CVYXSessionMgr::GetInterfaceMapping(VYXInterfaceMapping* mapping, BOOL enumToString,
                                        WORD deviceId)
{
    LogCoreMessage(deviceId, VYX_LOG_NORMAL, 2,
                   "CVYXSessionMgr::GetInterfaceMapping - eIntf = %d, string = %s, "
                   "bEnumToString = %d",
                   mapping->eIntf, mapping->string.GetString(), enumToString);
    if (enumToString)
    {
        mapping->string.Empty();
        if (deviceId != 0xFFFF)
        {
            if (std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId))
            {
                LogCoreMessage(deviceId, VYX_LOG_NORMAL, 2,
                               "CVYXSessionMgr::GetInterfaceMapping - eIntf = %d", mapping->eIntf);
                CInterface record;
                if (session->GetInterfaceByKind(mapping->eIntf, record) == VYX_OK)
                {
                    mapping->string = record.m_strName;
                    LogCoreMessage(deviceId, VYX_LOG_NORMAL, 2,
                                   "CVYXSessionMgr::GetInterfaceMapping - Got (%s)!",
                                   record.m_strName.GetString());
                    return VYX_OK;
                }
            }
        }
        const char* name = GetInterfaceNameByKind(mapping->eIntf);
        if (!name)
        {
            return VYX_NO_MAPPING;
        }
        mapping->string = name;
        return VYX_OK;
    }
    if (mapping->string.IsEmpty())
    {
        return VYX_INVALID_ARGUMENT;
    }
    const int kind = GetInterfaceKindByName(mapping->string.Str());
    if (kind == 0)
    {
        return VYX_NO_MAPPING;
    }
    mapping->eIntf = kind;
    return VYX_OK;
}
