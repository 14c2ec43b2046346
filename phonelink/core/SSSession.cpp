/*
 * Claims the selective-suspend USB interface of a phone and lets the kernel suspend the idle
 * device for as long as the claim lasts. An arrival makes a session, initializes it and adds the
 * interface, which opens it, saves the device's power control and sets "auto"; the session then
 * goes to Adopt. The closing methods all go through Release, which closes the handle and writes
 * the saved value back. The interface list and the map of saved values change together under
 * m_interfaceLock, so neither may be touched without it.
 */
#include "phonelink/core/SSSession.h"

#include "phonelink/core/DeviceChange.h"
#include "phonelink/core/InterfaceHandles.h"
#include "phonelink/core/USBUtilities.h"
#include "platform/device/usb_io.h"

#include <cstring>

namespace dev = platform::device;

namespace
{
constexpr const char kInterfaceName[] = "Corvana Selective Suspend Interface";
constexpr const char kSuspendWhenIdle[] = "auto";
} // namespace

VYXSSSession::VYXSSSession()
{
    m_nSessionType = enumSessionType_SelectiveSuspend;
}

VYXSSSession::~VYXSSSession()
{
    CloseInterfaceHandles();
}

int VYXSSSession::Initialize(const VYXDeviceSessionInfo& info)
{
    CVYXDeviceSession::Initialize(info);
    std::lock_guard hold(m_interfaceLock);
    const int held = FindPathIndex(info.strDevicePath);
    if (held >= 0)
    {
        m_interfaces[held].m_strName = info.strInterface;
    }
    return VYX_OK;
}

int VYXSSSession::AddInterface(const char* path, const CString& name)
{
    std::lock_guard hold(m_interfaceLock);
    // A path already held gets just the new name. A second pass through the code below could read
    // "auto" as the previous power control and lose the device's own.
    const int held = FindPathIndex(path);
    if (held >= 0)
    {
        m_interfaces[held].m_strName = name;
        return m_interfaces[held].m_nKind;
    }
    std::optional<dev::OpenedUsbInterface> opened = dev::OpenUsbInterface(path);
    if (!opened)
    {
        return 0;
    }
    BYTE descriptor[9] = {};
    if (CVYXUSBUtilities::GetInterfaceDescriptor(path, descriptor) != VYX_OK)
    {
        return 0; // the claim ends with `opened`
    }
    // The old value is read before the new one is written, and it is stored just when both calls
    // succeed, so a device whose setting was not changed is not written to on release. The
    // interface stays held either way.
    if (const std::optional<std::string> previous = dev::GetUsbPowerControl(path);
        previous && dev::SetUsbPowerControl(path, kSuspendWhenIdle))
    {
        m_previousPowerControl[CString(path).MakeLower().Str()] = *previous;
    }
    else
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_WARNING, 2,
                       "|hSS| - Selective suspend cannot be allowed for (%s)", path);
    }
    CInterface record;
    record.m_strDevicePath = path;
    record.m_strName = name;
    record.m_nKind = VYX_INTF_SELECTIVE_SUSPEND;
    record.m_hHandle = OpenHandle(std::move(opened->io));
    // Skips the first two bytes of the nine-byte USB interface descriptor, its length and type,
    // and keeps the other seven.
    std::memcpy(record.m_descriptor, descriptor + 2, 7);
    m_interfaces.Add(record);
    return VYX_INTF_SELECTIVE_SUSPEND;
}

void VYXSSSession::Release(CInterface& record)
{
    if (record.m_hHandle != -1)
    {
        CloseHandleOf(record.m_hHandle);
        record.m_hHandle = -1;
    }
    // Lower-cased in a copy, to match the key AddInterface made; the record's own path keeps its
    // case for the power-control call.
    CString key = record.m_strDevicePath;
    const auto previous = m_previousPowerControl.find(key.MakeLower().Str());
    if (previous != m_previousPowerControl.end())
    {
        // A device that has gone takes its setting with it.
        dev::SetUsbPowerControl(record.m_strDevicePath.Str(), previous->second);
        m_previousPowerControl.erase(previous);
    }
}

int VYXSSSession::CloseInterfaceByName(const CString& name)
{
    std::lock_guard hold(m_interfaceLock);
    Lock();
    int result = VYX_INTERFACE_NOT_FOUND;
    for (int i = 0; i < m_interfaces.GetSize(); ++i)
    {
        if (m_interfaces[i].m_strName.CompareNoCase(name) == 0)
        {
            // The record stays listed with handle -1. A later Release of it, from the destructor
            // for instance, finds no handle and no saved value and does nothing.
            Release(m_interfaces[i]);
            result = VYX_OK;
            break;
        }
    }
    Unlock();
    return result;
}

bool VYXSSSession::CloseAllInterfaces()
{
    CloseInterfaceHandles();
    return true;
}

void VYXSSSession::CloseInterfaceHandles()
{
    std::lock_guard hold(m_interfaceLock);
    for (int i = 0; i < m_interfaces.GetSize(); ++i)
    {
        Release(m_interfaces[i]);
    }
    m_interfaces.RemoveAll();
}

int VYXSSSession::RemoveInterface(const CString& path, int* kind)
{
    std::lock_guard hold(m_interfaceLock);
    Lock();
    *kind = 0;
    const int index = FindPathIndex(path);
    if (index >= 0)
    {
        *kind = m_interfaces[index].m_nKind;
        Release(m_interfaces[index]);
        m_interfaces.RemoveAt(index);
    }
    Unlock();
    return *kind;
}

int DeviceChange::OnSelectiveSuspendArrival(const CString& text, VYXDeviceEvent* event)
{
    VYXDeviceSessionInfo info;
    std::shared_ptr<CVYXDeviceSession> multi;
    int newMulti = 0;
    if (!Preamble("|hSS|", text, event, info, multi, newMulti))
    {
        return 0;
    }
    auto session = std::make_shared<VYXSSSession>();
    info.nSessionType = enumSessionType_SelectiveSuspend;
    session->Initialize(info);
    const int kind = session->AddInterface(event->strName, kInterfaceName);
    if (kind == 0)
    {
        Announce(enumVYXMessage_DevicePredisconnect, info.wDeviceId);
        LogCoreMessage(0xFFFF, 2, 2, "|hSS| - Undefined interface");
        return 0;
    }
    return Adopt(session, info, multi, newMulti, kind);
}
