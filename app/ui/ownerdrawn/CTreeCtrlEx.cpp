/*
 * Wraps a tree-view window: requests by data id come in through SetData, and the tree's own
 * messages and notifications go out as item events. SetData first sorts ids by what their pointer
 * means, then hands item records to SetTreeData, which sends the matching tree message. A click on
 * a check box runs from WindowProc, which stores the point, through OnChildNotify to OnCheckClick,
 * so the stored point must be current when the notification arrives. Check state is kept in the
 * tree items themselves, and only the propagate and expand flags live in the object.
 */
#include "app/ui/ownerdrawn/CTreeCtrlEx.h"

#include "platform/ui/controls/standard.h"

using namespace platform::ui;

namespace
{
HTREEITEM Handle(ULONG_PTR value)
{
    return reinterpret_cast<HTREEITEM>(value);
}
// A marker passed in place of an item handle; it has to be compared before the value is used as a
// handle.
constexpr ULONG_PTR kFirstTopLevel = 0xFFFF0004;
} // namespace

CTreeCtrlEx::~CTreeCtrlEx()
{
    // Both calls are made here because, once the base destructors run, virtual calls no longer
    // reach this class's overrides.
    TearDown();
    DestroyWindow();
}

LPCWSTR CTreeCtrlEx::GetWndClassName()
{
    return WC_TREEVIEWW;
}

DWORD CTreeCtrlEx::GetDefaultStyle(BOOL bExtended, BOOL bAfterCreation)
{
    if (bExtended)
    {
        return 0;
    }
    // The check boxes are applied only once the window exists.
    return bAfterCreation ? 0x105 : 0x11010;
}

// Returns null when there is no such relative, which is what ends the loops in this code. A null
// item is fine for relations that need no starting point, such as TVGN_ROOT and TVGN_CARET.
HTREEITEM CTreeCtrlEx::Next(HTREEITEM hItem, UINT relation) const
{
    return Handle(static_cast<ULONG_PTR>(
        SendMessageW(m_hWnd, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(hItem))));
}

BOOL CTreeCtrlEx::GetCheck(HTREEITEM hItem) const
{
    const auto state = static_cast<UINT>(SendMessageW(
        m_hWnd, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(hItem), TVIS_STATEIMAGEMASK));
    // The state image index sits in bits 12 to 15: 1 is a clear box, 2 a checked one. A state of
    // 0x2000 gives 2 and so TRUE; an item without a box gives 0 and reads as unchecked.
    return (state >> 12) == 2 ? TRUE : FALSE;
}

