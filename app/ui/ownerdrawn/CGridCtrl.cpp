/*
 * Puts a list view behind the numbered data requests of the owner-drawn contract. SetData handles
 * the shared ids and the settings of the whole grid, and hands the rest to SetCellData, which
 * sends list view messages or works on the controls inside a cell. In the other direction,
 * selection changes and cell events are turned into events for the sink, with row and column ids
 * translated into current positions.
 */
#include "app/ui/ownerdrawn/CGridCtrl.h"

using namespace platform::ui;

LPCWSTR CGridCtrl::GetWndClassName()
{
    return WC_LISTVIEWW;
}

DWORD CGridCtrl::GetDefaultStyle(BOOL bExtended, BOOL bAfterCreation)
{
    if (bAfterCreation)
    {
        // Both style words go in at creation, so the later pass adds nothing.
        return 0;
    }
    return bExtended ? 0x30 : 0x1C445;
}

void CGridCtrl::OnCreateStage(BOOL bCreated, void* pExtra)
{
    // The height is taken in the stage before the window exists, so it is in place for the first
    // messages. pExtra must point to a DWORD; null keeps the present height.
    if (!bCreated && pExtra)
    {
        m_nRowHeight = static_cast<int>(*static_cast<const DWORD*>(pExtra));
    }
}

// Code 2 reports a selection and 3 a deselection. The record lives on the stack, so a sink that
// needs it later has to copy it.
void CGridCtrl::OnItemSelectChanged(int nItem, BOOL bState)
{
    CtrlItemEvent event{static_cast<ULONG_PTR>(nItem), bState ? 1u : 0u};
    RaiseEvent(bState ? 2 : 3, &event);
}

void CGridCtrl::OnCellEvent(IScopes* pScopes, CellEventRecord* pRecord)
{
    if (!pScopes)
    {
        return;
    }
    // The cell named its row and column by their ids: these are the
    // positions they have now, whatever was inserted or deleted since.
    const INT rowId = pScopes->Find(kScopeRow);
    const INT columnId = pScopes->Find(kScopeColumn);
    const INT key = pScopes->Find(kScopeKey);
    // All three scopes are needed to name the control, so an event lacking one is dropped.
    if (rowId == -1 || columnId == -1 || key == -1)
    {
        return;
    }
    const int row = RowIds().PositionOf(rowId);
    const int column = ColumnIds().PositionOf(columnId);
    // A negative position means that the id is no longer in the grid, as when the row was deleted
    // before its event arrived. If the row with id 7 now stands at index 2, the sink is told 2.
    if (row < 0 || column < 0)
    {
        return;
    }
    GridCellEvent event{row, column, key, pRecord};
    RaiseEvent(1, &event);
}

// The result is 0 in every case, so a caller can't learn from it whether the id was known or the
// work succeeded.
int CGridCtrl::SetData(DWORD dwId, void* pData)
{
    if (SetSharedData(dwId, pData) || !pData || !m_hWnd)
    {
        return 0;
    }
    // Read before the id is looked at, so pData must point to at least a readable DWORD for every
    // id, including those that then treat it as a larger record.
    const DWORD value = *static_cast<const DWORD*>(pData);
    switch (dwId)
    {
    // This request answers through pData although it arrives on the writing path, so the caller's
    // variable must be writable.
    case kGridGetRowHeight:
        *static_cast<DWORD*>(pData) = static_cast<DWORD>(m_nRowHeight);
        break;
    case kGridSetRowHeight:
        SetRowHeight(static_cast<int>(value));
        break;
    case kGridSelectedColor:
        SetRowColor(kRowStyleSelected, value);
        break;
    case kGridNormalColor:
        SetRowColor(kRowStyleNormal, value);
        break;
    case kGridOddColor:
        SetRowColor(kRowStyleOdd, value);
        break;
    case kGridEvenColor:
        SetRowColor(kRowStyleEven, value);
        break;
    case kGridAlternate:
        SetAlternateRows(value ? TRUE : FALSE);
        break;
    case kGridSelectedDesc:
        SetRowStyle(kRowStyleSelected, static_cast<const CellDesc*>(pData));
        break;
    case kGridStyle2Desc:
        SetRowStyle(2, static_cast<const CellDesc*>(pData));
        break;
    case kGridNormalDesc:
        SetRowStyle(kRowStyleNormal, static_cast<const CellDesc*>(pData));
        break;
    case kGridMouseFilter:
        SetMouseFilter(value ? TRUE : FALSE);
        break;
    case kGridMouseFilterGroups:
        SetMouseFilterGroups(value);
        break;
    default:
        // Every id not listed above ends here with pData taken as a GridCellData, so a new id with
        // another kind of data needs its own case before this one.
        SetCellData(dwId, *static_cast<GridCellData*>(pData));
        break;
    }
    return 0;
}

