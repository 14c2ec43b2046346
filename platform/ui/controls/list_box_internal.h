#pragma once

// Shared by the list box's own files: its state, and the steps that its
// message groups share (rows, scrolling and painting in list_box_view.cpp,
// items and selection in list_box_items.cpp, keyboard and mouse in
// list_box_input.cpp).

#include "platform/ui/controls/control_util.h"
#include "platform/ui/controls/list_box.h"

#include <string>
#include <vector>

namespace platform::ui::detail::list_box
{
struct Item
{
    std::u16string text;
    ULONG_PTR data = 0;
    int height = 0; // rows of an LBS_OWNERDRAWVARIABLE list
    bool selected = false;
};

struct ListBoxState : ControlState
{
    std::vector<Item> items;
    HFONT font = nullptr;
    int itemHeight = 0;
    int top = 0;
    int selection = -1; // lists of single selection
    int caret = -1;
    int anchor = -1;
    int horizontalExtent = 0;
    int horizontalOffset = 0;
    int columnWidth = 0;
    bool focused = false;
    bool tracking = false;
    int selectionAtPress = -1;
    ComboListSink* combo = nullptr; // set for a combo box's own list
};

inline LONG Style(HWND hwnd)
{
    return StyleOf(hwnd);
}

inline bool IsMultiple(HWND hwnd)
{
    return (Style(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}

inline bool IsVariable(HWND hwnd)
{
    return (Style(hwnd) & LBS_OWNERDRAWVARIABLE) != 0;
}

inline bool IsOwnerDrawn(HWND hwnd)
{
    return (Style(hwnd) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
}

inline bool HasStrings(HWND hwnd)
{
    return !IsOwnerDrawn(hwnd) || (Style(hwnd) & LBS_HASSTRINGS);
}

inline bool IsColumns(HWND hwnd)
{
    return (Style(hwnd) & LBS_MULTICOLUMN) != 0;
}

inline bool Valid(const ListBoxState& state, WPARAM index)
{
    return static_cast<int>(index) >= 0 &&
           static_cast<int>(index) < static_cast<int>(state.items.size());
}

inline int Count(const ListBoxState& state)
{
    return static_cast<int>(state.items.size());
}

// Rows, scrolling and painting.
int HeightOf(HWND hwnd, const ListBoxState& state, int index);
// Asks the owner for a row's height (owner-drawn lists).
int Measure(HWND hwnd, const ListBoxState& state, int index, ULONG_PTR data);
int RowsPerColumn(HWND hwnd, const ListBoxState& state);
// The rows that fit wholly from the top row down.
int VisibleRows(HWND hwnd, const ListBoxState& state);
int MaxTop(HWND hwnd, const ListBoxState& state);
RECT ItemRect(HWND hwnd, const ListBoxState& state, int index);
// The row at a client point; outside tells whether the point lies past the rows.
int IndexAt(HWND hwnd, const ListBoxState& state, POINT point, bool* outside);
void UpdateBars(HWND hwnd, const ListBoxState& state);
void Changed(HWND hwnd, const ListBoxState& state);
void SetTop(HWND hwnd, ListBoxState& state, int top);
void ScrollIntoView(HWND hwnd, ListBoxState& state, int index);
// A scroll bar's code (SB_xxx) on the list's own bar.
void Scroll(HWND hwnd, ListBoxState& state, int bar, WORD code, int track);
void Paint(HWND hwnd, HDC dc, ListBoxState& state);

// Items and their selection.
// Tells the combo box that owns the list, else the parent (with LBS_NOTIFY).
void Notify(HWND hwnd, const ListBoxState& state, WORD code);
bool IsSelected(HWND hwnd, const ListBoxState& state, int index);
void SetCaret(HWND hwnd, ListBoxState& state, int index);
void SelectRange(ListBoxState& state, int first, int last, bool selected);
void SelectOnly(HWND hwnd, ListBoxState& state, int index);
LRESULT Find(const ListBoxState& state, WPARAM start, LPARAM text, bool exact);
// The LB_xxx requests.
LRESULT HandleItems(HWND hwnd, ListBoxState& state, UINT message, WPARAM wParam, LPARAM lParam);

// The user's keys and mouse.
// A press or a drag over the rows, by the list's kind of selection.
void Press(HWND hwnd, ListBoxState& state, int index, WPARAM keys, bool drag);
// The caret keys, and the space bar of a multiple-selection list.
void KeyMove(HWND hwnd, ListBoxState& state, WPARAM key);
// Presses, drags and releases; a combo box's dropped list follows the mouse.
LRESULT HandleMouse(HWND hwnd, ListBoxState& state, UINT message, WPARAM wParam, LPARAM lParam);
} // namespace platform::ui::detail::list_box
