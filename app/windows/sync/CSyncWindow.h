#pragma once

// The window a sync runs in: it decides which tasks to queue, makes and
// starts the sync manager, shows what the sync thread reports through the
// owner callback (the phase pictures, the status, count and time lines,
// the progress bar and the task title), asks the user the engines'
// questions on their behalf, converts contact notes between rich text and
// plain text, and when the sync is over reloads the program's data before
// it closes itself. After Show the opener reads the manager's result code.
//
// Guarantees: the callback runs on the sync's threads and never touches a
// control: it queues what it read and posts to the window, which updates
// its controls on the UI thread; a question's thread waits until the UI
// thread has the answer (a registry-wide close, or the window going,
// releases it with the default answer). A cancel is handed to the manager
// off the UI thread, since an engine's cancel may wait for threads that
// are calling the window back. The data reload waits for the main window's
// UI-update event at most its bound (20 s); a rebuild that holds it longer
// is never reloaded beside: the window closes without its reload, which the
// main window's refresh after the sync then makes.

#include "app/sync/SyncManager.h"
#include "app/windows/frame/CFeatureWnd.h"
#include "app/windows/sync/SyncSelection.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class CMsgBoxWnd;
struct SyncWindowRecords;

constexpr DWORD kEventSyncButton = 240;
constexpr UINT TSY_SYNCCOMPLETED_MESSAGE = 0x0400 + 3;
constexpr UINT WM_TSY_SYNC_QUERY = 0x0400 + 12;
constexpr UINT WM_TSY_CLOSE_SYNC = 0x0400 + 17;
constexpr UINT WM_TSY_SYNC_ASK = 0x0400 + 24;
constexpr UINT WM_TSY_CANCEL_SYNC = 0x0400 + 30;
// The window's own: the sync threads' reports are waiting to be shown.
constexpr UINT kMsgSyncUpdate = 0x0400 + 270;

enum SyncWindowState
{
    enumSyncWnd_Constructed = 0,
    enumSyncWnd_Syncing = 1,
    enumSyncWnd_CancelRequested = 2,
    enumSyncWnd_Finished = 3,
};

class CSyncWindow : public CFeatureWnd
{
public:
    static constexpr std::chrono::milliseconds kUIUpdateWait{20000};

    CSyncWindow(CResModule* pResModule, CPopupWnd* pParent);
    ~CSyncWindow() override;

    BOOL OnInitWnd() override;
    void OnUninitWnd() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;
    bool OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnClose() override;
    void OnWndNotify(DWORD dwType, DWORD dwState, DWORD dwParam) override;

    static void SyncCallback(std::uintptr_t userData, std::int32_t code, std::intptr_t a,
                             std::intptr_t b);

    // The time line's text of a number of seconds (texts 151, 153, 154).
    std::u16string TimeText(double seconds) const;

