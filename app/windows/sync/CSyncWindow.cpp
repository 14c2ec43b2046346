/*
 * Runs a phone sync behind a window: OnInitWnd turns the user's selection into tasks and starts
 * the manager, whose callbacks come back through the static SyncCallback. Progress travels one
 * way, as snapshots queued under m_updateLock and announced to the UI thread by a posted message.
 * Questions go through AskOnUIThread, and the callback hands the answer back to the engine.
 * Cancelling and the data reload after a sync each have their own thread, and the reload ends by
 * posting WM_TSY_CLOSE_SYNC. The destructor must end both threads before the members they use go.
 */
#include "app/windows/sync/CSyncWindow.h"

#include "app/settings/ComMediaMgt.h"
#include "app/settings/DataProvider.h"
#include "app/settings/ProfileMgt.h"
#include "app/settings/ProgramLinks.h"
#include "app/sync/SyncUtils.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "app/windows/frame/FeatureHost.h"
#include "app/windows/sync/CSyncHistoryWindow.h"
#include "app/windows/sync/RichTextNote.h"
#include "app/windows/sync/SyncWindowRecords.h"
#include "lib/albumsync/TidewellRecords.h"
#include "platform/base/format.h"
#include "platform/com/bstr.h"
#include "platform/sync/event.h"
#include "platform/sync/wait.h"
#include "platform/ui/window.h"

using namespace platform::ui;

namespace
{
// Carries the callback's event code in wParam and the SyncConfirmation pointer in lParam.
constexpr UINT kMsgConfirm = 0x0400 + 271;
// An engine's notice (code 17), on its way to the UI thread.
constexpr UINT kMsgSyncNotice = 0x0400 + 272;
// The questions of a file the sync would replace or remove on the phone.
constexpr UINT kConfirmOverwriteText = 576;
constexpr UINT kConfirmDeleteText = 3916;
// A format text that takes the file first and the folder second.
constexpr UINT kConfirmFolderDeleteText = 4110;
} // namespace

CSyncWindow::CSyncWindow(CResModule* pResModule, CPopupWnd* pParent)
    : CFeatureWnd(pParent, pResModule, enumWndType_Sync),
      m_pRecords(std::make_unique<SyncWindowRecords>())
{
}

CSyncWindow::~CSyncWindow()
{
    {
        // A window that goes mid-sync releases a waiting question with its default.
        std::lock_guard guard(m_updateLock);
        // From here on Queue drops updates, so none is posted to a window that is going.
        m_bClosing = true;
    }
    // Comes before the cancel and the joins: a callback still waiting for its answer would keep
    // the sync from ending while this thread waits for it.
    ReleaseQuestion();
    if (m_pManager && m_pManager->GetState() == enumSyncState_Running)
    {
        static_cast<void>(m_pManager->Cancel());
    }
    if (m_cancelThread.joinable())
    {
        // The cancel thread works on a raw pointer to the manager, so it must end before
        // m_pManager is reset. Destroying a std::thread that is still joinable would also
        // terminate the program.
        m_cancelThread.join();
    }
    if (m_loadThread.joinable())
    {
        m_loadThread.join();
    }
    // The manager holds this window's address as callback data, so it goes while the members are
    // still alive. The history session is written after it.
    m_pManager.reset();
    CSyncHistoryWindow::WriteSessionToLog(m_pResModule);
}

// Returns TRUE only once the manager has started. An empty selection, a refused task or a failed
// start returns FALSE before the state changes or the parent is told of a sync.
BOOL CSyncWindow::OnInitWnd()
{
    SyncMgtInfo(u"CSyncWindow::OnInitWnd enter");
    m_uiThread = std::this_thread::get_id();
    CFeatureWnd::OnInitWnd();
    CreateControls();
    m_pManager = std::make_unique<CSyncManager>();
    // Begun before Start, so that what the sync records falls into this session.
    CHistoryManager::GetInstance()->BeginSession();
    m_pManager->SetCallback(&CSyncWindow::SyncCallback, reinterpret_cast<std::uintptr_t>(this));
    const std::vector<SyncTask> tasks = BuildSyncTasks(ReadSyncSelection());
    if (tasks.empty())
    {
        SyncMgtInfo(u"CSyncWindow::OnInitWnd: nothing to sync");
        return FALSE;
    }
    for (const SyncTask& task : tasks)
    {
        if (!m_pManager->AddTask(&task))
        {
            return FALSE;
        }
    }
    if (!m_pManager->Start())
    {
        return FALSE;
    }
    SetCtrlText(m_pButton, enumButtonProp_Text, ResText(117));
    EnableCtrl(m_pButton, TRUE);
    m_nState = enumSyncWnd_Syncing;
    if (m_pParent && m_pParent->m_hWnd)
    {
        PostMessageW(m_pParent->m_hWnd, WM_TSY_SYNC_HISTORY_CHANGED, 1, 0);
    }
    SyncMgtInfo(u"CSyncWindow::OnInitWnd leave");
    return TRUE;
}

