// What windows do with a message they leave to the default procedure.

#include "platform/ui/gdi_internal.h"
#include "platform/ui/image.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"
#include "platform/ui/window_internal.h"

namespace platform::ui::detail
{
namespace
{
// Draws the frame of a window that has no managed one. Everything goes through a window DC clipped
// to the part outside the client area, and both ways out must drop the clip, delete the region and
// release the DC.
void PaintOwnFrame(HWND hwnd)
{
    WindowData* data = Data(hwnd);
    if (!data || HasManagedFrame(StyleOf(hwnd), data->parent != nullptr))
    {
        return;
    }
    QRect client = ClientInWindow(*data);
    // The client area fills the whole window, so there is no frame to draw.
    if (client == QRect(QPoint(0, 0), data->rect.size()))
    {
        return;
    }
    HDC dc = GetWindowDC(hwnd);
    // The client area is cut out of the clip, so the edges and fills below cannot paint over what
    // the window itself has drawn.
    HRGN frame = MakeRegion(QRegion(QRect(QPoint(0, 0), data->rect.size())) - client);
    SelectClipRgn(dc, frame);
    if (DrawsOwnCaption(*data))
    {
        PaintOwnCaption(*data, dc);
        SelectClipRgn(dc, nullptr);
        DeleteObject(frame);
        ReleaseDC(hwnd, dc);
        return;
    }
    RECT outer{0, 0, data->rect.width(), data->rect.height()};
    LONG exStyle = ExStyleOf(hwnd);
    if (exStyle & WS_EX_CLIENTEDGE)
    {
        // BF_ADJUST moves the rectangle in past the edge just drawn, so the border that follows
        // lies inside the edge and does not cover it.
        DrawEdge(dc, &outer, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    }
    else if (exStyle & WS_EX_STATICEDGE)
    {
        DrawEdge(dc, &outer, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    }
    HBRUSH border =
        GetSysColorBrush((StyleOf(hwnd) & WS_THICKFRAME) ? COLOR_ACTIVEBORDER : COLOR_WINDOWFRAME);
    if (StyleOf(hwnd) & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME))
    {
        FrameRect(dc, &outer, GetSysColorBrush(COLOR_WINDOWFRAME));
        RECT inner{outer.left + 1, outer.top + 1, outer.right - 1, outer.bottom - 1};
        // What remains between the one-pixel line and the client area is filled with the border
        // brush.
        HRGN rest = MakeRegion(QRegion(ToQRect(inner)) - client);
        FillRgn(dc, rest, border);
        DeleteObject(rest);
    }
    SelectClipRgn(dc, nullptr);
    DeleteObject(frame);
    ReleaseDC(hwnd, dc);
}

// Sets the text and background colours on the control's DC and returns the brush of the same
// background, so that the text's background matches the area the control fills with the brush.
LRESULT ControlColor(UINT message, HDC dc)
{
    int background = COLOR_3DFACE;
    if (message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX)
    {
        background = COLOR_WINDOW;
    }
    else if (message == WM_CTLCOLORSCROLLBAR)
    {
        background = COLOR_SCROLLBAR;
    }
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(background));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(background));
}

// Names the part of the window under a screen point. The tests run from the specific to the
// general: client area, scroll bars, own caption, then the border, which takes whatever is left.
LRESULT HitTest(HWND hwnd, LPARAM lParam)
{
    WindowData* data = Data(hwnd);
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    RECT window;
    GetWindowRect(hwnd, &window);
    // The right and bottom edges are exclusive: for a window from 100 to 200, x = 199 is inside
    // and x = 200 is not.
    if (point.x < window.left || point.x >= window.right || point.y < window.top ||
        point.y >= window.bottom)
    {
        return HTNOWHERE;
    }
    QRect client = ClientInWindow(*data).translated(window.left, window.top);
    if (client.contains(QPoint(point.x, point.y)))
    {
        return HTCLIENT;
    }
    for (int bar : {SB_VERT, SB_HORZ})
    {
        if (WindowBarRect(hwnd, bar)
                .translated(window.left, window.top)
                .contains(QPoint(point.x, point.y)))
        {
            return bar == SB_VERT ? HTVSCROLL : HTHSCROLL;
        }
    }
    if (DrawsOwnCaption(*data))
    {
        // CaptionHit works in window coordinates, hence the subtraction. HTNOWHERE means the point
        // is outside the caption band, so the border tests go on.
        if (LRESULT part = CaptionHit(*data, QPoint(point.x - window.left, point.y - window.top));
            part != HTNOWHERE)
        {
            return part;
        }
    }
    // Without a sizing border there are no edges to drag. A top-level window's frame then counts
    // as caption, a child's as plain border.
    if (!(StyleOf(hwnd) & WS_THICKFRAME))
    {
        return data->parent ? HTBORDER : HTCAPTION;
    }
    // QRect's right() and bottom() are the last pixels inside. A client area starting at 104 and
    // 92 wide has right() = 195, so x = 196 is the first pixel of the right border.
    const bool left = point.x < client.left();
    const bool right = point.x > client.right();
    const bool top = point.y < client.top();
    const bool bottom = point.y > client.bottom();
    if (top)
    {
        return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    }
    if (bottom)
    {
        return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    }
    // The point is outside the client area but neither above nor below it, so it must be to the
    // left or the right.
    return left ? HTLEFT : HTRIGHT;
}
} // namespace

