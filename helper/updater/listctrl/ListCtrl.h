#pragma once

// The updater's own owner-drawn list control (window class "ListCtrl"): a
// header row and rows of cells in columns, several rows selectable, sorting
// by a header click, columns resized on their dividers and reordered by
// dragging their header items, in-place editing of edit cells (with the
// numeric filter for number cells), check, progress and link cells, and
// a rubber band, keyboard, mouse and wheel navigation. It paints everything itself and
// tells its parent what the user did through WM_NOTIFY (LISTNOTIFY).
//
// Columns keep the id they were added with, which indexes every item's
// cells, so moving a column never moves data. Filling costs one item record
// per row; painting touches only the rows in view, so a long list scrolls
// at the cost of a screenful. Called on the thread of its window only.
//
// Header dragging runs inside the control's own mouse capture (the drop
// position and the move are those of a drag of the header item).

#include "platform/ui/window_object.h"

#include <string>
#include <vector>

namespace listctrl
{
enum CellFormat : UINT
{
    enumCellFormat_Text = 0,
    enumCellFormat_Edit = 1,
    enumCellFormat_DateTime = 2,
    enumCellFormat_Combo = 3,
    enumCellFormat_Check = 4,
    enumCellFormat_TriState = 5,
    enumCellFormat_Link = 6,
    enumCellFormat_Progress = 7,
    enumCellFormat_Cut = 8,
};

enum CellFlags : UINT
{
    enumCellFlag_AlignLeft = 0x1,
    enumCellFlag_AlignRight = 0x2,
    enumCellFlag_AlignCentre = 0x4,
    enumCellFlag_ReadOnly = 0x8,
    enumCellFlag_UpperCase = 0x10,
    enumCellFlag_Integer = 0x20,
    enumCellFlag_Decimal = 0x40,
    enumCellFlag_AllowNegative = 0x80,
    enumCellFlag_AllowCompare = 0x100,
    enumCellFlag_EditableCombo = 0x200,
    enumCellFlag_DateOnly = 0x400,
    enumCellFlag_TimeOnly = 0x800,
    enumCellFlag_AllowNone = 0x1000,
    enumCellFlag_ClassicProgress = 0x2000,
};

constexpr UINT LISTN_SELCHANGED = static_cast<UINT>(-1501);
constexpr UINT LISTN_CLICK = static_cast<UINT>(-1502);
constexpr UINT LISTN_RCLICK = static_cast<UINT>(-1503);
constexpr UINT LISTN_DBLCLK = static_cast<UINT>(-1504);
constexpr UINT LISTN_ENDEDIT = static_cast<UINT>(-1505);
constexpr UINT LISTN_MODIFIED = static_cast<UINT>(-1506);
constexpr UINT LISTN_LINK = static_cast<UINT>(-1507);

struct LISTNOTIFY
{
    platform::ui::NMHDR hdr;
    int item = -1;
    int column = 0;
    WORD key = 0;
    const std::u16string* text = nullptr;
};

struct ListColumn
{
    std::u16string title;
    int width = 0;
    int image = -1;
    bool fixed = false;
    UINT format = 0;
    UINT flags = 0;
    int id = 0;
    std::vector<std::u16string> comboList;
};

struct ListCell
{
    std::u16string text;
    int image = -1;
    UINT format = 0;
    UINT flags = 0;
    std::vector<std::u16string> comboList;
    COLORREF background = 0;
    COLORREF textColour = 0;
};

struct ListItem
{
    std::vector<ListCell> cells;
    std::u16string toolTip;
    DWORD data = 0;
};

// The flags as AddColumn and AddItem keep them.
UINT NormaliseFlags(UINT flags);
// Whether the numeric filter lets character c into an edit whose text is
// `text` with the selection [start, end); for "-" with AllowNegative the
// text is negated instead (and false returned).
bool NumericFilter(char16_t c, std::u16string& text, int& start, int& end, UINT flags);
// The value of a progress cell, 0 to 100.
int ProgressValue(const std::u16string& text);

class CListImpl : public platform::ui::WindowObject
{
public:
    static constexpr int kEditTimer = 1002;
    static LPCWSTR ClassName() { return u"ListCtrl"; }
    static bool RegisterClass();

    CListImpl();
    ~CListImpl() override;

    BOOL Create(HWND parent, const RECT& rect, UINT id);
    // After SubclassWindow of a dialog's "ListCtrl" control.
    bool Initialise();

