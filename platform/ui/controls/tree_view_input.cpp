// The tree view's mouse and keyboard: selecting, expanding with buttons
// and keys, checking boxes, and the click notifications.

#include "platform/ui/controls/tree_view_internal.h"
#include "platform/ui/input.h"
#include "platform/ui/theme.h"

#include <algorithm>

namespace platform::ui::detail::tree_view
{
namespace
{
// Turns mouse and key input into calls of Select, Expand and ToggleCheck, which do the work and
// talk to the parent. A mouse message is first hit-tested into an item and the part of it under
// the pointer; a press is remembered in the state together with the capture, and the release
// completes it. A key is told to the parent first, then either acts on the caret or yields a
// target item that is selected at the end.
LRESULT NotifyPlain(HWND hwnd, UINT code)
{
    NMHDR note;
    return Notify(hwnd, code, note);
}

// Icon and label hits select in any style; the indent and the space to the right count just with
// TVS_FULLROWSELECT. A hit on the button or the check box does not select.
bool SelectsRow(HWND hwnd, UINT flags)
{
    return (flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL)) ||
           ((Style(hwnd) & TVS_FULLROWSELECT) && (flags & (TVHT_ONITEMRIGHT | TVHT_ONITEMINDENT)));
}

// Moves the hot highlight, with null for none, and repaints both the old and the new item. A
// TME_LEAVE request is used up once WM_MOUSELEAVE arrives, so it is made again for each new hot
// item.
void SetHot(HWND hwnd, TreeViewState& state, Node* hot)
{
    if (hot == state.hot)
    {
        return;
    }
    InvalidateNode(hwnd, state, state.hot);
    state.hot = hot;
    InvalidateNode(hwnd, state, hot);
    if (hot)
    {
        TRACKMOUSEEVENT track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = hwnd;
        TrackMouseEvent(&track);
    }
}

// Finds the item step rows away, held within the list: with 10 rows, row 8 and step 4 give 12, cut
// to the last row 9. A null or hidden start gives row 0 whatever the step.
Node* RowStep(TreeViewState& state, Node* from, int step)
{
    const std::vector<Node*>& rows = Rows(state);
    if (rows.empty())
    {
        return nullptr;
    }
    const int row = from ? RowOf(state, from) : -1;
    const int to = std::clamp(row < 0 ? 0 : row + step, 0, static_cast<int>(rows.size()) - 1);
    return rows[static_cast<std::size_t>(to)];
}
} // namespace

LRESULT HandleMouse(HWND hwnd, TreeViewState& state, UINT message, WPARAM, LPARAM lParam)
{
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    TVHITTESTINFO hit = HitTest(hwnd, state, point);
    Node* node = NodeOf(state, hit.hItem);
    switch (message)
    {
    case WM_LBUTTONDOWN:
        SetFocus(hwnd);
        // Recorded before Expand and Select notify the parent, so that Forget can clear it if the
        // item is deleted meanwhile.
        state.pressed = node;
        state.pressedOnCheck = node && (hit.flags & TVHT_ONITEMSTATEICON);
        if (node && (hit.flags & TVHT_ONITEMBUTTON))
        {
            Expand(hwnd, state, node, TVE_TOGGLE, TVC_BYMOUSE);
        }
        else if (node && SelectsRow(hwnd, hit.flags))
        {
            Select(hwnd, state, node, TVC_BYMOUSE);
        }
        SetCapture(hwnd);
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() == hwnd)
        {
            // Taken out before ReleaseCapture, because the WM_CAPTURECHANGED it causes clears both
            // fields.
            Node* pressed = std::exchange(state.pressed, nullptr);
            const bool onCheck = std::exchange(state.pressedOnCheck, false);
            ReleaseCapture();
            // The box toggles after the click was told, unless the parent took it.
            const bool taken = NotifyPlain(hwnd, NM_CLICK) != 0;
            if (!taken && onCheck && pressed && pressed == node && state.nodes.count(pressed->id) &&
                (hit.flags & TVHT_ONITEMSTATEICON))
            {
                ToggleCheck(hwnd, state, pressed);
            }
            InvalidateNode(hwnd, state, pressed);
        }
        return 0;
    case WM_LBUTTONDBLCLK:
        // A double click takes no capture, so the button release that follows it sends no second
        // NM_CLICK.
        if (!NotifyPlain(hwnd, NM_DBLCLK) && node && SelectsRow(hwnd, hit.flags))
        {
            Expand(hwnd, state, node, TVE_TOGGLE, TVC_BYMOUSE);
        }
        return 0;
    case WM_RBUTTONDOWN:
        SetFocus(hwnd);
        return 0;
    case WM_RBUTTONUP:
        NotifyPlain(hwnd, NM_RCLICK);
        return 0;
    case WM_MOUSEMOVE:
        if (IsAppThemed() || (Style(hwnd) & TVS_TRACKSELECT))
        {
            SetHot(hwnd, state,
                   node && (hit.flags & (TVHT_ONITEM | TVHT_ONITEMRIGHT)) ? node : nullptr);
        }
        return 0;
    case WM_MOUSELEAVE:
        SetHot(hwnd, state, nullptr);
        return 0;
    default:
        return 0;
    }
}

