// The main window's commands: the sync with its aftermath, backup and
// restore with its reminder, the update checks, the ringtone editor, the
// sync history, the help file, the question of a phone's two volumes, the
// settings and update programs, and the message boxes they ask their
// questions in. UI thread only; the scheduled tasks reach them through the
// main window's timer.

#include "app/settings/ConfigurationProvider.h"
#include "app/settings/MetadataAccess.h"
#include "app/settings/ProfileMgt.h"
#include "app/shell/main/CutShortJob.h"
#include "app/shell/main/DelayTimeout.h"
#include "app/shell/main/DeviceMgt.h"
#include "app/shell/main/ErrorMapping.h"
#include "app/shell/main/Launchers.h"
#include "app/shell/main/MainWnd.h"
#include "app/shell/main/MessageBoxes.h"
#include "app/shell/main/ShellMessages.h"
#include "app/shell/updatecheck/UpdateServiceClient.h"
#include "app/sync/HistoryManager.h"
#include "app/ui/support/DeviceMgtLogger.h"
#include "app/ui/support/FolderHelpers.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/SystemQueries.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "app/ui/windows/CWndMgt.h"
#include "app/windows/backup/CBRProcessWindow.h"
#include "app/windows/backup/CBRWindow.h"
#include "app/windows/status/CAboutWnd.h"
#include "app/windows/status/CMultipeStorageWindow.h"
#include "app/windows/sync/CSyncHistoryWindow.h"
#include "app/windows/sync/CSyncWindow.h"
#include "app/windows/update/CCheckForUpdateWnd.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/config/profile.h"
#include "platform/module/library.h"
#include "platform/ui/parent_window.h"
#include "platform/ui/window.h"

#include <ctime>
#include <memory>
#include <mutex>
#include <utility>

using namespace platform::ui;

namespace
{
// Resource string ids, except kLinkBoxHeight, which is the height given to the box with the
// companion app's link. 494 is the caption shared by the sync, backup reminder and media player
// boxes.
constexpr UINT kCaptionText = 494;
constexpr UINT kCompanionAppLinkText = 587;
constexpr INT kLinkBoxHeight = 330;
constexpr UINT kConflictCaption = 453;
constexpr UINT kServiceToolRunning = 578;
constexpr UINT kPhoneUpdaterRunning = 577;
constexpr UINT kNoUpdateServerText = 558;

// The page of the phone's companion app in its store, as the installation
// or the user sets it; empty when neither does.
std::u16string CompanionAppStorePage()
{
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    // Held until the value has been copied into page, because the provider belongs to the profile
    // manager and is reached here only through a pointer.
    std::lock_guard guard(profiles->GetLock());
    const CConfigurationProvider* settings =
        profiles->GetCConfigurationProvider(enumConfigurationKind_Application);
    std::u16string page;
    if (settings == nullptr || !settings->GetValue(u"CompanionAppStorePage", &page))
    {
        return {};
    }
    return page;
}

// Gives an empty path when the program's folder cannot be found; Launch tests for that and reports
// the program as not installed.
std::filesystem::path ProgramFile(const char* name)
{
    WCHAR folder[MAX_PATH] = {};
    if (!GetModuleDir(folder))
    {
        return {};
    }
    return std::filesystem::path(platform::base::Utf16ToUtf8(folder)) / name;
}

// Shows a window of the factory modally and deletes it; false when none was made.
template <class Window, class After>
bool ShowFeatureWindow(CMainWnd& main, DWORD type, const void* param, After after)
{
    std::unique_ptr<CPopupWnd> window(main.CreateSubWindow(type, param));
    if (!window)
    {
        return false;
    }
    // Show returns when the window is closed. The results have to be read through after before
    // this function returns, because the unique_ptr then deletes the window.
    static_cast<void>(window->Show());
    // A window of another type skips after, yet the function still returns true. Callers therefore
    // start their result variables at the value for "nothing chosen", such as cancelled = true or
    // action = 0.
    if (auto* typed = dynamic_cast<Window*>(window.get()))
    {
        after(*typed);
    }
    return true;
}
} // namespace

