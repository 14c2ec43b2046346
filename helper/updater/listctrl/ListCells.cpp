// The list's columns and cells: what each column and cell holds, the
// columns' widths, and the order of the rows by a column.

#include "helper/updater/listctrl/HeaderDrag.h"
#include "helper/updater/listctrl/ListCtrl.h"
#include "helper/updater/listctrl/ListEditors.h"
#include "helper/updater/listctrl/ListInternal.h"
#include "platform/base/time.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/controls/date_time.h"
#include "platform/ui/controls/edit.h"
#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/controls/tooltip.h"
#include "platform/ui/dc.h"
#include "platform/ui/font.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/image.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace listctrl
{
namespace ui = platform::ui;

// A position is a column's place on screen and changes when a column is dragged; an id is given by
// AddColumn, stays with the column and indexes the cells of a row. Methods here take one or the
// other, so convert with GetColumnId and FindColumn. On false the output is left as it was.
bool CListImpl::GetColumn(int position, ListColumn& column) const
{
    if (position < 0 || position >= GetColumnCount())
    {
        return false;
    }
    column = m_columns[static_cast<std::size_t>(position)];
    return true;
}

int CListImpl::GetColumnWidth(int position) const
{
    return position >= 0 && position < GetColumnCount()
               ? m_columns[static_cast<std::size_t>(position)].width
               : 0;
}

// The 0 returned for a bad position is also the id of the first column added, so callers that need
// to tell them apart must check the position themselves.
int CListImpl::GetColumnId(int position) const
{
    return position >= 0 && position < GetColumnCount()
               ? m_columns[static_cast<std::size_t>(position)].id
               : 0;
}

// A bad position gives 0, which GetItemFormat relies on when FindColumn has returned -1.
UINT CListImpl::GetColumnFormat(int position) const
{
    return position >= 0 && position < GetColumnCount()
               ? m_columns[static_cast<std::size_t>(position)].format
               : 0;
}

UINT CListImpl::GetColumnFlags(int position) const
{
    return position >= 0 && position < GetColumnCount()
               ? m_columns[static_cast<std::size_t>(position)].flags
               : 0;
}

// Turns an id into the present position by searching, since dragging breaks any fixed relation
// between the two.
int CListImpl::FindColumn(int column) const
{
    for (int i = 0; i < GetColumnCount(); ++i)
    {
        if (m_columns[static_cast<std::size_t>(i)].id == column)
        {
            return i;
        }
    }
    return -1;
}

// A fixed column keeps its width and the call still returns true; false means only a bad position.
// Negative widths become 0.
bool CListImpl::SetColumnWidth(int position, int width)
{
    if (position < 0 || position >= GetColumnCount())
    {
        return false;
    }
    ListColumn& column = m_columns[static_cast<std::size_t>(position)];
    if (!column.fixed)
    {
        column.width = std::max(0, width);
        ResetScrollBars();
        // Columns may be set up before the window exists, and invalidating a null window would
        // repaint the whole desktop's windows instead.
        if (m_hWnd)
        {
            ui::InvalidateRect(m_hWnd, nullptr, FALSE);
        }
    }
    return true;
}

// Takes the widest of the title and all the cells, each measured in m_font, and adds a margin of
// 20. A title of 40 and a widest cell of 80 with a 16 pixel image give 96, so the column becomes
// 116. The window is needed for its device context.
bool CListImpl::AutoSizeColumn(int position)
{
    if (position < 0 || position >= GetColumnCount() || !m_hWnd)
    {
        return false;
    }
    const ListColumn& column = m_columns[static_cast<std::size_t>(position)];
    if (column.fixed)
    {
        return true;
    }
    HDC dc = ui::GetDC(m_hWnd);
    HGDIOBJ old = ui::SelectObject(dc, m_font);
    auto extent = [dc](const std::u16string& text)
    {
        SIZE size{};
        ui::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        return static_cast<int>(size.cx);
    };
    int width = extent(column.title);
    for (const ListItem& item : m_items)
    {
        // A row has as many cells as there were columns when it was added, so it can be too short
        // for a later column.
        if (static_cast<std::size_t>(column.id) < item.cells.size())
        {
            const ListCell& cell = item.cells[static_cast<std::size_t>(column.id)];
            int imageWidth = 0;
            int imageHeight = 0;
            if (cell.image >= 0 && m_imageList)
            {
                ui::ImageList_GetIconSize(m_imageList, &imageWidth, &imageHeight);
            }
            width = std::max(width, extent(cell.text) + imageWidth);
        }
    }
    // The old font is selected back before the context is released, so that m_font is not left
    // selected in it.
    ui::SelectObject(dc, old);
    ui::ReleaseDC(m_hWnd, dc);
    return SetColumnWidth(position, width + 20);
}

// One less than the sum of the widths: columns of 100 and 50 give 149. With no columns the result
// is -1.
int CListImpl::GetTotalWidth() const
{
    int total = 0;
    for (const ListColumn& column : m_columns)
    {
        total += column.width;
    }
    return total - 1;
}

// The rectangle is in client coordinates, moved left by the horizontal scroll offset. With widths
// 100 and 50 and an offset of 30, position 1 runs from 70 to 120. On false the rectangle is
// untouched.
bool CListImpl::GetColumnRect(int position, RECT& rect) const
{
    if (position < 0 || position >= GetColumnCount())
    {
        return false;
    }
    int left = -m_scrollX;
    for (int i = 0; i < position; ++i)
    {
        left += m_columns[static_cast<std::size_t>(i)].width;
    }
    rect = RECT{left, 0, left + m_columns[static_cast<std::size_t>(position)].width, m_rowHeight};
    return true;
}

// The column is an id, not a position. The pointer leads into the row's own storage, so adding or
// sorting rows makes it stale; use it at once. Null covers a bad row, a bad id and a row that is
// too short.
ListCell* CListImpl::Cell(int item, int column)
{
    if (item < 0 || item >= GetItemCount() || column < 0 ||
        column >= static_cast<int>(m_items[static_cast<std::size_t>(item)].cells.size()))
    {
        return nullptr;
    }
    return &m_items[static_cast<std::size_t>(item)].cells[static_cast<std::size_t>(column)];
}

// The cast only lets a const method share Cell's range check; the cell is read, not changed.
bool CListImpl::GetItem(int item, int column, ListCell& cell) const
{
    const ListCell* found = const_cast<CListImpl*>(this)->Cell(item, column);
    if (!found)
    {
        return false;
    }
    cell = *found;
    return true;
}

std::u16string CListImpl::GetItemText(int item, int column) const
{
    const ListCell* cell = const_cast<CListImpl*>(this)->Cell(item, column);
    return cell ? cell->text : std::u16string();
}

// Stores the text only. Repainting and telling the parent are left to the caller, as
// ToggleCheckCell does.
bool CListImpl::SetItemText(int item, int column, const std::u16string& text)
{
    ListCell* cell = Cell(item, column);
    if (!cell)
    {
        return false;
    }
    cell->text = text;
    return true;
}

UINT CListImpl::GetItemFormat(int item, int column) const
{
    const ListCell* cell = const_cast<CListImpl*>(this)->Cell(item, column);
    if (!cell)
    {
        return 0;
    }
    // A cell format of 0 means the column's format applies, so a cell cannot use 0 to override its
    // column.
    return cell->format ? cell->format : GetColumnFormat(FindColumn(column));
}

UINT CListImpl::GetItemFlags(int item, int column) const
{
    const ListCell* cell = const_cast<CListImpl*>(this)->Cell(item, column);
    if (!cell)
    {
        return 0;
    }
    // Non-zero cell flags replace the column's flags as a whole; the two sets are not merged.
    return cell->flags ? cell->flags : GetColumnFlags(FindColumn(column));
}

int CListImpl::GetItemImage(int item, int column) const
{
    const ListCell* cell = const_cast<CListImpl*>(this)->Cell(item, column);
    return cell ? cell->image : -1;
}

HFONT CListImpl::GetItemFont(int item, int column) const
{
    const ListCell* cell = const_cast<CListImpl*>(this)->Cell(item, column);
    if (!cell)
    {
        return nullptr;
    }
    return cell->font ? cell->font : m_font;
}

bool CListImpl::GetItemColours(int item, int column, COLORREF& background, COLORREF& text) const
{
    const ListCell* cell = const_cast<CListImpl*>(this)->Cell(item, column);
    if (!cell)
    {
        return false;
    }
    background = cell->background;
    text = cell->textColour;
    return true;
}

// An empty or absent cell gives false and leaves the date as it was.
bool CListImpl::GetItemDate(int item, int column, SYSTEMTIME& date) const
{
    return ParseCellDate(GetItemText(item, column), date);
}

bool CListImpl::SetItemDate(int item, int column, const SYSTEMTIME& date)
{
    return SetItemText(item, column, CellDateText(date));
}

// The output is overwritten even when the column's list is empty, and then the result is false.
bool CListImpl::GetColumnComboList(int position, std::vector<std::u16string>& list) const
{
    if (position < 0 || position >= GetColumnCount())
    {
        return false;
    }
    list = m_columns[static_cast<std::size_t>(position)].comboList;
    return !list.empty();
}

bool CListImpl::GetItemComboList(int item, int column, std::vector<std::u16string>& list) const
{
    const ListCell* cell = const_cast<CListImpl*>(this)->Cell(item, column);
    if (!cell)
    {
        return false;
    }
    // A list on the cell itself takes the place of the column's list; the column is asked only
    // when the cell has none.
    if (!cell->comboList.empty())
    {
        list = cell->comboList;
        return true;
    }
    return GetColumnComboList(FindColumn(column), list);
}

std::u16string CListImpl::GetItemToolTip(int item) const
{
    return item >= 0 && item < GetItemCount() ? m_items[static_cast<std::size_t>(item)].toolTip
                                              : std::u16string();
}

bool CListImpl::SetItemToolTip(int item, const std::u16string& text)
{
    if (item < 0 || item >= GetItemCount())
    {
        return false;
    }
    m_items[static_cast<std::size_t>(item)].toolTip = text;
    return true;
}

// The sort column is remembered by id, so it still holds after the column has been dragged
// elsewhere. Sorting it again flips the direction by reversing the rows without comparing them,
// which also reverses rows with equal text.
void CListImpl::SortColumn(int position)
{
    if (position < 0 || position >= GetColumnCount())
    {
        return;
    }
    const HCURSOR previous = ui::SetCursor(ui::LoadCursorW(nullptr, ui::IDC_WAIT));
    const int column = GetColumnId(position);
    if (column == m_sortColumn)
    {
        m_bAscending = !m_bAscending;
        std::reverse(m_items.begin(), m_items.end());
    }
    else
    {
        m_sortColumn = column;
        m_bAscending = true;
        const auto key = static_cast<std::size_t>(column);
        // Compares plain text, so "10" comes before "9", while dates in the stored year-first form
        // come out in time order. The stable sort keeps rows with equal text in their earlier
        // order.
        std::stable_sort(m_items.begin(), m_items.end(),
                         [key](const ListItem& a, const ListItem& b)
                         {
                             // A named string is needed because left and right are references; a
                             // row too short for the column sorts as empty text.
                             const std::u16string empty;
                             const std::u16string& left =
                                 key < a.cells.size() ? a.cells[key].text : empty;
                             const std::u16string& right =
                                 key < b.cells.size() ? b.cells[key].text : empty;
                             return left < right;
                         });
    }
    // m_selected goes by row index and was not reordered with the rows, so the old marks would now
    // fall on other rows.
    ResetSelected();
    ui::SetCursor(previous);
}

void CListImpl::ToggleCheckCell(int item, int column, UINT format)
{
    const int value = static_cast<int>(NumberOf(GetItemText(item, column), false));
    // A plain check goes between 0 and 1, with anything not above zero turning to 1. The other
    // formats go round three states: -1 to 0, 0 to 1, 1 to -1.
    const int next = format == enumCellFormat_Check ? (value > 0 ? 0 : 1)
                                                    : (value < 0    ? 0
                                                       : value == 0 ? 1
                                                                    : -1);
    SetItemText(item, column, Widen(std::to_string(next)));
    // The text is stored first, so a parent that reads the cell while handling the notification
    // gets the new value.
    Notify(LISTN_MODIFIED, item, column);
    InvalidateItem(item);
}
} // namespace listctrl
