// The tree view's items: the TVM_xxx requests, the selection, expanding
// and collapsing, and the notifications that tell the parent.

#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/ui/controls/tree_view_internal.h"

#include <algorithm>
#include <atomic>

namespace platform::ui::detail::tree_view
{
namespace
{
// Item handles of every tree of the process come from one count.
std::atomic<std::uintptr_t> g_nextItem{0x10};

// Null and TVI_ROOT both stand for the hidden root node, which has no entry in state.nodes and so
// cannot be found with NodeOf.
bool IsRoot(HTREEITEM item)
{
    return item == nullptr || item == TVI_ROOT;
}

// Fills the item part of a notification. A null node gives an item with mask 0 and a null handle,
// which is how the parent sees "no item" on one side of a selection change. The text is not
// included and its mask bit stays clear.
TVITEMW Describe(const Node* node)
{
    TVITEMW item;
    if (node)
    {
        item.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
        item.hItem = HandleOf(node);
        item.state = node->state;
        item.stateMask = 0xFFFF;
        item.lParam = node->param;
    }
    return item;
}

// Sends a notification with an old and a new item and returns the parent's answer. The structure
// lives on the stack, so the parent may use it just during the call.
LRESULT NotifyTree(HWND hwnd, UINT code, UINT action, const Node* oldNode, const Node* newNode)
{
    NMTREEVIEWW note;
    note.action = action;
    note.itemOld = Describe(oldNode);
    note.itemNew = Describe(newNode);
    return Notify(hwnd, code, note.hdr);
}

// Walks up the parent links from node. An item contains itself, and a null node is contained in
// nothing, so callers may pass an empty caret.
bool Contains(const Node* ancestor, const Node* node)
{
    for (const Node* up = node; up; up = up->parent)
    {
        if (up == ancestor)
        {
            return true;
        }
    }
    return false;
}

// Copies as much as fits and ends it with a zero, for which one place of the capacity is kept:
// "folder" into a buffer of 5 becomes "fold". A null buffer or a capacity below 1 is left
// untouched.
void CopyOut(const std::u16string& text, LPWSTR buffer, int capacity)
{
    if (!buffer || capacity <= 0)
    {
        return;
    }
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = 0;
}

// Builds a node from the masked fields, links it among its siblings, hands it to state.nodes and
// then updates the rows. Fields whose mask bit is clear keep the defaults of Node. A null request
// or an unknown parent handle adds nothing and returns null.
HTREEITEM Insert(HWND hwnd, TreeViewState& state, const TVINSERTSTRUCTW* insert)
{
    if (!insert)
    {
        return nullptr;
    }
    Node* parent = IsRoot(insert->hParent) ? &state.root : NodeOf(state, insert->hParent);
    if (!parent)
    {
        return nullptr;
    }
    auto node = std::make_unique<Node>();
    node->id = g_nextItem.fetch_add(1);
    node->parent = parent;
    const TVITEMW& item = insert->item;
    if (item.mask & TVIF_TEXT)
    {
        node->text = item.pszText ? std::u16string(item.pszText) : std::u16string();
    }
    if (item.mask & TVIF_PARAM)
    {
        node->param = item.lParam;
    }
    if (item.mask & TVIF_IMAGE)
    {
        node->image = item.iImage;
    }
    if (item.mask & TVIF_SELECTEDIMAGE)
    {
        node->selectedImage = item.iSelectedImage;
    }
    if (item.mask & TVIF_CHILDREN)
    {
        node->childrenHint = item.cChildren;
    }
    if (item.mask & TVIF_STATE)
    {
        // The selected bit is dropped, because it must agree with state.caret, and Select is what
        // keeps the two in step.
        node->state = item.state & item.stateMask & ~TVIS_SELECTED;
    }
    if ((Style(hwnd) & TVS_CHECKBOXES) && StateImageOf(*node) == 0)
    {
        // The state image number sits in bits 12 to 15, so this sets image 1, the unchecked box.
        // An image given by the caller is kept.
        node->state |= 1u << 12;
    }
    std::vector<Node*>& siblings = parent->children;
    auto at = siblings.end();
    if (insert->hInsertAfter == TVI_FIRST)
    {
        at = siblings.begin();
    }
    else if (insert->hInsertAfter == TVI_SORT)
    {
        // The binary search needs siblings already in this same order, ignoring case. An item
        // whose text equals existing ones goes after them, so equal items keep their order of
        // insertion.
        at = std::upper_bound(siblings.begin(), siblings.end(), node->text,
                              [](const std::u16string& text, const Node* other)
                              { return base::CompareNoCase(text, other->text) < 0; });
    }
    else if (insert->hInsertAfter && insert->hInsertAfter != TVI_LAST)
    {
        // A handle that is unknown or belongs under another parent is not found here, and the item
        // goes to the end.
        Node* after = NodeOf(state, insert->hInsertAfter);
        auto found = std::find(siblings.begin(), siblings.end(), after);
        at = found == siblings.end() ? siblings.end() : found + 1;
    }
    Node* raw = node.get();
    // Must be read before the insert below, which may move the vector's storage and leave the
    // iterator invalid.
    Node* previous = at == siblings.begin() ? nullptr : *(at - 1);
    siblings.insert(at, raw);
    // The map owns the node; children, parent, rows and the caret are plain pointers to it. They
    // hold when the map grows, since the node itself stays where it was allocated.
    state.nodes.emplace(raw->id, std::move(node));
    // The root shows its children without having the expanded flag. Just the direct parent is
    // looked at, so RowAdded is also called for an open parent that lies below a collapsed item.
    if (parent == &state.root || (parent->state & TVIS_EXPANDED))
    {
        RowAdded(hwnd, state, *raw, previous);
    }
    else
    {
        InvalidateNode(hwnd, state, parent); // its button may appear
    }
    return HandleOf(raw);
}

// Deletes a node and everything below it, children first, so the parent hears of a child before
// the item it was under. It neither unlinks the node from its parent's children nor clears the
// caret; Delete and DeleteAll do this and call Changed afterwards.
void Forget(HWND hwnd, TreeViewState& state, Node* node)
{
    // The loop runs over a copy, so its iterators hold if the children list is changed during a
    // notification.
    for (Node* child : std::vector<Node*>(node->children))
    {
        Forget(hwnd, state, child);
    }
    NMTREEVIEWW note;
    note.itemOld = Describe(node);
    // Sent before the erase, while the handle still resolves and the parent can ask for the item's
    // data.
    Notify(hwnd, TVN_DELETEITEMW, note.hdr);
    if (state.hot == node)
    {
        state.hot = nullptr;
    }
    if (state.pressed == node)
    {
        state.pressed = nullptr;
    }
    if (state.dropHilite == node)
    {
        state.dropHilite = nullptr;
    }
    // Destroys the node, so the pointers to it in the state have to be cleared above.
    state.nodes.erase(node->id);
}

// Deletes one item with its subtree, or all items for a root handle. The order is fixed: choose a
// successor, unlink, forget, refresh the rows, then select.
BOOL Delete(HWND hwnd, TreeViewState& state, HTREEITEM item)
{
    if (IsRoot(item))
    {
        DeleteAll(hwnd, state);
        return TRUE;
    }
    Node* node = NodeOf(state, item);
    if (!node)
    {
        return FALSE;
    }
    Node* parent = node->parent;
    std::vector<Node*>& siblings = parent->children;
    auto at = std::find(siblings.begin(), siblings.end(), node);
    // A deleted selection passes to the next sibling, the previous, or the parent.
    Node* successor = nullptr;
    // True also when the selection lies deeper in the subtree. The successor is chosen from the
    // siblings of the deleted item, before the erase makes the iterator invalid.
    if (Contains(node, state.caret))
    {
        successor = at + 1 != siblings.end() ? *(at + 1)
                    : at != siblings.begin() ? *(at - 1)
                    : parent != &state.root  ? parent
                                             : nullptr;
        // Cleared before the nodes go, so the Select below starts from no selection and does not
        // touch a destroyed node.
        state.caret = nullptr;
    }
    siblings.erase(at);
    Forget(hwnd, state, node);
    Changed(hwnd, state);
    if (successor)
    {
        // Comes after Changed, because selecting scrolls to the item and needs rows without the
        // deleted ones. The parent is asked as usual, and if it refuses, nothing is selected.
        Select(hwnd, state, successor, TVC_UNKNOWN);
    }
    return TRUE;
}

// Fills the fields named in mask for the item in hItem; TVIF_HANDLE is not required. A null
// pointer or an unknown handle gives FALSE and writes nothing.
BOOL GetItem(TreeViewState& state, TVITEMW* out)
{
    Node* node = out ? NodeOf(state, out->hItem) : nullptr;
    if (!node)
    {
        return FALSE;
    }
    if (out->mask & TVIF_TEXT)
    {
        CopyOut(node->text, out->pszText, out->cchTextMax);
    }
    if (out->mask & TVIF_PARAM)
    {
        out->lParam = node->param;
    }
    if (out->mask & TVIF_IMAGE)
    {
        out->iImage = node->image;
    }
    if (out->mask & TVIF_SELECTEDIMAGE)
    {
        out->iSelectedImage = node->selectedImage;
    }
    if (out->mask & TVIF_STATE)
    {
        // The caller sees just the bits it asked for in stateMask; with a stateMask of 0 the
        // answer is 0.
        out->state = node->state & out->stateMask;
    }
    if (out->mask & TVIF_CHILDREN)
    {
        // Answers whether the item counts as having children, as 1 or 0, and not the stored hint.
        out->cChildren = HasChildren(*node) ? 1 : 0;
    }
    return TRUE;
}

// Writes the masked fields and then does the least refresh that fits: a full Changed if the
// expanded flag turned, otherwise a repaint of the item, with the scroll bars updated first if the
// text changed.
BOOL SetItem(HWND hwnd, TreeViewState& state, const TVITEMW* in)
{
    Node* node = in ? NodeOf(state, in->hItem) : nullptr;
    if (!node)
    {
        return FALSE;
    }
    const bool wasExpanded = (node->state & TVIS_EXPANDED) != 0;
    if (in->mask & TVIF_TEXT)
    {
        node->text = in->pszText ? std::u16string(in->pszText) : std::u16string();
        TextChanged(hwnd, state, *node);
    }
    if (in->mask & TVIF_PARAM)
    {
        node->param = in->lParam;
    }
    if (in->mask & TVIF_IMAGE)
    {
        node->image = in->iImage;
    }
    if (in->mask & TVIF_SELECTEDIMAGE)
    {
        node->selectedImage = in->iSelectedImage;
    }
    if (in->mask & TVIF_CHILDREN)
    {
        node->childrenHint = in->cChildren;
    }
    if (in->mask & TVIF_STATE)
    {
        // The selection is moved with TVM_SELECTITEM only.
        const UINT mask = in->stateMask & ~TVIS_SELECTED;
        // Replaces the masked bits and keeps the others: state 0x1020 with mask 0xF000 and new
        // bits 0x2000 becomes 0x2020, a box now checked on an item still expanded.
        node->state = (node->state & ~mask) | (in->state & mask);
    }
    if (wasExpanded != ((node->state & TVIS_EXPANDED) != 0))
    {
        // The flag was turned directly, without TVN_ITEMEXPANDINGW or TVN_ITEMEXPANDEDW, so the
        // rows no longer match it and everything is brought up to date.
        Changed(hwnd, state);
        return TRUE;
    }
    if (in->mask & TVIF_TEXT)
    {
        UpdateBars(hwnd, state); // the label may reach further, or less far
    }
    InvalidateNode(hwnd, state, node);
    return TRUE;
}

// Finds the sibling step places away, or null past either end. It searches the list each time, so
// the cost grows with the number of siblings. Top-level items work too, since their parent is the
// root node.
Node* Sibling(Node* node, int step)
{
    if (!node || !node->parent)
    {
        return nullptr;
    }
    const std::vector<Node*>& siblings = node->parent->children;
    auto at = std::find(siblings.begin(), siblings.end(), node);
    const auto index = (at - siblings.begin()) + step;
    return index >= 0 && index < static_cast<std::ptrdiff_t>(siblings.size())
               ? siblings[static_cast<std::size_t>(index)]
               : nullptr;
}

// Steps through the rows that expansion leaves shown, whether or not they are scrolled into the
// window. An item below a collapsed one has row -1 and gets null.
Node* VisibleStep(TreeViewState& state, Node* node, int step)
{
    const int row = RowOf(state, node);
    const std::vector<Node*>& rows = Rows(state);
    const int next = row + step;
    return row >= 0 && next >= 0 && next < static_cast<int>(rows.size())
               ? rows[static_cast<std::size_t>(next)]
               : nullptr;
}

// Answers TVM_GETNEXTITEM. Codes such as TVGN_ROOT, TVGN_CARET and TVGN_LASTVISIBLE ignore the
// given item; for the others, an item that isn't found gives null, except that TVGN_CHILD takes a
// root handle as the root.
HTREEITEM Next(HWND hwnd, TreeViewState& state, UINT code, HTREEITEM item)
{
    Node* node = NodeOf(state, item);
    switch (code)
    {
    case TVGN_ROOT:
        return state.root.children.empty() ? nullptr : HandleOf(state.root.children.front());
    case TVGN_NEXT:
        return HandleOf(Sibling(node, 1));
    case TVGN_PREVIOUS:
        return HandleOf(Sibling(node, -1));
    case TVGN_PARENT:
        // For a top-level item the answer is null, so the hidden root is not given out.
        return node && node->parent != &state.root ? HandleOf(node->parent) : nullptr;
    case TVGN_CHILD:
    {
        Node* parent = IsRoot(item) ? &state.root : node;
        return parent && !parent->children.empty() ? HandleOf(parent->children.front()) : nullptr;
    }
    case TVGN_FIRSTVISIBLE:
    {
        const std::vector<Node*>& rows = Rows(state);
        // The bound also covers an empty tree, where top 0 is not below size 0.
        return state.top < static_cast<int>(rows.size())
                   ? HandleOf(rows[static_cast<std::size_t>(state.top)])
                   : nullptr;
    }
    case TVGN_NEXTVISIBLE:
        return HandleOf(VisibleStep(state, node, 1));
    case TVGN_PREVIOUSVISIBLE:
        return HandleOf(VisibleStep(state, node, -1));
    case TVGN_LASTVISIBLE:
    {
        const std::vector<Node*>& rows = Rows(state);
        // This is the last row of the whole tree, even when it is scrolled out of sight.
        return rows.empty() ? nullptr : HandleOf(rows.back());
    }
    case TVGN_DROPHILITE:
        return HandleOf(state.dropHilite);
    case TVGN_CARET:
        return HandleOf(state.caret);
    default:
        (void)hwnd;
        return nullptr;
    }
}

// Answers TVM_SELECTITEM. A null item clears the selection or the drop highlight, while a handle
// that names nothing is refused before anything changes.
BOOL SelectItem(HWND hwnd, TreeViewState& state, UINT code, HTREEITEM item)
{
    Node* node = item ? NodeOf(state, item) : nullptr;
    if (item && !node)
    {
        return FALSE;
    }
    switch (code)
    {
    case TVGN_CARET:
        return Select(hwnd, state, node, TVC_UNKNOWN);
    case TVGN_DROPHILITE:
        // The old item is invalidated while the state still points to it; otherwise its highlight
        // would stay on the screen.
        InvalidateNode(hwnd, state, state.dropHilite);
        state.dropHilite = node;
        InvalidateNode(hwnd, state, node);
        return TRUE;
    case TVGN_FIRSTVISIBLE:
    {
        // An item below a collapsed one has no row and can't be scrolled to the top. Its ancestors
        // aren't opened here, and the answer is FALSE.
        const int row = RowOf(state, node);
        if (row >= 0)
        {
            SetTop(hwnd, state, row);
        }
        return row >= 0;
    }
    default:
        return FALSE;
    }
}

// Shows the item: its ancestors are expanded and the rows scrolled to it.
BOOL EnsureVisible(HWND hwnd, TreeViewState& state, HTREEITEM item)
{
    Node* node = NodeOf(state, item);
    if (!node)
    {
        return FALSE;
    }
    std::vector<Node*> ancestors;
    for (Node* up = node->parent; up && up != &state.root; up = up->parent)
    {
        ancestors.push_back(up);
    }
    // The list was gathered from the item upwards, so going through it backwards opens the
    // outermost ancestor first.
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
    {
        if (!((*it)->state & TVIS_EXPANDED))
        {
            Expand(hwnd, state, *it, TVE_EXPAND, TVE_EXPAND);
        }
    }
    // Reached even when the parent refused an expansion; the answer is TRUE for any item that
    // exists.
    ScrollIntoView(hwnd, state, node);
    return TRUE;
}

// The rectangle is input and output at once: the caller stores the item's handle in its first
// bytes, and it must be read before the result overwrites it. An unknown item, or one below a
// collapsed ancestor, gives FALSE and leaves the rectangle alone.
BOOL ItemRect(HWND hwnd, TreeViewState& state, BOOL textOnly, RECT* rect)
{
    if (!rect)
    {
        return FALSE;
    }
    Node* node = NodeOf(state, *reinterpret_cast<HTREEITEM*>(rect));
    const int row = node ? RowOf(state, node) : -1;
    if (row < 0)
    {
        return FALSE;
    }
    RowParts parts = PartsOf(hwnd, state, *node, row);
    *rect = textOnly ? parts.label : parts.row;
    return TRUE;
}

// Swaps the normal or the state image list and returns the previous one, which is not destroyed
// here. Another value of which changes nothing and returns 0.
LRESULT SetImageList(HWND hwnd, TreeViewState& state, int which, HIMAGELIST list)
{
    HIMAGELIST* slot = which == TVSIL_NORMAL  ? &state.images
                       : which == TVSIL_STATE ? &state.stateImages
                                              : nullptr;
    if (!slot)
    {
        return 0;
    }
    HIMAGELIST old = std::exchange(*slot, list);
    Changed(hwnd, state);
    return reinterpret_cast<LRESULT>(old);
}
} // namespace

// The handle is the node's id and is looked up, not followed as a pointer, so a handle of a
// deleted item gives null. Null does as well, since the ids start at 0x10.
Node* NodeOf(TreeViewState& state, HTREEITEM item)
{
    auto found = state.nodes.find(reinterpret_cast<std::uintptr_t>(item));
    return found == state.nodes.end() ? nullptr : found->second.get();
}

// Completes the header and sends WM_NOTIFY, returning the parent's answer. The header must be the
// first member of its structure, because the parent casts the pointer back to the whole. Without a
// parent the answer is 0, which the callers take as consent.
LRESULT Notify(HWND hwnd, UINT code, NMHDR& header)
{
    header.hwndFrom = hwnd;
    header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    header.code = code;
    HWND parent = GetParent(hwnd);
    return parent
               ? SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header))
               : 0;
}