// Returns true for every id it knows, even when a condition keeps the command from doing anything;
// false is left for ids that are not handled here.
bool CMainWnd::OnCommand(DWORD dwCommandId, DWORD_PTR)
{
    switch (dwCommandId)
    {
    case 1:
        EndDialog(0);
        return true;
    case 2:
        if (m_bSizable)
        {
            ShowWindow(m_hWnd, IsZoomed(m_hWnd) ? SW_RESTORE : SW_MAXIMIZE);
        }
        return true;
    case 3:
        ShowWindow(m_hWnd, SW_MINIMIZE);
        return true;
    case enumMenuCmd_Eject:
        CDeviceMgt::GetInstance()->EjectDevice();
        return true;
    case enumMenuCmd_Reload:
        // The reload rebuilds the providers: what was ticked since the last
        // store goes into them first.
        if (m_bConnected && StoreChoicesBeforeRebuild())
        {
            StartLoadDataThread(enumDataLoad_Refresh);
        }
        return true;
    case enumMenuCmd_InternalStorage:
    case enumMenuCmd_CardStorage:
    {
        const bool internal = dwCommandId == enumMenuCmd_InternalStorage;
        // The tests run from left to right and each one guards the next: picking the volume
        // already ticked does nothing, the choices are stored while the old profile is still
        // current, and only a successful switch moves the tick and starts the load.
        if (m_bConnected && !m_menu.IsVolumeChecked(dwCommandId) && StoreChoicesBeforeRebuild() &&
            CProfileMgt::GetInstance()->SwitchProfile(internal))
        {
            m_menu.CheckVolume(internal);
            StartLoadDataThread(enumDataLoad_RefreshDualVolumes);
        }
        return true;
    }
    case enumMenuCmd_Help:
        OpenHelp();
        return true;
    case enumMenuCmd_About:
        OnAboutButton();
        return true;
    case enumMenuCmd_SyncHistory:
        ShowSyncHistory();
        return true;
    case enumMenuCmd_Sync:
        OnSyncButton();
        return true;
    case enumMenuCmd_Settings:
    case enumMenuCmd_SettingsProgram:
        static_cast<void>(Launch(enumLaunch_Settings));
        return true;
    case enumMenuCmd_ProgramUpdate:
        CheckProgramUpdate();
        return true;
    case enumMenuCmd_BackupRestore:
        OpenBackupRestore();
        return true;
    case enumMenuCmd_PhoneUpdate:
        CheckPhoneUpdate(true);
        return true;
    case enumMenuCmd_Ringtone:
        OpenRingtoneEditor();
        return true;
    case enumMenuCmd_WiFiSettings:
        ShowWiFiSettings();
        return true;
    case 64:
        return true;
    default:
        return false;
    }
}

void CMainWnd::ShowMainMenu()
{
    RECT button{};
    CBaseControl* menu = m_pController->Controls().pMenuButton;
    // GetWindowRect answers in screen coordinates, which ShowMainMenuAt converts to the client
    // coordinates TrackAt is given. Without a button the menu opens at the client area's corner,
    // 0, 0.
    if (menu != nullptr && GetWindowRect(menu->GetSafeHwnd(), &button))
    {
        // Below its button, as a drop-down menu opens.
        ShowMainMenuAt(button.left, button.bottom);
        return;
    }
    m_menu.TrackAt(0, 0);
}

void CMainWnd::ShowMainMenuAt(INT x, INT y)
{
    POINT corner{x, y};
    ScreenToClient(m_hWnd, &corner);
    m_menu.TrackAt(corner.x, corner.y);
}

bool CMainWnd::IsSyncRunning()
{
    return CWndMgt::GetInstance()->HasWindowOfType(enumWndType_Sync);
}

// Stores what is ticked on the pages before a reload or a volume switch replaces the providers.
// False means the choices could not be stored, and the callers then drop the command instead of
// rebuilding over them. The event is given back on return, before the caller starts the load
// thread.
bool CMainWnd::StoreChoicesBeforeRebuild()
{
    StopFolderMonitor();
    std::unique_lock rebuilding(m_uiUpdate, std::defer_lock);
    // The wait is bounded because this is the UI thread, which must not hang on a long rebuild.
    if (!rebuilding.try_lock_for(m_uiUpdateWait))
    {
        // The rebuild's own page update starts the folder monitor again.
        LogDeviceMgtInfo(u"The choices are not stored: the providers are still being rebuilt");
        return false;
    }
    StoreChoices();
    return true;
}

// The button and the menu item are changed together here so that the two never disagree;
// IsSyncEnabled reads the button alone.
void CMainWnd::EnableSyncCommand(bool enable)
{
    if (CBaseControl* sync = m_pController->Controls().pSyncButton)
    {
        sync->Enable(enable ? TRUE : FALSE);
    }
    m_menu.EnableMenuCommand(enumMenuCmd_Sync, enable);
}

// Acts only without a current phone. With one, UpdateSyncCommand decides from the pages' choices,
// so the two methods do not override each other.
void CMainWnd::EnableSyncIfIdle(bool enable)
{
    if (!HasCurrentDevice())
    {
        EnableSyncCommand(enable);
    }
}

void CMainWnd::UpdateSyncCommand()
{
    if (!HasCurrentDevice())
    {
        return;
    }
    bool included = false;
    // One included page is enough, so the search ends at the first. A phone for which
    // IsQuillonPhone is true keeps the command enabled even with no page included.
    for (INT32 page = 0; page < kPageCount && !included; ++page)
    {
        included = m_pController->GetRowInclude(page);
    }
    EnableSyncCommand(included || CDeviceMgt::GetInstance()->IsQuillonPhone());
}

