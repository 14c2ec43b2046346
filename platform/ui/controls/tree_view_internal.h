#pragma once

// Shared by the tree view's own files: its items and state, and the steps
// its message groups share (rows, scrolling and painting in
// tree_view_view.cpp, items, selection and expansion in
// tree_view_items.cpp, keyboard and mouse in tree_view_input.cpp).

#include "platform/ui/controls/control_util.h"
#include "platform/ui/controls/tree_view.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::ui::detail::tree_view
{
struct Node
{
    std::uintptr_t id = 0;
    std::u16string text;
    LPARAM param = 0;
    UINT state = 0;
    int image = 0;
    int selectedImage = 0;
    int childrenHint = 0; // TVIF_CHILDREN: 1 shows a button before children exist
    Node* parent = nullptr;
    std::vector<Node*> children;
    int textWidth = -1; // the text in the tree's font, -1 until measured
    int row = -1;       // where it was last shown; see TreeViewState::numberedRows
};

constexpr COLORREF kDefaultColour = 0xFFFFFFFF;

struct TreeViewState : ControlState
{
    std::unordered_map<std::uintptr_t, std::unique_ptr<Node>> nodes;
    Node root;
    Node* caret = nullptr;
    Node* dropHilite = nullptr;
    HFONT font = nullptr;
    HIMAGELIST images = nullptr;
    HIMAGELIST stateImages = nullptr;
    COLORREF bkColor = kDefaultColour;
    COLORREF textColor = kDefaultColour;
    int itemHeight = 0; // 0: from the font
    int indent = 19;
    int top = 0; // the first row shown
    int scrollX = 0;
    bool focused = false;
    bool updatingBars = false;
    Node* hot = nullptr;
    Node* pressed = nullptr;
    bool pressedOnCheck = false;
    // The shown items in row order: grown and cut where items are added,
    // expanded and collapsed, made again after any other change.
    std::vector<Node*> rows;
    bool rowsStale = true;
    // The rows above this one know their row number (Node::row).
    std::size_t numberedRows = 0;
    // The right edge of the widest row, unscrolled; -1 to be measured again.
    int widest = -1;
    mutable int textHeight = -1; // the font's, -1 until measured
};

inline LONG Style(HWND hwnd)
{
    return StyleOf(hwnd);
}
inline UINT StateImageOf(const Node& node)
{
    return (node.state & TVIS_STATEIMAGEMASK) >> 12;
}
inline HTREEITEM HandleOf(const Node* node)
{
    return node ? reinterpret_cast<HTREEITEM>(node->id) : nullptr;
}
Node* NodeOf(TreeViewState& state, HTREEITEM item);
bool HasChildren(const Node& node);
int Depth(const Node& node);

// Rows, scrolling and painting.
const std::vector<Node*>& Rows(TreeViewState& state);
int RowOf(TreeViewState& state, const Node* node); // -1 when not shown
int RowHeight(HWND hwnd, const TreeViewState& state);
int RowsPerPage(HWND hwnd, const TreeViewState& state);
// The parts of an item's row, client coordinates.
struct RowParts
{
    RECT row;
    RECT button;
    RECT stateIcon;
    RECT icon;
    RECT label;
};
RowParts PartsOf(HWND hwnd, TreeViewState& state, Node& node, int row);
TVHITTESTINFO HitTest(HWND hwnd, TreeViewState& state, POINT point);
void Changed(HWND hwnd, TreeViewState& state);
// A new item without children has been linked in below a parent that
// shows its children, after its previous sibling (null: first).
void RowAdded(HWND hwnd, TreeViewState& state, Node& node, Node* previous);
// The item's flag has just turned; hidden says how many rows were below it
// before a collapse.
void ExpansionChanged(HWND hwnd, TreeViewState& state, Node& node, std::size_t hidden);
// The rows an expanded item shows below it.
std::size_t ShownBelow(const Node& node);
// The item's text changed, or the font: widths are measured again.
void TextChanged(HWND hwnd, TreeViewState& state, Node& node);
void FontChanged(TreeViewState& state);
void UpdateBars(HWND hwnd, TreeViewState& state);
void SetTop(HWND hwnd, TreeViewState& state, int top);
void SetScrollX(HWND hwnd, TreeViewState& state, int x);
void ScrollIntoView(HWND hwnd, TreeViewState& state, Node* node);
void InvalidateNode(HWND hwnd, TreeViewState& state, const Node* node);
void Paint(HWND hwnd, HDC dc, TreeViewState& state, bool erase);
void Erase(HWND hwnd, HDC dc, const TreeViewState& state);

// Items, selection and expansion.
LRESULT Notify(HWND hwnd, UINT code, NMHDR& header);
// Moves the selection, asked for and told; false when refused.
bool Select(HWND hwnd, TreeViewState& state, Node* node, UINT action);
// Expands, collapses or toggles, asked for and told; false when refused or
// nothing changed.
bool Expand(HWND hwnd, TreeViewState& state, Node* node, UINT code, UINT action);
void ToggleCheck(HWND hwnd, TreeViewState& state, Node* node);
LRESULT HandleItems(HWND hwnd, TreeViewState& state, UINT message, WPARAM wParam, LPARAM lParam);
void DeleteAll(HWND hwnd, TreeViewState& state);

// Keyboard and mouse.
LRESULT HandleMouse(HWND hwnd, TreeViewState& state, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT HandleKey(HWND hwnd, TreeViewState& state, WPARAM key);
} // namespace platform::ui::detail::tree_view
