/*
 * Builds native menus from tables of records and edits them through numbered properties. Create
 * makes the object's own menu, m_hMenu, and either attaches it to the owner window as a menu bar
 * or keeps it as a pop-up until Show opens it at the position stored by PopupPos. Most properties
 * work on the menu handle the caller passes in, which need not be m_hMenu. Commands that reach
 * OnParentMessage are sent on to m_hOwner as control events. The destructor, not Destroy, frees
 * m_hMenu.
 */
#include "app/ui/controls/CNMenuCtrl.h"

#include "app/ui/support/ResModule.h"
#include "platform/ui/window.h"

#include <string>
#include <vector>

using namespace platform::ui;

namespace
{
// Must be used together with Item: one gives the number, the other tells the menu functions how to
// read it. With bByPosition set, 3 means the fourth entry, otherwise the command id 3.
UINT Addressing(const MenuItemRef& ref)
{
    return ref.bByPosition ? MF_BYPOSITION : MF_BYCOMMAND;
}
UINT Item(const MenuItemRef& ref)
{
    return ref.bByPosition ? ref.dwPosition : ref.dwCommandId;
}

// The sub-menu of the last item whose command id is the one given.
HMENU SubMenuById(HMENU menu, UINT id)
{
    HMENU found = nullptr;
    const int count = GetMenuItemCount(menu);
    // Looks at this menu's own entries and does not descend into sub-menus. An invalid menu has a
    // count of -1, so the loop is skipped and the result is null.
    for (int i = 0; i < count; ++i)
    {
        MENUITEMINFOW info;
        info.fMask = MIIM_ID | MIIM_SUBMENU;
        if (GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info) && info.wID == id)
        {
            found = info.hSubMenu;
        }
    }
    return found;
}
} // namespace

CNMenuCtrl::CNMenuCtrl(CResModule* pResModule) : m_pResModule(pResModule) {}

CNMenuCtrl::~CNMenuCtrl()
{
    // A window destroys its menu bar along with itself, so the handle may be dead by now; IsMenu
    // tests for that. A bar still attached is detached first so that the window does not keep a
    // destroyed menu.
    if (m_hMenu && IsMenu(m_hMenu))
    {
        // A menu bar went with its window, or is taken from it now.
        if (m_bMenuBar && IsWindow(m_hOwner) && GetMenu(m_hOwner) == m_hMenu)
        {
            SetMenu(m_hOwner, nullptr);
        }
        DestroyMenu(m_hMenu);
    }
}

// Works through the table recursively and returns a menu that the caller must attach or destroy. A
// null or empty table gives null, so an entry with an empty nested table becomes a plain command.
HMENU CNMenuCtrl::Build(const MenuItemRecord* items, DWORD count)
{
    if (!items || count == 0)
    {
        return nullptr;
    }
    // The first record alone decides whether this level is a bar or a pop-up; dwBar in later
    // records is not read.
    HMENU menu = items[0].dwBar ? CreateMenu() : CreatePopupMenu();
    for (DWORD i = 0; i < count; ++i)
    {
        const MenuItemRecord& item = items[i];
        HMENU sub = item.pSubItems ? Build(item.pSubItems, item.dwSubItemCount) : nullptr;
        if (item.dwKind == 0)
        {
            // A label that cannot be loaded becomes an empty one, and the entry is still added.
            const std::u16string text = LoadWholeString(m_pResModule, item.dwTextId).value_or(u"");
            UINT flags = MF_STRING | (item.dwChecked ? MF_CHECKED : 0) |
                         (item.dwGrayed ? (MF_GRAYED | MF_DISABLED) : 0) | (sub ? MF_POPUP : 0);
            // Once appended, the sub-menu belongs to this menu and is destroyed with it. In that
            // case the handle takes the argument's place and dwCommandId is not used.
            AppendMenuW(menu, flags,
                        sub ? reinterpret_cast<UINT_PTR>(sub)
                            : static_cast<UINT_PTR>(item.dwCommandId),
                        text.c_str());
        }
        else
        {
            // Only a text item takes a nested table.
            if (sub)
            {
                DestroyMenu(sub);
            }
            // A kind other than 0 or 1 adds no entry, so later positions move up by one.
            if (item.dwKind == 1)
            {
                AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            }
        }
    }
    return menu;
}

BOOL CNMenuCtrl::Create(HWND hParent, const CtrlCreateParams* pParams)
{
    m_hOwner = hParent;
    const auto* params = static_cast<const MenuCtrlCreateParams*>(pParams);
    if (!params)
    {
        return FALSE;
    }
    m_hMenu = Build(params->pItems, params->dwItemCount);
    // The test of m_hMenu comes first because Build returns null for a missing or empty table,
    // whose first record must not be read.
    m_bMenuBar = m_hMenu && params->pItems[0].dwBar;
    if (m_bMenuBar)
    {
        return SetMenu(m_hOwner, m_hMenu);
    }
    return m_hMenu != nullptr;
}

