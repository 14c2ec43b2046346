/*
 * Hosts one control inside a coloured margin. Size and margin changes lead to LayOut, which fits
 * the hosted window into InnerRect, and painting fills just the strip outside that rectangle.
 * Focus given to the holder moves on to the hosted window, and its events arrive through
 * OnCtrlEvent for a derived class to handle.
 */
#include "app/ui/controls/CCtrlHolder.h"

#include "platform/ui/dc.h"
#include "platform/ui/input.h"

#include <utility>

using namespace platform::ui;

CCtrlHolder::~CCtrlHolder()
{
    ReleaseHosted();
}

void CCtrlHolder::ReleaseHosted()
{
    // The pointer is cleared before Release, so a nested or second call, such as the destructor
    // after WM_DESTROY, finds null and does not release twice.
    if (IControl* hosted = std::exchange(m_pHosted, nullptr))
    {
        hosted->Release();
    }
}

void CCtrlHolder::OnCtrlEvent(DWORD dwSource, DWORD dwCode, void* pData)
{
    OnHostedEvent(dwSource, dwCode, pData);
}

void CCtrlHolder::OnHostedEvent(DWORD, DWORD, void*) {}

// Margins are distances from each edge: a 200 by 100 client with margins 2, 3, 4, 5 gives the
// rectangle 2, 3, 196, 95.
RECT CCtrlHolder::InnerRect() const
{
    RECT client{};
    if (m_hWnd)
    {
        GetClientRect(m_hWnd, &client);
    }
    return RECT{client.left + m_rcMargins.left, client.top + m_rcMargins.top,
                client.right - m_rcMargins.right, client.bottom - m_rcMargins.bottom};
}

void CCtrlHolder::SetMargins(const RECT& margins)
{
    m_rcMargins = margins;
    if (m_hWnd)
    {
        InvalidateRect(m_hWnd, nullptr, TRUE);
    }
    LayOut();
}

void CCtrlHolder::SetMarginColor(COLORREF color)
{
    m_clrMargin = color;
    if (m_hWnd)
    {
        InvalidateRect(m_hWnd, nullptr, TRUE);
    }
}

void CCtrlHolder::LayOut()
{
    HWND hosted = m_pHosted ? m_pHosted->GetHwnd() : nullptr;
    if (!hosted)
    {
        return;
    }
    const RECT inner = InnerRect();
    MoveWindow(hosted, inner.left, inner.top, inner.right - inner.left, inner.bottom - inner.top,
               TRUE);
}

LRESULT CCtrlHolder::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_SIZE:
    {
        LRESULT result = WindowObject::WindowProc(message, wParam, lParam);
        // Runs after the base has handled the new size.
        LayOut();
        return result;
    }
    case WM_PAINT:
    {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(m_hWnd, &paint);
        RECT client;
        GetClientRect(m_hWnd, &client);
        const RECT inner = InnerRect();
        HRGN margin = CreateRectRgnIndirect(&client);
        HRGN hole = CreateRectRgnIndirect(&inner);
        // Cutting the inner rectangle out keeps the fill from painting over the hosted control.
        CombineRgn(margin, margin, hole, RGN_DIFF);
        HBRUSH brush = CreateSolidBrush(m_clrMargin);
        FillRgn(dc, margin, brush);
        DeleteObject(brush);
        DeleteObject(hole);
        DeleteObject(margin);
        EndPaint(m_hWnd, &paint);
        return 0;
    }
    // Reports the background as erased, since WM_PAINT fills the margin itself.
    case WM_ERASEBKGND:
        return 1;
    case WM_SETFOCUS:
    {
        HWND hosted = m_pHosted ? m_pHosted->GetHwnd() : nullptr;
        // wParam is the window losing the focus. When that is the hosted control, the focus is not
        // sent straight back to it.
        if (hosted && reinterpret_cast<HWND>(wParam) != hosted)
        {
            platform::ui::SetFocus(hosted);
            return 0;
        }
        break;
    }
    case WM_DESTROY:
    {
        LRESULT result = WindowObject::WindowProc(message, wParam, lParam);
        ReleaseHosted();
        return result;
    }
    default:
        break;
    }
    return WindowObject::WindowProc(message, wParam, lParam);
}
