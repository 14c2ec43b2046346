// The list view's rows: their places, the header above them, scrolling,
// and painting in both looks.

#include "platform/ui/controls/list_view_internal.h"
#include "platform/ui/dc.h"
#include "platform/ui/metrics.h"
#include "platform/ui/theme_internal.h"

#include <algorithm>

namespace platform::ui::detail::list_view
{
namespace
{
// Computes where everything in the list sits, and scrolls and paints it. Positions are derived on
// demand from the scroll position, the row height and the header's current column widths, and
// painting and hit testing use the same rectangle functions, so both agree. MeasureRows sets the
// row height, and UpdateBars brings scroll position, scroll bars and header back in line after a
// change of size or content. Code that alters any of these has to call UpdateBars, as SetTop and
// SetScrollX do, or the header and bars no longer match the rows.
constexpr int kStateIconWidth = 16;
constexpr int kIconGap = 2;
constexpr int kTextPadding = 6;

// Gives 0 without an image list or when its size cannot be read, which makes IconRect collapse so
// the label moves left into its place.
int SmallIconWidth(const ListViewState& state)
{
    int width = 0;
    int height = 0;
    return state.smallImages && ImageList_GetIconSize(state.smallImages, &width, &height) ? width
                                                                                          : 0;
}

COLORREF Background(const ListViewState& state)
{
    return state.bkColor == CLR_NONE ? GetSysColor(COLOR_WINDOW) : state.bkColor;
}

COLORREF TextColour(HWND hwnd, const ListViewState& state)
{
    if (!IsWindowEnabled(hwnd))
    {
        return GetSysColor(COLOR_GRAYTEXT);
    }
    return state.textColor == CLR_NONE ? GetSysColor(COLOR_WINDOWTEXT) : state.textColor;
}

// The order of the tests sets the priority. A disabled list ignores the mouse; a selected row in a
// focused list has a hot variant; a selected row in an unfocused list looks selected only with
// LVS_SHOWSELALWAYS, and otherwise like an unselected one.
int ItemPartState(HWND hwnd, const ListViewState& state, int index)
{
    const bool selected = (state.items[static_cast<std::size_t>(index)].state & LVIS_SELECTED) != 0;
    const bool hot = index == state.hot;
    if (!IsWindowEnabled(hwnd))
    {
        return selected ? LISS_DISABLED : LISS_NORMAL;
    }
    if (selected && state.focused)
    {
        return hot ? LISS_HOTSELECTED : LISS_SELECTED;
    }
    if (selected && (Style(hwnd) & LVS_SHOWSELALWAYS))
    {
        return LISS_SELECTEDNOTFOCUS;
    }
    return hot ? LISS_HOT : LISS_NORMAL;
}

// Paints in layers: background, selection, state image, icon, texts, focus rectangle. Later layers
// lie on top of earlier ones, so the order matters.
void PaintRow(HWND hwnd, HDC dc, ListViewState& state, int index)
{
    const Item& item = state.items[static_cast<std::size_t>(index)];
    RECT bounds = RowBounds(hwnd, state, index);
    const bool selected = (item.state & LVIS_SELECTED) != 0;
    if (Style(hwnd) & LVS_OWNERDRAWFIXED)
    {
        // An owner-drawn row is left entirely to the parent, background included. It gets the
        // whole row's bounds and the item's lParam as itemData.
        DRAWITEMSTRUCT draw;
        draw.CtlType = ODT_LISTVIEW;
        draw.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        draw.itemID = static_cast<UINT>(index);
        draw.itemAction = ODA_DRAWENTIRE;
        draw.itemState = (selected ? ODS_SELECTED : 0) |
                         ((item.state & LVIS_FOCUSED) && state.focused ? ODS_FOCUS : 0) |
                         (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
        draw.hwndItem = hwnd;
        draw.hDC = dc;
        draw.rcItem = bounds;
        draw.itemData = static_cast<ULONG_PTR>(item.param);
        SendMessageW(GetParent(hwnd), WM_DRAWITEM, draw.CtlID, reinterpret_cast<LPARAM>(&draw));
        return;
    }
    HBRUSH background = CreateSolidBrush(Background(state));
    FillRect(dc, &bounds, background);
    DeleteObject(background);
    const int partState = ItemPartState(hwnd, state, index);
    const bool fullRow = (state.exStyle & LVS_EX_FULLROWSELECT) != 0;
    // With full-row selection the highlight spans all columns; otherwise it covers only the label
    // of column 0, leaving the icons outside.
    RECT selection = fullRow ? RECT{ColumnLeft(state, 0), bounds.top,
                                    ColumnLeft(state, 0) + TotalWidth(state), bounds.bottom}
                             : LabelRect(hwnd, state, index);
    if (partState != LISS_NORMAL)
    {
        DrawPart(dc, ThemeClass::ListView, LVP_LISTITEM, partState, selection);
    }
    const UINT stateImage = StateImageOf(item.state);
    if (stateImage > 0 && HasCheckBoxes(state))
    {
        const bool pressed = state.pressed == index && state.pressedOnCheck;
        // State image 1 is an empty box and 2 or higher a checked one. Check boxes take precedence
        // over a state image list.
        DrawPart(dc, ThemeClass::Button, BP_CHECKBOX,
                 CheckBoxState(stateImage >= 2 ? 1 : 0, index == state.hot, pressed,
                               !IsWindowEnabled(hwnd)),
                 StateIconRect(hwnd, state, index));
    }
    else if (stateImage > 0 && state.stateImages)
    {
        RECT box = StateIconRect(hwnd, state, index);
        // State images count from 1, because 0 means none, while image lists count from 0. State
        // image 3 is therefore picture 2.
        ImageList_Draw(state.stateImages, static_cast<int>(stateImage) - 1, dc, box.left, box.top,
                       ILD_TRANSPARENT);
    }
    if (state.smallImages && item.image >= 0)
    {
        RECT icon = IconRect(hwnd, state, index);
        ImageList_Draw(state.smallImages, item.image, dc, icon.left, icon.top, ILD_TRANSPARENT);
    }
    // The selected text colour goes only with the two strong selection looks. A selected row in an
    // unfocused list keeps the normal text colour.
    const bool highlighted = partState == LISS_SELECTED || partState == LISS_HOTSELECTED;
    SetTextColor(dc, highlighted ? SelectedTextColor(true) : TextColour(hwnd, state));
    for (int column = 0; column < ColumnCount(state); ++column)
    {
        if (static_cast<std::size_t>(column) >= item.fields.size())
        {
            // Fields are filled from the left, so the first missing one means that the columns
            // after it are empty too.
            break;
        }
        const std::u16string& text = item.fields[static_cast<std::size_t>(column)];
        RECT cell = column == 0 ? LabelRect(hwnd, state, index)
                                : SubItemRect(hwnd, state, index, column, LVIR_LABEL);
        // These insets apply to the text only, not to the highlight. SetColumnWidth allows for
        // them when it sizes a column to its content.
        cell.left += column == 0 ? kIconGap : kTextPadding;
        cell.right -= kIconGap;
        if (!fullRow && column > 0)
        {
            // Without full-row selection the highlight ends with column 0, so the colour for
            // selected text must not carry over to the other columns.
            SetTextColor(dc, TextColour(hwnd, state));
        }
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &cell,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    // The focus rectangle is drawn only in the classic look.
    if (!IsAppThemed() && (item.state & LVIS_FOCUSED) && state.focused)
    {
        DrawFocusRect(dc, &selection);
    }
}
} // namespace

// A missing or hidden header takes no space, so the rows then start at the top of the client area.
int HeaderHeight(HWND, const ListViewState& state)
{
    if (!state.header || !IsWindowVisible(state.header))
    {
        return 0;
    }
    RECT rect;
    GetWindowRect(state.header, &rect);
    return rect.bottom - rect.top;
}

// The header is the only place where columns are counted, so this sends a message on each call.
// Without a header there are no columns.
int ColumnCount(const ListViewState& state)
{
    return state.header ? static_cast<int>(SendMessageW(state.header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

int ColumnWidth(const ListViewState& state, int column)
{
    HDITEMW item;
    item.mask = HDI_WIDTH;
    return SendMessageW(state.header, HDM_GETITEMW, static_cast<WPARAM>(column),
                        reinterpret_cast<LPARAM>(&item))
               ? item.cxy
               : 0;
}

int TotalWidth(const ListViewState& state)
{
    int total = 0;
    for (int c = 0; c < ColumnCount(state); ++c)
    {
        total += ColumnWidth(state, c);
    }
    return total;
}

// The result is in client coordinates and negative for columns scrolled off to the left. With
// widths of 100 and 50 and scrollX at 30, column 0 starts at -30 and column 1 at 70.
int ColumnLeft(const ListViewState& state, int column)
{
    int left = -state.scrollX;
    for (int c = 0; c < column; ++c)
    {
        left += ColumnWidth(state, c);
    }
    return left;
}

RECT RowArea(HWND hwnd, const ListViewState& state)
{
    RECT client = Client(hwnd);
    // In a window lower than its header the area becomes empty rather than inverted.
    client.top = std::min(client.bottom, static_cast<LONG>(HeaderHeight(hwnd, state)));
    return client;
}

// Counts only rows that fit completely: 205 pixels at a height of 20 give 10. It is at least 1, so
// paging still moves in a tiny window, and the inner max avoids dividing by zero while no row
// height is set.
int RowsPerPage(HWND hwnd, const ListViewState& state)
{
    RECT area = RowArea(hwnd, state);
    return std::max(1, static_cast<int>(area.bottom - area.top) / std::max(1, state.rowHeight));
}

// The result is not limited to the window. With a header of 24, top at 5 and rows of 18, row 7
// starts at 60, and row 4 at 6, behind the header.
int RowTop(HWND hwnd, const ListViewState& state, int index)
{
    return HeaderHeight(hwnd, state) + (index - state.top) * state.rowHeight;
}

RECT RowBounds(HWND hwnd, const ListViewState& state, int index)
{
    const int top = RowTop(hwnd, state, index);
    const int left = ColumnLeft(state, 0);
    return RECT{left, top, left + TotalWidth(state), top + state.rowHeight};
}

// When neither check boxes nor state images are in use the rectangle has no width, which IconRect
// takes as the sign that the space is free.
RECT StateIconRect(HWND hwnd, const ListViewState& state, int index)
{
    const int top = RowTop(hwnd, state, index);
    const int left = ColumnLeft(state, 0) + kIconGap;
    const bool shown = HasCheckBoxes(state) || state.stateImages;
    return RECT{left, top, left + (shown ? kStateIconWidth : 0), top + state.rowHeight};
}

RECT IconRect(HWND hwnd, const ListViewState& state, int index)
{
    RECT box = StateIconRect(hwnd, state, index);
    // With a state icon the image starts right after it, at 18 in an unscrolled list; without one
    // it starts at the column's edge, without the gap.
    const int left = box.right > box.left ? box.right : ColumnLeft(state, 0);
    return RECT{left, box.top, left + SmallIconWidth(state), box.bottom};
}

RECT LabelRect(HWND hwnd, const ListViewState& state, int index)
{
    RECT icon = IconRect(hwnd, state, index);
    const int right = ColumnLeft(state, 0) + ColumnWidth(state, 0);
    // In a column too narrow for its icons the left edge is held at the right one, so the label
    // gets empty rather than inverted.
    return RECT{std::min(icon.right, static_cast<LONG>(right)), icon.top, right, icon.bottom};
}

RECT SubItemRect(HWND hwnd, const ListViewState& state, int index, int column, int code)
{
    if (column == 0)
    {
        switch (code)
        {
        case LVIR_ICON:
            return IconRect(hwnd, state, index);
        case LVIR_LABEL:
            return LabelRect(hwnd, state, index);
        default:
            return RowBounds(hwnd, state, index); // column 0's bounds are the whole row
        }
    }
    // Other columns have no icon of their own, so their whole cell is returned whatever part was
    // asked for.
    const int top = RowTop(hwnd, state, index);
    const int left = ColumnLeft(state, column);
    return RECT{left, top, left + ColumnWidth(state, column), top + state.rowHeight};
}

// Narrows the point down step by step: above or below the rows, then the row, the column, and
// finally the part inside column 0. With subItems the column hit is reported; without it the
// sub-item is 0, and other columns count as a hit only with full-row selection.
LVHITTESTINFO HitTest(HWND hwnd, const ListViewState& state, POINT point, bool subItems)
{
    LVHITTESTINFO hit;
    hit.pt = point;
    RECT area = RowArea(hwnd, state);
    if (point.y < area.top)
    {
        hit.flags = LVHT_ABOVE;
        return hit;
    }
    if (point.y >= area.bottom)
    {
        hit.flags = LVHT_BELOW;
        return hit;
    }
    // With the rows starting at 24, a height of 20 and top at 3, y = 70 is 46 pixels down, two
    // full rows, and so row 5.
    const int index = state.top + (point.y - area.top) / std::max(1, state.rowHeight);
    if (!Valid(state, index))
    {
        hit.flags = LVHT_NOWHERE;
        return hit;
    }
    int column = -1;
    for (int c = 0; c < ColumnCount(state); ++c)
    {
        const int left = ColumnLeft(state, c);
        if (point.x >= left && point.x < left + ColumnWidth(state, c))
        {
            column = c;
            break;
        }
    }
    if (column < 0)
    {
        hit.flags = point.x < 0 ? LVHT_TOLEFT : LVHT_NOWHERE;
        return hit;
    }
    // Only x needs testing, because the row is already known. The small gap left of a state icon
    // belongs to neither icon and counts as label.
    auto inside = [&](const RECT& r) { return point.x >= r.left && point.x < r.right; };
    if (column == 0)
    {
        hit.flags = inside(StateIconRect(hwnd, state, index)) ? LVHT_ONITEMSTATEICON
                    : inside(IconRect(hwnd, state, index))    ? LVHT_ONITEMICON
                                                              : LVHT_ONITEMLABEL;
    }
    else
    {
        hit.flags =
            (subItems || (state.exStyle & LVS_EX_FULLROWSELECT)) ? LVHT_ONITEMLABEL : LVHT_NOWHERE;
    }
    if (hit.flags != LVHT_NOWHERE)
    {
        hit.iItem = index;
        hit.iSubItem = subItems ? column : 0;
    }
    return hit;
}

// The height is the largest of the text plus 4 pixels, the small images and, with check boxes, 16.
// It has to be called again whenever one of these changes.
void MeasureRows(HWND hwnd, ListViewState& state)
{
    int height = FontHeight(hwnd, state.font) + 4;
    int width = 0;
    int imageHeight = 0;
    if (state.smallImages && ImageList_GetIconSize(state.smallImages, &width, &imageHeight))
    {
        height = std::max(height, imageHeight);
    }
    if (HasCheckBoxes(state))
    {
        height = std::max(height, 16);
    }
    if (Style(hwnd) & LVS_OWNERDRAWFIXED)
    {
        MEASUREITEMSTRUCT measure;
        measure.CtlType = ODT_LISTVIEW;
        measure.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        // The parent receives the computed height as a suggestion. If it leaves the value alone
        // that height stays; otherwise its answer wins, even when smaller.
        measure.itemHeight = static_cast<UINT>(height);
        SendMessageW(GetParent(hwnd), WM_MEASUREITEM, measure.CtlID,
                     reinterpret_cast<LPARAM>(&measure));
        height = static_cast<int>(measure.itemHeight);
    }
    if (height != state.rowHeight)
    {
        state.rowHeight = std::max(1, height);
        UpdateBars(hwnd, state);
        InvalidateRect(hwnd, nullptr, TRUE);
    }
}

void LayOutHeader(HWND hwnd, ListViewState& state)
{
    if (!state.header)
    {
        return;
    }
    RECT client = Client(hwnd);
    // The area starts at -scrollX so that the titles move sideways together with the columns below
    // them. It reaches past the wider of the client area and all columns, so the header also
    // covers the space after the last column.
    RECT area{-state.scrollX, 0, std::max(client.right, static_cast<LONG>(TotalWidth(state))) + 2,
              client.bottom};
    HDLAYOUT layout;
    WINDOWPOS pos;
    layout.prc = &area;
    layout.pwpos = &pos;
    // The header does not move itself here; it only works out its place and height within the area
    // and writes them to pos, which SetWindowPos then applies.
    SendMessageW(state.header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
    SetWindowPos(state.header, nullptr, pos.x, pos.y, pos.cx, pos.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void UpdateBars(HWND hwnd, ListViewState& state)
{
    // Showing or hiding a bar resizes the client area, and that can lead back here before the
    // first call is done. The flag makes such nested calls return at once.
    if (state.updatingBars || (Style(hwnd) & LVS_NOSCROLL))
    {
        return;
    }
    state.updatingBars = true;
    // Showing one bar narrows the client area and may call for the other.
    for (int pass = 0; pass < 2; ++pass)
    {
        RECT client = Client(hwnd);
        const int rows = RowsPerPage(hwnd, state);
        const bool vertical = Count(state) > rows;
        const bool horizontal = TotalWidth(state) > client.right;
        ShowScrollBar(hwnd, SB_VERT, vertical);
        ShowScrollBar(hwnd, SB_HORZ, horizontal);
    }
    RECT client = Client(hwnd);
    const int rows = RowsPerPage(hwnd, state);
    // Pulls the position back if the content shrank or the window grew. With 10 rows per page, 50
    // items allow a top of up to 40; when only 12 remain it drops to 2.
    state.top = std::clamp(state.top, 0, std::max(0, Count(state) - rows));
    state.scrollX = std::clamp(state.scrollX, 0,
                               std::max(0, TotalWidth(state) - static_cast<int>(client.right)));
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    if (Style(hwnd) & WS_VSCROLL)
    {
        // Windows limits the position to nMax - nPage + 1. For 50 items and 10 rows that is 49 -
        // 10 + 1 = 40, the same limit as the clamp above.
        info.nMax = std::max(0, Count(state) - 1);
        info.nPage = static_cast<UINT>(rows);
        info.nPos = state.top;
        SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
    }
    if (Style(hwnd) & WS_HSCROLL)
    {
        info.nMax = std::max(0, TotalWidth(state) - 1);
        info.nPage = static_cast<UINT>(client.right);
        info.nPos = state.scrollX;
        SetScrollInfo(hwnd, SB_HORZ, &info, TRUE);
    }
    LayOutHeader(hwnd, state);
    state.updatingBars = false;
}

// Limits the row so that the last page stays full, and does nothing if the position is unchanged,
// which avoids needless repaints while scrolling against either end.
void SetTop(HWND hwnd, ListViewState& state, int top)
{
    top = std::clamp(top, 0, std::max(0, Count(state) - RowsPerPage(hwnd, state)));
    if (top != state.top)
    {
        state.top = top;
        UpdateBars(hwnd, state);
        InvalidateRect(hwnd, nullptr, TRUE);
    }
}

void SetScrollX(HWND hwnd, ListViewState& state, int x)
{
    RECT client = Client(hwnd);
    x = std::clamp(x, 0, std::max(0, TotalWidth(state) - static_cast<int>(client.right)));
    if (x != state.scrollX)
    {
        state.scrollX = x;
        // Also moves the header, which would otherwise stay behind while the columns scroll.
        UpdateBars(hwnd, state);
        InvalidateRect(hwnd, nullptr, TRUE);
    }
}

// Scrolls no further than needed: a row above the page becomes the first one and a row below it
// the last complete one. With 10 rows per page, row 25 sets top to 16, and rows 16 to 25 are
// shown.
void EnsureVisible(HWND hwnd, ListViewState& state, int index)
{
    if (!Valid(state, index))
    {
        return;
    }
    const int rows = RowsPerPage(hwnd, state);
    if (index < state.top)
    {
        SetTop(hwnd, state, index);
    }
    else if (index >= state.top + rows)
    {
        SetTop(hwnd, state, index - rows + 1);
    }
}

void InvalidateRow(HWND hwnd, const ListViewState& state, int index)
{
    if (!Valid(state, index))
    {
        return;
    }
    RECT row = RowBounds(hwnd, state, index);
    RECT client = Client(hwnd);
    // The row is repainted over the full client width, not just the width of its columns.
    row.left = 0;
    row.right = client.right;
    InvalidateRect(hwnd, &row, TRUE);
}

void Erase(HWND hwnd, HDC dc, const ListViewState& state)
{
    FillClient(hwnd, dc, Background(state));
}

void Paint(HWND hwnd, HDC dc, ListViewState& state, bool erase)
{
    if (erase)
    {
        // The rows fill only their own bounds, so the space right of the last column and below the
        // last row gets its background here.
        Erase(hwnd, dc, state);
    }
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(state.font));
    SetBkMode(dc, TRANSPARENT);
    RECT area = RowArea(hwnd, state);
    const int saved = SaveDC(dc);
    // Keeps the rows, including those the parent draws itself, from painting over the header.
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    // One row more than a full page is painted for the one cut off at the bottom. With top at 5
    // and 10 rows per page these are rows 5 to 15.
    const int last = std::min(Count(state), state.top + RowsPerPage(hwnd, state) + 1);
    for (int i = state.top; i < last; ++i)
    {
        PaintRow(hwnd, dc, state, i);
    }
    // Removes the clipping and the text colours set by PaintRow. The old font was replaced before
    // SaveDC, so it has to be put back separately.
    RestoreDC(dc, saved);
    SelectObject(dc, oldFont);
}
} // namespace platform::ui::detail::list_view
