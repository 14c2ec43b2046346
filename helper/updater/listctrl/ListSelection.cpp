// Which rows are chosen and which has the focus: selection by click and
// key, typing ahead to a row, and the rubber band.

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

// An index outside the list counts as not selected, so GetFocusItem can pass m_focusItem while it
// is still -1.
bool CListImpl::IsSelected(int item) const
{
    return item >= 0 && item < GetItemCount() && m_selected[static_cast<std::size_t>(item)];
}

std::vector<int> CListImpl::GetSelected() const
{
    std::vector<int> selected;
    for (int i = 0; i < GetItemCount(); ++i)
    {
        if (m_selected[static_cast<std::size_t>(i)])
        {
            selected.push_back(i);
        }
    }
    return selected;
}

// Also drops the anchor and the focus cell, so the next Shift click starts its range at the
// clicked row. Sends no LISTN_SELCHANGED.
void CListImpl::ResetSelected()
{
    std::fill(m_selected.begin(), m_selected.end(), false);
    m_selectedCount = 0;
    m_anchor = m_focusItem = m_focusColumn = -1;
    if (m_hWnd)
    {
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

// Control alone toggles the row, Shift selects the range from m_anchor to the row, and neither
// selects the row alone. Each branch has to keep m_selectedCount equal to the number of true
// entries in m_selected, because the count is tested in place of a search. An item out of range
// changes nothing.
void CListImpl::SelectItem(int item, int position, WPARAM keys)
{
    if (item < 0 || item >= GetItemCount())
    {
        return;
    }
    const bool bShift = (keys & ui::MK_SHIFT) != 0;
    const bool bControl = (keys & ui::MK_CONTROL) != 0;
    auto index = static_cast<std::size_t>(item);
    if (bControl && !bShift)
    {
        m_selected[index] = !m_selected[index];
        m_selectedCount += m_selected[index] ? 1 : -1;
        m_anchor = m_focusItem = item;
        if (m_selectedCount <= 1)
        {
            m_focusColumn = position;
        }
        // Only a row that became selected is reported; toggling one off is silent.
        if (m_selected[index])
        {
            Notify(LISTN_SELCHANGED, item, m_focusColumn);
        }
    }
    else if (m_selectedCount == 1 && m_selected[index])
    {
        // The row was already the only one selected, so just the focus cell moves and no
        // LISTN_SELCHANGED goes out.
        m_anchor = m_focusItem = item;
        m_focusColumn = position;
    }
    else
    {
        std::fill(m_selected.begin(), m_selected.end(), false);
        if (bShift)
        {
            if (m_anchor < 0 || m_anchor >= GetItemCount())
            {
                m_anchor = item;
            }
            // The anchor stays put, so repeated Shift clicks turn about it: anchor 5 and item 2
            // select rows 2 to 5, a count of 4, and a click on 7 after that selects 5 to 7.
            const int from = std::min(m_anchor, item);
            const int to = std::max(m_anchor, item);
            std::fill(m_selected.begin() + from, m_selected.begin() + to + 1, true);
            m_selectedCount = to - from + 1;
        }
        else
        {
            m_selected[index] = true;
            m_selectedCount = 1;
            m_anchor = item;
        }
        m_focusItem = item;
        // A range has no focus cell; the -1 also keeps the code below from calling EditItem.
        m_focusColumn = m_selectedCount <= 1 ? position : -1;
        Notify(LISTN_SELCHANGED, item, m_focusColumn);
    }
    if (!m_hWnd)
    {
        return;
    }
    // A row that was not wholly in view scrolls first: its editor follows
    // once the view settled.
    if (IsItemVisible(item, m_selectedCount <= 1 ? position : -1, false))
    {
        if (m_focusItem >= 0 && m_focusColumn >= 0)
        {
            (void)EditItem(m_focusItem, m_focusColumn);
        }
    }
    else
    {
        ui::SetTimer(m_hWnd, kEditTimer, 250, nullptr);
    }
    ui::InvalidateRect(m_hWnd, nullptr, FALSE);
}

// m_focusItem can name a row that is no longer selected, for instance after RebuildBand cleared
// it, so it counts only while selected. Otherwise the first selected row takes its place, and with
// nothing selected the result is false and item is -1.
bool CListImpl::GetFocusItem(int& item, int& position) const
{
    item = IsSelected(m_focusItem) ? m_focusItem : -1;
    // Every row painted asks: an empty selection must not cost a search.
    if (item < 0 && m_selectedCount > 0)
    {
        for (int i = 0; i < GetItemCount() && item < 0; ++i)
        {
            if (m_selected[static_cast<std::size_t>(i)])
            {
                item = i;
            }
        }
    }
    position = m_bCellFocus && item >= 0 ? m_focusColumn : -1;
    return item >= 0;
}

// Leaves m_selected alone: a caller that wants the row chosen calls SelectItem as well.
void CListImpl::SetFocusItem(int item, int position)
{
    m_focusItem = item;
    m_focusColumn = position;
    EnsureItemVisible(item, position);
}

// Extends or restarts the typed prefix, then selects the next row whose text begins with it.
// Within the time limit a letter equal to the first one is not appended, so typing A again and
// again steps through the rows that begin with A.
void CListImpl::OnTypeAhead(char16_t letter)
{
    const int column = m_sortColumn >= 0 ? m_sortColumn : 0;
    int focus = -1;
    int position = -1;
    GetFocusItem(focus, position);
    const DWORD now = platform::base::GetTickCount();
    int start = focus + 1;
    // The tick difference is unsigned, so it stays right when the counter wraps round.
    if (now - m_typeAheadTick >= kTypeAheadMs || m_typeAhead.empty())
    {
        // A new search starts at the top, unless it repeats the last one's
        // letter (a first search repeats nothing).
        if (m_typeAhead.empty() || m_typeAhead[0] != letter)
        {
            start = 0;
        }
        m_typeAhead = std::u16string(1, letter);
    }
    else if (letter != m_typeAhead[0])
    {
        m_typeAhead += letter;
        // A focus row that still fits the longer prefix keeps the focus: once B has found "Beta",
        // typing E stays there and does not move on to a later "Best".
        if (m_typeAhead.size() >= 2 && StartsWithNoCase(GetItemText(focus, column), m_typeAhead))
        {
            m_typeAheadTick = now;
            return;
        }
    }
    m_typeAheadTick = now;
    for (int n = 0; n < GetItemCount(); ++n)
    {
        // Visits each row once and wraps at the end: with 5 rows and start 3 the order is 3, 4, 0,
        // 1, 2. The remainder also brings a start one past the last row back to 0.
        const int item = (start + n) % GetItemCount();
        if (StartsWithNoCase(GetItemText(item, column), m_typeAhead))
        {
            SelectItem(item, position, 0);
            SetFocusItem(item, position);
            return;
        }
    }
}

// Navigation keys first work out a target row or cell and then share one path that moves the focus
// and selects. The other keys are handled after that path.
void CListImpl::OnKeyDown(WPARAM key)
{
    StopAnimation();
    ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    const bool bControl = ui::GetKeyState(ui::VK_CONTROL) < 0;
    const bool bShift = ui::GetKeyState(ui::VK_SHIFT) < 0;
    int item = -1;
    int position = -1;
    GetFocusItem(item, position);
    if (!m_bCellFocus)
    {
        position = -1;
    }
    const int count = GetItemCount();
    const int visible = GetVisibleCount(false);
    // Whether the key is one of navigation, and whether it moves the focus
    // to another item or only to another cell (or nowhere).
    bool bNavigation = true;
    bool bItemMoves = true;
    switch (key)
    {
    case ui::VK_TAB:
        if (bControl)
        {
            return;
        }
        if (m_bCellFocus && GetColumnCount() > 0)
        {
            position = std::clamp(position + (bShift ? -1 : 1), 0, GetColumnCount() - 1);
        }
        bItemMoves = false;
        break;
    case ui::VK_PRIOR:
        // Paging keeps one row in common: with 10 rows visible, Page Up from 25 goes to 16 and
        // Page Down to 34, or to the last row if that comes sooner.
        item = item >= std::max(visible, 1) ? item - (visible - 1) : 0;
        break;
    case ui::VK_HOME:
        item = 0;
        break;
    case ui::VK_NEXT:
        item = item + std::max(visible - 1, 0) < count - 1 ? item + visible - 1 : count - 1;
        break;
    case ui::VK_END:
        item = count - 1;
        break;
    case ui::VK_UP:
        item = std::max(item - 1, 0);
        break;
    case ui::VK_DOWN:
        item = std::min(item + 1, count - 1);
        break;
    case ui::VK_LEFT:
    case ui::VK_RIGHT:
        if (m_bCellFocus)
        {
            // Without columns the inner max keeps the upper bound at 0; std::clamp must not get an
            // upper bound below its lower one.
            position = std::clamp(position + (key == ui::VK_LEFT ? -1 : 1), 0,
                                  std::max(0, GetColumnCount() - 1));
        }
        else
        {
            ScrollHorizontally(m_scrollX + (key == ui::VK_LEFT ? -1 : 1) * (bControl ? 50 : 5));
        }
        bItemMoves = false;
        break;
    default:
        bNavigation = false;
        break;
    }
    if (bNavigation)
    {
        // An empty list has to leave here, as the clamp below would get -1 for its upper bound.
        if (count == 0)
        {
            return;
        }
        if (bItemMoves)
        {
            item = std::clamp(item, 0, count - 1);
        }
        if (bItemMoves || m_bCellFocus)
        {
            SetFocusItem(item, position);
        }
        // Without Control the focus item is selected again, also when only
        // the view or the focus cell moved.
        if (!bControl)
        {
            SelectItem(item, position, bShift ? ui::MK_SHIFT : 0);
        }
        return;
    }
    if (key == ui::VK_SPACE && item >= 0)
    {
        const int column = GetColumnId(position >= 0 ? position : FindColumn(0));
        const UINT format = GetItemFormat(item, column);
        if ((format == enumCellFormat_Check || format == enumCellFormat_TriState) &&
            !(GetItemFlags(item, column) & enumCellFlag_ReadOnly))
        {
            ToggleCheckCell(item, column, format);
        }
        return;
    }
    if (key == 'A' && bControl)
    {
        // Anchor and focus stay as they were, and no LISTN_SELCHANGED is sent.
        std::fill(m_selected.begin(), m_selected.end(), true);
        m_selectedCount = count;
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
        return;
    }
    // The key code is handed on as the character itself, so only codes that are also capital
    // letters may pass.
    if (!bControl && ((key >= 'A' && key <= 'Z') || (key >= 0xC0 && key <= 0xDE && key != 0xD7)))
    {
        OnTypeAhead(static_cast<char16_t>(key));
    }
}

// Selects afresh the rows that the rubber band touches. The scroll offsets are added to the
// pointer only, so m_bandStart has to be in scrolled coordinates already; that way the start stays
// with its row while the view moves.
void CListImpl::RebuildBand()
{
    const POINT end{m_bandPoint.x + m_scrollX, m_bandPoint.y + m_scrollY};
    m_bandRect = RECT{std::min(m_bandStart.x, end.x), std::min(m_bandStart.y, end.y),
                      std::max(m_bandStart.x, end.x), std::max(m_bandStart.y, end.y)};
    const int top = m_bandRect.top;
    const int bottom = m_bandRect.bottom;
    // A band with neither width nor height, as before the pointer has moved, leaves the selection
    // alone.
    if (bottom <= top && m_bandRect.right <= m_bandRect.left)
    {
        return;
    }
    std::fill(m_selected.begin(), m_selected.end(), false);
    m_selectedCount = 0;
    m_anchor = -1;
    if (m_bandRect.left < GetTotalWidth() + 1 && bottom > top)
    {
        // Row r covers scrolled y from header + r rows to one row further.
        const int first = std::max(0, (top - m_rowHeight) / m_rowHeight);
        // With rows 20 high, a band from 65 to 130 gives first (65 - 20) / 20 = 2 and last (130 -
        // 20) / 20 = 5.
        const int last = std::min(GetItemCount() - 1, (bottom - m_rowHeight) / m_rowHeight);
        // The division rounds toward zero, so a band that ends inside the header would still give
        // row 0; the test on bottom keeps that row out.
        for (int row = first; row <= last && bottom >= m_rowHeight; ++row)
        {
            m_selected[static_cast<std::size_t>(row)] = true;
            ++m_selectedCount;
            if (m_anchor < 0)
            {
                m_anchor = row;
            }
            m_focusItem = row;
        }
        m_focusColumn = -1;
    }
    ui::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CListImpl::AutoScrollBand()
{
    m_bandScrollTick = platform::base::GetTickCount();
    // The header takes the top m_rowHeight of the client area, so scrolling up starts there and
    // not at 0.
    if (m_bandPoint.y < m_rowHeight)
    {
        ScrollTo(m_scrollY - m_rowHeight);
    }
    else if (m_bandPoint.y > ClientHeight())
    {
        ScrollTo(m_scrollY + m_rowHeight);
    }
    if (m_bandPoint.x < 0)
    {
        ScrollHorizontally(m_scrollX - 5);
    }
    else if (m_bandPoint.x > ClientWidth())
    {
        ScrollHorizontally(m_scrollX + 5);
    }
}

void CListImpl::UpdateBand(POINT point)
{
    m_bandPoint = point;
    ui::SetTimer(m_hWnd, kBandTimer, 20, nullptr);
    // Calls can come in quick succession; the wait since the last scroll keeps the scrolling speed
    // from depending on how often they come.
    if (platform::base::GetTickCount() - m_bandScrollTick > 10)
    {
        AutoScrollBand();
    }
    // Comes last because the band's end depends on the scroll offsets that AutoScrollBand may just
    // have changed.
    RebuildBand();
}

// Goes on narrowing the column under resize while the pointer is left of both m_shrinkX and
// m_resizeStartX and the view is scrolled to its right end. Once one of the conditions fails, the
// timer stops itself.
void CListImpl::OnShrinkTimer()
{
    const int maxX = std::max(0, GetTotalWidth() + 1 - ClientWidth());
    if (m_resizingColumn < 0 || !m_bHorizontalBar || m_bandPoint.x >= m_shrinkX ||
        m_bandPoint.x >= m_resizeStartX || m_scrollX < maxX)
    {
        ui::KillTimer(m_hWnd, kShrinkTimer);
        m_bShrinking = false;
        return;
    }
    // The further left the pointer, the faster it shrinks: width 100, m_shrinkX 300 and the
    // pointer at 290 give 90. The width stops at 0.
    const int width = std::max(0, GetColumnWidth(m_resizingColumn) - (m_shrinkX - m_bandPoint.x));
    m_resizeStartWidth = width;
    SetColumnWidth(m_resizingColumn, width);
}
} // namespace listctrl
