/*
 * Runs one backup or restore in a window, carrying Packhold's callbacks from the worker thread to
 * the UI thread. Progress is left under m_progressLock and announced by a posted message, whereas
 * a file question, a finish and an interrupted restore's end block the worker until the UI thread
 * answers. Normally the run's end arrives first, showing the outcome and marking the processor
 * finished, then the worker's own end message closes the window if that was asked for. On teardown
 * the worker is joined before the binding is destroyed.
 */
#include "app/windows/backup/CBRProcessWindow.h"

#include "app/settings/ComMediaMgt.h"
#include "app/settings/DataProvider.h"
#include "app/settings/ProgramLinks.h"
#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNPanel.h"
#include "app/ui/controls/CNProgressBar.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/support/UIMetrics.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "app/windows/backup/BRMgtLogger.h"
#include "app/windows/backup/CBRWindow.h"
#include "platform/base/format.h"
#include "platform/ui/menu.h"

#include <cmath>
#include <ctime>
#include <filesystem>

using namespace platform::ui;

namespace
{
constexpr NotifyBinding kProcessCancelBinding[] = {{0, kEventBRProcessCancel}, {0, 0}};
constexpr UINT kMsgBegin = 0x0400 + 264;
constexpr UINT kMsgProgress = 0x0400 + 265;
constexpr UINT kMsgFileQuery = 0x0400 + 267;
constexpr UINT kMsgInterrupted = 0x0400 + 268;
constexpr DWORD kPictureStyle = 0xE;
constexpr std::size_t kLongestText = 260;
constexpr std::size_t kLongestQuery = 1300;

// Cuts a text to at most limit UTF-16 units; shorter text passes unchanged.
std::u16string Limited(std::u16string text, std::size_t limit)
{
    if (text.size() > limit)
    {
        text.resize(limit);
    }
    return text;
}
} // namespace

// The creation records of the controls, kept with the window instead of on the stack of
// CreateControls.
struct BRProcessRecords
{
    PanelCreateParams pictures, band;
    StaticCreateParams pc, backup, restore, phone, operation, progress, result;
    ProgressBarCreateParams bar;
    ButtonCreateParams cancel;
};

// What the worker asks of the UI thread and waits for.
struct CBRProcessWindow::WorkerRequest
{
    std::u16string path;
    std::int32_t answer = 0;
    bool answered = false;
    std::mutex lock;
    std::condition_variable done;
};

CBRProcessWindow::CBRProcessWindow(CResModule* pResModule, CPopupWnd* pParent, std::int32_t lMode)
    : CFeatureWnd(pParent, pResModule, enumWndType_BRProcess), m_lMode(lMode),
      m_pRecords(std::make_unique<BRProcessRecords>())
{
}

// Defined here, where BRProcessRecords is complete, as the unique_ptr needs to delete it.
CBRProcessWindow::~CBRProcessWindow() = default;