bool CMainWnd::IsSyncEnabled() const
{
    CBaseControl* sync = m_pController ? m_pController->Controls().pSyncButton : nullptr;
    return sync != nullptr && IsWindowEnabled(sync->GetSafeHwnd());
}

// Runs one sync from the click to its aftermath. Each branch that has to wait sets
// m_bAutoSyncPending, disables the command and returns; StartWaitingSync later posts the command
// again. That second run starts from the top, so all the conditions are tested afresh.
void CMainWnd::OnSyncButton()
{
    if (!m_bConnected)
    {
        return;
    }
    LogDeviceMgtInfo(u"Sync button clicked, show sync window");
    StopFolderMonitor();
    if (FolderChangesPending())
    {
        // The page refresh that takes the changes in starts the sync.
        m_bAutoSyncPending = true;
        EnableSyncCommand(false);
        return;
    }
    bool linkedLibrary = false;
    {
        // The sync window reads the choices from the providers. While they
        // are read again (the refresh after a sync or a restore) the sync
        // waits for the pages' update, whose start of the folder monitor
        // starts it. Right after a connect's pages it waits too: the
        // volumes' refresh that may follow ends every window, a sync's too.
        // Before the pages are up (a phone found while the window was
        // made) it waits for them: a click is never lost.
        std::unique_lock rebuilding(m_uiUpdate, std::defer_lock);
        // try_lock comes last, so the event is taken only when the other tests have passed. It
        // does not wait: a wait here would block the UI thread, while the pending flag lets the
        // sync follow later.
        if (!m_bUIPrepared || m_bPagesShownPending || m_loadRequests.Busy() ||
            !rebuilding.try_lock())
        {
            LogDeviceMgtInfo(u"Sync waits for the pages being read again");
            m_bAutoSyncPending = true;
            EnableSyncCommand(false);
            return;
        }
        // While the media player's lists are read behind the pages, it
        // waits for their end, which starts it; the window takes input
        // meanwhile.
        if (IsLinkedLibraryReading())
        {
            LogDeviceMgtInfo(u"Sync waits for the media player's lists");
            m_bAutoSyncPending = true;
            EnableSyncCommand(false);
            return;
        }
        // The sync takes the media player's lists whole, and what was
        // ticked on the music page meanwhile.
        linkedLibrary = ReadLinkedLibraryIntoPage();
        StoreChoices();
    }
    // Done after the block above has ended, so the UI-update event is no longer held while the
    // page shows the lists.
    if (linkedLibrary)
    {
        ShowLinkedLibrary();
    }
    std::unique_ptr<CPopupWnd> window(CreateSubWindow(enumWndType_Sync, nullptr));
    // The cast gives null both when no window was made and when it is of another type, so one test
    // covers both.
    auto* sync = dynamic_cast<CSyncWindow*>(window.get());
    if (!sync)
    {
        return;
    }
    // The sync window exists by now but has not been shown. It is deleted and the folder monitor
    // runs again before the box opens, since the box keeps this function waiting until it is
    // answered.
    if (IsWmpLibraryInUse())
    {
        window.reset();
        StartFolderMonitor();
        ShowMessageText(this, m_pResModule, 0, Text(m_pResModule, kCaptionText),
                        Text(m_pResModule, 546));
        return;
    }
    EnableSyncCommand(false);
    LogDeviceMgtInfo(u"Sync started");
    // The worker's reads would compete with the sync's copies.
    CMetadataAccess* metadata = CMetadataAccess::GetInstance();
    // The pointer is kept so that Resume after the sync goes to the same object; every path from
    // here on reaches it, as there is no return in between.
    if (metadata != nullptr)
    {
        metadata->Pause();
    }
    static_cast<void>(window->Show());
    // Read before the reset below, because sync points into the window that the reset deletes.
    const INT32 result = sync->GetResultCode();
    window.reset();
    if (PhoneGoneAtJobEnd(HasDevice()))
    {
        // The phone went during the sync, the window closed before that was heard.
        m_nCutShortText = SyncCutShortText();
    }
    StartFolderMonitor();
    if (metadata != nullptr)
    {
        metadata->Resume();
    }
    m_nLastSyncResult = result;
    LogDeviceMgtInfo(u"Sync over, result %d", static_cast<int>(result));
    // If the phone was disconnected while the sync window was open, the command stays disabled.
    if (m_bConnected)
    {
        EnableSyncCommand(true);
    }
    // The error is posted, not shown here, so this function has returned before it is handled. The
    // check for a lost phone below is skipped on this path; ShowSyncError makes the same check
    // after its box.
    if (result != 0)
    {
        LogDeviceMgtInfo(u"%s", SyncResultStatus(m_pResModule, result).c_str());
        PostMessageW(m_hWnd, WM_TSY_SYNC_ERROR, static_cast<WPARAM>(result), 0);
        return;
    }
    // Even a sync with result 0 can end with the phone already gone. The steps for a connected
    // phone are then replaced by the handling of a disconnect.
    if (!HasCurrentDevice())
    {
        LogDeviceMgtInfo(u"DeviceDetectionCallback, id: %d", 2);
        HandleDeviceGone();
        return;
    }
    AfterSyncOfFitnessPhone();
}

