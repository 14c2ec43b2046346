#include "app/shell/main/MainWnd.h"

#include "app/settings/ComMediaMgt.h"
#include "app/settings/ConfigurationProvider.h"
#include "app/settings/DataProvider.h"
#include "app/settings/DeskwardManager.h"
#include "app/settings/ExternLibrary.h"
#include "app/settings/MetadataAccess.h"
#include "app/settings/ProfileMgt.h"
#include "app/settings/TransferMgt.h"
#include "app/shell/main/ContactsPage.h"
#include "app/shell/main/CutShortJob.h"
#include "app/shell/main/DeviceMgt.h"
#include "app/shell/main/ErrorMapping.h"
#include "app/shell/main/Launchers.h"
#include "app/shell/main/MessageBoxes.h"
#include "app/shell/main/MusicLibraries.h"
#include "app/shell/main/PlanwellWrapper.h"
#include "app/shell/main/PodcastPage.h"
#include "app/shell/main/RemoteCommandController.h"
#include "app/shell/main/ShellMessages.h"
#include "app/shell/main/SubWindowFactory.h"
#include "app/sync/HistoryManager.h"
#include "app/ui/support/DeviceMgtLogger.h"
#include "app/ui/support/FolderHelpers.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/UIMetrics.h"
#include "app/windows/status/CAboutWnd.h"
#include "app/windows/status/CDataRefreshWnd.h"
#include "app/windows/status/CDeviceSwitchingWnd.h"
#include "app/windows/sync/CSyncHistoryWindow.h"
#include "platform/base/text.h"
#include "platform/com/creation.h"
#include "platform/msg/atoms.h"
#include "platform/ui/image.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

using namespace platform::ui;

namespace
{
// A page update that found a rebuild still going on tries again at this pace.
constexpr UINT_PTR kTimerPendingUpdate = 1003;
constexpr UINT kPendingUpdateMs = 500;
// The load-data thread looks at the window's close at this pace while it waits.
constexpr auto kRebuildPoll = std::chrono::milliseconds(100);

// The menu button's own event (the page controller binds it).
constexpr DWORD kEventMenu = 0x5107;
// The pages' events that rebuild what the providers hold.
constexpr DWORD kEventMusicSelected = 7;
constexpr DWORD kEventMusicRefresh = 16;
constexpr DWORD kEventPhotoRoot = 24;
constexpr DWORD kEventVideoRoot = 32;
constexpr DWORD kEventMusicLibrary = 33;
constexpr DWORD kEventVideoLibrary = 80;
constexpr UINT kCaptionText = 494;
constexpr UINT kProgramIconId = 101;
constexpr WPARAM kIconSmall = 0;
constexpr WPARAM kIconBig = 1;
} // namespace

CMainWnd::CMainWnd(CResModule* pResModule, const WCHAR* pszTitle, const RECT* pRect)
    : CPopupWnd(nullptr, pRect, pszTitle, TRUE), m_pResModule(pResModule), m_pages(pResModule)
{
    const BYTE yes = 1;
    SetWndProperty(enumWndProp_MinimizeBox, &yes);
}

CMainWnd::~CMainWnd()
{
    // A window that never went through its tear-down still lets go of its
    // load and of the device layer.
    m_bClosing = true;
    if (m_loadThread.joinable())
    {
        m_loadThread.join();
    }
    StopDevices();
}

BOOL CMainWnd::OnInitWnd()
{
    CWndMgt* registry = CWndMgt::GetInstance();
    registry->m_pMainWnd = this;
    if (registry->m_pStrategy == nullptr)
    {
        registry->m_pStrategy = &m_strategy;
    }
    m_hWatcher = registry->StartWatcher();
    CPlanwellWrapper* store = CPlanwellWrapper::GetInstance();
    if (!store->Init())
    {
        TellAtStart(this, m_pResModule, store->Refusal());
        return FALSE;
    }
    SetPimStoreLink(store);
    SetDeviceMgtLink(CDeviceMgt::GetInstance());
    if (!CProfileMgt::GetInstance()->Load())
    {
        TellAtStart(
            this, m_pResModule,
            u"The settings could not be loaded. Corvana Tessaly cannot start; installing the "
            u"package again may mend it.");
        return FALSE;
    }
    TellAtStart(this, m_pResModule, store->LossNotice());
    SetFeatureHost(this);
    CScheduleManger* schedule = CScheduleManger::GetInstance();
    schedule->SetMainWnd(this);
    if (schedule->IsEmpty())
    {
        schedule->CreateTasks();
    }
    RegisterContactsSync();
    // Keeps the iTunes playlist plug-in loaded for the PC's music sessions.
    LoadExternLibraryHolder();
    if (CheckConflictingPrograms())
    {
        return FALSE;
    }
    SetWindowLook();
    m_nRaiseMessage = platform::msg::RegisterWindowMessageW(kInstanceName);
    CreateControls();
    SetProgramIcon();
    SetUIDisconnected();
    PostMessageW(m_hWnd, WM_TSY_SYNC_HISTORY_CHANGED, 0, 0);
    return TRUE;
}

