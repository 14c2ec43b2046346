/*
 * Runs a native tab control in which each tab has its own CNDialog page, with one page shown at a
 * time. Create adds tabs and pages in step, so an index means the same tab in the platform control
 * and in m_pages, and the property cases rely on this. Clicks and the Ctrl+Tab hot keys end in
 * SwitchTo, which moves m_nCurrent, the visible page and the selected tab together. Painting lets
 * the platform draw first and then adds to the result.
 */
#include "app/ui/controls/CNTabCtrl.h"

#include "app/ui/support/ResModule.h"
#include "app/ui/support/UIMetrics.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/input.h"

#include <string>

using namespace platform::ui;

namespace
{
constexpr COLORREF kUnfilledFrame = 0xF0F0F0;
constexpr UINT kCommonControlFirst = 0x2000; // CCM_xxx
constexpr UINT kCommonControlLast = 0x20FF;

// The tab control's own requests stay with it; every other user message
// goes up like the pages' events.
bool GoesUp(UINT message)
{
    // Both ranges lie above WM_USER (TCM_FIRST is 0x1300), so without this test requests such as
    // TCM_GETITEMRECT would be sent to the parent instead of reaching the control.
    const bool own = (message >= TCM_FIRST && message <= TCM_FIRST + 0xFF) ||
                     (message >= kCommonControlFirst && message <= kCommonControlLast);
    return message == WM_TSY_CONTROL_EVENT || (message > WM_USER && !own);
}

// Only the low 16 bits count as the index: 0x00030002 gives 2.
std::size_t IndexOf(DWORD word)
{
    return static_cast<std::size_t>(word & 0xFFFF);
}
} // namespace

CNTabCtrl::CNTabCtrl(CResModule* pResModule)
    : CWindowedControl(pResModule, enumCtrlType_TabCtrl, CtrlErr_TabCtrl, {})
{
}

CNTabCtrl::~CNTabCtrl()
{
    // The page windows are destroyed while their objects still exist; only then are the objects
    // freed.
    for (auto& page : m_pages)
    {
        page->Destroy();
    }
    m_pages.clear();
    if (m_hBorderPen)
    {
        DeleteObject(m_hBorderPen);
    }
}

// Returns null for an index out of range, which the property cases use as their bounds check. The
// tab control keeps ownership of the page.
CNDialog* CNTabCtrl::Page(std::size_t index) const
{
    return index < m_pages.size() ? m_pages[index].get() : nullptr;
}

BOOL CNTabCtrl::Create(HWND hParent, const CtrlCreateParams* pParams)
{
    const auto* header = static_cast<const TabCtrlCreateHeader*>(pParams);
    if (!header || !m_pResModule)
    {
        return FALSE;
    }
    if (!CreateEx(0, WC_TABCONTROLW, u"", static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_TABSTOP),
                  header->x, header->y, header->cx, header->cy, hParent, 0))
    {
        return FALSE;
    }
    const BOOL placed = SetWindowPos(m_hWnd, nullptr, header->x, header->y, header->cx, header->cy,
                                     SWP_NOZORDER | SWP_NOACTIVATE);
    // The string ids follow the header directly in memory, one DWORD per tab. wTabCount is the
    // only bound on the loop, so the caller must supply at least that many.
    const auto* labels = reinterpret_cast<const DWORD*>(reinterpret_cast<const BYTE*>(header) +
                                                        sizeof(TabCtrlCreateHeader));
    for (WORD i = 0; i < header->wTabCount; ++i)
    {
        auto page = std::make_unique<CNDialog>(m_pResModule);
        // The page comes before its tab, so a page that fails to be created leaves no tab without
        // one. Tabs and pages added earlier remain.
        if (!page->Create(m_hWnd, nullptr))
        {
            return FALSE;
        }
        std::u16string label = LoadWholeString(m_pResModule, labels[i]).value_or(u"");
        TCITEMW item;
        item.mask = TCIF_TEXT;
        item.pszText = label.data();
        SendMessageW(m_hWnd, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
        m_pages.push_back(std::move(page));
    }
    // The font first: it decides the tabs' height, under which the pages lie.
    ApplyDefaultCtrlFont(*this, enumTabCtrlProp_Font);
    LayOutPages();
    return placed;
}