void CMainWnd::StartWaitingSync(const WCHAR* why)
{
    // The flag is cleared as it is read, so one waiting sync posts one command even if several
    // places call this in turn. Posting lets the caller finish its own work before OnSyncButton
    // runs.
    if (std::exchange(m_bAutoSyncPending, false))
    {
        LogDeviceMgtInfo(why);
        platform::ui::PostMessageW(m_hWnd, WM_COMMAND, enumMenuCmd_Sync, 0);
    }
}

// Takes the same way as a click, so an automatic sync also waits for the pages or the lists when
// they are not ready.
void CMainWnd::CheckAutoSync()
{
    if (CProfileMgt::GetInstance()->IsAutoSync())
    {
        LogDeviceMgtInfo(u"Automatic sync of the connected phone");
        OnSyncButton();
    }
}

// Only codes 2 and 3 open a box; with any other code just the check for a lost phone is made.
void CMainWnd::ShowSyncError(INT32 code)
{
    if (code == 2 || code == 3)
    {
        // Three paragraphs with a blank line between them: code 2 gives texts 491, 493 and 586,
        // code 3 gives 492, 570 and 586.
        const std::u16string message = Text(m_pResModule, code == 2 ? 491 : 492) + u"\r\n\r\n" +
                                       Text(m_pResModule, code == 2 ? 493 : 570) + u"\r\n\r\n" +
                                       Text(m_pResModule, 586);
        ShowLinkMessageText(this, m_pResModule, Text(m_pResModule, kCaptionText), message,
                            {kCompanionAppLinkText, CompanionAppStorePage()}, kLinkBoxHeight);
    }
    // Checked after the box because the phone may have been unplugged while the box was open.
    if (!HasCurrentDevice())
    {
        LogDeviceMgtInfo(u"DeviceDetectionCallback, id: %d", 2);
        HandleDeviceGone();
    }
}

std::u16string CMainWnd::ErrorMessage(std::int32_t kind, std::int32_t code, std::int32_t detail)
{
    // Starts empty, and GetErrorMessage leaves it so for a code without a message; an empty result
    // therefore means that there is nothing to show.
    std::u16string text;
    GetErrorMessage(m_pResModule, kind, code, detail,
                    CHistoryManager::GetInstance()->GetModelName(), &text);
    return text;
}

std::optional<std::u16string> CMainWnd::PhoneSoftwareVersion()
{
    if (!m_bConnected)
    {
        return std::nullopt;
    }
    return CDeviceMgt::GetInstance()->CurrentSoftwareVersion();
}

void CMainWnd::CheckProgramUpdate()
{
    bool hasUpdate = false;
    // Starts as true, so a window that was made but never delivered its results counts as
    // cancelled and no result box follows.
    bool cancelled = true;
    int errors = 0;
    bool serverUnset = false;
    std::vector<UpdateRecord> updates;
    const bool shown =
        ShowFeatureWindow<CCheckForUpdateWnd>(*this, enumWndType_CheckForUpdate, nullptr,
                                              [&](CCheckForUpdateWnd& window)
                                              {
                                                  // Everything is copied out here, since the window is
                                                  // deleted before ShowFeatureWindow returns.
                                                  hasUpdate = window.IsUpdateAvailable();
                                                  cancelled = window.IsCancelled();
                                                  errors = window.GetErrorCount();
                                                  serverUnset = window.IsServerUnset();
                                                  updates = window.GetUpdateList();
                                              });
    if (!shown || cancelled)
    {
        return;
    }
    if (serverUnset)
    {
        // Not a server that failed: the person learns where its address is
        // set (the file and its folder apart: a path is cut at the box's edge).
        const std::filesystem::path settings = UpdateServiceSettingsFile();
        ShowMessageText(this, m_pResModule, 0, Text(m_pResModule, 214),
                        platform::base::Format(
                            Text(m_pResModule, kNoUpdateServerText).c_str(),
                            platform::base::Utf8ToUtf16(settings.filename().string()).c_str(),
                            platform::base::Utf8ToUtf16(settings.parent_path().string()).c_str()));
        return;
    }
    // An update that was found outweighs errors: with hasUpdate set and 2 errors, code is 0 and
    // the update is still offered. Answer 1 starts the updater, but only after that offer, because
    // the plain notice can be answered with 1 as well.
    if (ShowUpdateCheckResult(updates, hasUpdate, hasUpdate ? 0 : errors) == 1 && hasUpdate)
    {
        static_cast<void>(Launch(enumLaunch_Updater));
    }
}