// Leaves the menu in place; it lives on until the destructor runs or the Destroy property is set
// with its handle.
BOOL CNMenuCtrl::Destroy()
{
    return TRUE;
}

DWORD CNMenuCtrl::OnParentMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A choice from a menu has a high word of 0. A wParam of 0x64 passes, while 0x00010064, the
    // form an accelerator sends, is refused.
    if ((message != WM_COMMAND && message != WM_NOTIFY) || wParam > 0xFFFF)
    {
        return static_cast<DWORD>(CtrlErr_MenuCtrl);
    }
    // The owner's nonzero answer means handled and becomes 0 here; an answer of 0 becomes the
    // error code.
    return SendMessageW(m_hOwner, WM_TSY_CONTROL_EVENT, LOWORD(wParam), lParam)
               ? 0
               : static_cast<DWORD>(CtrlErr_MenuCtrl);
}

HRESULT CNMenuCtrl::SetProperty(INT nId, const void* pValue, ULONGLONG nullValueOk)
{
    if (!pValue && nullValueOk != 1)
    {
        return CtrlErr_BadArgument;
    }
    // Copies the reference on demand, since pValue has a different type for other property
    // numbers.
    const auto refOf = [pValue] { return *static_cast<const MenuItemRef*>(pValue); };
    switch (nId)
    {
    case enumMenuCtrlProp_ItemInfo:
    {
        const auto& value = *static_cast<const MenuItemInfoValue*>(pValue);
        return value.ref.hMenu && SetMenuItemInfoW(value.ref.hMenu, Item(value.ref),
                                                   value.ref.bByPosition, &value.info)
                   ? S_OK
                   : CtrlErr_MenuCtrl;
    }
    case enumMenuCtrlProp_BuildFromItems:
    {
        // Setting this property also returns something: the new menu is written into the caller's
        // structure, hence the const_cast. It is not stored in m_hMenu, so this object does not
        // free it. S_OK comes back even for an empty table, so the caller must test hMenu.
        auto& value = *const_cast<MenuBuildValue*>(static_cast<const MenuBuildValue*>(pValue));
        value.hMenu = Build(value.pItems, value.dwCount);
        return S_OK;
    }
    case enumMenuCtrlProp_CheckItem:
    case enumMenuCtrlProp_EnableItem:
    {
        const auto& value = *static_cast<const MenuItemFlagValue*>(pValue);
        if (!value.ref.hMenu)
        {
            return CtrlErr_MenuCtrl;
        }
        const UINT flags =
            Addressing(value.ref) | (nId == enumMenuCtrlProp_CheckItem
                                         ? (value.dwOn ? MF_CHECKED : MF_UNCHECKED)
                                         : (value.dwOn ? MF_ENABLED : (MF_GRAYED | MF_DISABLED)));
        const DWORD previous = nId == enumMenuCtrlProp_CheckItem
                                   ? CheckMenuItem(value.ref.hMenu, Item(value.ref), flags)
                                   : EnableMenuItem(value.ref.hMenu, Item(value.ref), flags);
        // Both calls return the former state, where 0 is a valid answer, and -1 for an entry that
        // does not exist.
        return previous == 0xFFFFFFFF ? CtrlErr_MenuCtrl : S_OK;
    }
    case enumMenuCtrlProp_ModifyItem:
    {
        const auto& value = *static_cast<const MenuModifyValue*>(pValue);
        if (!value.ref.hMenu)
        {
            return CtrlErr_MenuCtrl;
        }
        // ModifyMenuW replaces the id as well as the text, so to keep the old id it must be looked
        // up and passed in again.
        UINT id = value.dwNewId;
        if (!value.bNewId)
        {
            id = value.ref.bByPosition
                     ? GetMenuItemID(value.ref.hMenu, static_cast<int>(value.ref.dwPosition))
                     : value.ref.dwCommandId;
        }
        return ModifyMenuW(value.ref.hMenu, Item(value.ref), Addressing(value.ref) | MF_STRING, id,
                           value.pText)
                   ? S_OK
                   : CtrlErr_MenuCtrl;
    }
    case enumMenuCtrlProp_AppendItem:
    {
        const auto& value = *static_cast<const MenuAppendValue*>(pValue);
        // With bSubMenu set, idOrSubMenu is a menu handle, and the menu it is added to takes it
        // over.
        return value.hMenu && AppendMenuW(value.hMenu, MF_STRING | (value.bSubMenu ? MF_POPUP : 0),
                                          value.idOrSubMenu, value.pText)
                   ? S_OK
                   : CtrlErr_MenuCtrl;
    }
    case enumMenuCtrlProp_InsertItem:
    {
        const auto& value = *static_cast<const MenuInsertValue*>(pValue);
        // The new entry goes in front of the one referred to.
        return value.ref.hMenu && InsertMenuW(value.ref.hMenu, Item(value.ref),
                                              Addressing(value.ref) | MF_STRING |
                                                  (value.bSubMenu ? MF_POPUP : 0),
                                              value.idOrSubMenu, value.pText)
                   ? S_OK
                   : CtrlErr_MenuCtrl;
    }
    case enumMenuCtrlProp_RemoveItem:
    case enumMenuCtrlProp_DeleteItem:
    {
        const MenuItemRef ref = refOf();
        if (!ref.hMenu)
        {
            return CtrlErr_MenuCtrl;
        }
        // RemoveMenu detaches a sub-menu and leaves it alive for the caller, while DeleteMenu
        // destroys it with the entry.
        const BOOL done = nId == enumMenuCtrlProp_RemoveItem
                              ? RemoveMenu(ref.hMenu, Item(ref), Addressing(ref))
                              : DeleteMenu(ref.hMenu, Item(ref), Addressing(ref));
        return done ? S_OK : CtrlErr_MenuCtrl;
    }
    case enumMenuCtrlProp_Destroy:
    {
        HMENU menu = *static_cast<const HMENU*>(pValue);
        if (!menu || !DestroyMenu(menu))
        {
            return CtrlErr_MenuCtrl;
        }
        // Forgetting the handle makes Show return FALSE and keeps the destructor from using a menu
        // that is gone.
        if (menu == m_hMenu)
        {
            m_hMenu = nullptr;
        }
        return S_OK;
    }
    case enumMenuCtrlProp_PopupPos:
    {
        if (m_bMenuBar)
        {
            return CtrlErr_MenuCtrl;
        }
        const auto& value = *static_cast<const MenuPopupPosValue*>(pValue);
        m_x = value.x;
        m_y = value.y;
        // A null owner keeps the present one. A new owner also becomes the receiver of the events
        // from OnParentMessage.
        if (value.hOwner)
        {
            m_hOwner = value.hOwner;
        }
        return S_OK;
    }
    default:
        return CtrlErr_BadArgument;
    }
}

