// The list box's rows: their heights and places, scrolling, and painting.

#include "platform/ui/controls/list_box_internal.h"
#include "platform/ui/metrics.h"

#include <algorithm>

namespace platform::ui::detail::list_box
{
namespace
{
// Works out where rows lie from the top row, the row heights and the client size, and scrolls and
// paints by that. Places are computed anew from ListBoxState on each call, with state.top as the
// row at the client's upper edge. A vertical scroll ends in SetTop, which keeps top between 0 and
// MaxTop and has Changed refresh bars and picture. Lists with LBS_MULTICOLUMN fill column after
// column and scroll sideways by whole columns; other lists scroll by rows, and sideways by pixels.
constexpr int kTextPadding = 2;

int ColumnWidth(HWND hwnd, const ListBoxState& state)
{
    RECT client = Client(hwnd);
    return state.columnWidth > 0 ? state.columnWidth
                                 : std::max(1, (client.right - client.left) / 2);
}
} // namespace

// An index outside the list gets the common height, so ItemRect can also answer for row 0 of an
// empty list.
int HeightOf(HWND hwnd, const ListBoxState& state, int index)
{
    return IsVariable(hwnd) && index >= 0 && index < Count(state) ? state.items[index].height
                                                                  : state.itemHeight;
}

// Asks the owner for a row's height (owner-drawn lists).
int Measure(HWND hwnd, const ListBoxState& state, int index, ULONG_PTR data)
{
    MEASUREITEMSTRUCT measure;
    measure.CtlType = state.combo ? ODT_COMBOBOX : ODT_LISTBOX;
    measure.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
    measure.itemID = static_cast<UINT>(index);
    // Filled in before asking, so an owner that leaves the field alone gets the current row
    // height.
    measure.itemHeight = static_cast<UINT>(state.itemHeight);
    measure.itemData = data;
    SendMessageW(GetParent(hwnd), WM_MEASUREITEM, measure.CtlID,
                 reinterpret_cast<LPARAM>(&measure));
    return static_cast<int>(measure.itemHeight);
}

int RowsPerColumn(HWND hwnd, const ListBoxState& state)
{
    RECT client = Client(hwnd);
    // Only whole rows count: a client height of 100 with rows of 16 gives 6. Both lower limits of
    // 1 protect divisions, the inner one here and the outer one in callers that divide by the
    // result.
    return std::max(1, (client.bottom - client.top) / std::max(1, state.itemHeight));
}

// The rows that fit wholly from the top row down.
int VisibleRows(HWND hwnd, const ListBoxState& state)
{
    if (IsColumns(hwnd))
    {
        RECT client = Client(hwnd);
        int columns = std::max(1, (client.right - client.left) / ColumnWidth(hwnd, state));
        // Counts the places in the whole columns that fit, whether or not there are items for
        // them.
        return columns * RowsPerColumn(hwnd, state);
    }
    RECT client = Client(hwnd);
    int room = client.bottom - client.top;
    int rows = 0;
    for (int i = state.top; i < Count(state); ++i)
    {
        room -= HeightOf(hwnd, state, i);
        if (room < 0)
        {
            break;
        }
        ++rows;
    }
    // Either no row follows top, and the room is divided by the common height, or the first row
    // alone is too tall, and the negative room ends as 1.
    if (rows == 0)
    {
        rows = std::max(1, room / std::max(1, state.itemHeight));
    }
    return std::max(1, rows);
}

int MaxTop(HWND hwnd, const ListBoxState& state)
{
    if (IsColumns(hwnd))
    {
        int rows = RowsPerColumn(hwnd, state);
        int lastColumn = std::max(0, (Count(state) - 1) / rows);
        RECT client = Client(hwnd);
        int shown = std::max(1, (client.right - client.left) / ColumnWidth(hwnd, state));
        // With 50 items, 6 rows per column and 2 columns shown, the last column is 8, so the first
        // column may be at most 7 and the top row 42. The result is a multiple of rows.
        return std::max(0, lastColumn - shown + 1) * rows;
    }
    // The highest top row that still fills the list to its end.
    RECT client = Client(hwnd);
    int room = client.bottom - client.top;
    // Walks up from the end while rows still fit: 20 rows of 16 in a height of 100 leave room for
    // 6, so the top is 14.
    int top = Count(state);
    while (top > 0 && room - HeightOf(hwnd, state, top - 1) >= 0)
    {
        room -= HeightOf(hwnd, state, top - 1);
        --top;
    }
    // If not even the last row fits, the walk stops at the count itself; the limit makes the last
    // row the top instead.
    return std::min(top, std::max(0, Count(state) - 1));
}

RECT ItemRect(HWND hwnd, const ListBoxState& state, int index)
{
    RECT client = Client(hwnd);
    if (IsColumns(hwnd))
    {
        int rows = RowsPerColumn(hwnd, state);
        int width = ColumnWidth(hwnd, state);
        // Plain division would round toward zero and put rows just before top into column 0. With
        // top 12 and 6 rows, index 11 gives column -1 and row 5, and index 5 gives column -2 and
        // row 5.
        int column = (index - state.top) >= 0 ? (index - state.top) / rows
                                              : -1 - (state.top - index - 1) / rows;
        int row = index - state.top - column * rows;
        return RECT{column * width, row * state.itemHeight, (column + 1) * width,
                    (row + 1) * state.itemHeight};
    }
    int y = 0;
    if (index >= state.top)
    {
        for (int i = state.top; i < index; ++i)
        {
            y += HeightOf(hwnd, state, i);
        }
    }
    else
    {
        // Rows above the top get negative places, found by adding up the heights in between.
        for (int i = index; i < state.top; ++i)
        {
            y -= HeightOf(hwnd, state, i);
        }
    }
    // A row is as wide as the horizontal extent when that exceeds the client, and the whole
    // rectangle moves left by the scroll offset.
    int width = std::max(static_cast<int>(client.right), state.horizontalExtent);
    return RECT{-state.horizontalOffset, y, width - state.horizontalOffset,
                y + HeightOf(hwnd, state, index)};
}

// The row at a client point; outside tells whether the point lies past the rows.
int IndexAt(HWND hwnd, const ListBoxState& state, POINT point, bool* outside)
{
    RECT client = Client(hwnd);
    *outside = point.x < client.left || point.x >= client.right || point.y < client.top ||
               point.y >= client.bottom;
    if (state.items.empty())
    {
        *outside = true;
        return 0;
    }
    // One more than the rows that fit wholly, so that a row cut off by the lower edge can be hit
    // as well.
    int last = std::min(Count(state), state.top + VisibleRows(hwnd, state) + 1);
    for (int i = state.top; i < last; ++i)
    {
        RECT r = ItemRect(hwnd, state, i);
        if (point.y >= r.top && point.y < r.bottom &&
            (!IsColumns(hwnd) || (point.x >= r.left && point.x < r.right)))
        {
            return i;
        }
    }
    *outside = true;
    // Above the client this names the row before the top one, otherwise the last row looked at, so
    // a drag past an edge can bring the next row into view. The clamp keeps the result an existing
    // row.
    int nearest = point.y < 0 ? state.top - 1 : last - 1;
    return std::clamp(nearest, 0, Count(state) - 1);
}

void UpdateBars(HWND hwnd, const ListBoxState& state)
{
    LONG style = Style(hwnd);
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    if (IsColumns(hwnd))
    {
        if (style & WS_HSCROLL)
        {
            int rows = RowsPerColumn(hwnd, state);
            RECT client = Client(hwnd);
            // This bar counts columns, not rows; Scroll multiplies a tracked position by the rows
            // per column to get back to a row.
            info.nMax = std::max(0, (Count(state) - 1) / rows);
            info.nPage = static_cast<UINT>(
                std::max(1, (client.right - client.left) / ColumnWidth(hwnd, state)));
            info.nPos = state.top / rows;
            SetScrollInfo(hwnd, SB_HORZ, &info, TRUE);
        }
        return;
    }
    if (style & WS_VSCROLL)
    {
        // The maximum is inclusive. With 20 rows and 6 visible the range ends at 19 and the page
        // is 6, so the thumb stops at 14, the same row that MaxTop gives.
        info.nMax = std::max(0, Count(state) - 1);
        info.nPage = static_cast<UINT>(VisibleRows(hwnd, state));
        info.nPos = state.top;
        SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
    }
    if (style & WS_HSCROLL)
    {
        RECT client = Client(hwnd);
        // In a plain list the horizontal bar counts pixels, with the client width as its page.
        info.nMax = std::max(0, state.horizontalExtent - 1);
        info.nPage = static_cast<UINT>(client.right - client.left);
        info.nPos = state.horizontalOffset;
        SetScrollInfo(hwnd, SB_HORZ, &info, TRUE);
    }
}

void Changed(HWND hwnd, const ListBoxState& state)
{
    UpdateBars(hwnd, state);
    InvalidateRect(hwnd, nullptr, TRUE);
}

void SetTop(HWND hwnd, ListBoxState& state, int top)
{
    top = std::clamp(top, 0, MaxTop(hwnd, state));
    if (IsColumns(hwnd))
    {
        int rows = RowsPerColumn(hwnd, state);
        // Goes back to the start of the column, so that a column begins at the top edge: with 6
        // rows per column, 15 becomes 12.
        top = top / rows * rows;
    }
    // Nothing is redrawn when the top stays the same; callers with other changes to show must
    // invalidate themselves.
    if (top != state.top)
    {
        state.top = top;
        Changed(hwnd, state);
    }
}

void ScrollIntoView(HWND hwnd, ListBoxState& state, int index)
{
    if (index < 0 || index >= Count(state))
    {
        return;
    }
    if (index < state.top)
    {
        SetTop(hwnd, state, index);
        return;
    }
    int visible = VisibleRows(hwnd, state);
    if (index >= state.top + visible)
    {
        if (IsColumns(hwnd))
        {
            int rows = RowsPerColumn(hwnd, state);
            // Makes the row's column the last one shown: row 20 with 6 rows per column and 12
            // visible gives column 3 - 2 + 1 = 2, so top becomes 12.
            SetTop(hwnd, state, (index / rows - visible / rows + 1) * rows);
            return;
        }
        int top = index;
        RECT client = Client(hwnd);
        // Puts the row at the lower edge and fills the room above it upwards. With rows of 16 in a
        // height of 100, row 20 leaves 84, five more rows fit, and top becomes 15.
        int room = client.bottom - client.top - HeightOf(hwnd, state, index);
        while (top > 0 && room - HeightOf(hwnd, state, top - 1) >= 0)
        {
            room -= HeightOf(hwnd, state, top - 1);
            --top;
        }
        SetTop(hwnd, state, top);
    }
}

void Scroll(HWND hwnd, ListBoxState& state, int bar, WORD code, int track)
{
    if (bar == SB_HORZ && !IsColumns(hwnd))
    {
        RECT client = Client(hwnd);
        const int width = client.right - client.left;
        // An extent of 500 in a width of 200 allows offsets up to 300; an extent that fits allows
        // just 0.
        const int maxOffset = std::max(0, state.horizontalExtent - width);
        int offset = state.horizontalOffset;
        switch (code)
        {
        case SB_LINELEFT:
            // A line step sideways is one row height in pixels.
            offset -= state.itemHeight;
            break;
        case SB_LINERIGHT:
            offset += state.itemHeight;
            break;
        case SB_PAGELEFT:
            offset -= width;
            break;
        case SB_PAGERIGHT:
            offset += width;
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            offset = track;
            break;
        default:
            return;
        }
        offset = std::clamp(offset, 0, maxOffset);
        if (offset != state.horizontalOffset)
        {
            state.horizontalOffset = offset;
            Changed(hwnd, state);
        }
        return;
    }
    const int step = IsColumns(hwnd) ? RowsPerColumn(hwnd, state) : 1;
    // Columns page by all that is shown, while a plain list keeps one row of the old page in view.
    const int page =
        IsColumns(hwnd) ? VisibleRows(hwnd, state) : std::max(1, VisibleRows(hwnd, state) - 1);
    // The tracked position counts steps of the bar, so in columns of 6 rows position 3 means row
    // 18. Without a resulting position the list stays put.
    if (const std::optional<int> top = ScrolledPosition(code, state.top, step, page, track * step,
                                                        [&] { return Count(state); }))
    {
        SetTop(hwnd, state, *top);
    }
}

void Paint(HWND hwnd, HDC dc, ListBoxState& state)
{
    RECT client = Client(hwnd);
    // Comes before the text colour is read, because the sink or the parent may set colours in the
    // device context while supplying the brush.
    HBRUSH background =
        state.combo ? state.combo->ListColors(dc) : AskParentColors(hwnd, dc, WM_CTLCOLORLISTBOX);
    FillRect(dc, &client, background);
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(state.font));
    SetBkMode(dc, TRANSPARENT);
    // Read once before the loop, since drawing a selected row changes the colour in the device
    // context.
    const COLORREF text = IsWindowEnabled(hwnd) ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
    // Includes the row that the lower edge cuts off.
    const int last = std::min(Count(state), state.top + VisibleRows(hwnd, state) + 1);
    for (int i = state.top; i < last; ++i)
    {
        RECT r = ItemRect(hwnd, state, i);
        const bool selected = IsSelected(hwnd, state, i) && !(Style(hwnd) & LBS_NOSEL);
        // A combo box's dropped list shows its current row by the highlight alone, without a focus
        // frame.
        const bool caret = state.focused && i == state.caret && !state.combo;
        if (IsOwnerDrawn(hwnd))
        {
            DRAWITEMSTRUCT item;
            item.CtlType = state.combo ? ODT_COMBOBOX : ODT_LISTBOX;
            item.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
            item.itemID = static_cast<UINT>(i);
            item.itemAction = ODA_DRAWENTIRE;
            item.itemState = (selected ? ODS_SELECTED : 0) | (caret ? ODS_FOCUS : 0) |
                             (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
            item.hwndItem = hwnd;
            item.hDC = dc;
            item.rcItem = r;
            item.itemData = state.items[i].data;
            // The owner draws the whole row, including highlight and focus, from the state flags,
            // so the standard drawing below is skipped.
            SendMessageW(GetParent(hwnd), WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
            continue;
        }
        if (selected)
        {
            FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        }
        SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text);
        RECT textRect{r.left + kTextPadding, r.top, r.right, r.bottom};
        UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
        if (Style(hwnd) & LBS_USETABSTOPS)
        {
            format |= DT_EXPANDTABS;
        }
        DrawTextW(dc, state.items[i].text.c_str(), static_cast<int>(state.items[i].text.size()),
                  &textRect, format);
        if (caret)
        {
            DrawFocusRect(dc, &r);
        }
    }
    // The caller's font goes back into the device context, so the list's font doesn't stay
    // selected there.
    SelectObject(dc, oldFont);
}
} // namespace platform::ui::detail::list_box
