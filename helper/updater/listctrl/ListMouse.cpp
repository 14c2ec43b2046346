// The mouse over the list: presses, moves and releases, and the tips that
// follow it.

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

// Records where the press fell and takes the capture, but decides little: OnMouseMove turns the
// press into a resize, a column drag or a rubber band, and OnLButtonUp turns it into a sort or a
// click. Check boxes and links act here, on the press itself.
void CListImpl::OnLButtonDown(POINT point, WPARAM keys)
{
    HideTitleTip();
    m_bButtonDown = true;
    m_pressPoint = point;
    m_bandPoint = point;
    StopAnimation();
    ui::SetFocus(m_hWnd);
    ui::SetCapture(m_hWnd);
    int position = -1;
    bool bDivider = false;
    if (HitTestHeader(point, position, bDivider))
    {
        // The divider of a fixed column counts as a plain press on its header. The index is used
        // only when bDivider is set, because && stops before it otherwise.
        if (bDivider && !m_columns[static_cast<std::size_t>(position)].fixed)
        {
            ui::SetCursor(m_resizeCursor);
            m_resizingColumn = position;
            // Start width and start x are kept so that each move works out the width from the
            // press, not from the previous move, and clamping adds up no error.
            m_resizeStartWidth = GetColumnWidth(position);
            m_resizeStartX = point.x;
        }
        else
        {
            m_pressedColumn = position;
        }
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
        return;
    }
    int item = -1;
    if (!HitTestItem(point, item, position))
    {
        // The selection stays: a move on from here makes a rubber band, a
        // release is a click beside the rows.
        m_anchor = -1;
        return;
    }
    // A press on one of several selected rows keeps them; the release
    // narrows the selection to it.
    if (!(IsSelected(item) && m_selectedCount > 1 && !(keys & (ui::MK_SHIFT | ui::MK_CONTROL))))
    {
        SelectItem(item, position, keys);
    }
    const int column = GetColumnId(position);
    const UINT format = GetItemFormat(item, column);
    // A hit on a row can come without a column, with position below 0. That, or a read-only cell,
    // ends the press here, after the row has already been selected.
    if (position < 0 || (GetItemFlags(item, column) & enumCellFlag_ReadOnly))
    {
        return;
    }
    if (format == enumCellFormat_Check || format == enumCellFormat_TriState)
    {
        ToggleCheckCell(item, column, format);
    }
    else if (format == enumCellFormat_Link)
    {
        ui::SetCursor(m_linkCursor);
        Notify(LISTN_LINK, item, column);
    }
}