DWORD CMainWnd::ShowUpdateCheckResult(const std::vector<UpdateRecord>& updates, bool hasUpdate,
                                      int code)
{
    // Without an update there is only a notice: text 557 when code counts errors, 535 when the
    // check went through and found nothing.
    if (!hasUpdate)
    {
        return ShowMessageText(this, m_pResModule, 0, Text(m_pResModule, 214),
                               Text(m_pResModule, code > 0 ? 557 : 535));
    }
    std::u16string message = Text(m_pResModule, 528) + u"\r\n\r\n" + Text(m_pResModule, 529);
    if (!updates.empty())
    {
        // Only the first record's version is named, however many updates the list holds; an empty
        // list leaves the version paragraph out.
        const UpdateRecord& first = updates.front();
        message +=
            std::u16string(first.version, std::char_traits<char16_t>::length(first.version)) +
            u"\r\n\r\n";
    }
    message += Text(m_pResModule, 530);
    const MsgBoxParams params = BoxParams(this, m_pResModule, 2);
    CMsgBoxWnd box(&params, Text(m_pResModule, 214).c_str(), message.c_str());
    // This box's own buttons: the box's constructor put the defaults back.
    g_MsgBoxButtonTemplate.ok = {293, 95, 21};
    g_MsgBoxButtonTemplate.cancel = {534, 95, 21};
    // The button template is global, so the labels 293 and 534 are set just for this run and 114
    // and 117 are put back as soon as the box closes.
    const DWORD answer = RunMsgBox(box);
    g_MsgBoxButtonTemplate.ok = {114, 88, 21};
    g_MsgBoxButtonTemplate.cancel = {117, 88, 21};
    return answer;
}

void CMainWnd::CheckPhoneUpdate(bool interactive)
{
    // The device manager is told whether the user asked (1) or not (0). When it sees no need for
    // an update, nothing is shown, not even for a user's own request.
    if (!CDeviceMgt::GetInstance()->GetIsNeedUpdateDeviceFirmware(interactive ? 1 : 0))
    {
        return;
    }
    if (CheckConflictingPrograms())
    {
        return;
    }
    // Set while the modal window is open. Timer messages still arrive during that time, and
    // OnScheduleTick passes this flag on so that the scheduler knows the window is not ready.
    m_bUpdatingDeviceSoftware = true;
    static_cast<void>(ShowFeatureWindow<CPopupWnd>(*this, enumWndType_CheckForDeviceUpdate, nullptr,
                                                   [](CPopupWnd&) {}));
    m_bUpdatingDeviceSoftware = false;
}

// Tells the user about a program that is in the way and returns true, on which CheckPhoneUpdate
// gives up. With neither program running it returns false without a box.
bool CMainWnd::CheckConflictingPrograms()
{
    UINT told = 0;
    if (IsServiceToolMutexPresent())
    {
        told = kServiceToolRunning;
    }
    // The phone update application is named when both run.
    if (IsWpxRunning())
    {
        told = kPhoneUpdaterRunning;
    }
    if (told == 0)
    {
        return false;
    }
    LogDeviceMgtInfo(u"Another program of the phone runs: %s", Text(m_pResModule, told).c_str());
    ShowMessageText(this, m_pResModule, enumBoxButtons_Ok, Text(m_pResModule, kConflictCaption),
                    Text(m_pResModule, told));
    return true;
}

void CMainWnd::OpenBackupRestore()
{
    // A load thread that has finished stays joinable until it is joined, so it is collected here.
    // One that is still busy is left alone, because joining it would block the UI thread until the
    // load ends.
    if (m_loadThread.joinable() && !m_loadRequests.Busy())
    {
        m_loadThread.join();
    }
    // The backup reads and the restore writes the folders it watches.
    StopFolderMonitor();
    // Stays 0 when the first window is dismissed, and the process window is then not made.
    // Otherwise action is handed over by address, so it has to live until that second window has
    // closed.
    INT32 action = 0;
    static_cast<void>(ShowFeatureWindow<CBRWindow>(
        *this, enumWndType_BR, nullptr, [&](CBRWindow& window) { action = window.GetResult(); }));
    if (action != 0 && ShowFeatureWindow<CBRProcessWindow>(*this, enumWndType_BRProcess, &action,
                                                           [](CBRProcessWindow&) {}))
    {
        LogDeviceMgtInfo(u"Delete br process wnd");
    }
    StartFolderMonitor();
}