void CMainWnd::SetWindowLook()
{
    SetWndProperty(enumWndProp_Pointer6, &g_lfRegular9[g_nFontIndex]);
    const INT unused = 24;
    SetWndProperty(enumWndProp_NoOp, &unused);
    const COLORREF caption = 0xDDDDDD;
    SetWndProperty(enumWndProp_CaptionColor, &caption);
    const INT minimum[2] = {kMainClientWidth, kMainClientHeight};
    SetWndProperty(enumWndProp_MinSize, minimum);
    // The colour the gradient background reports, painted flat from now on.
    COLORREF background = 0;
    GetWndProperty(enumWndProp_BkColor, &background);
    SetWndProperty(enumWndProp_BkColor, &background);
}

void CMainWnd::SetProgramIcon()
{
    if (m_pResModule == nullptr)
    {
        return;
    }
    m_hIcon = m_pResModule->LoadIcon(kProgramIconId, 0, 0);
    if (m_hIcon != nullptr)
    {
        SendMessageW(m_hWnd, WM_SETICON, kIconSmall, reinterpret_cast<LPARAM>(m_hIcon));
        SendMessageW(m_hWnd, WM_SETICON, kIconBig, reinterpret_cast<LPARAM>(m_hIcon));
    }
    SetWindowTextW(m_hWnd, kMainWindowTitle);
}

void CMainWnd::CreateControls()
{
    m_pController = std::make_unique<CPageController>(this, m_pResModule, &m_pages);
    static_cast<void>(m_pController->BuildControls());
    const PageControls& controls = m_pController->Controls();
    m_panel.Create(this, m_pResModule,
                   controls.pDevicePanel ? controls.pDevicePanel->GetSafeHwnd() : nullptr);
    if (!m_menu.Create(this, m_pResModule))
    {
        LogDeviceMgtInfo(u"The main menu could not be made");
    }
}

void CMainWnd::ShowPages(bool fromStart)
{
    // A phone's arrival (or its leaving) starts the pages afresh; a reload,
    // a sync's end or a volume switch keeps the page the person is on.
    if (fromStart)
    {
        m_pController->FillNavigationList();
        m_pController->SelectStartRow();
    }
    m_pController->ReloadAllPages();
}

void CMainWnd::TellFailure(UINT textId, const std::u16string& name)
{
    const std::u16string text = Text(m_pResModule, textId);
    const std::size_t at = text.find(u"%s");
    ShowMessageText(this, m_pResModule, enumBoxButtons_Ok, Text(m_pResModule, kCaptionText),
                    at == std::u16string::npos ? text
                                               : text.substr(0, at) + name + text.substr(at + 2));
}

void CMainWnd::OnDeferredStart()
{
    if (m_bDeferredStartDone)
    {
        return;
    }
    m_bDeferredStartDone = true;
    if (!StartDevices())
    {
        LogDeviceMgtInfo(u"The device library is missing");
        TellFailure(3915);
    }
    if (!CDeviceMgt::GetInstance()->HasDevice())
    {
        ShowDisconnectedWnd();
    }
}

bool CMainWnd::OnTimer(UINT_PTR nTimerId)
{
    switch (nTimerId)
    {
    case kTimerScheduleSlow:
        MarkPhoneSeen();
        return true;
    case kTimerScheduleFast:
        OnScheduleTick();
        return true;
    case kTimerPendingUpdate:
        UpdateUI(m_nPendingUpdate);
        return true;
    default:
        return false;
    }
}

void CMainWnd::MarkPhoneSeen()
{
    KillTimer(m_hWnd, kTimerScheduleSlow);
    CDeviceMgt* devices = CDeviceMgt::GetInstance();
    if (const auto device = devices->GetCurrentDevice();
        device && !devices->MarkDeviceSeen(device->Info().wszSerialNumber))
    {
        LogDeviceMgtInfo(u"The phone %s is not kept as seen", device->Info().wszSerialNumber);
    }
}