void CTreeCtrlEx::SetCheck(HTREEITEM hItem, BOOL bChecked)
{
    TVITEMW item;
    item.mask = TVIF_HANDLE | TVIF_STATE;
    item.hItem = hItem;
    // The mask limits the write to the state image, so the selected and expanded bits keep their
    // values. Checked writes 0x2000, clear writes 0x1000; index 0 would take the box away.
    item.stateMask = TVIS_STATEIMAGEMASK;
    item.state = (bChecked ? 2u : 1u) << 12;
    SendMessageW(m_hWnd, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

// Sets everything below the item but not the item itself, whose box is left to the caller. The
// recursion goes as deep as the tree does.
void CTreeCtrlEx::SetSubtreeCheck(HTREEITEM hItem, BOOL bChecked)
{
    for (HTREEITEM child = Next(hItem, TVGN_CHILD); child; child = Next(child, TVGN_NEXT))
    {
        SetCheck(child, bChecked);
        SetSubtreeCheck(child, bChecked);
    }
}

int CTreeCtrlEx::SetData(DWORD dwId, void* pData)
{
    if (SetSharedData(dwId, pData) || !m_hWnd)
    {
        return 0;
    }
    // For these ids pData is a handle, a marker or unused, not an address to read. They must be
    // dealt with before the null test and the read through pData below.
    switch (dwId)
    {
    case kTreeDelete:
        // The handle itself; null lets the tree delete every item.
        SendMessageW(m_hWnd, TVM_DELETEITEM, 0,
                     reinterpret_cast<LPARAM>(pData ? Handle(reinterpret_cast<ULONG_PTR>(pData))
                                                    : TVI_ROOT));
        return 0;
    case kTreeDeleteAll:
        SendMessageW(m_hWnd, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
        return 0;
    case kTreeEnsureVisible:
    {
        HTREEITEM item = reinterpret_cast<ULONG_PTR>(pData) == kFirstTopLevel
                             ? Next(nullptr, TVGN_ROOT)
                             : static_cast<HTREEITEM>(pData);
        // The marker gives null on an empty tree, so nothing is sent then.
        if (item)
        {
            SendMessageW(m_hWnd, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
        }
        return 0;
    }
    default:
        break;
    }
    if (!pData)
    {
        return 0;
    }
    // Read for each remaining id, so pData must point to at least a BOOL's worth of readable
    // memory even where the flag is not used.
    const BOOL flag = *static_cast<const BOOL*>(pData);
    switch (dwId)
    {
    case kDataFont:
        ReplaceFont(static_cast<const LOGFONTW*>(pData));
        break;
    case kTreeItemHeight:
        // The SHORT cast keeps the sign of the low 16 bits: 0xFFFF becomes -1, which asks the tree
        // for its default height, rather than 65535.
        SendMessageW(m_hWnd, TVM_SETITEMHEIGHT,
                     static_cast<WPARAM>(static_cast<SHORT>(*static_cast<const DWORD*>(pData))), 0);
        break;
    case kTreeIndent:
        SendMessageW(m_hWnd, TVM_SETINDENT, *static_cast<const DWORD*>(pData), 0);
        break;
    case kTreePropagateDown:
        m_bPropagateDown = flag;
        break;
    case kTreePropagateUp:
        m_bPropagateUp = flag;
        break;
    case kTreeExpandOnInsert:
        m_bExpandOnInsert = flag;
        break;
    case kTreeShowButtons:
        ModifyWindowStyle(FALSE, flag ? 0 : TVS_HASBUTTONS | TVS_LINESATROOT,
                          flag ? TVS_HASBUTTONS | TVS_LINESATROOT : 0);
        InvalidateRect(m_hWnd, nullptr, TRUE);
        break;
    case kTreeShowChecks:
        ModifyWindowStyle(FALSE, flag ? 0 : TVS_CHECKBOXES, flag ? TVS_CHECKBOXES : 0);
        InvalidateRect(m_hWnd, nullptr, TRUE);
        break;
    case kTreeCount:
        *static_cast<DWORD*>(pData) = static_cast<DWORD>(SendMessageW(m_hWnd, TVM_GETCOUNT, 0, 0));
        break;
    // Writes a full pointer-sized value, so the caller's variable must be a ULONG_PTR; a DWORD is
    // too small in a 64-bit build. With no selection it receives 0.
    case kTreeSelected:
        *static_cast<ULONG_PTR*>(pData) = reinterpret_cast<ULONG_PTR>(Next(nullptr, TVGN_CARET));
        break;
    default:
        // Any id not handled above is taken to carry a TreeItemData, so a new id with another kind
        // of pointer needs its own case before this one.
        SetTreeData(dwId, *static_cast<TreeItemData*>(pData));
        break;
    }
    return 0;
}

void CTreeCtrlEx::SetTreeData(DWORD dwId, TreeItemData& data)
{
    HTREEITEM item = Handle(data.hItem);
    switch (dwId)
    {
    case kTreeInsert:
    {
        WCHAR empty[1] = {0};
        TVINSERTSTRUCTW insert;
        insert.hParent = item;
        insert.hInsertAfter = Handle(data.value);
        insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        insert.item.pszText = empty;
        // The new item's handle goes back in value2, or 0 if the insert failed. The item starts
        // with empty text, and kTreeSetText fills it in later.
        data.value2 = static_cast<ULONG_PTR>(
            SendMessageW(m_hWnd, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
        break;
    }
    case kTreeSetCheck:
        // Bit 0 of the mask says whether the check state is meant at all. Mask 1 with state 0
        // clears the box; mask 0 leaves it alone whatever the state says.
        if (data.dwMask & 1)
        {
            SetCheck(item, (data.dwState & 1) ? TRUE : FALSE);
        }
        break;
    case kTreeGetCheck:
        // The bit is only ever set here, so the caller clears dwState first to be able to
        // recognise an unchecked item.
        if ((data.dwMask & 1) && GetCheck(item))
        {
            data.dwState |= 1;
        }
        break;
    case kTreeSetText:
    {
        TVITEMW text;
        text.mask = TVIF_HANDLE | TVIF_TEXT;
        text.hItem = item;
        text.pszText = reinterpret_cast<LPWSTR>(data.value);
        SendMessageW(m_hWnd, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&text));
        break;
    }
    case kTreeSetValue:
    {
        TVITEMW value;
        value.mask = TVIF_HANDLE | TVIF_PARAM;
        value.hItem = item;
        value.lParam = static_cast<LPARAM>(data.value);
        SendMessageW(m_hWnd, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&value));
        break;
    }
    case kTreeGetValue:
    {
        TVITEMW value;
        value.mask = TVIF_HANDLE | TVIF_PARAM;
        value.hItem = item;
        // If the tree cannot read the item, data.value keeps what the caller put there.
        if (SendMessageW(m_hWnd, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&value)))
        {
            data.value = static_cast<ULONG_PTR>(value.lParam);
        }
        break;
    }
    case kTreeRelated:
        data.value2 = reinterpret_cast<ULONG_PTR>(Next(item, static_cast<UINT>(data.value)));
        break;
    case kTreeExpand:
        // The root is not a real item that can be expanded, so the request is applied to each
        // top-level item in turn.
        if (!item || item == TVI_ROOT)
        {
            for (HTREEITEM top = Next(nullptr, TVGN_ROOT); top; top = Next(top, TVGN_NEXT))
            {
                ExpandSubtree(top, static_cast<UINT>(data.value), data.value2 != 0);
            }
        }
        else
        {
            ExpandSubtree(item, static_cast<UINT>(data.value), data.value2 != 0);
        }
        break;
    default:
        break;
    }
}

// Sends the code to the item first and then, if asked, to its descendants. Children are found
// whether or not their parent is expanded, so collapsed branches are reached too.
void CTreeCtrlEx::ExpandSubtree(HTREEITEM hItem, UINT code, bool recursive)
{
    SendMessageW(m_hWnd, TVM_EXPAND, code, reinterpret_cast<LPARAM>(hItem));
    if (!recursive)
    {
        return;
    }
    for (HTREEITEM child = Next(hItem, TVGN_CHILD); child; child = Next(child, TVGN_NEXT))
    {
        ExpandSubtree(child, code, true);
    }
}

// Raises code 3 for an item that gains the selection and 4 for one that loses it.
void CTreeCtrlEx::OnItemSelectChanged(HTREEITEM hItem, BOOL bState)
{
    CtrlItemEvent event{reinterpret_cast<ULONG_PTR>(hItem), bState ? 1u : 0u};
    RaiseEvent(bState ? 3 : 4, &event);
}

// Raises code 1 for checked and 2 for cleared. OnCheckClick calls it for the clicked item alone,
// not for relatives changed by propagation.
void CTreeCtrlEx::OnItemCheckChanged(HTREEITEM hItem, BOOL bState)
{
    CtrlItemEvent event{reinterpret_cast<ULONG_PTR>(hItem), bState ? 1u : 0u};
    RaiseEvent(bState ? 1 : 2, &event);
}

void CTreeCtrlEx::OnCheckClick()
{
    TVHITTESTINFO hit;
    hit.pt = m_ptLastClick;
    SendMessageW(m_hWnd, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    // Clicks on the label, the button or empty space stop here; only the state image counts as the
    // box.
    if (!hit.hItem || !(hit.flags & TVHT_ONITEMSTATEICON))
    {
        return;
    }
    // The tree toggles the box only after this notification.
    const BOOL state = GetCheck(hit.hItem) ? FALSE : TRUE;
    // The subtree is set before the event, so a handler already sees the children's new state,
    // while the clicked box and its ancestors still hold the old one.
    if (m_bPropagateDown)
    {
        SetSubtreeCheck(hit.hItem, state);
    }
    OnItemCheckChanged(hit.hItem, state);
    if (!m_bPropagateUp)
    {
        return;
    }
    // Climbs one level at a time while all siblings agree. With A and B checked, clicking C on
    // checks the parent and moves up; if A is clear, the climb ends and the parent stays as it
    // was. Only siblings are compared, because the clicked item still reads as its old state.
    for (HTREEITEM item = hit.hItem, parent; (parent = Next(item, TVGN_PARENT)); item = parent)
    {
        for (UINT relation : {TVGN_NEXT, TVGN_PREVIOUS})
        {
            for (HTREEITEM sibling = Next(item, relation); sibling;
                 sibling = Next(sibling, relation))
            {
                if (GetCheck(sibling) != state)
                {
                    return;
                }
            }
        }
        SetCheck(parent, state);
    }
}

LRESULT CTreeCtrlEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    OWNERDRAWN_HANDLE_CREATE(message, wParam, lParam)
    if (message == WM_LBUTTONUP || message == WM_LBUTTONDOWN)
    {
        // The click notification reads where the button went up.
        m_ptLastClick =
            POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
    }
    if (message == TVM_INSERTITEMW || message == TVM_INSERTITEMA)
    {
        // The insert has to be done first, since a parent without children has nothing to expand.
        // Top-level inserts, with a null or TVI_ROOT parent, expand nothing.
        const LRESULT made = DefaultProc(message, wParam, lParam);
        // Both forms start with the parent handle.
        HTREEITEM parent =
            lParam ? reinterpret_cast<const TVINSERTSTRUCTW*>(lParam)->hParent : nullptr;
        if (made && m_bExpandOnInsert && parent && parent != TVI_ROOT)
        {
            SendMessageW(m_hWnd, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
        }
        return made;
    }
    return WindowObject::WindowProc(message, wParam, lParam);
}

bool CTreeCtrlEx::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message != WM_NOTIFY || !lParam)
    {
        return WindowObject::OnChildNotify(message, wParam, lParam, result);
    }
    const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
    // The zero result lets the tree carry on with the click and toggle the box itself, which is
    // why OnCheckClick never sets the clicked item.
    if (header.code == NM_CLICK)
    {
        OnCheckClick();
        *result = 0;
        return true;
    }
    if (header.code == TVN_SELCHANGEDW)
    {
        const auto& note = *reinterpret_cast<const NMTREEVIEWW*>(lParam);
        // The item losing the selection is reported before the one gaining it. Either handle can
        // be null, as when the first item is selected or the selection is cleared.
        if (note.itemOld.hItem)
        {
            OnItemSelectChanged(note.itemOld.hItem, FALSE);
        }
        if (note.itemNew.hItem)
        {
            OnItemSelectChanged(note.itemNew.hItem, TRUE);
        }
        *result = 0;
        return true;
    }
    return WindowObject::OnChildNotify(message, wParam, lParam, result);
}
