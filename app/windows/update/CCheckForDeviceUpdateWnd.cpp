/*
 * Runs a device update behind a window without letting the user close it early. OnInitWnd builds
 * the controls and starts one worker thread, which switches the device's mode, has the update run,
 * switches back and reloads the data. Steps that touch the window travel to its own thread as
 * kMsgWorkerAction messages, sent synchronously so that the worker can read the results from
 * members afterwards. The worker finishes by posting either a done or a lost message, and
 * OnUserMessage answers both by ending the dialog and, where the device is gone, telling the host
 * and the shell.
 */
#include "app/windows/update/CCheckForDeviceUpdateWnd.h"

#include "app/ui/controls/CNPanel.h"
#include "app/ui/controls/CNProgressBar.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/support/DeviceMgtLogger.h"
#include "app/ui/support/UIMetrics.h"
#include "app/windows/frame/FeatureHost.h"
#include "app/windows/update/DeviceUpdateHost.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

#include <chrono>

using namespace platform::ui;

namespace
{
constexpr UINT kDevicePicture = 225;
constexpr UINT kDeviceTextChecking = 579;
constexpr UINT kTextLoading = 539;
constexpr std::int32_t kModeNetwork = 5;
constexpr std::int32_t kPropertyDeviceKind = 8;
// The worker's requests to the window's thread (wParam: the action).
constexpr UINT kMsgWorkerAction = 0x0400 + 517;
constexpr WPARAM kActionUpdate = 1;
constexpr WPARAM kActionShow = 2;
constexpr WPARAM kActionLoadingText = 3;

struct DeviceUpdateRecords
{
    PanelCreateParams picture{0, 0xFFFFFF, 0xFFFFFF, 20, 24, 45, 45, 1};
    StaticCreateParams image{kDevicePicture, kStaticBitmapStyle, 0, 0, 45, 45, 0};
    StaticCreateParams status{kDeviceTextChecking, 0, 80, 24, 0, 45, 0};
    ProgressBarCreateParams bar{2, 20, 90, 0, 18, 0};
    // A solid band without a frame: a panel of kind 0 paints nothing.
    PanelCreateParams band{1, 0xDEDFE0, 0xDEDFE0, 0, 0, 0, 40, 1};
};

// Does nothing when there is no logger. The arguments go to a printf-style format unchanged, so
// callers must pass types that match it, such as an int for %d.
template <typename... Args>
void Log(bool info, const WCHAR* format, Args... args)
{
    if (Ledgerline::ILogger* logger = GetDeviceMgtLogger())
    {
        if (info)
        {
            logger->Info(format, args...);
        }
        else
        {
            logger->Debug(format, args...);
        }
    }
}
} // namespace

CCheckForDeviceUpdateWnd::CCheckForDeviceUpdateWnd(CResModule* pResModule, CPopupWnd* pParent)
    : CFeatureWnd(pParent, pResModule, enumWndType_CheckForDeviceUpdate)
{
}

// The worker uses this object's members, so it has to finish before they go; destroying a
// std::thread that is still joinable would also terminate the program.
CCheckForDeviceUpdateWnd::~CCheckForDeviceUpdateWnd()
{
    if (m_worker.joinable())
    {
        m_worker.join();
    }
}

void CCheckForDeviceUpdateWnd::CreateControls()
{
    // Shared by all instances of the window, so the sizes that depend on the client area are
    // written again on each call before a control is made.
    static DeviceUpdateRecords records;
    const int W = ClientWidth();
    const int H = ClientHeight();
    // The text starts at 80 and the bar at 20, and both stop 20 short of the right edge: in a
    // client area 400 wide the text gets 300 (80 to 380) and the bar 360 (20 to 380).
    records.status.cx = W - 100;
    records.bar.cx = W - 40;
    records.band.y = H - 40;
    records.band.cx = W;
    auto make = [this](INT type, const void* record)
    { return CreateControl(type, record, nullptr, 0, 0, 0, m_pResModule, nullptr); };
    CBaseControl* panel = make(enumCtrlType_Panel, &records.picture);
    CBaseControl* image = make(enumCtrlType_Static, &records.image);
    if (panel && image)
    {
        const COLORREF colors[2] = {0xFFFFFF, 0xFFFFFF};
        static_cast<void>(panel->SetProperty(enumPanelProp_Colors, colors, 0));
        // The image becomes a child of the panel's area and fills its 45 by 45 exactly, which is
        // why its own record starts at 0, 0.
        PanelHostValue host{image, 0, 0, 45, 45};
        static_cast<void>(panel->SetProperty(enumPanelProp_HostWindow, &host, 0));
    }
    m_pStatus = make(enumCtrlType_Static, &records.status);
    if (m_pStatus)
    {
        static_cast<void>(
            m_pStatus->SetProperty(enumStaticProp_Font, &g_lfRegular12[g_nFontIndex], 0));
    }
    if (CBaseControl* bar = make(enumCtrlType_ProgressBar, &records.bar))
    {
        const ProgressMarqueeValue marquee{1, 30};
        static_cast<void>(bar->SetProperty(enumProgressBarProp_Marquee, &marquee, 0));
    }
    if (CBaseControl* band = make(enumCtrlType_Panel, &records.band))
    {
        const COLORREF colors[2] = {0xDEDFE0, 0xDEDFE0};
        static_cast<void>(band->SetProperty(enumPanelProp_Colors, colors, 0));
    }
    SetStaticBackgrounds(0xFFFFFF);
}

