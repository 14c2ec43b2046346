/*
 * Paints a plain, gradient or two-part background and acts as the parent window of other controls.
 * Create stores the kind and colours that Paint later reads on each WM_PAINT. Host places a
 * control in the panel and, when it also takes it over, records it in m_hosted; WindowProc uses
 * that list to find which control a WM_COMMAND came from. The list holds bare pointers, so a
 * hosted control has to stay alive while commands can still arrive.
 */
#include "app/ui/controls/CNPanel.h"

#include "platform/ui/dc.h"

using namespace platform::ui;

namespace
{
// Takes a position and a size, while FillRect wants edges; FillRect leaves out the right and
// bottom edge, so exactly width by height pixels are filled.
void Fill(HDC dc, int x, int y, int width, int height, COLORREF color)
{
    RECT rect{x, y, x + width, y + height};
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void Gradient(HDC dc, const RECT& area, COLORREF from, COLORREF to, ULONG mode)
{
    // Moves the 8-bit channel into the high byte of the 16-bit one that TRIVERTEX uses: 0x66
    // becomes 0x6600.
    auto channel = [](BYTE value) { return static_cast<USHORT>(value << 8); };
    TRIVERTEX vertices[2] = {{area.left, area.top, channel(GetRValue(from)),
                              channel(GetGValue(from)), channel(GetBValue(from)), 0},
                             {area.right, area.bottom, channel(GetRValue(to)),
                              channel(GetGValue(to)), channel(GetBValue(to)), 0}};
    GRADIENT_RECT mesh{0, 1};
    GradientFill(dc, vertices, 2, &mesh, 1, mode);
}
} // namespace

CNPanel::CNPanel(CResModule* pResModule)
    : CWindowedControl(pResModule, enumCtrlType_Panel, CtrlErr_Panel, {})
{
}

BOOL CNPanel::Create(HWND hParent, const CtrlCreateParams* pParams)
{
    const auto* params = static_cast<const PanelCreateParams*>(pParams);
    if (!params)
    {
        return FALSE;
    }
    // The paint settings are stored before the window exists, so that its first WM_PAINT already
    // finds them.
    m_dwKind = params->dwKind;
    m_clrFirst = params->clrFirst;
    m_clrSecond = params->clrSecond;
    m_bNoBorder = params->dwNoBorder != 0;
    return CreateEx(0, nullptr, u"", static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_TABSTOP),
                    params->x, params->y, params->cx, params->cy, hParent, 0);
}

DWORD CNPanel::OnParentMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return CBaseControl::OnParentMessage(message, wParam, lParam);
}

// Serves two properties: with reparent the control becomes a child of the panel and joins
// m_hosted, without it the control is only moved and resized. A null control, or one that has no
// window yet, gives m_hrFailure.
HRESULT CNPanel::Host(const PanelHostValue& value, bool reparent)
{
    HWND child = value.pCtrl ? value.pCtrl->GetSafeHwnd() : nullptr;
    if (!child)
    {
        return m_hrFailure;
    }
    // SetParent has to come before SetWindowPos, which reads the position relative to the parent
    // that the child has at that moment.
    if (reparent && !SetParent(child, m_hWnd))
    {
        return m_hrFailure;
    }
    // A hosted control goes after those hosted before it, so that Tab goes
    // through them in the order the window hands them over (Save, Clear,
    // Close), not the reverse.
    if (!SetWindowPos(child, reparent ? HWND_BOTTOM : nullptr, value.x, value.y, value.cx, value.cy,
                      (reparent ? 0u : SWP_NOZORDER) | SWP_NOACTIVATE))
    {
        return m_hrFailure;
    }
    // Only a takeover adds to the list, so moving a control that is already hosted does not enter
    // it a second time.
    if (reparent)
    {
        m_hosted.push_back(value.pCtrl);
    }
    return S_OK;
}

HRESULT CNPanel::OnSetProperty(INT nId, const void* pValue)
{
    switch (nId)
    {
    case enumPanelProp_Rect:
        return SetRectProperty(m_hWnd, pValue, m_hrFailure);
    case enumPanelProp_Pos:
        return SetPosProperty(m_hWnd, pValue, m_hrFailure);
    case enumPanelProp_Size:
        return SetSizeProperty(m_hWnd, pValue, m_hrFailure);
    // The value is an array of two colours. They are only stored here and show at the next paint.
    case enumPanelProp_Colors:
        m_clrFirst = static_cast<const COLORREF*>(pValue)[0];
        m_clrSecond = static_cast<const COLORREF*>(pValue)[1];
        return S_OK;
    case enumPanelProp_Style:
    {
        const auto bits = static_cast<LONG>(*static_cast<const DWORD*>(pValue));
        // The bits are added to the present style; this property cannot clear a bit.
        SetWindowLongW(m_hWnd, GWL_STYLE, GetWindowLongW(m_hWnd, GWL_STYLE) | bits);
        // Windows keeps the frame size it worked out earlier, so a new dialog frame takes effect
        // only after SWP_FRAMECHANGED makes it compute the frame again.
        if (bits == WS_DLGFRAME)
        {
            SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
        }
        return S_OK;
    }
    case enumPanelProp_HostWindow:
        return Host(*static_cast<const PanelHostValue*>(pValue), true);
    case enumPanelProp_HostCtrl:
        return Host(*static_cast<const PanelHostValue*>(pValue), false);
    default:
        return CtrlErr_BadArgument;
    }
}

