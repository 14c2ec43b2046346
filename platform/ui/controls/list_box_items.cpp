// The list box's items and their selection: the LB_xxx requests.

#include "platform/base/case.h"
#include "platform/ui/controls/list_box_internal.h"

#include <algorithm>
#include <cstring>

namespace platform::ui::detail::list_box
{
namespace
{
// Carries out the LB_xxx requests on the item vector and keeps the remembered rows in step with
// it. HandleItems answers requests about content and layout and passes the remaining ones to
// HandleSelection. Single-selection lists store the chosen row in state.selection, while
// multiple-selection lists use a flag in each item, so selection code has to ask IsMultiple first.
// After a change to the items the code corrects the indexes and then calls Changed, which
// refreshes the scroll bars and repaints.
constexpr int kMaxItemHeight = 255;

// Shifts the remembered rows when a row comes in (delta 1) or goes (delta -1).
void ShiftIndexes(ListBoxState& state, int at, int delta)
{
    // With a remembered row 4, removing row 2 makes it 3, inserting at 4 makes it 5, and removing
    // row 4 itself makes it -1. A stored -1 stays as it is, because the callers pass no negative
    // position.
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

// Returns the row where the item ended up, which in a sorted list is decided by its text. A
// negative index appends; one beyond the count is refused with LB_ERR.
LRESULT Insert(HWND hwnd, ListBoxState& state, int index, LPARAM value, bool sorted)
{
    Item item;
    if (HasStrings(hwnd))
    {
        // The characters are copied into the item, so the caller's buffer isn't needed afterwards.
        // A null pointer gives an empty text.
        item.text = value ? std::u16string(reinterpret_cast<LPCWSTR>(value)) : std::u16string();
    }
    else
    {
        item.data = static_cast<ULONG_PTR>(value);
    }
    if (sorted && HasStrings(hwnd))
    {
        // The upper bound puts a new text behind its equals: "b" added to "a", "B", "c" becomes
        // row 2. The search relies on the rows already being in this same case-blind order.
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
        // The owner is asked before the item is in the list, with the row number it is about to
        // get.
        item.height = Measure(hwnd, state, index, item.data);
    }
    state.items.insert(state.items.begin() + index, std::move(item));
    ShiftIndexes(state, index, 1);
    Changed(hwnd, state);
    return index;
}

// Returns the number of rows left, not the removed row.
LRESULT Delete(HWND hwnd, ListBoxState& state, WPARAM index)
{
    if (!Valid(state, index))
    {
        return LB_ERR;
    }
    state.items.erase(state.items.begin() + static_cast<int>(index));
    ShiftIndexes(state, static_cast<int>(index), -1);
    // Has to follow the erase, because MaxTop counts the rows that remain; otherwise top could
    // point past the end.
    state.top = std::clamp(state.top, 0, MaxTop(hwnd, state));
    Changed(hwnd, state);
    return Count(state);
}

// Empties the list and forgets its positions, but keeps what was set for the list as a whole: row
// height, column width and horizontal extent.
void Reset(HWND hwnd, ListBoxState& state)
{
    state.items.clear();
    state.top = 0;
    state.selection = state.caret = state.anchor = -1;
    state.horizontalOffset = 0;
    Changed(hwnd, state);
}

// No length is passed in, so the buffer must hold the LB_GETTEXTLEN result plus one character for
// the terminator that is written after the text.
LRESULT CopyText(HWND hwnd, const ListBoxState& state, WPARAM index, LPARAM buffer)
{
    if (!Valid(state, index) || !buffer)
    {
        return LB_ERR;
    }
    const Item& item = state.items[static_cast<int>(index)];
    // Without strings an item is just its value, so the buffer receives the bytes of that value
    // and no terminator.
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

// Selection, caret and anchor requests. Some are refused by the kind of list: LB_SETCURSEL by
// multiple-selection lists, LB_SETSEL and the range and count requests by single-selection ones.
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
            // An index of -1 removes the selection, yet the answer is still LB_ERR, so a caller
            // can't tell this case from a bad index by the result.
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
        // A multiple-selection list has no single chosen row, so it answers with the caret row.
        return IsMultiple(hwnd) ? state.caret : state.selection;
    case LB_SETSEL:
        if (!IsMultiple(hwnd) ||
            (static_cast<int>(lParam) != -1 && !Valid(state, static_cast<WPARAM>(lParam))))
        {
            return LB_ERR;
        }
        // A row of -1 stands for the whole list; caret and anchor then stay where they are.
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
        // Both ends come as 16-bit halves of lParam, so rows above 65535 can't be named here.
        // SelectRange accepts the ends in either order.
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
        // wParam is the room in the caller's array, counted in entries. Rows are written in
        // ascending order until it is full, and the result is the number written.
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
        // In a multiple-selection list this is a plain search: the row is returned but neither
        // selected nor given the caret.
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
} // namespace

void Notify(HWND hwnd, const ListBoxState& state, WORD code)
{
    // The sink comes first and gets the code whether or not the list has LBS_NOTIFY.
    if (state.combo)
    {
        state.combo->ListNotified(code);
    }
    else if (Style(hwnd) & LBS_NOTIFY)
    {
        NotifyParent(hwnd, code);
    }
}

// In a multiple-selection list the index is used unchecked, so callers pass an existing row.
bool IsSelected(HWND hwnd, const ListBoxState& state, int index)
{
    return IsMultiple(hwnd) ? state.items[index].selected : index == state.selection;
}

void SetCaret(HWND hwnd, ListBoxState& state, int index)
{
    state.caret = index;
    ScrollIntoView(hwnd, state, index);
    // Needed even when nothing scrolls: SetTop repaints only when the top row changes, but the
    // focus frame has moved.
    InvalidateRect(hwnd, nullptr, TRUE);
}

void SelectRange(ListBoxState& state, int first, int last, bool selected)
{
    if (first > last)
    {
        std::swap(first, last);
    }
    // The ends are cut to the existing rows. For an empty list callers pass 0 and -1, which are
    // swapped to -1 and 0, and the loop then ends at once because 0 is not below the count.
    for (int i = std::max(first, 0); i <= last && i < Count(state); ++i)
    {
        state.items[i].selected = selected;
    }
}

// An index of -1 leaves nothing selected in either kind of list.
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
    // The search begins after start and comes to start last: with 5 rows and start 3 it checks 4,
    // 0, 1, 2, 3. An invalid start such as -1 begins at row 0.
    int from = Valid(state, start) ? static_cast<int>(start) + 1 : 0;
    for (int n = 0; n < count; ++n)
    {
        const std::u16string& candidate = state.items[(from + n) % count].text;
        // Both forms ignore case. The inexact one compares the beginning of the row, and the size
        // check rules out rows shorter than the wanted text.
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

LRESULT HandleItems(HWND hwnd, ListBoxState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case LB_ADDSTRING:
        return Insert(hwnd, state, -1, lParam, (Style(hwnd) & LBS_SORT) != 0);
    case LB_INSERTSTRING:
        // The given place is kept even in an LBS_SORT list; only LB_ADDSTRING sorts.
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
        // The length leaves out the terminator. For items without strings it is the size of the
        // value that LB_GETTEXT copies.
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
        // Row 0 is accepted in an empty list too, so setting the top to the start doesn't fail
        // there.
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
        // With variable heights wParam names the row to change; otherwise it is ignored and the
        // height holds for the whole list.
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
        // At least 1, because ColumnWidth reads 0 as not set and would fall back to half the
        // client width.
        state.columnWidth = std::max(1, static_cast<int>(wParam));
        Changed(hwnd, state);
        return 0;
    case LB_ITEMFROMPOINT:
    {
        bool outside = false;
        POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        int index = IndexAt(hwnd, state, point, &outside);
        // The row is in the low word and the outside flag in the high word: row 7 for a point past
        // the rows gives 0x00010007.
        return MAKELPARAM(static_cast<WORD>(index), outside ? 1 : 0);
    }
    default:
        return HandleSelection(hwnd, state, message, wParam, lParam);
    }
}
} // namespace platform::ui::detail::list_box
