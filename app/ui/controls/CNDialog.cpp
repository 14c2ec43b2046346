/*
 * Provides a page window that paints its own background and an optional frame, and carries other
 * controls. Commands from hosted controls are routed back to the control that sent them, while
 * control events and messages above WM_USER go on to the page's parent. SetBackground and SetFrame
 * store colours and brushes that Erase uses at the next repaint, which they request themselves.
 */
#include "app/ui/controls/CNDialog.h"

#include "platform/ui/dc.h"
#include "platform/ui/metrics.h"

using namespace platform::ui;

namespace
{
// The page's first size: 280 by 160 dialog units of the interface font
// (a dialog unit is a quarter of its average character width and an
// eighth of its height); the tab control lays it out again at once.
constexpr int kWidthUnits = 280;
constexpr int kHeightUnits = 160;
constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;
} // namespace

CNDialog::CNDialog(CResModule* pResModule)
    : CWindowedControl(pResModule, enumCtrlType_Dialog, E_FAIL, {0x400, 0x401, 0x402})
{
}

CNDialog::~CNDialog()
{
    // Either brush may be null: the frame brush exists only after SetFrame, the background brush
    // only after SetBackground.
    for (HBRUSH brush : {m_hBkBrush, m_hFrameBrush})
    {
        if (brush)
        {
            DeleteObject(brush);
        }
    }
}

BOOL CNDialog::Create(HWND hParent, const CtrlCreateParams*)
{
    // The creation record is ignored. The size comes to 280 * 6 / 4 = 420 by 160 * 13 / 8 = 260
    // pixels.
    if (!CreateEx(0, nullptr, u"", static_cast<DWORD>(WS_CHILD | WS_VISIBLE), 0, 0,
                  kWidthUnits * kBaseUnitX / 4, kHeightUnits * kBaseUnitY / 8, hParent, 0))
    {
        return FALSE;
    }
    SetBackground(GetSysColor(COLOR_WINDOW));
    return TRUE;
}

void CNDialog::SetBackground(COLORREF color)
{
    if (m_hBkBrush)
    {
        DeleteObject(m_hBkBrush);
    }
    m_bBackground = TRUE;
    m_clrBk = color;
    m_hBkBrush = CreateSolidBrush(color);
    // The colour may be set before the window exists; there is nothing to repaint then.
    if (m_hWnd)
    {
        InvalidateRect(m_hWnd, nullptr, TRUE);
    }
}

void CNDialog::Host(CBaseControl* pCtrl)
{
    // Only the pointer is kept and the page does not delete it, so the control must outlive its
    // use in SetCovered and in command routing.
    m_hosted.push_back(pCtrl);
}

// Call this after Create, because the repaint is requested without checking for a window. The
// rectangle is in client coordinates.
void CNDialog::SetFrame(const RECT& rect, COLORREF fill)
{
    m_bFrame = TRUE;
    m_rcFrame = rect;
    m_clrFrameFill = fill;
    if (m_hFrameBrush)
    {
        DeleteObject(m_hFrameBrush);
    }
    m_hFrameBrush = CreateSolidBrush(GetSysColor(COLOR_ACTIVEBORDER));
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

BOOL CNDialog::SetCovered(BOOL bCovered)
{
    for (CBaseControl* control : m_hosted)
    {
        control->SetCovered(bCovered);
    }
    return CWindowedControl::SetCovered(bCovered);
}

HRESULT CNDialog::OnSetProperty(INT, const void*)
{
    return CtrlErr_BadArgument;
}

HRESULT CNDialog::OnGetProperty(INT, void*)
{
    return CtrlErr_BadArgument;
}

void CNDialog::Erase(HDC dc)
{
    RECT client;
    GetClientRect(m_hWnd, &client);
    FillRect(dc, &client, m_bBackground ? m_hBkBrush : GetSysColorBrush(COLOR_BTNFACE));
    if (m_bFrame)
    {
        // The fill leaves out the one-pixel line that FrameRect draws: a frame of 10, 10, 110, 60
        // is filled from 11, 11 to 109, 59.
        RECT inside{m_rcFrame.left + 1, m_rcFrame.top + 1, m_rcFrame.right - 1,
                    m_rcFrame.bottom - 1};
        HBRUSH fill = CreateSolidBrush(m_clrFrameFill);
        FillRect(dc, &inside, fill);
        DeleteObject(fill);
        FrameRect(dc, &m_rcFrame, m_hFrameBrush);
    }
}

bool CNDialog::OnChildNotify(UINT message, WPARAM wParam, LPARAM, LRESULT* result)
{
    if (message != WM_CTLCOLORDLG)
    {
        return false;
    }
    SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
    *result =
        reinterpret_cast<LRESULT>(m_bBackground ? m_hBkBrush : GetSysColorBrush(COLOR_BTNFACE));
    return true;
}

LRESULT CNDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
    {
        // lParam identifies the sending child, which is looked up among the hosted controls.
        return RouteChildCommand(m_hWnd, FindCommandSender(m_hosted, lParam), wParam, lParam);
    }
    if (message == WM_TSY_CONTROL_EVENT || message > WM_USER)
    {
        // The parent's answer is discarded, so the sender gets 0 whatever the parent returns.
        // WM_USER itself is not above WM_USER and takes the normal path below.
        SendMessageW(GetParent(m_hWnd), message, wParam, lParam);
        return 0;
    }
    switch (message)
    {
    case WM_ERASEBKGND:
        Erase(reinterpret_cast<HDC>(wParam));
        // A nonzero result tells Windows that the background is already erased.
        return 1;
    case WM_PAINT:
        return PaintCovered(message, wParam, lParam);
    default:
        return CWindowedControl::WindowProc(message, wParam, lParam);
    }
}