// Asks, moves the selected flag and the caret together, scrolls, then tells. Selecting the current
// item again succeeds without any notification, and a null node clears the selection.
bool Select(HWND hwnd, TreeViewState& state, Node* node, UINT action)
{
    if (node == state.caret)
    {
        return true;
    }
    Node* old = state.caret;
    if (NotifyTree(hwnd, TVN_SELCHANGINGW, action, old, node))
    {
        return false;
    }
    if (old)
    {
        old->state &= ~TVIS_SELECTED;
        InvalidateNode(hwnd, state, old);
    }
    state.caret = node;
    if (node)
    {
        node->state |= TVIS_SELECTED;
        InvalidateNode(hwnd, state, node);
        ScrollIntoView(hwnd, state, node);
    }
    // The items are described afresh here, so the new one now carries TVIS_SELECTED and the old
    // one no longer does.
    NotifyTree(hwnd, TVN_SELCHANGEDW, action, old, node);
    return true;
}

// Works out the wanted state, asks the parent, turns the flag, updates the rows and tells the
// parent. A null node, an item without children to expand or a state already reached returns false
// before the parent is asked.
bool Expand(HWND hwnd, TreeViewState& state, Node* node, UINT code, UINT action)
{
    if (!node)
    {
        return false;
    }
    const bool expanded = (node->state & TVIS_EXPANDED) != 0;
    const UINT kind = code & 0x3;
    // The low two bits hold the request: 1 collapses, 2 expands and 3 turns whatever the item is
    // now. 0 is refused below.
    const bool wantExpanded = kind == TVE_TOGGLE ? !expanded : kind == TVE_EXPAND;
    if (kind == 0 || (wantExpanded && !HasChildren(*node)))
    {
        return false;
    }
    if (wantExpanded == expanded && !(code & TVE_COLLAPSERESET))
    {
        return false;
    }
    NMTREEVIEWW asked;
    // For these notifications action tells the direction, TVE_EXPAND or TVE_COLLAPSE, and not what
    // caused it.
    asked.action = wantExpanded ? TVE_EXPAND : TVE_COLLAPSE;
    asked.itemNew = Describe(node);
    if (Notify(hwnd, TVN_ITEMEXPANDINGW, asked.hdr))
    {
        return false;
    }
    if (!state.nodes.count(node->id))
    {
        return false;
    }
    // What the parent did while it was asked is in the tree by now.
    const bool wasExpanded = (node->state & TVIS_EXPANDED) != 0;
    // Counted before the flag turns, while the rows are still shown: an item with 3 children, one
    // of them open with 2 of its own, gives 5.
    const std::size_t hidden = wasExpanded ? ShownBelow(*node) : 0;
    if (wantExpanded)
    {
        // TVIS_EXPANDEDONCE survives a later collapse, since the other branch clears just
        // TVIS_EXPANDED.
        node->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    }
    else
    {
        node->state &= ~TVIS_EXPANDED;
    }
    // The quick row update fits if the flag really turned here. If the parent had already brought
    // the item to the wanted state while it was asked, the count says nothing useful and a full
    // refresh is made.
    if (wasExpanded != wantExpanded)
    {
        ExpansionChanged(hwnd, state, *node, hidden);
    }
    else
    {
        Changed(hwnd, state);
    }
    // A selection hidden by a collapse moves to the collapsed item.
    if (!wantExpanded && state.caret && state.caret != node && Contains(node, state.caret))
    {
        Select(hwnd, state, node, action == TVE_COLLAPSE ? TVC_UNKNOWN : action);
    }
    NMTREEVIEWW told;
    told.action = asked.action;
    // Described again, so the parent sees the state after the change.
    told.itemNew = Describe(node);
    Notify(hwnd, TVN_ITEMEXPANDEDW, told.hdr);
    return true;
}

