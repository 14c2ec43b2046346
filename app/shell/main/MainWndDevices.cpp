// The main window's device handling: the device codes of the detection
// layer become window commands (the mode-switch wait window, the connected
// pages, the disconnected window), and the phone software-update window
// reaches the device manager.

#include "app/settings/ProfileMgt.h"
#include "app/shell/main/DeviceMgt.h"
#include "app/shell/main/ErrorMapping.h"
#include "app/shell/main/MainWnd.h"
#include "app/shell/main/RemoteCommandController.h"
#include "app/shell/main/ShellMessages.h"
#include "app/sync/contacts/APKHelper.h"
#include "app/sync/engines/SmallSyncEngines.h"
#include "app/ui/support/DeviceMgtLogger.h"
#include "app/ui/support/FolderHelpers.h"
#include "app/windows/status/CDeviceSwitchingWnd.h"
#include "app/windows/update/DeviceUpdateHost.h"
#include "platform/base/text.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

#include <memory>
#include <utility>

namespace
{
// The format and its arguments reach the logger unchanged, so each %d needs an argument of int
// size; that is why callers cast a WPARAM or UINT to int first. With no logger the line is
// dropped.
template <class... Args>
void LogDevice(const WCHAR* format, Args... args)
{
    if (Ledgerline::ILogger* logger = GetDeviceMgtLogger())
    {
        logger->Info(format, args...);
    }
}

// Gives an empty path when the module folder cannot be read, and the callers pass that on to the
// picture lookup without testing it.
std::filesystem::path PhoneIconFile()
{
    WCHAR folder[MAX_PATH] = {};
    return GetModuleDir(folder)
               ? std::filesystem::path(platform::base::Utf16ToUtf8(folder)) / "PhoneIcon.ini"
               : std::filesystem::path();
}
} // namespace

// Hooks, update host, sync engines and sources are all in place before detection starts, so that
// the first device event already finds them. The result is that of starting the detection alone.
bool CMainWnd::StartDevices()
{
    CDeviceMgt* devices = CDeviceMgt::GetInstance();
    const HWND window = m_hWnd;
    DeviceWindowHooks hooks;
    // The hook posts to the window instead of handling the reload itself, so its caller does not
    // wait for the pages. It holds a copy of the window handle, not the window object.
    hooks.reloadData = [window](bool withDevice)
    {
        platform::ui::PostMessageW(
            window, withDevice ? WM_TSY_MODESWITCH_SUCCEED : WM_TSY_SET_UI_DISCONNECTED, 0, 0);
    };
    hooks.handleDeviceArrival = [] { HandleDeviceArrival(GetDeviceDetectState()); };
    // This hook captures the window object itself, so the hooks must be taken back before the
    // object is destroyed; StopDevices does that.
    hooks.clearTaskReady = [this] { ClearTaskReady(); };
    hooks.selectProfile = []
    {
        CProfileMgt* profiles = CProfileMgt::GetInstance();
        // The profile lock is held for the whole selection. Only the return value counts here;
        // changed and found are filled in but not looked at.
        std::lock_guard guard(profiles->GetLock());
        bool changed = false;
        bool found = false;
        if (!profiles->SelectProfile(&changed, &found))
        {
            LogDeviceMgtInfo(u"The phone's profile could not be selected again");
        }
    };
    devices->SetWindowHooks(std::move(hooks));
    SetDeviceUpdateHost(devices);
    // The syncs reach the phone through the device manager.
    RegisterSmallSyncEngines();
    ModeSwitchSources sources;
    sources.modeSwitch = [](std::int32_t mode)
    { return CDeviceMgt::GetInstance()->ModeSwitch(mode); };
    sources.hasDevice = [] { return CDeviceMgt::GetInstance()->HasCurrentDevice(); };
    sources.hasInternalDrive = [] { return CDeviceMgt::GetInstance()->HasInternalDrive(); };
    sources.hasExternalDrive = [] { return CDeviceMgt::GetInstance()->HasExternalDrive(); };
    CModeSwitchingEngine::SetSources(std::move(sources));
    CAPKHelper::SetIPAddressSource(
        []
        {
            // The buffer starts zeroed, so if no address is written into it the source returns an
            // empty string.
            WCHAR address[64] = {};
            CDeviceMgt::GetInstance()->GetIPAddress(address, std::size(address));
            return std::u16string(address);
        });
    // Set before the detection is started, so StopDevices takes the hooks and sources back even if
    // the start fails.
    m_bDevicesStarted = true;
    return StartDeviceDetection(m_hWnd);
}

// Undoes StartDevices. The flag is read and cleared in one step, so a second call, or a call
// without a start, does nothing.
void CMainWnd::StopDevices()
{
    if (!std::exchange(m_bDevicesStarted, false))
    {
        return;
    }
    m_detectFailedDelay.Stop();
    SetDeviceUpdateHost(nullptr);
    CModeSwitchingEngine::SetSources({});
    CAPKHelper::SetIPAddressSource({});
    ShutdownDeviceDetection();
    // The hooks go last: a device event that still arrives while the detection shuts down finds
    // them set. Clearing them also lets go of the captured window object.
    CDeviceMgt::GetInstance()->SetWindowHooks({});
}

