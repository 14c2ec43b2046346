/*
 * Builds a three-popup menu from constant tables, then adds, removes, greys and ticks entries in
 * it. Optional commands go in at positions worked out from the flags of items already present, and
 * a flag turns true only once its insertion has succeeded, so the flags must stay in step with the
 * real menu. Removal looks the command up by id instead, because its position may have shifted.
 * The volume choice is a sub-menu kept at position 1 of the first popup. Every path to the menu
 * runs through Handle and Popup, which give null when there is no menu.
 */
#include "app/shell/main/MainMenu.h"

#include "app/ui/controls/CNMenuCtrl.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/windows/CPopupWnd.h"
#include "platform/ui/window.h"

#include <algorithm>

using namespace platform::ui;

namespace
{
constexpr UINT kVolumeMenuText = 329;
constexpr UINT kInternalText = 712;
constexpr UINT kCardText = 713;

constexpr MenuItemRecord Item(DWORD textId, DWORD command)
{
    return {0, 0, textId, 0, 0, 0, 0, command, nullptr, 0};
}

constexpr MenuItemRecord kSyncItems[] = {
    Item(327, enumMenuCmd_Sync), Item(266, enumMenuCmd_SyncHistory), Item(256, enumMenuCmd_Reload)};
constexpr MenuItemRecord kToolItems[] = {Item(502, enumMenuCmd_SettingsProgram),
                                         Item(745, enumMenuCmd_Ringtone)};
constexpr MenuItemRecord kHelpItems[] = {Item(316, enumMenuCmd_Help), Item(547, enumMenuCmd_About)};
// Rows with a child table carry command 0 and the number of children; that number must match the
// length of the table it follows.
constexpr MenuItemRecord kMenu[] = {
    {0, 0, 330, 0, 0, 0, 0, 0, kSyncItems, 3},
    {0, 0, 331, 0, 0, 0, 0, 0, kToolItems, 2},
    {0, 0, 316, 0, 0, 0, 0, 0, kHelpItems, 2},
};

// The position of the command in the menu, -1 when it is not there.
int PositionOf(HMENU menu, UINT command)
{
    // A failed count is -1, so the loop does not run. Sub-menus are not searched: their own entry
    // reports 0xFFFFFFFF as its id, which matches no real command.
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i)
    {
        if (GetMenuItemID(menu, i) == command)
        {
            return i;
        }
    }
    return -1;
}

// Whether the command is in the menu and can be picked.
bool IsEnabledIn(HMENU menu, UINT command)
{
    // 0xFFFFFFFF means the command was not found; a null menu is given the same value so that one
    // test covers both.
    const UINT state = menu != nullptr ? GetMenuState(menu, command, MF_BYCOMMAND) : 0xFFFFFFFF;
    return state != 0xFFFFFFFF && (state & (MF_GRAYED | MF_DISABLED)) == 0;
}
} // namespace

bool CMainMenu::Create(CPopupWnd* owner, CResModule* resources)
{
    m_pOwner = owner;
    m_pResModule = resources;
    // Static, so the address handed to the control stays valid after this call returns.
    static const MenuCtrlCreateParams params{{0, 0, 0, 0}, kMenu, 3};
    m_pMenu = dynamic_cast<CNMenuCtrl*>(
        owner->CreateControl(enumCtrlType_MenuCtrl, &params, nullptr, 0, 0, 0, resources, nullptr));
    return m_pMenu != nullptr && m_pMenu->Menu() != nullptr;
}

HMENU CMainMenu::Handle() const
{
    return m_pMenu ? m_pMenu->Menu() : nullptr;
}

HMENU CMainMenu::Popup(int index) const
{
    return Handle() ? GetSubMenu(Handle(), index) : nullptr;
}

void CMainMenu::TrackAt(INT x, INT y)
{
    if (!m_pMenu || !m_pOwner)
    {
        return;
    }
    POINT point{x, y};
    ClientToScreen(m_pOwner->m_hWnd, &point);
    const MenuPopupPosValue position{point.x, point.y, m_pOwner->m_hWnd};
    static_cast<void>(m_pMenu->SetProperty(enumMenuCtrlProp_PopupPos, &position, 0));
    m_pMenu->Show(TRUE);
}