void CMainWnd::OnDeviceConnected()
{
    m_bConnected = true;
    m_bGoneTold = false;
    LogDeviceMgtInfo(u"Phone found: %s", CDeviceMgt::GetInstance()->CurrentDeviceName().c_str());
    // The mode-switch window stays with its wait text until the pages are up.
    CWndMgt::GetInstance()->CloseAllExcept(enumWndType_DeviceSwitching, kEndOfTypeList);
    ShowDevicePanel();
    StartLoadDataThread(enumDataLoad_DeviceConnect);
}

void CMainWnd::OnDeviceGone()
{
    m_bConnected = false;
    LogDeviceMgtInfo(u"Phone gone");
    // Looked at before the job's window is closed: the person is told of it.
    if (const UINT cut = CutShortJobText(); cut != 0)
    {
        m_nCutShortText = cut;
    }
    CDeviceMgt::GetInstance()->ClearCurrentDevice();
    if (std::exchange(m_bGoneTold, true))
    {
        LogDeviceMgtInfo(u"The phone's going is being told already");
        return;
    }
    CRemoteCommandController* commands = CRemoteCommandController::GetInstance();
    commands->Reset();
    commands->AddCommand(enumCommandType_CloseAllSubWnd, enumCommandType_SetUIWhenDisconnected,
                         enumCommandType_ShowDisconnectedWnd, kEndOfCommands);
}

bool CMainWnd::HasDevice()
{
    CDeviceMgt* devices = CDeviceMgt::GetInstance();
    return devices->IsCurrentDevicePresent(devices->GetDeviceNum());
}

void CMainWnd::HandleDeviceGone()
{
    PostMessageW(m_hWnd, WM_TSY_DEVICE_EVENT, enumDeviceEvent_Disconnect, 0);
}

void CMainWnd::StartLoadDataThread(INT32 kind, bool bShowWait)
{
    LogDeviceMgtInfo(u"StartLoadDataThread()");
    StopFolderMonitor();
    if (kind == enumDataLoad_DeviceConnect)
    {
        // The scheduled tasks wait for the pages of the phone that came.
        KillTimer(m_hWnd, kTimerScheduleSlow);
        KillTimer(m_hWnd, kTimerScheduleFast);
    }
    const bool start = m_loadRequests.Request(kind);
    // A load asked for with its wait window (a connect among them) ends the
    // windows with its update, also when it joins a running one.
    m_bQuietLoad = (start || m_bQuietLoad) && !bShowWait;
    if (!start)
    {
        LogDeviceMgtInfo(u"StartLoadDataThread: another loading thread is running, exit!");
        return;
    }
    if (m_loadThread.joinable())
    {
        m_loadThread.join();
    }
    m_loadThread = std::thread([this, kind] { LoadDataProc(kind); });
    if (kind == enumDataLoad_DeviceConnect)
    {
        if (auto* switching = dynamic_cast<CDeviceSwitchingWnd*>(
                CWndMgt::GetInstance()->FindWindowByType(enumWndType_DeviceSwitching)))
        {
            switching->SetWaitText();
        }
        return;
    }
    if (bShowWait)
    {
        ShowDataRefresh();
    }
}

void CMainWnd::LoadDataProc(INT32 kind)
{
    LogDeviceMgtInfo(u"LoadDataProc Start");
    std::unique_lock rebuilding(m_uiUpdate, std::defer_lock);
    LogDeviceMgtInfo(u"::WaitForSingleObject m_hUpdateUIEvent Enter");
    const bool taken = WaitForRebuildEnd(rebuilding);
    LogDeviceMgtInfo(u"::WaitForSingleObject m_hUpdateUIEvent Leave");
    const HRESULT com = platform::com::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // A connect's first pass reads its PC side ahead; whether its phone
    // side may follow.
    std::optional<bool> readAhead;
    if (taken && kind == enumDataLoad_DeviceConnect)
    {
        // The phone's storage shows while its media are read: the phone's
        // wait half a second for it, the PC's are read meanwhile.
        const auto phoneSide = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        PostMessageW(m_hWnd, WM_TSY_STORAGE_CHANGED, 0, 0);
        readAhead = LoadPCSide(kind);
        std::this_thread::sleep_until(phoneSide);
        LogDeviceMgtInfo(u"LoadDataProc Sleep finished, start loading data");
    }
    INT32 last = 0;
    int pass = 0;
    for (INT32 next = m_loadRequests.NextPass(); next != 0; next = m_loadRequests.NextPass())
    {
        if (readAhead)
        {
            if (*std::exchange(readAhead, std::nullopt))
            {
                LoadPhoneSide();
            }
        }
        // Closing: the requests are let go without a load.
        else if (taken)
        {
            LoadData(next);
        }
        last = next;
        LogDeviceMgtInfo(u"LoadData Proc Loop, Count = %d", ++pass);
    }
    if (taken)
    {
        rebuilding.unlock();
        PostMessageW(m_hWnd, WM_TSY_UPDATE_UI, static_cast<WPARAM>(last), 0);
    }
    if (SUCCEEDED(com))
    {
        platform::com::CoUninitialize();
    }
    LogDeviceMgtInfo(u"LoadDataProc Exit");
}