// Null covers both a missing cell and a cell without a child under that key; callers test just the
// one result.
IVirtualCtrl* CGridCtrl::CellControl(const GridCellData& data, INT nKey)
{
    CVirtualCell* cell = GetCell(data.nRow, data.nColumn, true);
    return cell ? cell->Container().ChildFromKey(nKey) : nullptr;
}

void CGridCtrl::SetCellData(DWORD dwId, GridCellData& data)
{
    switch (dwId)
    {
    case kGridInsertColumn:
    {
        LVCOLUMNW column;
        // Only the width is marked as valid, so the column gets no heading text from this record.
        column.mask = LVCF_WIDTH;
        column.cx = static_cast<int>(data.value);
        SendMessageW(m_hWnd, LVM_INSERTCOLUMNW, static_cast<WPARAM>(data.nColumn),
                     reinterpret_cast<LPARAM>(&column));
        break;
    }
    case kGridDeleteColumn:
        SendMessageW(m_hWnd, LVM_DELETECOLUMN, static_cast<WPARAM>(data.nColumn), 0);
        break;
    case kGridInsertRow:
    {
        WCHAR empty[1] = {0};
        LVITEMW item;
        item.mask = LVIF_TEXT;
        item.iItem = data.nRow;
        item.pszText = empty;
        SendMessageW(m_hWnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        break;
    }
    case kGridDeleteRow:
        // Row -1 stands for all rows and needs its own message.
        if (data.nRow == -1)
        {
            SendMessageW(m_hWnd, LVM_DELETEALLITEMS, 0, 0);
        }
        else
        {
            SendMessageW(m_hWnd, LVM_DELETEITEM, static_cast<WPARAM>(data.nRow), 0);
        }
        break;
    case kGridSelectRow:
    case kGridDeselectRow:
    {
        LVITEMW item;
        // The mask limits the change to the selected bit and leaves the focus and other states
        // alone. The list view takes an index of -1 as all items.
        item.stateMask = LVIS_SELECTED;
        item.state = dwId == kGridSelectRow ? LVIS_SELECTED : 0;
        SendMessageW(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(data.nRow),
                     reinterpret_cast<LPARAM>(&item));
        break;
    }
    case kGridClearText:
    {
        LVITEMW item;
        item.iSubItem = data.nColumn;
        item.pszText = nullptr;
        SendMessageW(m_hWnd, LVM_SETITEMTEXTW, static_cast<WPARAM>(data.nRow),
                     reinterpret_cast<LPARAM>(&item));
        break;
    }
    case kGridAddControl:
    {
        // When adding, value holds the address of the description and value2 the key. Changing and
        // reading use them the other way round, so the two layouts must not be mixed up.
        const auto* desc = reinterpret_cast<const CellCtrlDesc*>(data.value);
        CVirtualCell* cell = desc ? GetCell(data.nRow, data.nColumn, false) : nullptr;
        IVirtualCtrl* control = cell ? MakeCellControl(*desc) : nullptr;
        if (!control)
        {
            break;
        }
        if (!cell->Container().AddChild(static_cast<INT>(data.value2), control))
        {
            // A refused control still belongs to this code and would leak without the release.
            // Once accepted, it is left to the container.
            control->Release();
            break;
        }
        RefreshCell(data.nRow, data.nColumn, kRefreshInvalidate, nullptr, nullptr);
        break;
    }
    case kGridChangeControl:
    {
        const INT key = static_cast<INT>(data.value);
        auto* desc = reinterpret_cast<CellCtrlDesc*>(data.value2);
        IVirtualCtrl* control = desc ? CellControl(data, key) : nullptr;
        if (control)
        {
            // The control is changed first, so that the refresh, aimed at this key, shows the new
            // state.
            ChangeCellControl(control, *desc);
            RefreshCell(data.nRow, data.nColumn, kRefreshControl, nullptr, &key);
        }
        break;
    }
    case kGridReadControl:
    {
        auto* desc = reinterpret_cast<CellCtrlDesc*>(data.value2);
        IVirtualCtrl* control = desc ? CellControl(data, static_cast<INT>(data.value)) : nullptr;
        if (control)
        {
            // The description is filled in for the caller. Nothing in the cell changes, so no
            // refresh follows.
            ReadCellControl(control, *desc);
        }
        break;
    }
    default:
        break;
    }
}
