// Where things lie in the list: its client area, the rows in view, item
// rectangles, hit tests of the header and rows, and scrolling.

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

// Zero until the window exists, so the layout arithmetic can run before creation.
int CListImpl::ClientWidth() const
{
    RECT client{};
    if (m_hWnd)
    {
        ui::GetClientRect(m_hWnd, &client);
    }
    return client.right - client.left;
}

int CListImpl::ClientHeight() const
{
    RECT client{};
    if (m_hWnd)
    {
        ui::GetClientRect(m_hWnd, &client);
    }
    return client.bottom - client.top;
}

// The header takes one row height off the client area. With a height of 110 and rows of 20, 90
// remain: 4 whole rows, or 5 with bPartial. The result is at least 1, even without a window, and
// m_rowHeight must not be zero.
int CListImpl::GetVisibleCount(bool bPartial) const
{
    const int space = ClientHeight() - m_rowHeight;
    int count = space / m_rowHeight;
    if (bPartial && space % m_rowHeight)
    {
        ++count;
    }
    return std::max(count, 1);
}

// Columns count only in cell focus mode, and then the whole column must lie inside the client
// width; otherwise a row in view is enough.
bool CListImpl::IsItemVisible(int item, int position, bool bPartial) const
{
    const int top = GetTopRow();
    if (item < top || item >= GetItemCount() || item >= top + GetVisibleCount(bPartial))
    {
        return false;
    }
    RECT rect{};
    if (m_bCellFocus && position >= 0 && GetColumnRect(position, rect))
    {
        return rect.left >= 0 && rect.right <= ClientWidth();
    }
    return true;
}