bool CMainWnd::WaitForRebuildEnd(std::unique_lock<CUIUpdateEvent>& rebuilding)
{
    const auto bound = std::chrono::steady_clock::now() + m_uiUpdateWait;
    bool told = false;
    while (!m_bClosing)
    {
        if (rebuilding.try_lock_for(kRebuildPoll))
        {
            return true;
        }
        // Waited out rather than rebuilt beside: that would pull the
        // managers from under the rebuild.
        if (!told && std::chrono::steady_clock::now() >= bound)
        {
            LogDeviceMgtInfo(u"LoadDataProc waits on: the pages are still being rebuilt");
            told = true;
        }
    }
    return false;
}

void CMainWnd::LoadData(INT32 kind)
{
    if (LoadPCSide(kind))
    {
        LoadPhoneSide();
    }
}

bool CMainWnd::LoadPCSide(INT32 kind)
{
    const std::shared_ptr<const DeviceEntry> device = CDeviceMgt::GetInstance()->GetCurrentDevice();
    if (!device)
    {
        return false;
    }
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    if (kind == enumDataLoad_DeviceConnect)
    {
        std::lock_guard profileGuard(profiles->GetLock());
        bool changed = false;
        bool found = false;
        if (!profiles->SelectDeviceSettings(device.get()) ||
            !profiles->SelectProfile(&changed, &found))
        {
            LogDeviceMgtInfo(u"No settings for the phone %s", device->Info().wszModel);
            return false;
        }
        if (!found)
        {
            NewProfileRequest request{};
            if (!MakeNewProfileRequest(*device,
                                       CDeviceMgt::GetInstance()->IsCompositePodcastPhone(),
                                       DetectMusicLibraries(), &request) ||
                !profiles->CreateProfile(&request, device.get()))
            {
                LogDeviceMgtInfo(u"The profile of the phone %s could not be made",
                                 device->Info().wszSerialNumber);
                return false;
            }
        }
        else if (CheckMusicLinkLibrary())
        {
            LogDeviceMgtInfo(u"The music library of the phone's profile changed");
        }
        if (!ImportAutoSyncSetting(
                profiles->GetCConfigurationProvider(enumConfigurationKind_Profile)))
        {
            LogDeviceMgtInfo(u"The automatic sync setting could not be taken in");
        }
    }
    DestroyDataProviders();
    const bool made =
        kind == enumDataLoad_DeviceConnect || GetMediaMgt(enumMediaSide_PC, 0) == nullptr;
    // The load waits for the PC's file-cache scans anyway: each runs before
    // its session's one update, so every tree is read once, from the
    // scanned cache.
    if (made)
    {
        // The media player's lists of the music library (a list entry per
        // song) are read behind the first pages.
        CreatePCMediaMgts(CacheScanMode::BeforeTree, LinkedLibraryRead::Behind);
        QueuePlaylistMetadata(false);
    }
    else
    {
        for (INT32 mediaKind : {enumMediaKind_Music, enumMediaKind_Photo, enumMediaKind_Video})
        {
            if (CComMediaMgt* manager = GetMediaMgt(enumMediaSide_PC, mediaKind))
            {
                manager->SetCacheScanMode(CacheScanMode::BeforeTree);
                manager->Load();
            }
        }
    }
    return true;
}

void CMainWnd::LoadPhoneSide()
{
    CreateDeviceMediaMgts();
    static_cast<void>(LoadContactsProvider());
    // The file caches know the folders as they were at the last scan.
    RereadChosenFolders();
    m_pages.Fill();
}

