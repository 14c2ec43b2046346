#pragma once

// What a window's scroll bars and the scroll-bar control share: the state
// of one bar, its parts' geometry, its drawing and the tracking of a press.

#include "platform/base/export.h"
#include "platform/ui/controls/scroll_bar.h"

#include <QPoint>
#include <QRect>
#include <functional>

namespace platform::ui::detail
{
struct ScrollState
{
    SCROLLINFO info{};
    bool tracking = false; // the thumb is being dragged
    int trackAnchor = 0;   // where along the bar the drag started
    int anchorPos = 0;     // the position then
    bool pressed = false;  // an arrow or the track is held
    WORD heldCode = SB_ENDSCROLL;
};

// The bar's parts in its own rectangle.
struct ScrollLayout
{
    QRect lessArrow;
    QRect moreArrow;
    QRect track;
    QRect thumb;
};

ScrollLayout LayOutBar(const QRect& bar, bool vertical, const SCROLLINFO& info);
void DrawBar(HDC dc, const QRect& bar, bool vertical, const ScrollState& state, bool enabled);
// The scroll code of a press at a point of the bar (SB_THUMBTRACK for the thumb).
WORD HitBar(const QRect& bar, bool vertical, const SCROLLINFO& info, QPoint point);
// The position the thumb stands for when dragged to a point.
int DragPosition(const QRect& bar, bool vertical, const ScrollState& state, QPoint point);
// Applies a SCROLLINFO's fields and keeps the position within the range.
int ApplyScrollInfo(ScrollState& state, const SCROLLINFO& info);
void FillScrollInfo(const ScrollState& state, SCROLLINFO& info);

// Follows a press on a bar until the button is released (repeated steps
// for the arrows and the track, tracking for the thumb), telling the owner
// with WM_HSCROLL / WM_VSCROLL (lParam the control, or null for a
// window's own bar). Points are in the bar's coordinates; toBar maps a
// client point of the capturing window there.
void TrackPress(HWND capture, HWND owner, HWND control, const QRect& bar, bool vertical,
                ScrollState& state, QPoint pressed, QPoint toBar, std::function<void()> repaint);

// A window's own bars (WS_HSCROLL, WS_VSCROLL).
ScrollState* WindowScrollState(HWND hwnd, int bar);
// The bar's rectangle in the window's own coordinates (empty without the style).
QRect WindowBarRect(HWND hwnd, int bar);
void PaintWindowBars(HWND hwnd);
// The default procedure's share of the non-client mouse on the bars.
bool HandleWindowBarMouse(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
} // namespace platform::ui::detail
