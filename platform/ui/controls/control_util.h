#pragma once

// Shared by the standard controls' own files.

#include "platform/base/export.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/input.h"
#include "platform/ui/window_internal.h"

#include <algorithm>
#include <optional>
#include <string>

namespace platform::ui::detail
{
LRESULT ButtonProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT StaticProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ToolTipProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ScrollBarProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ProgressProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ListBoxProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT EditProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ComboBoxProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TabProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT HeaderProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ListViewProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TreeViewProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DateTimeProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT MonthCalendarProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Makes a month calendar the drop-down of a date-time picker (null: its
// own): its notifications go to the picker, and Escape, a press beside it
// or the loss of the focus ask the picker to close it (DTM_CLOSEMONTHCAL).
void SetCalendarOwner(HWND calendar, HWND owner);
// The days of a month of the Gregorian calendar.
int DaysInMonth(int year, int month);

// What a combo box's own list tells the combo box instead of its parent.
class ComboListSink
{
public:
    virtual void ListNotified(WORD code) = 0;
    // The user chose a row (accepted) or left the dropped list.
    virtual void ListClosed(bool accepted) = 0;
    virtual HBRUSH ListColors(HDC dc) = 0;

protected:
    ~ComboListSink() = default;
};
// Makes a list box the combo box's own (null: nobody's).
void AttachComboList(HWND list, ComboListSink* sink);

// The control's state, made on first use and gone with the window.
template <class T>
T& ControlStateOf(HWND hwnd)
{
    WindowData* data = Data(hwnd);
    if (!data->control)
    {
        data->control = std::make_unique<T>();
    }
    return static_cast<T&>(*data->control);
}

// Where a scroll bar's request moves a view that scrolls by `line` and by
// `page` from `position`: the thumb's `track`, 0, or `end()` for the
// bottom (asked only then); nothing for a request it does not know.
template <class End>
std::optional<int> ScrolledPosition(WORD code, int position, int line, int page, int track, End end)
{
    switch (code)
    {
    case SB_LINEUP:
        return position - line;
    case SB_LINEDOWN:
        return position + line;
    case SB_PAGEUP:
        return position - page;
    case SB_PAGEDOWN:
        return position + page;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        return track;
    case SB_TOP:
        return 0;
    case SB_BOTTOM:
        return end();
    default:
        return std::nullopt;
    }
}

// A control answers its messages by group (mouse, keyboard and focus, its
// own requests, ...): a table routes each message to its group's handler.
template <class State>
using MessageHandler = LRESULT (*)(HWND hwnd, State& state, UINT message, WPARAM wParam,
                                   LPARAM lParam);

template <class State>
struct MessageRoute
{
    UINT message;
    MessageHandler<State> handler;
};

// The handler the table routes the message to; null when it has none.
template <class State, std::size_t N>
MessageHandler<State> HandlerOf(const MessageRoute<State> (&routes)[N], UINT message)
{
    for (const MessageRoute<State>& route : routes)
    {
        if (route.message == message)
        {
            return route.handler;
        }
    }
    return nullptr;
}

// The painting messages every control answers alike: WM_PAINT and
// WM_PRINTCLIENT draw through paint(dc); the background is erased by the
// painting itself. Returns whether the message was one of them.
template <class PaintFn>
bool HandlePaintMessage(HWND hwnd, UINT message, WPARAM wParam, LRESULT& result, PaintFn paint)
{
    switch (message)
    {
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        paint(BeginPaint(hwnd, &ps));
        EndPaint(hwnd, &ps);
        result = 0;
        return true;
    }
    case WM_PRINTCLIENT:
        paint(reinterpret_cast<HDC>(wParam));
        result = 0;
        return true;
    case WM_ERASEBKGND:
        result = 1;
        return true;
    default:
        return false;
    }
}

// WM_SETFONT and WM_GETFONT for a control that only keeps its font and
// redraws when asked to. Returns whether the message was one of them.
inline bool HandleFontMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, HFONT& font,
                              LRESULT& result)
{
    switch (message)
    {
    case WM_SETFONT:
        font = reinterpret_cast<HFONT>(wParam);
        if (lParam)
        {
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        result = 0;
        return true;
    case WM_GETFONT:
        result = reinterpret_cast<LRESULT>(font);
        return true;
    default:
        return false;
    }
}

// Asks the parent for the control's colours (WM_CTLCOLORxxx); the default
// colours when it has none.
HBRUSH AskParentColors(HWND hwnd, HDC dc, UINT message);
void NotifyParent(HWND hwnd, WORD code);
// Takes the mouse for a press, unless a modal loop started since
// `loopsAtPress` (ModalLoopsStarted): a press whose notification ran a box
// (one the new selection opened) was let go under it, and a capture taken
// then would swallow the next click elsewhere.
void CaptureForPress(HWND hwnd, unsigned long loopsAtPress);
// The font given by WM_SETFONT, else the stock interface font.
HFONT ControlFont(HFONT font);
// Measures in the control's font (ControlFont): the font's height, and a
// text's width with that height.
int FontHeight(HWND hwnd, HFONT font);
SIZE TextSize(HWND hwnd, HFONT font, const std::u16string& text);
inline RECT Client(HWND hwnd)
{
    RECT client;
    GetClientRect(hwnd, &client);
    return client;
}
// A rectangle in one colour.
inline void FillRectangle(HDC dc, const RECT& rect, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}
// The whole client area in one colour (a view's background).
void FillClient(HWND hwnd, HDC dc, COLORREF color);
// A triangle filled and outlined in one colour (the arrows of bars and drop buttons).
void FillTriangle(HDC dc, const POINT (&points)[3], COLORREF color);
void DrawImageCentered(HDC dc, const RECT& area, HANDLE image, bool icon, bool disabled);

// How a view of rows (the list and tree views) scrolls: WM_VSCROLL by
// rows, WM_HSCROLL by 16 pixels a line and a client width a page, the
// wheel three rows a notch. The view's state keeps its first row and its
// offset across (top, scrollX); the view's own RowsPerPage, SetTop and
// SetScrollX measure and move it, and bottom(vertical) gives the end
// SB_BOTTOM goes to. Returns whether the message was one of these.
template <class State, class Bottom>
bool HandleViewScroll(HWND hwnd, State& state, UINT message, WPARAM wParam, LPARAM lParam,
                      Bottom bottom)
{
    constexpr int kWheelRows = 3;
    switch (message)
    {
    case WM_VSCROLL:
    case WM_HSCROLL:
    {
        if (lParam)
        {
            return true; // a scroll-bar control's, not the view's own bar
        }
        const bool vertical = message == WM_VSCROLL;
        const int line = vertical ? 1 : 16;
        const int page = vertical ? std::max(1, RowsPerPage(hwnd, state) - 1)
                                  : std::max(1, static_cast<int>(Client(hwnd).right));
        if (const std::optional<int> position = ScrolledPosition(
                LOWORD(wParam), vertical ? state.top : state.scrollX, line, page,
                static_cast<short>(HIWORD(wParam)), [&] { return bottom(vertical); }))
        {
            vertical ? SetTop(hwnd, state, *position) : SetScrollX(hwnd, state, *position);
        }
        return true;
    }
    case WM_MOUSEWHEEL:
        SetTop(hwnd, state,
               state.top - static_cast<short>(HIWORD(wParam)) / WHEEL_DELTA * kWheelRows);
        return true;
    default:
        return false;
    }
}

// The painting of a view that erases its own background (the list and
// tree views): WM_PAINT and WM_PRINTCLIENT draw through the view's own
// Paint, WM_ERASEBKGND through its Erase. Returns whether the message was
// one of them.
template <class State>
bool HandleViewPaint(HWND hwnd, State& state, UINT message, WPARAM wParam, LRESULT& result)
{
    switch (message)
    {
    case WM_PAINT:
    {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        Paint(hwnd, dc, state, paint.fErase != FALSE);
        EndPaint(hwnd, &paint);
        result = 0;
        return true;
    }
    case WM_PRINTCLIENT:
        Paint(hwnd, reinterpret_cast<HDC>(wParam), state, true);
        result = 0;
        return true;
    case WM_ERASEBKGND:
        Erase(hwnd, reinterpret_cast<HDC>(wParam), state);
        result = 1;
        return true;
    default:
        return false;
    }
}
} // namespace platform::ui::detail