bool CMainWnd::OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_nRaiseMessage != 0 && message == m_nRaiseMessage)
    {
        Raise(static_cast<DWORD>(wParam));
        return true;
    }
    switch (message)
    {
    case WM_TSY_UPDATE_UI:
        UpdateUI(static_cast<INT32>(wParam));
        return true;
    case WM_TSY_LINKED_LIBRARY_READ:
        TakeLinkedLibrary();
        return true;
    case WM_TSY_DEVICE_EVENT:
        OnDeviceMessage(wParam, lParam);
        return true;
    case TSY_DESKWARD_NOTIFY:
        // The data-refresh window's own reload takes the change in.
        if (!CWndMgt::GetInstance()->HasWindowOfType(enumWndType_DataRefresh))
        {
            OnFolderChange(static_cast<INT32>(wParam));
        }
        return true;
    case WM_TSY_SHOW_MODE_SWITCHING:
        ShowModeSwitching();
        return true;
    case WM_TSY_MODESWITCH_SUCCEED:
        OnDeviceConnected();
        return true;
    case WM_TSY_SYNC_ERROR:
        ShowSyncError(static_cast<INT32>(wParam));
        return true;
    case WM_TSY_CHECK_QUILLON:
        CheckQuillon();
        return true;
    case TSY_SHOW_MUTIPLE_DLG_MESSAGE:
        OnPagesShown();
        return true;
    case WM_TSY_AFTER_SYNC_QUILLON:
        OfferFitnessWebSite();
        return true;
    case WM_TSY_UI_PREPARED:
        ArmScheduleTimers();
        return true;
    case WM_TSY_STORAGE_CHANGED:
        // The phone's figures are being read again: the panel shows the
        // summary's empty values until they are in.
        ShowDevicePanel(true);
        return true;
    case WM_TSY_SYNC_HISTORY_CHANGED:
        m_menu.EnableMenuCommand(enumMenuCmd_SyncHistory, CSyncHistoryWindow::HasSyncHistory());
        return true;
    case TSY_SYNCCOMPLETED_MESSAGE:
    case TSY_BR_COMPLETED_MESSAGE:
        // The sync or restore window showed its own progress to its end:
        // the pages take the new data in with no wait window after it.
        if (m_bConnected)
        {
            StartLoadDataThread(enumDataLoad_Refresh, false);
        }
        return true;
    case WM_TSY_SET_UI_DISCONNECTED:
        SetUIDisconnected();
        return true;
    case WM_TSY_SHOW_DISCONNECTED:
        ShowDisconnectedWnd();
        return true;
    case WM_TSY_SHOW_DISCONNECTED_CHECKED:
        ShowDisconnectedIfGone();
        return true;
    case WM_TSY_CHECK_VISIBILITY:
        CheckVisibility(wParam != 0);
        return true;
    case WM_TSY_CLOSE_MAIN:
        EndDialog(0);
        return true;
    default:
        return CPopupWnd::OnUserMessage(message, wParam, lParam);
    }
}

