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
// Header items are dragged with the platform's drag and drop, carrying
// only the list's own window ("HEADERCLIPBOARDFORMAT"), so a column is
// only ever dropped on the header it came from: the item's picture follows
// the pointer, red arrows mark where it would go, Control shows that it
// would go nowhere and Escape gives the drag up.
//
// Line and page scrolling slide the rows into place (timer 1004); a column
// keeps shrinking while its divider is held left of a view scrolled fully
// right (1001); a click on a row that was not wholly in view opens its
// editor a moment later (1002); a rubber band held beyond the edges
// scrolls the view (1003). A cell whose text is cut off shows it whole in
// a title tip laid over the cell; a row may carry a tooltip of its own.

#include "helper/updater/listctrl/DragDrop.h"
#include "platform/base/time.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/theme.h"
#include "platform/ui/window_object.h"

#include <functional>
#include <memory>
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
    const SYSTEMTIME* date = nullptr;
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
    HFONT font = nullptr;
    COLORREF background = 0;
    COLORREF textColour = 0;
};

struct ListItem
{
    std::vector<ListCell> cells;
    std::u16string toolTip;
};

// The flags as AddColumn and AddItem keep them.
UINT NormaliseFlags(UINT flags);
// Whether the numeric filter lets character c into an edit whose text is
// `text` with the selection [start, end); for "-" with AllowNegative the
// text is negated instead (and false returned).
bool NumericFilter(char16_t c, std::u16string& text, int& start, int& end, UINT flags);
// The value of a progress cell, 0 to 100.
int ProgressValue(const std::u16string& text);
// A date cell's 14 digits (yyyyMMddHHmmss); false for an empty text.
bool ParseCellDate(const std::u16string& text, SYSTEMTIME& date);
std::u16string CellDateText(const SYSTEMTIME& date);
// How a date cell shows its value: the short date, the time or both.
std::u16string DisplayDate(const std::u16string& text, UINT flags);

// `count` images of kImageSize pixels that draw(dc) paints side by side on
// magenta, made an image list with magenta as the transparent colour;
// null when it cannot be made.
platform::ui::HIMAGELIST MakeImageStrip(HDC screen, int count,
                                        const std::function<void(HDC)>& draw);
// Answers WM_PAINT (with BeginPaint) and WM_PRINTCLIENT (the whole client
// area into the given DC) through paint(dc, area); false for other messages.
bool PaintMessage(HWND hwnd, UINT message, WPARAM wParam,
                  const std::function<void(HDC, const RECT&)>& paint);

class CListEdit;
class CListCombo;
class CListDate;
class CTitleTip;
class CDropArrows;

class CListImpl : public platform::ui::WindowObject, public CDragDrop
{
public:
    static constexpr int kShrinkTimer = 1001;
    static constexpr int kEditTimer = 1002;
    static constexpr int kBandTimer = 1003;
    static constexpr int kAnimationTimer = 1004;
    static constexpr int kImageSize = 16;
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
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    int GetColumnCount() const { return static_cast<int>(m_columns.size()); }
    // Out of range: false, 0, -1, "" or null, and nothing changes.
    bool GetColumn(int position, ListColumn& column) const;
    int GetColumnWidth(int position) const;
    int GetColumnId(int position) const;
    UINT GetColumnFormat(int position) const;
    UINT GetColumnFlags(int position) const;
    int FindColumn(int column) const;
    bool SetColumnWidth(int position, int width);
    // The widest of the title and the cells in the control font, plus 20.
    bool AutoSizeColumn(int position);
    int GetTotalWidth() const;
    bool GetColumnRect(int position, RECT& rect) const;
    // A copy of the cell of the item in the column of that id.
    bool GetItem(int item, int column, ListCell& cell) const;
    std::u16string GetItemText(int item, int column) const;
    bool SetItemText(int item, int column, const std::u16string& text);
    UINT GetItemFormat(int item, int column) const;
    UINT GetItemFlags(int item, int column) const;
    int GetItemImage(int item, int column) const;
    // The cell's font, or the control's when it has none.
    HFONT GetItemFont(int item, int column) const;
    bool GetItemColours(int item, int column, COLORREF& background, COLORREF& text) const;
    bool GetItemDate(int item, int column, SYSTEMTIME& date) const;
    bool SetItemDate(int item, int column, const SYSTEMTIME& date);
    // The cell's list, else its column's; false when that is empty.
    bool GetItemComboList(int item, int column, std::vector<std::u16string>& list) const;
    bool GetColumnComboList(int position, std::vector<std::u16string>& list) const;
    std::u16string GetItemToolTip(int item) const;
    bool SetItemToolTip(int item, const std::u16string& text);
    // The owner changes a cell in place and then redraws.
    ListCell* Cell(int item, int column);