LRESULT HandleKey(HWND hwnd, TreeViewState& state, WPARAM key)
{
    NMTVKEYDOWN note;
    note.wVKey = static_cast<WORD>(key);
    Notify(hwnd, TVN_KEYDOWN, note.hdr);
    // Read after TVN_KEYDOWN, so a selection the parent moved in its handler is the one the key
    // acts on.
    Node* caret = state.caret;
    // A page keeps one row of overlap: 10 rows move by 9, and a very low window still moves by 1.
    const int page = std::max(1, RowsPerPage(hwnd, state) - 1);
    Node* target = nullptr;
    switch (static_cast<int>(key))
    {
    case VK_UP:
        target = RowStep(state, caret, -1);
        break;
    case VK_DOWN:
        target = RowStep(state, caret, 1);
        break;
    case VK_PRIOR:
        target = RowStep(state, caret, -page);
        break;
    case VK_NEXT:
        target = RowStep(state, caret, page);
        break;
    case VK_HOME:
        target = RowStep(state, nullptr, 0);
        break;
    case VK_END:
        target = Rows(state).empty() ? nullptr : Rows(state).back();
        break;
    case VK_LEFT:
        // Left closes an open item first and goes to the parent on the next press. The hidden root
        // is no target, so a closed top-level item stays selected.
        if (caret && (caret->state & TVIS_EXPANDED))
        {
            Expand(hwnd, state, caret, TVE_COLLAPSE, TVC_BYKEYBOARD);
        }
        else if (caret && caret->parent && caret->parent != &state.root)
        {
            target = caret->parent;
        }
        break;
    case VK_RIGHT:
        if (caret && HasChildren(*caret) && !(caret->state & TVIS_EXPANDED))
        {
            Expand(hwnd, state, caret, TVE_EXPAND, TVC_BYKEYBOARD);
        }
        else if (caret && !caret->children.empty())
        {
            target = caret->children.front();
        }
        break;
    case VK_ADD:
        // Expand and ToggleCheck accept a null caret, so these keys need no check of their own.
        Expand(hwnd, state, caret, TVE_EXPAND, TVC_BYKEYBOARD);
        break;
    case VK_SUBTRACT:
        Expand(hwnd, state, caret, TVE_COLLAPSE, TVC_BYKEYBOARD);
        break;
    case VK_SPACE:
        ToggleCheck(hwnd, state, caret);
        break;
    default:
        break;
    }
    if (target)
    {
        Select(hwnd, state, target, TVC_BYKEYBOARD);
    }
    return 0;
}
} // namespace platform::ui::detail::tree_view