void CMainWnd::UpdateUI(INT32 kind)
{
    KillTimer(m_hWnd, kTimerPendingUpdate);
    if (m_loadRequests.Busy())
    {
        // The running load posts its own update; a waiting one is taken in then.
        LogDeviceMgtInfo(u"UpdateUI:Loading Data Thread Running, exit UpdateUI function");
        return;
    }
    const bool retry = m_nPendingUpdate != 0;
    // A connection's update does more than a refresh's: it is not lost to one.
    if (m_nPendingUpdate == enumDataLoad_DeviceConnect)
    {
        kind = enumDataLoad_DeviceConnect;
    }
    m_nPendingUpdate = 0;
    if (!m_bConnected)
    {
        // The disconnected window now stands in for the main window.
        LogDeviceMgtInfo(u"Device disconnected! SetIsStartDetectRootVisibility = true");
        CWndMgt::GetInstance()->m_bWatch = true;
        return;
    }
    std::unique_lock rebuilding(m_uiUpdate, std::defer_lock);
    LogDeviceMgtInfo(u"UpdateUI: WaitForSingleObject Enter");
    // Once a rebuild has outlasted the bound, the UI thread is not held again.
    const bool taken =
        rebuilding.try_lock_for(retry ? std::chrono::milliseconds(0) : m_uiUpdateWait);
    LogDeviceMgtInfo(u"UpdateUI: WaitForSingleObject Leave");
    if (!taken)
    {
        // Never beside the rebuild: the pages are taken in once it has ended.
        if (!retry)
        {
            LogDeviceMgtInfo(u"UpdateUI of kind %d waits: the providers are still being rebuilt",
                             static_cast<int>(kind));
        }
        m_nPendingUpdate = kind;
        SetTimer(m_hWnd, kTimerPendingUpdate, kPendingUpdateMs, nullptr);
        return;
    }
    LogDeviceMgtInfo(u"UpdateUI");
    ShowDevicePanel();
    ShowPages(kind == enumDataLoad_DeviceConnect || !m_bUIPrepared || CurrentPage() < 0);
    EnableSyncIfIdle(true);
    UpdateSyncCommand();
    if (kind == enumDataLoad_DeviceConnect)
    {
        AddPhoneCommands();
        if (HasCurrentDevice())
        {
            m_bPagesShownPending = true;
            PostMessageW(m_hWnd, TSY_SHOW_MUTIPLE_DLG_MESSAGE, 0, 0);
        }
    }
    m_bUIPrepared = true;
    StartFolderMonitor();
    ++m_nUpdates;
    // Every load builds the PC library anew: whole, or with the player behind.
    m_bLinkedLibraryBehind = IsLinkedLibraryPending();
    rebuilding.unlock();
    LogDeviceMgtInfo(u"UpdateUI Completed");
    StartLinkedLibraryRead();
    if (kind == enumDataLoad_DeviceConnect)
    {
        // The phone is marked seen 10 s on, then the tasks may start.
        ArmScheduleTimers();
    }
    // The mode-switch and data-refresh windows end with the update; a
    // refresh without them leaves what the user opened meanwhile.
    if (!std::exchange(m_bQuietLoad, false))
    {
        LogDeviceMgtInfo(u"Device connected! close children");
        CWndMgt::GetInstance()->CloseAllWindows();
    }
    PostMessageW(m_hWnd, WM_TSY_SYNC_HISTORY_CHANGED, 0, 0);
    LogDeviceMgtInfo(u"UpdateUI done, kind %d", static_cast<int>(kind));
}

bool CMainWnd::TogglePCRow(INT32 row)
{
    const INT32 page = CurrentPage();
    if (const MediaPageParts* parts = MediaPartsOf(page))
    {
        CBaseControl* list = m_pController->Controls().*parts->list;
        if (row < 0 || row >= m_pController->ListRowCount(list))
        {
            return false;
        }
        m_pController->SetListRowChecked(list, row, !m_pController->IsListRowChecked(list, row));
        return true;
    }
    const PageData data = m_pages.Get(page);
    std::unique_lock rebuilding(m_uiUpdate, std::try_to_lock);
    if (!rebuilding || row < 0 || static_cast<std::size_t>(row) >= data.pcRows.size() ||
        !TogglePageRow(page, data.pcRows[static_cast<std::size_t>(row)]))
    {
        return false;
    }
    m_pages.FillPage(page);
    rebuilding.unlock();
    m_pController->LoadPage(page);
    return true;
}

void CMainWnd::SelectPage(INT32 page)
{
    m_pController->SelectPage(page);
}

void CMainWnd::ShowDevicePanel(bool empty)
{
    CDeviceMgt* devices = CDeviceMgt::GetInstance();
    if (devices->GetCurrentDevice() == nullptr)
    {
        m_panel.Show(false);
        return;
    }
    WCHAR folder[MAX_PATH] = {};
    const std::filesystem::path ini =
        GetModuleDir(folder)
            ? std::filesystem::path(platform::base::Utf16ToUtf8(folder)) / "PhoneIcon.ini"
            : std::filesystem::path();
    m_panel.Refresh(empty, PhonePictureId(ini, CProfileMgt::GetInstance()->GetModelDisplayName()));
}

std::u16string CMainWnd::DeviceNameText()
{
    return m_panel.NameText();
}

void CMainWnd::SetUIDisconnected()
{
    m_bUIPrepared = false;
    // A sync that waited for the pages of the phone that went is not run
    // on the next phone's.
    m_bAutoSyncPending = false;
    m_pages.Clear();
    ShowDevicePanel();
    m_menu.RemovePhoneCommands();
    // Greyed whether or not a phone is current by now (one found while the
    // window was made is): a Sync clicked before the pages are up would
    // do nothing. Their update enables it.
    EnableSyncCommand(false);
    ShowPages(true);
}