void CBRProcessWindow::CreateControls()
{
    const int W = ClientWidth();
    const int H = ClientHeight();
    BRProcessRecords& r = *m_pRecords;
    r.pictures = {0, 0xFFFFFF, 0xFFFFFF, 0, 0, W, 120, 1};
    r.pc = {137, kPictureStyle, 0, 0, 96, 96, 0};
    r.backup = {138, kPictureStyle, 0, 0, 96, 96, 0};
    r.restore = {139, kPictureStyle, 0, 0, 96, 96, 0};
    r.phone = {141, kPictureStyle, 0, 0, 96, 96, 0};
    r.operation = {0, 0, 20, 132, W - 40, 24, 0};
    r.progress = {0, 0, 20, 162, W - 40, 20, 0};
    r.bar = {1, 20, 188, W - 40, 20, 0};
    r.result = {0, 0, 20, 214, W - 40, 20, 0};
    // A solid band without a frame: a panel of kind 0 paints nothing.
    r.band = {1, 0xDEDFE0, 0xDEDFE0, 0, H - 48, W, 48, 1};
    r.cancel = {117, 0, 0, 0, 88, 25, 0};
    auto make = [this](INT type, const void* record, const NotifyBinding* bindings = nullptr)
    { return CreateControl(type, record, bindings, 0, 0, 0, m_pResModule, nullptr); };
    CBaseControl* pc = make(enumCtrlType_Static, &r.pc);
    m_pBackupPicture = make(enumCtrlType_Static, &r.backup);
    m_pRestorePicture = make(enumCtrlType_Static, &r.restore);
    CBaseControl* phone = make(enumCtrlType_Static, &r.phone);
    CBaseControl* pictures = make(enumCtrlType_Panel, &r.pictures);
    if (pictures)
    {
        const COLORREF colors[2] = {0xFFFFFF, 0xFFFFFF};
        static_cast<void>(pictures->SetProperty(enumPanelProp_Colors, colors, 0));
        // The pictures stand at 40 from the left, in the middle and at 40 from the right: with W =
        // 480 the middle is (480 - 96) / 2 = 192 and the phone starts at 344. Backup and restore
        // pictures share the middle place, and OnInitWnd shows one of them.
        const int middle = (W - 96) / 2;
        for (auto [control, x] : {std::pair{pc, 40}, std::pair{m_pBackupPicture, middle},
                                  std::pair{m_pRestorePicture, middle}, std::pair{phone, W - 136}})
        {
            if (control)
            {
                PanelHostValue host{control, x, 12, 96, 96};
                static_cast<void>(pictures->SetProperty(enumPanelProp_HostWindow, &host, 0));
            }
        }
    }
    m_pOperation = make(enumCtrlType_Static, &r.operation);
    m_pProgressLine = make(enumCtrlType_Static, &r.progress);
    m_pProgressBar = make(enumCtrlType_ProgressBar, &r.bar);
    m_pResultLine = make(enumCtrlType_Static, &r.result);
    m_pCancel = make(enumCtrlType_Button, &r.cancel, kProcessCancelBinding);
    CBaseControl* band = make(enumCtrlType_Panel, &r.band);
    if (band && m_pCancel)
    {
        const COLORREF colors[2] = {0xDEDFE0, 0xDEDFE0};
        static_cast<void>(band->SetProperty(enumPanelProp_Colors, colors, 0));
        // The position is relative to the band: 12 from its top, and W - 110 leaves 22 to the
        // right of the 88 wide button.
        PanelHostValue host{m_pCancel, W - 110, 12, 88, 25};
        static_cast<void>(band->SetProperty(enumPanelProp_HostWindow, &host, 0));
    }
    m_bodyControls = {m_pProgressLine, m_pResultLine, m_pCancel};
    SetStaticBackgrounds(0xFFFFFF);
}

// Builds the controls, then the chain of binding, utility, info and processor, and starts the run
// last. When the info or the processor cannot be had, the window still opens but m_pProcessor
// stays null: the cancel button then does nothing and closing ends the dialog at once.
BOOL CBRProcessWindow::OnInitWnd()
{
    CFeatureWnd::OnInitWnd();
    SetBackground(0xFFFFFF);
    CreateControls();

    m_pProvider = new CAPIProvider();
    // A failed Create is let through: without a session Init fails, and the run ends through the
    // same end message as others.
    static_cast<void>(m_pProvider->Create(&CBRProcessWindow::BRCallbackProc, this));
    m_pHolder = new BackupUtilityHolder();
    IBackupUtility* utility = GetBackupUtility(m_pProvider, m_pHolder);
    m_pInfo = utility ? utility->GetBackupInfo() : nullptr;
    if (!m_pInfo)
    {
        return TRUE;
    }
    m_pProcessor =
        CreateProcessor(m_lMode == enumBROperation_Restore ? 1 : 0, m_pProvider, m_pInfo);
    if (!m_pProcessor)
    {
        return TRUE;
    }
    // Read only now, because CreateProcessor's constructors set CurrentBROperation.
    const bool restore = CurrentBROperation == enumBROperation_Restore;
    SetCaptionFromRes(restore ? 490 : 489);
    if (m_pBackupPicture)
    {
        m_pBackupPicture->Show(!restore);
    }
    if (m_pRestorePicture)
    {
        m_pRestorePicture->Show(restore);
    }
    SetOperationLine(ResText(restore ? 444 : 443));
    const LOGFONTW& body = g_lfRegular12[g_nFontIndex];
    const LOGFONTW& title = g_lfBold16[g_nFontIndex];
    if (m_pOperation)
    {
        static_cast<void>(m_pOperation->SetProperty(enumStaticProp_Font, &title, 0));
    }
    for (CBaseControl* line : {m_pProgressLine, m_pResultLine})
    {
        if (line)
        {
            static_cast<void>(line->SetProperty(enumStaticProp_Font, &body, 0));
        }
    }
    if (m_pCancel)
    {
        static_cast<void>(m_pCancel->SetProperty(enumButtonProp_Font, &body, 0));
    }
    // Both flags are set for a restore from the outset, so the rebuild and the main window's
    // refresh also follow one that failed or was cancelled halfway.
    m_bRefreshMain = restore;
    m_bPhoneRestored = restore;
    m_end.lMode = CurrentBROperation;
    // The mode, the end window and the flags are in place before Start, since from then on the
    // worker may call back.
    m_pProcessor->SetEndWindow(m_hWnd, WM_TSY_BR_FINISHED);
    m_pProcessor->Start();
    return TRUE;
}

