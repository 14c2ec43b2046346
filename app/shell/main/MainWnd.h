#pragma once

// The main window of the program: a skinned popup window, run modally for
// the program's whole life, that creates and releases the program's
// long-lived services in its set-up and tear-down, watches for the phone
// through the device manager, loads the pages from the data providers on a
// load-data thread of its own, shows the phone in its device panel and
// runs the commands of its buttons and menu, and the scheduled tasks once a
// phone's pages are ready. Threads other than the UI thread never touch it:
// they post.

#include "app/shell/main/DeviceDetection.h"
#include "app/shell/main/DevicePanel.h"
#include "app/shell/main/LoadRequests.h"
#include "app/shell/main/MainMenu.h"
#include "app/shell/main/PageController.h"
#include "app/shell/main/PageStore.h"
#include "app/shell/main/ScheduleManager.h"
#include "app/ui/windows/CPopupWnd.h"
#include "app/windows/frame/FeatureHost.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CResModule;
struct UpdateRecord;

constexpr const char16_t* kMainWindowTitle = u"CORVANA TESSALY    Powered by Halden";
constexpr const char16_t* kInstanceName = u"Corvana Tessaly(Dare)";
constexpr INT kMainClientWidth = 654;
constexpr INT kMainClientHeight = 526;

class CMainWnd : public CPopupWnd, public IFeatureHost, public IScheduleHost
{
public:
    CMainWnd(CResModule* pResModule, const WCHAR* pszTitle, const RECT* pRect);
    ~CMainWnd() override;

    BOOL OnInitWnd() override;
    void OnUninitWnd() override;
    void OnDeferredStart() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;
    bool OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnTimer(UINT_PTR nTimerId) override;
    // Closed by hand, the choices of the pages are stored first.
    bool OnClose() override;

    // The feature window of the type on this window, or null while one of
    // that type is registered, without a main window or for a type the
    // factory does not make. The caller shows it modally and deletes it.
    CPopupWnd* CreateSubWindow(DWORD dwType, const void* pParam);

    // The commands of the Sync button and the menu (MainCommands.cpp):
    // false for an id that is not a command.
    bool OnCommand(DWORD dwCommandId, DWORD_PTR dwValue);
    // Opens the sync window, runs the sync in it and shows its error.
    void OnSyncButton();
    // A sync that waited (greyed) for what it needs starts now; `why` is
    // logged.
    void StartWaitingSync(const WCHAR* why);
    void OnBackupButton() { OpenBackupRestore(); }
    void OnAboutButton();
    void OpenBackupRestore();
    void ShowSyncHistory();
    // The folder monitor (MainFolderMonitor.cpp).
    void StartFolderMonitor();
    void StopFolderMonitor();
    bool FolderChangesPending();
    void OnFolderChange(INT32 kind);
    void EndFolderMonitor();
    // The fitness phone's windows (MainFitness.cpp).
    void CheckQuillon();
    void OnPagesShown();
    void ShowWiFiSettings();
    void OfferFitnessWebSite();
    void AfterSyncOfFitnessPhone();
    void OpenRingtoneEditor();
    // The sync errors that name the companion app (results 2 and 3).
    void ShowSyncError(INT32 code);
    // Starts the settings program (0) or the update program (1) on the
    // current profile's mapped folder; a missing one is told in a box.
    bool Launch(int kind);
    // The prerequisites page of the media player, when the user wants it.
    void OfferMediaPlayerInstall();
    // The help file of the user-interface language; a missing one is told
    // in a box.
    void OpenHelp();
    // Asks once, for a phone with two volumes and the profile of one,
    // which volume to work with; true when the user switched to the other.
    bool CheckMultipleStorage();
    // Shows the menu below its button.
    void ShowMainMenu();
    // The pages: the navigation list and each page's options.
    CPageController& Pages() { return *m_pController; }
    // The Sync button and command: enabled or greyed; the same only while
    // no phone is current; and, with a phone, enabled when a page takes
    // part (a fitness phone syncs its own data either way).
    void EnableSyncCommand(bool enable);
    void EnableSyncIfIdle(bool enable);
    void UpdateSyncCommand();
    void SelectPage(INT32 page);
    // The folders of a media page changed: the choices stored, its PC
    // media rescanned and the page filled again.
    void RefreshPage(INT32 page);
    // The PC music library's linked media player, read behind the first
    // pages: the read started on a thread of its own, and its lists taken
    // into the music page once it has ended (the choices stored first); a
    // caller that needs them whole (a sync) waits for the read.
    void StartLinkedLibraryRead();
    void TakeLinkedLibrary();
    bool IsLinkedLibraryPending();
    // Whether the media player's lists are still read behind the pages.
    bool IsLinkedLibraryReading();
    // TakeLinkedLibrary's two halves: with the rebuild lock held, the read
    // waited for and the music page filled again (false when none was
    // behind); then the lists' songs queued for their metadata.
    bool ReadLinkedLibraryIntoPage();
    void ShowLinkedLibrary();
    // Ticks or unticks a PC row of the page shown; false when it has none.
    bool TogglePCRow(INT32 row);

