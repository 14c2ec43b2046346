#include "app/windows/sync/CSyncWindow.h"

#include "app/settings/ComMediaMgt.h"
#include "app/settings/DataProvider.h"
#include "app/settings/ProfileMgt.h"
#include "app/settings/ProgramLinks.h"
#include "app/sync/SyncUtils.h"
#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNPanel.h"
#include "app/ui/controls/CNProgressBar.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/support/Placeholders.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/UIMetrics.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "app/windows/frame/FeatureHost.h"
#include "app/windows/sync/CSyncHistoryWindow.h"
#include "app/windows/sync/RichTextNote.h"
#include "app/windows/sync/TextCut.h"
#include "app/windows/sync/TimeLeft.h"
#include "lib/albumsync/TidewellRecords.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/proc/process_snapshot.h"
#include "platform/sync/event.h"
#include "platform/sync/wait.h"
#include "platform/ui/controls/static.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cmath>

using namespace platform::ui;

namespace
{
constexpr NotifyBinding kButtonBinding[] = {{0, kEventSyncButton}, {0, 0}};
constexpr UINT kMsgConfirm = 0x0400 + 271;
// The contacts sync's notice of a book it did not sync with, and its texts by
// kind (1 to 5; 4, a sync moved to a newly chosen book, is told in the
// history alone).
constexpr UINT kMsgBookNotice = 0x0400 + 272;
constexpr UINT kBookNoticeTexts[] = {4302, 4303, 4304, 0, 4311};
// The questions of a file the sync would replace or remove on the phone.
constexpr UINT kConfirmOverwriteText = 576;
constexpr UINT kConfirmDeleteText = 3916;
constexpr UINT kConfirmFolderDeleteText = 4110;
// The question of a phone that reports no contact: what it found, what each
// answer does, and the answers (delete on the PC, keep, the default).
constexpr UINT kEmptyPhoneTextId = 3950;
constexpr UINT kEmptyPhoneAnswersTextId = 3951;
constexpr UINT kEmptyPhoneDeleteTextId = 3952;
constexpr UINT kEmptyPhoneKeepTextId = 3953;
constexpr DWORD kPictureStyle = 0xE;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr std::size_t kLongestText = 259;
constexpr std::size_t kLongestMessage = 2048;
constexpr std::int32_t kWaitMs = 15000;
constexpr std::int32_t kContactsMode = 4;
constexpr std::int32_t kAnyVolume = static_cast<std::int32_t>(0xFFFFFFFF);
// The pictures of the phases 0 to 3, in the order they are made.
constexpr UINT kPhaseImages[4] = {142, 139, 138, 140};

std::u16string MusicLinkLibrary()
{
    return ReadStringSetting(enumConfigurationKind_Profile, u"MusicLinkLibrary");
}

// The status text of an item kind and phase; 0 leaves the line as it is.
UINT StatusTextId(std::int32_t kind, std::int32_t phase)
{
    static constexpr UINT kIds[5][2] = {{137, 142}, {136, 141}, {139, 144}, {140, 145}, {353, 147}};
    if (kind < 0 || kind > 4)
    {
        return 0;
    }
    return phase == 2 ? kIds[kind][1] : kIds[kind][0];
}

UINT TaskTitleId(std::int32_t type)
{
    switch (type)
    {
    case enumSyncTask_Media:
        return 333;
    case enumSyncTask_Contacts:
        return 334;
    case enumSyncTask_Fitness:
        return 699;
    case enumSyncTask_Wait:
        return 405;
    case enumSyncTask_ModeSwitch:
        return 332;
    default:
        return 133;
    }
}
} // namespace

struct SyncWindowRecords
{
    StaticCreateParams left, phase[4], right, title, status, count;
    PanelCreateParams pictures, bottom;
    ProgressBarCreateParams bar;
    ButtonCreateParams button;
};

std::vector<SyncTask> BuildSyncTasks(const SyncSelection& s)
{
    std::vector<SyncTask> tasks;
    if (s.bMedia)
    {
        tasks.push_back({enumSyncTask_Media, 0, 0, false});
    }
    if (s.bContacts)
    {
        tasks.push_back({enumSyncTask_ModeSwitch, kContactsMode, kAnyVolume, false});
        tasks.push_back({enumSyncTask_Contacts, 0, 0, false});
        tasks.push_back({enumSyncTask_ModeSwitch, s.lDeviceMode, s.lVolumeType, false});
    }
    if (s.bMedia && s.bLibraryWait && !s.bContacts && s.bPlayerRunning)
    {
        tasks.push_back({enumSyncTask_Wait, kWaitMs, 0, false});
    }
    if (s.bFitness)
    {
        tasks.push_back({enumSyncTask_Fitness, 0, 0, false});
    }
    return tasks;
}

