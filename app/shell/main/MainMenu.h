#pragma once

// The main window's menu: Sync, sync history and reload; the settings
// program; help and about; and the commands that come and go with the
// phone (the volume choice of a phone with a memory card, the phone
// software update, Wi-Fi settings of a fitness phone, backup and restore
// of a mass-storage phone, the program update check). Each optional
// command is present at most once; it is removed by its command id, so
// the order in which the commands came does not matter. UI thread only.

#include "platform/ui/gdi_types.h"

#include <string>

class CNMenuCtrl;
class CPopupWnd;
class CResModule;

enum enumMainMenuCmd : UINT
{
    enumMenuCmd_Eject = 38,
    enumMenuCmd_InternalStorage = 39,
    enumMenuCmd_CardStorage = 40,
    enumMenuCmd_Reload = 41,
    enumMenuCmd_Help = 48,
    enumMenuCmd_About = 49,
    enumMenuCmd_SyncHistory = 243,
    enumMenuCmd_Sync = 257,
    enumMenuCmd_Settings = 260,
    enumMenuCmd_ProgramUpdate = 261,
    enumMenuCmd_SettingsProgram = 262,
    enumMenuCmd_BackupRestore = 263,
    enumMenuCmd_PhoneUpdate = 264,
    enumMenuCmd_Ringtone = 265,
    enumMenuCmd_WiFiSettings = 266,
};

// The add and remove operations of the optional commands.
enum enumMenuOp : int
{
    enumMenuOp_Add = 0,
    enumMenuOp_Remove = 2,
};

class CMainMenu
{
public:
    // Builds the menu on the window (a popup menu the window shows at a point).
    [[nodiscard]] bool Create(CPopupWnd* owner, CResModule* resources);
    HMENU Handle() const;
    // The top-level popup 0 (sync), 1 (tools) or 2 (help).
    HMENU Popup(int index) const;
    // Runs the menu at the point of the owner's client area until a pick or
    // a dismissal; the pick reaches the owner as its command.
    void TrackAt(INT x, INT y);

    // model: the volume items' model name.
    void SetVolumeMenu(int op, const std::u16string& model = {});
    void SetPhoneUpdateMenuItem(int op);
    void SetWiFiSettingsMenuItem(int op);
    void SetBackupRestoreMenuItem(int op);
    void SetSoftwareUpgradeMenuItem(int op);
    // What the disconnected UI removes, in its order.
    void RemovePhoneCommands();

    void EnableMenuCommand(UINT command, bool enable);
    bool IsCommandEnabled(UINT command) const;
    // Checks one of the two volume items and unchecks the other.
    void CheckVolume(bool internal);
    bool IsVolumeChecked(UINT command) const;
    void EnableVolumeItems(bool internal, bool card);
    bool IsVolumeEnabled(UINT command) const;

    bool HasVolumeMenu() const { return m_bVolume; }
    bool HasCommand(UINT command) const;
    // The command at the position of a popup (0xFFFFFFFF for a sub-menu or none).
    UINT CommandAt(int popup, int position) const;
    int ItemCount(int popup) const;

private:
    void InsertCommand(int popup, int position, UINT command, UINT textId, bool* present);
    void RemoveCommand(int popup, UINT command, bool* present);
    HMENU VolumeMenu() const;

    CNMenuCtrl* m_pMenu = nullptr;
    CPopupWnd* m_pOwner = nullptr;
    CResModule* m_pResModule = nullptr;
    bool m_bVolume = false;
    bool m_bPhoneUpdate = false;
    bool m_bWiFi = false;
    bool m_bBackup = false;
    bool m_bUpgrade = false;
};
