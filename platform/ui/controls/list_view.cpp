// The list view: its window messages and the requests on its geometry;
// the rest lives in the list_view_*.cpp files by message group.

#include "platform/ui/controls/list_view_internal.h"
#include "platform/ui/input.h"

#include <algorithm>

namespace platform::ui::detail
{
namespace list_view
{
namespace
{
// Answers the messages of the list view window. ListViewProcedure fetches the control's state and
// sends the LVM_ range to HandleGeometry, which answers requests on rectangles, hits and scrolling
// and passes the rest on to HandleItems. Other messages are offered to the shared scroll and paint
// handlers first, and those left over reach the switch on window messages. The header child is
// made in WM_CREATE, before the rows are measured and the scroll bars set. Its handle in the state
// later serves to recognise its notifications.
void MakeHeader(HWND hwnd, ListViewState& state)
{
    const LONG style = Style(hwnd);
    LONG headerStyle = WS_CHILD | HDS_HORZ | HDS_FULLDRAG;
    if (!(style & LVS_NOCOLUMNHEADER))
    {
        headerStyle |= WS_VISIBLE;
    }
    if (!(style & LVS_NOSORTHEADER))
    {
        headerStyle |= HDS_BUTTONS;
    }
    state.header = CreateWindowExW(0, WC_HEADERW, nullptr, static_cast<DWORD>(headerStyle), 0, 0, 0,
                                   0, hwnd, nullptr, nullptr, nullptr);
}

// The index is taken from wParam for all messages alike, though LVM_SCROLL carries a horizontal
// distance there and LVM_GETTOPINDEX ignores it.
LRESULT HandleGeometry(HWND hwnd, ListViewState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    const int index = static_cast<int>(wParam);
    switch (message)
    {
    case LVM_GETITEMRECT:
    {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect || !Valid(state, index))
        {
            return FALSE;
        }
        // The caller puts the LVIR_ code in rect->left, so it is read before the rectangle is
        // overwritten with the answer.
        switch (rect->left)
        {
        case LVIR_ICON:
            *rect = IconRect(hwnd, state, index);
            break;
        case LVIR_LABEL:
            *rect = LabelRect(hwnd, state, index);
            break;
        case LVIR_SELECTBOUNDS:
            *rect = (state.exStyle & LVS_EX_FULLROWSELECT) ? RowBounds(hwnd, state, index)
                                                           : LabelRect(hwnd, state, index);
            break;
        default:
            *rect = RowBounds(hwnd, state, index);
            break;
        }
        return TRUE;
    }
    case LVM_GETSUBITEMRECT:
    {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        // The rectangle is input here too: top holds the column and left the LVIR_ code. With top
        // 2 and left LVIR_LABEL, the label part of column 2 is asked for. Column 0 is accepted as
        // well.
        if (!rect || !Valid(state, index) || rect->top < 0 || rect->top >= ColumnCount(state))
        {
            return FALSE;
        }
        *rect = SubItemRect(hwnd, state, index, rect->top, rect->left);
        return TRUE;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST:
    {
        // The whole structure is replaced by the result of HitTest, which takes the caller's point
        // as its input. The message decides whether columns are told apart.
        auto* hit = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!hit)
        {
            return -1;
        }
        *hit = HitTest(hwnd, state, hit->pt, message == LVM_SUBITEMHITTEST);
        return hit->iItem;
    }
    case LVM_ENSUREVISIBLE:
        EnsureVisible(hwnd, state, index);
        // The answer tells whether the index names an item, not whether anything was scrolled.
        return Valid(state, index);
    case LVM_SCROLL:
        SetScrollX(hwnd, state, state.scrollX + index);
        // The horizontal position counts pixels but the vertical one counts rows, so the distance
        // is divided by the row height and cut toward zero: with rows of 20 pixels, 50 moves two
        // rows and 15 moves none. The lower bound of 1 avoids dividing by a row height that is
        // still 0.
        SetTop(hwnd, state, state.top + static_cast<int>(lParam) / std::max(1, state.rowHeight));
        return TRUE;
    case LVM_GETTOPINDEX:
        return state.top;
    case LVM_GETCOUNTPERPAGE:
        return RowsPerPage(hwnd, state);
    case LVM_REDRAWITEMS:
        // The last index is inclusive, and both ends are cut to the items there are: with 10
        // items, -2 to 50 invalidates rows 0 to 9.
        for (int i = std::max(0, index); i <= static_cast<int>(lParam) && i < Count(state); ++i)
        {
            InvalidateRow(hwnd, state, i);
        }
        return TRUE;
    case LVM_UPDATE:
        InvalidateRow(hwnd, state, index);
        // Paints at once instead of waiting for the next WM_PAINT from the queue.
        UpdateWindow(hwnd);
        return TRUE;
    default:
        return HandleItems(hwnd, state, message, wParam, lParam);
    }
}
} // namespace
} // namespace list_view

