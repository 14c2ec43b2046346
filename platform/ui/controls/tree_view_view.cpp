// The tree view's rows: which items are shown, their parts, scrolling,
// and painting in both looks.

#include "platform/ui/controls/tree_view_internal.h"
#include "platform/ui/dc.h"
#include "platform/ui/metrics.h"
#include "platform/ui/theme_internal.h"

#include <algorithm>

namespace platform::ui::detail::tree_view
{
namespace
{
// Keeps the flat list of shown rows for a tree of nodes and lays out, paints, hit-tests and
// scrolls from it. Nodes are walked into state.rows only when rowsStale is set; smaller changes
// edit that list in place and then go through RowsChanged. Three things are remembered until
// marked unknown: text widths, the widest row and the row numbers. Painting and hit testing both
// take their rectangles from PartsOf, so what is drawn and what is hit agree. Changes end in
// UpdateBars, which also brings state.top and state.scrollX back into range.
constexpr int kStateIconWidth = 16;
constexpr int kLabelPadding = 2;

// Adds the descendants in display order, each parent before its children, and goes down only into
// expanded ones. The parent's own row and its own expanded flag are left to the caller, so this
// serves both the root and a node that has just opened.
void AddRows(const Node& parent, std::vector<Node*>& rows)
{
    for (Node* child : parent.children)
    {
        rows.push_back(child);
        if (child->state & TVIS_EXPANDED)
        {
            AddRows(*child, rows);
        }
    }
}

int ImageWidth(HIMAGELIST list)
{
    int width = 0;
    int height = 0;
    return list && ImageList_GetIconSize(list, &width, &height) ? width : 0;
}

// Decides both the width of the state cell and the least row height, so the two cannot disagree on
// whether the cell is there.
bool ShowsStateIcons(HWND hwnd, const TreeViewState& state)
{
    return (Style(hwnd) & TVS_CHECKBOXES) || state.stateImages;
}

// The item's text in the tree's font, measured once.
int TextWidth(HWND hwnd, const TreeViewState& state, Node& node)
{
    // A negative width means not measured yet; TextChanged and FontChanged put it back to -1.
    if (node.textWidth < 0)
    {
        node.textWidth = static_cast<int>(TextSize(hwnd, state.font, node.text).cx);
    }
    return node.textWidth;
}

// What lies left of every label: the indent of each level and the parts
// before the text.
struct Indents
{
    int perLevel;
    int rootLevel; // 1 when the root items have a button cell
    int stateWidth;
    int imageWidth;
};

Indents IndentsOf(HWND hwnd, const TreeViewState& state)
{
    // Root items get a cell of their own only when there is something to draw in it, buttons or
    // lines.
    const bool rootCell =
        (Style(hwnd) & TVS_LINESATROOT) && (Style(hwnd) & (TVS_HASBUTTONS | TVS_HASLINES));
    return Indents{state.indent, rootCell ? 1 : 0,
                   ShowsStateIcons(hwnd, state) ? kStateIconWidth : 0, ImageWidth(state.images)};
}

// With a root cell a root item is at level 1 and its child at level 2; without one they are at 0
// and 1.
int Level(const Indents& indents, const Node& node)
{
    return Depth(node) + indents.rootLevel;
}

// The right edge of the item's label, unscrolled.
int RowRight(HWND hwnd, const TreeViewState& state, const Indents& indents, Node& node)
{
    // This sum must match the steps of PartsOf, since the horizontal scroll range comes from it.
    // With an indent of 19, level 2, a state cell of 16, an image of 16 and a text of 50, it is 38
    // + 16 + 16 + 50 + 4 = 124.
    return Level(indents, node) * indents.perLevel + indents.stateWidth + indents.imageWidth +
           TextWidth(hwnd, state, node) + 2 * kLabelPadding;
}

// The first call after a reset measures the shown rows that have no width yet; later calls return
// the kept value. An empty tree gives 0, which counts as known.
int WidestRow(HWND hwnd, TreeViewState& state)
{
    if (state.widest < 0)
    {
        const Indents indents = IndentsOf(hwnd, state);
        int widest = 0;
        for (Node* row : Rows(state))
        {
            widest = std::max(widest, RowRight(hwnd, state, indents, *row));
        }
        state.widest = widest;
    }
    return state.widest;
}

// Rows were added or taken away at the position: the row numbers from
// there on are known no longer, and the bars and the picture follow.
void RowsChanged(HWND hwnd, TreeViewState& state, std::size_t at)
{
    // The smaller value is kept because the numbering may already have stopped short of this
    // position.
    state.numberedRows = std::min(state.numberedRows, at);
    UpdateBars(hwnd, state);
    InvalidateRect(hwnd, nullptr, TRUE);
}

// The default colour is looked up at each use, so a change of the system's window colour shows at
// the next painting.
COLORREF Background(const TreeViewState& state)
{
    return state.bkColor == kDefaultColour ? GetSysColor(COLOR_WINDOW) : state.bkColor;
}

// The order of the tests matters: a disabled window overrides all else, and a drop target looks
// selected even without the focus. A caret without focus shows as selected only with
// TVS_SHOWSELALWAYS, and otherwise looks like an ordinary row.
int ItemPartState(HWND hwnd, const TreeViewState& state, const Node* node)
{
    const bool selected = node == state.caret || node == state.dropHilite;
    const bool hot = node == state.hot;
    if (!IsWindowEnabled(hwnd))
    {
        return selected ? TREIS_DISABLED : TREIS_NORMAL;
    }
    if (selected && (state.focused || node == state.dropHilite))
    {
        return hot ? TREIS_HOTSELECTED : TREIS_SELECTED;
    }
    if (selected && (Style(hwnd) & TVS_SHOWSELALWAYS))
    {
        return TREIS_SELECTEDNOTFOCUS;
    }
    return hot ? TREIS_HOT : TREIS_NORMAL;
}

// Every other pixel of a horizontal or vertical line.
void DottedLine(HDC dc, int x1, int y1, int x2, int y2)
{
    const COLORREF colour = GetSysColor(COLOR_3DSHADOW);
    if (y1 == y2)
    {
        for (int x = x1; x <= x2; x += 2)
        {
            SetPixelV(dc, x, y1, colour);
        }
        return;
    }
    for (int y = y1; y <= y2; y += 2)
    {
        SetPixelV(dc, x1, y, colour);
    }
}

void PaintLines(HWND hwnd, HDC dc, TreeViewState& state, Node& node, const RowParts& parts)
{
    const int midY = (parts.row.top + parts.row.bottom) / 2;
    const int midX = (parts.button.left + parts.button.right) / 2;
    const bool atRoot = !node.parent || node.parent == &state.root;
    if (atRoot && !(Style(hwnd) & TVS_LINESATROOT))
    {
        return;
    }
    const std::vector<Node*>& siblings = node.parent->children;
    const bool last = !siblings.empty() && siblings.back() == &node;
    const bool first = !siblings.empty() && siblings.front() == &node;
    DottedLine(dc, midX, midY, parts.button.right, midY);
    // The upright line joins the siblings above and below, so it stops at the middle for the last
    // sibling and starts there for the first root item. In a row from 20 to 40 the last child's
    // line runs from 20 to 30.
    DottedLine(dc, midX, (atRoot && first) ? midY : parts.row.top, midX,
               last ? midY : parts.row.bottom);
    // The lines of the ancestors that have siblings still to come.
    int x = midX - state.indent;
    // Each step up the tree moves one indent to the left, so x stays in the button column of the
    // ancestor being looked at. An ancestor that is the last of its siblings leaves its column
    // blank.
    for (const Node* up = node.parent; up && up != &state.root && up->parent; up = up->parent)
    {
        // Without lines at the root there is no column for the root items, so the walk ends before
        // drawing one.
        const bool upAtRoot = up->parent == &state.root;
        if (upAtRoot && !(Style(hwnd) & TVS_LINESATROOT))
        {
            break;
        }
        if (up->parent->children.back() != up)
        {
            DottedLine(dc, x, parts.row.top, x, parts.row.bottom);
        }
        x -= state.indent;
    }
}

void PaintRow(HWND hwnd, HDC dc, TreeViewState& state, Node& node, int row)
{
    RowParts parts = PartsOf(hwnd, state, node, row);
    const int partState = ItemPartState(hwnd, state, &node);
    // The same rectangle serves the highlight and, at the end, the focus frame.
    RECT selection = (Style(hwnd) & TVS_FULLROWSELECT) ? parts.row : parts.label;
    // The highlight goes down first, because the glyph, the images and the text are drawn over it.
    if (partState != TREIS_NORMAL)
    {
        DrawPart(dc, ThemeClass::TreeView, TVP_TREEITEM, partState, selection);
    }
    // The themed look shows its glyphs without lines, as the system's explorer trees do.
    if ((Style(hwnd) & TVS_HASLINES) && !(Style(hwnd) & TVS_FULLROWSELECT) && !IsAppThemed())
    {
        PaintLines(hwnd, dc, state, node, parts);
    }
    if ((Style(hwnd) & TVS_HASBUTTONS) && HasChildren(node) &&
        parts.button.right > parts.button.left)
    {
        DrawPart(dc, ThemeClass::TreeView, TVP_GLYPH,
                 (node.state & TVIS_EXPANDED) ? GLPS_OPENED : GLPS_CLOSED, parts.button);
    }
    // State images count from 1, and 0 means none. As a check box, 1 is unchecked and 2 or more is
    // checked; from an image list, state image 2 is the picture at index 1.
    const UINT stateImage = StateImageOf(node);
    if (stateImage > 0 && (Style(hwnd) & TVS_CHECKBOXES))
    {
        const bool pressed = state.pressed == &node && state.pressedOnCheck;
        DrawPart(dc, ThemeClass::Button, BP_CHECKBOX,
                 CheckBoxState(stateImage >= 2 ? 1 : 0, &node == state.hot, pressed,
                               !IsWindowEnabled(hwnd)),
                 parts.stateIcon);
    }
    else if (stateImage > 0 && state.stateImages)
    {
        ImageList_Draw(state.stateImages, static_cast<int>(stateImage) - 1, dc,
                       parts.stateIcon.left, parts.stateIcon.top, ILD_TRANSPARENT);
    }
    if (state.images)
    {
        // Only the caret item shows its selected image; a drop target keeps its ordinary one.
        const int image = &node == state.caret ? node.selectedImage : node.image;
        ImageList_Draw(state.images, image, dc, parts.icon.left, parts.icon.top, ILD_TRANSPARENT);
    }
    // A selection without focus is not counted here, so its text keeps the normal colour. A
    // disabled row is never highlighted either, since ItemPartState gives it another state, and
    // the grey colour stands.
    const bool highlighted = partState == TREIS_SELECTED || partState == TREIS_HOTSELECTED;
    COLORREF text =
        state.textColor == kDefaultColour ? GetSysColor(COLOR_WINDOWTEXT) : state.textColor;
    if (!IsWindowEnabled(hwnd))
    {
        text = GetSysColor(COLOR_GRAYTEXT);
    }
    SetTextColor(dc, highlighted ? SelectedTextColor(true) : text);
    RECT label{parts.label.left + kLabelPadding, parts.label.top, parts.label.right,
               parts.label.bottom};
    DrawTextW(dc, node.text.c_str(), static_cast<int>(node.text.size()), &label,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (!IsAppThemed() && &node == state.caret && state.focused)
    {
        DrawFocusRect(dc, &selection);
    }
}
} // namespace

// The hint lets an item show a button before any children have been added to it.
bool HasChildren(const Node& node)
{
    return !node.children.empty() || node.childrenHint > 0;
}

// Only parents that have a parent themselves are counted, which leaves out the hidden root: a root
// item has depth 0 and its child depth 1.
int Depth(const Node& node)
{
    int depth = 0;
    for (const Node* up = node.parent; up && up->parent; up = up->parent)
    {
        ++depth;
    }
    return depth;
}

// Callers get the live list, not a copy, so a loop over it must not add, remove or expand nodes on
// the way.
const std::vector<Node*>& Rows(TreeViewState& state)
{
    if (state.rowsStale)
    {
        state.rows.clear();
        AddRows(state.root, state.rows);
        state.rowsStale = false;
        // A list made anew may hold the nodes in other places, so none of their old numbers may be
        // relied on.
        state.numberedRows = 0;
    }
    return state.rows;
}

// The first numberedRows entries have a correct number in their node; the rest are numbered only
// when an answer needs them. After an insertion at 4 in a list of 10, row 2 is still answered at
// once, while asking for a later row numbers everything from 4 on. A node that is null or not
// shown gives -1.
int RowOf(TreeViewState& state, const Node* node)
{
    const std::vector<Node*>& rows = Rows(state);
    auto known = [&]
    {
        // A node that was hidden keeps its old number, so the number counts only if the list
        // really has this node there.
        return node && node->row >= 0 && static_cast<std::size_t>(node->row) < state.numberedRows &&
               rows[static_cast<std::size_t>(node->row)] == node;
    };
    if (known())
    {
        return node->row;
    }
    if (state.numberedRows < rows.size())
    {
        for (std::size_t i = state.numberedRows; i < rows.size(); ++i)
        {
            rows[i]->row = static_cast<int>(i);
        }
        state.numberedRows = rows.size();
    }
    return known() ? node->row : -1;
}

// Counts the rows AddRows would add for this node, whatever the node's own flag says. Three
// children, one of them expanded with two of its own, give 5.
std::size_t ShownBelow(const Node& node)
{
    std::size_t count = 0;
    for (const Node* child : node.children)
    {
        count += 1 + ((child->state & TVIS_EXPANDED) ? ShownBelow(*child) : 0);
    }
    return count;
}

// A height set for the items wins over everything. Otherwise the tallest part decides: a font
// height of 13 gives 16, and images 32 high raise that to 32.
int RowHeight(HWND hwnd, const TreeViewState& state)
{
    if (state.itemHeight > 0)
    {
        return state.itemHeight;
    }
    if (state.textHeight < 0)
    {
        state.textHeight = FontHeight(hwnd, state.font);
    }
    int height = state.textHeight + 3;
    if (ShowsStateIcons(hwnd, state))
    {
        height = std::max(height, 16);
    }
    int width = 0;
    int imageHeight = 0;
    if (state.images && ImageList_GetIconSize(state.images, &width, &imageHeight))
    {
        height = std::max(height, imageHeight);
    }
    return height;
}

int RowsPerPage(HWND hwnd, const TreeViewState& state)
{
    // Only whole rows count: a client height of 105 with rows of 20 gives 5. The result is at
    // least 1, so a tiny window can still scroll.
    return std::max(1, static_cast<int>(Client(hwnd).bottom) / std::max(1, RowHeight(hwnd, state)));
}

// Lays the cells out from left to right, x being the left edge of the next one; the row number is
// the caller's and is not checked. With an indent of 19, level 2, both icon cells 16 wide, a text
// of 50 and no scrolling, the button is 19 to 38, the state icon 38 to 54, the image 54 to 70 and
// the label 70 to 124.
RowParts PartsOf(HWND hwnd, TreeViewState& state, Node& node, int row)
{
    RowParts parts;
    const int height = RowHeight(hwnd, state);
    const int top = (row - state.top) * height;
    RECT client = Client(hwnd);
    parts.row = RECT{0, top, std::max(client.right, static_cast<LONG>(0)), top + height};
    const Indents indents = IndentsOf(hwnd, state);
    const int level = Level(indents, node);
    int x = level * indents.perLevel - state.scrollX;
    // At level 0 the button cell is empty, so no glyph is drawn there and no point falls inside
    // it.
    parts.button = level > 0 ? RECT{x - indents.perLevel, top, x, top + height}
                             : RECT{x, top, x, top + height};
    parts.stateIcon = RECT{x, top, x + indents.stateWidth, top + height};
    x += indents.stateWidth;
    parts.icon = RECT{x, top, x + indents.imageWidth, top + height};
    x += indents.imageWidth;
    parts.label = RECT{x, top, x + TextWidth(hwnd, state, node) + 2 * kLabelPadding, top + height};
    return parts;
}

TVHITTESTINFO HitTest(HWND hwnd, TreeViewState& state, POINT point)
{
    TVHITTESTINFO hit;
    hit.pt = point;
    RECT client = Client(hwnd);
    if (point.y < 0 || point.x < 0 || point.y >= client.bottom || point.x >= client.right)
    {
        // A point beyond a corner gets two flags, such as above and to the left.
        hit.flags = (point.y < 0 ? TVHT_ABOVE : 0) | (point.y >= client.bottom ? TVHT_BELOW : 0) |
                    (point.x < 0 ? TVHT_TOLEFT : 0) | (point.x >= client.right ? TVHT_TORIGHT : 0);
        return hit;
    }
    const int row = state.top + point.y / std::max(1, RowHeight(hwnd, state));
    const std::vector<Node*>& rows = Rows(state);
    if (row < 0 || row >= static_cast<int>(rows.size()))
    {
        hit.flags = TVHT_NOWHERE;
        return hit;
    }
    Node& node = *rows[static_cast<std::size_t>(row)];
    RowParts parts = PartsOf(hwnd, state, node, row);
    // The row already settles the vertical position, so only x is compared. The right edge is
    // outside, so neighbouring cells never both match and an empty cell never does.
    auto inside = [&](const RECT& r) { return point.x >= r.left && point.x < r.right; };
    hit.hItem = HandleOf(&node);
    // The button cell of an item without children, or of a tree without buttons, falls through to
    // the next test and counts as indent.
    if (inside(parts.button) && (Style(hwnd) & TVS_HASBUTTONS) && HasChildren(node))
    {
        hit.flags = TVHT_ONITEMBUTTON;
    }
    else if (point.x < parts.stateIcon.left)
    {
        hit.flags = TVHT_ONITEMINDENT;
    }
    else if (inside(parts.stateIcon))
    {
        hit.flags = TVHT_ONITEMSTATEICON;
    }
    else if (inside(parts.icon))
    {
        hit.flags = TVHT_ONITEMICON;
    }
    else if (inside(parts.label))
    {
        hit.flags = TVHT_ONITEMLABEL;
    }
    else
    {
        hit.flags = TVHT_ONITEMRIGHT;
    }
    return hit;
}

// The costly way out for when the list cannot be edited in place. Both marks must be set before
// UpdateBars, which reads the rows and the widest row.
void Changed(HWND hwnd, TreeViewState& state)
{
    state.rowsStale = true;
    state.widest = -1;
    UpdateBars(hwnd, state);
    InvalidateRect(hwnd, nullptr, TRUE);
}

void RowAdded(HWND hwnd, TreeViewState& state, Node& node, Node* previous)
{
    // The new row follows the last row its previous sibling shows, or its parent.
    Node* before = previous ? previous : node.parent;
    // Goes down through the last children as long as they are open. If the previous sibling is
    // open and its last child is closed, the new row comes right after that child.
    while (before != node.parent && (before->state & TVIS_EXPANDED) && !before->children.empty())
    {
        before = before->children.back();
    }
    const int above = before == &state.root ? -1 : RowOf(state, before);
    if (state.rowsStale || (above < 0 && before != &state.root))
    {
        Changed(hwnd, state); // not shown: the rows are made again when asked for
        return;
    }
    const auto row = static_cast<std::size_t>(above + 1);
    state.rows.insert(state.rows.begin() + static_cast<std::ptrdiff_t>(row), &node);
    if (state.widest >= 0)
    {
        // A new row can only make the widest greater, so the others need no measuring.
        state.widest = std::max(state.widest, RowRight(hwnd, state, IndentsOf(hwnd, state), node));
    }
    RowsChanged(hwnd, state, row);
    // Keeping the new row numbered lets a run of additions at the end find the row above each time
    // without numbering the list again.
    if (state.numberedRows == row)
    {
        node.row = static_cast<int>(row); // rows added at the end stay numbered
        ++state.numberedRows;
    }
}

// The node's expanded flag must already have its new value. When collapsing, hidden is the number
// of rows the node was showing below itself, as ShownBelow counts them; it is not used when
// expanding.
void ExpansionChanged(HWND hwnd, TreeViewState& state, Node& node, std::size_t hidden)
{
    // RowOf would remake a stale list with the new flag already in effect, and the rows would then
    // be inserted a second time. A stale list therefore goes to Changed instead.
    const int row = state.rowsStale ? -1 : RowOf(state, &node);
    if (row < 0)
    {
        Changed(hwnd, state);
        return;
    }
    const auto below = state.rows.begin() + row + 1;
    if (node.state & TVIS_EXPANDED)
    {
        std::vector<Node*> shown;
        AddRows(node, shown);
        state.rows.insert(below, shown.begin(), shown.end());
        if (state.widest >= 0)
        {
            const Indents indents = IndentsOf(hwnd, state);
            for (Node* added : shown)
            {
                state.widest = std::max(state.widest, RowRight(hwnd, state, indents, *added));
            }
        }
    }
    else
    {
        state.rows.erase(below, below + static_cast<std::ptrdiff_t>(hidden));
        state.widest = -1; // the widest row may have gone
    }
    RowsChanged(hwnd, state, static_cast<std::size_t>(row) + 1);
}

// Expects the new text to be in the node already. It mends only the measurements; the bars and the
// picture are not touched here.
void TextChanged(HWND hwnd, TreeViewState& state, Node& node)
{
    const int before = node.textWidth;
    node.textWidth = -1;
    // A row that is not shown has no part in the widest, and an unknown widest will be measured
    // afresh anyway.
    if (state.widest < 0 || RowOf(state, &node) < 0)
    {
        return;
    }
    const Indents indents = IndentsOf(hwnd, state);
    const int now = RowRight(hwnd, state, indents, node);
    // RowRight has just filled in the new width, so swapping it for the old one gives the former
    // right edge. With now at 120, a new width of 50 and an old one of 80, it was 150.
    const int was = now - node.textWidth + before;
    if (now >= state.widest)
    {
        state.widest = now;
    }
    else if (before < 0 || was >= state.widest)
    {
        state.widest = -1; // it was the widest
    }
}

// Covers the hidden nodes too, since they keep their widths while collapsed. It only forgets the
// measurements and does not refresh the bars.
void FontChanged(TreeViewState& state)
{
    for (auto& [id, node] : state.nodes)
    {
        node->textWidth = -1;
    }
    state.textHeight = -1;
    state.widest = -1;
}

void UpdateBars(HWND hwnd, TreeViewState& state)
{
    // Showing or hiding a bar resizes the client area, and the messages this sends may lead back
    // here; the flag makes such a nested call return at once.
    if (state.updatingBars || (Style(hwnd) & TVS_NOSCROLL))
    {
        return;
    }
    state.updatingBars = true;
    const int count = static_cast<int>(Rows(state).size());
    // Each bar takes room from the other: a horizontal bar lowers the height and may make a
    // vertical one necessary. The second pass decides again with the client area the first one
    // left.
    for (int pass = 0; pass < 2; ++pass)
    {
        ShowScrollBar(hwnd, SB_VERT, count > RowsPerPage(hwnd, state));
        ShowScrollBar(hwnd, SB_HORZ,
                      !(Style(hwnd) & TVS_NOHSCROLL) &&
                          WidestRow(hwnd, state) > Client(hwnd).right);
    }
    const int rows = RowsPerPage(hwnd, state);
    // Rows may have gone or the window may have grown, so the old position can lie past the end.
    state.top = std::clamp(state.top, 0, std::max(0, count - rows));
    const int widest = WidestRow(hwnd, state);
    state.scrollX =
        std::clamp(state.scrollX, 0, std::max(0, widest - static_cast<int>(Client(hwnd).right)));
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    if (Style(hwnd) & WS_VSCROLL)
    {
        // The range includes its last value, so the greatest position is nMax - nPage + 1. With
        // 100 rows and 20 to a page that is 99 - 20 + 1 = 80, the same limit the clamp above uses.
        info.nMax = std::max(0, count - 1);
        info.nPage = static_cast<UINT>(rows);
        info.nPos = state.top;
        SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
    }
    if (Style(hwnd) & WS_HSCROLL)
    {
        info.nMax = std::max(0, widest - 1);
        info.nPage = static_cast<UINT>(Client(hwnd).right);
        info.nPos = state.scrollX;
        SetScrollInfo(hwnd, SB_HORZ, &info, TRUE);
    }
    state.updatingBars = false;
}

void SetTop(HWND hwnd, TreeViewState& state, int top)
{
    const int count = static_cast<int>(Rows(state).size());
    top = std::clamp(top, 0, std::max(0, count - RowsPerPage(hwnd, state)));
    if (top != state.top)
    {
        state.top = top;
        UpdateBars(hwnd, state);
        InvalidateRect(hwnd, nullptr, TRUE);
    }
}

void SetScrollX(HWND hwnd, TreeViewState& state, int x)
{
    // Only the lower end is held here; the upper one is left to UpdateBars, which knows the widest
    // row.
    x = std::max(0, x);
    if (x != state.scrollX)
    {
        state.scrollX = x;
        UpdateBars(hwnd, state);
        InvalidateRect(hwnd, nullptr, TRUE);
    }
}

// Scrolls up or down by as little as possible and does nothing for a node that is not shown. With
// 10 rows to a page and the top at 5, row 25 sets the top to 16, so that it becomes the last whole
// row.
void ScrollIntoView(HWND hwnd, TreeViewState& state, Node* node)
{
    const int row = RowOf(state, node);
    if (row < 0)
    {
        return;
    }
    const int rows = RowsPerPage(hwnd, state);
    if (row < state.top)
    {
        SetTop(hwnd, state, row);
    }
    else if (row >= state.top + rows)
    {
        SetTop(hwnd, state, row - rows + 1);
    }
}

void InvalidateNode(HWND hwnd, TreeViewState& state, const Node* node)
{
    // Without a row there is nothing to repaint.
    const int row = node ? RowOf(state, node) : -1;
    if (row < 0)
    {
        return;
    }
    const int height = RowHeight(hwnd, state);
    RECT client = Client(hwnd);
    RECT r{0, (row - state.top) * height, client.right, (row - state.top + 1) * height};
    InvalidateRect(hwnd, &r, TRUE);
}

void Erase(HWND hwnd, HDC dc, const TreeViewState& state)
{
    FillClient(hwnd, dc, Background(state));
}

void Paint(HWND hwnd, HDC dc, TreeViewState& state, bool erase)
{
    if (erase)
    {
        Erase(hwnd, dc, state);
    }
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(state.font));
    SetBkMode(dc, TRANSPARENT);
    const std::vector<Node*>& rows = Rows(state);
    // One row more than fits is painted, for the part of a row that may show at the bottom edge.
    const int last =
        std::min(static_cast<int>(rows.size()), state.top + RowsPerPage(hwnd, state) + 1);
    for (int row = state.top; row < last; ++row)
    {
        PaintRow(hwnd, dc, state, *rows[static_cast<std::size_t>(row)], row);
    }
    // The caller's font goes back, so the control's font is not left selected in the device
    // context.
    SelectObject(dc, oldFont);
}
} // namespace platform::ui::detail::tree_view
