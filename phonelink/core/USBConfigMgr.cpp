/*
 * Asks a phone to take another USB configuration and tells the caller whether it did.
 * SwitchUSBConfig marks the session as in transition, collects the interfaces to try and hands
 * them one by one to SwitchConfiguration until one succeeds. That method chooses the modem, disk
 * or vendor request by the interface's kind and, if a time-out is set, waits for the device to
 * leave. The waiting thread and the one that reports the removal meet in m_events, a map of events
 * by link guarded by m_lock.
 */
#include "phonelink/core/USBConfigMgr.h"

#include "phonelink/core/CoreIni.h"
#include "phonelink/core/InterfaceHandles.h"
#include "phonelink/core/Messages.h"
#include "phonelink/core/MsgDispatcher.h"
#include "platform/base/case.h"
#include "platform/device/scsi_io.h"
#include "platform/device/usb_io.h"
#include "platform/sync/thread.h"

#include <string>

namespace dev = platform::device;

namespace
{
constexpr unsigned kRequestTimeout = 25000;
constexpr unsigned kScsiTimeout = 5000;
constexpr std::uint8_t kScsiSwitchCommand = 0xD6;
constexpr std::size_t kScsiSwitchLength = 13;

// The switch and the removal may spell the same link in different case; one lower-cased key makes
// both reach the same event.
std::string LinkConfigKey(const CString& link)
{
    CString lower = link;
    lower.MakeLower();
    return lower.GetString();
}

// The maker's vendor request: the new configuration in wIndex. The
// device's own answer decides, not only that the request completed.
int VendorRequest(const VYXSwitchRequest& request)
{
    // An open handle is reused when the request carries one. With -1, or a handle the lookup does
    // not know, the interface is opened by its link instead.
    std::shared_ptr<dev::IUsbInterfaceIo> io =
        request.hDevice != -1 ? LookupHandle(request.hDevice) : nullptr;
    if (!io)
    {
        std::optional<dev::OpenedUsbInterface> opened =
            dev::OpenUsbInterface(request.strName.Str());
        // Copying the shared pointer keeps the interface usable after the local `opened` goes out
        // of scope.
        io = opened ? opened->io : nullptr;
    }
    if (!io)
    {
        LogCoreMessage(0xFFFF, 4, 2,
                       "CVYXUSBConfigMgr::CreateSwitchParams - Failed to create handle (%s)",
                       request.strName.GetString());
        return VYX_SWITCH_FAILED;
    }
    dev::UsbSetupPacket setup;
    // In the USB setup packet, 0x40 means host to device, vendor type, addressed to the device as
    // a whole. With a length of 0 there is no data stage, which is why Control gets a null buffer.
    setup.requestType = 0x40;
    setup.request = 1;
    setup.value = 0;
    setup.index = static_cast<std::uint16_t>(request.nTarget);
    setup.length = 0;
    const dev::UsbTransferResult result = io->Control(setup, nullptr, kRequestTimeout);
    if (result.status != dev::UsbTransferStatus::Completed)
    {
        LogCoreMessage(0xFFFF, 4, 2, "VendorRequest - WaitForSingleObject error (%#x)",
                       static_cast<unsigned>(result.status));
        return VYX_SWITCH_FAILED;
    }
    return VYX_OK;
}

// The maker's vendor SCSI command on the phone's disk: configuration 1 is
// sent as 0 in byte 10. Here too the device's answer decides.
int SCSIPassThruCommand(const VYXSwitchRequest& request)
{
    dev::ScsiCommand command;
    // All 13 bytes start as zero, so only the command code and the target byte need setting.
    command.cdb.assign(kScsiSwitchLength, 0);
    command.cdb[0] = kScsiSwitchCommand;
    // Target 1 puts 0 in the byte and target 4 puts 4. The byte holds 8 bits, so a target must
    // stay below 256.
    command.cdb[10] = static_cast<std::uint8_t>(request.nTarget == 1 ? 0 : request.nTarget);
    command.direction = dev::ScsiDirection::In;
    command.timeoutMs = kScsiTimeout;
    const dev::ScsiResult result = dev::SendScsiCommand(request.strName.Str(), command);
    // These two statuses are logged as a disk that could not be opened, the rest below as a failed
    // command. The caller gets VYX_SWITCH_FAILED for both, so only the log tells them apart.
    if (result.status == dev::ScsiStatus::NoDevice ||
        result.status == dev::ScsiStatus::NotPermitted)
    {
        LogCoreMessage(0xFFFF, 4, 2,
                       "CVYXUSBConfigMgr::CreateSwitchParams - Failed to create handle (%s)",
                       request.strName.GetString());
        return VYX_SWITCH_FAILED;
    }
    if (result.status != dev::ScsiStatus::Good)
    {
        LogCoreMessage(0xFFFF, 4, 2, "SCSIPASSTHRU - WaitForSingleObject error (%#x)",
                       static_cast<unsigned>(result.status));
        return VYX_SWITCH_FAILED;
    }
    return VYX_OK;
}

// AT+MODE on the session's own modem port; 14 and 15 go as 24 and 26.
int ATModeCommand(CVYXDeviceSession* session, const VYXSwitchRequest& request)
{
    // Target 14 gives "AT+MODE=24", 15 gives "AT+MODE=26", and another value such as 8 is sent
    // unchanged.
    const int mode = request.nTarget == 14 ? 24 : request.nTarget == 15 ? 26 : request.nTarget;
    const std::string line = "AT+MODE=" + std::to_string(mode) + "\r\n";
    DWORD length = static_cast<DWORD>(line.size());
    if (!session->WriteData(request.hDevice, 2, line.data(), &length, 8000))
    {
        LogCoreMessage(0xFFFF, 4, 2, "AT+MODE - WriteFile error (%#x)", 0x1Fu);
        return VYX_SWITCH_FAILED;
    }
    char answer[81] = {};
    // The length goes in as the room in the buffer and comes back as the bytes read, so it must be
    // set again after the write.
    length = 80;
    if (session->ReadData(request.hDevice, 2, answer, &length, 0, 0) != VYX_OK)
    {
        LogCoreMessage(0xFFFF, 4, 2, "AT+MODE - ReadFile error (%#x)", 0x1Fu);
        return VYX_SWITCH_FAILED;
    }
    const std::string upper = platform::base::ToUpperAscii(std::string(answer, length));
    // Silence counts as failure, as does "ERROR" anywhere in the answer, in upper or lower case.
    // "\r\nOK\r\n" gives VYX_OK, but so does other text without that word.
    return upper.find("ERROR") == std::string::npos && length != 0 ? VYX_OK : VYX_SWITCH_FAILED;
}
} // namespace

