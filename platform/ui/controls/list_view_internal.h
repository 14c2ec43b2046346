#pragma once

// Shared by the list view's own files: its state, and the steps its
// message groups share (geometry, scrolling and painting in
// list_view_view.cpp, items, columns and their notifications in
// list_view_items.cpp, keyboard and mouse in list_view_input.cpp).

#include "platform/ui/controls/control_util.h"
#include "platform/ui/controls/gap_vector.h"
#include "platform/ui/controls/list_view.h"

#include <string>
#include <vector>

namespace platform::ui::detail::list_view
{
struct Item
{
    std::vector<std::u16string> fields; // field 0 the item's text
    LPARAM param = 0;
    UINT state = 0;
    int image = 0;
};

struct ListViewState : ControlState
{
    GapVector<Item> items;
    HWND header = nullptr;
    HFONT font = nullptr;
    DWORD exStyle = 0;
    HIMAGELIST smallImages = nullptr;
    HIMAGELIST stateImages = nullptr;
    COLORREF bkColor = CLR_NONE; // CLR_NONE until set: the window colour
    COLORREF textColor = CLR_NONE;
    COLORREF textBkColor = CLR_NONE;
    int rowHeight = 0;
    int top = 0;
    int scrollX = 0;
    int anchor = -1;
    int hot = -1;
    bool focused = false;
    bool updatingBars = false;
    // A press: the row and whether it was on the check box.
    int pressed = -1;
    bool pressedOnCheck = false;
};

inline LONG Style(HWND hwnd)
{
    return StyleOf(hwnd);
}
inline int Count(const ListViewState& state)
{
    return static_cast<int>(state.items.size());
}
inline bool Valid(const ListViewState& state, int index)
{
    return index >= 0 && index < Count(state);
}
inline bool HasCheckBoxes(const ListViewState& state)
{
    return (state.exStyle & LVS_EX_CHECKBOXES) != 0;
}
inline UINT StateImageOf(UINT state)
{
    return (state & LVIS_STATEIMAGEMASK) >> 12;
}

// Geometry, scrolling and painting.
int HeaderHeight(HWND hwnd, const ListViewState& state);
int ColumnCount(const ListViewState& state);
int ColumnWidth(const ListViewState& state, int column);
int TotalWidth(const ListViewState& state);
// The column's left edge in client coordinates (scrolled).
int ColumnLeft(const ListViewState& state, int column);
// The rows shown whole below the header.
int RowsPerPage(HWND hwnd, const ListViewState& state);
int RowTop(HWND hwnd, const ListViewState& state, int index);
RECT RowBounds(HWND hwnd, const ListViewState& state, int index);
RECT StateIconRect(HWND hwnd, const ListViewState& state, int index);
RECT IconRect(HWND hwnd, const ListViewState& state, int index);
RECT LabelRect(HWND hwnd, const ListViewState& state, int index);
RECT SubItemRect(HWND hwnd, const ListViewState& state, int index, int column, int code);
LVHITTESTINFO HitTest(HWND hwnd, const ListViewState& state, POINT point, bool subItems);
void MeasureRows(HWND hwnd, ListViewState& state);
void LayOutHeader(HWND hwnd, ListViewState& state);
void UpdateBars(HWND hwnd, ListViewState& state);
void SetTop(HWND hwnd, ListViewState& state, int top);
void SetScrollX(HWND hwnd, ListViewState& state, int x);
void EnsureVisible(HWND hwnd, ListViewState& state, int index);
void InvalidateRow(HWND hwnd, const ListViewState& state, int index);
// The area below the header and right of nothing: where rows are shown.
RECT RowArea(HWND hwnd, const ListViewState& state);
void Paint(HWND hwnd, HDC dc, ListViewState& state, bool erase);
void Erase(HWND hwnd, HDC dc, const ListViewState& state);

// Items, columns and notifications.
LRESULT Notify(HWND hwnd, UINT code, NMHDR& header);
LRESULT NotifyItem(HWND hwnd, UINT code, int item, int subItem = 0, UINT newState = 0,
                   UINT oldState = 0, UINT changed = 0, LPARAM param = 0);
// Changes the masked state bits of one item, asked for and told; false
// when the parent refused it. Single selection and the one focus are kept.
bool SetState(HWND hwnd, ListViewState& state, int index, UINT bits, UINT mask);
void SelectOnly(HWND hwnd, ListViewState& state, int index);
void ToggleCheck(HWND hwnd, ListViewState& state, int index);
LRESULT HandleItems(HWND hwnd, ListViewState& state, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT HandleHeaderNotify(HWND hwnd, ListViewState& state, NMHDR& header);

// Keyboard and mouse.
LRESULT HandleMouse(HWND hwnd, ListViewState& state, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT HandleKey(HWND hwnd, ListViewState& state, WPARAM key);
} // namespace platform::ui::detail::list_view