// The tooltip control holds one tool, id 1000, which is deleted and added again with the rectangle
// and text of each new item. An empty text removes the tool and resets m_toolTipItem, so the next
// item with a text is registered afresh.
void CListImpl::UpdateItemToolTip(int item)
{
    // Cuts the text to at most 32767 characters before it goes to the control.
    const std::u16string text = GetItemToolTip(item).substr(0, 0x7FFF);
    ui::TOOLINFOW info;
    info.hwnd = m_hWnd;
    info.uId = 1000;
    if (text.empty())
    {
        ui::SendMessageW(m_toolTip, ui::TTM_ACTIVATE, FALSE, 0);
        ui::SendMessageW(m_toolTip, ui::TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
        m_toolTipItem = -1;
        return;
    }
    if (item == m_toolTipItem)
    {
        return;
    }
    ui::SendMessageW(m_toolTip, ui::TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    GetItemRect(item, -1, info.rect);
    // lpszText wants a writable pointer and text is const; the copy lives until the function
    // returns, past the TTM_ADDTOOLW call.
    std::u16string copy = text;
    info.lpszText = copy.data();
    ui::SendMessageW(m_toolTip, ui::TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    ui::SendMessageW(m_toolTip, ui::TTM_ACTIVATE, TRUE, 0);
    m_toolTipItem = item;
}

HWND CListImpl::GetTitleTip() const
{
    return m_titleTip ? m_titleTip->m_hWnd : nullptr;
}

bool CListImpl::IsTitleTipShown() const
{
    return m_titleTip && m_titleTip->IsShown();
}

// Hiding and forgetting are separate. While the cell is still remembered, OfferTitleTip returns at
// once for it, so a hidden tip stays hidden until the pointer reaches another cell; bForget lets
// the same cell offer its tip again.
void CListImpl::HideTitleTip(bool bForget)
{
    if (m_titleTip)
    {
        m_titleTip->Hide();
    }
    if (bForget)
    {
        m_tipItem = m_tipPosition = -1;
    }
}

void CListImpl::OfferTitleTip(int item, int position, POINT point)
{
    if (m_bEditing || !m_titleTip || (item == m_tipItem && position == m_tipPosition))
    {
        return;
    }
    RECT rect{};
    if (position < 0 || !GetItemRect(item, position, rect))
    {
        HideTitleTip();
        return;
    }
    const int column = GetColumnId(position);
    // Follows the insets DrawCell gives its content, so the tip covers the text itself. With the
    // cell's left edge at 100, column position 0 starts its text at 108 and the others at 107; an
    // image 16 px wide moves 108 on to 128.
    rect.left += (position == 0 ? 4 : 3) + 4;
    rect.right -= 4;
    int imageWidth = 0;
    int imageHeight = 0;
    if (m_imageList && GetItemImage(item, column) >= 0 &&
        ui::ImageList_GetIconSize(m_imageList, &imageWidth, &imageHeight))
    {
        rect.left += imageWidth + 4;
    }
    std::u16string text;
    // Outside the text area, and for check boxes and progress bars, the text stays empty, which
    // leads to HideTitleTip at the end.
    if (point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
        point.y < rect.bottom)
    {
        const UINT format = GetItemFormat(item, column);
        if (format == enumCellFormat_DateTime)
        {
            text = DisplayDate(GetItemText(item, column), GetItemFlags(item, column));
        }
        else if (format != enumCellFormat_Check && format != enumCellFormat_TriState &&
                 format != enumCellFormat_Progress)
        {
            text = GetItemText(item, column);
        }
    }
    POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    ui::ClientToScreen(m_hWnd, &corners[0]);
    ui::ClientToScreen(m_hWnd, &corners[1]);
    const RECT screen{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    // The cell is remembered only if Show reports success; otherwise the next move over it tries
    // again.
    if (!text.empty() && m_titleTip->Show(screen, text, GetItemToolTip(item)))
    {
        m_tipItem = item;
        m_tipPosition = position;
        return;
    }
    HideTitleTip();
}

void CListImpl::OnMouseMove(POINT point, WPARAM keys)
{
    const bool bHeld = (keys & ui::MK_LBUTTON) != 0;
    // The button came up without OnLButtonUp hearing of it, so the flag and the capture are given
    // up here. Otherwise a later press elsewhere could look like a drag from this list.
    if (!bHeld && m_bButtonDown)
    {
        m_bButtonDown = false;
        if (ui::GetCapture() == m_hWnd)
        {
            ui::ReleaseCapture();
        }
    }
    // Leave tracking is good for one WM_MOUSELEAVE only. OnLeave clears the flag, and the next
    // move asks for it again.
    if (!m_bTrackingLeave)
    {
        ui::TRACKMOUSEEVENT track;
        track.dwFlags = ui::TME_LEAVE;
        track.hwndTrack = m_hWnd;
        m_bTrackingLeave = ui::TrackMouseEvent(&track) != FALSE;
    }
    if (bHeld && m_bButtonDown)
    {
        if (m_resizingColumn >= 0)
        {
            m_bandPoint = point;
            if (m_bShrinking)
            {
                return;
            }
            // A column 120 wide, grabbed at x 300 and pulled to 250, becomes 70; pulled further
            // left than its width, it stops at 0.
            const int width = std::max(0, m_resizeStartWidth + point.x - m_resizeStartX);
            const int maxX = std::max(0, GetTotalWidth() + 1 - ClientWidth());
            if (m_bHorizontalBar && m_scrollX >= maxX && m_scrollX > 0 &&
                width < GetColumnWidth(m_resizingColumn))
            {
                // The view cannot follow a narrower column any more: the
                // column keeps shrinking while the pointer stays left.
                m_shrinkX = point.x;
                m_bShrinking = true;
                ui::SetTimer(m_hWnd, kShrinkTimer, 20, nullptr);
                return;
            }
            SetColumnWidth(m_resizingColumn, width);
            return;
        }
        if (m_bBand)
        {
            UpdateBand(point);
            return;
        }
        // The order matters: a running resize or band has returned already, a pressed header
        // becomes a column drag next, and a new band comes last, only when no header is pressed
        // and no editor is open.
        if (m_pressedColumn >= 0 && (std::abs(point.x - m_pressPoint.x) > kDragThreshold ||
                                     std::abs(point.y - m_pressPoint.y) > kDragThreshold))
        {
            BeginColumnDrag();
            return;
        }
        if (!m_bEditing && m_pressedColumn < 0 &&
            (std::abs(point.x - m_pressPoint.x) > kBandThreshold ||
             std::abs(point.y - m_pressPoint.y) > kBandThreshold))
        {
            m_bBand = true;
            // The start is kept in content coordinates, with the scroll offset added, so it stays
            // on the same rows when the list scrolls under the band.
            m_bandStart = POINT{m_pressPoint.x + m_scrollX, m_pressPoint.y + m_scrollY};
            UpdateBand(point);
        }
        return;
    }
    int position = -1;
    bool bDivider = false;
    if (HitTestHeader(point, position, bDivider))
    {
        if (IsThemed() && position != m_hotColumn)
        {
            m_hotColumn = position;
            RECT header{0, 0, ClientWidth(), m_rowHeight};
            ui::InvalidateRect(m_hWnd, &header, FALSE);
        }
        HideTitleTip();
        if (bDivider && !m_columns[static_cast<std::size_t>(position)].fixed)
        {
            ui::SetCursor(m_resizeCursor);
        }
        return;
    }
    if (m_hotColumn >= 0)
    {
        m_hotColumn = -1;
        RECT header{0, 0, ClientWidth(), m_rowHeight};
        ui::InvalidateRect(m_hWnd, &header, FALSE);
    }
    int item = -1;
    if (HitTestItem(point, item, position))
    {
        // DrawCell shows a link as hot by comparing with m_hotItem and m_hotPosition, so the row
        // just left is repainted to lose the look, and the new row only if it has a link to light
        // up.
        if (item != m_hotItem || position != m_hotPosition)
        {
            const int oldItem = m_hotItem;
            m_hotItem = item;
            m_hotPosition = position;
            if (oldItem >= 0)
            {
                InvalidateItem(oldItem);
            }
            const int column = GetColumnId(position);
            if (position >= 0 && GetItemFormat(item, column) == enumCellFormat_Link &&
                !(GetItemFlags(item, column) & enumCellFlag_ReadOnly))
            {
                InvalidateItem(item);
                ui::SetCursor(m_linkCursor);
            }
        }
        UpdateItemToolTip(item);
        OfferTitleTip(item, position, point);
        return;
    }
    if (m_hotItem >= 0)
    {
        InvalidateItem(m_hotItem);
    }
    UpdateItemToolTip(-1);
    m_hotItem = m_hotPosition = -1;
    HideTitleTip();
}

// Clears the tracking flag and the hot marks, so that no header or link stays lit once the pointer
// has gone.
void CListImpl::OnLeave()
{
    m_bTrackingLeave = false;
    if (m_hotColumn >= 0)
    {
        m_hotColumn = -1;
        RECT header{0, 0, ClientWidth(), m_rowHeight};
        ui::InvalidateRect(m_hWnd, &header, FALSE);
    }
    if (m_hotItem >= 0)
    {
        m_hotItem = m_hotPosition = -1;
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

void CListImpl::OnLButtonUp(POINT point, WPARAM keys)
{
    // The old state is kept and the flag cleared before ReleaseCapture, which sends
    // WM_CAPTURECHANGED before it returns.
    const bool bWasDown = m_bButtonDown;
    m_bButtonDown = false;
    if (bWasDown && ui::GetCapture() == m_hWnd)
    {
        ui::ReleaseCapture();
    }
    if (m_bShrinking)
    {
        ui::KillTimer(m_hWnd, kShrinkTimer);
        m_bShrinking = false;
    }
    // The sort goes by the column that was pressed, wherever the button comes up, and not after a
    // resize.
    if (m_pressedColumn >= 0 && m_resizingColumn < 0 && bWasDown)
    {
        SortColumn(m_pressedColumn);
    }
    m_pressedColumn = m_resizingColumn = -1;
    ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    if (m_bBand)
    {
        // A band ends without a click.
        m_bBand = false;
        ui::KillTimer(m_hWnd, kBandTimer);
        return;
    }
    int item = -1;
    int position = -1;
    const bool bOnItem = HitTestItem(point, item, position);
    // Completes what OnLButtonDown put off: a plain click on one of several selected rows now
    // leaves just that row selected.
    if (bOnItem && IsSelected(item) && m_selectedCount > 1 &&
        !(keys & (ui::MK_SHIFT | ui::MK_CONTROL)))
    {
        SelectItem(item, position, 0);
    }
    // A release off the rows reports item -1 and column 0; a row hit without a column also sends
    // 0.
    Notify(LISTN_CLICK, bOnItem ? item : -1, bOnItem && position >= 0 ? GetColumnId(position) : 0);
}

// Hands a mouse message to the tooltip control through TTM_RELAYEVENT, from which the control
// times showing and hiding its tip.
void CListImpl::RelayToToolTip(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_toolTip)
    {
        return;
    }
    MSG relayed{};
    relayed.hwnd = m_hWnd;
    relayed.message = message;
    relayed.wParam = wParam;
    relayed.lParam = lParam;
    ui::SendMessageW(m_toolTip, ui::TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
}
} // namespace listctrl
