#pragma once

// The menu control (factory type 15, no window of its own): a menu bar of
// its owner or a popup menu, built from a table of item records whose
// texts are string ids, edited through properties, shown at a stored
// position; the owner's menu commands reach it as control events whose id
// is the command id. It owns its menu; menus built for a caller (set 6)
// and handles passed in values are the caller's.

#include "app/ui/controls/CBaseControl.h"
#include "app/ui/controls/ControlHelpers.h"
#include "platform/ui/menu.h"

struct MenuItemRecord
{
    DWORD dwBar;  // first record only: nonzero makes a menu bar
    DWORD dwKind; // 0 text, 1 separator, others skipped
    DWORD dwTextId;
    DWORD dwReserved3;
    DWORD dwReserved4;
    DWORD dwGrayed;
    DWORD dwChecked;
    DWORD dwCommandId;
    const MenuItemRecord* pSubItems;
    DWORD dwSubItemCount;
};

struct MenuCtrlCreateParams
{
    DWORD dwReserved[4];
    const MenuItemRecord* pItems;
    DWORD dwItemCount;
};

// The item that an operation addresses: by position or by command id.
struct MenuItemRef
{
    HMENU hMenu;
    DWORD bByPosition;
    DWORD dwCommandId;
    DWORD dwPosition;
};
struct MenuItemCountValue
{
    HMENU hMenu;
    INT nCount; // out
};
struct MenuItemIdValue
{
    HMENU hMenu;
    INT nPosition;
    UINT nCommandId; // out
};
struct MenuItemInfoValue
{
    MenuItemRef ref;
    platform::ui::MENUITEMINFOW info;
};
struct MenuSubMenuValue
{
    MenuItemRef ref;
    HMENU hSubMenu; // out
};
struct MenuBuildValue
{
    const MenuItemRecord* pItems;
    DWORD dwCount;
    HMENU hMenu; // out
};
struct MenuItemFlagValue
{
    MenuItemRef ref;
    DWORD dwOn;
};
struct MenuModifyValue
{
    MenuItemRef ref;
    DWORD bNewId;
    DWORD dwNewId;
    const WCHAR* pText;
};
struct MenuAppendValue
{
    HMENU hMenu;
    DWORD bSubMenu;
    UINT_PTR idOrSubMenu;
    const WCHAR* pText;
};
struct MenuInsertValue
{
    MenuItemRef ref;
    DWORD bSubMenu;
    UINT_PTR idOrSubMenu;
    const WCHAR* pText;
};
struct MenuPopupPosValue
{
    INT x;
    INT y;
    HWND hOwner;
};

enum enumMenuCtrlProp
{
    enumMenuCtrlProp_ItemCount = 1,
    enumMenuCtrlProp_ItemId = 2,
    enumMenuCtrlProp_ItemInfo = 3,
    enumMenuCtrlProp_Handle = 4,
    enumMenuCtrlProp_SubMenu = 5,
    enumMenuCtrlProp_BuildFromItems = 6,
    enumMenuCtrlProp_CheckItem = 7,
    enumMenuCtrlProp_EnableItem = 8,
    enumMenuCtrlProp_ModifyItem = 9,
    enumMenuCtrlProp_AppendItem = 10,
    enumMenuCtrlProp_InsertItem = 11,
    enumMenuCtrlProp_RemoveItem = 12,
    enumMenuCtrlProp_DeleteItem = 13,
    enumMenuCtrlProp_Destroy = 14,
    enumMenuCtrlProp_PopupPos = 15,
};

constexpr HRESULT CtrlErr_MenuCtrl = 0xB1F4;

class CNMenuCtrl : public CBaseControl
{
public:
    explicit CNMenuCtrl(CResModule* pResModule);
    ~CNMenuCtrl() override;

    BOOL Create(HWND hParent, const CtrlCreateParams* pParams) override;
    BOOL Destroy() override;
    DWORD OnParentMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    [[nodiscard]] HRESULT SetProperty(INT nId, const void* pValue, ULONGLONG nullValueOk) override;
    [[nodiscard]] HRESULT GetProperty(INT nId, void* pValue, ULONGLONG nullValueOk) override;
    BOOL SetCovered(BOOL bCovered) override;
    BOOL Show(BOOL bShow) override;
    DWORD GetCtrlType() override;

    HMENU Menu() const { return m_hMenu; }
    bool IsMenuBar() const { return m_bMenuBar; }

private:
    HMENU Build(const MenuItemRecord* items, DWORD count);

    HWND m_hOwner = nullptr;
    CResModule* m_pResModule;
    INT m_x = 0;
    INT m_y = 0;
    HMENU m_hMenu = nullptr;
    bool m_bMenuBar = false;
};
