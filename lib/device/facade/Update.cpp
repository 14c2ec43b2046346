// Software-update calls: whether the phone asks for an update, and the
// update check over the phone's USB network, with the phone's automatic
// mode switch set for the check's duration.

#include "lib/device/facade/FacadeText.h"
#include "lib/device/facade/Session.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/logging/export_guard.h"

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace Portprobe;

namespace
{
using facade::FieldText;

// The null tests come first, so the record's fields are read only when there is a record. A
// missing session, serial number or product id is logged and refused.
bool ValidForUpdate(const CDeviceSession* session, const DeviceInfo* device)
{
    if (!session || !device || device->wszSerialNumber[0] == 0 || device->ulProductID == 0)
    {
        DA_WriteLog(0, u"NDevice_CheckUpdateRequest: invalid parameter");
        return false;
    }
    return true;
}

// DeviceId_KZR as a number (0 when it is none).
std::uint32_t ConnectionOf(const DeviceInfo& device)
{
    const std::string digits = [&]
    {
        std::string text;
        // Reading stops at the first character that is not a digit: "7" gives 7, "12ab" gives 12,
        // and with no leading digit strtoul gets an empty text and answers 0.
        for (char16_t c : FieldText(device.DeviceId_KZR, 276))
        {
            if (c < u'0' || c > u'9')
            {
                break;
            }
            text += static_cast<char>(c);
        }
        return text;
    }();
    return static_cast<std::uint32_t>(std::strtoul(digits.c_str(), nullptr, 10));
}

// Hands the value to the phone through GetProperty's data pointer. It points at this function's
// own copy, so the caller's value cannot change. Without a bound GetProperty nothing happens.
void SetAutoSwitch(CDeviceSession& session, std::uint32_t connection, std::int32_t value)
{
    if (session.m_apis.phone.GetProperty)
    {
        session.m_apis.phone.GetProperty(connection, PHONE_PROP_AUTO_SWITCH, &value, 0);
    }
}
} // namespace

// Fetches a text from the phone and lets Firmstub judge it. Refused input and a missing library
// function both answer FALSE, just as a phone that asks for nothing does.
BOOL NDevice_CheckUpdateRequest(DeviceSession handle, const DeviceInfo* device, std::int32_t option)
{
    return platform::logging::GuardExport(
        "NDevice_CheckUpdateRequest", BOOL{FALSE},
        [&]() -> BOOL
        {
            const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
            if (!ValidForUpdate(session.get(), device))
            {
                return FALSE;
            }
            const FirmstubApi& firmstub = session->m_apis.firmstub;
            // This wait has to come before GetProperty is tested, because the phone functions may
            // not be bound until it returns.
            WaitForPhoneSdk(*session);
            const PhoneApi& phone = session->m_apis.phone;
            if (!firmstub.CheckUpdateRequest || !phone.GetProperty)
            {
                return FALSE;
            }
            WCHAR text[128] = {};
            phone.GetProperty(ConnectionOf(*device), PHONE_PROP_UPDATE_TEXT, text, 0);
            // Ends the text inside the buffer even if the call filled all 128 characters.
            text[127] = 0;
            return firmstub.CheckUpdateRequest(device, text, option) ? TRUE : FALSE;
        });
}

DeviceResult NDevice_FWLUpdate(DeviceSession handle, const DeviceInfo* device, std::int32_t option)
{
    return platform::logging::GuardExport(
        "NDevice_FWLUpdate", DA_E_FAILED,
        [&]() -> DeviceResult
        {
            const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
            if (!ValidForUpdate(session.get(), device))
            {
                return DA_S_OK;
            }
            if (!session->m_apis.firmstub.CheckUpgradeAvailability)
            {
                return DA_E_HANDLE;
            }
            // One check (or mode switch) at a time: both pause the monitor.
            std::lock_guard operation(session->m_operationLock);
            // The address is read before any state changes, so a failure can return here with
            // nothing to undo.
            WCHAR address[64] = {};
            if (const DeviceResult result = ReadIpAddress(*session, address, 64); result != DA_S_OK)
            {
                return result;
            }
            const std::uint32_t connection = ConnectionOf(*device);
            {
                // m_lock covers just these two fields and is released before the long check, while
                // m_operationLock stays held to the end.
                std::lock_guard guard(session->m_lock);
                session->m_wszUpdateImei = FieldText(device->wszSerialNumber, 64);
                session->m_ulUpdateConnection = connection;
            }
            session->m_lUpdateState = kUpdateStateChecking;
            // From here to ResumeMonitor there is no early return. One added in between would have
            // to turn the automatic switch off, resume the monitor and clear the update state
            // itself.
            PauseMonitor(*session);
            std::int32_t mode = 3;
            // A session without a monitor has none to quiet.
            (void)PlugwatchControl(session->m_pMonitor, enumPlugwatchControl_Mode, &mode, 0);
            SetAutoSwitch(*session, connection, CRV_AUTOSWITCH_CONFIG8);
            DA_WriteLog(0, u"SetAutoModeSwitch to CRV_AUTOSWITCH_CONFIG8");
            // The result is held back so that the steps below run whether the check succeeded or
            // failed.
            const DeviceResult result =
                session->m_apis.firmstub.CheckUpgradeAvailability(option, device, address);
            SetAutoSwitch(*session, connection, CRV_AUTOSWITCH_OFF);
            DA_WriteLog(0, u"SetAutoModeSwitch to CRV_AUTOSWITCH_OFF");
            ResumeMonitor(*session);
            session->m_lUpdateState = 0;
            return result;
        });
}
