/*
 * Builds a modal question box, runs it and turns the user's answer into a number. A constructor
 * copies the description and texts and resets the shared button template. OnInitWnd then measures
 * the message, resizes the window around it, creates the controls and registers the box with the
 * dialog it is shown over. Clicks come back as event ids in OnCtrlEvent, which stores the result
 * before it ends the dialog, so ShowModal can read it once Show returns. OnUninitWnd takes the
 * registration back.
 */
#include "app/ui/windows/CMsgBoxWnd.h"

#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNPanel.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/controls/TextFit.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/UIMetrics.h"
#include "platform/base/case.h"
#include "platform/base/debug_output.h"
#include "platform/base/format.h"
#include "platform/proc/shell_execute.h"
#include "platform/ui/controls/standard.h"

#include <algorithm>
#include <vector>

using namespace platform::ui;

// OnInitWnd reads this while it creates the buttons, so a later change does not reach a box that
// is already open.
MsgBoxButtonTemplate g_MsgBoxButtonTemplate{{114, 88, 21}, {117, 88, 21}, 1};

namespace
{
constexpr MsgBoxButtonTemplate kDefaultButtons{{114, 88, 21}, {117, 88, 21}, 1};
// The pair with event id 0 ends the list: the loop in CPopupWnd::CreateControl stops there.
constexpr NotifyBinding kOkBinding[] = {{0, kEventMsgBoxOk}, {0, 0}};
constexpr NotifyBinding kCancelBinding[] = {{0, kEventMsgBoxCancel}, {0, 0}};
constexpr NotifyBinding kLinkBinding[] = {{0, kEventMsgBoxLink}, {0, 0}};
constexpr UINT kInformationPicture = 136;
// The message's place is never lower than the icon beside it.
constexpr int kShortestMessage = 50;
constexpr UINT kWarningPicture = 135;

// The process's one set of records, rewritten before each box lays itself out.
ButtonCreateParams g_okRecord;
// CPopupWnd::CreateControl stores the pointer to its parameters in the control's record, so these
// live at file scope and not on the stack of OnInitWnd.
ButtonCreateParams g_cancelRecord;
StaticCreateParams g_linkRecord;
StaticCreateParams g_messageRecord;
PanelCreateParams g_panelRecord;
// Indexed by dwIcon - 1, so icon 1 takes the first entry and icon 2 the second.
StaticCreateParams g_iconRecords[2] = {{kInformationPicture, 14, 16, 18, 50, 50, 0},
                                       {kWarningPicture, 14, 16, 18, 50, 50, 0}};

// A property a control of the box refuses is a fault of ours, not the
// user's: the box still shows, and the trace names the property.
void Give(CBaseControl* control, INT id, const void* value)
{
    if (FAILED(control->SetProperty(id, value, 0)))
    {
        platform::base::OutputDebugStringA(
            platform::base::Format("CMsgBoxWnd: a control refused property %d\n", id).c_str());
    }
}

} // namespace

MsgBoxParams* InitMsgBoxParams(MsgBoxParams* pParams)
{
    if (pParams)
    {
        // hOwner and pResModule are not touched, so the caller sets both itself before a box reads
        // them.
        pParams->dwButtons = 0;
        pParams->dwStyleFlags = 4;
        pParams->nWidth = 370;
        pParams->nHeight = 230;
        pParams->dwIcon = 0;
        pParams->bShowLink = 0;
        pParams->dwLinkTextId = 0;
        pParams->pszLinkTarget = nullptr;
        // A COLORREF keeps blue in its high byte: this is red 0, green 162, blue 232.
        pParams->clrLink = 0xE8A200;
        pParams->dwLinkStyle = 0x10000;
    }
    return pParams;
}

// pParams is read before the body runs, so it must not be null. The caption and the message may
// be.
CMsgBoxWnd::CMsgBoxWnd(const MsgBoxParams* pParams, const WCHAR* pszCaption,
                       const WCHAR* pszMessage)
    : CDlgWindow(nullptr, pszCaption, pParams->pResModule, pParams->nWidth, pParams->nHeight,
                 pParams->dwStyleFlags),
      m_params(*pParams)
{
    m_dwTypeMask |= enumWndType_MsgBox;
    // Building a second box also drops template changes meant for a first one not yet shown, so
    // make them right before Show.
    g_MsgBoxButtonTemplate = kDefaultButtons;
    if (pszMessage)
    {
        m_strMessage = pszMessage;
    }
    if (m_params.pszLinkTarget)
    {
        // m_params copies only the pointer, so the text is copied here and the caller's buffer may
        // go away before the link is clicked.
        m_strLinkTarget = m_params.pszLinkTarget;
    }
}

