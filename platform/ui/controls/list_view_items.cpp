// The list view's items and columns: the LVM_xxx requests and the
// notifications that tell the parent about changes.

#include "platform/base/text.h"
#include "platform/ui/controls/list_view_internal.h"
#include "platform/ui/dc.h"
#include "platform/ui/metrics.h"

#include <algorithm>

namespace platform::ui::detail::list_view
{
namespace
{
// Handles the list view's item and column messages on a shared ListViewState. HandleItems unpacks
// each message and passes it to a helper; the helpers edit state.items or forward column work to
// the header control, which holds the column widths and titles. Changes to selection, focus and
// check state requested by message go through SetState, which asks the parent first and tells it
// afterwards. Since the parent can call back into the list during a notification, indexes are
// checked again after some of them. Edits that alter the number of rows or columns end with
// UpdateBars, so that scroll limits match the new content.
std::u16string TextOf(LPCWSTR text)
{
    return text ? std::u16string(text) : std::u16string();
}

// Rows may hold fewer texts than there are columns, so a field that is negative or past the end
// reads as empty text. The result is a reference, either into the item or to one shared empty
// string, which is why that string is static.
const std::u16string& Field(const Item& item, int field)
{
    static const std::u16string empty;
    return field >= 0 && static_cast<std::size_t>(field) < item.fields.size()
               ? item.fields[static_cast<std::size_t>(field)]
               : empty;
}

// Grows the row just far enough to hold the field. A row with one text that gets field 3 ends up
// with four, and fields 1 and 2 are empty. The field must not be negative, because the cast would
// turn it into a huge size; SetItem refuses such indexes before it calls this.
void SetField(Item& item, int field, std::u16string text)
{
    if (static_cast<std::size_t>(field) >= item.fields.size())
    {
        item.fields.resize(static_cast<std::size_t>(field) + 1);
    }
    item.fields[static_cast<std::size_t>(field)] = std::move(text);
}

// Capacity counts the terminating zero, as cchTextMax does. "Hello" with a capacity of 4 gives
// "Hel" plus the zero, and a capacity of 1 gives only the zero. With no buffer or no room nothing
// is written.
void CopyOut(const std::u16string& text, LPWSTR buffer, int capacity)
{
    if (!buffer || capacity <= 0)
    {
        return;
    }
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = 0;
}

// The row a new item with this text takes in a sorted list.
int SortedPosition(HWND hwnd, const ListViewState& state, const std::u16string& text)
{
    // The binary search relies on the rows already being in order by their first text. upper_bound
    // puts a new item after its equals, so rows with the same text keep the order they were
    // inserted in: adding "b" to "a", "b", "c" gives position 2. The comparison goes by UTF-16
    // code units, so "Z" sorts before "a".
    const bool descending = (Style(hwnd) & LVS_SORTDESCENDING) != 0;
    auto at = std::upper_bound(state.items.begin(), state.items.end(), text,
                               [descending](const std::u16string& t, const Item& item)
                               { return descending ? Field(item, 0) < t : t < Field(item, 0); });
    return static_cast<int>(at - state.items.begin());
}

// Returns the row the item really got, which can differ from the one asked for, or -1 if the
// request is refused. Only whole rows can be inserted; the texts of other columns are set later
// through SetItem.
LRESULT InsertItem(HWND hwnd, ListViewState& state, const LVITEMW* in)
{
    if (!in || in->iSubItem != 0 || in->iItem < 0)
    {
        return -1;
    }
    Item item;
    // Field 0 is stored even when no text is given, so each new row starts with exactly one field.
    item.fields.emplace_back((in->mask & LVIF_TEXT) ? TextOf(in->pszText) : std::u16string());
    if (in->mask & LVIF_PARAM)
    {
        item.param = in->lParam;
    }
    if (in->mask & LVIF_IMAGE)
    {
        item.image = in->iImage;
    }
    if (in->mask & LVIF_STATE)
    {
        // Selection and focus are held back here and applied by SetState once the row exists, so
        // that the parent is notified and the single-selection and single-focus rules are kept.
        item.state = in->state & in->stateMask & ~(LVIS_SELECTED | LVIS_FOCUSED);
    }
    // State image 0 means no image at all. With check boxes on, such a row would show no box, so
    // it starts as image 1, unchecked; an image given by the caller is kept.
    if (HasCheckBoxes(state) && StateImageOf(item.state) == 0)
    {
        item.state |= INDEXTOSTATEIMAGEMASK(1);
    }
    // An index past the end appends: asking for row 10 in a list of three gives row 3. In a sorted
    // list the requested row is ignored.
    int at = std::min(in->iItem, Count(state));
    if (Style(hwnd) & (LVS_SORTASCENDING | LVS_SORTDESCENDING))
    {
        at = SortedPosition(hwnd, state, Field(item, 0));
    }
    state.items.insert(static_cast<std::size_t>(at), std::move(item));
    // The anchor is a row index, so it moves down with its row when something is inserted at or
    // above it. Anchor 4 becomes 5 after an insertion at row 4, while an anchor of -1 stays unset
    // because at is never negative.
    if (state.anchor >= at)
    {
        ++state.anchor;
    }
    UpdateBars(hwnd, state);
    // Rows from the insertion point down have shifted, so a repaint is needed if that point lies
    // above or within the visible page. The extra 1 covers a row that is only partly visible at
    // the bottom. An insertion further down leaves the picture unchanged.
    if (at < state.top + RowsPerPage(hwnd, state) + 1)
    {
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    NotifyItem(hwnd, LVN_INSERTITEM, at);
    // Selection and focus given at insertion are changes like any other.
    if ((in->mask & LVIF_STATE) && (in->stateMask & (LVIS_SELECTED | LVIS_FOCUSED)))
    {
        SetState(hwnd, state, at, in->state, in->stateMask & (LVIS_SELECTED | LVIS_FOCUSED));
    }
    return at;
}

// The parent is told before the row is erased, so it can still read the item and release whatever
// its lParam refers to.
BOOL DeleteItem(HWND hwnd, ListViewState& state, int index)
{
    if (!Valid(state, index))
    {
        return FALSE;
    }
    NotifyItem(hwnd, LVN_DELETEITEM, index, 0, 0, 0, 0,
               state.items[static_cast<std::size_t>(index)].param);
    // The parent may have deleted items while it was told.
    if (!Valid(state, index))
    {
        return TRUE;
    }
    state.items.erase(static_cast<std::size_t>(index));
    // The anchor is cleared if its own row goes and moves up by one if a row above it goes.
    // Deleting row 2 turns an anchor of 5 into 4.
    if (state.anchor == index)
    {
        state.anchor = -1;
    }
    else if (state.anchor > index)
    {
        --state.anchor;
    }
    // The rows below have moved up, so the old hot index may now name a different row.
    state.hot = -1;
    UpdateBars(hwnd, state);
    InvalidateRect(hwnd, nullptr, TRUE);
    return TRUE;
}

BOOL DeleteAll(HWND hwnd, ListViewState& state)
{
    // A parent that answers nonzero wants no LVN_DELETEITEM for each row.
    const bool quiet = NotifyItem(hwnd, LVN_DELETEALLITEMS, -1) != 0;
    if (!quiet)
    {
        // The rows stay in the list during the whole loop and are cleared together afterwards, so
        // the parent can still query any of them while it is told. The check inside the loop
        // covers a parent that removes rows itself in the meantime.
        for (int i = Count(state) - 1; i >= 0; --i)
        {
            if (Valid(state, i))
            {
                NotifyItem(hwnd, LVN_DELETEITEM, i, 0, 0, 0, 0,
                           state.items[static_cast<std::size_t>(i)].param);
            }
        }
    }
    state.items.clear();
    // These indexes would point into an empty list, and the scroll position has to be back at row
    // 0 before UpdateBars works out the range.
    state.anchor = state.hot = -1;
    state.top = 0;
    UpdateBars(hwnd, state);
    InvalidateRect(hwnd, nullptr, TRUE);
    return TRUE;
}

// Only the parts named in the mask are written. Text is available for each column, but lParam,
// image and state belong to the whole row and are filled in only for sub-item 0.
BOOL GetItem(const ListViewState& state, LVITEMW* out)
{
    if (!out || !Valid(state, out->iItem))
    {
        return FALSE;
    }
    const Item& item = state.items[static_cast<std::size_t>(out->iItem)];
    if (out->mask & LVIF_TEXT)
    {
        CopyOut(Field(item, out->iSubItem), out->pszText, out->cchTextMax);
    }
    if (out->iSubItem == 0)
    {
        if (out->mask & LVIF_PARAM)
        {
            out->lParam = item.param;
        }
        if (out->mask & LVIF_IMAGE)
        {
            out->iImage = item.image;
        }
        if (out->mask & LVIF_STATE)
        {
            // The caller's stateMask picks the bits of interest; the others come back as zero.
            out->state = item.state & out->stateMask;
        }
    }
    return TRUE;
}

// Works in three stages. A sub-item takes only text and sends no notification. For column 0, text,
// lParam and image are changed together between one LVN_ITEMCHANGING and one LVN_ITEMCHANGED.
// State comes last through SetState, which sends its own pair, so a call that sets both text and
// state can produce two pairs.
BOOL SetItem(HWND hwnd, ListViewState& state, const LVITEMW* in)
{
    if (!in || !Valid(state, in->iItem) || in->iSubItem < 0)
    {
        return FALSE;
    }
    Item& item = state.items[static_cast<std::size_t>(in->iItem)];
    if (in->iSubItem > 0)
    {
        if (in->mask & LVIF_TEXT)
        {
            SetField(item, in->iSubItem, TextOf(in->pszText));
            InvalidateRow(hwnd, state, in->iItem);
        }
        return TRUE;
    }
    const UINT others = in->mask & (LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE);
    if (others)
    {
        // A nonzero answer from the parent is a veto. It ends the call before anything is stored,
        // the state part included.
        if (NotifyItem(hwnd, LVN_ITEMCHANGING, in->iItem, 0, 0, 0, others, item.param))
        {
            return FALSE;
        }
        Item& changed = state.items[static_cast<std::size_t>(in->iItem)];
        if (in->mask & LVIF_TEXT)
        {
            SetField(changed, 0, TextOf(in->pszText));
        }
        if (in->mask & LVIF_PARAM)
        {
            changed.param = in->lParam;
        }
        if (in->mask & LVIF_IMAGE)
        {
            changed.image = in->iImage;
        }
        InvalidateRow(hwnd, state, in->iItem);
        NotifyItem(hwnd, LVN_ITEMCHANGED, in->iItem, 0, 0, 0, others, changed.param);
    }
    if (in->mask & LVIF_STATE)
    {
        return SetState(hwnd, state, in->iItem, in->state, in->stateMask);
    }
    return TRUE;
}

// The LVCFMT and HDF justification values share the same low bits, so these carry over unchanged
// and other list format flags are dropped. HDF_STRING makes the header draw the title text.
int ToHeaderFormat(int listFormat)
{
    return (listFormat & HDF_JUSTIFYMASK) | HDF_STRING;
}

// The header decides the final position and returns it, or a negative value on failure. The row
// texts are touched only after it has accepted the column, which keeps fields and columns in step.
LRESULT InsertColumn(HWND hwnd, ListViewState& state, int index, const LVCOLUMNW* column)
{
    if (!column || index < 0)
    {
        return -1;
    }
    HDITEMW item;
    item.mask = HDI_WIDTH | HDI_FORMAT;
    item.cxy = (column->mask & LVCF_WIDTH) ? column->cx : 0;
    item.fmt = ToHeaderFormat((column->mask & LVCF_FMT) ? column->fmt : LVCFMT_LEFT);
    if (column->mask & LVCF_TEXT)
    {
        item.mask |= HDI_TEXT;
        item.pszText = column->pszText;
    }
    LRESULT at = SendMessageW(state.header, HDM_INSERTITEMW, static_cast<WPARAM>(index),
                              reinterpret_cast<LPARAM>(&item));
    if (at < 0)
    {
        return -1;
    }
    for (Item& row : state.items)
    {
        // Texts at and right of the new column move one place over. With "a", "b", "c" and a new
        // column 1 the row becomes "a", "", "b", "c". Rows that are too short need no change,
        // since a missing field already reads as empty.
        if (static_cast<std::size_t>(at) < row.fields.size())
        {
            row.fields.insert(row.fields.begin() + at, std::u16string());
        }
    }
    UpdateBars(hwnd, state);
    InvalidateRect(hwnd, nullptr, TRUE);
    return at;
}

BOOL DeleteColumn(HWND hwnd, ListViewState& state, int index)
{
    // The header goes first: if it refuses the index, the row texts stay as they are. That also
    // means a negative index does not get as far as the erase below.
    if (!SendMessageW(state.header, HDM_DELETEITEM, static_cast<WPARAM>(index), 0))
    {
        return FALSE;
    }
    for (Item& row : state.items)
    {
        if (static_cast<std::size_t>(index) < row.fields.size())
        {
            row.fields.erase(row.fields.begin() + index);
        }
        // Each row keeps at least one field, as InsertItem set it up, even when its last column is
        // removed.
        if (row.fields.empty())
        {
            row.fields.emplace_back();
        }
    }
    UpdateBars(hwnd, state);
    InvalidateRect(hwnd, nullptr, TRUE);
    return TRUE;
}

int TextWidth(HWND hwnd, const ListViewState& state, const std::u16string& text)
{
    return static_cast<int>(TextSize(hwnd, state.font, text).cx);
}

// Accepts a plain width or one of the two LVSCW_AUTOSIZE values, which are negative and so cannot
// be mistaken for widths. Both measure the column's text in every row, so the cost grows with the
// number of items.
BOOL SetColumnWidth(HWND hwnd, ListViewState& state, int column, int width)
{
    if (column < 0 || column >= ColumnCount(state))
    {
        return FALSE;
    }
    if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER)
    {
        int widest = 0;
        for (const Item& item : state.items)
        {
            widest = std::max(widest, TextWidth(hwnd, state, Field(item, column)));
        }
        if (width == LVSCW_AUTOSIZE_USEHEADER)
        {
            // Titles that do not fit into this buffer are measured only as far as the header
            // copies them.
            WCHAR title[260] = {};
            HDITEMW item;
            item.mask = HDI_TEXT;
            item.pszText = title;
            item.cchTextMax = 260;
            SendMessageW(state.header, HDM_GETITEMW, static_cast<WPARAM>(column),
                         reinterpret_cast<LPARAM>(&item));
            widest = std::max(widest, TextWidth(hwnd, state, title));
        }
        // The 12 pixels leave room for the insets PaintRow takes off each cell. In column 1 a
        // widest text of 80 gives 92, of which PaintRow uses 6 on the left and 2 on the right.
        // Column 0 also adds the distance from the column's edge to its label, where the state
        // icon and the small image sit.
        width =
            widest + 12 + (column == 0 ? LabelRect(hwnd, state, 0).left - ColumnLeft(state, 0) : 0);
    }
    HDITEMW item;
    item.mask = HDI_WIDTH;
    // A negative width that is not one of the automatic values ends up as 0.
    item.cxy = std::max(0, width);
    return static_cast<BOOL>(SendMessageW(state.header, HDM_SETITEMW, static_cast<WPARAM>(column),
                                          reinterpret_cast<LPARAM>(&item)));
}

// Width, format and index are filled in whatever the caller's mask says; only the text depends on
// LVCF_TEXT, because it needs a buffer from the caller.
BOOL GetColumn(const ListViewState& state, int index, LVCOLUMNW* out)
{
    if (!out)
    {
        return FALSE;
    }
    HDITEMW item;
    item.mask = HDI_WIDTH | HDI_FORMAT | ((out->mask & LVCF_TEXT) ? HDI_TEXT : 0);
    item.pszText = out->pszText;
    item.cchTextMax = out->cchTextMax;
    if (!SendMessageW(state.header, HDM_GETITEMW, static_cast<WPARAM>(index),
                      reinterpret_cast<LPARAM>(&item)))
    {
        return FALSE;
    }
    out->cx = item.cxy;
    out->fmt = item.fmt & HDF_JUSTIFYMASK;
    out->iSubItem = index;
    return TRUE;
}

// The mask is translated flag by flag, so the header changes only what the caller marked as valid.
// The other members are copied along but ignored.
BOOL SetColumn(const ListViewState& state, int index, const LVCOLUMNW* in)
{
    if (!in)
    {
        return FALSE;
    }
    HDITEMW item;
    item.mask = ((in->mask & LVCF_WIDTH) ? HDI_WIDTH : 0) |
                ((in->mask & LVCF_FMT) ? HDI_FORMAT : 0) | ((in->mask & LVCF_TEXT) ? HDI_TEXT : 0);
    item.cxy = in->cx;
    item.fmt = ToHeaderFormat(in->fmt);
    item.pszText = in->pszText;
    return static_cast<BOOL>(SendMessageW(state.header, HDM_SETITEMW, static_cast<WPARAM>(index),
                                          reinterpret_cast<LPARAM>(&item)));
}

// The search starts next to the given row, not on it, so passing -1 going down begins at row 0,
// and passing the last result continues the search. All the wanted bits must be set in the same
// row; with neither flag given, wanted is 0 and the next row always matches. It does not wrap
// around and returns -1 at the end.
LRESULT NextItem(const ListViewState& state, int start, UINT flags)
{
    const UINT wanted =
        ((flags & LVNI_SELECTED) ? LVIS_SELECTED : 0) | ((flags & LVNI_FOCUSED) ? LVIS_FOCUSED : 0);
    const int step = (flags & LVNI_ABOVE) ? -1 : 1;
    for (int i = start + step; i >= 0 && i < Count(state); i += step)
    {
        if ((state.items[static_cast<std::size_t>(i)].state & wanted) == wanted)
        {
            return i;
        }
    }
    return -1;
}

// Only bits in the mask change, and a mask of 0 stands for all of them. With full-row selection
// and check boxes on, a mask of LVS_EX_CHECKBOXES and a style of 0 removes the boxes and keeps the
// full-row selection. Returns the previous style.
DWORD SetExtendedStyle(HWND hwnd, ListViewState& state, DWORD mask, DWORD style)
{
    const DWORD old = state.exStyle;
    if (mask == 0)
    {
        mask = 0xFFFFFFFF;
    }
    state.exStyle = (old & ~mask) | (style & mask);
    if ((state.exStyle ^ old) & LVS_EX_CHECKBOXES)
    {
        // Check boxes come as state image 1 (unchecked) on every item, and go with them.
        const bool on = HasCheckBoxes(state);
        for (Item& item : state.items)
        {
            if (on && StateImageOf(item.state) == 0)
            {
                item.state |= INDEXTOSTATEIMAGEMASK(1);
            }
            else if (!on)
            {
                item.state &= ~LVIS_STATEIMAGEMASK;
            }
        }
        // Check boxes set a minimum row height, so switching them can change the height.
        MeasureRows(hwnd, state);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
    return old;
}

// Returns the list that was set before, or null, and destroys neither, so the caller decides what
// happens to the old one. Kinds other than small and state images are ignored and give 0.
LRESULT SetImageList(HWND hwnd, ListViewState& state, int which, HIMAGELIST list)
{
    HIMAGELIST* slot = which == LVSIL_SMALL   ? &state.smallImages
                       : which == LVSIL_STATE ? &state.stateImages
                                              : nullptr;
    if (!slot)
    {
        return 0;
    }
    HIMAGELIST old = std::exchange(*slot, list);
    // Small images can make the rows taller. MeasureRows repaints only when the height changes,
    // hence the separate repaint below.
    MeasureRows(hwnd, state);
    InvalidateRect(hwnd, nullptr, TRUE);
    return reinterpret_cast<LRESULT>(old);
}
} // namespace

// Fills in the common header and sends synchronously, so the parent has finished its reaction when
// this returns. The result is the parent's answer, or 0 without a parent, which the callers here
// read as no objection.
LRESULT Notify(HWND hwnd, UINT code, NMHDR& header)
{
    header.hwndFrom = hwnd;
    header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    header.code = code;
    HWND parent = GetParent(hwnd);
    return parent
               ? SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header))
               : 0;
}