void CSyncWindow::OnUninitWnd()
{
    SyncMgtInfo(u"CSyncWindow::OnUninitWnd");
    if (m_pParent && m_pParent->m_hWnd)
    {
        PostMessageW(m_pParent->m_hWnd, TSY_SYNCCOMPLETED_MESSAGE, 0, 0);
    }
    CFeatureWnd::OnUninitWnd();
}

std::int32_t CSyncWindow::GetResultCode()
{
    return m_pManager ? m_pManager->GetResultCode() : 0;
}

// The button's event is consumed in every state, but it cancels only while syncing, so a second
// click does nothing more.
bool CSyncWindow::OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue)
{
    if (dwEventId == kEventSyncButton)
    {
        if (m_nState == enumSyncWnd_Syncing)
        {
            CancelSync();
        }
        return true;
    }
    return CFeatureWnd::OnCtrlEvent(dwEventId, dwValue);
}

// Lets the window go only when the manager has finished and the reload thread was started and is
// done. Closing in mid-sync therefore asks for a cancel and returns false. The thread stays
// joinable after its work until the destructor joins it, so joinable here means it was started.
bool CSyncWindow::OnClose()
{
    EnableCloseItem(m_hWnd, FALSE);
    if (!m_pManager || m_pManager->GetState() != enumSyncState_Finished)
    {
        if (m_nState == enumSyncWnd_Syncing)
        {
            CancelSync();
        }
        return false;
    }
    return m_loadThread.joinable() && m_bLoadDone;
}

void CSyncWindow::OnWndNotify(DWORD, DWORD, DWORD)
{
    if (m_pOpenBox)
    {
        // An open box is ended first, so that its question does not stay up over the cancel.
        m_pOpenBox->EndDialog(0);
    }
    if (m_hWnd)
    {
        PostMessageW(m_hWnd, WM_TSY_CANCEL_SYNC, 0, 0);
    }
}

// The first call during a running sync starts the cancel thread and moves to CancelRequested. A
// second call finds that thread joinable, falls through to the state check and returns. If the
// manager is not running and no cancel was requested, the window goes straight to Finished.
void CSyncWindow::CancelSync()
{
    EnableCloseItem(m_hWnd, FALSE);
    if (m_pManager && m_pManager->GetState() == enumSyncState_Running && !m_cancelThread.joinable())
    {
        CSyncManager* manager = m_pManager.get();
        // Cancel runs off the UI thread, which keeps handling messages meanwhile, including
        // questions the sync still asks.
        m_cancelThread = std::thread([manager] { static_cast<void>(manager->Cancel()); });
        SetCtrlText(m_pButton, enumButtonProp_Text, ResText(117));
        EnableCtrl(m_pButton, FALSE);
        m_nState = enumSyncWnd_CancelRequested;
        return;
    }
    if (m_nState == enumSyncWnd_CancelRequested)
    {
        return;
    }
    SetCtrlText(m_pButton, enumButtonProp_Text, ResText(128));
    EnableCtrl(m_pButton, FALSE);
    m_nState = enumSyncWnd_Finished;
}

void CSyncWindow::SyncCallback(std::uintptr_t userData, std::int32_t code, std::intptr_t a,
                               std::intptr_t b)
{
    if (auto* window = reinterpret_cast<CSyncWindow*>(userData))
    {
        window->OnCallback(code, a, b);
    }
}