// Switches between state image 1, unchecked, and 2, checked: 0x1000 becomes 0x2000, and 2 or
// higher goes back to 1. An item without a state image becomes checked. Without TVS_CHECKBOXES
// nothing happens, and the parent is not notified from here.
void ToggleCheck(HWND hwnd, TreeViewState& state, Node* node)
{
    if (!node || !(Style(hwnd) & TVS_CHECKBOXES))
    {
        return;
    }
    const UINT image = StateImageOf(*node) >= 2 ? 1 : 2;
    node->state = (node->state & ~TVIS_STATEIMAGEMASK) | (image << 12);
    InvalidateNode(hwnd, state, node);
}

// Empties the tree but keeps the root node, so items can be added again. The parent hears of each
// deleted item, but no selection change is sent.
void DeleteAll(HWND hwnd, TreeViewState& state)
{
    for (Node* child : std::vector<Node*>(state.root.children))
    {
        Forget(hwnd, state, child);
    }
    state.root.children.clear();
    state.caret = state.hot = state.pressed = state.dropHilite = nullptr;
    state.top = 0;
    Changed(hwnd, state);
}

// Unpacks the TVM requests and passes them to the functions above, answering simple settings
// directly. A request in the range without a case of its own returns 0 and does not reach
// DefWindowProcW.
LRESULT HandleItems(HWND hwnd, TreeViewState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case TVM_INSERTITEMW:
        return reinterpret_cast<LRESULT>(
            Insert(hwnd, state, reinterpret_cast<const TVINSERTSTRUCTW*>(lParam)));
    case TVM_INSERTITEMA:
    {
        const auto* narrow = reinterpret_cast<const TVINSERTSTRUCTA*>(lParam);
        if (!narrow)
        {
            return 0;
        }
        // Holds the converted text until Insert has copied it into the node, since the wide
        // request just points into it. Null text becomes an empty string.
        std::u16string text = narrow->item.pszText ? base::Utf8ToUtf16(narrow->item.pszText) : u"";
        TVINSERTSTRUCTW wide;
        wide.hParent = narrow->hParent;
        wide.hInsertAfter = narrow->hInsertAfter;
        wide.item.mask = narrow->item.mask;
        wide.item.state = narrow->item.state;
        wide.item.stateMask = narrow->item.stateMask;
        wide.item.pszText = text.data();
        wide.item.iImage = narrow->item.iImage;
        wide.item.iSelectedImage = narrow->item.iSelectedImage;
        wide.item.cChildren = narrow->item.cChildren;
        wide.item.lParam = narrow->item.lParam;
        return reinterpret_cast<LRESULT>(Insert(hwnd, state, &wide));
    }
    case TVM_DELETEITEM:
        return Delete(hwnd, state, reinterpret_cast<HTREEITEM>(lParam));
    case TVM_EXPAND:
        return Expand(hwnd, state, NodeOf(state, reinterpret_cast<HTREEITEM>(lParam)),
                      static_cast<UINT>(wParam), static_cast<UINT>(wParam) & 0x3);
    case TVM_GETITEMRECT:
        return ItemRect(hwnd, state, static_cast<BOOL>(wParam), reinterpret_cast<RECT*>(lParam));
    case TVM_GETCOUNT:
        // The root node is a member of the state and not in the map, so it isn't counted.
        return static_cast<LRESULT>(state.nodes.size());
    case TVM_GETINDENT:
        return state.indent;
    case TVM_SETINDENT:
        // An indent below 4, including a negative one, is raised to 4.
        state.indent = std::max(static_cast<int>(wParam), 4);
        Changed(hwnd, state);
        return 0;
    case TVM_GETIMAGELIST:
        // Any value other than TVSIL_STATE gives the normal list.
        return reinterpret_cast<LRESULT>(static_cast<int>(wParam) == TVSIL_STATE ? state.stateImages
                                                                                 : state.images);
    case TVM_SETIMAGELIST:
        return SetImageList(hwnd, state, static_cast<int>(wParam),
                            reinterpret_cast<HIMAGELIST>(lParam));
    case TVM_GETNEXTITEM:
        return reinterpret_cast<LRESULT>(
            Next(hwnd, state, static_cast<UINT>(wParam), reinterpret_cast<HTREEITEM>(lParam)));
    case TVM_SELECTITEM:
        return SelectItem(hwnd, state, static_cast<UINT>(wParam),
                          reinterpret_cast<HTREEITEM>(lParam));
    case TVM_GETVISIBLECOUNT:
        return RowsPerPage(hwnd, state);
    case TVM_HITTEST:
    {
        auto* hit = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (!hit)
        {
            return 0;
        }
        *hit = HitTest(hwnd, state, hit->pt);
        return reinterpret_cast<LRESULT>(
            hit->flags & (TVHT_ONITEM | TVHT_ONITEMBUTTON | TVHT_ONITEMINDENT | TVHT_ONITEMRIGHT)
                ? hit->hItem
                : nullptr);
    }
    case TVM_ENSUREVISIBLE:
        return EnsureVisible(hwnd, state, reinterpret_cast<HTREEITEM>(lParam));
    case TVM_SETITEMHEIGHT:
    {
        const int old = RowHeight(hwnd, state);
        // Read as a signed 16-bit number, so 0xFFFF means -1. Zero and negative heights store 0,
        // which goes back to the height taken from the font.
        const int wanted = static_cast<short>(LOWORD(wParam));
        state.itemHeight = wanted <= 0 ? 0 : std::max(1, wanted);
        Changed(hwnd, state);
        return old;
    }
    case TVM_GETITEMHEIGHT:
        return RowHeight(hwnd, state);
    case TVM_SETBKCOLOR:
    {
        COLORREF old = std::exchange(state.bkColor, static_cast<COLORREF>(lParam));
        InvalidateRect(hwnd, nullptr, TRUE);
        // Going through LONG keeps the sign, so the default colour 0xFFFFFFFF is returned as -1
        // where LRESULT is wider.
        return static_cast<LRESULT>(static_cast<LONG>(old));
    }
    case TVM_SETTEXTCOLOR:
    {
        COLORREF old = std::exchange(state.textColor, static_cast<COLORREF>(lParam));
        InvalidateRect(hwnd, nullptr, TRUE);
        return static_cast<LRESULT>(static_cast<LONG>(old));
    }
    case TVM_GETBKCOLOR:
        return static_cast<LRESULT>(static_cast<LONG>(state.bkColor));
    case TVM_GETTEXTCOLOR:
        return static_cast<LRESULT>(static_cast<LONG>(state.textColor));
    case TVM_GETITEMSTATE:
    {
        // Here the handle comes in wParam and the wanted bits in lParam; an unknown item gives 0.
        Node* node = NodeOf(state, reinterpret_cast<HTREEITEM>(wParam));
        return node ? static_cast<LRESULT>(node->state & static_cast<UINT>(lParam)) : 0;
    }
    case TVM_GETITEMW:
        return GetItem(state, reinterpret_cast<TVITEMW*>(lParam));
    case TVM_SETITEMW:
        return SetItem(hwnd, state, reinterpret_cast<const TVITEMW*>(lParam));
    default:
        return 0;
    }
}
} // namespace platform::ui::detail::tree_view