    // For the opener: the manager's result code once the window has closed.
    std::int32_t GetResultCode();
    CSyncManager* GetSyncManager() const { return m_pManager.get(); }
    int GetState() const { return m_nState; }
    // How long the reload waits for the main window's UI-update event.
    void SetUIUpdateWait(std::chrono::milliseconds bound) { m_uiUpdateWait = bound; }
    // What the window shows, for its owner's tests.
    int GetProgressPos() const { return m_nPos; }
    UINT GetStatusTextId() const { return m_nStatusId; }
    int GetShownPhase() const { return m_nPhase; }
    CBaseControl* GetButton() const { return m_pButton; }
    CBaseControl* GetTitleLine() const { return m_pTitle; }
    CBaseControl* GetStatusLine() const { return m_pStatus; }
    CBaseControl* GetCountLine() const { return m_pCount; }
    CMsgBoxWnd* GetOpenBox() const { return m_pOpenBox; }
    bool IsReloadDone() const { return m_bLoadDone; }
    // The UI thread's id, which the control updates run on.
    std::thread::id UIThread() const { return m_uiThread; }
    std::thread::id LastUpdateThread() const { return m_lastUpdateThread; }

private:
    struct Update
    {
        std::int32_t code = 0;
        std::int32_t taskType = 0;
        double progress = 0;
        std::int32_t itemKind = enumSyncKind_None;
        std::int32_t phase = 0;
        std::int32_t done = 0;
        std::int32_t total = 0;
        double seconds = 0;
    };
    void OnCallback(std::int32_t code, std::intptr_t a, std::intptr_t b);
    void Queue(const Update& update);
    void ApplyUpdates();
    void Apply(const Update& update);
    // Posts the question and waits for its answer; the fallback when it
    // cannot be asked or the window lets it go.
    [[nodiscard]] BYTE AskOnUIThread(UINT message, WPARAM wParam, LPARAM lParam = 0,
                                     BYTE fallback = 1);
    void Answer(BYTE answer);
    // Lets a waiting question go with the default answer.
    void ReleaseQuestion();
    void ShowNotice();
    // The text of an engine's notice: the contacts sync's of the book it did
    // not sync with, the media sync's of a full phone; none for another kind.
    std::optional<std::u16string> NoticeText(const SyncNotice& notice);
    // The notice whose text the sync's thread left, told in a box.
    void ShowSyncNotice();
    void ShowQuestion(UINT messageId, UINT detailId, UINT yesId, BYTE* answer);
    void ShowEmptyPhoneQuestion(std::int32_t synced, BYTE* answer);
    // The box's two buttons (1 the first, yes; 2 the second, no), and the
    // one Return takes.
    struct QuestionButtons
    {
        UINT yesId;
        UINT noId;
        DWORD defaultResult;
    };
    // The answer: 1 for the first button, 0 for the second, a close or none.
    void AskInBox(const std::u16string& message, const QuestionButtons& buttons, BYTE* answer);
    // A box of the window's caption, shown modally, and the size and kind
    // that set it apart; the buttons' texts only where it has two.
    struct BoxShape
    {
        DWORD dwButtons;
        DWORD dwStyleFlags;
        INT nWidth;
        INT nHeight;
        DWORD dwIcon;
    };
    int ShowBox(const std::u16string& message, const BoxShape& shape,
                const QuestionButtons* buttons = nullptr);
    void CancelSync();
    // A task or the reload begins: the marquee, the first phase, no figures.
    void ShowWorkBegun();
    void SyncStart(std::int32_t taskType);
    void ShowPhase(int phase);
    void SetCountLine(const Update& update);
    void SetTitle(UINT id);
    void SetMarquee(bool on);
    void StartLoadData();
    void LoadDataProc();
    void CreateControls();

    std::unique_ptr<SyncWindowRecords> m_pRecords;
    std::unique_ptr<CSyncManager> m_pManager;
    int m_nState = enumSyncWnd_Constructed;
    std::thread::id m_uiThread;
    std::thread::id m_lastUpdateThread;

    // The sync threads' reports, taken by the UI thread.
    std::mutex m_updateLock;
    std::vector<Update> m_updates;
    bool m_bClosing = false;
    std::u16string m_strNotice; // an engine's notice on its way to the UI thread

    // The one outstanding question: its answer and whether it came, both
    // under m_answerLock.
    std::mutex m_answerLock;
    std::condition_variable m_answered;
    bool m_bAnswerReady = true;
    BYTE m_bAnswer = 1;

    bool m_bTimeKnown = false;
    // The transfer's last estimate and when it came; when the task's files
    // began to go (its total count).
    double m_dEstimate = 0;
    std::chrono::steady_clock::time_point m_estimateAt;
    std::optional<std::chrono::steady_clock::time_point> m_transferStart;
    UINT m_nStatusId = 0;
    int m_nPos = 0;
    int m_nPhase = -1;
    CMsgBoxWnd* m_pOpenBox = nullptr;

    std::thread m_loadThread;
    std::thread m_cancelThread;
    std::atomic<bool> m_bLoadDone{false};
    std::chrono::milliseconds m_uiUpdateWait = kUIUpdateWait;

    CBaseControl* m_pPhase[4] = {};
    CBaseControl* m_pTitle = nullptr;
    CBaseControl* m_pProgress = nullptr;
    CBaseControl* m_pStatus = nullptr;
    CBaseControl* m_pCount = nullptr;
    CBaseControl* m_pButton = nullptr;
};