CMsgBoxWnd::CMsgBoxWnd(const MsgBoxParams* pParams, UINT nCaptionId, UINT nMessageId)
    : CMsgBoxWnd(pParams, static_cast<const WCHAR*>(nullptr), static_cast<const WCHAR*>(nullptr))
{
    // The base was built without a caption, so the loaded one is kept aside and set on the window
    // in OnInitWnd. The flag tells a string that could not be loaded from one that is empty.
    const std::optional<std::u16string> caption = LoadWholeString(m_pResModule, nCaptionId);
    m_bHasLoadedCaption = caption.has_value();
    m_strLoadedCaption = caption.value_or(u"");
    m_strMessage = LoadWholeString(m_pResModule, nMessageId).value_or(u"");
}

INT_PTR CMsgBoxWnd::ShowModal()
{
    // A box that could not be shown was not answered: the failure is the result.
    const INT_PTR shown = Show();
    // The result can also be 0, when an event that is neither an answer nor the link ended the
    // box.
    return shown < 0 ? shown : static_cast<INT_PTR>(m_dwResult);
}

BOOL CMsgBoxWnd::OnInitWnd()
{
    SetWindowTextW(m_hWnd, m_strDlgCaption.c_str());
    // Read before white replaces it, because the bottom panel is painted in the dialog's earlier
    // colour. The starting value stands if the call writes nothing.
    COLORREF background = 0xF0F0F0;
    GetWndProperty(enumWndProp_BkColor, &background);
    const COLORREF white = 0xFFFFFF;
    SetWndProperty(enumWndProp_BkColor, &white);

    const LOGFONTW& font = g_lfRegular12[g_nFontIndex];
    const int W = m_params.nWidth;
    const bool link = (m_params.bShowLink & 0xFF) != 0;
    // With an icon the message starts at x 77 instead of 16, and the 61 is that difference. In
    // both cases the text ends 22 short of the client's right edge.
    const int messageWidth = W - 2 * g_nFrameCx - 99 + (m_params.dwIcon == 0 ? 61 : 0);
    // A message longer than its place makes the box taller, so no line is
    // cut; a short one makes it shorter, so no empty band stands under it.
    const int room = m_params.nHeight - g_nCaptionCy - g_nFrameCx - 88 - (link ? 20 : 0);
    // The 88 taken off the room is 18 above the message, 18 below it and the 52 of the panel. A
    // link takes 20 more.
    const int needed =
        std::max(WrappedTextHeight(m_hWnd, font, m_strMessage, messageWidth), kShortestMessage);
    // With room 120, a message needing 180 gives 60. One needing 50 gives -70, or 0 when
    // m_bFitsShortMessage is off.
    const int grow = needed > room || m_bFitsShortMessage ? needed - room : 0;
    if (grow != 0)
    {
        RECT outer{};
        GetWindowRect(m_hWnd, &outer);
        // Half the change goes to the top edge, so the box keeps its vertical centre: growing by
        // 60 moves the top up 30, shrinking by 70 moves it down 35.
        SetWindowPos(m_hWnd, nullptr, outer.left, outer.top - grow / 2, outer.right - outer.left,
                     outer.bottom - outer.top + grow, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    const int H = m_params.nHeight + grow;
    const int CW = W - 2 * g_nFrameCx;
    const int CH = H - g_nCaptionCy - g_nFrameCx;
    const int messageHeight = room + grow;
    // The message starts at y 18, so the link begins exactly where the message ends.
    const int linkY = messageHeight + 18;
    g_linkRecord =
        StaticCreateParams{0, 0x10000 | m_params.dwLinkStyle, 16, linkY, messageWidth, 20, 0};
    g_messageRecord = StaticCreateParams{0, 0, 16, 18, messageWidth, messageHeight, 0};
    g_panelRecord = PanelCreateParams{0, 1, 0xFFFFFF, 0, CH - 52, CW, 52, 0};
    // At the default width of 370 the places are 260 and 150. An 88 wide button on the left ends
    // at 238, 22 before the right one.
    const int rightX = W - 110;
    const int leftX = W - 220;

    if (m_bHasLoadedCaption)
    {
        SetWindowTextW(m_hWnd, m_strLoadedCaption.c_str());
    }
    // Created before the buttons, because each of them is handed to the panel to host.
    m_pPanel =
        CreateControl(enumCtrlType_Panel, &g_panelRecord, nullptr, 0, 0, 0, m_pResModule, nullptr);
    if (m_pPanel)
    {
        const COLORREF colors[2] = {background, background};
        Give(m_pPanel, enumPanelProp_Colors, colors);
    }
    m_pMessage = CreateControl(enumCtrlType_Static, &g_messageRecord, nullptr, 0, 0, 0,
                               m_pResModule, nullptr);
    if (m_pMessage)
    {
        CtrlText text{m_strMessage.data(), static_cast<INT>(m_strMessage.size())};
        Give(m_pMessage, enumStaticProp_Text, &text);
        Give(m_pMessage, enumStaticProp_Font, &font);
        // On the box's white, not on the grey a static paints by default.
        Give(m_pMessage, enumStaticProp_BkColor, &white);
    }
    if (link)
    {
        m_pLink = CreateControl(enumCtrlType_Static, &g_linkRecord, kLinkBinding, 0, 0, 0,
                                m_pResModule, nullptr);
        if (m_pLink)
        {
            std::u16string linkText =
                LoadWholeString(m_pResModule, m_params.dwLinkTextId).value_or(u"");
            CtrlText text{linkText.data(), static_cast<INT>(linkText.size())};
            Give(m_pLink, enumStaticProp_Text, &text);
            LOGFONTW underlined = font;
            underlined.lfUnderline = 1;
            Give(m_pLink, enumStaticProp_Font, &underlined);
            Give(m_pLink, enumStaticProp_TextColor, &m_params.clrLink);
            Give(m_pLink, enumStaticProp_BkColor, &white);
        }
    }
    if (m_params.dwIcon != 0)
    {
        // Any other non-zero icon value shows no picture, yet the message still moves right, as
        // its width was already reduced for an icon.
        if (m_params.dwIcon == 1 || m_params.dwIcon == 2)
        {
            m_pIcon = CreateControl(enumCtrlType_Static, &g_iconRecords[m_params.dwIcon - 1],
                                    nullptr, 0, 0, 0, m_pResModule, nullptr);
        }
        const INT messagePos[2] = {77, 18};
        if (m_pMessage)
        {
            Give(m_pMessage, enumStaticProp_Pos, messagePos);
        }
        const INT linkPos[2] = {77, linkY};
        if (m_pLink)
        {
            Give(m_pLink, enumStaticProp_Pos, linkPos);
        }
    }
    const MsgBoxButton& ok = g_MsgBoxButtonTemplate.ok;
    const MsgBoxButton& cancel = g_MsgBoxButtonTemplate.cancel;
    // The position stays 0 here: the place inside the panel is given later, through
    // PanelHostValue.
    g_okRecord = ButtonCreateParams{ok.dwTextId, 0, 0, 0, ok.nWidth, ok.nHeight, 0};
    g_cancelRecord = ButtonCreateParams{cancel.dwTextId, 0, 0, 0, cancel.nWidth, cancel.nHeight, 0};
    struct Placed
    {
        // Points at the member to fill, so one loop can create either button and store it in m_pOk
        // or m_pCancel.
        CBaseControl** control;
        const ButtonCreateParams* record;
        const NotifyBinding* binding;
        int x;
        const MsgBoxButton* size;
        DWORD result;
    };
    std::vector<Placed> buttons;
    switch (m_params.dwButtons)
    {
    case 2:
        buttons = {{&m_pOk, &g_okRecord, kOkBinding, leftX, &ok, 1},
                   {&m_pCancel, &g_cancelRecord, kCancelBinding, rightX, &cancel, 2}};
        break;
    case 0:
        buttons = {{&m_pOk, &g_okRecord, kOkBinding, rightX, &ok, 1}};
        break;
    case 1:
        buttons = {{&m_pCancel, &g_cancelRecord, kCancelBinding, rightX, &cancel, 2}};
        break;
    // The list stays empty: the box shows its panel without buttons and is left through its close
    // command.
    default:
        break;
    }
    // A lone button is the default whatever the template says. With two, the one whose result
    // equals dwDefaultResult is chosen, so 2 picks Cancel.
    const auto isDefault = [&](const Placed& placed)
    { return buttons.size() == 1 || placed.result == g_MsgBoxButtonTemplate.dwDefaultResult; };
    for (const Placed& placed : buttons)
    {
        *placed.control = CreateControl(enumCtrlType_Button, placed.record, placed.binding, 0, 0, 0,
                                        m_pResModule, nullptr);
        if (!*placed.control)
        {
            continue;
        }
        Give((*placed.control), enumButtonProp_Font, &font);
        // The one Enter presses: the first, unless the box says otherwise.
        if (isDefault(placed))
        {
            static_cast<void>(MakeDefaultButton(*placed.control));
        }
        if (m_pPanel)
        {
            PanelHostValue host{*placed.control, placed.x, 12, placed.size->nWidth,
                                placed.size->nHeight};
            Give(m_pPanel, enumPanelProp_HostWindow, &host);
        }
    }
    // The window that asks closes its question when it is asked to close.
    m_pShownOver = dynamic_cast<CDlgWindow*>(platform::ui::WindowObject::FromHandle(
        IsWindow(m_params.hOwner) ? m_params.hOwner : nullptr));
    // Stays null when the owner is no CDlgWindow, and then nothing is registered. Otherwise the
    // box open before is remembered, so boxes over the same dialog can nest.
    if (m_pShownOver && m_pShownOver != this)
    {
        m_hBoxBefore = m_pShownOver->ExchangeOpenBox(m_hWnd);
    }
    return TRUE;
}

void CMsgBoxWnd::OnUninitWnd()
{
    // Puts back the box that was open before this one. If OnInitWnd never got as far as
    // registering, m_pShownOver is null and nothing is exchanged.
    if (m_pShownOver && m_pShownOver != this)
    {
        static_cast<void>(m_pShownOver->ExchangeOpenBox(m_hBoxBefore));
    }
    m_pShownOver = nullptr;
    CDlgWindow::OnUninitWnd();
}

bool CMsgBoxWnd::IsOpenableLink(const std::u16string& target)
{
    auto startsWith = [&](std::u16string_view scheme)
    {
        return target.size() > scheme.size() &&
               platform::base::EqualsAsciiNoCase(
                   std::u16string_view(target).substr(0, scheme.size()), scheme);
    };
    return startsWith(u"http://") || startsWith(u"https://");
}

bool CMsgBoxWnd::OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue)
{
    CDlgWindow::OnCtrlEvent(dwEventId, dwValue);
    switch (dwEventId)
    {
    case kEventMsgBoxOk:
        // Stored before the dialog ends, since ShowModal reads it as soon as Show returns.
        m_dwResult = 1;
        EndDialog(0);
        break;
    case kEventClose:
    case kEventMsgBoxCancel:
        m_dwResult = 2;
        EndDialog(0);
        break;
    case kEventMsgBoxLink:
        // Only the low byte of bShowLink counts, as in OnInitWnd. Following the link leaves the
        // box open and its result unchanged.
        if ((m_params.bShowLink & 0xFF) && IsOpenableLink(m_strLinkTarget))
        {
            platform::proc::ShellExecuteW(m_hWnd, u"open", m_strLinkTarget.c_str(), nullptr,
                                          nullptr, platform::proc::SW_SHOWNORMAL);
        }
        break;
    default:
        // Unknown events end the box too, so a derived class has to deal with the events of its
        // own controls before passing them on here.
        EndDialog(0);
        break;
    }
    return true;
}

HWND CMsgBoxWnd::ModalOwner() const
{
    // The owner may be a child control. Its top-level window is taken, because disabling only the
    // child would leave the rest of that window clickable.
    return IsWindow(m_params.hOwner) ? GetAncestor(m_params.hOwner, GA_ROOT)
                                     : CDlgWindow::ModalOwner();
}

LRESULT CMsgBoxWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Handled completely here, since the default handling of WM_CLOSE would destroy the window at
    // once. Ending the dialog lets the modal loop finish first.
    if (message == WM_CLOSE)
    {
        m_dwResult = 2;
        EndDialog(0);
        return 0;
    }
    return CDlgWindow::WindowProc(message, wParam, lParam);
}
