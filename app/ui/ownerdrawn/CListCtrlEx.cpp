/*
 * Drives a native list view for a host that speaks to it in numbered data ids. SetData handles the
 * shared ids and a few of its own, and hands the rest to SetListData, which turns them into
 * list-view messages. In the other direction, the list's LVN_ITEMCHANGED arrives in OnChildNotify,
 * which sorts out selection and check changes and calls two virtual hooks that raise the host's
 * events. A change made through a data id can therefore come back as an event. The row height
 * comes from an image list that the object owns.
 */
#include "app/ui/ownerdrawn/CListCtrlEx.h"

using namespace platform::ui;

BOOL ModifyListExtendedStyle(HWND hwnd, DWORD dwRemove, DWORD dwAdd)
{
    if (!hwnd)
    {
        return FALSE;
    }
    // The merge drops dwRemove first and adds dwAdd after, so a bit named in both ends up set:
    // 0x21 with 0x01 removed and 0x04 added gives 0x24. The set message has a mask of 0 and
    // replaces the whole value, so the old bits must be read first.
    const auto style = static_cast<DWORD>(SendMessageW(hwnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    SendMessageW(hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 static_cast<LPARAM>((style & ~dwRemove) | dwAdd));
    return TRUE;
}

CListCtrlEx::~CListCtrlEx()
{
    TearDown();
    DestroyWindow();
    // Freed after the window is gone, so the list is not left holding a destroyed image list.
    if (m_hRowHeight)
    {
        ImageList_Destroy(m_hRowHeight);
    }
}

LPCWSTR CListCtrlEx::GetWndClassName()
{
    return WC_LISTVIEWW;
}

DWORD CListCtrlEx::GetDefaultStyle(BOOL bExtended, BOOL bAfterCreation)
{
    // The LVS_EX_ bits are set by message and so need an existing window, while the plain style
    // bits are given at creation. Each kind returns 0 for the stage it does not belong to.
    if (bExtended)
    {
        return bAfterCreation ? LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES : 0;
    }
    return bAfterCreation ? 0 : 0x1C041;
}

BOOL CListCtrlEx::ModifyStyle(BOOL bExtended, DWORD dwRemove, DWORD dwAdd)
{
    return bExtended ? ModifyListExtendedStyle(m_hWnd, dwRemove, dwAdd)
                     : ModifyWindowStyle(FALSE, dwRemove, dwAdd);
}

void CListCtrlEx::OnCreateStage(BOOL bCreated, void* pExtra)
{
    // pExtra points to a DWORD with the row height; without it the list keeps its own height.
    if (!bCreated || !pExtra || !m_hWnd)
    {
        return;
    }
    if (m_hRowHeight)
    {
        ImageList_Destroy(m_hRowHeight);
    }
    // A report-view row is at least as tall as the small image list, so an image list one pixel
    // wide sets the height without taking visible room.
    m_hRowHeight =
        ImageList_Create(1, static_cast<int>(*static_cast<const DWORD*>(pExtra)), 0, 1, 0);
    SendMessageW(m_hWnd, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_hRowHeight));
}

int CListCtrlEx::SetData(DWORD dwId, void* pData)
{
    // Shared ids come first because they are offered even before there is a window; the ids below
    // need one.
    if (SetSharedData(dwId, pData))
    {
        return 0;
    }
    // The pointer must be non-null for every id from here on, even for delete-all and
    // clear-selection, which read nothing from it.
    if (!pData || !m_hWnd)
    {
        return 0;
    }
    if (dwId == kDataFont)
    {
        ReplaceFont(static_cast<const LOGFONTW*>(pData));
    }
    else if (dwId == kListShowChecks)
    {
        const BOOL show = *static_cast<const BOOL*>(pData);
        ModifyListExtendedStyle(m_hWnd, show ? 0 : LVS_EX_CHECKBOXES, show ? LVS_EX_CHECKBOXES : 0);
    }
    else if (dwId == kListCount)
    {
        *static_cast<DWORD*>(pData) =
            static_cast<DWORD>(SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0));
    }
    else
    {
        // Any id not matched above is taken to carry a ListItemData, so a new id with another
        // payload needs its own branch before this one.
        SetListData(dwId, *static_cast<ListItemData*>(pData));
    }
    return 0;
}

