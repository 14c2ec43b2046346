// The list box's keyboard and mouse: moving the caret, pressing and
// dragging over rows, and the dropped list of a combo box.

#include "platform/ui/controls/list_box_internal.h"
#include "platform/ui/input.h"

#include <algorithm>

namespace platform::ui::detail::list_box
{
// A press or a drag over the rows, by the list's kind of selection.
void Press(HWND hwnd, ListBoxState& state, int index, WPARAM keys, bool drag)
{
    // The order of the tests matters: a list with both LBS_EXTENDEDSEL and LBS_MULTIPLESEL behaves
    // as an extended one. The index must be an existing row, because it is used on items
    // unchecked.
    LONG style = Style(hwnd);
    if (style & LBS_NOSEL)
    {
        return;
    }
    if (style & LBS_EXTENDEDSEL)
    {
        if ((keys & MK_SHIFT) || drag)
        {
            // Clearing first lets the range shrink when a drag turns back; with Ctrl held, rows
            // selected earlier stay selected.
            if (!(keys & MK_CONTROL))
            {
                SelectRange(state, 0, Count(state) - 1, false);
            }
            // The anchor stays put, so successive ranges grow from the same row: with anchor 3, a
            // press on 7 selects 3 to 7, and one on 1 then selects 1 to 3. Without an anchor just
            // the pressed row is selected.
            SelectRange(state, state.anchor < 0 ? index : state.anchor, index, true);
        }
        else if (keys & MK_CONTROL)
        {
            state.items[index].selected = !state.items[index].selected;
            state.anchor = index;
        }
        else
        {
            SelectOnly(hwnd, state, index);
            state.anchor = index;
        }
    }
    else if (style & LBS_MULTIPLESEL)
    {
        if (!drag)
        {
            state.items[index].selected = !state.items[index].selected;
            state.anchor = index;
        }
    }
    else
    {
        state.selection = index;
    }
    SetCaret(hwnd, state, index);
}

void KeyMove(HWND hwnd, ListBoxState& state, WPARAM key)
{
    if (state.items.empty())
    {
        return;
    }
    // One row less than fits, so a page step keeps a row of the old page in view; at least 1, so
    // the key still moves in a very low list.
    const int page = std::max(1, VisibleRows(hwnd, state) - 1);
    const int rows = IsColumns(hwnd) ? RowsPerColumn(hwnd, state) : 1;
    const int from = std::max(state.caret, 0);
    int to = from;
    switch (static_cast<int>(key))
    {
    case VK_UP:
        to = from - 1;
        break;
    case VK_DOWN:
        to = from + 1;
        break;
    case VK_LEFT:
        // One column is RowsPerColumn rows, so a step of that size lands on the same line of the
        // neighbouring column.
        to = IsColumns(hwnd) ? from - rows : from;
        break;
    case VK_RIGHT:
        to = IsColumns(hwnd) ? from + rows : from;
        break;
    case VK_PRIOR:
        to = from - page;
        break;
    case VK_NEXT:
        to = from + page;
        break;
    case VK_HOME:
        to = 0;
        break;
    case VK_END:
        to = Count(state) - 1;
        break;
    case VK_SPACE:
        // Space toggles the caret row in place and returns before the movement code below.
        if (Style(hwnd) & LBS_MULTIPLESEL && state.caret >= 0)
        {
            state.items[state.caret].selected = !state.items[state.caret].selected;
            InvalidateRect(hwnd, nullptr, TRUE);
            Notify(hwnd, state, LBN_SELCHANGE);
        }
        return;
    default:
        return;
    }
    // Steps past either end stop at the end: from row 3, a page of 5 gives -2 and so row 0.
    to = std::clamp(to, 0, Count(state) - 1);
    // In these lists moving the caret and selecting are separate: the keys change no row's flag
    // and send no LBN_SELCHANGE.
    if (Style(hwnd) & LBS_MULTIPLESEL)
    {
        SetCaret(hwnd, state, to);
        return;
    }
    const int before = state.selection;
    // A negative key state means the key is down. It is passed as MK_SHIFT so that Press extends
    // the range just as for a mouse press.
    Press(hwnd, state, to, (GetKeyState(VK_SHIFT) < 0 ? MK_SHIFT : 0), false);
    if (IsMultiple(hwnd) || before != state.selection)
    {
        Notify(hwnd, state, LBN_SELCHANGE);
    }
}

LRESULT HandleMouse(HWND hwnd, ListBoxState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The coordinates are signed, since a captured mouse may report points left of or above the
    // window.
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    bool outside = false;
    int index = IndexAt(hwnd, state, point, &outside);
    switch (message)
    {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (state.combo)
        {
            if (outside)
            {
                state.combo->ListClosed(false);
            }
            return 0;
        }
        SetFocus(hwnd);
        if (state.items.empty())
        {
            return 0;
        }
        // Kept for the release: a single-selection list reports a change once, after the drag, and
        // needs the old row to compare with. Multiple-selection lists report at the press instead.
        state.selectionAtPress = state.selection;
        Press(hwnd, state, index, wParam, false);
        if (IsMultiple(hwnd))
        {
            Notify(hwnd, state, LBN_SELCHANGE);
        }
        state.tracking = true;
        SetCapture(hwnd);
        if (message == WM_LBUTTONDBLCLK)
        {
            Notify(hwnd, state, LBN_DBLCLK);
        }
        return 0;
    case WM_MOUSEMOVE:
        if (state.combo)
        {
            // A dropped list follows the mouse.
            if (GetCapture() == hwnd && !outside && index != state.selection)
            {
                // Following the mouse sends no notification; the combo box hears of the choice at
                // the release, through ListClosed(true).
                state.selection = index;
                state.caret = index;
                InvalidateRect(hwnd, nullptr, TRUE);
            }
            return 0;
        }
        if (state.tracking && !state.items.empty() && !(Style(hwnd) & LBS_MULTIPLESEL))
        {
            // Beyond an edge IndexAt names a row just past the visible ones, so dragging there
            // scrolls the list.
            ScrollIntoView(hwnd, state, index);
            if (index != state.caret)
            {
                Press(hwnd, state, index, wParam | MK_SHIFT, true);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (state.combo)
        {
            if (!outside)
            {
                state.selection = index;
                state.combo->ListClosed(true);
            }
            return 0;
        }
        if (state.tracking)
        {
            state.tracking = false;
            ReleaseCapture();
            // Pressing on row 2 and releasing on row 5 sends one LBN_SELCHANGE; dragging back to
            // the row selected before the press sends none.
            if (!IsMultiple(hwnd) && state.selection != state.selectionAtPress)
            {
                Notify(hwnd, state, LBN_SELCHANGE);
            }
        }
        return 0;
    default:
        return 0;
    }
}
} // namespace platform::ui::detail::list_box
