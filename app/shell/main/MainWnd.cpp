#include "app/shell/main/MainWnd.h"

#include "app/settings/ComMediaMgt.h"
#include "app/settings/ConfigurationProvider.h"
#include "app/settings/DataProvider.h"
#include "app/settings/DeskwardManager.h"
#include "app/settings/ProfileMgt.h"
#include "app/shell/main/ContactsPage.h"
#include "app/shell/main/DeviceMgt.h"
#include "app/shell/main/ErrorMapping.h"
#include "app/shell/main/Launchers.h"
#include "app/shell/main/PlanwellWrapper.h"
#include "app/shell/main/PodcastPage.h"
#include "app/shell/main/RemoteCommandController.h"
#include "app/shell/main/ShellMessages.h"
#include "app/shell/main/SubWindowFactory.h"
#include "app/sync/HistoryManager.h"
#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNListBox.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/support/DeviceMgtLogger.h"
#include "app/ui/support/FolderHelpers.h"
#include "app/ui/support/UIMetrics.h"
#include "app/windows/status/CAboutWnd.h"
#include "app/windows/status/CDataRefreshWnd.h"
#include "app/windows/status/CDeviceSwitchingWnd.h"
#include "app/windows/sync/CSyncHistoryWindow.h"
#include "platform/base/text.h"
#include "platform/com/creation.h"
#include "platform/msg/atoms.h"
#include "platform/ui/controls/list_box.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

#include <algorithm>

using namespace platform::ui;