    bool IsSelected(int item) const;
    std::vector<int> GetSelected() const;
    void ResetSelected();
    void SelectItem(int item, int position, WPARAM keys);
    bool GetFocusItem(int& item, int& position) const;
    void SetFocusItem(int item, int position);
    void SetCellFocus(bool bCellFocus) { m_bCellFocus = bCellFocus; }
    // The owner's images for cells; the control's own ten (sort arrows,
    // check boxes, padlock, clip) serve the header and check cells.
    void SetImageList(platform::ui::HIMAGELIST imageList) { m_imageList = imageList; }
    platform::ui::HIMAGELIST GetImageList() const { return m_imageList; }
    platform::ui::HIMAGELIST GetControlImageList() const { return m_controlImages; }
    bool IsThemed() const { return m_headerTheme != nullptr; }
    bool IsAnimating() const { return m_bAnimating; }
    // The whole text of a cut cell over it, and the row tooltip control.
    HWND GetTitleTip() const;
    bool IsTitleTipShown() const;
    HWND GetToolTip() const { return m_toolTip; }
    // While a header item is dragged: the arrows at its drop position.
    HWND GetDropArrows() const;
    platform::ui::CLIPFORMAT GetHeaderFormat() const { return m_headerFormat; }

    void EnsureItemVisible(int item, int position);
    bool IsItemVisible(int item, int position, bool bPartial) const;
    bool GetItemRect(int item, int position, RECT& rect) const;
    void InvalidateItem(int item, int position = -1);
    bool EditItem(int item, int position);
    bool IsEditing() const { return m_bEditing; }
    bool IsBandActive() const { return m_bBand; }
    int GetAnchor() const { return m_anchor; }
    HWND GetEditor() const;

    // Position, whether on the divider; false outside the header.
    bool HitTestHeader(POINT point, int& position, bool& bDivider) const;
    bool HitTestItem(POINT point, int& item, int& position) const;
    void SortColumn(int position);
    int GetSortColumn() const { return m_sortColumn; }
    bool IsSortAscending() const { return m_bAscending; }
    int GetVisibleCount(bool bPartial) const;
    int GetScrollX() const { return m_scrollX; }
    int GetRowHeight() const { return m_rowHeight; }
    HFONT GetFont() const { return m_font; }
    int GetTopRow() const { return m_scrollY / m_rowHeight; }
    int GetScrollY() const { return m_scrollY; }
    void ResetScrollBars();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    friend class CListEdit;
    friend class CListCombo;
    friend class CListDate;
    friend class CTitleTip;
    template <class>
    friend class CDataObjectT;
    template <class>
    friend class CDropTargetT;

    void Normalise(int& position) const;
    // A click or space on a check or three-state cell: its next value, told.
    void ToggleCheckCell(int item, int column, UINT format);
    void Notify(UINT code, int item, int column, WORD key = 0,
                const std::u16string* text = nullptr);
    bool LoadSettings();
    void FreeSettings();
    void Paint(HDC dc, const RECT& area);
    void DrawItem(HDC dc, int item, const RECT& row);
    void DrawCell(HDC dc, int item, int position, const RECT& rect, bool bSelected, bool bFocusCell,
                  bool bFirst);
    void DrawHeader(HDC dc, const RECT& clip);
    // The image and title of a header item, and with bSortArrow its sort
    // arrow when it is the sort column.
    void DrawHeaderItem(HDC dc, const ListColumn& column, const RECT& item, bool bFirst,
                        bool bSortArrow);
    // The dragged item's picture: pressed, with its image and title.
    HBITMAP PaintHeaderItem(int position);
    void DrawBand(HDC dc);
    void DrawSelection(HDC dc, const RECT& rect, bool bActive, bool bFocusCell);
    void DrawImage(HDC dc, platform::ui::HIMAGELIST images, int image, const RECT& area,
                   const RECT& clip, bool bCentre);
    bool IsActive() const;
    void StartAnimation(int from, int to);
    void AnimationTick();
    // The rows as the slide shows them now, below the header.
    void DrawAnimation(HDC dc);
    void StopAnimation();
    void OnShrinkTimer();
    void AutoScrollBand();
    void OfferTitleTip(int item, int position, POINT point);
    void HideTitleTip(bool bForget = true);
    void UpdateItemToolTip(int item);
    void OnLeave();
    void ScrollTo(int y);
    void ScrollHorizontally(int x);
    int ClientWidth() const;
    int ClientHeight() const;
    // The drag of the pressed header item, until it is dropped or given up.
    void BeginColumnDrag();
    // The drag and drop objects' calls: the header payload rendered on
    // request, and the drag over the header and its drop.
    bool RenderData(const platform::ui::FORMATETC& format, platform::ui::STGMEDIUM& medium,
                    bool bReleased);
    DWORD OnDragEnter(const platform::ui::FORMATETC& format, const platform::ui::STGMEDIUM& medium,
                      DWORD keys, POINT point);
    DWORD OnDragOver(const platform::ui::FORMATETC& format, const platform::ui::STGMEDIUM& medium,
                     DWORD keys, POINT point);
    bool OnDrop(const platform::ui::FORMATETC& format, const platform::ui::STGMEDIUM& medium,
                DWORD effect, POINT point);
    // Moves the column at `from` as a header drop at drop position `to`.
    void DropColumn(int from, int to);
    int DropPosition(POINT point) const;

