/*
 * Shows the disconnected state and decides what closing it means. OnInitWnd lays out pictures,
 * centred lines, an optional link and a bottom band with two buttons, whose events OnCtrlEvent
 * turns into the main menu, a posted WM_CLOSE or the opened page. All closing ends in OnClose,
 * which reads m_bCloseMainWithMe: while it is true, the parent window is told to close too.
 * OnWndNotify clears the flag just before it posts its own WM_CLOSE, so a close requested through
 * the registry leaves the parent open.
 */
#include "app/windows/status/CDeviceDisconnectedWnd.h"

#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNPanel.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/support/DeviceMgtLogger.h"
#include "app/ui/support/UIMetrics.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "app/windows/frame/FeatureHost.h"
#include "platform/proc/shell_execute.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

using namespace platform::ui;

namespace
{
constexpr NotifyBinding kLinkBinding[] = {{0, kEventDisconnectedCompatLink}, {0, 0}};
constexpr NotifyBinding kMenuBinding[] = {{0, kEventDisconnectedMenu}, {0, 0}};
constexpr NotifyBinding kCloseBinding[] = {{0, kEventDisconnectedClose}, {0, 0}};
// A COLORREF holds blue in its high byte and red in its low one, so this is red 0x00, green 0xA2,
// blue 0xE8.
constexpr COLORREF kLinkColor = 0xE8A200;
constexpr COLORREF kBandColor = 0xDEDFE0;
constexpr UINT kMenuText = 3910;
constexpr UINT kCloseText = 128;

// The lines are as wide as the client area less the margins, centred there.
struct DisconnectedRecords
{
    PanelCreateParams panel{2, 0xFFFFFF, 0xFFFFFF, 16, 18, 432, 122, 1};
    StaticCreateParams first{179, kStaticBitmapStyle, 0, 0, 167, 122, 0};
    StaticCreateParams second{187, kStaticBitmapStyle, 0, 6, 46, 89, 0};
    StaticCreateParams heading{560, kStaticCentredStyle, 16, 192, 0, 20, 0};
    StaticCreateParams line1{561, kStaticCentredStyle, 16, 214, 0, 20, 0};
    StaticCreateParams line2{562, kStaticCentredStyle, 16, 236, 0, 20, 0};
    StaticCreateParams link{563, kStaticCentredStyle | kStaticHoverStyle, 16, 280, 0, 20, 0};
    // The band along the bottom with the main window's menu and a close of
    // the program's own, which a desktop without a window manager needs.
    PanelCreateParams band{1, kBandColor, kBandColor, 0, 0, 0, 52, 1};
    ButtonCreateParams menu{kMenuText, 0, 0, 0, 100, 25, 0};
    ButtonCreateParams close{kCloseText, 0, 0, 0, 100, 25, 0};
};
} // namespace

// Folds both a missing host and a null page into an empty string, so callers need only one test.
std::u16string CDeviceDisconnectedWnd::CompatibilityPage()
{
    IFeatureHost* host = GetFeatureHost();
    const char16_t* page = host ? host->CompatibilityPage() : nullptr;
    return page ? page : u"";
}

CDeviceDisconnectedWnd::CDeviceDisconnectedWnd(CResModule* pResModule, CPopupWnd* pParent)
    : CFeatureWnd(pParent, pResModule, enumWndType_DeviceDisconnected)
{
    LogDeviceMgtInfo(u"In Disconnected wnd construction: subwndsize: %d",
                     static_cast<int>(CWndMgt::GetInstance()->GetWindowCount()));
    if (IFeatureHost* host = GetFeatureHost())
    {
        host->ClearScheduledTasks();
    }
}