namespace
{
// A page update that found a rebuild still going on tries again at this pace.
constexpr UINT_PTR kTimerPendingUpdate = 1003;
constexpr UINT kPendingUpdateMs = 500;
// The load-data thread looks at the window's close at this pace while it waits.
constexpr auto kRebuildPoll = std::chrono::milliseconds(100);

constexpr DWORD kEventNavigation = 0x5101;
constexpr DWORD kEventSync = 0x5102;
constexpr DWORD kEventBackup = 0x5103;
constexpr DWORD kEventAbout = 0x5104;
constexpr DWORD kEventPCToggle = 0x5105;
constexpr DWORD kEventSettings = 0x5106;
constexpr DWORD kEventMenu = 0x5107;

constexpr NotifyBinding kNavigationBinding[] = {{LBN_SELCHANGE, kEventNavigation}, {0, 0}};
constexpr NotifyBinding kSyncBinding[] = {{0, kEventSync}, {0, 0}};
constexpr NotifyBinding kBackupBinding[] = {{0, kEventBackup}, {0, 0}};
constexpr NotifyBinding kAboutBinding[] = {{0, kEventAbout}, {0, 0}};
constexpr NotifyBinding kSettingsBinding[] = {{0, kEventSettings}, {0, 0}};
constexpr NotifyBinding kMenuBinding[] = {{0, kEventMenu}, {0, 0}};
constexpr NotifyBinding kPCListBinding[] = {{LBN_DBLCLK, kEventPCToggle}, {0, 0}};

constexpr const char16_t* kPageNames[] = {u"Music", u"Photos", u"Videos", u"Podcasts", u"Contacts"};

template <std::size_t N>
void Put(WCHAR (&field)[N], std::u16string_view text)
{
    std::fill(std::begin(field), std::end(field), u'\0');
    std::copy_n(text.begin(), std::min(text.size(), N - 1), field);
}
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

HWND CMainWnd::Ctrl(CBaseControl* control) const
{
    return control != nullptr ? control->GetSafeHwnd() : nullptr;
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
    if (!CPlanwellWrapper::GetInstance()->Init())
    {
        LogDeviceMgtInfo(u"The PIM store could not be opened");
        return FALSE;
    }
    SetPimStoreLink(CPlanwellWrapper::GetInstance());
    SetDeviceMgtLink(CDeviceMgt::GetInstance());
    if (!CProfileMgt::GetInstance()->Load())
    {
        LogDeviceMgtInfo(u"The settings could not be loaded");
        return FALSE;
    }
    SetFeatureHost(this);
    CScheduleManger* schedule = CScheduleManger::GetInstance();
    schedule->SetMainWnd(this);
    if (schedule->IsEmpty())
    {
        schedule->CreateTasks();
    }
    RegisterContactsSync();
    m_nRaiseMessage = platform::msg::RegisterWindowMessageW(kInstanceName);
    SetWindowTextW(m_hWnd, kMainWindowTitle);
    CreateControls();
    SetUIDisconnected();
    PostMessageW(m_hWnd, WM_TSY_SYNC_HISTORY_CHANGED, 0, 0);
    return TRUE;
}

void CMainWnd::CreateControls()
{
    auto make = [this](INT type, const void* record, const NotifyBinding* bindings = nullptr)
    { return CreateControl(type, record, bindings, 0, 0, 0, m_pResModule, nullptr); };
    static const ListBoxCreateParams navigation{LBS_NOTIFY | LBS_HASSTRINGS, 12, 112, 120, 290, 0};
    static const StaticCreateParams lastSync{0, 0, 12, 406, 120, 36, 0};
    static const StaticCreateParams pcHeading{0, 0, 144, 112, 240, 18, 0};
    static const StaticCreateParams phoneHeading{0, 0, 394, 112, 248, 18, 0};
    static const ListBoxCreateParams pcList{
        LBS_NOTIFY | LBS_HASSTRINGS | static_cast<DWORD>(WS_VSCROLL), 144, 132, 240, 310, 0};
    static const ListBoxCreateParams phoneList{
        LBS_HASSTRINGS | static_cast<DWORD>(WS_VSCROLL), 394, 132, 248, 310, 0};
    static const ButtonCreateParams sync{0, 0, 12, 454, 100, 28, 0};
    static const ButtonCreateParams backup{0, 0, 122, 454, 170, 28, 0};
    static const ButtonCreateParams about{0, 0, 302, 454, 100, 28, 0};
    static const ButtonCreateParams settings{0, 0, 412, 454, 100, 28, 0};
    static const ButtonCreateParams menu{0, 0, 522, 454, 120, 28, 0};
    static const StaticCreateParams status{0, 0, 12, 494, 630, 20, 0};

    m_panel.Create(this, m_pResModule, 12, 6);
    if (!m_menu.Create(this, m_pResModule))
    {
        LogDeviceMgtInfo(u"The main menu could not be made");
    }
    m_pNavigation = make(enumCtrlType_ListBox, &navigation, kNavigationBinding);
    m_pLastSync = make(enumCtrlType_Static, &lastSync);
    m_pPCHeading = make(enumCtrlType_Static, &pcHeading);
    m_pPhoneHeading = make(enumCtrlType_Static, &phoneHeading);
    m_pPCList = make(enumCtrlType_ListBox, &pcList, kPCListBinding);
    m_pPhoneList = make(enumCtrlType_ListBox, &phoneList);
    m_pSyncButton = make(enumCtrlType_Button, &sync, kSyncBinding);
    m_pBackupButton = make(enumCtrlType_Button, &backup, kBackupBinding);
    m_pAboutButton = make(enumCtrlType_Button, &about, kAboutBinding);
    m_pSettingsButton = make(enumCtrlType_Button, &settings, kSettingsBinding);
    m_pMenuButton = make(enumCtrlType_Button, &menu, kMenuBinding);
    m_pStatus = make(enumCtrlType_Static, &status);
    SetWindowTextW(Ctrl(m_pSyncButton), u"Sync");
    SetWindowTextW(Ctrl(m_pBackupButton), u"Backup and Restore");
    SetWindowTextW(Ctrl(m_pAboutButton), u"About");
    SetWindowTextW(Ctrl(m_pSettingsButton), u"Settings");
    SetWindowTextW(Ctrl(m_pMenuButton), u"Menu");
    FillNavigationList();
}

void CMainWnd::FillNavigationList()
{
    const bool contacts = m_bConnected && GetContactsProvider() != nullptr;
    if (contacts == m_bContactsRow && SendMessageW(Ctrl(m_pNavigation), LB_GETCOUNT, 0, 0) > 0)
    {
        return;
    }
    m_bContactsRow = contacts;
    SendMessageW(Ctrl(m_pNavigation), LB_RESETCONTENT, 0, 0);
    for (INT32 page = 0; page < (contacts ? kPageCount : kMediaPageCount); ++page)
    {
        SendMessageW(Ctrl(m_pNavigation), LB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(kPageNames[page]));
    }
    if (!contacts && m_nPage == enumMediaPage_Contacts)
    {
        m_nPage = enumMediaPage_Music;
    }
    SendMessageW(Ctrl(m_pNavigation), LB_SETCURSEL, static_cast<WPARAM>(m_nPage), 0);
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
        SetStatus(u"The device library is missing: phones cannot be found.");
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
    LogDeviceMgtInfo(u"Phone found: %s", CDeviceMgt::GetInstance()->CurrentDeviceName().c_str());
    // The mode-switch window stays with its wait text until the pages are up.
    CWndMgt::GetInstance()->CloseAllExcept(enumWndType_DeviceSwitching, kEndOfTypeList);
    ShowDevicePanel();
    SetStatus(u"Loading the media of the PC and the phone...");
    StartLoadDataThread(enumDataLoad_DeviceConnect);
}

void CMainWnd::OnDeviceGone()
{
    m_bConnected = false;
    LogDeviceMgtInfo(u"Phone gone");
    CDeviceMgt::GetInstance()->ClearCurrentDevice();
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

void CMainWnd::StartLoadDataThread(INT32 kind)
{
    LogDeviceMgtInfo(u"StartLoadDataThread()");
    StopFolderMonitor();
    if (kind == enumDataLoad_DeviceConnect)
    {
        // The scheduled tasks wait for the pages of the phone that came.
        KillTimer(m_hWnd, kTimerScheduleSlow);
        KillTimer(m_hWnd, kTimerScheduleFast);
    }
    if (!m_loadRequests.Request(kind))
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
    ShowDataRefresh();
}

void CMainWnd::LoadDataProc(INT32 kind)
{
    LogDeviceMgtInfo(u"LoadDataProc Start");
    std::unique_lock rebuilding(m_uiUpdate, std::defer_lock);
    LogDeviceMgtInfo(u"::WaitForSingleObject m_hUpdateUIEvent Enter");
    const bool taken = WaitForRebuildEnd(rebuilding);
    LogDeviceMgtInfo(u"::WaitForSingleObject m_hUpdateUIEvent Leave");
    if (taken && kind == enumDataLoad_DeviceConnect)
    {
        // The phone's storage shows while its media are read.
        PostMessageW(m_hWnd, WM_TSY_STORAGE_CHANGED, 0, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        LogDeviceMgtInfo(u"LoadDataProc Sleep finished, start loading data");
    }
    const HRESULT com = platform::com::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    INT32 last = 0;
    int pass = 0;
    for (INT32 next = m_loadRequests.NextPass(); next != 0; next = m_loadRequests.NextPass())
    {
        // Closing: the requests are let go without a load.
        if (taken)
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
    const std::shared_ptr<const DeviceEntry> device = CDeviceMgt::GetInstance()->GetCurrentDevice();
    if (!device)
    {
        return;
    }
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    if (kind == enumDataLoad_DeviceConnect)
    {
        // A new profile takes the podcasts along for a model the lists name so.
        const bool podcasts = CDeviceMgt::GetInstance()->IsCompositePodcastPhone();
        std::lock_guard profileGuard(profiles->GetLock());
        bool changed = false;
        bool found = false;
        if (!profiles->SelectDeviceSettings(device.get()) ||
            !profiles->SelectProfile(&changed, &found))
        {
            LogDeviceMgtInfo(u"No settings for the phone %s", device->Info().wszModel);
            return;
        }
        if (!found)
        {
            NewProfileRequest request{};
            request.bIncludePodcast = podcasts;
            Put(request.wszProfileName, device->Info().wszSerialNumber);
            Put(request.wszMusicLinkLibrary, u"None");
            if (!GetDefaultMediaFolders(&request.folders) ||
                !profiles->CreateProfile(&request, device.get()))
            {
                LogDeviceMgtInfo(u"The profile of the phone %s could not be made",
                                 device->Info().wszSerialNumber);
                return;
            }
        }
    }
    DestroyDataProviders();
    const bool made =
        kind == enumDataLoad_DeviceConnect || GetMediaMgt(enumMediaSide_PC, 0) == nullptr;
    if (made)
    {
        CreatePCMediaMgts();
    }
    for (INT32 mediaKind : {enumMediaKind_Music, enumMediaKind_Photo, enumMediaKind_Video})
    {
        if (CComMediaMgt* manager = GetMediaMgt(enumMediaSide_PC, mediaKind))
        {
            manager->WaitForCacheScan();
            if (made)
            {
                // Just opened: its tree again from what the scan found, without
                // opening and scanning it a second time.
                RebuildMediaTree(*manager);
                continue;
            }
            manager->Load();
            manager->WaitForCacheScan();
        }
    }
    // The music tree again from the session as its scan left it.
    if (CComMediaMgt* music = GetMediaMgt(enumMediaSide_PC, enumMediaKind_Music))
    {
        music->BuildGroupTree();
    }
    CreateDeviceMediaMgts();
    static_cast<void>(LoadContactsProvider());
    m_pages.Fill();
}

bool CMainWnd::OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_nRaiseMessage != 0 && message == m_nRaiseMessage)
    {
        Raise();
        return true;
    }
    switch (message)
    {
    case WM_TSY_UPDATE_UI:
        UpdateUI(static_cast<INT32>(wParam));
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
        if (m_bConnected)
        {
            StartLoadDataThread(enumDataLoad_Refresh);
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
    FillNavigationList();
    ShowPage();
    EnableWindow(Ctrl(m_pBackupButton), TRUE);
    UpdateSyncCommand();
    if (kind == enumDataLoad_DeviceConnect)
    {
        AddPhoneCommands();
        if (HasCurrentDevice())
        {
            PostMessageW(m_hWnd, TSY_SHOW_MUTIPLE_DLG_MESSAGE, 0, 0);
        }
    }
    m_bUIPrepared = true;
    StartFolderMonitor();
    ++m_nUpdates;
    rebuilding.unlock();
    LogDeviceMgtInfo(u"UpdateUI Completed");
    if (kind == enumDataLoad_DeviceConnect)
    {
        // The phone is marked seen 10 s on, then the tasks may start.
        ArmScheduleTimers();
    }
    SetStatus(kind == enumDataLoad_DeviceConnect ? u"Ready." : u"The pages are up to date.");
    // The mode-switch and data-refresh windows end with the update.
    LogDeviceMgtInfo(u"Device connected! close children");
    CWndMgt::GetInstance()->CloseAllWindows();
    PostMessageW(m_hWnd, WM_TSY_SYNC_HISTORY_CHANGED, 0, 0);
    LogDeviceMgtInfo(u"UpdateUI done, kind %d", static_cast<int>(kind));
}

bool CMainWnd::TogglePCRow(INT32 row)
{
    const PageData data = m_pages.Get(m_nPage);
    std::unique_lock rebuilding(m_uiUpdate, std::try_to_lock);
    if (!rebuilding || row < 0 || static_cast<std::size_t>(row) >= data.pcRows.size() ||
        !TogglePageRow(m_nPage, data.pcRows[static_cast<std::size_t>(row)]))
    {
        return false;
    }
    m_pages.FillPage(m_nPage);
    rebuilding.unlock();
    ShowPage();
    SendMessageW(Ctrl(m_pPCList), LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    UpdateSyncCommand();
    return true;
}

void CMainWnd::SelectPage(INT32 page)
{
    if (page < 0 || page >= (m_bContactsRow ? kPageCount : kMediaPageCount))
    {
        return;
    }
    m_nPage = page;
    SendMessageW(Ctrl(m_pNavigation), LB_SETCURSEL, static_cast<WPARAM>(page), 0);
    ShowPage();
}

void CMainWnd::ShowPage()
{
    const PageData data = m_pages.Get(m_nPage);
    const std::u16string kind = kPageNames[m_nPage];
    const bool contacts = m_nPage == enumMediaPage_Contacts;
    SetWindowTextW(Ctrl(m_pPCHeading),
                   contacts ? u"Address books on the PC" : (kind + u" on the PC").c_str());
    SetWindowTextW(Ctrl(m_pPhoneHeading),
                   contacts ? u"Contacts sync" : (kind + u" on the phone").c_str());
    const std::u16string lastSync =
        data.loaded ? u"Last sync:\n" + FormatLastSyncTime(m_pResModule, data.sync.lastSync,
                                                           platform::base::GetLocalTime())
                    : std::u16string();
    SetWindowTextW(Ctrl(m_pLastSync), lastSync.c_str());
    SendMessageW(Ctrl(m_pPCList), LB_RESETCONTENT, 0, 0);
    SendMessageW(Ctrl(m_pPhoneList), LB_RESETCONTENT, 0, 0);
    for (const PageRow& row : data.pcRows)
    {
        const std::u16string line = std::u16string(static_cast<std::size_t>(row.level) * 6, u' ') +
                                    (row.selected ? u"[x] " : u"[ ] ") + row.name;
        SendMessageW(Ctrl(m_pPCList), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
    for (const std::u16string& name : data.phoneRows)
    {
        SendMessageW(Ctrl(m_pPhoneList), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    LogDeviceMgtInfo(u"Page %d shows %d PC rows and %d phone rows", static_cast<int>(m_nPage),
                     static_cast<int>(data.pcRows.size()), static_cast<int>(data.phoneRows.size()));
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

void CMainWnd::SetStatus(const std::u16string& text)
{
    SetWindowTextW(Ctrl(m_pStatus), text.c_str());
}

void CMainWnd::SetUIDisconnected()
{
    m_bUIPrepared = false;
    m_pages.Clear();
    ShowDevicePanel();
    FillNavigationList();
    ShowPage();
    EnableWindow(Ctrl(m_pBackupButton), FALSE);
    m_menu.RemovePhoneCommands();
    EnableSyncIfIdle(false);
    SetStatus(u"Connect your phone with its USB cable.");
}

void CMainWnd::ShowDisconnectedIfGone()
{
    CDeviceMgt* devices = CDeviceMgt::GetInstance();
    if (devices->HasCurrentDevice() || devices->IsModeSwitching())
    {
        return;
    }
    LogDeviceMgtInfo(u"Show device disconnected window");
    EnableWindow(Ctrl(m_pSyncButton), FALSE);
    m_menu.EnableMenuCommand(enumMenuCmd_Sync, false);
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
    case kEventNavigation:
        SelectPage(static_cast<INT32>(SendMessageW(Ctrl(m_pNavigation), LB_GETCURSEL, 0, 0)));
        return true;
    case kEventSync:
        OnSyncButton();
        return true;
    case kEventBackup:
        OnBackupButton();
        return true;
    case kEventAbout:
        OnAboutButton();
        return true;
    case kEventSettings:
        Launch(enumLaunch_Settings);
        return true;
    case kEventMenu:
        ShowMainMenu();
        return true;
    case kEventPCToggle:
        TogglePCRow(static_cast<INT32>(SendMessageW(Ctrl(m_pPCList), LB_GETCURSEL, 0, 0)));
        return true;
    default:
        return OnCommand(dwEventId, dwValue);
    }
}

void CMainWnd::StoreChoices()
{
    for (INT32 page = 0; page < enumMediaPage_Podcast; ++page)
    {
        if (!m_pages.Get(page).loaded)
        {
            continue;
        }
        if (CBaseDataProvider* provider = GetDataProviderOfPage(page))
        {
            // Only the kinds that have something ticked take part.
            const bool ticked =
                std::any_of(provider->AlbumEntries().begin(), provider->AlbumEntries().end(),
                            [](const auto& entry) { return entry->bSelected; });
            SyncOptionsView view{};
            if (provider->GetSyncOptions(&view))
            {
                view.bSyncThisKind = ticked;
                view.bSyncToPhone = ticked;
                provider->SetSyncOptions(&view);
            }
            if (!provider->SetSourceFolders())
            {
                LogDeviceMgtInfo(u"The choices of page %d could not be stored",
                                 static_cast<int>(page));
            }
        }
    }
    if (m_pages.Get(enumMediaPage_Podcast).loaded && !StorePodcastChoices())
    {
        LogDeviceMgtInfo(u"The choices of page %d could not be stored",
                         static_cast<int>(enumMediaPage_Podcast));
    }
    if (m_pages.Get(enumMediaPage_Contacts).loaded && !StoreContactsChoices())
    {
        LogDeviceMgtInfo(u"The choices of page %d could not be stored",
                         static_cast<int>(enumMediaPage_Contacts));
    }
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
    if (page == m_nPage)
    {
        ShowPage();
    }
}

CPopupWnd* CMainWnd::CreateSubWindow(DWORD dwType, const void* pParam)
{
    return CreateFeatureWindow(dwType, pParam, m_pResModule);
}

void CMainWnd::Raise()
{
    if (IsIconic(m_hWnd))
    {
        ShowWindow(m_hWnd, SW_RESTORE);
    }
    ShowWindow(m_hWnd, SW_SHOW);
    SetForegroundWindow(m_hWnd);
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
    DestoryShelverDev();
    DestoryShelverPC();
    // The category instances above reach the phone through the facade.
    StopDevices();
    CProfileMgt::GetInstance()->Unload();
    SetDeviceMgtLink(nullptr);
    SetPimStoreLink(nullptr);
    CPlanwellWrapper::GetInstance()->Close();
    CWndMgt* registry = CWndMgt::GetInstance();
    registry->StopWatcher(m_hWatcher);
    m_hWatcher = nullptr;
    registry->m_bWatch = false;
    registry->m_pMainWnd = nullptr;
    if (registry->m_pStrategy == &m_strategy)
    {
        registry->m_pStrategy = nullptr;
    }
    CPopupWnd::OnUninitWnd();
}