void CMainWnd::RemindBackup()
{
    const std::shared_ptr<const DeviceEntry> device = CDeviceMgt::GetInstance()->GetCurrentDevice();
    // No reminder without a phone, nor for one linked through MTP; AddPhoneCommands likewise
    // offers backup only for phones in mass-storage mode.
    if (!device || device->LinkType() == u"MTP:")
    {
        return;
    }
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    BackupReminderPlan plan;
    bool monthly = false;
    std::u16string profileFolder;
    {
        // The lock covers only this block. The plan and the folder are copied out, so it is free
        // again before the question box and the backup window open, either of which may stay open
        // for long.
        std::lock_guard guard(profiles->GetLock());
        CConfigurationProvider* settings =
            profiles->GetCConfigurationProvider(enumConfigurationKind_Profile);
        if (settings == nullptr)
        {
            return;
        }
        plan = ApplyBackupReminder(*settings, std::time(nullptr), &monthly);
        WCHAR folder[MAX_PATH] = {};
        if (profiles->GetProfileFolder(folder))
        {
            profileFolder = folder;
        }
        if (!plan.remind)
        {
            return;
        }
    }
    // 1 is the answer that opens the backup window, and it stands unless a question is asked. The
    // question appears only when BackupRestore.ini has a FileSize above 0 in the section named
    // after the profile folder; with a missing file or a FileSize of 0 the window opens directly.
    DWORD answer = 1;
    WCHAR data[MAX_PATH] = {};
    if (!profileFolder.empty() && CreateZoriDataFolder(data))
    {
        const std::u16string ini = std::u16string(data) + u"/BackupRestore.ini";
        if (IsExistingFile(ini.c_str()) &&
            static_cast<INT>(platform::config::GetPrivateProfileInt(
                profileFolder.c_str(), u"FileSize", 0, ini.c_str())) > 0)
        {
            // monthly, filled in by ApplyBackupReminder, chooses text 458; otherwise it is 457.
            answer = ShowMessageText(this, m_pResModule, 2, Text(m_pResModule, kCaptionText),
                                     Text(m_pResModule, monthly ? 458 : 457));
        }
    }
    if (answer == 1)
    {
        OpenBackupRestore();
    }
}

void CMainWnd::ShowSyncHistory()
{
    static_cast<void>(
        ShowFeatureWindow<CPopupWnd>(*this, enumWndType_SyncHistory, nullptr, [](CPopupWnd&) {}));
}

void CMainWnd::OpenRingtoneEditor()
{
    static_cast<void>(
        ShowFeatureWindow<CPopupWnd>(*this, enumWndType_RingtoneEdit, nullptr, [](CPopupWnd&) {}));
}

void CMainWnd::OnAboutButton()
{
    // The window manager is asked first, so a second click does not open a second window on top of
    // the first.
    if (CWndMgt::GetInstance()->HasWindowOfType(enumWndType_About))
    {
        return;
    }
    CAboutWnd about(m_pResModule, this);
    static_cast<void>(about.Show());
}

// True only when the program was started. Both kinds of failure are told to the user here, so
// callers may ignore the result.
bool CMainWnd::Launch(int kind)
{
    WCHAR data[MAX_PATH] = {};
    // A missing data folder is only logged; the program is started all the same.
    if (!CreateZoriDataFolder(data))
    {
        LogDeviceMgtInfo(u"The data folder cannot be had");
    }
    const std::filesystem::path program = ProgramFile(LaunchProgramName(kind));
    // The mapped folder is the single argument of either program, passed as one word even when it
    // contains spaces.
    const std::string mapped = platform::base::Utf16ToUtf8(
        ReadStringSetting(enumConfigurationKind_Profile, u"MappedFolder"));
    const std::u16string name = platform::base::Utf8ToUtf16(LaunchProgramName(kind));
    // The settings program's window belongs to this one: the window
    // manager keeps it in front of it.
    std::vector<std::string> environment;
    // Only the settings program gets the entry; the updater starts with the inherited environment
    // unchanged. An empty entry is left out.
    if (const std::string parent = ParentWindowEntry(m_hWnd);
        kind == enumLaunch_Settings && !parent.empty())
    {
        environment.push_back(parent);
    }
    // An empty path means that the program's folder is unknown. It is treated as not installed,
    // and StartProgram is not called with it.
    switch (program.empty() ? LaunchOutcome::NotInstalled
                            : StartProgram(program, {mapped}, environment))
    {
    case LaunchOutcome::Started:
        LogDeviceMgtInfo(u"Started %s", name.c_str());
        return true;
    case LaunchOutcome::NotInstalled:
        TellFailure(3911, name);
        return false;
    case LaunchOutcome::Failed:
        break;
    }
    TellFailure(3912, name);
    return false;
}