// Touches no control itself: what the window must show goes through Queue or AskOnUIThread.
// Pointers passed in a and b belong to the caller and are used during the call.
void CSyncWindow::OnCallback(std::int32_t code, std::intptr_t a, std::intptr_t b)
{
    Update update;
    update.code = code;
    switch (code)
    {
    case enumSyncCallback_Prepared:
    case enumSyncCallback_SyncOver:
        Queue(update);
        break;
    case enumSyncCallback_Progress:
    case enumSyncCallback_CurrentItem:
    case enumSyncCallback_TotalCount:
    case enumSyncCallback_DoneCount:
    case enumSyncCallback_RemainingTime:
    {
        // The manager's lock is held while the engine is read, so all fields come from the same
        // engine. Without a current engine the update is still queued, with its default values.
        std::lock_guard guard(m_pManager->GetLock());
        if (CBaseSyncEngine* engine = m_pManager->CurrentEngine())
        {
            update.progress = engine->GetProgress();
            update.itemKind = engine->GetMediaKind();
            update.phase = engine->GetOperation();
            update.done = engine->GetDoneCount();
            update.total = engine->GetTotalCount();
            update.seconds = engine->GetRemainingTime();
        }
        Queue(update);
        break;
    }
    case enumSyncCallback_TaskStart:
        update.taskType = m_pManager->GetCurrentTaskType();
        Queue(update);
        break;
    case enumSyncCallback_TaskEnd:
        SyncMgtDebug(u"CSyncWindow::SyncEnd");
        break;
    case enumSyncCallback_Question:
        if (b != 0)
        {
            // A confirmation of the album sync engine's: its answer goes back
            // through b. A window that goes meanwhile lets nothing of the
            // phone be deleted or replaced.
            auto* confirmation = reinterpret_cast<SyncConfirmation*>(b);
            confirmation->lAnswer = AskOnUIThread(kMsgConfirm, static_cast<WPARAM>(a), b, 0);
        }
        else
        {
            static_cast<void>(AskOnUIThread(WM_TSY_SYNC_QUERY, 0));
        }
        break;
    case enumSyncCallback_RichToPlain:
    case enumSyncCallback_PlainToRich:
        if (a != 0 && b != 0)
        {
            const auto* text = reinterpret_cast<const WCHAR*>(a);
            const std::u16string result =
                code == enumSyncCallback_RichToPlain ? RtfToPlainText(text) : PlainTextToRtf(text);
            // An empty result leaves the caller's string as it was. Otherwise the caller receives
            // a new BSTR, which is its to free.
            if (!result.empty())
            {
                *reinterpret_cast<BSTR*>(b) = platform::com::SysAllocStringLen(
                    result.data(), static_cast<UINT>(result.size()));
            }
        }
        break;
    case enumSyncCallback_ImportedMusicName:
        if (a != 0 && b > 0)
        {
            const std::u16string text = ResText(499);
            // b is the buffer's size in characters, and the strict comparison keeps room for the
            // terminator: a size of 10 takes at most 9 characters. A longer text leaves the buffer
            // untouched.
            if (text.size() < static_cast<std::size_t>(b))
            {
                auto* buffer = reinterpret_cast<WCHAR*>(a);
                std::copy(text.begin(), text.end(), buffer);
                buffer[text.size()] = u'\0';
            }
        }
        break;
    case enumSyncCallback_Notice:
        if (a != 0)
        {
            if (std::optional<std::u16string> text =
                    NoticeText(*reinterpret_cast<const SyncNotice*>(a)))
            {
                {
                    // The inner block releases the lock before AskOnUIThread waits. The destructor
                    // takes the same lock, so holding it across the question could block both
                    // sides.
                    std::lock_guard guard(m_updateLock);
                    m_strNotice = std::move(*text);
                }
                static_cast<void>(AskOnUIThread(kMsgSyncNotice, 0));
            }
        }
        break;
    case enumSyncCallback_YesNo:
        if (a != 0 && b != 0)
        {
            // Only the emptied phone's question is more than its byte.
            const BYTE kind = *reinterpret_cast<const BYTE*>(a);
            const std::int32_t synced = kind == enumSyncQuestion_EmptyPhone
                                            ? reinterpret_cast<const SyncQuestion*>(a)->lSynced
                                            : 0;
            *reinterpret_cast<BYTE*>(b) =
                AskOnUIThread(WM_TSY_SYNC_ASK, kind, synced, DefaultAnswerOf(kind));
        }
        break;
    default:
        break;
    }
}

void CSyncWindow::Queue(const Update& update)
{
    std::lock_guard guard(m_updateLock);
    if (m_bClosing)
    {
        return;
    }
    // Only the update that finds the queue empty posts a message. Three updates queued before the
    // UI thread gets to them cause one post, so ApplyUpdates must take everything that is queued.
    const bool post = m_updates.empty();
    m_updates.push_back(update);
    if (post && m_hWnd)
    {
        PostMessageW(m_hWnd, kMsgSyncUpdate, 0, 0);
    }
}