LRESULT NotifyItem(HWND hwnd, UINT code, int item, int subItem, UINT newState, UINT oldState,
                   UINT changed, LPARAM param)
{
    NMLISTVIEW note;
    note.iItem = item;
    note.iSubItem = subItem;
    note.uNewState = newState;
    note.uOldState = oldState;
    note.uChanged = changed;
    note.lParam = param;
    // The NMHDR is the first member of NMLISTVIEW, so the address that Notify sends also serves
    // the parent as the address of the whole structure.
    return Notify(hwnd, code, note.hdr);
}

// Sets the bits chosen by mask to their values in bits. The order is fixed: ask the parent, clear
// the bits on other rows where only one may have them, store, repaint, report. Returns true also
// if nothing had to change, and false for a bad index or a veto. Index -1 means each row in turn.
bool SetState(HWND hwnd, ListViewState& state, int index, UINT bits, UINT mask)
{
    if (index == -1)
    {
        bool all = true;
        for (int i = 0; i < Count(state); ++i)
        {
            // The call stands before the && so that it still runs for the remaining rows after one
            // has failed.
            all = SetState(hwnd, state, i, bits, mask) && all;
        }
        return all;
    }
    if (!Valid(state, index))
    {
        return false;
    }
    const UINT old = state.items[static_cast<std::size_t>(index)].state;
    // Bits outside the mask keep their old value. A selected row given focus through a mask of
    // LVIS_FOCUSED stays selected.
    const UINT wanted = (old & ~mask) | (bits & mask);
    if (wanted == old)
    {
        return true;
    }
    const LPARAM param = state.items[static_cast<std::size_t>(index)].param;
    if (NotifyItem(hwnd, LVN_ITEMCHANGING, index, 0, wanted, old, LVIF_STATE, param))
    {
        return false;
    }
    // One selected item in a single-selection list, one focused item in any.
    for (int i = 0; i < Count(state); ++i)
    {
        const UINT others = state.items[static_cast<std::size_t>(i)].state;
        UINT drop = 0;
        // Only a bit that is being newly switched on takes it from the others. The nested call
        // below passes 0 for its bits, so it switches nothing on and the recursion stops after one
        // level.
        if ((wanted & ~old & LVIS_SELECTED) && (Style(hwnd) & LVS_SINGLESEL))
        {
            drop |= LVIS_SELECTED;
        }
        if (wanted & ~old & LVIS_FOCUSED)
        {
            drop |= LVIS_FOCUSED;
        }
        if (i != index && (others & drop))
        {
            SetState(hwnd, state, i, 0, drop);
        }
    }
    // Both the question to the parent and the nested calls can run the parent's code, which may
    // have removed rows since the first check.
    if (!Valid(state, index))
    {
        return false;
    }
    state.items[static_cast<std::size_t>(index)].state = wanted;
    InvalidateRow(hwnd, state, index);
    NotifyItem(hwnd, LVN_ITEMCHANGED, index, 0, wanted, old, LVIF_STATE, param);
    return true;
}