void CMainWnd::OfferMediaPlayerInstall()
{
    MsgBoxParams params = BoxParams(this, m_pResModule, 2);
    CMsgBoxWnd box(&params, Text(m_pResModule, kCaptionText).c_str(),
                   Text(m_pResModule, 340).c_str());
    const DWORD answer = RunMsgBox(box);
    // Either 1 or 6 counts as consent; any other answer, including a closed box, ends here before
    // the library is loaded.
    if (answer != 1 && answer != 6)
    {
        return;
    }
    const std::filesystem::path library = ProgramFile("Prepcheck.dll");
    HMODULE module =
        platform::module::LoadLibrary(platform::base::Utf8ToUtf16(library.string()).c_str());
    using GetPatchUrl = HRESULT (*)(INT32, BSTR*);
    auto get = platform::module::GetProc<GetPatchUrl>(module, "NGetPatchURL");
    platform::com::Bstr address;
    // The address is used only when the function exists and returns 0. It is copied into target,
    // so nothing below depends on the library's own string.
    if (get != nullptr && get(0, address.Receive()) == 0)
    {
        const std::u16string target(address.View());
        // OpenWebAddress makes this test too, but its false would not tell a wrong address from an
        // opener that failed. Testing first gives each case its own log line, and the rejected
        // text is not logged.
        if (!IsWebAddress(target))
        {
            LogDeviceMgtInfo(u"The prerequisites address is not a web address; not opened");
        }
        else if (!OpenWebAddress(target))
        {
            LogDeviceMgtInfo(u"The prerequisites page %s could not be opened", target.c_str());
        }
    }
    if (module)
    {
        platform::module::FreeLibrary(module);
    }
}

void CMainWnd::OpenHelp()
{
    std::u16string path;
    // path is filled in for all three outcomes, so the log can name the file that was looked for,
    // while the user gets text 3911's neighbours 3913 or 3914.
    switch (OpenHelpFile(m_pResModule, &path))
    {
    case HelpOutcome::Opened:
        return;
    case HelpOutcome::Missing:
        LogDeviceMgtInfo(u"The help file %s is not installed", path.c_str());
        TellFailure(3913);
        return;
    case HelpOutcome::Failed:
        LogDeviceMgtInfo(u"The help file %s could not be opened", path.c_str());
        TellFailure(3914);
        return;
    }
}

// Asks which of the phone's two volumes to use and returns true only when the profile was switched
// as a result. Every other way out returns false: a phone without two volumes, a question not due,
// no window made, or the volume kept.
bool CMainWnd::CheckMultipleStorage()
{
    IDeviceMgtLink* devices = GetDeviceMgtLink();
    const std::shared_ptr<const DeviceEntry> device = CurrentDevice();
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    if (devices == nullptr || !device || !devices->GetIsSupportedDualVolumes())
    {
        return false;
    }
    {
        std::lock_guard guard(profiles->GetLock());
        CConfigurationProvider* settings =
            profiles->GetCConfigurationProvider(enumConfigurationKind_Profile);
        std::vector<std::shared_ptr<const ProfileInfo>> ofDevice;
        bool alert = false;
        // The question is due only with at least two drives, exactly one profile for the phone and
        // IsMultipleStorageAlert set. A phone with two drives and two profiles, for example, is
        // not asked.
        if (settings == nullptr || !profiles->GetProfilesOfDevice(&ofDevice, device.get()) ||
            device->Drives().size() < 2 || ofDevice.size() != 1 ||
            !settings->GetValue(u"IsMultipleStorageAlert", &alert) || !alert)
        {
            return false;
        }
    }
    const MsgBoxParams params = BoxParams(this, m_pResModule, 0);
    bool switched = false;
    // The window switches the profile itself when the user picks the other
    // volume; a dismissed question leaves the menu on the volume in use.
    const auto answered = [&](CMultipeStorageWindow& window)
    {
        if (window.GetResult() == 1)
        {
            switched = window.IsSwitched();
            m_menu.CheckVolume(window.GetChosenVolume() == 1);
        }
    };
    if (!ShowFeatureWindow<CMultipeStorageWindow>(*this, enumWndType_MultipleStorage, &params,
                                                  answered))
    {
        return false;
    }
    // The lock was free while the window was open, and the window may have switched the profile,
    // so the provider is fetched again instead of keeping the earlier pointer. The mark is stored
    // even after a dismissed question, so that the question does not return at the next connect.
    std::lock_guard guard(profiles->GetLock());
    CConfigurationProvider* settings =
        profiles->GetCConfigurationProvider(enumConfigurationKind_Profile);
    if (settings == nullptr || !settings->SetValue(u"IsMultipleStorageAlert", false) ||
        !settings->Save())
    {
        LogDeviceMgtInfo(u"The storage question could not be marked as asked");
    }
    return switched;
}

// IFeatureHost and IScheduleHost.

void CMainWnd::ClearScheduledTasks()
{
    if (!CScheduleManger::GetInstance()->ClearTasks())
    {
        LogDeviceMgtInfo(u"No scheduled tasks to clear");
    }
}

// The USB mode the device manager switched the phone to: a composite phone
// is reached through its MTP side, so its link alone does not tell.
std::int32_t CMainWnd::CurrentDeviceMode()
{
    CDeviceMgt* devices = CDeviceMgt::GetInstance();
    // 0 stands for no phone, so a caller comparing with a mode, as IsMassStoragePhone does with 1,
    // needs no check of its own.
    return devices->HasCurrentDevice() ? devices->GetCurrentMode() : 0;
}