    // IFeatureHost.
    bool HasDevice() override;
    void HandleDeviceGone() override;
    void StopVerifyDisconnectedTimer() override {}
    void ClearScheduledTasks() override;
    // The application setting "PhoneCompatibilityPage" (installed empty).
    const char16_t* CompatibilityPage() override;
    HANDLE UIUpdateEvent() override { return m_uiUpdate.Handle(); }
    void ShowMainMenuAt(INT x, INT y) override;
    std::int32_t CurrentDeviceMode() override;
    std::u16string ErrorMessage(std::int32_t kind, std::int32_t code, std::int32_t detail) override;
    std::optional<std::u16string> PhoneSoftwareVersion() override;

    // IScheduleHost: the scheduled tasks.
    bool HasCurrentDevice() override;
    bool IsReadyForTask() override;
    bool TasksAllowed() override { return m_bTasksAllowed; }
    bool IsMassStoragePhone() override;
    void CheckPhoneUpdate(bool interactive) override;
    void CheckAutoSync() override;
    void RemindBackup() override;
    void CheckProgramUpdate() override;
    void SetTasksAllowed(bool allowed) { m_bTasksAllowed = allowed; }
    // While the phone software-update window runs: it switches the phone
    // itself, so the device events of that time are not the window's.
    void SetUpdatingDeviceSoftware(bool updating) { m_bUpdatingDeviceSoftware = updating; }
    // How long a rebuild of the pages waits for one still going on before it
    // says so (20 s).
    void SetUIUpdateWait(std::chrono::milliseconds bound) { m_uiUpdateWait = bound; }

    // What the window shows, for the tests and the log.
    INT32 CurrentPage() const { return m_pController->SelectedPage(); }
    bool IsSyncRunning();
    bool IsUIPrepared() const { return m_bUIPrepared; }
    bool IsLoadingData() { return m_loadRequests.Busy(); }
    // A sync asked for while folder changes were still coming in.
    bool IsAutoSyncPending() const { return m_bAutoSyncPending; }
    // Cleared for good once the phone went away after its software update:
    // the scheduled tasks then no longer run.
    void ClearTaskReady() { m_bTaskReady = false; }
    PageData ShownPage() { return m_pages.Get(CurrentPage()); }
    PageData Page(INT32 page) { return m_pages.Get(page); }
    // What was read behind the first pages is in them.
    bool ArePagesWhole() const { return !m_bLinkedLibraryBehind; }
    std::u16string DeviceNameText();
    // How often the pages were filled and the window raised by a second start.
    int UpdateCount() const { return m_nUpdates; }
    int RaiseCount() const { return m_nRaised; }
    INT32 LastSyncResult() const { return m_nLastSyncResult; }
    bool IsSyncEnabled() const;
    CMainMenu& Menu() { return m_menu; }
    CDevicePanel& DevicePanel() { return m_panel; }

protected:
    // Closing the main window ends its modal loop with 0; the program's end
    // follows from that, not from a quit message.
    bool ClosingEndsProgram() const override { return false; }
    // The session's end closes the window as a close by hand does; it comes
    // once the windows over it have ended.
    void OnSessionEnd() override;

private:
    // Another program of the phone maker that must not run beside this one
    // (its service tool, its phone update application): told in a box.
    bool CheckConflictingPrograms();
    // The window's font, caption colour, minimum size and flat background.
    void SetWindowLook();
    // The program's icon and title.
    void SetProgramIcon();
    void CreateControls();
    // Device handling (MainWndDevices.cpp).
    bool StartDevices();
    void StopDevices();
    void OnDeviceMessage(WPARAM code, LPARAM lParam);
    void ShowModeSwitching();
    void OnDeviceConnected();
    void OnDeviceGone();
    // The wait window shows over the main window while a refresh runs,
    // unless the window that asked has shown its own progress.
    void StartLoadDataThread(INT32 kind, bool bShowWait = true);
    void LoadDataProc(INT32 kind);
    // Takes the UI-update event once the rebuild that holds it has ended;
    // false when the window closes first.
    bool WaitForRebuildEnd(std::unique_lock<CUIUpdateEvent>& rebuilding);
    // One pass: the PC side (the phone's profile and the PC's media
    // libraries), then, when that could be read, the phone side (the
    // phone's libraries, the contacts and the pages' data).
    void LoadData(INT32 kind);
    bool LoadPCSide(INT32 kind);
    void LoadPhoneSide();
    void ShowDataRefresh();
    void UpdateUI(INT32 kind);
    // The phone has completed a connection: later ones wait its own delay.
    void MarkPhoneSeen();
    void ShowDisconnectedIfGone();
    void CheckVisibility(bool shown);
    // Every page again; from the start, the navigation list of the phone
    // and its start row first.
    void ShowPages(bool fromStart);
    // The phone's storage summary, computed or (empty) with its empty values.
    void ShowDevicePanel(bool empty = false);
    // A failure the user is told of in a box: the text of the id with its
    // one "%s" given.
    void TellFailure(UINT textId, const std::u16string& name = {});
    void StoreChoices();
    // A choice the user just made on a page, stored at once.
    void StoreChangedChoices();
    // The choices stored before the providers are rebuilt, once a rebuild
    // still going on has ended; false when it outlasts the bound.
    bool StoreChoicesBeforeRebuild();
    // The menu commands of the connected phone.
    void AddPhoneCommands();
    // Arms the scheduler's timer (and the phone's seen mark) afresh.
    void ArmScheduleTimers();
    void OnScheduleTick();
    // The box with the update check's result; 1 when the user accepted.
    DWORD ShowUpdateCheckResult(const std::vector<UpdateRecord>& updates, bool hasUpdate, int code);
    void SetUIDisconnected();
    void ShowDisconnectedWnd();
    // A second start's request, at the display time of that start.
    void Raise(DWORD displayTime);

