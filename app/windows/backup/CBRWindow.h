#pragma once

// The backup and restore choice window: shows the last backup Packhold
// knows of, lets the user change the backup folder and the reminder, and
// starts a backup or a restore after a space check and, over an existing
// backup, a confirmation. The opener reads the chosen operation after the
// window has closed (0 none, 1 backup, 2 restore).
//
// Guarantees: the space check is made on the folder in the window, and a
// run is chosen only once that folder is saved as the backup folder the
// progress window reads; a folder the settings refuse chooses no run.

#include "app/windows/backup/BackupUtility.h"
#include "app/windows/frame/CFeatureWnd.h"

#include <memory>
#include <vector>

class CMsgBoxWnd;
struct BRRecords;

constexpr DWORD kEventBRBackup = 0x501;
constexpr DWORD kEventBRRestore = 0x502;
constexpr DWORD kEventBRCancel = 0x503;
constexpr DWORD kEventBROk = 0x504;
constexpr DWORD kEventBRReminder = 0x506;
constexpr DWORD kEventBRBrowse = 0x508;
constexpr UINT WM_TSY_BR_FINISHED = 0x0400 + 263;

class CBRWindow : public CFeatureWnd
{
public:
    CBRWindow(CResModule* pResModule, CPopupWnd* pParent);
    ~CBRWindow() override;

    BOOL OnInitWnd() override;
    void OnUninitWnd() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;
    bool OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnClose() override;

    std::int32_t GetResult() const { return m_lResult; }
    // The operation Backup or Restore is starting, through its checks and
    // questions (the run is the person's from the press on); 0 for none.
    std::int32_t StartingOperation() const { return m_lStarting; }
    // The message box being shown, if any (for its owner's tests).
    CMsgBoxWnd* GetMessageBox() const { return m_pMsgBox; }
    // The line of the last backup as the window shows it.
    std::u16string GetLastBackupLine() const;

private:
    void Start(std::int32_t lOperation);
    void CheckAndStart(std::int32_t lOperation);
    bool Prepare(std::int32_t lOperation);
    bool Save(bool bForce);
    // 1 OK, 2 Cancel or close.
    DWORD ShowMessage(int nKind);
    std::u16string FolderText();
    void CreateControls();
    void Fill();

    std::unique_ptr<BRRecords> m_pRecords;
    CAPIProvider* m_pProvider = nullptr;
    BackupUtilityHolder* m_pHolder = nullptr;
    BackupInfo* m_pInfo = nullptr;
    bool m_bLoadedReminder = false;
    LONG m_lLoadedPeriod = 0;
    std::unique_ptr<DiskSpaceInfo> m_pDiskSpace = std::make_unique<DiskSpaceInfo>();
    std::unique_ptr<EstimatedInfo> m_pEstimate = std::make_unique<EstimatedInfo>();
    std::int32_t m_lResult = 0;
    std::int32_t m_lStarting = 0;
    CMsgBoxWnd* m_pMsgBox = nullptr;

    CBaseControl* m_pBackupTitle = nullptr;
    CBaseControl* m_pBackupButton = nullptr;
    CBaseControl* m_pLastBackup = nullptr;
    CBaseControl* m_pReminder = nullptr;
    CBaseControl* m_pPeriod = nullptr;
    CBaseControl* m_pFolderLabel = nullptr;
    CBaseControl* m_pFolder = nullptr;
    CBaseControl* m_pBrowse = nullptr;
    CBaseControl* m_pRestoreTitle = nullptr;
    CBaseControl* m_pRestoreButton = nullptr;
    std::vector<CBaseControl*> m_bodyControls;
    std::vector<CBaseControl*> m_titleControls;
};
