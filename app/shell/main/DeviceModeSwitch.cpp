// The device manager's USB mode switch: the facade switches the phone and
// blocks until it is back (or given up); the UI callback's id 11 then lets
// the main window make it the current device. Also the connection delays
// of the phones ("DelayTimeout.ini").

#include "app/settings/ProfileMgt.h"
#include "app/shell/main/DelayTimeout.h"
#include "app/shell/main/DeviceMgt.h"
#include "app/shell/main/ErrorMapping.h"
#include "app/ui/support/DeviceMgtLogger.h"
#include "lib/device/facade/Portprobe.h"
#include "platform/base/format.h"

#include <algorithm>

namespace
{
// The provider pointer is read under the profile manager's own lock. False means there is no
// provider 0 to ask, and GetDeviceDelayTimeoutTime then keeps its default.
bool HaveSettings()
{
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    std::lock_guard guard(profiles->GetLock());
    return profiles->GetCConfigurationProvider(0) != nullptr;
}
} // namespace

std::int32_t CDeviceMgt::TargetModeOf(const DeviceInfo& info)
{
    return TargetModeFor(platform::base::FieldText(info.wszModel), Setting(u"CompositePhoneModel"),
                         Setting(u"MTPPhoneModel"), Setting(u"WENKPhoneModel"));
}

// A null info gives false before TargetModeOf could dereference it.
bool CDeviceMgt::ModeSwitchToDefaultMode(DeviceInfo* info)
{
    return info != nullptr && DoModeSwitch(info, TargetModeOf(*info));
}

bool CDeviceMgt::ModeSwitch(std::int32_t targetMode)
{
    DeviceInfo scratch{};
    {
        std::lock_guard guard(m_lock);
        if (!m_device)
        {
            LogDeviceMgtInfo(u"NULL == m_pCurrentDevice, mode switch failed");
            return false;
        }
        if (targetMode == m_currentMode)
        {
            LogDeviceMgtInfo(u"target mode == current mode, needn't do mode switch");
            return true;
        }
        // DoModeSwitch resets m_device and takes m_lock itself, so it works on a copy made while
        // the lock still holds the device in place.
        scratch = m_device->Info();
    }
    return DoModeSwitch(&scratch, targetMode);
}

// Success is judged by whether a device is current again at the end, not by the code the facade
// call returns; that code is only kept in m_lModeSwitchCode and logged.
bool CDeviceMgt::DoModeSwitch(DeviceInfo* info, std::int32_t targetMode)
{
    std::int32_t previousMode = enumDeviceMode_MassStorage;
    {
        std::lock_guard guard(m_lock);
        if (info == nullptr || m_pSession == nullptr)
        {
            LogDeviceMgtInfo(u"device or m_pSession == NULL, mode switch failed");
            return false;
        }
        // With the old device dropped here, a device found in m_device at the end can only have
        // been set during the switch. The target mode is entered in advance and the old one kept
        // in previousMode for the failure path.
        m_device.reset();
        m_currentModel.clear();
        previousMode = m_currentMode;
        m_currentMode = targetMode;
        m_lModeSwitchCode = 0;
        m_bNoDrives = false;
        m_bModeSwitching = true;
        // This copy gives CancelModeSwitchForRemoval, which may run while the call below blocks, a
        // serial number to check.
        m_switchingDevice = *info;
    }
    LogDeviceMgtInfo(u"Device Id before mode switch:%d, phone model:%s",
                     static_cast<int>(info->ulProductID), info->wszModel);
    // If the entry point cannot be bound, the call is skipped and the code stays 0, but the event
    // is still reported and the state below still put in order.
    if (auto start = Bind<decltype(&NDevice_ModeSwitch_Start)>("NDevice_ModeSwitch_Start"))
    {
        bool firstConnection = false;
        // Only the first-connection flag matters here; the seconds returned are dropped.
        static_cast<void>(GetDeviceDelayTimeoutTime(
            std::u16string(platform::base::FieldText(info->wszSerialNumber)),
            std::u16string(platform::base::FieldText(info->wszModel)), &firstConnection));
        if (firstConnection)
        {
            // The facade then waits long for a phone that has not connected before.
            info->ulInterfaceFlags = DA_INTERFACE_LONG_WAIT;
        }
        // Blocks until the phone is back: outside the lock.
        m_lModeSwitchCode = start(m_pSession, 0, info, 0, targetMode);
        LogDeviceMgtInfo(u"Device Id after mode switch;%d,Mode switches code is:%d",
                         static_cast<int>(info->ulProductID), static_cast<int>(m_lModeSwitchCode));
    }
    // Must come before m_device is read below, since the handler's work decides the result, and
    // runs without the lock held by this function.
    Report(enumDeviceEventId_ModeSwitched, info);
    std::lock_guard guard(m_lock);
    m_switchingDevice = DeviceInfo{};
    // Without a window to take the phone the switch is over all the same.
    m_bModeSwitching = false;
    if (m_device)
    {
        LogDeviceMgtInfo(u"m_pCurrentDevice != NULL, Device mode switch succeed");
        return true;
    }
    LogDeviceMgtInfo(u"m_pCurrentDevice == NULL");
    // Putting the old mode back keeps a later ModeSwitch to the same target from being taken for
    // already done.
    m_currentMode = previousMode;
    LogDeviceMgtInfo(u"Device mode switch failed");
    return false;
}

// True means the removal was passed on to the running switch, even when the facade answers with an
// error; false means there was no switch to tell.
bool CDeviceMgt::CancelModeSwitchForRemoval()
{
    std::lock_guard guard(m_lock);
    auto removed =
        Bind<decltype(&NDevice_ModeSwtich_DeviceRemoveCbk)>("NDevice_ModeSwtich_DeviceRemoveCbk");
    // DoModeSwitch clears the serial together with the flag when it ends, so an empty serial also
    // means there is nothing to cancel.
    if (!m_bModeSwitching || m_switchingDevice.wszSerialNumber[0] == 0 || removed == nullptr)
    {
        return false;
    }
    const DeviceResult result = removed(m_pSession, 0, DA_DISCONNECT_IN_MODE_SWITCH);
    LogDeviceMgtInfo(u"Set device removed callback to mode switching,error code:%d,return value:%d",
                     static_cast<int>(result), result == DA_S_OK ? 1 : 0);
    return true;
}

// Gives 15 seconds and "not first" when there are no settings. Otherwise the delay files decide,
// by the serial number and by the model's entry in the supported list. firstConnection may be
// null.
int CDeviceMgt::GetDeviceDelayTimeoutTime(const std::u16string& serial, const std::u16string& model,
                                          bool* firstConnection)
{
    bool first = false;
    int seconds = 15;
    if (HaveSettings())
    {
        const std::u16string entry = SupportedDeviceEntry(model);
        seconds = DeviceDelayTimeoutSeconds(ProgramDelayFiles(), serial, entry, &first);
        // Logged only for a known model, already seen, whose delay differs from the default of 15.
        if (!first && !entry.empty() && seconds != 15)
        {
            LogDeviceMgtInfo(u"GetDeviceDelayTimeoutTime: Sepcial Delay:%s = %d", entry.c_str(),
                             seconds);
        }
    }
    if (firstConnection != nullptr)
    {
        *firstConnection = first;
    }
    return seconds;
}

bool CDeviceMgt::MarkDeviceSeen(const std::u16string& serial)
{
    // The leading :: picks the free function; without it the name would find this one-argument
    // member and not compile.
    return ::MarkDeviceSeen(ProgramDelayFiles(), serial);
}
