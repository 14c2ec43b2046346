#pragma once

// The backup and restore progress window: makes its own Packhold binding
// with the progress callback, a processor of the chosen operation, starts
// it and shows the percentage and the time left; asks about files that
// cannot be handled, lets the user cancel, and after a restore rebuilds
// the media managers and asks the main window to refresh.
//
// The end of the run is shown as Packhold's finish record tells it: a
// failed, cancelled or never-started run says so, with the bar where it
// stopped; after a restore the window says how many files were restored
// and the sync history lists each file restored or kept.
//
// Packhold calls back on the processor's worker thread; the callback only
// records what it got and posts to the window, so every control and the
// file question's message box are handled on the UI thread (the worker
// waits for the answer). The run counts as finished only once the UI
// thread has handled Packhold's finish (and the rebuild after a restore);
// closing the window waits for the worker.

#include "app/windows/backup/BRRunEnd.h"
#include "app/windows/backup/BackupUtility.h"
#include "app/windows/frame/CFeatureWnd.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class CMsgBoxWnd;
struct BRProcessRecords;

constexpr DWORD kEventBRProcessCancel = 0x505;
// To the main window after a restore: refresh the pages.
constexpr UINT WM_TSY_REFRESH_AFTER_RESTORE = 0x0400 + 8;

class CBRProcessWindow : public CFeatureWnd
{
public:
    CBRProcessWindow(CResModule* pResModule, CPopupWnd* pParent, std::int32_t lMode);
    ~CBRProcessWindow() override;

    BOOL OnInitWnd() override;
    void OnUninitWnd() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;
    bool OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnClose() override;
    void OnWndNotify(DWORD dwType, DWORD dwState, DWORD dwParam) override;

    static std::int32_t BRCallbackProc(void* pUser, std::int32_t lCode, std::int32_t lValue,
                                       const BRProgressRecord* pRecord);

    // The time text of a time left in milliseconds (texts 151, 153, 154).
    std::u16string TimeText(std::uint32_t ulMs) const;
    // What the window shows and holds, for its owner's tests.
    std::u16string GetProgressText() const { return m_strProgress; }
    std::u16string GetOperationText() const { return m_strOperation; }
    std::u16string GetResultText() const { return m_strResult; }
    int GetProgressPos() const { return m_nPos; }
    bool IsFinished() const { return m_bFinished; }
    bool IsStopRequested() const { return m_bStopRequested; }
    CMsgBoxWnd* GetMessageBox() const { return m_pMsgBox; }
    CBaseControl* GetCancelButton() const { return m_pCancel; }

private:
    struct FileQueryRequest;
    std::int32_t OnCallback(std::int32_t lCode, std::int32_t lValue,
                            const BRProgressRecord& record);
    void UpdateProgress(float fPercent, std::uint32_t ulMs);
    void BeginProgress();
    void FinishProgress();
    void ShowFinished();
    void AnswerFileQuery(FileQueryRequest& request);
    void CancelOrClose();
    void SetProgressLine(const std::u16string& text);
    void SetOperationLine(const std::u16string& text);
    void CreateControls();

    std::int32_t m_lMode;
    std::unique_ptr<BRProcessRecords> m_pRecords;
    CAPIProvider* m_pProvider = nullptr;
    BackupUtilityHolder* m_pHolder = nullptr;
    BackupInfo* m_pInfo = nullptr;
    CProcessorBLL* m_pProcessor = nullptr;
    bool m_bStopRequested = false;
    bool m_bRefreshMain = false;
    bool m_bFinished = false;
    bool m_bFinishShown = false;
    bool m_bClosePending = false;
    long long m_llLastUpdate = 0;
    std::u16string m_strProgress;
    std::u16string m_strOperation;
    std::u16string m_strResult;
    int m_nPos = 0;
    CMsgBoxWnd* m_pMsgBox = nullptr;

    // The latest progress from Packhold's thread, taken by the UI thread.
    std::mutex m_progressLock;
    float m_fPercent = 0;
    std::uint32_t m_ulMsLeft = 0;
    bool m_bProgressPosted = false;
    // How the run ended, and a restore's file results.
    BRRunEnd m_end;

    CBaseControl* m_pBackupPicture = nullptr;
    CBaseControl* m_pRestorePicture = nullptr;
    CBaseControl* m_pOperation = nullptr;
    CBaseControl* m_pProgressLine = nullptr;
    CBaseControl* m_pProgressBar = nullptr;
    CBaseControl* m_pResultLine = nullptr;
    CBaseControl* m_pCancel = nullptr;
    std::vector<CBaseControl*> m_bodyControls;
};
