// The progress-bar control.

#include "platform/ui/controls/progress.h"

#include "platform/ui/controls/control_util.h"

#include <algorithm>

namespace platform::ui::detail
{
namespace
{
// Draws a progress bar and keeps its position within its range. ProgressProcedure answers the PBM_
// messages from the window's ProgressState; position changes go through SetPos and range changes
// through SetRange, which do the clamping and ask for a repaint. Paint then draws either the
// filled part or, with PBS_MARQUEE, a block whose place comes from an offset that the timer moves
// on.
constexpr UINT_PTR kMarqueeTimer = 1;
constexpr COLORREF kDefaultBar = RGB(0x06, 0xB0, 0x25);
constexpr COLORREF kDefaultBackground = RGB(0xE6, 0xE6, 0xE6);
constexpr COLORREF kProgressBorder = RGB(0xBC, 0xBC, 0xBC);

// The position is kept between low and high; if high is below low, it stays at low.
struct ProgressState : ControlState
{
    int low = 0;
    int high = 100;
    int pos = 0;
    int step = 10;
    // CLR_DEFAULT is stored as it is and replaced by the built-in colour only while painting, so
    // the get messages return what was set.
    COLORREF bar = CLR_DEFAULT;
    COLORREF background = CLR_DEFAULT;
    bool marquee = false;
    // Grows with each tick; Paint reduces it to the current width, so resizing needs no reset.
    int marqueeOffset = 0;
};

void Paint(HWND hwnd, const ProgressState& state)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    RECT client;
    GetClientRect(hwnd, &client);
    FillRectangle(dc, client,
                  state.background == CLR_DEFAULT ? kDefaultBackground : state.background);
    HBRUSH border = CreateSolidBrush(kProgressBorder);
    FrameRect(dc, &client, border);
    DeleteObject(border);
    RECT inner{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
    const int width = inner.right - inner.left;
    const COLORREF bar = state.bar == CLR_DEFAULT ? kDefaultBar : state.bar;
    if (GetWindowLongW(hwnd, GWL_STYLE) & PBS_MARQUEE)
    {
        if (state.marquee)
        {
            const int block = std::max(1, width / 4);
            // With a width of 200 the block is 50 and the cycle 250. Offset 0 puts it just outside
            // the left edge, offset 100 covers 50 to 100, and 250 starts over once it has left on
            // the right. The next line clips it to the inside of the border.
            const int left = inner.left - block + state.marqueeOffset % (width + block);
            RECT part{std::max(inner.left, left), inner.top, std::min(inner.right, left + block),
                      inner.bottom};
            FillRectangle(dc, part, bar);
        }
    }
    else if (state.high > state.low)
    {
        // The product is taken in 64 bits because width times position can exceed an int. Position
        // 37 of 0 to 100 fills 74 of 200 pixels. An empty range never gets here, so the divisor
        // isn't zero.
        const int filled = static_cast<int>(static_cast<long long>(width) *
                                            (state.pos - state.low) / (state.high - state.low));
        RECT done{inner.left, inner.top, inner.left + filled, inner.bottom};
        FillRectangle(dc, done, bar);
    }
    EndPaint(hwnd, &paint);
}

LRESULT SetPos(HWND hwnd, ProgressState& state, int pos)
{
    int previous = state.pos;
    // std::clamp needs its upper bound to be no lower than its lower one; the inner max ensures
    // that for a reversed range.
    state.pos = std::clamp(pos, state.low, std::max(state.low, state.high));
    if (previous != state.pos)
    {
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    return previous;
}

LRESULT SetRange(HWND hwnd, ProgressState& state, int low, int high)
{
    // Must be packed before the fields change. Each bound keeps only its low 16 bits here, so 0 to
    // 100 returns 0x00640000; PBM_GETRANGE gives the full values.
    LRESULT previous = MAKELPARAM(static_cast<WORD>(state.low), static_cast<WORD>(state.high));
    state.low = low;
    state.high = high;
    // A position outside the new range moves to its nearest end: 80 becomes 50 when the range
    // shrinks to 0 to 50.
    state.pos = std::clamp(state.pos, low, std::max(low, high));
    InvalidateRect(hwnd, nullptr, TRUE);
    return previous;
}
} // namespace

LRESULT ProgressProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ProgressState& state = ControlStateOf<ProgressState>(hwnd);
    switch (message)
    {
    case WM_PAINT:
        Paint(hwnd, state);
        return 0;
    case WM_ERASEBKGND:
        // Paint fills the whole client area itself, so erasing first would only add flicker.
        return 1;
    case WM_TIMER:
        if (wParam == kMarqueeTimer)
        {
            state.marqueeOffset += 4;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case PBM_SETRANGE:
        // The bounds arrive as two unsigned 16-bit halves; negative or larger ones need
        // PBM_SETRANGE32.
        return SetRange(hwnd, state, LOWORD(static_cast<std::uintptr_t>(lParam)),
                        HIWORD(static_cast<std::uintptr_t>(lParam)));
    case PBM_SETRANGE32:
    {
        LRESULT previous =
            SetRange(hwnd, state, static_cast<int>(wParam), static_cast<int>(lParam));
        return previous;
    }
    case PBM_GETRANGE:
        if (lParam)
        {
            *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{state.low, state.high};
        }
        return wParam ? state.low : state.high;
    case PBM_SETPOS:
        return SetPos(hwnd, state, static_cast<int>(wParam));
    case PBM_GETPOS:
        return state.pos;
    case PBM_DELTAPOS:
        // Stops at either end, whereas PBM_STEPIT wraps at the high end.
        return SetPos(hwnd, state, state.pos + static_cast<int>(wParam));
    case PBM_SETSTEP:
        return std::exchange(state.step, static_cast<int>(wParam));
    case PBM_GETSTEP:
        return state.step;
    case PBM_STEPIT:
    {
        // Past the end the bar starts again from the low end.
        int next = state.pos + state.step;
        if (next > state.high)
        {
            // In 0 to 100, stepping by 10 from 95 gives 105 and so 5. Landing exactly on 100
            // doesn't wrap; the step after that gives 10.
            next = state.low + (next - state.high);
        }
        return SetPos(hwnd, state, next);
    }
    case PBM_SETBARCOLOR:
        InvalidateRect(hwnd, nullptr, TRUE);
        return static_cast<LRESULT>(std::exchange(state.bar, static_cast<COLORREF>(lParam)));
    case PBM_GETBARCOLOR:
        return static_cast<LRESULT>(state.bar);
    case PBM_SETBKCOLOR:
        InvalidateRect(hwnd, nullptr, TRUE);
        return static_cast<LRESULT>(std::exchange(state.background, static_cast<COLORREF>(lParam)));
    case PBM_GETBKCOLOR:
        return static_cast<LRESULT>(state.background);
    case PBM_SETMARQUEE:
        if (!(GetWindowLongW(hwnd, GWL_STYLE) & PBS_MARQUEE))
        {
            return FALSE;
        }
        state.marquee = wParam != 0;
        if (state.marquee)
        {
            // lParam is the interval in milliseconds, with 30 in place of zero. Starting again
            // with the same timer id replaces the running timer instead of adding a second.
            SetTimer(hwnd, kMarqueeTimer, lParam ? static_cast<UINT>(lParam) : 30u, nullptr);
        }
        else
        {
            // The offset is kept, so a restarted marquee goes on from where it stopped; until then
            // Paint draws no block.
            KillTimer(hwnd, kMarqueeTimer);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}
} // namespace platform::ui::detail