void CMainMenu::InsertCommand(int popup, int position, UINT command, UINT textId, bool* present)
{
    HMENU menu = Popup(popup);
    if (*present || menu == nullptr)
    {
        return;
    }
    const std::u16string text = LoadWholeString(m_pResModule, textId).value_or(u"");
    // Keeps the position within the popup: asked for 4 in a popup of three items, it appends at 3.
    const int at = std::min(position, GetMenuItemCount(menu));
    if (InsertMenuW(menu, static_cast<UINT>(at), MF_BYPOSITION | MF_STRING, command, text.c_str()))
    {
        *present = true;
    }
}

void CMainMenu::RemoveCommand(int popup, UINT command, bool* present)
{
    HMENU menu = Popup(popup);
    if (!*present || menu == nullptr)
    {
        return;
    }
    // The flag is cleared even when the item is not found, so a later add can insert it again.
    const int at = PositionOf(menu, command);
    if (at >= 0)
    {
        DeleteMenu(menu, static_cast<UINT>(at), MF_BYPOSITION);
    }
    *present = false;
}

HMENU CMainMenu::VolumeMenu() const
{
    // Position 1 is the volume sub-menu only while the flag is set; otherwise sync history stands
    // there. The other optional items go in at 2 or later, so they never push it away.
    return m_bVolume && Popup(0) ? GetSubMenu(Popup(0), 1) : nullptr;
}

void CMainMenu::SetVolumeMenu(int op, const std::u16string& model)
{
    HMENU menu = Popup(0);
    if (menu == nullptr)
    {
        return;
    }
    if (op == enumMenuOp_Remove)
    {
        if (m_bVolume)
        {
            // Deleting the entry also destroys its sub-menu, so no separate DestroyMenu is needed.
            DeleteMenu(menu, 1, MF_BYPOSITION);
            m_bVolume = false;
        }
        return;
    }
    // A second add is ignored, so a new model name shows only after a remove and another add.
    if (op != enumMenuOp_Add || m_bVolume)
    {
        return;
    }
    HMENU volumes = CreatePopupMenu();
    const auto itemText = [&](UINT id)
    { return model + u" - " + LoadWholeString(m_pResModule, id).value_or(u""); };
    AppendMenuW(volumes, MF_STRING, enumMenuCmd_InternalStorage, itemText(kInternalText).c_str());
    AppendMenuW(volumes, MF_STRING, enumMenuCmd_CardStorage, itemText(kCardText).c_str());
    const std::u16string text = LoadWholeString(m_pResModule, kVolumeMenuText).value_or(u"");
    if (InsertMenuW(menu, 1, MF_BYPOSITION | MF_POPUP | MF_STRING,
                    reinterpret_cast<UINT_PTR>(volumes), text.c_str()))
    {
        m_bVolume = true;
    }
    else
    {
        // The menu owns the sub-menu only after a successful insertion; until then it must be
        // destroyed here.
        DestroyMenu(volumes);
    }
}

void CMainMenu::SetPhoneUpdateMenuItem(int op)
{
    if (op == enumMenuOp_Add)
    {
        // Without a Wi-Fi item, Sync, history and reload fill 0 to 2, so 3 is the end; the volume
        // entry at 1 moves that to 4.
        InsertCommand(0, m_bVolume ? 4 : 3, enumMenuCmd_PhoneUpdate, 574, &m_bPhoneUpdate);
    }
    else if (op == enumMenuOp_Remove)
    {
        RemoveCommand(0, enumMenuCmd_PhoneUpdate, &m_bPhoneUpdate);
    }
}

void CMainMenu::SetWiFiSettingsMenuItem(int op)
{
    if (op == enumMenuOp_Add)
    {
        // Lands just before reload: history is at 1, or at 2 once the volume entry is in, so the
        // next place is 2 or 3.
        InsertCommand(0, m_bVolume ? 3 : 2, enumMenuCmd_WiFiSettings, 704, &m_bWiFi);
    }
    else if (op == enumMenuOp_Remove)
    {
        RemoveCommand(0, enumMenuCmd_WiFiSettings, &m_bWiFi);
    }
}