// Places every page under the tab row, shows the first and hides the rest. With a client area of
// 300 by 200 and a first tab whose left is 2 and bottom 22, pages lie at (2, 23) and measure 297
// by 177.
void CNTabCtrl::LayOutPages()
{
    RECT client;
    GetClientRect(m_hWnd, &client);
    RECT first{};
    SendMessageW(m_hWnd, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    for (std::size_t i = 0; i < m_pages.size(); ++i)
    {
        SetWindowPos(m_pages[i]->GetSafeHwnd(), nullptr, first.left, first.bottom + 1,
                     client.right - first.left - 1, client.bottom - first.bottom - 1,
                     SWP_NOZORDER | SWP_NOACTIVATE | (i == 0 ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    }
    m_nCurrent = 0;
    SendMessageW(m_hWnd, TCM_SETCURFOCUS, 0, 0);
}

void CNTabCtrl::SwitchTo(std::size_t index)
{
    // This also covers a control without pages, where any index is too large, so
    // m_pages[m_nCurrent] below is always valid.
    if (index >= m_pages.size() || index == m_nCurrent)
    {
        return;
    }
    m_pages[m_nCurrent]->Show(FALSE);
    m_nCurrent = index;
    m_pages[m_nCurrent]->Show(TRUE);
    // After a click the platform has already selected the tab; the hot keys need this call to move
    // the selection along with the page.
    SendMessageW(m_hWnd, TCM_SETCURSEL, m_nCurrent, 0);
}

BOOL CNTabCtrl::SetCovered(BOOL bCovered)
{
    // Pages are windows of their own, so each is told separately before the tab control itself.
    for (auto& page : m_pages)
    {
        page->SetCovered(bCovered);
    }
    return CWindowedControl::SetCovered(bCovered);
}

HRESULT CNTabCtrl::OnSetProperty(INT nId, const void* pValue)
{
    switch (nId)
    {
    case enumTabCtrlProp_Value:
        m_dwValue = *static_cast<const DWORD*>(pValue);
        return S_OK;
    case enumTabCtrlProp_Font:
        return SetFontProperty(m_hWnd, m_font, pValue, true, m_hrFailure);
    case enumTabCtrlProp_PageBkColor:
    {
        const auto& value = *static_cast<const TabPageColorValue*>(pValue);
        CNDialog* page = Page(IndexOf(value.dwPage));
        if (!page)
        {
            return m_hrFailure;
        }
        page->SetBackground(value.clrBk);
        return S_OK;
    }
    case enumTabCtrlProp_ItemText:
    {
        const auto& value = *static_cast<const TabItemTextValue*>(pValue);
        // Tabs and pages match one to one, so a missing page means there is no such tab.
        if (!Page(IndexOf(value.dwTab)))
        {
            return m_hrFailure;
        }
        std::u16string label = LoadWholeString(m_pResModule, value.dwStringId).value_or(u"");
        TCITEMW item;
        item.mask = TCIF_TEXT;
        item.pszText = label.data();
        SendMessageW(m_hWnd, TCM_SETITEMW, IndexOf(value.dwTab), reinterpret_cast<LPARAM>(&item));
        return S_OK;
    }
    case enumTabCtrlProp_Page:
    {
        const auto& value = *static_cast<const TabPageHostValue*>(pValue);
        CNDialog* page = Page(IndexOf(value.dwPage));
        HWND child = value.pCtrl ? value.pCtrl->GetSafeHwnd() : nullptr;
        // The order matters: MoveWindow takes coordinates relative to the parent, so the child
        // must already belong to the page for x and y to count from the page's corner.
        if (!page || !child || !SetParent(child, page->GetSafeHwnd()) ||
            !MoveWindow(child, value.x, value.y, value.cx, value.cy, TRUE))
        {
            return m_hrFailure;
        }
        page->Host(value.pCtrl);
        return S_OK;
    }
    case enumTabCtrlProp_ItemSize:
    {
        const auto* size = static_cast<const INT*>(pValue);
        // The value is two INTs, width then height, and each is cut to 16 bits to fit into one
        // LPARAM.
        SendMessageW(m_hWnd, TCM_SETITEMSIZE, 0,
                     MAKELPARAM(static_cast<WORD>(size[0]), static_cast<WORD>(size[1])));
        return S_OK;
    }
    case enumTabCtrlProp_CurSel:
        SendMessageW(m_hWnd, TCM_SETCURSEL, IndexOf(*static_cast<const DWORD*>(pValue)), 0);
        return S_OK;
    case enumTabCtrlProp_CurFocus:
        SendMessageW(m_hWnd, TCM_SETCURFOCUS, IndexOf(*static_cast<const DWORD*>(pValue)), 0);
        return S_OK;
    case enumTabCtrlProp_PageFrame:
    {
        const auto& value = *static_cast<const TabPageFrameValue*>(pValue);
        CNDialog* page = Page(IndexOf(value.dwPage));
        if (!page)
        {
            return m_hrFailure;
        }
        // Position and size become edges: x 10 with cx 50 gives a right edge of 60.
        page->SetFrame(RECT{value.x, value.y, value.x + value.cx, value.y + value.cy},
                       value.dwFill ? value.clrFill : kUnfilledFrame);
        return S_OK;
    }
    case enumTabCtrlProp_BorderPen:
    {
        const auto& value = *static_cast<const TabBorderPenValue*>(pValue);
        m_bBorder = value.dwOn != 0;
        if (m_bBorder)
        {
            // The new pen is made before the old one is deleted, so a failure leaves the earlier
            // pen in place. Switching the border off keeps the pen, which is why Paint checks the
            // flag as well.
            HPEN pen = CreatePen(PS_SOLID, 2, value.clrPen);
            if (!pen)
            {
                return m_hrFailure;
            }
            if (m_hBorderPen)
            {
                DeleteObject(m_hBorderPen);
            }
            m_hBorderPen = pen;
        }
        InvalidateRect(m_hWnd, nullptr, TRUE);
        return S_OK;
    }
    default:
        return CtrlErr_BadArgument;
    }
}

HRESULT CNTabCtrl::OnGetProperty(INT nId, void* pValue)
{
    switch (nId)
    {
    case enumTabCtrlProp_Value:
        *static_cast<DWORD*>(pValue) = m_dwValue;
        return S_OK;
    case enumTabCtrlProp_Font:
        return GetFontProperty(m_hWnd, pValue, m_hrFailure);
    case enumTabCtrlProp_ItemRect:
    {
        // The record works both ways: dwTab is read from it and rect is written into it.
        auto& value = *static_cast<TabItemRectValue*>(pValue);
        return SendMessageW(m_hWnd, TCM_GETITEMRECT, IndexOf(value.dwTab),
                            reinterpret_cast<LPARAM>(&value.rect))
                   ? S_OK
                   : m_hrFailure;
    }
    case enumTabCtrlProp_ItemCount:
        *static_cast<INT*>(pValue) = static_cast<INT>(SendMessageW(m_hWnd, TCM_GETITEMCOUNT, 0, 0));
        return S_OK;
    case enumTabCtrlProp_CurSel:
        *static_cast<INT*>(pValue) = static_cast<INT>(SendMessageW(m_hWnd, TCM_GETCURSEL, 0, 0));
        return S_OK;
    case enumTabCtrlProp_CurFocus:
        *static_cast<INT*>(pValue) = static_cast<INT>(SendMessageW(m_hWnd, TCM_GETCURFOCUS, 0, 0));
        return S_OK;
    default:
        return CtrlErr_BadArgument;
    }
}

void CNTabCtrl::Paint()
{
    RECT client;
    GetClientRect(m_hWnd, &client);
    const auto count = SendMessageW(m_hWnd, TCM_GETITEMCOUNT, 0, 0);
    // The default procedure has already handled WM_PAINT and validated the window, so a BeginPaint
    // here would get an empty clip region. GetDC allows drawing over the finished tabs.
    HDC dc = GetDC(m_hWnd);
    RECT last{};
    if (count > 0 && SendMessageW(m_hWnd, TCM_GETITEMRECT, static_cast<WPARAM>(count - 1),
                                  reinterpret_cast<LPARAM>(&last)))
    {
        // The strip right of the tabs.
        const bool lastFocused = SendMessageW(m_hWnd, TCM_GETCURFOCUS, 0, 0) == count - 1;
        // With a last tab ending at 120, the strip starts at 122 if that tab has the focus and at
        // 118 otherwise. Its right edge runs past the client area and is clipped.
        const int x = lastFocused ? last.right + 2 : last.right - 2;
        RECT strip{x, 0, x + client.right, last.bottom};
        HBRUSH brush = CreateSolidBrush(kTabStripColor);
        FillRect(dc, &strip, brush);
        DeleteObject(brush);
    }
    if (m_bBorder && m_hBorderPen)
    {
        HGDIOBJ old = SelectObject(dc, m_hBorderPen);
        MoveToEx(dc, 1, 1, nullptr);
        LineTo(dc, 1, client.bottom);
        MoveToEx(dc, 0, client.bottom - 2, nullptr);
        LineTo(dc, client.right, client.bottom - 2);
        // The pen has to be deselected before the DC is released, as the border property or the
        // destructor may delete it later.
        SelectObject(dc, old);
    }
    ReleaseDC(m_hWnd, dc);
    if (m_bCovered)
    {
        GreyOutWindow(m_hWnd);
    }
}

LRESULT CNTabCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
    {
        return RouteChildCommand(m_hWnd, FindCommandSender(m_pages, lParam), wParam, lParam);
    }
    if (GoesUp(message))
    {
        // The parent's answer isn't handed back: the sender gets 0 in every case.
        SendMessageW(GetParent(m_hWnd), message, wParam, lParam);
        return 0;
    }
    switch (message)
    {
    case WM_LBUTTONDOWN:
    {
        // The platform handles the click first, so that the focus query below reports the tab just
        // clicked. A negative answer means no tab has the focus.
        LRESULT result = CWindowedControl::WindowProc(message, wParam, lParam);
        const auto focused = SendMessageW(m_hWnd, TCM_GETCURFOCUS, 0, 0);
        if (focused >= 0 && static_cast<std::size_t>(focused) != m_nCurrent)
        {
            SwitchTo(static_cast<std::size_t>(focused));
        }
        return result;
    }
    case WM_SETFOCUS:
        // Hot keys are registered system-wide, so they are held only while this control has the
        // focus; otherwise Ctrl+Tab would be taken from other windows too.
        RegisterHotKey(m_hWnd, HOTKEY_CTRL_TAB, MOD_CONTROL, VK_TAB);
        RegisterHotKey(m_hWnd, HOTKEY_CTRL_SHIFT_TAB, MOD_CONTROL | MOD_SHIFT, VK_TAB);
        break;
    case WM_KILLFOCUS:
        UnregisterHotKey(m_hWnd, HOTKEY_CTRL_TAB);
        UnregisterHotKey(m_hWnd, HOTKEY_CTRL_SHIFT_TAB);
        break;
    case WM_HOTKEY:
        if (GetFocus() == m_hWnd && HIWORD(lParam) == VK_TAB && !m_pages.empty())
        {
            const std::size_t count = m_pages.size();
            // The low word of lParam holds the modifiers: Ctrl alone goes forward, Ctrl with Shift
            // goes back.
            const bool forward = LOWORD(lParam) == MOD_CONTROL;
            // Both directions wrap round. Adding count before subtracting keeps the unsigned value
            // from going below zero: with 3 pages, going back from 0 gives (0 + 3 - 1) % 3 = 2.
            SwitchTo(forward ? (m_nCurrent + 1) % count : (m_nCurrent + count - 1) % count);
        }
        return 0;
    case WM_PAINT:
    {
        LRESULT result = DefaultProc(message, wParam, lParam);
        Paint();
        return result;
    }
    default:
        break;
    }
    return CWindowedControl::WindowProc(message, wParam, lParam);
}