void CListCtrlEx::SetListData(DWORD dwId, ListItemData& data)
{
    switch (dwId)
    {
    case kListInsertColumn:
    {
        LVCOLUMNW column;
        column.mask = LVCF_WIDTH;
        column.cx = static_cast<int>(data.value);
        SendMessageW(m_hWnd, LVM_INSERTCOLUMNW, static_cast<WPARAM>(data.nItem),
                     reinterpret_cast<LPARAM>(&column));
        break;
    }
    case kListDeleteColumn:
        SendMessageW(m_hWnd, LVM_DELETECOLUMN, static_cast<WPARAM>(data.nItem), 0);
        break;
    case kListColumnWidth:
        // The width travels in the low 16 bits, so a value of 0x10064 arrives as 100.
        SendMessageW(m_hWnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(data.nItem),
                     static_cast<LPARAM>(data.value & 0xFFFF));
        break;
    case kListInsertItem:
    {
        WCHAR empty[1] = {0};
        LVITEMW item;
        item.mask = LVIF_TEXT;
        item.iItem = data.nItem;
        item.pszText = empty;
        SendMessageW(m_hWnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        break;
    }
    case kListDeleteItem:
        SendMessageW(m_hWnd, LVM_DELETEITEM, static_cast<WPARAM>(data.nItem), 0);
        break;
    case kListDeleteAll:
        SendMessageW(m_hWnd, LVM_DELETEALLITEMS, 0, 0);
        break;
    case kListClearSelection:
    {
        LVITEMW item;
        item.stateMask = LVIS_SELECTED;
        item.state = 0;
        // Item -1 applies the state to all rows in one message.
        SendMessageW(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(&item));
        break;
    }
    case kListSetCheck:
        // Bit 0 of dwMask says that the check is meant; without it the request does nothing.
        if (data.dwMask & 1)
        {
            LVITEMW item;
            item.stateMask = LVIS_STATEIMAGEMASK;
            // The check box is a state image, 1 for clear and 2 for checked, kept from bit 12 up:
            // checked is 0x2000, clear is 0x1000.
            item.state = INDEXTOSTATEIMAGEMASK((data.dwState & 1) ? 2 : 1);
            SendMessageW(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(data.nItem),
                         reinterpret_cast<LPARAM>(&item));
        }
        break;
    case kListGetCheck:
        if (data.dwMask & 1)
        {
            const auto state = static_cast<UINT>(SendMessageW(
                m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(data.nItem), LVIS_STATEIMAGEMASK));
            // The bit is set for a checked row but not cleared for an unchecked one, so the caller
            // must pass dwState with bit 0 clear.
            if ((state >> 12) == 2)
            {
                data.dwState |= 1;
            }
        }
        break;
    case kListSetText:
    {
        LVITEMW item;
        item.iSubItem = data.nSubItem;
        // value holds the address of a null-terminated wide string.
        item.pszText = reinterpret_cast<LPWSTR>(data.value);
        SendMessageW(m_hWnd, LVM_SETITEMTEXTW, static_cast<WPARAM>(data.nItem),
                     reinterpret_cast<LPARAM>(&item));
        break;
    }
    case kListSetValue:
    {
        LVITEMW item;
        item.mask = LVIF_PARAM;
        item.iItem = data.nItem;
        item.lParam = static_cast<LPARAM>(data.value);
        SendMessageW(m_hWnd, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        break;
    }
    case kListGetValue:
    {
        LVITEMW item;
        item.mask = LVIF_PARAM;
        item.iItem = data.nItem;
        // On failure value keeps what the caller put in it.
        if (SendMessageW(m_hWnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
        {
            data.value = static_cast<ULONG_PTR>(item.lParam);
        }
        break;
    }
    default:
        break;
    }
}

void CListCtrlEx::OnItemSelectChanged(int nItem, BOOL bState)
{
    // The event lives on the stack, so a sink may use the pointer only during the call.
    CtrlItemEvent event{static_cast<ULONG_PTR>(nItem), bState ? 1u : 0u};
    RaiseEvent(bState ? 1 : 2, &event);
}

void CListCtrlEx::OnItemCheckChanged(int nItem, BOOL bState)
{
    CtrlItemEvent event{static_cast<ULONG_PTR>(nItem), bState ? 1u : 0u};
    RaiseEvent(bState ? 3 : 4, &event);
}

LRESULT CListCtrlEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    OWNERDRAWN_HANDLE_CREATE(message, wParam, lParam)
    return WindowObject::WindowProc(message, wParam, lParam);
}

bool CListCtrlEx::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message != WM_NOTIFY || !lParam)
    {
        return WindowObject::OnChildNotify(message, wParam, lParam, result);
    }
    const auto& note = *reinterpret_cast<const NMLISTVIEW*>(lParam);
    if (note.hdr.code != LVN_ITEMCHANGED)
    {
        return WindowObject::OnChildNotify(message, wParam, lParam, result);
    }
    // An item index of -1 names no single row, so it raises no event.
    if (note.iItem != -1 && note.iSubItem == 0 && (note.uChanged & LVIF_STATE))
    {
        if ((note.uOldState ^ note.uNewState) & LVIS_SELECTED)
        {
            OnItemSelectChanged(note.iItem, (note.uNewState & LVIS_SELECTED) ? TRUE : FALSE);
        }
        const UINT oldImage = (note.uOldState & LVIS_STATEIMAGEMASK) >> 12;
        const UINT newImage = (note.uNewState & LVIS_STATEIMAGEMASK) >> 12;
        // A new row goes from image 0 to 1 and is passed over because its old image is 0. A click
        // that takes 0x1000 to 0x2000 gives images 1 and 2, and newImage - 1 is then 1, meaning
        // checked.
        if (oldImage && newImage && oldImage != newImage)
        {
            OnItemCheckChanged(note.iItem, newImage - 1 ? TRUE : FALSE);
        }
    }
    *result = 0;
    return true;
}