// The code selects the event. lParam is read for SetCurrent alone, as a pointer to a DeviceInfo
// that must stay valid until this call returns.
void CMainWnd::OnDeviceMessage(WPARAM code, LPARAM lParam)
{
    // The update window switches and restarts the phone itself; it takes
    // only the phone it made current.
    if (m_bUpdatingDeviceSoftware && code != enumDeviceEvent_SetCurrent)
    {
        LogDevice(u"Updating device software, abandon device connection event! "
                  u"enumRudoziDudizozionType id: %d",
                  static_cast<int>(code));
        return;
    }
    // A new event makes the pending failure delay pointless, so a connection soon after a failed
    // switch cancels it. The failure cases below start it afresh.
    if (code != enumDeviceEvent_SetCurrent)
    {
        m_detectFailedDelay.Stop();
    }
    CRemoteCommandController* commands = CRemoteCommandController::GetInstance();
    CWndMgt* registry = CWndMgt::GetInstance();
    switch (code)
    {
    case enumDeviceEvent_Disconnect:
        LogDevice(u"Get device message:disconnect");
        OnDeviceGone();
        return;
    case enumDeviceEvent_ModeSwitching:
        LogDevice(u"Get device message: ModeSwitching");
        // A phone comes: its own going is told again.
        m_bGoneTold = false;
        commands->AddSingleCommand(enumCommandType_CloseSpecialWnd);
        // With a wait window already open no second one is asked for. ShowModeSwitching tests this
        // again, because the window may have opened between adding the command and running it.
        if (!registry->HasWindowOfType(enumWndType_DeviceSwitching))
        {
            commands->AddSingleCommand(enumCommandType_DoModeSwitch);
        }
        return;
    case enumDeviceEvent_Connected:
        LogDevice(u"Get device message: connect succeed");
        commands->AddSingleCommand(enumCommandType_ModeSwitchSucceed);
        return;
    case enumDeviceEvent_ModeSwitchFailed:
    case enumDeviceEvent_ModeSwitchTimedOut:
        LogDevice(code == enumDeviceEvent_ModeSwitchFailed
                      ? u"Get device message: ModeSwitchFailed"
                      : u"Get device message: ModeSwitchTimeout");
        // If no such window is open, or it is not a popup, the cast gives null and only the delay
        // is started.
        if (auto* window =
                dynamic_cast<CPopupWnd*>(registry->FindWindowByType(enumWndType_DeviceSwitching)))
        {
            // The user may give up waiting now.
            static_cast<void>(CDlgWindow::EnableCloseItem(window->m_hWnd, TRUE));
        }
        m_detectFailedDelay.Start();
        return;
    case enumDeviceEvent_PortableRuntimeMissing:
        LogDevice(u"Get device message: wmp uninstalled");
        OfferMediaPlayerInstall();
        return;
    case enumDeviceEvent_DiskUnavailable:
        LogDevice(u"Get device message: DiskUnavailable");
        return;
    case enumDeviceEvent_ExternalArrival:
    case enumDeviceEvent_ExternalRemoval:
        // The memory card came or went: only a volume that is there can be chosen.
        if (const std::shared_ptr<const DeviceEntry> device = CurrentDevice())
        {
            // The shared pointer keeps the device entry alive while both drives are asked. Without
            // a current device the menu stays as it is.
            m_menu.EnableVolumeItems(device->GetInternalDrive() != nullptr,
                                     device->GetExternalDrive() != nullptr);
        }
        return;
    case enumDeviceEvent_SetCurrent:
        static_cast<void>(CDeviceMgt::GetInstance()->SetCurrent(
            reinterpret_cast<const DeviceInfo*>(lParam), false));
        return;
    default:
        LogDevice(u"Get device message:%d", static_cast<int>(code));
        return;
    }
}

void CMainWnd::ShowDataRefresh()
{
    // The picture number is handed over by address, so it has to outlive the creation of the
    // window below.
    const UINT picture =
        PhonePictureId(PhoneIconFile(), CProfileMgt::GetInstance()->GetModelDisplayName());
    // Closed by the page update that follows the reload.
    if (std::unique_ptr<CPopupWnd> window{CreateSubWindow(enumWndType_DataRefresh, &picture)})
    {
        // The window object lives until Show returns and is then deleted by its unique_ptr.
        static_cast<void>(window->Show());
    }
}

void CMainWnd::ShowModeSwitching()
{
    CWndMgt* registry = CWndMgt::GetInstance();
    if (registry->HasWindowOfType(enumWndType_DeviceSwitching))
    {
        return;
    }
    // Loaded once into a local, so the null test and the later uses see the same pointer even if
    // the registry's value changes meanwhile.
    CPopupWnd* main = registry->m_pMainWnd.load();
    if (main == nullptr)
    {
        return;
    }
    const UINT picture =
        PhonePictureIdForModel(PhoneIconFile(), CDeviceMgt::GetInstance()->SwitchingModel());
    // The wait window is a local object: it is destroyed when this method returns, after Show.
    CDeviceSwitchingWnd window(m_pResModule, main, picture);
    platform::ui::SetForegroundWindow(main->m_hWnd);
    LogDevice(u"Show mode switching window, picture %d", static_cast<int>(picture));
    static_cast<void>(window.Show());
}