LRESULT ListViewProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    using namespace list_view;
    ListViewState& state = ControlStateOf<ListViewState>(hwnd);
    // LVM_LAST is the value of the highest message defined, so a message added above it must move
    // it, or it would never reach HandleGeometry.
    if (message >= LVM_FIRST && message <= LVM_LAST)
    {
        return HandleGeometry(hwnd, state, message, wParam, lParam);
    }
    // The extent follows the units of the scroll positions: rows for the vertical bar, pixels for
    // the horizontal one.
    if (HandleViewScroll(hwnd, state, message, wParam, lParam,
                         [&](bool vertical)
                         { return vertical ? Count(state) : TotalWidth(state); }))
    {
        return 0;
    }
    if (LRESULT result = 0; HandleViewPaint(hwnd, state, message, wParam, result))
    {
        return result;
    }
    switch (message)
    {
    case WM_CREATE:
        MakeHeader(hwnd, state);
        MeasureRows(hwnd, state);
        UpdateBars(hwnd, state);
        return 0;
    case WM_DESTROY:
        // Without LVS_SHAREIMAGELISTS the control owns its image lists and destroys them here;
        // with it they remain the caller's.
        if (!(Style(hwnd) & LVS_SHAREIMAGELISTS))
        {
            for (HIMAGELIST list : {state.smallImages, state.stateImages})
            {
                if (list)
                {
                    ImageList_Destroy(list);
                }
            }
        }
        // Cleared in both cases, so that no later message finds a handle to a list that may be
        // gone.
        state.smallImages = state.stateImages = nullptr;
        return 0;
    case WM_SETFONT:
        // Only the handle is kept; the font stays the caller's, and WM_DESTROY does not delete it.
        state.font = reinterpret_cast<HFONT>(wParam);
        SendMessageW(state.header, WM_SETFONT, wParam, lParam);
        MeasureRows(hwnd, state);
        UpdateBars(hwnd, state);
        if (lParam)
        {
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state.font);
    case WM_SIZE:
        UpdateBars(hwnd, state);
        return 0;
    case WM_WINDOWPOSCHANGED:
        // Owner-drawn rows are measured again, as the owner may have changed their height.
        MeasureRows(hwnd, state);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
        return HandleMouse(hwnd, state, message, wParam, lParam);
    case WM_CAPTURECHANGED:
        // Losing the capture to another window, or to none, abandons the press. The release of the
        // button also comes through here, but HandleMouse has already taken the pressed row by
        // then.
        if (reinterpret_cast<HWND>(lParam) != hwnd)
        {
            state.pressed = -1;
            state.pressedOnCheck = false;
        }
        return 0;
    case WM_KEYDOWN:
        return HandleKey(hwnd, state, wParam);
    case WM_GETDLGCODE:
        // Inside a dialog the arrow keys would otherwise move the focus between controls and never
        // reach HandleKey.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    {
        // Set before the repaint and the notification, so that both see the new focus.
        state.focused = message == WM_SETFOCUS;
        InvalidateRect(hwnd, nullptr, TRUE);
        NMHDR note;
        Notify(hwnd, state.focused ? NM_SETFOCUS : NM_KILLFOCUS, note);
        return 0;
    }
    case WM_NOTIFY:
        if (lParam && reinterpret_cast<NMHDR*>(lParam)->hwndFrom == state.header)
        {
            return HandleHeaderNotify(hwnd, state, *reinterpret_cast<NMHDR*>(lParam));
        }
        return 0;
    case WM_ENABLE:
    case WM_THEMECHANGED:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}
} // namespace platform::ui::detail