void CMainWnd::ShowDisconnectedIfGone()
{
    CDeviceMgt* devices = CDeviceMgt::GetInstance();
    if (devices->HasCurrentDevice() || devices->IsModeSwitching())
    {
        return;
    }
    LogDeviceMgtInfo(u"Show device disconnected window");
    EnableSyncCommand(false);
    m_panel.Show(false);
    ShowDisconnectedWnd();
}

void CMainWnd::CheckVisibility(bool shown)
{
    // The registry's watcher: hidden while a window that stands in for it is open.
    if (shown != (IsWindowVisible(m_hWnd) != FALSE))
    {
        ShowWindow(m_hWnd, shown ? SW_SHOW : SW_HIDE);
    }
}

void CMainWnd::ShowDisconnectedWnd()
{
    if (m_bConnected || m_bTellingGone)
    {
        return;
    }
    m_bTellingGone = true;
    if (const UINT cut = std::exchange(m_nCutShortText, 0); cut != 0)
    {
        LogDeviceMgtInfo(u"The phone went during a job: text %u", cut);
        static_cast<void>(ShowMessageText(this, m_pResModule, enumBoxButtons_Ok,
                                          Text(m_pResModule, 103), Text(m_pResModule, cut)));
    }
    m_bTellingGone = false;
    // The phone may have come back while the person read the box.
    if (m_bConnected)
    {
        return;
    }
    if (CPopupWnd* window = CreateSubWindow(enumWndType_DeviceDisconnected, nullptr))
    {
        LogDeviceMgtInfo(u"Show device connected wnd!");
        static_cast<void>(window->Show());
        delete window;
        LogDeviceMgtInfo(u"Delete device connected wnd!");
    }
}

bool CMainWnd::OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue)
{
    switch (dwEventId)
    {
    case kEventMenu:
        ShowMainMenu();
        return true;
    case enumPageEvent_RowChecked:
        if (m_pController->OnNavigationCheck(dwValue))
        {
            UpdateSyncCommand();
            StoreChangedChoices();
        }
        return true;
    case kEventMusicLibrary:
    case kEventVideoLibrary:
    case kEventMusicRefresh:
    {
        // What the user chose reaches the providers before they are read again.
        std::unique_lock rebuilding(m_uiUpdate, std::try_to_lock);
        if (!rebuilding)
        {
            return true;
        }
        if (m_bConnected)
        {
            StoreChoices();
        }
        dwEventId == kEventMusicLibrary   ? m_pController->OnMusicLibraryChanged()
        : dwEventId == kEventVideoLibrary ? m_pController->OnVideoLibraryChanged()
                                          : m_pController->RefreshMusicPage();
        if (dwEventId == kEventMusicLibrary)
        {
            // The playlists of the library now linked.
            QueuePlaylistMetadata(true);
        }
        return true;
    }
    case kVideoRefreshEvent:
        // As a folder change would: the folder read again, what was chosen kept.
        RefreshPage(enumMediaPage_Video);
        return true;
    case kEventPhotoRoot:
    case kEventVideoRoot:
    {
        // The monitor takes the new folder when it starts again.
        StopFolderMonitor();
        std::unique_lock rebuilding(m_uiUpdate, std::try_to_lock);
        if (rebuilding)
        {
            if (m_pController->ChangeRootFolder(dwEventId == kEventPhotoRoot ? 1 : 2))
            {
                QueuePlaylistMetadataOfKind(dwEventId == kEventPhotoRoot ? enumMediaKind_Photo
                                                                         : enumMediaKind_Video);
            }
            rebuilding.unlock();
        }
        StartFolderMonitor();
        return true;
    }
    case kEventMusicSelected:
        // A player installed or removed meanwhile changes what can be chosen.
        if (CheckMusicLinkLibrary())
        {
            LogDeviceMgtInfo(u"The music library of the phone's profile changed");
        }
        return m_pController->OnCtrlEvent(dwEventId, dwValue);
    default:
    {
        const bool handled =
            m_pController->OnCtrlEvent(dwEventId, dwValue) || OnCommand(dwEventId, dwValue);
        if (CPageController::IsChoiceEvent(dwEventId))
        {
            StoreChangedChoices();
        }
        return handled;
    }
    }
}

void CMainWnd::StoreChoices()
{
    m_pController->StoreAllPages();
    if (!SaveProfileSettings())
    {
        LogDeviceMgtInfo(u"The profile's settings could not be written");
    }
}