void CBRProcessWindow::OnUninitWnd()
{
    delete m_pInfo;
    m_pInfo = nullptr;
    if (m_pHolder)
    {
        if (m_pHolder->pUtility)
        {
            ReleaseBackupUtility();
        }
        delete m_pHolder;
        m_pHolder = nullptr;
    }
    // The worker ends before its binding goes.
    m_pProcessor = nullptr;
    // Destroying the processor joins the worker, which may still be on its way out of Apply.
    ReleaseProcessor();
    if (m_pProvider)
    {
        // Destroy frees the instance itself, so no delete follows.
        m_pProvider->Destroy();
        m_pProvider = nullptr;
    }
    CFeatureWnd::OnUninitWnd();
    // Posted, not sent, so the parent does its refresh after this teardown instead of in the
    // middle of it.
    if (m_bRefreshMain && m_pParent && m_pParent->m_hWnd)
    {
        PostMessageW(m_pParent->m_hWnd, WM_TSY_REFRESH_AFTER_RESTORE, 0, 0);
    }
}

bool CBRProcessWindow::OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue)
{
    if (dwEventId == kEventBRProcessCancel)
    {
        if (m_pProcessor)
        {
            CancelOrClose();
        }
        return true;
    }
    return CFeatureWnd::OnCtrlEvent(dwEventId, dwValue);
}

// With a processor, a close request acts like the cancel button: it cancels a running backup or
// restore and closes only a finished one. The dialog ends through EndDialog alone, hence false in
// both cases.
bool CBRProcessWindow::OnClose()
{
    if (m_pProcessor)
    {
        CancelOrClose();
    }
    else
    {
        EndDialog(0);
    }
    return false;
}

// A close request from elsewhere does not cancel the run. If the worker is done the window closes
// now; otherwise the wish is remembered and met when WM_TSY_BR_FINISHED arrives.
void CBRProcessWindow::OnWndNotify(DWORD dwType, DWORD dwState, DWORD)
{
    if (dwState != kWndStateCloseRequested || !(dwType & m_dwTypeMask) || !m_hWnd)
    {
        return;
    }
    // A file's question open: the run stops without an answer.
    CloseOpenBox();
    if (m_bFinished)
    {
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    }
    else
    {
        m_bClosePending = true;
    }
}

