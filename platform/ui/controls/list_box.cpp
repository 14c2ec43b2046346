// The list-box control, also the drop-down list of the combo box: its
// window messages; the rest lives in the list_box_*.cpp files by message
// group.

#include "platform/ui/controls/list_box_internal.h"
#include "platform/ui/input.h"

#include <algorithm>

namespace platform::ui::detail
{
namespace list_box
{
namespace
{
// Routes a list box window's messages to the handlers that share one ListBoxState per window: item
// and selection requests go to HandleItems, the mouse to HandleMouse, caret keys to KeyMove and
// drawing to Paint. What it settles itself is font, size, focus, wheel and typed letters. A combo
// box hooks its sink in through AttachComboList, and from then on notifications, background
// colours and the closing of the list go through that sink instead of the parent.
constexpr int kWheelRows = 3;
} // namespace
} // namespace list_box

// The list keeps the bare pointer and calls through it while painting, notifying and handling the
// mouse, so the sink has to stay valid for as long as it is set.
void AttachComboList(HWND list, ComboListSink* sink)
{
    using namespace list_box;
    // The dropped list goes with its owner's window, maybe before the combo box.
    if (Data(list))
    {
        ControlStateOf<ListBoxState>(list).combo = sink;
    }
}

LRESULT ListBoxProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    using namespace list_box;
    ListBoxState& state = ControlStateOf<ListBoxState>(hwnd);
    // A number in this range that no handler knows ends as LB_ERR in HandleSelection and does not
    // reach DefWindowProcW.
    if (message >= LB_ADDSTRING && message <= LB_ITEMFROMPOINT)
    {
        return HandleItems(hwnd, state, message, wParam, lParam);
    }
    if (LRESULT result;
        HandlePaintMessage(hwnd, message, wParam, result, [&](HDC dc) { Paint(hwnd, dc, state); }))
    {
        return result;
    }
    switch (message)
    {
    case WM_CREATE:
        // Set before Measure, which offers this height to the owner as the starting value.
        state.itemHeight = FontHeight(hwnd, state.font);
        if (Style(hwnd) & LBS_OWNERDRAWFIXED)
        {
            state.itemHeight = Measure(hwnd, state, 0, 0);
        }
        UpdateBars(hwnd, state);
        return 0;
    case WM_SETFONT:
        state.font = reinterpret_cast<HFONT>(wParam);
        // Owner-drawn rows keep the height that the owner gave or LB_SETITEMHEIGHT set.
        if (!IsOwnerDrawn(hwnd))
        {
            state.itemHeight = FontHeight(hwnd, state.font);
        }
        UpdateBars(hwnd, state);
        if (lParam)
        {
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state.font);
    case WM_SIZE:
        // A taller window lowers the highest allowed top row: with 20 rows, growing from 6 to 10
        // visible rows pulls top from 14 back to 10.
        state.top = std::clamp(state.top, 0, MaxTop(hwnd, state));
        UpdateBars(hwnd, state);
        return 0;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        state.focused = message == WM_SETFOCUS;
        InvalidateRect(hwnd, nullptr, TRUE);
        Notify(hwnd, state, state.focused ? LBN_SETFOCUS : LBN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
        return HandleMouse(hwnd, state, message, wParam, lParam);
    case WM_CAPTURECHANGED:
        state.tracking = false;
        if (state.combo)
        {
            state.combo->ListClosed(false); // the drop-down lost the mouse
        }
        return 0;
    case WM_MOUSEWHEEL:
    {
        // The high word is signed. Turning the wheel by -240 gives -2 notches, which moves the top
        // row down by 6.
        int notches = static_cast<short>(HIWORD(wParam)) / WHEEL_DELTA;
        SetTop(hwnd, state, state.top - notches * kWheelRows);
        return 0;
    }
    case WM_VSCROLL:
    case WM_HSCROLL:
        // A nonzero lParam names a separate scroll bar control; the list's own bars send zero.
        if (!lParam)
        {
            Scroll(hwnd, state, message == WM_VSCROLL ? SB_VERT : SB_HORZ, LOWORD(wParam),
                   static_cast<short>(HIWORD(wParam)));
        }
        return 0;
    case WM_KEYDOWN:
        KeyMove(hwnd, state, wParam);
        return 0;
    case WM_CHAR:
    {
        // Typing a letter moves to the next row that begins with it.
        char16_t typed[2] = {static_cast<char16_t>(wParam), 0};
        // Control characters are left out. The search starts after the caret row and wraps, so
        // typing the same letter again walks through the matching rows; a caret of -1 starts it at
        // row 0.
        LRESULT found = HasStrings(hwnd) && wParam >= 0x20
                            ? Find(state, static_cast<WPARAM>(state.caret),
                                   reinterpret_cast<LPARAM>(typed), false)
                            : LB_ERR;
        if (found != LB_ERR)
        {
            const int before = state.selection;
            Press(hwnd, state, static_cast<int>(found), 0, false);
            if (IsMultiple(hwnd) || before != state.selection)
            {
                Notify(hwnd, state, LBN_SELCHANGE);
            }
        }
        return 0;
    }
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}
} // namespace platform::ui::detail
