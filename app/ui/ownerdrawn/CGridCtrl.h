#pragma once

// The grid of the owner-drawn family: the owner-drawn list base with
// windowless controls in its cells, made and changed from the host's
// cell-control records, and events for the host: a cell's check box
// (naming the row and column as they are when the box is clicked) and
// row selection.

#include "app/ui/ownerdrawn/CListCtrlExBase.h"

// The grid's data ids (GridCellData for the cell ids).
enum : DWORD
{
    kGridGetRowHeight = 257, // out: height (a DWORD)
    kGridSetRowHeight = 258, // height
    kGridSelectedColor = 259,
    kGridNormalColor = 260,
    kGridOddColor = 261,
    kGridEvenColor = 262,
    kGridAlternate = 263,    // BOOL
    kGridSelectedDesc = 264, // CellDesc
    kGridStyle2Desc = 265,
    kGridNormalDesc = 266,
    kGridMouseFilter = 267,       // BOOL
    kGridMouseFilterGroups = 268, // groups
    kGridInsertColumn = 513,      // column, value: width
    kGridDeleteColumn = 514,      // column
    kGridInsertRow = 516,         // row
    kGridDeleteRow = 517,         // row, or -1 for all
    kGridSelectRow = 518,
    kGridDeselectRow = 519,
    kGridClearText = 520,     // row, column
    kGridAddControl = 522,    // row, column, value: CellCtrlDesc*, value2: key
    kGridChangeControl = 524, // row, column, value: key, value2: CellCtrlDesc*
    kGridReadControl = 525,   // row, column, value: key, value2: CellCtrlDesc*
};

class CGridCtrl : public CListCtrlExBase
{
public:
    LPCWSTR GetWndClassName() override;
    DWORD GetDefaultStyle(BOOL bExtended, BOOL bAfterCreation) override;
    int SetData(DWORD dwId, void* pData) override;
    void OnCreateStage(BOOL bCreated, void* pExtra) override;
    void OnCellEvent(IScopes* pScopes, CellEventRecord* pRecord) override;

protected:
    void OnItemSelectChanged(int nItem, BOOL bState) override;

private:
    void SetCellData(DWORD dwId, GridCellData& data);
    IVirtualCtrl* CellControl(const GridCellData& data, INT nKey);
};
