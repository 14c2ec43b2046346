// A window's own scroll bars and the scroll-bar control.

#include "platform/ui/controls/scroll_bar.h"

#include "platform/ui/controls/control_util.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/input.h"

namespace platform::ui
{
namespace detail
{
namespace
{
// Keeps scroll positions and ranges for two kinds of bar: the scroll-bar control, whose
// ScrollState lives in this type, and a window's own bars, whose state comes from
// WindowScrollState. The public functions reach a control by sending it SBM_ messages, which
// ScrollBarProcedure answers, and change a window's own bar directly. Both ways end in
// ApplyScrollInfo and FillScrollInfo. The position and range functions are thin layers over
// SetScrollInfo and GetScrollInfo that use the mask to pick the fields they mean.
struct ScrollBarControl : ControlState
{
    ScrollState state;
};

bool IsVertical(HWND hwnd)
{
    return (StyleOf(hwnd) & SBS_VERT) != 0;
}

QRect ClientBar(HWND hwnd)
{
    RECT client;
    GetClientRect(hwnd, &client);
    return ToQRect(client);
}

void RedrawBar(HWND hwnd, int bar, BOOL redraw)
{
    if (!redraw)
    {
        return;
    }
    if (bar == SB_CTL)
    {
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    else
    {
        // A window's own bars lie in its frame, outside the client area, so invalidating the
        // client alone wouldn't repaint them. The children aren't affected and are left out.
        RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
    }
}

// The result can be null, so callers must check it; SetScrollInfo and GetScrollInfo turn null into
// 0 and FALSE.
ScrollState* StateOf(HWND hwnd, int bar)
{
    if (bar == SB_CTL)
    {
        WindowData* data = Data(hwnd);
        // The cast gives null when the window belongs to another kind of control, so its state is
        // never read as a scroll bar's.
        auto* control = data ? dynamic_cast<ScrollBarControl*>(data->control.get()) : nullptr;
        return control ? &control->state : nullptr;
    }
    return WindowScrollState(hwnd, bar);
}
} // namespace

LRESULT ScrollBarProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ScrollState& state = ControlStateOf<ScrollBarControl>(hwnd).state;
    switch (message)
    {
    case WM_PAINT:
    {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        DrawBar(dc, ClientBar(hwnd), IsVertical(hwnd), state, IsWindowEnabled(hwnd));
        EndPaint(hwnd, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        // Reports the background as erased, leaving all drawing to WM_PAINT.
        return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    {
        QPoint at(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        // The callback repaints with RDW_UPDATENOW, so the bar is redrawn at once instead of
        // waiting for a later WM_PAINT.
        TrackPress(
            hwnd, GetParent(hwnd), hwnd, ClientBar(hwnd), IsVertical(hwnd), state, at, QPoint(0, 0),
            [hwnd] { RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); });
        return 0;
    }
    case WM_ENABLE:
        // DrawBar is told whether the window is enabled, so a change of that needs a repaint.
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case SBM_SETPOS:
    {
        // Read before the change, because this message returns the old position; SBM_SETSCROLLINFO
        // returns what ApplyScrollInfo reports instead.
        int previous = state.info.nPos;
        SCROLLINFO info;
        // The mask limits the change to the position; the range and page stay as they are.
        info.fMask = SIF_POS;
        info.nPos = static_cast<int>(wParam);
        ApplyScrollInfo(state, info);
        RedrawBar(hwnd, SB_CTL, static_cast<BOOL>(lParam));
        return previous;
    }
    case SBM_GETPOS:
        return state.info.nPos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW:
    {
        // The result is the old position, not the old range.
        int previous = state.info.nPos;
        SCROLLINFO info;
        info.fMask = SIF_RANGE;
        info.nMin = static_cast<int>(wParam);
        info.nMax = static_cast<int>(lParam);
        ApplyScrollInfo(state, info);
        // The two range messages differ only here: plain SBM_SETRANGE leaves the repaint to the
        // caller.
        RedrawBar(hwnd, SB_CTL, message == SBM_SETRANGEREDRAW);
        return previous;
    }
    case SBM_GETRANGE:
        // Either pointer may be null when the caller wants just one bound.
        if (wParam)
        {
            *reinterpret_cast<int*>(wParam) = state.info.nMin;
        }
        if (lParam)
        {
            *reinterpret_cast<int*>(lParam) = state.info.nMax;
        }
        return 0;
    case SBM_SETSCROLLINFO:
    {
        if (!lParam)
        {
            // Without a structure nothing changes, and the current position is returned.
            return state.info.nPos;
        }
        int pos = ApplyScrollInfo(state, *reinterpret_cast<const SCROLLINFO*>(lParam));
        RedrawBar(hwnd, SB_CTL, static_cast<BOOL>(wParam));
        return pos;
    }
    case SBM_GETSCROLLINFO:
        if (!lParam)
        {
            return FALSE;
        }
        FillScrollInfo(state, *reinterpret_cast<SCROLLINFO*>(lParam));
        return TRUE;
    case SBM_ENABLE_ARROWS:
        return TRUE;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}
} // namespace detail

using namespace detail;

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw)
{
    if (!info)
    {
        return 0;
    }
    if (bar == SB_CTL)
    {
        // Sent as a message so that the control's own procedure updates the state and repaints;
        // the redraw flag travels in wParam.
        return static_cast<int>(SendMessageW(hwnd, SBM_SETSCROLLINFO, static_cast<WPARAM>(redraw),
                                             reinterpret_cast<LPARAM>(info)));
    }
    ScrollState* state = StateOf(hwnd, bar);
    if (!state)
    {
        return 0;
    }
    int pos = ApplyScrollInfo(*state, *info);
    RedrawBar(hwnd, bar, redraw);
    return pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info)
{
    if (!info)
    {
        return FALSE;
    }
    if (bar == SB_CTL)
    {
        return static_cast<BOOL>(
            SendMessageW(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
    }
    ScrollState* state = StateOf(hwnd, bar);
    if (!state)
    {
        return FALSE;
    }
    FillScrollInfo(*state, *info);
    return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw)
{
    // Fetched before the new position is applied. It is 0 when the bar has no state.
    int previous = GetScrollPos(hwnd, bar);
    SCROLLINFO info;
    info.fMask = SIF_POS;
    info.nPos = pos;
    SetScrollInfo(hwnd, bar, &info, redraw);
    return previous;
}

int GetScrollPos(HWND hwnd, int bar)
{
    SCROLLINFO info;
    info.fMask = SIF_POS;
    // A result of 0 can mean position 0 or no such bar; GetScrollInfo tells the two apart.
    return GetScrollInfo(hwnd, bar, &info) ? info.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw)
{
    SCROLLINFO info;
    info.fMask = SIF_RANGE;
    info.nMin = min;
    info.nMax = max;
    SetScrollInfo(hwnd, bar, &info, redraw);
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* min, int* max)
{
    SCROLLINFO info;
    info.fMask = SIF_RANGE;
    // On failure the caller's min and max are left untouched.
    if (!GetScrollInfo(hwnd, bar, &info))
    {
        return FALSE;
    }
    if (min)
    {
        *min = info.nMin;
    }
    if (max)
    {
        *max = info.nMax;
    }
    return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show)
{
    if (bar == SB_CTL)
    {
        // A scroll-bar control is a window itself, so it is shown or hidden as one; SW_SHOWNA
        // shows it without activating it.
        return ShowWindow(hwnd, show ? SW_SHOWNA : SW_HIDE);
    }
    LONG style = StyleOf(hwnd);
    LONG bits = bar == SB_BOTH   ? (WS_HSCROLL | WS_VSCROLL)
                : bar == SB_VERT ? WS_VSCROLL
                                 : WS_HSCROLL;
    // A window's own bars exist as style bits. Showing SB_VERT on a window that has WS_HSCROLL
    // adds WS_VSCROLL and keeps the other bit.
    LONG wanted = show ? (style | bits) : (style & ~bits);
    // If the bits already match, the frame isn't recalculated, which saves a needless redraw.
    if (wanted != style)
    {
        SetWindowLongW(hwnd, GWL_STYLE, wanted);
        // SWP_FRAMECHANGED has the frame worked out again, since a bar that comes or goes changes
        // the client area. The zero position and size are ignored because of SWP_NOMOVE and
        // SWP_NOSIZE.
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    return TRUE;
}
} // namespace platform::ui
