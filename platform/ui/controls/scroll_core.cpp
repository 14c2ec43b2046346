/*
 * Lays out, draws and hit-tests scroll bars and follows a press on them, working on a ScrollState
 * that the caller supplies. Drawing, hit-testing and dragging each compute the layout afresh from
 * the bar rectangle and the scroll values, so no part rectangles are stored that could go stale. A
 * press runs a nested message loop that sends scroll messages to the owner; it updates the track
 * position but leaves nPos for the owner to set. The window functions at the end find the state
 * and rectangle of a window's own bars, in window coordinates, and feed them to the same drawing
 * and tracking code.
 */
#include "platform/ui/controls/scroll_core.h"

#include "platform/ui/controls/control_util.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"

#include <algorithm>

namespace platform::ui::detail
{
namespace
{
constexpr COLORREF kTrack = RGB(0xF0, 0xF0, 0xF0);
constexpr COLORREF kThumb = RGB(0xCD, 0xCD, 0xCD);
constexpr COLORREF kThumbActive = RGB(0xA6, 0xA6, 0xA6);
constexpr COLORREF kArrow = RGB(0x60, 0x60, 0x60);
constexpr COLORREF kArrowDisabled = RGB(0xBF, 0xBF, 0xBF);
// A held arrow or track steps once on the press, again after 300 ms, then about every 50 ms.
constexpr UINT kRepeatFirstMs = 300;
constexpr UINT kRepeatMs = 50;

int Along(const QRect& r, bool vertical)
{
    return vertical ? r.height() : r.width();
}

// The largest position that can be reached: the last page must still end at nMax, which is
// inclusive. For 0..99 with a page of 10 this is 99 - 9 = 90. Pages of 0 and 1 both give nMax, and
// the result never drops below nMin, which the std::clamp calls rely on.
int MaxPos(const SCROLLINFO& info)
{
    int page = static_cast<int>(info.nPage);
    return std::max(info.nMin, info.nMax - std::max(page - 1, 0));
}

void Fill(HDC dc, const QRect& r, COLORREF color)
{
    RECT rect = FromQRect(r);
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// The triangle has its tip on the centre line and its base s pixels behind it, reaching s to
// either side. In a 17 by 17 box at the origin the centre is 8 and s is 17 / 5 = 3, so a "more"
// arrow has its tip at 10 and its base at 7, a "less" arrow the reverse.
void Arrow(HDC dc, const QRect& box, bool vertical, bool towardsMore, COLORREF color)
{
    QPoint c = box.center();
    const int s = std::max(2, std::min(box.width(), box.height()) / 5);
    POINT points[3];
    if (vertical)
    {
        int tip = towardsMore ? c.y() + s / 2 + 1 : c.y() - s / 2;
        int base = towardsMore ? tip - s : tip + s;
        points[0] = POINT{c.x(), tip};
        points[1] = POINT{c.x() - s, base};
        points[2] = POINT{c.x() + s, base};
    }
    else
    {
        int tip = towardsMore ? c.x() + s / 2 + 1 : c.x() - s / 2;
        int base = towardsMore ? tip - s : tip + s;
        points[0] = POINT{tip, c.y()};
        points[1] = POINT{base, c.y() - s};
        points[2] = POINT{base, c.y() + s};
    }
    FillTriangle(dc, points, color);
}

// The message has only 16 bits for the position, so 70000 arrives as 4464; nTrackPos keeps the
// full value during a drag.
void SendScroll(HWND owner, bool vertical, WORD code, int pos, HWND control)
{
    SendMessageW(owner, vertical ? WM_VSCROLL : WM_HSCROLL,
                 MAKEWPARAM(code, static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(control));
}
} // namespace

// For a vertical bar 17 wide and 200 high, with range 0..99, page 10 and position 45: the arrows
// take 17 each, the track is 166, the thumb is 166 * 10 / 100 = 16, and its offset is (166 - 16) *
// 45 / 90 = 75. The products are formed in long long because track length times a large range can
// overflow an int.
ScrollLayout LayOutBar(const QRect& bar, bool vertical, const SCROLLINFO& info)
{
    ScrollLayout layout;
    const int length = Along(bar, vertical);
    // Arrows are square until the bar is shorter than two of them; then they share its length and
    // may leave no track.
    const int arrow = std::min(vertical ? bar.width() : bar.height(), length / 2);
    if (vertical)
    {
        layout.lessArrow = QRect(bar.left(), bar.top(), bar.width(), arrow);
        // QRect's bottom() and right() are the last pixel inside, hence the + 1 before the arrow's
        // size is taken off.
        layout.moreArrow = QRect(bar.left(), bar.bottom() + 1 - arrow, bar.width(), arrow);
        layout.track = QRect(bar.left(), bar.top() + arrow, bar.width(), length - 2 * arrow);
    }
    else
    {
        layout.lessArrow = QRect(bar.left(), bar.top(), arrow, bar.height());
        layout.moreArrow = QRect(bar.right() + 1 - arrow, bar.top(), arrow, bar.height());
        layout.track = QRect(bar.left() + arrow, bar.top(), length - 2 * arrow, bar.height());
    }
    const int trackLength = Along(layout.track, vertical);
    const int range = info.nMax - info.nMin + 1;
    // A page that covers the whole range leaves the thumb null, which DrawBar and HitBar read as
    // nothing to scroll.
    if (range <= 0 || trackLength <= 0 || (info.nPage && static_cast<int>(info.nPage) >= range))
    {
        return layout; // nothing to scroll: no thumb
    }
    // A proportional thumb is kept at 8 pixels or more so that it can be grabbed. Without a page
    // it is as long as the bar is thick.
    int thumb = info.nPage ? std::max(8, static_cast<int>(static_cast<long long>(trackLength) *
                                                          info.nPage / range))
                           : (vertical ? bar.width() : bar.height());
    // This comes after the minimum, so on a very short track the thumb fills the track and does
    // not run over the arrows.
    thumb = std::min(thumb, trackLength);
    // A span of 0, as with a one-value range and no page, would divide by zero below; the thumb
    // then stays at the start.
    const int span = MaxPos(info) - info.nMin;
    const int offset =
        span > 0
            ? static_cast<int>(static_cast<long long>(trackLength - thumb) *
                               (std::clamp(info.nPos, info.nMin, MaxPos(info)) - info.nMin) / span)
            : 0;
    layout.thumb =
        vertical
            ? QRect(layout.track.left(), layout.track.top() + offset, layout.track.width(), thumb)
            : QRect(layout.track.left() + offset, layout.track.top(), thumb, layout.track.height());
    return layout;
}

void DrawBar(HDC dc, const QRect& bar, bool vertical, const ScrollState& state, bool enabled)
{
    // A copy, so that during a drag the thumb can be drawn at the track position while the owner's
    // nPos stays as it is.
    SCROLLINFO shown = state.info;
    if (state.tracking)
    {
        shown.nPos = shown.nTrackPos;
    }
    ScrollLayout layout = LayOutBar(bar, vertical, shown);
    Fill(dc, bar, kTrack);
    COLORREF arrow = enabled && !layout.thumb.isNull() ? kArrow : kArrowDisabled;
    Arrow(dc, layout.lessArrow, vertical, false, arrow);
    Arrow(dc, layout.moreArrow, vertical, true, arrow);
    if (enabled && !layout.thumb.isNull())
    {
        QRect thumb =
            vertical ? layout.thumb.adjusted(2, 0, -2, 0) : layout.thumb.adjusted(0, 2, 0, -2);
        Fill(dc, thumb, state.tracking ? kThumbActive : kThumb);
    }
}

// The vertical codes serve both directions, since SB_LINELEFT equals SB_LINEUP and so on.
// SB_ENDSCROLL stands for a press that does nothing, and TrackPress returns on it without sending
// a message.
WORD HitBar(const QRect& bar, bool vertical, const SCROLLINFO& info, QPoint point)
{
    ScrollLayout layout = LayOutBar(bar, vertical, info);
    if (layout.lessArrow.contains(point))
    {
        return SB_LINEUP;
    }
    if (layout.moreArrow.contains(point))
    {
        return SB_LINEDOWN;
    }
    if (layout.thumb.contains(point))
    {
        return SB_THUMBTRACK;
    }
    // Must come before the comparison below, which needs a real thumb to tell the sides apart.
    if (layout.thumb.isNull())
    {
        return SB_ENDSCROLL;
    }
    const bool before = vertical ? point.y() < layout.thumb.top() : point.x() < layout.thumb.left();
    return before ? SB_PAGEUP : SB_PAGEDOWN;
}

// Works from the start of the drag and not from the previous move, so rounding does not build up
// and an owner that sets nPos meanwhile does not shift the result. With 150 free pixels and a span
// of 90, moving 50 pixels adds 50 * 90 / 150 = 30 to anchorPos.
int DragPosition(const QRect& bar, bool vertical, const ScrollState& state, QPoint point)
{
    ScrollLayout layout = LayOutBar(bar, vertical, state.info);
    const int free = Along(layout.track, vertical) - Along(layout.thumb, vertical);
    const int moved = (vertical ? point.y() : point.x()) - state.trackAnchor;
    const int span = MaxPos(state.info) - state.info.nMin;
    if (free <= 0 || span <= 0)
    {
        return state.info.nPos;
    }
    int pos = state.anchorPos + static_cast<int>(static_cast<long long>(moved) * span / free);
    return std::clamp(pos, state.info.nMin, MaxPos(state.info));
}

// The order matters: the page is limited by the new range, and the position by both. With range
// 0..99 a page of 200 becomes 100.
int ApplyScrollInfo(ScrollState& state, const SCROLLINFO& info)
{
    SCROLLINFO& own = state.info;
    if (info.fMask & SIF_RANGE)
    {
        own.nMin = info.nMin;
        own.nMax = std::max(info.nMin, info.nMax);
    }
    if (info.fMask & SIF_PAGE)
    {
        own.nPage = std::min<UINT>(info.nPage, static_cast<UINT>(own.nMax - own.nMin + 1));
    }
    if (info.fMask & SIF_POS)
    {
        own.nPos = info.nPos;
    }
    // Done whatever the mask says, because a new range or page alone can push the old position
    // out. Position 90 becomes 40 when the range shrinks to 0..49 with a page of 10.
    own.nPos = std::clamp(own.nPos, own.nMin, MaxPos(own));
    return own.nPos;
}

void FillScrollInfo(const ScrollState& state, SCROLLINFO& info)
{
    if (info.fMask & SIF_RANGE)
    {
        info.nMin = state.info.nMin;
        info.nMax = state.info.nMax;
    }
    if (info.fMask & SIF_PAGE)
    {
        info.nPage = state.info.nPage;
    }
    if (info.fMask & SIF_POS)
    {
        info.nPos = state.info.nPos;
    }
    if (info.fMask & SIF_TRACKPOS)
    {
        // Outside a drag nTrackPos may be left over from an earlier one, so the current position
        // is given.
        info.nTrackPos = state.tracking ? state.info.nTrackPos : state.info.nPos;
    }
}

// SB_HORZ and SB_VERT (0 and 1) index the scroll array directly; other values, such as SB_CTL and
// SB_BOTH, give null.
ScrollState* WindowScrollState(HWND hwnd, int bar)
{
    WindowData* data = Data(hwnd);
    return data && (bar == SB_HORZ || bar == SB_VERT) ? &data->scroll[bar] : nullptr;
}

QRect WindowBarRect(HWND hwnd, int bar)
{
    WindowData* data = Data(hwnd);
    if (!data || !(StyleOf(hwnd) & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)))
    {
        return {};
    }
    QRect client = ClientInWindow(*data);
    if (bar == SB_VERT)
    {
        return QRect(client.right() + 1, client.top(), GetSystemMetrics(SM_CXVSCROLL),
                     client.height());
    }
    return QRect(client.left(), client.bottom() + 1, client.width(),
                 GetSystemMetrics(SM_CYHSCROLL));
}

void PaintWindowBars(HWND hwnd)
{
    QRect vertical = WindowBarRect(hwnd, SB_VERT);
    QRect horizontal = WindowBarRect(hwnd, SB_HORZ);
    if (vertical.isNull() && horizontal.isNull())
    {
        return;
    }
    // The bars lie outside the client area, so they need a DC for the whole window. The states can
    // be dereferenced below because a non-null rectangle means the window's data was found.
    HDC dc = GetWindowDC(hwnd);
    const bool enabled = IsWindowEnabled(hwnd);
    if (!vertical.isNull())
    {
        DrawBar(dc, vertical, true, *WindowScrollState(hwnd, SB_VERT), enabled);
    }
    if (!horizontal.isNull())
    {
        DrawBar(dc, horizontal, false, *WindowScrollState(hwnd, SB_HORZ), enabled);
    }
    // With both bars shown, neither covers the square where they meet.
    if (!vertical.isNull() && !horizontal.isNull())
    {
        Fill(dc, QRect(vertical.left(), horizontal.top(), vertical.width(), horizontal.height()),
             kTrack);
    }
    ReleaseDC(hwnd, dc);
}

// Follows a press on a bar until the button is released: repeated steps
// for the arrows and the track, thumb tracking for the thumb. Positions
// are in the coordinates of the bar rectangle; toBar maps a client point
// of the capturing window there.
void TrackPress(HWND capture, HWND owner, HWND control, const QRect& bar, bool vertical,
                ScrollState& state, QPoint pressed, QPoint toBar, std::function<void()> repaint)
{
    WORD code = HitBar(bar, vertical, state.info, pressed);
    if (code == SB_ENDSCROLL)
    {
        return;
    }
    if (code == SB_THUMBTRACK)
    {
        // The anchor and the position at the press are what DragPosition measures from, so they
        // must be set before the first mouse move is handled.
        state.tracking = true;
        state.trackAnchor = vertical ? pressed.y() : pressed.x();
        state.anchorPos = state.info.nPos;
        state.info.nTrackPos = state.info.nPos;
    }
    else
    {
        state.pressed = true;
        state.heldCode = code;
        SendScroll(owner, vertical, code, 0, control);
    }
    repaint();
    SetCapture(capture);
    // A timer without a window: its WM_TIMER arrives with a null hwnd and has to be picked out in
    // the loop, as dispatching it would reach no window procedure. Dragging needs no timer, and 0
    // marks that.
    UINT_PTR timer = code == SB_THUMBTRACK ? 0 : SetTimer(nullptr, 0, kRepeatFirstMs, nullptr);
    MSG msg;
    // The loop also ends when a handler, or another window, takes the capture away.
    while (GetCapture() == capture && GetMessageW(&msg, nullptr, 0, 0))
    {
        if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == timer)
        {
            // The first, longer delay is over; a new timer with the short interval takes its
            // place, under a new id.
            KillTimer(nullptr, timer);
            timer = SetTimer(nullptr, 0, kRepeatMs, nullptr);
            SendScroll(owner, vertical, state.heldCode, 0, control);
            continue;
        }
        if (msg.hwnd == capture && msg.message == WM_MOUSEMOVE && state.tracking)
        {
            QPoint at = QPoint(GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)) + toBar;
            int pos = DragPosition(bar, vertical, state, at);
            if (pos != state.info.nTrackPos)
            {
                // Stored before sending, so an owner that asks for SIF_TRACKPOS in its handler
                // gets the new value.
                state.info.nTrackPos = pos;
                SendScroll(owner, vertical, SB_THUMBTRACK, pos, control);
                repaint();
            }
            continue;
        }
        // A quick click's release can come before the capture was set: on a
        // window's own bar it then reached the window as a non-client release.
        if (msg.hwnd == capture && (msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP))
        {
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (timer)
    {
        KillTimer(nullptr, timer);
    }
    // If the capture has already passed to another window, releasing it here would take it from
    // that window.
    if (GetCapture() == capture)
    {
        ReleaseCapture();
    }
    if (state.tracking)
    {
        state.tracking = false;
        SendScroll(owner, vertical, SB_THUMBPOSITION, state.info.nTrackPos, control);
    }
    state.pressed = false;
    SendScroll(owner, vertical, SB_ENDSCROLL, 0, control);
    repaint();
}

bool HandleWindowBarMouse(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_NCLBUTTONDOWN ||
        (wParam != static_cast<WPARAM>(HTVSCROLL) && wParam != static_cast<WPARAM>(HTHSCROLL)))
    {
        return false;
    }
    const int which = wParam == static_cast<WPARAM>(HTVSCROLL) ? SB_VERT : SB_HORZ;
    QRect bar = WindowBarRect(hwnd, which);
    RECT window;
    GetWindowRect(hwnd, &window);
    // The press comes in screen coordinates and later moves in client coordinates; both are
    // brought to window coordinates. With the window at (100, 100) and its client area at (8, 31)
    // inside it, a press at (400, 250) becomes (300, 150), and a move at client (292, 119) gives
    // the same point.
    QPoint pressed(GET_X_LPARAM(lParam) - window.left, GET_Y_LPARAM(lParam) - window.top);
    WindowData* data = Data(hwnd);
    QPoint clientToWindow = ClientInWindow(*data).topLeft();
    TrackPress(
        hwnd, hwnd, nullptr, bar, which == SB_VERT, data->scroll[which], pressed, clientToWindow,
        [hwnd]
        { RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN); });
    return true;
}
} // namespace platform::ui::detail
