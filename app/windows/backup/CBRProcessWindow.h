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
// A restore that a kill interrupted while its files took their places,
// which Packhold ends at the start of this run, gets its own block in the
// sync history; when its renames were finished the phone's files changed,
// so the window rebuilds and refreshes as after a restore of its own.
//
// Packhold calls back on the processor's worker thread; the callback only
// records what it got and posts to the window, so every control and the
// file question's message box are handled on the UI thread (the worker
// waits for the answer, and, at a restore's end, for its history to be
// written: Packhold keeps its record of the restore until then). The run
// counts as finished only once the UI thread has handled Packhold's finish
// (and the rebuild after a restore); closing the window waits for the worker.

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
// To the window from Packhold's thread: the run has ended (Packhold's
// finish), to be handled on the UI thread.
constexpr UINT WM_TSY_BR_RUN_END = 0x0400 + 266;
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
    // The session's end does not wait for the run's end as the registry's
    // close does: the run is cancelled, and the window closes once it has
    // stopped.
    void OnSessionEnd() override;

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
    struct WorkerRequest;
    // Posts the request to the UI thread and waits for its answer; 1 when it cannot be posted.
    std::int32_t AskUiThread(UINT message, WorkerRequest& request);
    static void Answer(WorkerRequest& request, std::int32_t answer);
    void WriteHistory(const BRRunEnd& end);
    std::int32_t OnCallback(std::int32_t lCode, std::int32_t lValue,
                            const BRProgressRecord& record);
    void UpdateProgress(float fPercent, std::uint32_t ulMs);
    void BeginProgress();
    void FinishProgress();
    void ShowFinished();
    void AnswerFileQuery(WorkerRequest& request);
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
    // How the run ended, and a restore's file results; a restore a kill
    // interrupted, ended at this run's start.
    BRRunEnd m_end;
    BRRunEnd m_interrupted;
    bool m_bPhoneRestored = false; // this run's restore, or an interrupted one finished

    CBaseControl* m_pBackupPicture = nullptr;
    CBaseControl* m_pRestorePicture = nullptr;
    CBaseControl* m_pOperation = nullptr;
    CBaseControl* m_pProgressLine = nullptr;
    CBaseControl* m_pProgressBar = nullptr;
    CBaseControl* m_pResultLine = nullptr;
    CBaseControl* m_pCancel = nullptr;
    std::vector<CBaseControl*> m_bodyControls;
};