BOOL CCheckForDeviceUpdateWnd::OnInitWnd()
{
    CFeatureWnd::OnInitWnd();
    SetBackground(0xFFFFFF);
    EnableCloseItem(m_hWnd, FALSE);
    static_cast<void>(SetProgramIcon()); // a window without its icon still works
    CreateControls();
    if (!m_worker.joinable())
    {
        // Set before the thread starts: set afterwards, it could overwrite the false of a worker
        // that had already finished, and OnClose would then refuse for good.
        m_bWorking = true;
        m_worker = std::thread([this] { Work(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return TRUE;
}

void CCheckForDeviceUpdateWnd::OnWindowThread(WPARAM action)
{
    // SendMessageW returns only once the window's thread has handled the action, so
    // m_lUpdateResult and m_bShownByWorker are up to date when RunSteps reads them.
    SendMessageW(m_hWnd, kMsgWorkerAction, action, 0);
}

void CCheckForDeviceUpdateWnd::Work()
{
    // RunSteps returns from several places; clearing the flag here covers them all.
    RunSteps();
    m_bWorking = false;
}

void CCheckForDeviceUpdateWnd::RunSteps()
{
    IDeviceUpdateHost* host = GetDeviceUpdateHost();
    if (!host)
    {
        // Nothing to update through: the window must still end.
        PostMessageW(m_hWnd, WM_TSY_DEVICE_UPDATE_DONE, 0, 0);
        return;
    }
    // Read before any switch, since it is the mode the device is put back into after the update.
    const std::int32_t savedMode = host->GetCurrentMode();
    bool propertySet = false;
    bool switched = false;
    const int count = host->GetDeviceNum();
    if (count <= 0)
    {
        Log(false, u"Device disconnected, do nothing!");
    }
    else if (!host->IsCurrentDevicePresent(count))
    {
        PostMessageW(m_hWnd, WM_TSY_DEVICE_UPDATE_LOST, 0, 0);
        return;
    }
    else
    {
        Log(false, u"Do mode switch MSC -> WENK");
        static_cast<void>(host->SetGlobalProperty(kPropertyDeviceKind, kModeNetwork));
        propertySet = true;
        switched = host->ModeSwitch(kModeNetwork);
        Log(false, u"Mode switch result: %d", switched ? 1 : 0);
    }
    if (!host->IsWmpSupported())
    {
        // Here a failed switch counts as a success, and so does having no device at all. The
        // second GetDeviceNum check below still keeps the update from starting without a device.
        Log(false, u"In case of WMP wasn't supported, ignore mode switch failed event");
        switched = true;
    }
    m_bSwitched = switched;
    if (switched)
    {
        host->SetCurrentMode(kModeNetwork);
        if (host->GetDeviceNum() > 0)
        {
            OnWindowThread(kActionUpdate);
            Log(false, u"FWLUpdate result: %d", static_cast<int>(m_lUpdateResult));
        }
        else
        {
            Log(false, u"Device disconnected, do nothing!");
        }
    }
    OnWindowThread(kActionShow);
    if (m_bShownByWorker)
    {
        Log(false, u"Show CCheckForDeviceUpdateWnd");
    }
    // Put back before the presence check that may return early, so the property does not stay at
    // kModeNetwork when the device has been lost.
    if (propertySet)
    {
        static_cast<void>(host->SetGlobalProperty(kPropertyDeviceKind, 0));
    }
    const int after = host->GetDeviceNum();
    if (after > 0)
    {
        if (!host->IsCurrentDevicePresent(after))
        {
            PostMessageW(m_hWnd, WM_TSY_DEVICE_UPDATE_LOST, 0, 0);
            return;
        }
        Log(false, u"Do mode switch WENK -> MSC");
        switched = host->ModeSwitch(savedMode);
        // Replaces the result of the first switch, including one forced to true above. The done
        // message judges by this value: an update that went well followed by a failed switch back
        // is still handled as a device gone.
        m_bSwitched = switched;
        Log(false, u"Mode switch result: %d", switched ? 1 : 0);
        if (switched)
        {
            Log(false, u"Start reload profile");
            host->SelectProfile();
        }
    }
    // Reached without a device too: the update and the switch back are skipped, but the data is
    // reloaded, with false, and the window ends through the done message.
    OnWindowThread(kActionLoadingText);
    Log(false, u"Start ReloadData");
    host->ReloadData(host->GetDeviceNum() > 0);
    Log(false, u"End ReloadData");
    PostMessageW(m_hWnd, WM_TSY_DEVICE_UPDATE_DONE, 0, 0);
}

bool CCheckForDeviceUpdateWnd::OnClose()
{
    // A close from the window manager must not free the window under its worker.
    return !m_bWorking;
}

// Unlike OnClose, this swallows the close event whether or not the worker is still running.
bool CCheckForDeviceUpdateWnd::OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue)
{
    // The caption's close would free the window under its worker.
    if (dwEventId == kEventClose)
    {
        return true;
    }
    return CFeatureWnd::OnCtrlEvent(dwEventId, dwValue);
}

bool CCheckForDeviceUpdateWnd::OnUserMessage(UINT message, WPARAM wParam, LPARAM)
{
    IDeviceUpdateHost* host = GetDeviceUpdateHost();
    IFeatureHost* shell = GetFeatureHost();
    switch (message)
    {
    case kMsgWorkerAction:
        if (wParam == kActionUpdate)
        {
            m_lUpdateResult = host ? host->StartFWLUpdate(m_hWnd) : 0;
            // If the parent is found enabled after the update call, it is disabled again so that
            // it takes no input while this window is open.
            if (m_pParent && IsWindowEnabled(m_pParent->m_hWnd))
            {
                EnableWindow(m_pParent->m_hWnd, FALSE);
            }
        }
        else if (wParam == kActionShow)
        {
            // The window may have been hidden by WM_TSY_DEVICE_UPDATE_HIDE. The flag records
            // whether this action brought it back, and the worker logs the showing only then.
            const bool hidden = !IsWindowVisible(m_hWnd);
            if (hidden)
            {
                ShowWindow(m_hWnd, SW_SHOW);
                SetForegroundWindow(m_hWnd);
            }
            m_bShownByWorker = hidden;
        }
        else if (wParam == kActionLoadingText)
        {
            SetCtrlText(m_pStatus, enumStaticProp_Text, ResText(kTextLoading).substr(0, 255));
        }
        return true;
    case WM_TSY_DEVICE_UPDATE_DONE:
        // With one device present and the switch back successful, only the dialog ends. With no
        // device, or one whose last switch failed, the shell is also told that the device is gone.
        if (host && (host->GetDeviceNum() < 1 || !m_bSwitched))
        {
            host->ClearTaskReady();
            Log(true, u"DeviceDetectionCallback, id: %d", 2);
            if (shell)
            {
                shell->HandleDeviceGone();
            }
        }
        EndDialog(0);
        return true;
    case WM_TSY_DEVICE_UPDATE_HIDE:
        if (IsWindowVisible(m_hWnd))
        {
            ShowWindow(m_hWnd, SW_HIDE);
            Log(false, u"Hide CCheckForDeviceUpdateWnd");
        }
        return true;
    case WM_TSY_DEVICE_UPDATE_LOST:
        // Handled as a removal followed by an arrival: the current device is cleared and reported
        // gone first, then the host is asked to handle the arrival, so the new device does not
        // meet the old one's state.
        if (host)
        {
            host->ClearTaskReady();
            host->ClearCurrentDevice();
        }
        EndDialog(0);
        Log(true, u"DeviceDetectionCallback, id: %d", 2);
        if (shell)
        {
            shell->HandleDeviceGone();
        }
        Log(true, u"DeviceDetectionCallback, id: %d", 1);
        if (shell)
        {
            shell->StopVerifyDisconnectedTimer();
        }
        if (host)
        {
            host->HandleDeviceArrival();
        }
        return true;
    default:
        return false;
    }
}

void CCheckForDeviceUpdateWnd::OnWndNotify(DWORD dwType, DWORD dwState, DWORD)
{
    // Acts only on a close request whose type shares a bit with this window's m_dwTypeMask; other
    // notifications are ignored.
    if (dwState == kWndStateCloseRequested && (dwType & m_dwTypeMask))
    {
        if (IDeviceUpdateHost* host = GetDeviceUpdateHost())
        {
            host->SetModeSwitchRemoveCallback();
        }
    }
}

BOOL CCheckForDeviceUpdateWnd::PreTranslateMessage(MSG* msg)
{
    // Neither Alt+F4 nor Escape closes it while it runs.
    if (msg && ((msg->message == WM_SYSKEYDOWN && msg->wParam == static_cast<WPARAM>(VK_F4)) ||
                (msg->message == WM_KEYDOWN && msg->wParam == static_cast<WPARAM>(VK_ESCAPE))))
    {
        return TRUE;
    }
    return CFeatureWnd::PreTranslateMessage(msg);
}