CVYXUSBConfigMgr* CVYXUSBConfigMgr::GetInstance()
{
    static CVYXUSBConfigMgr manager;
    return &manager;
}

std::shared_ptr<CVYXEvent> CVYXUSBConfigMgr::RegisterSwitchEvent(const CString& link)
{
    std::lock_guard hold(m_lock);
    // The reference is to the map's own slot, which is created empty for a new link, so the
    // assignment below stores the event in the map. A later switch on the same link reuses it.
    std::shared_ptr<CVYXEvent>& event = m_events[LinkConfigKey(link)];
    if (!event)
    {
        event = std::make_shared<CVYXEvent>(false, false);
    }
    if (!event->IsValid())
    {
        LogCoreMessage(0xFFFF, 4, 2, "|SWITCH| - NULL switch event for %s", link.GetString());
        // The erase destroys the slot that `event` refers to, so the reference must not be used
        // after it.
        m_events.erase(LinkConfigKey(link));
        return nullptr;
    }
    // Clears a signal left by an earlier removal; otherwise the next wait could end before the
    // device has left.
    event->Reset();
    LogCoreMessage(0xFFFF, 4, 2, "|SWITCH| - Registered switch event for %s", link.GetString());
    return event;
}

void CVYXUSBConfigMgr::SignalSwitchEvent(const CString& link)
{
    std::lock_guard hold(m_lock);
    const auto found = m_events.find(LinkConfigKey(link));
    // A removal that no switch has registered for finds no entry and is ignored.
    if (found != m_events.end())
    {
        LogCoreMessage(0xFFFF, 4, 2, "|SWITCH| - Signaled switch event for %s", link.GetString());
        found->second->Set();
    }
}