// Unlike OnWndNotify this posts WM_CLOSE even during a run, so OnClose cancels it; the pending
// flag then closes the window once the worker is done.
void CBRProcessWindow::OnSessionEnd()
{
    CloseOpenBox();
    m_bClosePending = true;
    PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

void CBRProcessWindow::CancelOrClose()
{
    if (!m_pProcessor->IsRunning())
    {
        EndDialog(0);
        return;
    }
    // The window stays open after a cancel, since the worker may still be inside Packhold. The
    // button and the close item are disabled against a second request, and m_bStopRequested makes
    // the worker's end message close the window.
    m_bStopRequested = true;
    EnableCtrl(m_pCancel, FALSE);
    EnableCloseItem(m_hWnd, FALSE);
    static_cast<void>(m_pProvider->Cancel());
}

// The static entry given to Create; pUser is the window passed there. A call without a window or a
// record is answered with 0.
std::int32_t CBRProcessWindow::BRCallbackProc(void* pUser, std::int32_t lCode, std::int32_t lValue,
                                              const BRProgressRecord* pRecord)
{
    auto* window = static_cast<CBRProcessWindow*>(pUser);
    if (!window || !pRecord)
    {
        return 0;
    }
    return window->OnCallback(lCode, lValue, *pRecord);
}

// Runs on the worker thread, so it touches no control and reaches the UI thread only by posted
// messages. The return value goes back to Packhold: 0 for everything but a file question, whose
// answer is the user's.
std::int32_t CBRProcessWindow::OnCallback(std::int32_t lCode, std::int32_t lValue,
                                          const BRProgressRecord& record)
{
    // A file's result carries no progress, nor does an interrupted restore's end.
    if (lCode == enumBRCallback_FileResult || lCode == enumBRCallback_InterruptedFileResult)
    {
        std::lock_guard guard(m_progressLock);
        // The files of an earlier, interrupted restore go into a record of their own, so they
        // cannot mix with the results of this run. A nonzero lValue means restored, zero means
        // kept.
        BRRunEnd& end = lCode == enumBRCallback_FileResult ? m_end : m_interrupted;
        (lValue ? end.restored : end.kept).emplace_back(record.wszFilePath);
        return 0;
    }
    if (lCode == enumBRCallback_InterruptedEnd)
    {
        {
            std::lock_guard guard(m_progressLock);
            m_interrupted.lMode = enumBROperation_Restore;
            m_interrupted.bInterrupted = true;
            m_interrupted.TakeEnd(record);
        }
        WorkerRequest request;
        static_cast<void>(AskUiThread(kMsgInterrupted, request));
        return 0;
    }
    {
        std::lock_guard guard(m_progressLock);
        // The end is stored before the run-end message is posted further down, so its handler
        // finds the complete record.
        if (lCode == enumBRCallback_Finish)
        {
            m_end.TakeEnd(record);
        }
        m_fPercent = record.fPercent;
        m_ulMsLeft = record.ulMsLeft;
        // At most one progress message is in the queue. If 200 callbacks come before the UI thread
        // gets to it, it handles one message and sees the newest values. A failed post leaves the
        // flag false, and the next callback tries again.
        if (!m_bProgressPosted)
        {
            m_bProgressPosted = PostMessageW(m_hWnd, kMsgProgress, 0, 0) != 0;
        }
    }
    switch (lCode)
    {
    case enumBRCallback_Start:
        BRMgtDebug(u"Get Backup And Restore Start callback");
        PostMessageW(m_hWnd, kMsgBegin, 0, 0);
        return 0;
    case enumBRCallback_Finish:
    {
        BRMgtDebug(u"Get Backup And Restore Finish callback");
        // The run stays running until the UI thread has handled its end, so
        // a Cancel meanwhile waits for it instead of closing before the
        // rebuild after a restore. A restore's history is written before
        // Packhold goes on, so that it keeps its record until then.
        WorkerRequest request;
        static_cast<void>(AskUiThread(WM_TSY_BR_RUN_END, request));
        BRMgtDebug(u"Exit Backup And Restore callback");
        return 0;
    }
    case enumBRCallback_FileQuery:
    {
        WorkerRequest request;
        request.path = record.wszFilePath;
        return AskUiThread(kMsgFileQuery, request);
    }
    default:
        return 0;
    }
}

// Runs on the UI thread. The records shared with the worker are copied under the lock and used
// after its release, so that writing logs or updating controls does not hold up a callback.
bool CBRProcessWindow::OnUserMessage(UINT message, WPARAM, LPARAM lParam)
{
    switch (message)
    {
    case kMsgBegin:
        BeginProgress();
        return true;
    case kMsgProgress:
    {
        float percent = 0;
        std::uint32_t ms = 0;
        {
            std::lock_guard guard(m_progressLock);
            percent = m_fPercent;
            ms = m_ulMsLeft;
            // Cleared in the same locked step as the copy: a value stored later finds the flag
            // false and posts a new message.
            m_bProgressPosted = false;
        }
        UpdateProgress(percent, ms);
        return true;
    }
    case WM_TSY_BR_RUN_END:
    {
        BRRunEnd end;
        {
            std::lock_guard guard(m_progressLock);
            end = m_end;
        }
        if (end.lMode == enumBROperation_Restore)
        {
            WriteHistory(end);
        }
        // The history is written before this answer and the rebuild runs after it, so the worker
        // waits for the log but not for FinishProgress.
        Answer(*reinterpret_cast<WorkerRequest*>(lParam), 0);
        FinishProgress();
        return true;
    }
    case kMsgInterrupted:
    {
        BRRunEnd interrupted;
        {
            std::lock_guard guard(m_progressLock);
            interrupted = m_interrupted;
        }
        WriteHistory(interrupted);
        // An earlier restore that was completed now has changed the phone too, so the rebuild and
        // the refresh are due even when this window runs a backup.
        if (interrupted.Done())
        {
            m_bPhoneRestored = true;
            m_bRefreshMain = true;
        }
        Answer(*reinterpret_cast<WorkerRequest*>(lParam), 0);
        return true;
    }
    case kMsgFileQuery:
        AnswerFileQuery(*reinterpret_cast<WorkerRequest*>(lParam));
        return true;
    case WM_TSY_BR_FINISHED:
        // The worker is done; a run Packhold never finished (a refused
        // Init) reaches the same state as one it did.
        if (m_pProcessor && m_pProcessor->IsRunning())
        {
            BRMgtDebug(u"BR CBRProcessWindow: the run ended without a finish from Packhold");
            ShowFinished();
            m_pProcessor->MarkFinished();
        }
        m_bFinished = true;
        if (m_bStopRequested || m_bClosePending)
        {
            PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        }
        return true;
    default:
        return false;
    }
}

void CBRProcessWindow::SetProgressLine(const std::u16string& text)
{
    m_strProgress = text;
    SetCtrlText(m_pProgressLine, enumStaticProp_Text, text);
}

void CBRProcessWindow::SetOperationLine(const std::u16string& text)
{
    m_strOperation = text;
    SetCtrlText(m_pOperation, enumStaticProp_Text, text);
}

// Splits the time left into hours, minutes and seconds and leaves out leading units that are zero.
// Seconds are rounded up, so the last fraction does not read as 0: 3725400 ms is 3725.4 s, giving
// 1 h, 2 min and ceil(5.4) = 6 s.
std::u16string CBRProcessWindow::TimeText(std::uint32_t ulMs) const
{
    const double x = ulMs / 1000.0;
    const int h = static_cast<int>(std::floor(x / 3600));
    const int m = static_cast<int>(std::floor((x - 3600.0 * h) / 60));
    const int s = static_cast<int>(std::ceil(x - 3600.0 * h - 60.0 * m));
    if (h > 0)
    {
        return Limited(platform::base::Format(ResText(151).c_str(), h, m, s), kLongestText);
    }
    if (m > 0)
    {
        return Limited(platform::base::Format(ResText(153).c_str(), m, s), kLongestText);
    }
    return Limited(platform::base::Format(ResText(154).c_str(), s), kLongestText);
}

// Changes the display at most once per clock second; values in between are dropped, not queued.
// The final state does not depend on this, because ShowFinished sets the bar and the line itself.
// The percentage is cut, so 99.9 shows as 99.
void CBRProcessWindow::UpdateProgress(float fPercent, std::uint32_t ulMs)
{
    const long long now = static_cast<long long>(std::time(nullptr));
    if (now - m_llLastUpdate < 1)
    {
        return;
    }
    m_llLastUpdate = now;
    m_nPos = static_cast<int>(fPercent);
    if (m_pProgressBar)
    {
        static_cast<void>(m_pProgressBar->SetProperty(enumProgressBarProp_Pos, &m_nPos, 0));
    }
    const std::u16string percent =
        Limited(platform::base::Format(ResText(445).c_str(), m_nPos), kLongestText);
    SetProgressLine(platform::base::Format(u"%s - %s", percent.c_str(), TimeText(ulMs).c_str()));
}

void CBRProcessWindow::BeginProgress()
{
    // Starts the one-second spacing of UpdateProgress, so a progress value arriving in this same
    // second is not shown.
    m_llLastUpdate = static_cast<long long>(std::time(nullptr));
    if (m_pProgressBar)
    {
        const DWORD smooth = 1;
        const ProgressRangeValue range{0, 100};
        const INT start = 0;
        static_cast<void>(m_pProgressBar->SetProperty(enumProgressBarProp_StyleKind, &smooth, 0));
        static_cast<void>(m_pProgressBar->SetProperty(enumProgressBarProp_Range, &range, 0));
        static_cast<void>(m_pProgressBar->SetProperty(enumProgressBarProp_Pos, &start, 0));
    }
}

// Puts the window in its final state, from FinishProgress or, when no finish came, from the
// worker's end message. The flag lets only the first call through.
void CBRProcessWindow::ShowFinished()
{
    if (m_bFinishShown)
    {
        return;
    }
    m_bFinishShown = true;
    BRRunEnd end;
    {
        std::lock_guard guard(m_progressLock);
        end = m_end;
    }
    m_nPos = end.Position();
    if (m_pProgressBar)
    {
        static_cast<void>(m_pProgressBar->SetProperty(enumProgressBarProp_Pos, &m_nPos, 0));
    }
    if (end.Done())
    {
        if (m_pProcessor)
        {
            // Done before the callers mark the processor finished, so whoever sees the run as no
            // longer running also gets the right answer from EndedWhole.
            m_pProcessor->MarkWhole();
        }
        const std::u16string percent =
            Limited(platform::base::Format(ResText(445).c_str(), 100), kLongestText);
        SetProgressLine(platform::base::Format(u"%s - %s", percent.c_str(), TimeText(0).c_str()));
    }
    else
    {
        const BRRunEndTexts texts = DescribeRunEnd(m_pResModule, end);
        SetOperationLine(Limited(texts.title, kLongestText));
        SetProgressLine(Limited(texts.progress, kLongestText));
        m_strResult = Limited(texts.result, kLongestText);
        SetCtrlText(m_pResultLine, enumStaticProp_Text, m_strResult);
    }
    // The cancel button becomes the closing button: CancelOrClose ends the dialog once IsRunning
    // is false. It is enabled again here because a cancel had disabled it.
    SetCtrlText(m_pCancel, enumButtonProp_Text, ResText(114));
    EnableCtrl(m_pCancel, TRUE);
    // Return closes the window once the run is over, never cancels it.
    static_cast<void>(MakeDefaultButton(m_pCancel));
    EnableCloseItem(m_hWnd, TRUE);
}

void CBRProcessWindow::FinishProgress()
{
    if (m_pProcessor)
    {
        // The rebuild comes before MarkFinished. Until that call a click on the button counts as a
        // cancel, so the window cannot close with the media lists still describing the phone
        // before the restore.
        if (m_bPhoneRestored)
        {
            CreatePCMediaMgts();
            if (CurrentDevice())
            {
                CreateDeviceMediaMgts();
            }
            else
            {
                DestoryShelverDev();
            }
            RefreshAllDataProviders();
        }
        ShowFinished();
        m_pProcessor->MarkFinished();
    }
    // The worker posts WM_TSY_BR_FINISHED once it is done, after this.
}

// Posts the request and blocks the worker until Answer is called. It must not be called on the UI
// thread, which would then wait for itself. If the message cannot be posted no answer would ever
// come, so it returns 1 at once, the value that also stands for stopping at a file question.
std::int32_t CBRProcessWindow::AskUiThread(UINT message, WorkerRequest& request)
{
    if (!PostMessageW(m_hWnd, message, 0, reinterpret_cast<LPARAM>(&request)))
    {
        return 1;
    }
    std::unique_lock lock(request.lock);
    // The condition is tested before sleeping as well, so an answer given before the worker gets
    // here is not missed.
    request.done.wait(lock, [&] { return request.answered; });
    return request.answer;
}

void CBRProcessWindow::Answer(WorkerRequest& request, std::int32_t answer)
{
    // The notification is given while the lock is held. Otherwise the worker could see answered,
    // return and destroy the request with its condition variable before notify_all ran.
    std::lock_guard lock(request.lock);
    request.answer = answer;
    request.answered = true;
    request.done.notify_all();
}

void CBRProcessWindow::WriteHistory(const BRRunEnd& end)
{
    // A record without a finish has no outcome or counts to report, so nothing is logged for it.
    if (end.bFinished)
    {
        WriteRestoreHistory(m_pResModule, end);
    }
}

// Asks the user about one file while the worker waits. Only the file name is shown, not its path,
// and the text is cut to 1300 units.
void CBRProcessWindow::AnswerFileQuery(WorkerRequest& request)
{
    const std::u16string name = std::filesystem::path(request.path).filename().u16string();
    const std::u16string format = ResText(m_lMode == enumBROperation_Restore ? 538 : 537);
    const std::u16string message =
        Limited(platform::base::Format(format.c_str(), name.c_str()), kLongestQuery);
    MsgBoxParams params{};
    InitMsgBoxParams(&params);
    params.hOwner = m_hWnd;
    params.pResModule = m_pResModule;
    params.dwButtons = 2;
    params.dwIcon = 1;
    const std::u16string caption = ResText(453);
    CMsgBoxWnd box(&params, caption.c_str(), message.c_str());
    // Points at the local box only while it is shown; it is cleared before the box goes out of
    // scope.
    m_pMsgBox = &box;
    box.ShowModal();
    m_pMsgBox = nullptr;
    std::int32_t answer = 0;
    // Only result 1 lets the run go on, with answer 0. Every other way out, such as the box being
    // closed from outside, answers 1 and counts as a stop, so the window is locked as in
    // CancelOrClose and closes when the worker is done.
    if (box.GetResult() != 1)
    {
        m_bStopRequested = true;
        EnableCtrl(m_pCancel, FALSE);
        EnableCloseItem(m_hWnd, FALSE);
        answer = 1;
    }
    Answer(request, answer);
}