    CResModule* m_pResModule;
    CMultipleWndStrategy m_strategy;
    CPageStore m_pages;
    std::unique_ptr<CPageController> m_pController;
    UINT m_nRaiseMessage = 0;
    bool m_bDeferredStartDone = false;
    bool m_bDevicesStarted = false;
    bool m_bUIPrepared = false;
    std::atomic<bool> m_bTaskReady{true};
    // A sync waits for the folder changes still coming in.
    bool m_bAutoSyncPending = false;
    // A connect's pages are shown and what follows them (the volumes'
    // refresh, which ends every window) is not yet decided.
    bool m_bPagesShownPending = false;
    bool m_bConnected = false;
    // The pages were shown before the music library's media player was read.
    bool m_bLinkedLibraryBehind = false;
    // The text of a job the phone's going cut short, told before the no-phone window.
    UINT m_nCutShortText = 0;
    // The phone's going is being told (its commands queued, its box or the
    // no-phone window up) until a phone comes: a second notice of the same
    // going (a sync's end hears it too) would close the box it shows.
    bool m_bGoneTold = false;
    // ShowDisconnectedWnd runs: a message that asks for it again while its
    // box is up waits in no second copy of it.
    bool m_bTellingGone = false;
    int m_nUpdates = 0;
    int m_nRaised = 0;
    std::u16string m_strCompatibilityPage;
    INT32 m_nLastSyncResult = 0;
    bool m_bTasksAllowed = true;
    bool m_bUpdatingDeviceSoftware = false;
    std::atomic<bool> m_bClosing{false};
    std::chrono::milliseconds m_uiUpdateWait{20000};
    // The kind of a page update that found a rebuild still going on; the
    // retry timer takes it in once that ends.
    INT32 m_nPendingUpdate = 0;
    // The running load was asked for with no wait window (the refresh after
    // a sync or a restore): its update leaves the windows the user has
    // opened meanwhile open.
    bool m_bQuietLoad = false;
    HANDLE m_hWatcher = nullptr;
    HICON m_hIcon = nullptr;

    // Held while the pages or the media managers and providers are rebuilt.
    CUIUpdateEvent m_uiUpdate;
    CLoadRequests m_loadRequests;
    std::thread m_loadThread;

    CMainMenu m_menu;
    CDevicePanel m_panel;
    CDetectFailedDelay m_detectFailedDelay;
};