void CMainMenu::SetBackupRestoreMenuItem(int op)
{
    if (op == enumMenuOp_Add)
    {
        InsertCommand(1, 0, enumMenuCmd_BackupRestore, 431, &m_bBackup);
    }
    else if (op == enumMenuOp_Remove)
    {
        RemoveCommand(1, enumMenuCmd_BackupRestore, &m_bBackup);
    }
}

void CMainMenu::SetSoftwareUpgradeMenuItem(int op)
{
    if (op == enumMenuOp_Add)
    {
        // Follows the settings program, which is at 0, or at 1 when backup and restore stands
        // above it. A backup item added later goes in at 0 and keeps this order.
        InsertCommand(1, m_bBackup ? 2 : 1, enumMenuCmd_ProgramUpdate, 501, &m_bUpgrade);
    }
    else if (op == enumMenuOp_Remove)
    {
        RemoveCommand(1, enumMenuCmd_ProgramUpdate, &m_bUpgrade);
    }
}

// Each call does nothing when its item is absent, so this can run repeatedly or before a phone has
// come.
void CMainMenu::RemovePhoneCommands()
{
    SetPhoneUpdateMenuItem(enumMenuOp_Remove);
    SetWiFiSettingsMenuItem(enumMenuOp_Remove);
    SetVolumeMenu(enumMenuOp_Remove);
    SetBackupRestoreMenuItem(enumMenuOp_Remove);
    SetSoftwareUpgradeMenuItem(enumMenuOp_Remove);
}

void CMainMenu::EnableMenuCommand(UINT command, bool enable)
{
    // Only the first popup is reached; commands of the tools and help popups are left as they are.
    if (HMENU menu = Popup(0))
    {
        EnableMenuItem(menu, command, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
    }
}

bool CMainMenu::IsCommandEnabled(UINT command) const
{
    return IsEnabledIn(Popup(0), command);
}

void CMainMenu::CheckVolume(bool internal)
{
    if (HMENU menu = VolumeMenu())
    {
        CheckMenuItem(menu, enumMenuCmd_InternalStorage,
                      MF_BYCOMMAND | (internal ? MF_CHECKED : MF_UNCHECKED));
        CheckMenuItem(menu, enumMenuCmd_CardStorage,
                      MF_BYCOMMAND | (internal ? MF_UNCHECKED : MF_CHECKED));
    }
}

bool CMainMenu::IsVolumeChecked(UINT command) const
{
    HMENU menu = VolumeMenu();
    // The not-found value 0xFFFFFFFF has the MF_CHECKED bit set as well, so it must be ruled out
    // separately or a missing item would count as checked.
    return menu != nullptr && (GetMenuState(menu, command, MF_BYCOMMAND) & MF_CHECKED) != 0 &&
           GetMenuState(menu, command, MF_BYCOMMAND) != 0xFFFFFFFF;
}

void CMainMenu::EnableVolumeItems(bool internal, bool card)
{
    if (HMENU menu = VolumeMenu())
    {
        EnableMenuItem(menu, enumMenuCmd_InternalStorage,
                       MF_BYCOMMAND | (internal ? MF_ENABLED : MF_GRAYED));
        EnableMenuItem(menu, enumMenuCmd_CardStorage,
                       MF_BYCOMMAND | (card ? MF_ENABLED : MF_GRAYED));
    }
}

bool CMainMenu::IsVolumeEnabled(UINT command) const
{
    return IsEnabledIn(VolumeMenu(), command);
}

bool CMainMenu::HasCommand(UINT command) const
{
    // Looks at the popups' direct entries only, so the two storage commands inside the volume
    // sub-menu are not found here.
    for (int popup = 0; popup < 3; ++popup)
    {
        if (HMENU menu = Popup(popup); menu && PositionOf(menu, command) >= 0)
        {
            return true;
        }
    }
    return false;
}

UINT CMainMenu::CommandAt(int popup, int position) const
{
    HMENU menu = Popup(popup);
    return menu ? GetMenuItemID(menu, position) : 0xFFFFFFFF;
}

int CMainMenu::ItemCount(int popup) const
{
    HMENU menu = Popup(popup);
    // -1 tells a missing popup from an empty one, which gives 0.
    return menu ? GetMenuItemCount(menu) : -1;
}