    void OnKeyDown(WPARAM key);
    void OnTypeAhead(char16_t letter);
    void OnLButtonDown(POINT point, WPARAM keys);
    void OnMouseMove(POINT point, WPARAM keys);
    void OnLButtonUp(POINT point, WPARAM keys);
    void OnVScroll(WORD code);
    void UpdateBand(POINT point);
    void RebuildBand();
    void OnHScroll(WORD code);
    void OnEndEdit(const LISTNOTIFY& notify);
    void RelayToToolTip(UINT message, WPARAM wParam, LPARAM lParam);

    std::vector<ListColumn> m_columns;
    std::vector<ListItem> m_items;
    std::vector<bool> m_selected;
    int m_selectedCount = 0;
    int m_anchor = -1;
    int m_focusItem = -1;
    int m_focusColumn = -1;
    bool m_bCellFocus = false;
    platform::ui::HIMAGELIST m_imageList = nullptr;
    platform::ui::HIMAGELIST m_controlImages = nullptr;
    platform::ui::HTHEME m_headerTheme = nullptr;
    platform::ui::HTHEME m_progressTheme = nullptr;
    HFONT m_linkFont = nullptr;
    HCURSOR m_resizeCursor = nullptr;
    HCURSOR m_linkCursor = nullptr;
    int m_sortColumn = -1;
    bool m_bAscending = true;

    // Header interaction.
    int m_pressedColumn = -1;
    int m_draggedColumn = -1;
    int m_dropPosition = -1;
    platform::ui::CLIPFORMAT m_headerFormat = 0;
    int m_resizingColumn = -1;
    int m_resizeStartWidth = 0;
    int m_resizeStartX = 0;
    int m_hotColumn = -1;
    int m_hotItem = -1;
    int m_hotPosition = -1;
    int m_tipItem = -1;
    int m_tipPosition = -1;
    bool m_bTrackingLeave = false;
    int m_toolTipItem = -1;
    bool m_bVerticalBar = false;
    bool m_bHorizontalBar = false;
    // The shrinking of a column held left of a view scrolled fully right.
    bool m_bShrinking = false;
    int m_shrinkX = 0;
    POINT m_pressPoint{};
    bool m_bButtonDown = false;
    // The rubber band, from its press point in scrolled coordinates.
    bool m_bBand = false;
    POINT m_bandStart{};
    RECT m_bandRect{};
    POINT m_bandPoint{};
    DWORD m_bandScrollTick = 0;
    // The slide of line and page scrolling.
    bool m_bSmoothScroll = true;
    bool m_bAnimating = false;
    bool m_bAnimationStarted = false;
    bool m_bAnimateDown = false;
    int m_remaining = 0;
    int m_step = 0;
    int m_threshold = 0;
    int m_pictureRows = 0;
    HBITMAP m_picture = nullptr;

    std::u16string m_typeAhead;
    DWORD m_typeAheadTick = 0;

    int m_rowHeight = 20;
    int m_wheelLines = 3;
    int m_scrollX = 0;
    int m_scrollY = 0;
    HFONT m_font = nullptr;
    bool m_bEditing = false;
    std::unique_ptr<CListEdit> m_edit;
    std::unique_ptr<CListCombo> m_combo;
    std::unique_ptr<CListDate> m_date;
    std::unique_ptr<CTitleTip> m_titleTip;
    std::unique_ptr<CDropArrows> m_dropArrows;
    HWND m_toolTip = nullptr;
};

// The list with its item store: the one instance the updater uses.
class CListCtrlData : public CListImpl
{
public:
    ~CListCtrlData() override = default;
};
} // namespace listctrl