// The return value says whether the message was handled here, and the answer for the sender goes
// into result. That starts at 0, so a case which returns true without setting it answers 0.
bool WindowData::DefaultProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                  LRESULT& result)
{
    result = 0;
    switch (message)
    {
    case WM_SETTEXT:
        msg::SetWindowTextDirect(window, lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"");
        UpdateHostTitle(*this);
        if (DrawsOwnCaption(*this))
        {
            InvalidateFrame(*this);
        }
        result = TRUE;
        return true;
    case WM_NCACTIVATE:
        // Kept even when a manager draws the frame. PaintOwnCaption picks its colours from it, so
        // it must be set before the frame is invalidated.
        captionActive = wParam != 0;
        if (DrawsOwnCaption(*this))
        {
            InvalidateFrame(*this);
        }
        result = TRUE;
        return true;
    case WM_PAINT:
    {
        PAINTSTRUCT paint;
        // The empty pair marks the update region as painted. Without it the window would keep
        // getting WM_PAINT for the same area.
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return true;
    }
    case WM_ERASEBKGND:
    {
        HBRUSH brush = windowClass->background;
        if (!brush)
        {
            // With no class brush the result stays 0, which tells the sender that the background
            // was not erased.
            return true;
        }
        RECT client;
        GetClientRect(window, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        result = 1;
        return true;
    }
    case WM_NCPAINT:
        // The frame comes first: its fill covers everything outside the client area, including
        // where the scroll bars lie, so bars drawn earlier would be painted over.
        PaintOwnFrame(window);
        PaintWindowBars(window);
        return true;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCLBUTTONUP:
        // The caption buttons see all three messages first. Only a single press that they did not
        // take goes on to the scroll bars.
        if (!OnCaptionButton(window, message, wParam) && message == WM_NCLBUTTONDOWN)
        {
            HandleWindowBarMouse(window, message, wParam, lParam);
        }
        return true;
    case WM_NCHITTEST:
        result = HitTest(window, lParam);
        return true;
    case WM_SETCURSOR:
        // The parent is asked first, and a nonzero answer settles it. A parent that also leaves
        // the message to this procedure asks its own parent in turn.
        if (parent && SendMessageW(parent, WM_SETCURSOR, wParam, lParam))
        {
            result = TRUE;
            return true;
        }
        // The low word of lParam is the hit-test code. The class cursor applies to the client area
        // only, and elsewhere the arrow is set.
        if (LOWORD(static_cast<std::uintptr_t>(lParam)) == HTCLIENT)
        {
            if (windowClass->cursor)
            {
                SetCursor(windowClass->cursor);
                result = TRUE;
            }
            return true;
        }
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        return true;
    case WM_MOUSEACTIVATE:
        // A child passes the question up, and 0 means that nobody above decided.
        result = parent ? SendMessageW(parent, WM_MOUSEACTIVATE, wParam, lParam) : 0;
        if (!result)
        {
            // A click never activates a window made not to be active.
            result =
                !parent && (ExStyleOf(window) & WS_EX_NOACTIVATE) ? MA_NOACTIVATE : MA_ACTIVATE;
        }
        return true;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(window))
        {
            HWND focus = GetFocus();
            if (focus != window && !IsChild(window, focus))
            {
                // The focus returns to the window's last focused descendant. IsChild is asked
                // again because that control may have been destroyed or moved elsewhere since. If
                // so, the window itself takes the focus.
                SetFocus(lastFocus && IsChild(window, lastFocus) ? lastFocus : window);
            }
        }
        return true;
    case WM_SYSCOMMAND:
        // The low four bits are not part of the command: 0xF063 is masked to 0xF060, which is
        // SC_CLOSE.
        switch (wParam & 0xFFF0)
        {
        case SC_CLOSE:
            // Sent as WM_CLOSE so that the window's own procedure can refuse or ask first.
            SendMessageW(window, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(window, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(window, SW_MAXIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(window, SW_RESTORE);
            break;
        default:
            break;
        }
        return true;
    case WM_SYSKEYDOWN:
        if (wParam == static_cast<WPARAM>(VK_F4))
        {
            HWND top = GetAncestor(window, GA_ROOT);
            if (SystemMenuAllows(top, SC_CLOSE))
            {
                // Alt+F4 in any child closes the top-level window. The command is posted, so the
                // key message is finished before the close begins.
                PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
        }
        return true;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        result = ControlColor(message, reinterpret_cast<HDC>(wParam));
        return true;
    case WM_MOUSEWHEEL:
    case WM_CONTEXTMENU:
        if (parent)
        {
            // An unhandled wheel or context menu message climbs from parent to parent until one
            // deals with it. At a top-level window it ends with 0.
            result = SendMessageW(parent, message, wParam, lParam);
        }
        return true;
    case WM_GETICON:
        // Any nonzero wParam selects slot 1.
        result = reinterpret_cast<LRESULT>(icons[wParam ? 1 : 0]);
        return true;
    case WM_SETICON:
        // The replaced handle goes back to the sender. Nothing here destroys it.
        result = reinterpret_cast<LRESULT>(
            std::exchange(icons[wParam ? 1 : 0], reinterpret_cast<HICON>(lParam)));
        return true;
    case WM_QUERYDRAGICON:
        result = reinterpret_cast<LRESULT>(windowClass->icon);
        return true;
    default:
        return false;
    }
}
} // namespace platform::ui::detail
