#pragma once

// A report-view list that the toolkit paints itself: rows of one height,
// row backgrounds from five row styles (cell descriptions) rendered once
// into an off-screen cache and copied per row, and a windowless cell in
// any (row, column) position. Rows and columns keep stable ids, so a cell
// stays with its row and column when others are inserted or deleted. The
// mouse goes to the cell under the pointer first; what a cell does not
// consume reaches the list (unless the mouse filter holds it back).

#include "app/ui/ownerdrawn/CCtrlBase.h"
#include "app/ui/ownerdrawn/CVirtualCell.h"
#include "app/ui/ownerdrawn/CellDesc.h"
#include "app/ui/ownerdrawn/StableIds.h"
#include "platform/ui/controls/list_view.h"

#include <map>
#include <memory>

// Row styles: normal, selected, (unused), odd, even.
constexpr int kRowStyleNormal = 0;
constexpr int kRowStyleSelected = 1;
constexpr int kRowStyleOdd = 3;
constexpr int kRowStyleEven = 4;
constexpr int kRowStyleCount = 5;

// Cell repaint modes.
constexpr DWORD kRefreshInvalidate = 0x200;
constexpr DWORD kRefreshControl = 0x100;

class CListCtrlExBase : public platform::ui::WindowObject,
                        public CCtrlBase,
                        public IVirtualCellEventSink
{
public:
    CListCtrlExBase();
    ~CListCtrlExBase() override;

    BOOL ModifyStyle(BOOL bExtended, DWORD dwRemove, DWORD dwAdd) override;

    int RowStyleIndex(int nRow) const;
    int RowHeight() const { return m_nRowHeight; }
    const CStableIds& RowIds() const { return m_rowIds; }
    const CStableIds& ColumnIds() const { return m_columnIds; }
    CVirtualCell* FindCell(int nRow, int nColumn) const;
    std::size_t CellCount() const { return m_cells.size(); }

protected:
    virtual void OnItemSelectChanged(int nItem, BOOL bState);
    virtual void OnItemFocusChanged(int nItem, BOOL bState);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    void SetRowHeight(int nHeight);
    void SetRowStyle(int nIndex, const CellDesc* pDesc);
    void SetRowColor(int nIndex, COLORREF color);
    void SetAlternateRows(BOOL bOn);
    void SetMouseFilter(BOOL bOn) { m_filter.bOn = bOn; }
    void SetMouseFilterGroups(DWORD dwGroups);

    CVirtualCell* GetCell(int nRow, int nColumn, bool bFindOnly);
    bool CellRect(int nRow, int nColumn, RECT* pRect) const;
    void RefreshCell(int nRow, int nColumn, DWORD dwMode, HDC dc, const INT* pKey);

    int m_nRowHeight = 0;

private:
    struct MouseFilter
    {
        BOOL bOn = FALSE;
        BOOL bAllOf = FALSE;
        DWORD dwRegionMask = 0;
        DWORD dwGroupMask = 0;
        DWORD dwFlagsMask = 0;
    };
    using CellKey = std::pair<int, int>; // row id, column id

    void DrawRow(const platform::ui::DRAWITEMSTRUCT& draw);
    void EraseBackground(HDC dc);
    RECT StyleCacheRect(int nIndex) const;
    int TotalWidth() const;
    void EnsureStyleCacheSize();
    void RebuildStyleCache();
    void RenderStyles(int nIndex);
    void PaintRowStyle(int nIndex, HDC dc, const RECT& rect);
    void CopyStyle(int nIndex, HDC dc, const RECT& target);
    void FreeStyleCache();
    void OpenTheme();
    void ResizeColumnCells(int nColumnId, LONG width);
    void DestroyCells(int nRowId, int nColumnId);
    LRESULT RouteMouse(UINT message, WPARAM wParam, LPARAM lParam);
    bool Suppressed(DWORD dwButton, DWORD dwRegion, WPARAM keys) const;

    CStableIds m_rowIds;
    CStableIds m_columnIds;
    BOOL m_bAlternate = FALSE;
    std::map<CellKey, std::unique_ptr<CVirtualCell>> m_cells;
    bool m_bTracking = false;
    bool m_bOverCell = false;
    int m_nHoverRowId = -1;
    int m_nHoverColumnId = -1;
    MouseFilter m_filter;
    std::unique_ptr<BYTE[]> m_styles[kRowStyleCount];
    HDC m_hCacheDC = nullptr;
    HBITMAP m_hCacheBitmap = nullptr;
    HGDIOBJ m_hCachePrevious = nullptr;
    platform::ui::HTHEME m_hTheme = nullptr;
};