bool IsWmpLibraryInUse()
{
    return platform::base::EqualsNoCase(MusicLinkLibrary(), u"WindoweMediaPlayer") &&
           platform::proc::IsProcessRunning(u"wmplayer.exe");
}

bool IsLibraryPlayerRunning()
{
    const std::u16string library = MusicLinkLibrary();
    if (platform::base::EqualsNoCase(library, u"iTunes"))
    {
        return platform::proc::IsProcessRunning(u"iTunes.exe");
    }
    if (platform::base::EqualsNoCase(library, u"WindoweMediaPlayer"))
    {
        return platform::proc::IsProcessRunning(u"wmplayer.exe");
    }
    return false;
}

namespace
{
std::atomic<ContactsChoiceQuery> g_contactsChoice{nullptr};

bool ContactsChosen()
{
    const ContactsChoiceQuery query = g_contactsChoice.load();
    return query != nullptr && query();
}
} // namespace

void SetContactsChoiceQuery(ContactsChoiceQuery query)
{
    g_contactsChoice = query;
}

SyncSelection ReadSyncSelection()
{
    SyncSelection s;
    for (INT32 code : {0, 1, 2, 5})
    {
        if (CBaseDataProvider* provider = GetDataProvider(code);
            provider && provider->SyncThisKind())
        {
            s.bMedia = true;
        }
    }
    s.bContacts = ContactsChosen();
    IDeviceMgtLink* devices = GetDeviceMgtLink();
    s.bFitness = devices && devices->IsQuillonPhone();
    CBaseDataProvider* music = GetDataProvider(1);
    s.bLibraryWait = music && music->SyncThisKind() && music->ImportFromPhone();
    s.bPlayerRunning = s.bMedia && s.bLibraryWait && IsLibraryPlayerRunning();
    IFeatureHost* host = GetFeatureHost();
    s.lDeviceMode = host ? host->CurrentDeviceMode() : 0;
    if (CProfileMgt* profiles = CProfileMgt::GetInstance())
    {
        s.lVolumeType = profiles->GetCurrentVolumeType();
    }
    return s;
}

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
        m_bClosing = true;
    }
    ReleaseQuestion();
    if (m_pManager && m_pManager->GetState() == enumSyncState_Running)
    {
        static_cast<void>(m_pManager->Cancel());
    }
    if (m_cancelThread.joinable())
    {
        m_cancelThread.join();
    }
    if (m_loadThread.joinable())
    {
        m_loadThread.join();
    }
    m_pManager.reset();
    CSyncHistoryWindow::WriteSessionToLog(m_pResModule);
}