// Clears the selection elsewhere before selecting the row, and skips rows that are not selected so
// that they cause no notifications. An index that names no row, such as -1, simply clears the
// selection.
void SelectOnly(HWND hwnd, ListViewState& state, int index)
{
    for (int i = 0; i < Count(state); ++i)
    {
        if (i != index && (state.items[static_cast<std::size_t>(i)].state & LVIS_SELECTED))
        {
            SetState(hwnd, state, i, 0, LVIS_SELECTED);
        }
    }
    if (Valid(state, index))
    {
        SetState(hwnd, state, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
}

void ToggleCheck(HWND hwnd, ListViewState& state, int index)
{
    if (!Valid(state, index) || !HasCheckBoxes(state))
    {
        return;
    }
    const UINT image = StateImageOf(state.items[static_cast<std::size_t>(index)].state);
    // Image 2 is checked and goes to 1; images 0 and 1 go to 2. Using SetState lets the parent
    // refuse the change or react to it.
    SetState(hwnd, state, index, INDEXTOSTATEIMAGEMASK(image >= 2 ? 1 : 2), LVIS_STATEIMAGEMASK);
}

// For most of these messages wParam is a row or column index, and the cast to int turns an
// all-ones value back into -1, which LVM_SETITEMSTATE and LVM_GETNEXTITEM give a meaning of their
// own.
LRESULT HandleItems(HWND hwnd, ListViewState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    const int index = static_cast<int>(wParam);
    switch (message)
    {
    case LVM_GETITEMCOUNT:
        return Count(state);
    case LVM_SETITEMCOUNT:
        // Only reserves memory for the rows to come; the item count itself does not change.
        state.items.reserve(static_cast<std::size_t>(std::max(0, index)));
        return TRUE;
    case LVM_INSERTITEMW:
        return InsertItem(hwnd, state, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_DELETEITEM:
        return DeleteItem(hwnd, state, index);
    case LVM_DELETEALLITEMS:
        return DeleteAll(hwnd, state);
    case LVM_GETITEMW:
        return GetItem(state, reinterpret_cast<LVITEMW*>(lParam));
    case LVM_SETITEMW:
        return SetItem(hwnd, state, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_GETITEMTEXTW:
    {
        auto* item = reinterpret_cast<LVITEMW*>(lParam);
        if (!item || !Valid(state, index))
        {
            return 0;
        }
        const std::u16string& text =
            Field(state.items[static_cast<std::size_t>(index)], item->iSubItem);
        CopyOut(text, item->pszText, item->cchTextMax);
        // The result is the number of characters copied without the terminating zero: "Hello" with
        // a cchTextMax of 4 returns 3.
        return item->pszText && item->cchTextMax > 0
                   ? static_cast<LRESULT>(
                         std::min(text.size(), static_cast<std::size_t>(item->cchTextMax - 1)))
                   : 0;
    }
    case LVM_SETITEMTEXTW:
    {
        const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        if (!item)
        {
            return FALSE;
        }
        // Works on a copy because the row comes from wParam and the mask is implied by the
        // message; the caller's structure stays untouched.
        LVITEMW text = *item;
        text.iItem = index;
        text.mask = LVIF_TEXT;
        return SetItem(hwnd, state, &text);
    }
    case LVM_SETITEMSTATE:
    {
        const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        return item && SetState(hwnd, state, index, item->state, item->stateMask);
    }
    case LVM_GETITEMSTATE:
        return Valid(state, index)
                   ? static_cast<LRESULT>(state.items[static_cast<std::size_t>(index)].state &
                                          static_cast<UINT>(lParam))
                   : 0;
    case LVM_GETSELECTEDCOUNT:
        return std::count_if(state.items.begin(), state.items.end(),
                             [](const Item& item) { return (item.state & LVIS_SELECTED) != 0; });
    case LVM_GETNEXTITEM:
        return NextItem(state, index, static_cast<UINT>(lParam));
    case LVM_INSERTCOLUMNW:
        return InsertColumn(hwnd, state, index, reinterpret_cast<const LVCOLUMNW*>(lParam));
    case LVM_INSERTCOLUMNA:
    {
        const auto* narrow = reinterpret_cast<const LVCOLUMNA*>(lParam);
        if (!narrow)
        {
            return -1;
        }
        // The narrow title is converted as UTF-8. The string has to live until InsertColumn
        // returns, since wide.pszText points into it.
        std::u16string text = narrow->pszText ? base::Utf8ToUtf16(narrow->pszText) : u"";
        LVCOLUMNW wide;
        wide.mask = narrow->mask;
        wide.fmt = narrow->fmt;
        wide.cx = narrow->cx;
        wide.pszText = text.data();
        return InsertColumn(hwnd, state, index, &wide);
    }
    case LVM_DELETECOLUMN:
        return DeleteColumn(hwnd, state, index);
    case LVM_GETCOLUMNW:
        return GetColumn(state, index, reinterpret_cast<LVCOLUMNW*>(lParam));
    case LVM_SETCOLUMNW:
        return SetColumn(state, index, reinterpret_cast<const LVCOLUMNW*>(lParam));
    case LVM_GETCOLUMNWIDTH:
        return index >= 0 && index < ColumnCount(state) ? ColumnWidth(state, index) : 0;
    case LVM_SETCOLUMNWIDTH:
        // The width travels in the low 16 bits, and the cast to short restores its sign. Without
        // it LVSCW_AUTOSIZE would arrive as 65535 instead of -1.
        return SetColumnWidth(hwnd, state, index, static_cast<short>(LOWORD(lParam)));
    case LVM_GETHEADER:
        return reinterpret_cast<LRESULT>(state.header);
    case LVM_SETEXTENDEDLISTVIEWSTYLE:
        return SetExtendedStyle(hwnd, state, static_cast<DWORD>(wParam),
                                static_cast<DWORD>(lParam));
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return state.exStyle;
    case LVM_SETIMAGELIST:
        return SetImageList(hwnd, state, index, reinterpret_cast<HIMAGELIST>(lParam));
    case LVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(index == LVSIL_SMALL   ? state.smallImages
                                         : index == LVSIL_STATE ? state.stateImages
                                                                : nullptr);
    case LVM_GETSTRINGWIDTHW:
        return lParam ? TextWidth(hwnd, state, reinterpret_cast<LPCWSTR>(lParam)) : 0;
    case LVM_GETBKCOLOR:
        // CLR_NONE means no colour was set, so the system colour is looked up at each request and
        // follows changes to the system settings.
        return state.bkColor == CLR_NONE ? GetSysColor(COLOR_WINDOW) : state.bkColor;
    case LVM_SETBKCOLOR:
        state.bkColor = static_cast<COLORREF>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case LVM_GETTEXTCOLOR:
        return state.textColor == CLR_NONE ? GetSysColor(COLOR_WINDOWTEXT) : state.textColor;
    case LVM_SETTEXTCOLOR:
        state.textColor = static_cast<COLORREF>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case LVM_GETTEXTBKCOLOR:
        return state.textBkColor;
    case LVM_SETTEXTBKCOLOR:
        state.textBkColor = static_cast<COLORREF>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    default:
        return 0;
    }
}

LRESULT HandleHeaderNotify(HWND hwnd, ListViewState& state, NMHDR& header)
{
    if (header.code == HDN_ITEMCHANGEDW)
    {
        // A column width may have changed, which affects the horizontal range. SetColumnWidth does
        // not update the bars itself; that happens here when the header reports the change.
        UpdateBars(hwnd, state);
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    if (header.code == HDN_ITEMCLICKW)
    {
        NMLISTVIEW note;
        // A column click belongs to no row, so the item is -1 and the column goes into iSubItem.
        // The parent gets this message first and then the header's own one below, whose answer is
        // returned to the header.
        note.iItem = -1;
        note.iSubItem = reinterpret_cast<NMHEADERW&>(header).iItem;
        Notify(hwnd, LVN_COLUMNCLICK, note.hdr);
    }
    // The header's own notifications reach the list's parent as they are.
    HWND parent = GetParent(hwnd);
    return parent
               ? SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header))
               : 0;
}
} // namespace platform::ui::detail::list_view