// Takes a pixel offset, but m_scrollY stays a multiple of the row height, which the divisions into
// row numbers rely on. With 100 items, 4 visible and rows of 20, the offset ends at 1920, and 47
// becomes 40.
void CListImpl::ScrollTo(int y)
{
    // Whole rows only, so the top row never shows cut off; the last row may
    // then end below a partial row's worth of space.
    const int rows = std::max(0, GetItemCount() - GetVisibleCount(false));
    m_scrollY = std::clamp(y, 0, rows * m_rowHeight);
    m_scrollY -= m_scrollY % m_rowHeight;
    ResetScrollBars();
    if (m_hWnd)
    {
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

void CListImpl::ScrollHorizontally(int x)
{
    // The extra pixel matches the bar set up in ResetScrollBars, whose range runs from 0 to the
    // total width inclusive: 500 wide in a 300 client scrolls to 201 at most.
    m_scrollX = std::clamp(x, 0, std::max(0, GetTotalWidth() + 1 - ClientWidth()));
    ResetScrollBars();
    if (m_hWnd)
    {
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

// Scrolls no further than needed: a row above the view becomes the top row, one below it the last
// whole row. With 4 visible, item 10 puts row 7 on top. An index out of range is ignored.
void CListImpl::EnsureItemVisible(int item, int position)
{
    if (item < 0 || item >= GetItemCount())
    {
        return;
    }
    if (!IsItemVisible(item, position, false))
    {
        HideTitleTip();
        const int top = GetTopRow();
        const int visible = GetVisibleCount(false);
        if (item < top)
        {
            ScrollTo(item * m_rowHeight);
        }
        else if (item >= top + visible)
        {
            ScrollTo((item + 1 - visible) * m_rowHeight);
        }
        // The column is measured after the vertical scroll, because ScrollTo resets the bars and
        // that can trim m_scrollX.
        RECT rect{};
        if (m_bCellFocus && position >= 0 && GetColumnRect(position, rect))
        {
            // A column too wide to fit, or cut off on the left, is aligned by its left edge so its
            // start shows. Otherwise its right edge is brought to the client's: offset 100, right
            // edge 350 and width 300 give 150.
            if (rect.right - rect.left > ClientWidth() || rect.left < 0)
            {
                ScrollHorizontally(m_scrollX + rect.left);
            }
            else if (rect.right > ClientWidth())
            {
                ScrollHorizontally(m_scrollX + rect.right - ClientWidth());
            }
        }
    }
    if (m_hWnd)
    {
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

// Client coordinates of a row, or of one cell when position names a column. Fails for rows out of
// view and leaves rect untouched; a partly visible last row succeeds, with a bottom beyond the
// client area. A cell's sides are not clipped to the client width.
bool CListImpl::GetItemRect(int item, int position, RECT& rect) const
{
    const int top = GetTopRow();
    if (item < top || item >= GetItemCount() || item >= top + GetVisibleCount(true))
    {
        return false;
    }
    rect.left = 0;
    rect.right = std::min(ClientWidth(), GetTotalWidth() - 1 - m_scrollX + 1);
    rect.top = m_rowHeight + (item - top) * m_rowHeight;
    rect.bottom = rect.top + m_rowHeight;
    RECT column{};
    if (position >= 0 && GetColumnRect(position, column))
    {
        rect.left = column.left;
        rect.right = column.right;
    }
    return true;
}

void CListImpl::InvalidateItem(int item, int position)
{
    RECT rect{};
    if (m_hWnd && GetItemRect(item, position, rect))
    {
        ui::InvalidateRect(m_hWnd, &rect, FALSE);
    }
}

// Columns are walked from the left, starting at minus the scroll offset. An edge is tested before
// the column's body, so near an edge the divider wins, and where two grab zones overlap the left
// one does. Fixed columns offer no divider. The outputs are written only on success.
bool CListImpl::HitTestHeader(POINT point, int& position, bool& bDivider) const
{
    if (point.y < 0 || point.y >= m_rowHeight)
    {
        return false;
    }
    int right = -m_scrollX;
    for (int i = 0; i < GetColumnCount(); ++i)
    {
        const int left = right;
        right += m_columns[static_cast<std::size_t>(i)].width;
        if (point.x >= right - kDividerLeft && point.x <= right + kDividerRight &&
            !m_columns[static_cast<std::size_t>(i)].fixed)
        {
            position = i;
            bDivider = true;
            // Right of the edge: the last hidden column that follows, so it
            // can be dragged open again.
            if (point.x > right && i < GetColumnCount() - 2)
            {
                // With widths 100, 0, 0 and 80, x 98 picks column 0 while x 102 moves on to column
                // 2, the last hidden one.
                while (position + 1 < GetColumnCount() &&
                       m_columns[static_cast<std::size_t>(position + 1)].width == 0)
                {
                    ++position;
                }
            }
            return true;
        }
        if (point.x > left && point.x < right)
        {
            position = i;
            bDivider = false;
            return true;
        }
    }
    return false;
}

// True for any point on an existing row; position stays -1 when no column contains the point, as
// to the right of the last one. With rows of 20 and top row 10, y 65 gives (65 - 20) / 20 + 10 =
// 12.
bool CListImpl::HitTestItem(POINT point, int& item, int& position) const
{
    if (point.y < m_rowHeight)
    {
        return false;
    }
    item = (point.y - m_rowHeight) / m_rowHeight + GetTopRow();
    if (item < 0 || item >= GetItemCount())
    {
        return false;
    }
    position = -1;
    int right = -m_scrollX;
    for (int i = 0; i < GetColumnCount(); ++i)
    {
        const int left = right;
        right += m_columns[static_cast<std::size_t>(i)].width;
        if (left < point.x && point.x < right)
        {
            position = i;
            break;
        }
    }
    return true;
}

// Sets both bars from the item count, column widths and current offsets. Anything that changes one
// of these needs this call, as ScrollTo and ScrollHorizontally make it.
void CListImpl::ResetScrollBars()
{
    if (!m_hWnd)
    {
        return;
    }
    // A bar shows only while its range exceeds its page; the horizontal
    // bar takes height from the rows, so the vertical one is looked at again.
    for (int pass = 0; pass < 2; ++pass)
    {
        ui::SCROLLINFO vertical;
        vertical.fMask = ui::SIF_RANGE | ui::SIF_PAGE | ui::SIF_POS;
        const int page = std::max(0, ClientHeight() - m_rowHeight);
        const int range = GetItemCount() * m_rowHeight;
        const bool bVertical = page < range;
        // The range end is inclusive, hence the minus one; a zero range and page go with a hidden
        // bar.
        vertical.nMax = bVertical ? range - 1 : 0;
        vertical.nPage = bVertical ? static_cast<UINT>(page) : 0;
        vertical.nPos = m_scrollY;
        ui::SetScrollInfo(m_hWnd, ui::SB_VERT, &vertical, TRUE);
        ui::ShowScrollBar(m_hWnd, ui::SB_VERT, bVertical);
        ui::SCROLLINFO horizontal;
        horizontal.fMask = ui::SIF_RANGE | ui::SIF_PAGE | ui::SIF_POS;
        const int width = ClientWidth();
        // Equal widths still show the bar, since the extra pixel leaves one step to scroll.
        const bool bHorizontal = width <= GetTotalWidth();
        horizontal.nMax = bHorizontal ? GetTotalWidth() : 0;
        horizontal.nPage = bHorizontal ? static_cast<UINT>(width) : 0;
        horizontal.nPos = m_scrollX;
        ui::SetScrollInfo(m_hWnd, ui::SB_HORZ, &horizontal, TRUE);
        ui::ShowScrollBar(m_hWnd, ui::SB_HORZ, bHorizontal);
        m_bVerticalBar = bVertical;
        m_bHorizontalBar = bHorizontal;
    }
    // Narrower columns leave no view beyond their end.
    const int maxX = std::max(0, GetTotalWidth() + 1 - ClientWidth());
    if (m_scrollX > maxX)
    {
        m_scrollX = maxX;
        ui::SetScrollPos(m_hWnd, ui::SB_HORZ, m_scrollX, TRUE);
    }
}

void CListImpl::OnVScroll(WORD code)
{
    // Taking the focus back ends the open edit before its cell scrolls away from under the editor.
    if (m_bEditing)
    {
        ui::SetFocus(m_hWnd);
    }
    HideTitleTip();
    // A page is in pixels and ScrollTo rounds down, so the two directions can differ: with a page
    // of 90 and rows of 20, offset 200 goes up to 100 but down to 280.
    const int page = std::max(0, ClientHeight() - m_rowHeight);
    const int before = m_scrollY;
    bool bSlide = false;
    switch (code)
    {
    case ui::SB_LINEUP:
        ScrollTo(m_scrollY - m_rowHeight);
        bSlide = true;
        break;
    case ui::SB_LINEDOWN:
        ScrollTo(m_scrollY + m_rowHeight);
        bSlide = true;
        break;
    case ui::SB_PAGEUP:
        ScrollTo(m_scrollY - page);
        bSlide = true;
        break;
    case ui::SB_PAGEDOWN:
        ScrollTo(m_scrollY + page);
        bSlide = true;
        break;
    case ui::SB_TOP:
        ScrollTo(0);
        break;
    case ui::SB_BOTTOM:
        ScrollTo(GetItemCount() * m_rowHeight);
        break;
    case ui::SB_THUMBTRACK:
    case ui::SB_THUMBPOSITION:
    {
        // The position is asked from the bar because the scroll message itself carries only 16
        // bits of it, too few for a long list.
        ui::SCROLLINFO info;
        info.fMask = ui::SIF_TRACKPOS;
        ui::GetScrollInfo(m_hWnd, ui::SB_VERT, &info);
        if (info.nTrackPos != m_scrollY)
        {
            ScrollTo(info.nTrackPos);
        }
        break;
    }
    // Releasing the bar allows the next press to slide again. The early return skips
    // StopAnimation, so a slide still under way is not cut short here.
    case ui::SB_ENDSCROLL:
        m_bAnimationStarted = false;
        return;
    default:
        return;
    }
    // One slide per press of the bar: a held bar repeats its moves at once.
    if (bSlide && m_bSmoothScroll && !m_bAnimationStarted && before != m_scrollY)
    {
        // The offset has already moved; the slide only gets the old and new top rows. At either
        // end of the list nothing moved, so no slide starts.
        StartAnimation(before / m_rowHeight, m_scrollY / m_rowHeight);
    }
    else
    {
        StopAnimation();
    }
}

// Ends a running vertical slide and an open edit before moving sideways. Steps are 5 pixels or a
// full client width, and ScrollHorizontally clamps them, so overshooting targets are fine.
void CListImpl::OnHScroll(WORD code)
{
    StopAnimation();
    if (m_bEditing)
    {
        ui::SetFocus(m_hWnd);
    }
    HideTitleTip();
    switch (code)
    {
    case ui::SB_LINELEFT:
        ScrollHorizontally(m_scrollX - 5);
        break;
    case ui::SB_LINERIGHT:
        ScrollHorizontally(m_scrollX + 5);
        break;
    case ui::SB_PAGELEFT:
        ScrollHorizontally(m_scrollX - ClientWidth());
        break;
    case ui::SB_PAGERIGHT:
        ScrollHorizontally(m_scrollX + ClientWidth());
        break;
    // In Win32 the top and bottom codes share their values with the left and right ends of a
    // horizontal bar.
    case ui::SB_TOP:
        ScrollHorizontally(0);
        break;
    case ui::SB_BOTTOM:
        ScrollHorizontally(GetTotalWidth());
        break;
    case ui::SB_THUMBTRACK:
    case ui::SB_THUMBPOSITION:
    {
        ui::SCROLLINFO info;
        info.fMask = ui::SIF_TRACKPOS;
        ui::GetScrollInfo(m_hWnd, ui::SB_HORZ, &info);
        if (info.nTrackPos != m_scrollX)
        {
            ScrollHorizontally(info.nTrackPos);
        }
        break;
    }
    default:
        break;
    }
}
} // namespace listctrl