HRESULT CNMenuCtrl::GetProperty(INT nId, void* pValue, ULONGLONG nullValueOk)
{
    if (!pValue && nullValueOk != 1)
    {
        return CtrlErr_BadArgument;
    }
    switch (nId)
    {
    case enumMenuCtrlProp_ItemCount:
    {
        auto& value = *static_cast<MenuItemCountValue*>(pValue);
        if (!value.hMenu)
        {
            return CtrlErr_MenuCtrl;
        }
        value.nCount = GetMenuItemCount(value.hMenu);
        return value.nCount < 0 ? CtrlErr_MenuCtrl : S_OK;
    }
    case enumMenuCtrlProp_ItemId:
    {
        auto& value = *static_cast<MenuItemIdValue*>(pValue);
        if (!value.hMenu)
        {
            return CtrlErr_MenuCtrl;
        }
        // For an entry that opens a sub-menu, or a position out of range, the answer is -1, still
        // with S_OK.
        value.nCommandId = GetMenuItemID(value.hMenu, value.nPosition);
        return S_OK;
    }
    case enumMenuCtrlProp_ItemInfo:
    {
        auto& value = *static_cast<MenuItemInfoValue*>(pValue);
        // The caller must set the mask in info beforehand, as it selects which fields are filled
        // in.
        return value.ref.hMenu && GetMenuItemInfoW(value.ref.hMenu, Item(value.ref),
                                                   value.ref.bByPosition, &value.info)
                   ? S_OK
                   : CtrlErr_MenuCtrl;
    }
    // The handle stays the property of this object and is null if no menu was built or it has been
    // destroyed through the Destroy property.
    case enumMenuCtrlProp_Handle:
        *static_cast<HMENU*>(pValue) = m_hMenu;
        return S_OK;
    case enumMenuCtrlProp_SubMenu:
    {
        auto& value = *static_cast<MenuSubMenuValue*>(pValue);
        if (!value.ref.hMenu)
        {
            return CtrlErr_MenuCtrl;
        }
        // An entry without a sub-menu gives null with S_OK. The search by id covers the top level
        // alone, so an id inside a nested menu is not found.
        value.hSubMenu = value.ref.bByPosition
                             ? GetSubMenu(value.ref.hMenu, static_cast<int>(value.ref.dwPosition))
                             : SubMenuById(value.ref.hMenu, value.ref.dwCommandId);
        return S_OK;
    }
    default:
        return CtrlErr_BadArgument;
    }
}

BOOL CNMenuCtrl::SetCovered(BOOL)
{
    return TRUE;
}

BOOL CNMenuCtrl::Show(BOOL bShow)
{
    if (m_bMenuBar || !bShow || !m_hMenu)
    {
        return FALSE;
    }
    // Blocks until the menu closes. The position is in screen coordinates, and with flags of 0 the
    // choice goes to m_hOwner as WM_COMMAND instead of being returned.
    return TrackPopupMenu(m_hMenu, 0, m_x, m_y, 0, m_hOwner, nullptr);
}

DWORD CNMenuCtrl::GetCtrlType()
{
    return enumCtrlType_MenuCtrl;
}