void CSyncWindow::CreateControls()
{
    const int W = ClientWidth();
    const int H = ClientHeight();
    SyncWindowRecords& r = *m_pRecords;
    COLORREF grey = 0xF0F0F0;
    GetWndProperty(enumWndProp_BkColor, &grey);
    SetBackground(kWhite);
    r.left = {137, kPictureStyle, 0, 0, 128, 128, 0};
    for (int i = 0; i < 4; ++i)
    {
        r.phase[i] = {kPhaseImages[i], kPictureStyle, 0, 0, 96, 96, 0};
    }
    r.right = {141, kPictureStyle, 0, 0, 128, 128, 0};
    r.pictures = {1, kWhite, kWhite, 16, 18, 432, 128, 1};
    r.title = {0, SS_LEFT, 0, 0, 300, 20, 0};
    r.bar = {kProgressMarquee, 16, H - 90, W - 38, 20, 0};
    r.status = {0, SS_CENTER, 0, 148, W, 20, 0};
    r.count = {0, SS_CENTER, 0, 170, W, 20, 0};
    r.button = {114, 0, 0, 0, 88, 25, 0};
    r.bottom = {1, grey, grey, 0, H - 52, W, 52, 1};
    auto make = [this](INT type, const void* record, const NotifyBinding* bindings = nullptr)
    { return CreateControl(type, record, bindings, 0, 0, 0, m_pResModule, nullptr); };
    CBaseControl* left = make(enumCtrlType_Static, &r.left);
    // Made in the order 0, 2, 1, 3.
    for (int i : {0, 2, 1, 3})
    {
        m_pPhase[i] = make(enumCtrlType_Static, &r.phase[i]);
    }
    CBaseControl* right = make(enumCtrlType_Static, &r.right);
    CBaseControl* pictures = make(enumCtrlType_Panel, &r.pictures);
    if (pictures)
    {
        const COLORREF colors[2] = {kWhite, kWhite};
        static_cast<void>(pictures->SetProperty(enumPanelProp_Colors, colors, 0));
        auto host = [pictures](CBaseControl* control, int x, int y, int size)
        {
            if (control)
            {
                PanelHostValue value{control, x, y, size, size};
                static_cast<void>(pictures->SetProperty(enumPanelProp_HostWindow, &value, 0));
            }
        };
        host(left, 20, 0, 128);
        for (CBaseControl* phase : m_pPhase)
        {
            host(phase, 168, 16, 96);
        }
        host(right, 264, 10, 128);
    }
    m_pTitle = make(enumCtrlType_Static, &r.title);
    m_pProgress = make(enumCtrlType_ProgressBar, &r.bar);
    m_pStatus = make(enumCtrlType_Static, &r.status);
    m_pCount = make(enumCtrlType_Static, &r.count);
    m_pButton = make(enumCtrlType_Button, &r.button, kButtonBinding);
    SetStaticBackgrounds(kWhite);
    const LOGFONTW& first = g_lfRegular12[g_nFontIndex];
    const LOGFONTW& second = g_lfBold16[g_nFontIndex];
    for (CBaseControl* control : {m_pTitle, m_pCount})
    {
        if (control)
        {
            static_cast<void>(control->SetProperty(enumStaticProp_Font, &first, 0));
        }
    }
    if (m_pButton)
    {
        static_cast<void>(m_pButton->SetProperty(enumButtonProp_Font, &first, 0));
    }
    if (m_pStatus)
    {
        static_cast<void>(m_pStatus->SetProperty(enumStaticProp_Font, &second, 0));
    }
    if (m_pTitle)
    {
        static_cast<void>(m_pTitle->SetProperty(enumStaticProp_BkColor, &grey, 0));
    }
    SetMarquee(true);
    ShowPhase(0);
    CBaseControl* bottom = make(enumCtrlType_Panel, &r.bottom);
    if (bottom)
    {
        const COLORREF colors[2] = {grey, grey};
        static_cast<void>(bottom->SetProperty(enumPanelProp_Colors, colors, 0));
        for (auto [control, x, y, cx, cy] :
             {std::tuple{m_pButton, W - 110, 12, 88, 25}, std::tuple{m_pTitle, 16, 12, 300, 20}})
        {
            if (control)
            {
                PanelHostValue value{control, x, y, cx, cy};
                static_cast<void>(bottom->SetProperty(enumPanelProp_HostWindow, &value, 0));
            }
        }
    }
}

BOOL CSyncWindow::OnInitWnd()
{
    SyncMgtInfo(u"CSyncWindow::OnInitWnd enter");
    m_uiThread = std::this_thread::get_id();
    CFeatureWnd::OnInitWnd();
    CreateControls();
    m_pManager = std::make_unique<CSyncManager>();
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
        m_pOpenBox->EndDialog(0);
    }
    if (m_hWnd)
    {
        PostMessageW(m_hWnd, WM_TSY_CANCEL_SYNC, 0, 0);
    }
}

