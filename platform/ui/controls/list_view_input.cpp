// The list view's mouse and keyboard: selecting rows, checking their
// boxes, hot rows, and the click notifications.

#include "platform/msg/modal_loop.h"
#include "platform/ui/controls/list_view_internal.h"
#include "platform/ui/input.h"
#include "platform/ui/theme.h"

#include <algorithm>

namespace platform::ui::detail::list_view
{
namespace
{
// Turns mouse and keyboard input into changes of selection, focus and check boxes, and into click
// notifications for the parent. HandleMouse hit-tests the point and hands a press to Press or
// ToggleCheck, while HandleKey works out a target row and then selects or focuses it. Both share
// the anchor, the fixed end of a Shift range, which plain and Control presses and plain key moves
// set. The pressed row is held in the state from button down to button up, with the mouse capture
// marking that a press is under way.
LRESULT NotifyActivate(HWND hwnd, UINT code, int item, int subItem, POINT point, WPARAM keys)
{
    NMITEMACTIVATE note;
    note.iItem = item;
    note.iSubItem = subItem;
    note.ptAction = point;
    note.uKeyFlags = ((keys & MK_SHIFT) ? 0x4u : 0u) | ((keys & MK_CONTROL) ? 0x1u : 0u);
    return Notify(hwnd, code, note.hdr);
}

bool Multiple(HWND hwnd)
{
    return !(Style(hwnd) & LVS_SINGLESEL);
}

// Selects the rows from the anchor to the given one and deselects the others. The anchor stays, so
// ranges pivot on it: with anchor 5, row 2 selects 2 to 5, and row 8 next selects 5 to 8 and
// clears 2 to 4. Without a valid anchor the range is the one row.
void SelectRange(HWND hwnd, ListViewState& state, int to)
{
    const int from = Valid(state, state.anchor) ? state.anchor : to;
    const int low = std::min(from, to);
    const int high = std::max(from, to);
    for (int i = 0; i < Count(state); ++i)
    {
        SetState(hwnd, state, i, (i >= low && i <= high) ? LVIS_SELECTED : 0, LVIS_SELECTED);
    }
    SetState(hwnd, state, to, LVIS_FOCUSED, LVIS_FOCUSED);
}

// A press on a row, by the keys held.
void Press(HWND hwnd, ListViewState& state, int index, WPARAM keys)
{
    // Shift is tested first and so wins over Control. It returns early to leave the anchor in
    // place for the next range.
    if (Multiple(hwnd) && (keys & MK_SHIFT))
    {
        SelectRange(hwnd, state, index);
        return;
    }
    if (Multiple(hwnd) && (keys & MK_CONTROL))
    {
        // The item is indexed directly, so the caller must pass a valid row. Both bits are in the
        // mask: a selected row loses its selection but still takes the focus.
        const UINT selected = state.items[static_cast<std::size_t>(index)].state & LVIS_SELECTED;
        SetState(hwnd, state, index, (selected ? 0 : LVIS_SELECTED) | LVIS_FOCUSED,
                 LVIS_SELECTED | LVIS_FOCUSED);
    }
    else
    {
        SelectOnly(hwnd, state, index);
    }
    state.anchor = index;
}

void SetHot(HWND hwnd, ListViewState& state, int hot)
{
    if (hot == state.hot)
    {
        return;
    }
    // The old row is invalidated before the change and the new one after it, so both are
    // repainted.
    InvalidateRow(hwnd, state, state.hot);
    state.hot = hot;
    InvalidateRow(hwnd, state, state.hot);
    // A request for WM_MOUSELEAVE is used up once it is delivered, so it is made again whenever a
    // row becomes hot. Without it the row would stay hot after the mouse has left.
    if (hot >= 0)
    {
        TRACKMOUSEEVENT track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = hwnd;
        TrackMouseEvent(&track);
    }
}
} // namespace

LRESULT HandleMouse(HWND hwnd, ListViewState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    LVHITTESTINFO hit = HitTest(hwnd, state, point, true);
    // The row is tested as well as the flags, because LVHT_ABOVE has the same value as
    // LVHT_ONITEMSTATEICON.
    const bool onItem = hit.iItem >= 0 && (hit.flags & LVHT_ONITEM);
    switch (message)
    {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    {
        // Read before SetFocus and the notifications below, whose handlers may start a modal loop,
        // so that CaptureForPress is given the count from before them.
        const unsigned long loops = msg::ModalLoopsStarted();
        SetFocus(hwnd);
        state.pressed = onItem ? hit.iItem : -1;
        state.pressedOnCheck = onItem && (hit.flags & LVHT_ONITEMSTATEICON) && HasCheckBoxes(state);
        // A press on the check box toggles it in place of Press, leaving the anchor alone.
        if (state.pressedOnCheck)
        {
            ToggleCheck(hwnd, state, hit.iItem);
        }
        else if (onItem)
        {
            Press(hwnd, state, hit.iItem, wParam);
        }
        else if (!(wParam & MK_CONTROL))
        {
            // Index -1 stands for all items, as in LVM_SETITEMSTATE: a press off the rows clears
            // the selection unless Control is held.
            SetState(hwnd, state, -1, 0, LVIS_SELECTED);
        }
        if (message == WM_LBUTTONDBLCLK)
        {
            // A double click returns without taking the capture, so the button up that follows
            // sends no further NM_CLICK. The parent hears NM_DBLCLK even off the rows, but
            // LVN_ITEMACTIVATE only on one.
            NotifyActivate(hwnd, NM_DBLCLK, hit.iItem, hit.iSubItem, point, wParam);
            if (onItem)
            {
                NotifyActivate(hwnd, LVN_ITEMACTIVATE, hit.iItem, hit.iSubItem, point, wParam);
            }
            return 0;
        }
        CaptureForPress(hwnd, loops);
        return 0;
    }
    case WM_LBUTTONUP:
        if (GetCapture() == hwnd)
        {
            // Taken before ReleaseCapture, which sends WM_CAPTURECHANGED and thereby resets the
            // pressed row to -1.
            const int pressed = std::exchange(state.pressed, -1);
            state.pressedOnCheck = false;
            ReleaseCapture();
            InvalidateRow(hwnd, state, pressed);
            NotifyActivate(hwnd, NM_CLICK, pressed, pressed >= 0 ? hit.iSubItem : 0, point, wParam);
        }
        return 0;
    case WM_RBUTTONDOWN:
        SetFocus(hwnd);
        // A row already selected keeps the whole selection, so a context menu can act on all of
        // it. Otherwise the row is pressed as if no keys were held.
        if (onItem && !(state.items[static_cast<std::size_t>(hit.iItem)].state & LVIS_SELECTED))
        {
            Press(hwnd, state, hit.iItem, 0);
        }
        return 0;
    case WM_RBUTTONUP:
        NotifyActivate(hwnd, NM_RCLICK, onItem ? hit.iItem : -1, hit.iSubItem, point, wParam);
        return 0;
    case WM_MOUSEMOVE:
        if (IsAppThemed() || (state.exStyle & LVS_EX_TRACKSELECT))
        {
            SetHot(hwnd, state, onItem ? hit.iItem : -1);
        }
        return 0;
    case WM_MOUSELEAVE:
        SetHot(hwnd, state, -1);
        return 0;
    default:
        return 0;
    }
}

LRESULT HandleKey(HWND hwnd, ListViewState& state, WPARAM key)
{
    NMLVKEYDOWN note;
    note.wVKey = static_cast<WORD>(key);
    // Sent before the empty check, so the parent hears keys in an empty list too, and before the
    // items are read, as its handler may change them.
    Notify(hwnd, LVN_KEYDOWN, note.hdr);
    if (state.items.empty())
    {
        return 0;
    }
    const int focus = static_cast<int>(std::find_if(state.items.begin(), state.items.end(),
                                                    [](const Item& item)
                                                    { return (item.state & LVIS_FOCUSED) != 0; }) -
                                       state.items.begin());
    // With no focused item the search ends at the item count, which is not a valid index and
    // becomes -1.
    const int current = Valid(state, focus) ? focus : -1;
    if (static_cast<int>(key) == VK_SPACE)
    {
        if (HasCheckBoxes(state) && current >= 0)
        {
            ToggleCheck(hwnd, state, current);
        }
        return 0;
    }
    // One row less than a page, so that a row of the old page stays in view: 10 rows move by 9,
    // and a very small window still moves by 1.
    const int page = std::max(1, RowsPerPage(hwnd, state) - 1);
    const int from = std::max(current, 0);
    int to = 0;
    switch (static_cast<int>(key))
    {
    case VK_UP:
        // Without a focused row, Up and Down both go to row 0; counting from 0 would make Down
        // skip it.
        to = current < 0 ? 0 : from - 1;
        break;
    case VK_DOWN:
        to = current < 0 ? 0 : from + 1;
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
    default:
        return 0;
    }
    // With 5 items, 12 becomes 4 and -1 becomes 0. The early return for an empty list keeps the
    // upper bound from falling below the lower.
    to = std::clamp(to, 0, Count(state) - 1);
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool control = GetKeyState(VK_CONTROL) < 0;
    // Control alone moves just the focus, leaving the selection and the anchor as they are.
    if (Multiple(hwnd) && control && !shift)
    {
        SetState(hwnd, state, to, LVIS_FOCUSED, LVIS_FOCUSED);
    }
    else if (Multiple(hwnd) && shift)
    {
        SelectRange(hwnd, state, to);
    }
    else
    {
        SelectOnly(hwnd, state, to);
        state.anchor = to;
    }
    EnsureVisible(hwnd, state, to);
    return 0;
}
} // namespace platform::ui::detail::list_view