BOOL CDeviceDisconnectedWnd::OnInitWnd()
{
    CFeatureWnd::OnInitWnd();
    // Without the icon the set-up stops here with FALSE, before any control is made.
    if (!SetProgramIcon())
    {
        return FALSE;
    }
    ShowInTaskbar();
    SetBackground(0xFFFFFF);

    // Shared by all windows of this class and kept between openings; the widths and the band's
    // place are therefore computed anew each time.
    static DisconnectedRecords records;
    const int lineWidth = ClientWidth() - 32;
    for (StaticCreateParams* line :
         {&records.heading, &records.line1, &records.line2, &records.link})
    {
        line->cx = lineWidth;
    }
    auto make = [this](INT type, const void* record, const NotifyBinding* bindings = nullptr)
    { return CreateControl(type, record, bindings, 0, 0, 0, m_pResModule, nullptr); };
    CBaseControl* first = make(enumCtrlType_Static, &records.first);
    CBaseControl* second = make(enumCtrlType_Static, &records.second);
    CBaseControl* panel = make(enumCtrlType_Panel, &records.panel);
    if (first && second && panel)
    {
        const COLORREF colors[2] = {0xFFFFFF, 0xFFFFFF};
        static_cast<void>(panel->SetProperty(enumPanelProp_Colors, colors, 0));
        // The offsets repeat those in the records of the two pictures and are counted from the
        // panel's corner; change both together.
        PanelHostValue one{first, 0, 0, 167, 122};
        PanelHostValue two{second, 0, 6, 46, 89};
        static_cast<void>(panel->SetProperty(enumPanelProp_HostWindow, &one, 0));
        static_cast<void>(panel->SetProperty(enumPanelProp_HostWindow, &two, 0));
    }
    struct Line
    {
        const StaticCreateParams* record;
        const LOGFONTW* font;
    };
    for (const Line& line : {Line{&records.heading, &g_lfBold16[g_nFontIndex]},
                             Line{&records.line1, &g_lfBold12[g_nFontIndex]},
                             Line{&records.line2, &g_lfRegular12[g_nFontIndex]}})
    {
        if (CBaseControl* control = make(enumCtrlType_Static, line.record))
        {
            static_cast<void>(control->SetProperty(enumStaticProp_Font, line.font, 0));
        }
    }
    // A link that would open nothing is not offered.
    CBaseControl* link = CMsgBoxWnd::IsOpenableLink(CompatibilityPage())
                             ? make(enumCtrlType_Static, &records.link, kLinkBinding)
                             : nullptr;
    // Null either because the page cannot be opened or because the control could not be made; both
    // just leave the link out.
    if (link != nullptr)
    {
        // Works on a copy, since g_lfRegular12 is shared and underlining it in place would
        // underline the other texts that use it.
        LOGFONTW underlined = g_lfRegular12[g_nFontIndex];
        underlined.lfUnderline = 1;
        static_cast<void>(link->SetProperty(enumStaticProp_Font, &underlined, 0));
        static_cast<void>(link->SetProperty(enumStaticProp_TextColor, &kLinkColor, 0));
    }
    SetStaticBackgrounds(0xFFFFFF);
    // Sets the band on the bottom edge: with a client height of 460 and a band of 52 it starts at
    // 408. This must come before the band is created from the record.
    records.band.y = ClientHeight() - records.band.cy;
    records.band.cx = ClientWidth();
    CBaseControl* band = make(enumCtrlType_Panel, &records.band);
    m_pMenu = make(enumCtrlType_Button, &records.menu, kMenuBinding);
    CBaseControl* close = make(enumCtrlType_Button, &records.close, kCloseBinding);
    if (band != nullptr)
    {
        const COLORREF colors[2] = {kBandColor, kBandColor};
        static_cast<void>(band->SetProperty(enumPanelProp_Colors, colors, 0));
        // The 116 is the button's width of 100 plus a margin of 16, so in a width of 600 the Close
        // button runs from 484 to 584. The 13 below centres a button 25 high in the band of 52. A
        // button that was not made is skipped without affecting the other.
        for (auto [button, x] : {std::pair{m_pMenu, 16}, std::pair{close, ClientWidth() - 116}})
        {
            if (button != nullptr)
            {
                PanelHostValue host{button, x, 13, 100, 25};
                static_cast<void>(band->SetProperty(enumPanelProp_HostWindow, &host, 0));
                static_cast<void>(
                    button->SetProperty(enumButtonProp_Font, &g_lfRegular12[g_nFontIndex], 0));
            }
        }
    }
    SetForegroundWindow(m_hWnd);
    return TRUE;
}

// GetWindowRect gives screen coordinates, so the host receives a point on the screen, not in this
// window. If the host, the button or its rectangle is missing, nothing opens.
void CDeviceDisconnectedWnd::ShowMainMenu()
{
    IFeatureHost* host = GetFeatureHost();
    RECT button{};
    if (host != nullptr && m_pMenu != nullptr && GetWindowRect(m_pMenu->GetSafeHwnd(), &button))
    {
        // Below its button, as the main window's own menu opens.
        host->ShowMainMenuAt(button.left, button.bottom);
    }
}

void CDeviceDisconnectedWnd::OnUninitWnd()
{
    StopDetectionTimer();
    CFeatureWnd::OnUninitWnd();
}

void CDeviceDisconnectedWnd::StopDetectionTimer()
{
    LogDeviceMgtInfo(u"Stop device detection timer");
    m_bTimerRunning = false;
}

// Returns true on both paths, so the window itself closes either way; the flag decides only
// whether the parent is told as well.
bool CDeviceDisconnectedWnd::OnClose()
{
    if (!m_bCloseMainWithMe)
    {
        // The cleared flag counts for one close only. Setting it back makes a later close count as
        // one by hand again.
        m_bCloseMainWithMe = true;
        return true;
    }
    StopDetectionTimer();
    if (m_pParent && m_pParent->m_hWnd)
    {
        // Posted rather than sent, so this handler does not wait for the main window to act on it.
        PostMessageW(m_pParent->m_hWnd, WM_TSY_CLOSE_MAIN, 0, 0);
    }
    LogDeviceMgtInfo(u"After posting close main window message");
    return true;
}

// Reports every event as handled, also one it does not know, and does not pass any to the base
// class.
bool CDeviceDisconnectedWnd::OnCtrlEvent(DWORD dwEventId, DWORD_PTR)
{
    if (dwEventId == kEventDisconnectedMenu)
    {
        ShowMainMenu();
    }
    else if (dwEventId == kEventDisconnectedClose)
    {
        // As a close by hand: the program ends with the window.
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    }
    else if (dwEventId == kEventDisconnectedCompatLink)
    {
        // Asked for and tested again at the click, because the host's answer may differ from the
        // one the link was made for.
        const std::u16string page = CompatibilityPage();
        if (CMsgBoxWnd::IsOpenableLink(page))
        {
            platform::proc::ShellExecuteW(m_hWnd, u"open", page.c_str(), nullptr, nullptr,
                                          platform::proc::SW_SHOWNORMAL);
        }
    }
    return true;
}

// Takes every user message as handled, so none has an effect here.
bool CDeviceDisconnectedWnd::OnUserMessage(UINT, WPARAM, LPARAM)
{
    return true;
}

// Reacts to a close request aimed at this window type or at dialogs in general. Without a window
// handle nothing happens and the flag keeps its value.
void CDeviceDisconnectedWnd::OnWndNotify(DWORD dwType, DWORD dwState, DWORD)
{
    if ((dwType == enumWndType_Dialog || dwType == enumWndType_DeviceDisconnected) &&
        dwState == kWndStateCloseRequested && m_hWnd)
    {
        // Has to be cleared before the message is posted, because OnClose reads it when WM_CLOSE
        // arrives.
        m_bCloseMainWithMe = false;
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    }
}
