// The list-box control, also the drop-down list of the combo box.

#include "platform/ui/controls/list_box.h"

#include "platform/base/case.h"
#include "platform/ui/controls/control_util.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"

#include <algorithm>
#include <cstring>

namespace platform::ui::detail
{
namespace
{
constexpr int kTextPadding = 2;
constexpr int kWheelRows = 3;
constexpr int kMaxItemHeight = 255;

struct Item
{
    std::u16string text;
    ULONG_PTR data = 0;
    int height = 0; // rows of an LBS_OWNERDRAWVARIABLE list
    bool selected = false;
};

struct ListBoxState : ControlState
{
    std::vector<Item> items;
    HFONT font = nullptr;
    int itemHeight = 0;
    int top = 0;
    int selection = -1; // lists of single selection
    int caret = -1;
    int anchor = -1;
    int horizontalExtent = 0;
    int horizontalOffset = 0;
    int columnWidth = 0;
    bool focused = false;
    bool tracking = false;
    int selectionAtPress = -1;
    ComboListSink* combo = nullptr; // set for a combo box's own list
};

LONG Style(HWND hwnd)
{
    return StyleOf(hwnd);
}

bool IsMultiple(HWND hwnd)
{
    return (Style(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}

bool IsVariable(HWND hwnd)
{
    return (Style(hwnd) & LBS_OWNERDRAWVARIABLE) != 0;
}

bool IsOwnerDrawn(HWND hwnd)
{
    return (Style(hwnd) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
}

bool HasStrings(HWND hwnd)
{
    return !IsOwnerDrawn(hwnd) || (Style(hwnd) & LBS_HASSTRINGS);
}

bool IsColumns(HWND hwnd)
{
    return (Style(hwnd) & LBS_MULTICOLUMN) != 0;
}

bool Valid(const ListBoxState& state, WPARAM index)
{
    return static_cast<int>(index) >= 0 &&
           static_cast<int>(index) < static_cast<int>(state.items.size());
}

int Count(const ListBoxState& state)
{
    return static_cast<int>(state.items.size());
}

RECT Client(HWND hwnd)
{
    RECT client;
    GetClientRect(hwnd, &client);
    return client;
}

int HeightOf(HWND hwnd, const ListBoxState& state, int index)
{
    return IsVariable(hwnd) && index >= 0 && index < Count(state) ? state.items[index].height
                                                                  : state.itemHeight;
}

int FontHeight(HWND hwnd, HFONT font)
{
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, ControlFont(font));
    TEXTMETRICW metrics;
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return metrics.tmHeight;
}

// Asks the owner for a row's height (owner-drawn lists).
int Measure(HWND hwnd, const ListBoxState& state, int index, ULONG_PTR data)
{
    MEASUREITEMSTRUCT measure;
    measure.CtlType = state.combo ? ODT_COMBOBOX : ODT_LISTBOX;
    measure.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
    measure.itemID = static_cast<UINT>(index);
    measure.itemHeight = static_cast<UINT>(state.itemHeight);
    measure.itemData = data;
    SendMessageW(GetParent(hwnd), WM_MEASUREITEM, measure.CtlID,
                 reinterpret_cast<LPARAM>(&measure));
    return static_cast<int>(measure.itemHeight);
}

int RowsPerColumn(HWND hwnd, const ListBoxState& state)
{
    RECT client = Client(hwnd);
    return std::max(1, (client.bottom - client.top) / std::max(1, state.itemHeight));
}

int ColumnWidth(HWND hwnd, const ListBoxState& state)
{
    RECT client = Client(hwnd);
    return state.columnWidth > 0 ? state.columnWidth
                                 : std::max(1, (client.right - client.left) / 2);
}

// The rows that fit wholly from the top row down.
int VisibleRows(HWND hwnd, const ListBoxState& state)
{
    if (IsColumns(hwnd))
    {
        RECT client = Client(hwnd);
        int columns = std::max(1, (client.right - client.left) / ColumnWidth(hwnd, state));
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
        return std::max(0, lastColumn - shown + 1) * rows;
    }
    // The highest top row that still fills the list to its end.
    RECT client = Client(hwnd);
    int room = client.bottom - client.top;
    int top = Count(state);
    while (top > 0 && room - HeightOf(hwnd, state, top - 1) >= 0)
    {
        room -= HeightOf(hwnd, state, top - 1);
        --top;
    }
    return std::min(top, std::max(0, Count(state) - 1));
}

RECT ItemRect(HWND hwnd, const ListBoxState& state, int index)
{
    RECT client = Client(hwnd);
    if (IsColumns(hwnd))
    {
        int rows = RowsPerColumn(hwnd, state);
        int width = ColumnWidth(hwnd, state);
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
        for (int i = index; i < state.top; ++i)
        {
            y -= HeightOf(hwnd, state, i);
        }
    }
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
        info.nMax = std::max(0, Count(state) - 1);
        info.nPage = static_cast<UINT>(VisibleRows(hwnd, state));
        info.nPos = state.top;
        SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
    }
    if (style & WS_HSCROLL)
    {
        RECT client = Client(hwnd);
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
        top = top / rows * rows;
    }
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
            SetTop(hwnd, state, (index / rows - visible / rows + 1) * rows);
            return;
        }
        int top = index;
        RECT client = Client(hwnd);
        int room = client.bottom - client.top - HeightOf(hwnd, state, index);
        while (top > 0 && room - HeightOf(hwnd, state, top - 1) >= 0)
        {
            room -= HeightOf(hwnd, state, top - 1);
            --top;
        }
        SetTop(hwnd, state, top);
    }
}

void Notify(HWND hwnd, const ListBoxState& state, WORD code)
{
    if (state.combo)
    {
        state.combo->ListNotified(code);
    }
    else if (Style(hwnd) & LBS_NOTIFY)
    {
        NotifyParent(hwnd, code);
    }
}

bool IsSelected(HWND hwnd, const ListBoxState& state, int index)
{
    return IsMultiple(hwnd) ? state.items[index].selected : index == state.selection;
}

void SetCaret(HWND hwnd, ListBoxState& state, int index)
{
    state.caret = index;
    ScrollIntoView(hwnd, state, index);
    InvalidateRect(hwnd, nullptr, TRUE);
}

// Shifts the remembered rows when a row comes in (delta 1) or goes (delta -1).
void ShiftIndexes(ListBoxState& state, int at, int delta)
{
    for (int* index : {&state.selection, &state.caret, &state.anchor})
    {
        if (*index == at && delta < 0)
        {
            *index = -1;
        }
        else if (*index >= at)
        {
            *index += delta;
        }
    }
}

LRESULT Insert(HWND hwnd, ListBoxState& state, int index, LPARAM value, bool sorted)
{
    Item item;
    if (HasStrings(hwnd))
    {
        item.text = value ? std::u16string(reinterpret_cast<LPCWSTR>(value)) : std::u16string();
    }
    else
    {
        item.data = static_cast<ULONG_PTR>(value);
    }
    if (sorted && HasStrings(hwnd))
    {
        auto position = std::upper_bound(state.items.begin(), state.items.end(), item.text,
                                         [](const std::u16string& text, const Item& other)
                                         { return base::CompareNoCase(text, other.text) < 0; });
        index = static_cast<int>(position - state.items.begin());
    }
    else if (index < 0)
    {
        index = Count(state);
    }
    else if (index > Count(state))
    {
        return LB_ERR;
    }
    item.height = state.itemHeight;
    if (IsVariable(hwnd))
    {
        item.height = Measure(hwnd, state, index, item.data);
    }
    state.items.insert(state.items.begin() + index, std::move(item));
    ShiftIndexes(state, index, 1);
    Changed(hwnd, state);
    return index;
}

LRESULT Delete(HWND hwnd, ListBoxState& state, WPARAM index)
{
    if (!Valid(state, index))
    {
        return LB_ERR;
    }
    state.items.erase(state.items.begin() + static_cast<int>(index));
    ShiftIndexes(state, static_cast<int>(index), -1);
    state.top = std::clamp(state.top, 0, MaxTop(hwnd, state));
    Changed(hwnd, state);
    return Count(state);
}

void Reset(HWND hwnd, ListBoxState& state)
{
    state.items.clear();
    state.top = 0;
    state.selection = state.caret = state.anchor = -1;
    state.horizontalOffset = 0;
    Changed(hwnd, state);
}

void SelectRange(ListBoxState& state, int first, int last, bool selected)
{
    if (first > last)
    {
        std::swap(first, last);
    }
    for (int i = std::max(first, 0); i <= last && i < Count(state); ++i)
    {
        state.items[i].selected = selected;
    }
}

void SelectOnly(HWND hwnd, ListBoxState& state, int index)
{
    if (IsMultiple(hwnd))
    {
        SelectRange(state, 0, Count(state) - 1, false);
        if (index >= 0)
        {
            state.items[index].selected = true;
        }
    }
    else
    {
        state.selection = index;
    }
}

LRESULT Find(const ListBoxState& state, WPARAM start, LPARAM text, bool exact)
{
    if (!text || state.items.empty())
    {
        return LB_ERR;
    }
    std::u16string_view wanted(reinterpret_cast<LPCWSTR>(text));
    const int count = Count(state);
    int from = Valid(state, start) ? static_cast<int>(start) + 1 : 0;
    for (int n = 0; n < count; ++n)
    {
        const std::u16string& candidate = state.items[(from + n) % count].text;
        bool match =
            exact ? base::EqualsNoCase(candidate, wanted)
                  : candidate.size() >= wanted.size() &&
                        base::EqualsNoCase(std::u16string_view(candidate).substr(0, wanted.size()),
                                           wanted);
        if (match)
        {
            return (from + n) % count;
        }
    }
    return LB_ERR;
}

void Paint(HWND hwnd, HDC dc, ListBoxState& state)
{
    RECT client = Client(hwnd);
    HBRUSH background =
        state.combo ? state.combo->ListColors(dc) : AskParentColors(hwnd, dc, WM_CTLCOLORLISTBOX);
    FillRect(dc, &client, background);
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(state.font));
    SetBkMode(dc, TRANSPARENT);
    const COLORREF text = IsWindowEnabled(hwnd) ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
    const int last = std::min(Count(state), state.top + VisibleRows(hwnd, state) + 1);
    for (int i = state.top; i < last; ++i)
    {
        RECT r = ItemRect(hwnd, state, i);
        const bool selected = IsSelected(hwnd, state, i) && !(Style(hwnd) & LBS_NOSEL);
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
    SelectObject(dc, oldFont);
}

// A press or a drag over the rows, by the list's kind of selection.
void Press(HWND hwnd, ListBoxState& state, int index, WPARAM keys, bool drag)
{
    LONG style = Style(hwnd);
    if (style & LBS_NOSEL)
    {
        return;
    }
    if (style & LBS_EXTENDEDSEL)
    {
        if ((keys & MK_SHIFT) || drag)
        {
            if (!(keys & MK_CONTROL))
            {
                SelectRange(state, 0, Count(state) - 1, false);
            }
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
    to = std::clamp(to, 0, Count(state) - 1);
    if (Style(hwnd) & LBS_MULTIPLESEL)
    {
        SetCaret(hwnd, state, to);
        return;
    }
    const int before = state.selection;
    Press(hwnd, state, to, (GetKeyState(VK_SHIFT) < 0 ? MK_SHIFT : 0), false);
    if (IsMultiple(hwnd) || before != state.selection)
    {
        Notify(hwnd, state, LBN_SELCHANGE);
    }
}

void Scroll(HWND hwnd, ListBoxState& state, int bar, WORD code, int track)
{
    if (bar == SB_HORZ && !IsColumns(hwnd))
    {
        RECT client = Client(hwnd);
        const int width = client.right - client.left;
        const int maxOffset = std::max(0, state.horizontalExtent - width);
        int offset = state.horizontalOffset;
        switch (code)
        {
        case SB_LINELEFT:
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
    const int page =
        IsColumns(hwnd) ? VisibleRows(hwnd, state) : std::max(1, VisibleRows(hwnd, state) - 1);
    switch (code)
    {
    case SB_LINEUP:
        SetTop(hwnd, state, state.top - step);
        break;
    case SB_LINEDOWN:
        SetTop(hwnd, state, state.top + step);
        break;
    case SB_PAGEUP:
        SetTop(hwnd, state, state.top - page);
        break;
    case SB_PAGEDOWN:
        SetTop(hwnd, state, state.top + page);
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        SetTop(hwnd, state, track * step);
        break;
    case SB_TOP:
        SetTop(hwnd, state, 0);
        break;
    case SB_BOTTOM:
        SetTop(hwnd, state, Count(state));
        break;
    default:
        break;
    }
}

LRESULT CopyText(HWND hwnd, const ListBoxState& state, WPARAM index, LPARAM buffer)
{
    if (!Valid(state, index) || !buffer)
    {
        return LB_ERR;
    }
    const Item& item = state.items[static_cast<int>(index)];
    if (!HasStrings(hwnd))
    {
        std::memcpy(reinterpret_cast<void*>(buffer), &item.data, sizeof(item.data));
        return sizeof(item.data);
    }
    auto* out = reinterpret_cast<LPWSTR>(buffer);
    std::copy(item.text.begin(), item.text.end(), out);
    out[item.text.size()] = 0;
    return static_cast<LRESULT>(item.text.size());
}

LRESULT HandleSelection(HWND hwnd, ListBoxState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case LB_SETCURSEL:
        if (IsMultiple(hwnd))
        {
            return LB_ERR;
        }
        if (!Valid(state, wParam))
        {
            if (static_cast<int>(wParam) == -1)
            {
                state.selection = -1;
                InvalidateRect(hwnd, nullptr, TRUE);
            }
            return LB_ERR;
        }
        state.selection = static_cast<int>(wParam);
        SetCaret(hwnd, state, state.selection);
        return state.selection;
    case LB_GETCURSEL:
        return IsMultiple(hwnd) ? state.caret : state.selection;
    case LB_SETSEL:
        if (!IsMultiple(hwnd) ||
            (static_cast<int>(lParam) != -1 && !Valid(state, static_cast<WPARAM>(lParam))))
        {
            return LB_ERR;
        }
        if (static_cast<int>(lParam) == -1)
        {
            SelectRange(state, 0, Count(state) - 1, wParam != 0);
        }
        else
        {
            state.items[static_cast<int>(lParam)].selected = wParam != 0;
            state.caret = state.anchor = static_cast<int>(lParam);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return LB_OKAY;
    case LB_SELITEMRANGE:
        if (!IsMultiple(hwnd))
        {
            return LB_ERR;
        }
        SelectRange(state, LOWORD(static_cast<std::uintptr_t>(lParam)),
                    HIWORD(static_cast<std::uintptr_t>(lParam)), wParam != 0);
        InvalidateRect(hwnd, nullptr, TRUE);
        return LB_OKAY;
    case LB_GETSEL:
        return Valid(state, wParam) ? (IsSelected(hwnd, state, static_cast<int>(wParam)) ? 1 : 0)
                                    : LB_ERR;
    case LB_GETSELCOUNT:
        return IsMultiple(hwnd) ? std::count_if(state.items.begin(), state.items.end(),
                                                [](const Item& item) { return item.selected; })
                                : LB_ERR;
    case LB_GETSELITEMS:
    {
        if (!IsMultiple(hwnd) || !lParam)
        {
            return LB_ERR;
        }
        auto* out = reinterpret_cast<int*>(lParam);
        int written = 0;
        for (int i = 0; i < Count(state) && written < static_cast<int>(wParam); ++i)
        {
            if (state.items[i].selected)
            {
                out[written++] = i;
            }
        }
        return written;
    }
    case LB_SETANCHORINDEX:
        if (!Valid(state, wParam))
        {
            return LB_ERR;
        }
        state.anchor = static_cast<int>(wParam);
        return LB_OKAY;
    case LB_GETANCHORINDEX:
        return state.anchor;
    case LB_SETCARETINDEX:
        if (!Valid(state, wParam))
        {
            return LB_ERR;
        }
        SetCaret(hwnd, state, static_cast<int>(wParam));
        return LB_OKAY;
    case LB_GETCARETINDEX:
        return state.caret;
    case LB_SELECTSTRING:
    {
        LRESULT found = Find(state, wParam, lParam, false);
        if (found != LB_ERR && !IsMultiple(hwnd))
        {
            state.selection = static_cast<int>(found);
            SetCaret(hwnd, state, state.selection);
        }
        return found;
    }
    default:
        return LB_ERR;
    }
}

LRESULT HandleItems(HWND hwnd, ListBoxState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case LB_ADDSTRING:
        return Insert(hwnd, state, -1, lParam, (Style(hwnd) & LBS_SORT) != 0);
    case LB_INSERTSTRING:
        return Insert(hwnd, state, static_cast<int>(wParam), lParam, false);
    case LB_DELETESTRING:
        return Delete(hwnd, state, wParam);
    case LB_RESETCONTENT:
        Reset(hwnd, state);
        return 0;
    case LB_GETCOUNT:
        return Count(state);
    case LB_GETTEXT:
        return CopyText(hwnd, state, wParam, lParam);
    case LB_GETTEXTLEN:
        return Valid(state, wParam)
                   ? (HasStrings(hwnd) ? static_cast<LRESULT>(state.items[wParam].text.size())
                                       : static_cast<LRESULT>(sizeof(ULONG_PTR)))
                   : LB_ERR;
    case LB_GETITEMDATA:
        return Valid(state, wParam) ? static_cast<LRESULT>(state.items[wParam].data) : LB_ERR;
    case LB_SETITEMDATA:
        if (!Valid(state, wParam))
        {
            return LB_ERR;
        }
        state.items[wParam].data = static_cast<ULONG_PTR>(lParam);
        return LB_OKAY;
    case LB_FINDSTRING:
        return Find(state, wParam, lParam, false);
    case LB_FINDSTRINGEXACT:
        return Find(state, wParam, lParam, true);
    case LB_GETTOPINDEX:
        return state.top;
    case LB_SETTOPINDEX:
        if (!Valid(state, wParam) && !(state.items.empty() && wParam == 0))
        {
            return LB_ERR;
        }
        SetTop(hwnd, state, static_cast<int>(wParam));
        return LB_OKAY;
    case LB_GETITEMRECT:
        if (!lParam || (!Valid(state, wParam) && !(state.items.empty() && wParam == 0)))
        {
            return LB_ERR;
        }
        *reinterpret_cast<RECT*>(lParam) = ItemRect(hwnd, state, static_cast<int>(wParam));
        return 1;
    case LB_SETITEMHEIGHT:
    {
        int height = LOWORD(static_cast<std::uintptr_t>(lParam));
        if (height <= 0 || height > kMaxItemHeight)
        {
            return LB_ERR;
        }
        if (IsVariable(hwnd))
        {
            if (!Valid(state, wParam))
            {
                return LB_ERR;
            }
            state.items[wParam].height = height;
        }
        else
        {
            state.itemHeight = height;
        }
        Changed(hwnd, state);
        return LB_OKAY;
    }
    case LB_GETITEMHEIGHT:
        if (IsVariable(hwnd) && !Valid(state, wParam))
        {
            return LB_ERR;
        }
        return HeightOf(hwnd, state, static_cast<int>(wParam));
    case LB_GETHORIZONTALEXTENT:
        return state.horizontalExtent;
    case LB_SETHORIZONTALEXTENT:
        state.horizontalExtent = std::max(0, static_cast<int>(wParam));
        state.horizontalOffset = std::min(state.horizontalOffset, state.horizontalExtent);
        Changed(hwnd, state);
        return 0;
    case LB_SETCOLUMNWIDTH:
        state.columnWidth = std::max(1, static_cast<int>(wParam));
        Changed(hwnd, state);
        return 0;
    case LB_ITEMFROMPOINT:
    {
        bool outside = false;
        POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        int index = IndexAt(hwnd, state, point, &outside);
        return MAKELPARAM(static_cast<WORD>(index), outside ? 1 : 0);
    }
    default:
        return HandleSelection(hwnd, state, message, wParam, lParam);
    }
}

LRESULT HandleMouse(HWND hwnd, ListBoxState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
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
                state.selection = index;
                state.caret = index;
                InvalidateRect(hwnd, nullptr, TRUE);
            }
            return 0;
        }
        if (state.tracking && !state.items.empty() && !(Style(hwnd) & LBS_MULTIPLESEL))
        {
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
} // namespace

void AttachComboList(HWND list, ComboListSink* sink)
{
    // The dropped list goes with its owner's window, maybe before the combo box.
    if (Data(list))
    {
        ControlStateOf<ListBoxState>(list).combo = sink;
    }
}

LRESULT ListBoxProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ListBoxState& state = ControlStateOf<ListBoxState>(hwnd);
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
        state.itemHeight = FontHeight(hwnd, state.font);
        if (Style(hwnd) & LBS_OWNERDRAWFIXED)
        {
            state.itemHeight = Measure(hwnd, state, 0, 0);
        }
        UpdateBars(hwnd, state);
        return 0;
    case WM_SETFONT:
        state.font = reinterpret_cast<HFONT>(wParam);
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
        int notches = static_cast<short>(HIWORD(wParam)) / WHEEL_DELTA;
        SetTop(hwnd, state, state.top - notches * kWheelRows);
        return 0;
    }
    case WM_VSCROLL:
    case WM_HSCROLL:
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