HRESULT CNPanel::OnGetProperty(INT nId, void* pValue)
{
    switch (nId)
    {
    case enumPanelProp_Rect:
        return GetRectProperty(m_hWnd, pValue, m_hrFailure);
    // The value goes both ways: the caller fills in pCtrl and gets back the rectangle, in the same
    // client coordinates that Host takes.
    case enumPanelProp_HostCtrl:
    {
        auto& value = *static_cast<PanelHostValue*>(pValue);
        HWND child = value.pCtrl ? value.pCtrl->GetSafeHwnd() : nullptr;
        RECT rect;
        if (!child || !GetWindowRect(child, &rect))
        {
            return m_hrFailure;
        }
        // GetWindowRect answers in screen coordinates. With the panel's client area at (300, 200),
        // a child at (310, 220) is reported as (10, 20); its width and height need no conversion.
        POINT origin{rect.left, rect.top};
        ScreenToClient(m_hWnd, &origin);
        value.x = origin.x;
        value.y = origin.y;
        value.cx = rect.right - rect.left;
        value.cy = rect.bottom - rect.top;
        return S_OK;
    }
    default:
        return CtrlErr_BadArgument;
    }
}

void CNPanel::Paint(HDC dc, const RECT& client)
{
    const int W = client.right - client.left;
    const int H = client.bottom - client.top;
    switch (m_dwKind)
    {
    case 1:
        if (m_bNoBorder)
        {
            Fill(dc, client.left, client.top, W, H, m_clrFirst);
        }
        else
        {
            HPEN pen = CreatePen(PS_SOLID, 1, RGB(0x66, 0x66, 0x66));
            HGDIOBJ oldPen = SelectObject(dc, pen);
            // The hollow brush keeps Rectangle to the outline; the inside is filled below, one
            // pixel in from each edge, so the grey line stays visible. The brush is a stock
            // object, so only the pen is deleted.
            HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
            Rectangle(dc, client.left, client.top, client.right, client.bottom);
            SelectObject(dc, oldPen);
            SelectObject(dc, oldBrush);
            DeleteObject(pen);
            Fill(dc, client.left + 1, client.top + 1, W - 2, H - 2, m_clrFirst);
        }
        break;
    case 2:
    case 3:
        // Kind 2 runs from the first colour at the top to the second at the bottom, kind 3 from
        // left to right.
        Gradient(dc, client, m_clrFirst, m_clrSecond,
                 m_dwKind == 2 ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
        break;
    case 4:
        Fill(dc, client.left, client.top, W, H / 2, m_clrFirst);
        Fill(dc, client.left, client.top + H / 2, W, H / 2, m_clrSecond);
        break;
    case 5:
        Fill(dc, client.left, client.top, W / 2, H, m_clrFirst);
        Fill(dc, client.left + W / 2, client.top, W / 2, H, m_clrSecond);
        break;
    default:
        break;
    }
}

LRESULT CNPanel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
    {
        return RouteChildCommand(m_hWnd, FindCommandSender(m_hosted, lParam), wParam, lParam);
    }
    // The hosted controls now have the panel as parent, so their events end here unless they are
    // sent on. The parent's result is dropped and the sender gets 0.
    if (message == WM_TSY_CONTROL_EVENT || message > WM_USER)
    {
        SendMessageW(GetParent(m_hWnd), message, wParam, lParam);
        return 0;
    }
    // Kinds outside 1 to 5 have no painting of their own and fall through to PaintCovered below.
    if (message == WM_PAINT && m_dwKind >= 1 && m_dwKind <= 5)
    {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(m_hWnd, &paint);
        RECT client;
        GetClientRect(m_hWnd, &client);
        Paint(dc, client);
        EndPaint(m_hWnd, &paint);
        // The greying has to follow the painting, as the background would otherwise cover it.
        if (m_bCovered)
        {
            GreyOutWindow(m_hWnd);
        }
        return 0;
    }
    if (message == WM_PAINT)
    {
        return PaintCovered(message, wParam, lParam);
    }
    return CWindowedControl::WindowProc(message, wParam, lParam);
}