bool CMainWnd::HasCurrentDevice()
{
    // Asks the device manager directly and does not look at m_bConnected, so the end of a sync can
    // find the phone gone whatever that flag says.
    return CDeviceMgt::GetInstance()->GetCurrentDevice() != nullptr;
}

bool CMainWnd::IsMassStoragePhone()
{
    return CurrentDeviceMode() == 1;
}

bool CMainWnd::IsReadyForTask()
{
    // An open window counts as the user being busy, so a task has to wait until the window manager
    // holds none.
    if (!m_bTaskReady || CWndMgt::GetInstance()->GetWindowCount() != 0)
    {
        return false;
    }
    CDeviceMgt* devices = CDeviceMgt::GetInstance();
    DeviceInfo listed{};
    if (!devices->GetDefaultDevice(&listed))
    {
        return false;
    }
    bool first = true;
    // Called only for what it writes to first; the seconds are not used. first begins as true, so
    // a phone is ready only once the call has cleared it.
    static_cast<void>(DeviceDelayTimeoutSeconds(ProgramDelayFiles(), listed.wszSerialNumber,
                                                listed.wszModel, &first));
    return !first;
}

void CMainWnd::ArmScheduleTimers()
{
    // Both timers are stopped before they are set, so arming again starts their periods anew.
    KillTimer(m_hWnd, kTimerScheduleSlow);
    KillTimer(m_hWnd, kTimerScheduleFast);
    SetTimer(m_hWnd, kTimerScheduleSlow, kScheduleSlowMs, nullptr);
    SetTimer(m_hWnd, kTimerScheduleFast, kScheduleTickMs, nullptr);
}

void CMainWnd::OnScheduleTick()
{
    // Stopped before OnTick, because a task may open a modal window whose message loop would
    // deliver further fast ticks into this method. It is set again only when OnTick returns true;
    // until then the slow timer is untouched.
    KillTimer(m_hWnd, kTimerScheduleFast);
    if (CScheduleManger::GetInstance()->OnTick(m_bUIPrepared && !m_bUpdatingDeviceSoftware))
    {
        SetTimer(m_hWnd, kTimerScheduleFast, kScheduleTickMs, nullptr);
    }
}

void CMainWnd::AddPhoneCommands()
{
    const auto device = CDeviceMgt::GetInstance()->GetCurrentDevice();
    if (!device)
    {
        return;
    }
    CDeviceMgt* devices = CDeviceMgt::GetInstance();
    if (devices->GetIsSupportedDualVolumes())
    {
        m_menu.SetVolumeMenu(enumMenuOp_Add, CProfileMgt::GetInstance()->GetShortModelName());
        // An item is enabled only if its drive is present, so the menu can show both volumes while
        // one of them cannot be picked.
        m_menu.EnableVolumeItems(device->GetInternalDrive() != nullptr,
                                 device->GetExternalDrive() != nullptr);
        // Type 2 ticks the card; every other value ticks the internal storage.
        m_menu.CheckVolume(CProfileMgt::GetInstance()->GetCurrentVolumeType() != 2);
    }
    // Asked with 1, the value CheckPhoneUpdate uses for a user's request, so the item appears
    // under the same test that its command will make.
    if (devices->GetIsNeedUpdateDeviceFirmware(1))
    {
        m_menu.SetPhoneUpdateMenuItem(enumMenuOp_Add);
    }
    if (IsMassStoragePhone() && !devices->IsQuillonPhone())
    {
        m_menu.SetBackupRestoreMenuItem(enumMenuOp_Add);
    }
    if (devices->IsQuillonPhone())
    {
        m_menu.SetWiFiSettingsMenuItem(enumMenuOp_Add);
    }
    {
        CProfileMgt* profiles = CProfileMgt::GetInstance();
        std::lock_guard guard(profiles->GetLock());
        if (CConfigurationProvider* settings =
                profiles->GetCConfigurationProvider(enumConfigurationKind_Device))
        {
            std::vector<std::u16string> values;
            std::u16string value;
            // The setting is read as a list first and as a single text only if that fails. value
            // is appended in both cases: after a list it is still empty and matches nothing. A
            // list of "false" and "TRUE" thus becomes three entries, of which the second adds the
            // menu item, since case is ignored.
            if (settings->GetValue(u"IsSupportSoftwareUpgrade", &values) ||
                settings->GetValue(u"IsSupportSoftwareUpgrade", &value))
            {
                values.push_back(value);
            }
            for (const std::u16string& entry : values)
            {
                if (platform::base::EqualsNoCase(entry, u"true"))
                {
                    m_menu.SetSoftwareUpgradeMenuItem(enumMenuOp_Add);
                }
            }
        }
    }
}