    int AddColumn(const std::u16string& title, int width, int image = -1, bool fixed = false,
                  UINT format = 0, UINT flags = 0);
    int AddItem(const std::u16string& text, int image = -1, UINT format = 0, UINT flags = 0);
    void DeleteAllItems();
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    int GetColumnCount() const { return static_cast<int>(m_columns.size()); }
    bool GetColumn(int position, ListColumn& column) const;
    int GetColumnWidth(int position) const;
    int GetColumnId(int position) const;
    int FindColumn(int column) const;
    bool SetColumnWidth(int position, int width);
    // The widest of the title and the cells in the control font, plus 20.
    bool AutoSizeColumn(int position);
    int GetTotalWidth() const;
    bool GetColumnRect(int position, RECT& rect) const;
    std::u16string GetItemText(int item, int column) const;
    bool SetItemText(int item, int column, const std::u16string& text);
    UINT GetItemFormat(int item, int column) const;
    UINT GetItemFlags(int item, int column) const;
    // The owner changes a cell in place and then redraws.
    ListCell* Cell(int item, int column);
    DWORD GetItemData(int item) const;

    bool IsSelected(int item) const;
    std::vector<int> GetSelected() const;
    void ResetSelected();
    void SelectItem(int item, int position, WPARAM keys);
    bool GetFocusItem(int& item, int& position) const;
    void SetFocusItem(int item, int position);
    void SetCellFocus(bool bCellFocus) { m_bCellFocus = bCellFocus; }
    void SetImageList(HANDLE imageList) { m_imageList = imageList; }

    void EnsureItemVisible(int item, int position);
    bool IsItemVisible(int item, int position, bool bPartial) const;
    bool GetItemRect(int item, int position, RECT& rect) const;
    void InvalidateItem(int item, int position = -1);
    bool EditItem(int item, int position);
    bool IsEditing() const { return m_editor != nullptr; }
    bool IsBandActive() const { return m_bBand; }
    int GetAnchor() const { return m_anchor; }
    HWND GetEditor() const;

    // Position, whether on the divider; false outside the header.
    bool HitTestHeader(POINT point, int& position, bool& bDivider) const;
    bool HitTestItem(POINT point, int& item, int& position) const;
    void SortColumn(int position);
    int GetSortColumn() const { return m_sortColumn; }
    bool IsSortAscending() const { return m_bAscending; }
    // Moves the column at `from` as a header drop at drop position `to`.
    void DropColumn(int from, int to);
    int GetVisibleCount(bool bPartial) const;
    int GetRowHeight() const { return m_rowHeight; }
    int GetTopRow() const { return m_scrollY / m_rowHeight; }
    int GetScrollY() const { return m_scrollY; }
    void ResetScrollBars();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    class Editor;
    friend class Editor;

    void Normalise(int& position) const;
    void Notify(UINT code, int item, int column, WORD key = 0,
                const std::u16string* text = nullptr);
    void Paint(HDC dc, const RECT& client);
    void PaintHeader(HDC dc, const RECT& client);
    void PaintCell(HDC dc, const RECT& rect, const ListCell& cell, UINT format, UINT flags,
                   bool bSelected);
    void ScrollTo(int y);
    void ScrollHorizontally(int x);
    int ClientWidth() const;
    int ClientHeight() const;
    int DropPosition(POINT point) const;

    void OnKeyDown(WPARAM key);
    void OnTypeAhead(char16_t letter);
    void OnLButtonDown(POINT point, WPARAM keys);
    void OnMouseMove(POINT point, WPARAM keys);
    void OnLButtonUp(POINT point, WPARAM keys);
    void OnVScroll(WORD code);
    void UpdateBand(POINT point);
    void OnHScroll(WORD code);
    void OnEndEdit(const LISTNOTIFY& notify);

    std::vector<ListColumn> m_columns;
    std::vector<ListItem> m_items;
    std::vector<bool> m_selected;
    int m_selectedCount = 0;
    int m_anchor = -1;
    int m_focusItem = -1;
    int m_focusColumn = -1;
    bool m_bCellFocus = false;
    HANDLE m_imageList = nullptr;
    int m_sortColumn = -1;
    bool m_bAscending = true;

    // Header interaction.
    int m_pressedColumn = -1;
    int m_draggedColumn = -1;
    int m_dropPosition = -1;
    int m_resizingColumn = -1;
    int m_resizeStartWidth = 0;
    int m_resizeStartX = 0;
    POINT m_pressPoint{};
    bool m_bButtonDown = false;
    // The rubber band, from its press point in scrolled coordinates.
    bool m_bBand = false;
    POINT m_bandStart{};

    std::u16string m_typeAhead;
    DWORD m_typeAheadTick = 0;

    int m_rowHeight = 20;
    int m_wheelLines = 3;
    int m_scrollX = 0;
    int m_scrollY = 0;
    HFONT m_font = nullptr;
    Editor* m_editor = nullptr;
};

// The list with its item store: the one instance the updater uses.
class CListCtrlData : public CListImpl
{
public:
    ~CListCtrlData() override = default;
};
} // namespace listctrl
