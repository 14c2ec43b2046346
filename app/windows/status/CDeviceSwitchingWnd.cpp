/*
 * Shows a phone picture, a status text and a moving bar while the program changes phones, and
 * tells two kinds of close apart. OnWndNotify marks a requested close in m_bCloseRequested and
 * posts WM_CLOSE; OnClose then lets the window go quietly. A WM_CLOSE without that mark is taken
 * as the phone being gone and passed to the feature host. The close item is disabled and
 * PreTranslateMessage swallows the closing keys, so that the user does not set off the second kind
 * by accident.
 */
#include "app/windows/status/CDeviceSwitchingWnd.h"

#include "app/ui/controls/CNPanel.h"
#include "app/ui/controls/CNProgressBar.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/support/DeviceMgtLogger.h"
#include "app/ui/support/UIMetrics.h"
#include "app/windows/frame/FeatureHost.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

using namespace platform::ui;

namespace
{
constexpr DWORD kSwitchingStyle = 7;
constexpr UINT kTextSwitching = 520;
constexpr UINT kTextLoading = 539;

struct SwitchingRecords
{
    PanelCreateParams panel{0, 0xFFFFFF, 0xFFFFFF, 0, 0, 96, 96, 1};
    StaticCreateParams picture{145, kStaticBitmapStyle, 0, 0, 96, 96, 0};
    StaticCreateParams status{kTextSwitching, kStaticCentredStyle, 20, 0, 0, 24, 0};
    ProgressBarCreateParams bar{2, 0, 0, 300, 20, 0};
};
} // namespace

// Beyond storing the picture's id it only logs, and only when a device is there while the parent
// window is hidden.
CDeviceSwitchingWnd::CDeviceSwitchingWnd(CResModule* pResModule, CPopupWnd* pParent,
                                         UINT nPictureId)
    : CFeatureWnd(pParent, pResModule, enumWndType_DeviceSwitching, kSwitchingStyle),
      m_nPictureId(nPictureId)
{
    IFeatureHost* host = GetFeatureHost();
    if (host && pParent && host->HasDevice() && !IsWindowVisible(pParent->m_hWnd))
    {
        if (Ledgerline::ILogger* logger = GetDeviceMgtLogger())
        {
            logger->Info(u"Main window is hiden!");
        }
    }
}

// Replaces the switching text that the status line starts with by the loading text, at most 255
// units of it; a shorter text passes unchanged.
void CDeviceSwitchingWnd::SetWaitText()
{
    SetCtrlText(m_pStatus, enumStaticProp_Text, ResText(kTextLoading).substr(0, 255));
}

BOOL CDeviceSwitchingWnd::OnInitWnd()
{
    CFeatureWnd::OnInitWnd();
    // Disables only the menu item. A posted WM_CLOSE still reaches OnClose, which OnWndNotify
    // relies on.
    EnableCloseItem(m_hWnd, FALSE);
    if (!SetProgramIcon())
    {
        return FALSE;
    }
    ShowInTaskbar();
    SetBackground(0xFFFFFF);
    static SwitchingRecords records;
    const int W = ClientWidth();
    // Panel and bar are centred by their own widths: with W = 500 the panel starts at 202 and the
    // bar at 100. Downwards the panel ends at 246, the status line covers 270 to 294 and the bar
    // starts at 310, so none overlap.
    records.panel.x = (W - 96) / 2;
    records.panel.y = 150;
    records.picture.dwResId = m_nPictureId;
    records.status.y = 270;
    records.status.cx = W - 40;
    records.bar.x = (W - 300) / 2;
    records.bar.y = 310;
    auto make = [this](INT type, const void* record)
    { return CreateControl(type, record, nullptr, 0, 0, 0, m_pResModule, nullptr); };
    CBaseControl* panel = make(enumCtrlType_Panel, &records.panel);
    if (CBaseControl* bar = make(enumCtrlType_ProgressBar, &records.bar))
    {
        const ProgressMarqueeValue marquee{1, 30};
        static_cast<void>(bar->SetProperty(enumProgressBarProp_Marquee, &marquee, 0));
    }
    m_pStatus = make(enumCtrlType_Static, &records.status);
    if (m_pStatus)
    {
        static_cast<void>(
            m_pStatus->SetProperty(enumStaticProp_Font, &g_lfRegular12[g_nFontIndex], 0));
    }
    CBaseControl* picture = make(enumCtrlType_Static, &records.picture);
    SetStaticBackgrounds(0xFFFFFF);
    if (panel && picture)
    {
        const COLORREF colors[2] = {0xFFFFFF, 0xFFFFFF};
        static_cast<void>(panel->SetProperty(enumPanelProp_Colors, colors, 0));
        PanelHostValue host{picture, 0, 0, 96, 96};
        static_cast<void>(panel->SetProperty(enumPanelProp_HostWindow, &host, 0));
    }
    return TRUE;
}

// Returns true in both cases, so the window closes; the difference is whether the host is told
// that the device has gone.
bool CDeviceSwitchingWnd::OnClose()
{
    if (m_bCloseRequested)
    {
        // The mark serves one close only and is used up here.
        m_bCloseRequested = false;
        return true;
    }
    if (IFeatureHost* host = GetFeatureHost())
    {
        // The timer is stopped before the host deals with the lost device, so it is no longer
        // pending while that runs.
        host->StopVerifyDisconnectedTimer();
        host->HandleDeviceGone();
    }
    return true;
}

// The base class gets the event, but the result is true whatever it answers.
bool CDeviceSwitchingWnd::OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue)
{
    CFeatureWnd::OnCtrlEvent(dwEventId, dwValue);
    return true;
}

void CDeviceSwitchingWnd::OnWndNotify(DWORD dwType, DWORD dwState, DWORD)
{
    if ((dwType == enumWndType_DeviceSwitching || dwType == enumWndType_Dialog) &&
        dwState == kWndStateCloseRequested && m_hWnd)
    {
        // Set before posting, since OnClose looks at it when the message arrives; the other order
        // would depend on timing.
        m_bCloseRequested = true;
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    }
}

BOOL CDeviceSwitchingWnd::PreTranslateMessage(MSG* msg)
{
    // Neither Alt+F4 nor Escape closes it while it runs.
    if (msg && ((msg->message == WM_SYSKEYDOWN && msg->wParam == static_cast<WPARAM>(VK_F4)) ||
                (msg->message == WM_KEYDOWN && msg->wParam == static_cast<WPARAM>(VK_ESCAPE))))
    {
        // TRUE marks the message as dealt with, so it is not dispatched any further. F4 without
        // Alt arrives as WM_KEYDOWN and therefore goes on to the base class.
        return TRUE;
    }
    return CFeatureWnd::PreTranslateMessage(msg);
}