bool CSyncWindow::OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case kMsgSyncUpdate:
        ApplyUpdates();
        return true;
    case WM_TSY_SYNC_QUERY:
        ShowNotice();
        return true;
    case WM_TSY_SYNC_ASK:
    {
        // Starts as the kind's default, so a box that leaves it untouched gives the same answer as
        // a released question.
        BYTE answer = DefaultAnswerOf(static_cast<BYTE>(wParam));
        if (wParam == enumSyncQuestion_EmptyPhone)
        {
            ShowEmptyPhoneQuestion(static_cast<std::int32_t>(lParam), &answer);
        }
        else
        {
            ShowQuestion(571, 572, 573, &answer);
        }
        Answer(answer);
        return true;
    }
    case kMsgSyncNotice:
        ShowSyncNotice();
        // The value is ignored by the callback; answering lets it go on once the notice has been
        // shown.
        Answer(1);
        return true;
    case kMsgConfirm:
    {
        BYTE answer = 1;
        const auto* confirmation = reinterpret_cast<const SyncConfirmation*>(lParam);
        // The folder text needs both names, and an empty folder counts as none. A deletion without
        // a folder thus gets text 3916, and any other event gets the overwrite text 576.
        if (static_cast<std::intptr_t>(wParam) == DA_EVENT_TIDEWELL_CONFIRMDELETE &&
            confirmation != nullptr && confirmation->pszFile != nullptr &&
            confirmation->pszFolder != nullptr && *confirmation->pszFolder != u'\0')
        {
            // It names the file and the folder it left, as the photo and
            // video pages call it.
            AskInBox(platform::base::Format(ResText(kConfirmFolderDeleteText).c_str(),
                                            confirmation->pszFile, confirmation->pszFolder),
                     {114, 117, 1}, &answer);
        }
        else
        {
            ShowQuestion(static_cast<std::intptr_t>(wParam) == DA_EVENT_TIDEWELL_CONFIRMDELETE
                             ? kConfirmDeleteText
                             : kConfirmOverwriteText,
                         0, 114, &answer);
        }
        Answer(answer);
        return true;
    }
    case WM_TSY_CLOSE_SYNC:
        EnableCloseItem(m_hWnd, TRUE);
        EndDialog(0);
        return true;
    case WM_TSY_CANCEL_SYNC:
        // This message is posted, so the state may have changed before it arrives; a cancel
        // already requested or a finished sync is left alone.
        if (m_nState == enumSyncWnd_Syncing)
        {
            CancelSync();
        }
        return true;
    default:
        return false;
    }
}

void CSyncWindow::StartLoadData()
{
    EnableCloseItem(m_hWnd, FALSE);
    ShowWorkBegun();
    if (m_pButton)
    {
        m_pButton->Show(FALSE);
    }
    SetTitle(539);
    // A second call starts no second reload. Assigning to a thread that is still joinable would
    // terminate the program.
    if (!m_loadThread.joinable())
    {
        try
        {
            m_loadThread = std::thread([this] { LoadDataProc(); });
        }
        catch (const std::system_error&)
        {
            SyncMgtError(u"CSyncWindow: the data-load thread does not start");
        }
    }
}

// Runs on m_loadThread. Without a host or its event the reload goes ahead without waiting; whether
// it reloads or gives up after the wait, it marks itself done and asks the window to close.
void CSyncWindow::LoadDataProc()
{
    SyncMgtInfo(u"CSyncWindow::LoadDataProc Start");
    IFeatureHost* host = GetFeatureHost();
    HANDLE uiUpdate = host ? host->UIUpdateEvent() : nullptr;
    // Never beside a rebuild that holds the event: past the bound the
    // window closes without its reload, and the main window's refresh after
    // the sync takes the changes in once that rebuild has ended.
    if (uiUpdate && platform::sync::WaitForSingleObject(
                        uiUpdate, static_cast<DWORD>(m_uiUpdateWait.count())) != WAIT_OBJECT_0)
    {
        SyncMgtInfo(u"CSyncWindow::LoadDataProc: no UI update end within %d ms, no reload",
                    static_cast<int>(m_uiUpdateWait.count()));
    }
    else
    {
        if (uiUpdate)
        {
            // Unsignalled for the length of the reload, so others that wait for this event hold
            // off until SetEvent below.
            platform::sync::ResetEvent(uiUpdate);
        }
        CreatePCMediaMgts();
        if (!CurrentDevice())
        {
            DestoryShelverDev();
        }
        else if (CProfileMgt* profiles = CProfileMgt::GetInstance())
        {
            // Held over both the selection and the rebuild, so the profile cannot be switched in
            // between by code that takes this lock. The two flags are not used: the device's
            // managers are rebuilt whether or not the profile changed.
            std::lock_guard guard(profiles->GetLock());
            bool changed = false;
            bool found = false;
            static_cast<void>(profiles->SelectProfile(&changed, &found));
            CreateDeviceMediaMgts();
        }
        RefreshAllDataProviders();
        if (uiUpdate)
        {
            platform::sync::SetEvent(uiUpdate);
        }
    }
    // Set before the post, because OnClose refuses to close until it is true.
    m_bLoadDone = true;
    PostMessageW(m_hWnd, WM_TSY_CLOSE_SYNC, 0, 0);
    SyncMgtInfo(u"CSyncWindow::LoadDataProc Exit");
}