void CMainWnd::StoreChangedChoices()
{
    // What the user just chose is stored at once, so that no way the
    // program ends (a close, a signal, a kill, a lost display) loses it.
    if (!m_bConnected || !m_bUIPrepared || m_pController->IsFilling())
    {
        return;
    }
    std::unique_lock rebuilding(m_uiUpdate, std::try_to_lock);
    if (!rebuilding)
    {
        LogDeviceMgtInfo(u"A choice waits for the providers being rebuilt");
        return;
    }
    StoreChoices();
}

bool CMainWnd::OnClose()
{
    // A sync reads the providers on its own threads meanwhile, and builds
    // them again once it ends; the choices were stored as they were made
    // and once more when the sync began.
    if (IsSyncRunning())
    {
        LogDeviceMgtInfo(u"Closing during a sync: the choices stay as stored");
        return true;
    }
    // What was ticked since the last sync or reload reaches the store.
    if (m_bConnected && !StoreChoicesBeforeRebuild())
    {
        LogDeviceMgtInfo(u"Closing without the latest choices: a rebuild outlasted its bound");
    }
    return true;
}

void CMainWnd::OnSessionEnd()
{
    LogDeviceMgtInfo(u"The session ends: the main window closes");
    (void)OnClose();
    EndDialog(0);
}

void CMainWnd::RefreshPage(INT32 page)
{
    if (!m_bConnected || page < 0 || page >= kMediaPageCount)
    {
        return;
    }
    {
        std::unique_lock rebuilding(m_uiUpdate, std::defer_lock);
        if (!rebuilding.try_lock_for(m_uiUpdateWait))
        {
            LogDeviceMgtInfo(u"Page %d not refreshed: the providers are still being rebuilt",
                             static_cast<int>(page));
            return;
        }
        StoreChoices();
        if (RefreshMediaPage(page))
        {
            m_pages.FillPage(page);
        }
    }
    m_pController->ReloadPage(page);
}

CPopupWnd* CMainWnd::CreateSubWindow(DWORD dwType, const void* pParam)
{
    return CreateFeatureWindow(dwType, pParam, m_pResModule);
}

const char16_t* CMainWnd::CompatibilityPage()
{
    m_strCompatibilityPage =
        ReadStringSetting(enumConfigurationKind_Application, u"PhoneCompatibilityPage");
    return m_strCompatibilityPage.c_str();
}

void CMainWnd::Raise(DWORD displayTime)
{
    ShowWindow(m_hWnd, IsIconic(m_hWnd) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindowAt(m_hWnd, displayTime);
    ++m_nRaised;
    LogDeviceMgtInfo(u"Raised by a second start");
}

void CMainWnd::OnUninitWnd()
{
    // A load that still waits for a rebuild gives up.
    m_bClosing = true;
    EndFolderMonitor();
    for (UINT_PTR timer : {kTimerScheduleSlow, kTimerScheduleFast, kTimerPendingUpdate})
    {
        KillTimer(m_hWnd, timer);
    }
    if (m_loadThread.joinable())
    {
        m_loadThread.join();
    }
    SetFeatureHost(nullptr);
    // The update check's thread is joined with its task.
    if (!CScheduleManger::GetInstance()->ClearTasks())
    {
        LogDeviceMgtInfo(u"No scheduled tasks to clear");
    }
    CScheduleManger::GetInstance()->SetMainWnd(nullptr);
    DestroyContactsProvider();
    DestroyDataProviders();
    // Its worker reads through the PC's sessions.
    CMetadataAccess::Uninit();
    DestoryShelverDev();
    DestoryShelverPC();
    // The category instances above reach the phone through the facade.
    StopDevices();
    CProfileMgt::GetInstance()->Unload();
    SetDeviceMgtLink(nullptr);
    SetPimStoreLink(nullptr);
    CPlanwellWrapper::GetInstance()->Close();
    UnloadLoomwork(ExistingLoomwork());
    DestroyExternLibraryHolder();
    CWndMgt* registry = CWndMgt::GetInstance();
    registry->StopWatcher(m_hWatcher);
    m_hWatcher = nullptr;
    registry->m_bWatch = false;
    registry->m_pMainWnd = nullptr;
    if (registry->m_pStrategy == &m_strategy)
    {
        registry->m_pStrategy = nullptr;
    }
    if (m_hIcon != nullptr)
    {
        SendMessageW(m_hWnd, WM_SETICON, kIconSmall, 0);
        SendMessageW(m_hWnd, WM_SETICON, kIconBig, 0);
        DestroyIcon(std::exchange(m_hIcon, nullptr));
    }
    CPopupWnd::OnUninitWnd();
}