void CSyncWindow::CancelSync()
{
    EnableCloseItem(m_hWnd, FALSE);
    if (m_pManager && m_pManager->GetState() == enumSyncState_Running && !m_cancelThread.joinable())
    {
        CSyncManager* manager = m_pManager.get();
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
            const auto* notice = reinterpret_cast<const SyncNotice*>(a);
            if (notice->lKind >= 1 && notice->lKind <= 5 && kBookNoticeTexts[notice->lKind - 1])
            {
                const std::u16string chosen = notice->pszChosen ? notice->pszChosen : u"";
                const std::u16string synced = notice->pszSynced ? notice->pszSynced : u"";
                std::vector<std::u16string> names{chosen};
                if (notice->lKind == 2)
                {
                    names.insert(names.begin(), synced);
                }
                {
                    std::lock_guard guard(m_updateLock);
                    m_strNotice =
                        FormatResourceText(ResText(kBookNoticeTexts[notice->lKind - 1]), names)
                            .value_or(u"");
                }
                static_cast<void>(AskOnUIThread(kMsgBookNotice, 0));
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
    const bool post = m_updates.empty();
    m_updates.push_back(update);
    if (post && m_hWnd)
    {
        PostMessageW(m_hWnd, kMsgSyncUpdate, 0, 0);
    }
}

BYTE CSyncWindow::AskOnUIThread(UINT message, WPARAM wParam, LPARAM lParam, BYTE fallback)
{
    std::unique_lock lock(m_answerLock);
    m_bAnswer = fallback;
    {
        std::lock_guard guard(m_updateLock);
        if (m_bClosing || !PostMessageW(m_hWnd, message, wParam, lParam))
        {
            return m_bAnswer;
        }
        m_bAnswerReady = false;
    }
    m_answered.wait(lock, [this] { return m_bAnswerReady; });
    return m_bAnswer;
}

void CSyncWindow::Answer(BYTE answer)
{
    std::lock_guard lock(m_answerLock);
    m_bAnswer = answer;
    m_bAnswerReady = true;
    m_answered.notify_all();
}

void CSyncWindow::ReleaseQuestion()
{
    std::lock_guard lock(m_answerLock);
    m_bAnswerReady = true;
    m_answered.notify_all();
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
    case kMsgBookNotice:
        ShowBookNotice();
        Answer(1);
        return true;
    case kMsgConfirm:
    {
        BYTE answer = 1;
        const auto* confirmation = reinterpret_cast<const SyncConfirmation*>(lParam);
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
        if (m_nState == enumSyncWnd_Syncing)
        {
            CancelSync();
        }
        return true;
    default:
        return false;
    }
}

void CSyncWindow::ApplyUpdates()
{
    std::vector<Update> updates;
    {
        std::lock_guard guard(m_updateLock);
        updates.swap(m_updates);
    }
    m_lastUpdateThread = std::this_thread::get_id();
    for (const Update& update : updates)
    {
        Apply(update);
    }
}

void CSyncWindow::Apply(const Update& update)
{
    switch (update.code)
    {
    case enumSyncCallback_Prepared:
        if (m_pProgress)
        {
            const DWORD smooth = kProgressSmooth;
            const ProgressRangeValue range{0, 100};
            m_nPos = 0;
            SetMarquee(false);
            static_cast<void>(m_pProgress->SetProperty(enumProgressBarProp_StyleKind, &smooth, 0));
            static_cast<void>(m_pProgress->SetProperty(enumProgressBarProp_Range, &range, 0));
            static_cast<void>(m_pProgress->SetProperty(enumProgressBarProp_Pos, &m_nPos, 0));
        }
        break;
    case enumSyncCallback_Progress:
        m_nPos = static_cast<int>(std::clamp(update.progress, 0.0, 100.0));
        if (m_pProgress)
        {
            static_cast<void>(m_pProgress->SetProperty(enumProgressBarProp_Pos, &m_nPos, 0));
        }
        break;
    case enumSyncCallback_CurrentItem:
    {
        const UINT id = StatusTextId(update.itemKind, update.phase);
        if (id && id != m_nStatusId)
        {
            m_nStatusId = id;
            if (std::optional<std::u16string> text = LoadWholeString(m_pResModule, id);
                text && text->size() <= kLongestText)
            {
                SetCtrlText(m_pStatus, enumStaticProp_Text, *text);
            }
        }
        if (update.phase >= 0 && update.phase <= 3)
        {
            ShowPhase(update.phase);
        }
        break;
    }
    case enumSyncCallback_RemainingTime:
        m_bTimeKnown = true;
        m_dEstimate = update.seconds;
        m_estimateAt = std::chrono::steady_clock::now();
        SetCountLine(update);
        break;
    case enumSyncCallback_TotalCount:
        if (!m_transferStart)
        {
            m_transferStart = std::chrono::steady_clock::now();
        }
        SetCountLine(update);
        break;
    case enumSyncCallback_DoneCount:
        SetCountLine(update);
        break;
    case enumSyncCallback_TaskStart:
        SyncStart(update.taskType);
        break;
    case enumSyncCallback_SyncOver:
        SetCtrlText(m_pButton, enumButtonProp_Text, ResText(128));
        EnableCtrl(m_pButton, TRUE);
        // Return closes the window once the sync is over, never cancels it.
        static_cast<void>(MakeDefaultButton(m_pButton));
        m_nPos = 100;
        if (m_pProgress)
        {
            static_cast<void>(m_pProgress->SetProperty(enumProgressBarProp_Pos, &m_nPos, 0));
        }
        SetTitle(180);
        m_nState = enumSyncWnd_Finished;
        StartLoadData();
        break;
    default:
        break;
    }
}

void CSyncWindow::SetMarquee(bool on)
{
    if (!m_pProgress)
    {
        return;
    }
    if (on)
    {
        const DWORD marquee = kProgressMarquee;
        static_cast<void>(m_pProgress->SetProperty(enumProgressBarProp_StyleKind, &marquee, 0));
    }
    const ProgressMarqueeValue value{on ? 1u : 0u, 30};
    static_cast<void>(m_pProgress->SetProperty(enumProgressBarProp_Marquee, &value, 0));
}

void CSyncWindow::ShowPhase(int phase)
{
    m_nPhase = phase;
    for (int i = 0; i < 4; ++i)
    {
        if (m_pPhase[i])
        {
            m_pPhase[i]->Show(i == phase);
        }
    }
}

void CSyncWindow::SetTitle(UINT id)
{
    if (std::optional<std::u16string> text = LoadWholeString(m_pResModule, id);
        text && text->size() <= kLongestText)
    {
        SetCtrlText(m_pTitle, enumStaticProp_Text, *text);
    }
}

void CSyncWindow::SyncStart(std::int32_t taskType)
{
    SyncMgtDebug(u"CSyncWindow::SyncStart");
    SetMarquee(true);
    ShowPhase(0);
    m_nPos = 0;
    if (m_pProgress)
    {
        static_cast<void>(m_pProgress->SetProperty(enumProgressBarProp_Pos, &m_nPos, 0));
    }
    SetCtrlText(m_pStatus, enumStaticProp_Text, u"");
    SetCtrlText(m_pCount, enumStaticProp_Text, u"");
    m_nStatusId = 0;
    m_transferStart.reset();
    m_dEstimate = 0;
    SetTitle(TaskTitleId(taskType));
    if (taskType == enumSyncTask_Media)
    {
        SetCtrlText(m_pStatus, enumStaticProp_Text, Cut(ResText(700), kLongestText));
    }
}

std::u16string CSyncWindow::TimeText(double seconds) const
{
    std::int32_t h = 0;
    std::int32_t m = 0;
    std::int32_t s = 0;
    // As the time has always been split: the seconds are the rest rounded up.
    h = static_cast<std::int32_t>(std::floor(seconds / 3600));
    m = static_cast<std::int32_t>(std::floor((seconds - h * 3600.0) / 60));
    s = static_cast<std::int32_t>(std::ceil(seconds - h * 3600.0 - m * 60.0));
    if (h > 0)
    {
        return Cut(platform::base::Format(ResText(151).c_str(), h, m, s), kLongestText);
    }
    if (m > 0)
    {
        return Cut(platform::base::Format(ResText(153).c_str(), m, s), kLongestText);
    }
    return Cut(platform::base::Format(ResText(154).c_str(), s), kLongestText);
}

void CSyncWindow::SetCountLine(const Update& update)
{
    const auto now = std::chrono::steady_clock::now();
    const auto seconds = [now](std::chrono::steady_clock::time_point since)
    { return std::chrono::duration<double>(now - since).count(); };
    TimeLeftFacts facts;
    facts.estimate = m_dEstimate;
    facts.sinceEstimate = seconds(m_estimateAt);
    facts.sinceStart = m_transferStart ? seconds(*m_transferStart) : 0.0;
    facts.done = update.done;
    facts.total = update.total;
    const std::u16string time =
        m_bTimeKnown ? TimeText(TimeLeft(facts)) : Cut(ResText(148), kLongestText);
    const std::u16string count =
        Cut(platform::base::Format(ResText(130).c_str(), update.done, update.total), kLongestText);
    SetCtrlText(m_pCount, enumStaticProp_Text,
                platform::base::Format(u"%s - %s", count.c_str(), time.c_str()));
}

void CSyncWindow::ShowNotice()
{
    std::u16string message;
    for (UINT id : {345u, 347u})
    {
        const std::u16string text = ResText(id);
        if (text.size() < kLongestMessage)
        {
            message += (message.empty() ? u"" : u"\r\n\r\n") + text;
        }
    }
    static_cast<void>(ShowBox(message, {0, 2, 380, 230, 0}));
    Answer(1);
}

void CSyncWindow::ShowBookNotice()
{
    std::u16string message;
    {
        std::lock_guard guard(m_updateLock);
        message = m_strNotice;
    }
    // What happened, then what to do: two paragraphs.
    if (const std::size_t end = message.find(u'\n'); end != std::u16string::npos)
    {
        message.replace(end, 1, u"\r\n\r\n");
    }
    static_cast<void>(ShowBox(Cut(message, kLongestMessage), {0, 2, 420, 250, 1}));
}

void CSyncWindow::ShowQuestion(UINT messageId, UINT detailId, UINT yesId, BYTE* answer)
{
    std::u16string message = ResText(messageId);
    if (detailId)
    {
        message += u"\r\n\r\n" + ResText(detailId);
    }
    AskInBox(message, {yesId, 117, 1}, answer);
}

// Deleting every PC copy of a phone's contacts is never the answer a key
// gives: Return takes the second button, keep, as Escape and a close do.
void CSyncWindow::ShowEmptyPhoneQuestion(std::int32_t synced, BYTE* answer)
{
    const std::u16string message =
        platform::base::Format(ResText(kEmptyPhoneTextId).c_str(), static_cast<int>(synced)) +
        u"\r\n\r\n" + ResText(kEmptyPhoneAnswersTextId);
    AskInBox(message, {kEmptyPhoneDeleteTextId, kEmptyPhoneKeepTextId, 2}, answer);
}

void CSyncWindow::AskInBox(const std::u16string& message, const QuestionButtons& buttons,
                           BYTE* answer)
{
    *answer = ShowBox(Cut(message, kLongestMessage), {2, 4, 380, 230, 1}, &buttons) == 1 ? 1 : 0;
}

int CSyncWindow::ShowBox(const std::u16string& message, const BoxShape& shape,
                         const QuestionButtons* buttons)
{
    MsgBoxParams params{};
    InitMsgBoxParams(&params);
    params.hOwner = m_hWnd;
    params.pResModule = m_pResModule;
    params.dwButtons = shape.dwButtons;
    params.dwStyleFlags = shape.dwStyleFlags;
    params.nWidth = shape.nWidth;
    params.nHeight = shape.nHeight;
    params.dwIcon = shape.dwIcon;
    const std::u16string caption = ResText(103);
    CMsgBoxWnd box(&params, caption.c_str(), message.c_str());
    if (buttons)
    {
        g_MsgBoxButtonTemplate.ok.dwTextId = buttons->yesId;
        g_MsgBoxButtonTemplate.cancel.dwTextId = buttons->noId;
        g_MsgBoxButtonTemplate.dwDefaultResult = buttons->defaultResult;
    }
    m_pOpenBox = &box;
    box.ShowModal();
    m_pOpenBox = nullptr;
    return box.GetResult();
}

void CSyncWindow::StartLoadData()
{
    EnableCloseItem(m_hWnd, FALSE);
    SetMarquee(true);
    ShowPhase(0);
    m_nPos = 0;
    if (m_pProgress)
    {
        static_cast<void>(m_pProgress->SetProperty(enumProgressBarProp_Pos, &m_nPos, 0));
    }
    SetCtrlText(m_pStatus, enumStaticProp_Text, u"");
    SetCtrlText(m_pCount, enumStaticProp_Text, u"");
    if (m_pButton)
    {
        m_pButton->Show(FALSE);
    }
    SetTitle(539);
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
            platform::sync::ResetEvent(uiUpdate);
        }
        CreatePCMediaMgts();
        if (!CurrentDevice())
        {
            DestoryShelverDev();
        }
        else if (CProfileMgt* profiles = CProfileMgt::GetInstance())
        {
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
    m_bLoadDone = true;
    PostMessageW(m_hWnd, WM_TSY_CLOSE_SYNC, 0, 0);
    SyncMgtInfo(u"CSyncWindow::LoadDataProc Exit");
}