int CVYXUSBConfigMgr::SwitchConfiguration(CVYXDeviceSession* session,
                                          const VYXSwitchRequest& request, bool waitForLeave)
{
    LogCoreMessage(0xFFFF, 1, 2, "|SWITCH| - (%s), intf = (%d), target = (%d)",
                   request.strName.GetString(), request.nKind, request.nTarget);
    // The event is there before the request goes out, so a device that
    // leaves at once is not missed.
    int timeout = 0;
    const int none = 0;
    // With waitForLeave false, or no time-out configured, timeout stays 0: no event is registered
    // and the request's answer alone is the result.
    if (waitForLeave)
    {
        ReadIniInt("Configuration", "ModeSwitchTimeOut", &none, &timeout);
    }
    std::shared_ptr<CVYXEvent> left = timeout > 0 ? RegisterSwitchEvent(request.strName) : nullptr;
    int result = VYX_OK;
    // If a wait is wanted but its event cannot be had, no request is sent at all.
    if (timeout > 0 && !left)
    {
        result = VYX_FAILED;
    }
    else if (request.nKind == VYX_INTF_MODEM || request.nKind == VYX_INTF_AT)
    {
        result = session ? ATModeCommand(session, request) : VYX_SWITCH_FAILED;
    }
    else if (request.nKind == VYX_INTF_MSD)
    {
        result = SCSIPassThruCommand(request);
    }
    else
    {
        result = VendorRequest(request);
    }
    // The wait follows only an accepted request; a refused one returns its own error at once.
    if (result == VYX_OK && left && !left->Wait(static_cast<DWORD>(timeout)))
    {
        result = VYX_INTERFACE_DID_NOT_APPEAR;
    }
    LogCoreMessage(0xFFFF, 1, 2, "|SWITCH| - VYX error = (%d)", result);
    return result;
}

int CVYXUSBConfigMgr::SwitchUSBConfig(int target, CVYXDeviceSession* session, int switchKind,
                                      bool waitForLeave)
{
    if (session->IsTransitionPending())
    {
        return VYX_SWITCH_RUNNING;
    }
    // Stays set until the single exit below, so a second call for this session gets
    // VYX_SWITCH_RUNNING meanwhile. A return added in between would leave the session refusing
    // later switches.
    session->SetTransitionPending();
    int result = VYX_SWITCH_FAILED;
    if (target == 0)
    {
        // A status number, not a text of this process: clients elsewhere
        // read the message too.
        PostNotification(VYXMessageNumber(enumVYXMessage_DisplayStatus), VYX_STATUS_FLASH_SWITCH,
                         session->GetDeviceId(), 0);
        platform::sync::Sleep(1);
        result = session->SendFlashCommand();
    }
    else
    {
        CArray<CInterface> interfaces;
        CInterface one;
        // Kind 0 leaves the choice to the device's switch parameters. If they name no kind either,
        // all the session's interfaces are tried.
        if (switchKind == 0)
        {
            VYXSwitchParams params;
            BuildSwitchParams(0, session, &params);
            switchKind = params.nSwitchKind;
        }
        if (switchKind != 0)
        {
            // When the session has no interface of this kind the list stays empty, the loop does
            // not run and VYX_SWITCH_FAILED is returned.
            if (session->GetInterfaceByKind(switchKind, one) == VYX_OK)
            {
                interfaces.Add(one);
            }
        }
        else
        {
            result = session->GetAllInterface(interfaces);
        }
        for (int i = 0; i < interfaces.GetSize(); ++i)
        {
            const CInterface& record = interfaces[i];
            if (record.m_nKind == VYX_INTF_MODEM || record.m_nKind == VYX_INTF_AT)
            {
                session->TestModem(record.m_hHandle);
            }
            VYXSwitchRequest request;
            request.nTarget = target;
            request.strName = record.m_strDevicePath;
            request.nKind = record.m_nKind;
            request.hDevice = record.m_hHandle;
            // A failure, including a device that did not leave in time, moves on to the next
            // interface. If none succeeds, the caller gets the code of the last attempt.
            result = SwitchConfiguration(session, request, waitForLeave);
            if (result == VYX_OK)
            {
                break;
            }
        }
    }
    session->ClearTransitionPending();
    return result;
}
