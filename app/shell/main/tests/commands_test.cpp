// The main window's commands through their classes: the launchers (which
// program starts, with which arguments, which addresses are opened), the
// task scheduler's queue and the backup reminder's dates on a clock of the
// test's own, and on the offscreen display the feature-window factory, the
// menu with its phone commands and the device panel's storage bar.

#include "app/settings/ConfigurationProvider.h"
#include "app/settings/ProfileMgt.h"
#include "app/settings/StorageSummary.h"
#include "app/shell/main/CutShortJob.h"
#include "app/shell/main/DevicePanel.h"
#include "app/shell/main/ErrorMapping.h"
#include "app/shell/main/Launchers.h"
#include "app/shell/main/MainMenu.h"
#include "app/shell/main/MainWnd.h"
#include "app/shell/main/MusicLibraries.h"
#include "app/shell/main/PageStore.h"
#include "app/shell/main/PlanwellWrapper.h"
#include "app/shell/main/ScheduleManager.h"
#include "app/shell/main/ShellMessages.h"
#include "app/shell/main/SubWindowFactory.h"
#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/controls/TextFit.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/TimeRecord.h"
#include "app/ui/support/UIMetrics.h"
#include "app/windows/backup/APIProvider.h"
#include "app/windows/backup/BackupUtility.h"
#include "app/windows/backup/CBRProcessWindow.h"
#include "app/windows/backup/CBRWindow.h"
#include "app/windows/frame/tests/recording_main_window.h"
#include "app/windows/ringtone/CRingtoneEditWnd.h"
#include "app/windows/status/CDataRefreshWnd.h"
#include "app/windows/status/CDeviceDisconnectedWnd.h"
#include "app/windows/status/CDeviceSwitchingWnd.h"
#include "app/windows/status/CMultipeStorageWindow.h"
#include "app/windows/sync/CSyncHistoryWindow.h"
#include "app/windows/sync/CSyncWindow.h"
#include "app/windows/update/CCheckForDeviceUpdateWnd.h"
#include "app/windows/update/CCheckForUpdateWnd.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/device/mount_table.h"
#include "platform/module/library.h"
#include "platform/ui/controls/static.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace
{
using namespace std::chrono_literals;
namespace stdfs = std::filesystem;

// A program that writes its argument count and arguments, one a line.
stdfs::path ArgumentRecorder(const stdfs::path& folder, const char* name)
{
    const stdfs::path program = folder / name;
    std::ofstream(program) << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } "
                              "> \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n";
    stdfs::permissions(program, stdfs::perms::owner_all);
    return program;
}

std::string ReadWhenThere(const stdfs::path& file)
{
    for (int i = 0; i < 300 && !stdfs::exists(file); ++i)
    {
        std::this_thread::sleep_for(10ms);
    }
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CommandLaunchers, ArgumentsArriveWholeAndTheProgramIsNotWaitedFor)
{
    corvana::testing::ScopedRoot root;
    const stdfs::path program = ArgumentRecorder(root.Root(), "TSYCC");
    const std::vector<std::string> arguments = {
        "/home/a \"b\" c; touch " + (root.Root() / "pasted").string(), "-x", "$(id)", ""};
    ASSERT_EQ(StartProgram(program, arguments), LaunchOutcome::Started);
    EXPECT_EQ(ReadWhenThere(program.string() + ".args"), "4\n" + arguments[0] + "\n-x\n$(id)\n\n");
    EXPECT_FALSE(stdfs::exists(root.Root() / "pasted"));

    // A long-running program: the start returns at once.
    const stdfs::path slow = root.Root() / "Renewdesk";
    std::ofstream(slow) << "#!/bin/sh\nsleep 3\n";
    stdfs::permissions(slow, stdfs::perms::owner_all);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(StartProgram(slow, {}), LaunchOutcome::Started);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

    // Not installed, or not a program: reported, nothing started.
    EXPECT_EQ(StartProgram(root.Root() / "missing", {"x"}), LaunchOutcome::NotInstalled);
    std::ofstream(root.Root() / "plain") << "text\n";
    EXPECT_EQ(StartProgram(root.Root() / "plain", {"x"}), LaunchOutcome::NotInstalled);
}

TEST(CommandLaunchers, OnlyWebAddressesReachTheOpener)
{
    corvana::testing::ScopedRoot root;
    const stdfs::path opener = ArgumentRecorder(root.Root(), "opener");
    ASSERT_EQ(setenv("CORVANA_OPENER", opener.c_str(), 1), 0);
    const stdfs::path args = opener.string() + ".args";
    for (const char16_t* refused :
         {u"file:///etc/passwd", u"javascript:alert(1)", u"-e", u"", u"http://", u"https:",
          u" https://example.invalid", u"ftp://example.invalid/a", u"/usr/bin/xterm",
          u"smb://host/share"})
    {
        EXPECT_FALSE(IsWebAddress(refused));
        EXPECT_FALSE(OpenWebAddress(refused));
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(stdfs::exists(args));
    const std::u16string address = u"HTTPS://example.invalid/patch?a=1&b=\"2\"";
    EXPECT_TRUE(OpenWebAddress(address));
    EXPECT_EQ(ReadWhenThere(args), "1\nHTTPS://example.invalid/patch?a=1&b=\"2\"\n");
    unsetenv("CORVANA_OPENER");
}

TEST(CommandLaunchers, TheHelpFileOfTheLanguageOrEnglishGoesToTheOpenerWhole)
{
    corvana::testing::ScopedRoot root(true);
    const stdfs::path opener = ArgumentRecorder(root.Root(), "opener");
    ASSERT_EQ(setenv("CORVANA_OPENER", opener.c_str(), 1), 0);
    const stdfs::path args = opener.string() + ".args";
    // Not installed: reported, and the opener is not started for nothing.
    std::u16string path;
    EXPECT_EQ(OpenHelpFile(nullptr, &path), HelpOutcome::Missing);
    EXPECT_TRUE(path.ends_with(u"Helpers/CORVANATESSALY_en-US.html"));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(stdfs::exists(args));
    // The English file serves a language without its own.
    stdfs::create_directories(root.ProgramFolder() / "Helpers");
    const stdfs::path english = root.ProgramFolder() / "Helpers" / "CORVANATESSALY_en-US.html";
    std::ofstream(english) << "help";
    EXPECT_EQ(OpenHelpFile(nullptr, &path), HelpOutcome::Opened);
    EXPECT_EQ(ReadWhenThere(args), "1\n" + english.string() + "\n");
    unsetenv("CORVANA_OPENER");
}

// The main window as the tasks see it, with a record of what they did.
class RecordingScheduleHost : public IScheduleHost
{
public:
    bool HasCurrentDevice() override { return device; }
    bool IsReadyForTask() override { return device && ready; }
    bool TasksAllowed() override { return allowed; }
    bool IsMassStoragePhone() override { return massStorage; }
    void CheckPhoneUpdate(bool interactive) override
    {
        done.push_back(interactive ? "phone update (asked)" : "phone update");
    }
    void CheckAutoSync() override { done.push_back("auto sync"); }
    void RemindBackup() override { done.push_back("backup reminder"); }
    void CheckProgramUpdate() override { done.push_back("program update"); }

    bool device = true;
    bool ready = true;
    bool allowed = true;
    bool massStorage = true;
    std::vector<std::string> done;
};

// Ticks the queue as the main window's timer does, until it stops or the bound.
int TickUntilStopped(CScheduleManger& schedule, bool uiPrepared, int bound = 50)
{
    int ticks = 0;
    while (ticks < bound && schedule.OnTick(uiPrepared))
    {
        ++ticks;
        std::this_thread::sleep_for(2ms);
    }
    return ticks;
}

TEST(TaskScheduler, TheFourDutiesRunOnceInOrderWhenTheUIIsQuiet)
{
    corvana::testing::ScopedRoot root;
    struct Case
    {
        const char* name;
        bool device, ready, allowed, massStorage, updateFound;
        std::vector<std::string> done;
    } cases[] = {
        {"all due",
         true,
         true,
         true,
         true,
         true,
         {"phone update", "auto sync", "backup reminder", "program update"}},
        {"no update found",
         true,
         true,
         true,
         true,
         false,
         {"phone update", "auto sync", "backup reminder"}},
        {"an MTP phone gets no reminder",
         true,
         true,
         true,
         false,
         false,
         {"phone update", "auto sync"}},
        {"a sub-window open", true, false, true, true, true, {}},
        {"no phone", false, true, true, true, true, {}},
        {"tasks held by the phone update", true, true, false, true, true, {"phone update"}},
    };
    for (const Case& c : cases)
    {
        RecordingScheduleHost host;
        host.device = c.device;
        host.ready = c.ready;
        host.allowed = c.allowed;
        host.massStorage = c.massStorage;
        CScheduleManger schedule;
        schedule.SetMainWnd(&host);
        schedule.AddTask(std::make_unique<CDeviceSWUTask>(&host));
        schedule.AddTask(std::make_unique<CAutoSyncTask>(&host));
        schedule.AddTask(std::make_unique<CAutoBRTask>(&host));
        const bool found = c.updateFound;
        schedule.AddTask(
            std::make_unique<CSWUTask>(&host, [found](std::stop_token) { return found; }));
        // Nothing runs before the pages are ready.
        EXPECT_EQ(TickUntilStopped(schedule, false, 5), 5) << c.name;
        EXPECT_TRUE(host.done.empty()) << c.name;
        TickUntilStopped(schedule, true, 200);
        EXPECT_EQ(host.done, c.done) << c.name;
        // Once each: a later start of the ticks finds nothing more to do.
        TickUntilStopped(schedule, true, 20);
        EXPECT_EQ(host.done, c.done) << c.name;
        // A blocked task keeps the queue, and clearing it needs the main window.
        schedule.SetMainWnd(nullptr);
        EXPECT_FALSE(schedule.ClearTasks()) << c.name;
        schedule.SetMainWnd(&host);
        EXPECT_TRUE(schedule.ClearTasks()) << c.name;
        EXPECT_TRUE(schedule.IsEmpty()) << c.name;
        EXPECT_FALSE(schedule.OnTick(true)) << c.name;
    }
}

TEST(TaskScheduler, StoppingTheUpdateCheckCancelsTheQueryAndJoinsIt)
{
    corvana::testing::ScopedRoot root;
    RecordingScheduleHost host;
    std::atomic<bool> cancelled{false};
    std::atomic<int> starts{0};
    auto task = std::make_unique<CSWUTask>(&host,
                                           [&](std::stop_token stop)
                                           {
                                               ++starts;
                                               while (!stop.stop_requested())
                                               {
                                                   std::this_thread::sleep_for(5ms);
                                               }
                                               cancelled = true;
                                               return true;
                                           });
    // Asked to start on every tick: one check thread.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(task->Start());
        EXPECT_FALSE(task->IsConditionsSatisfy());
    }
    std::this_thread::sleep_for(20ms);
    const auto start = std::chrono::steady_clock::now();
    task.reset();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(starts, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(host.done.empty());
}

TEST(TaskScheduler, WithoutTheUpdateServiceTheCheckEndsWithNoUpdate)
{
    corvana::testing::ScopedRoot root;
    RecordingScheduleHost host;
    CSWUTask task(&host);
    ASSERT_TRUE(task.Start());
    for (int i = 0; i < 500 && !task.IsCheckDone(); ++i)
    {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(task.IsCheckDone());
    EXPECT_FALSE(task.IsUpdateFound());
}

std::time_t LocalTime(int year, int month, int day, int hour = 12)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

double Midnight(int year, int month, int day)
{
    return static_cast<double>(LocalTime(year, month, day, 0));
}

TEST(BackupReminder, DueDatesOnTheTestsClock)
{
    corvana::testing::ScopedRoot root;
    ASSERT_EQ(setenv("TZ", "Europe/Berlin", 1), 0);
    tzset();
    struct Case
    {
        const char* name;
        double stored;
        long period;
        std::time_t now;
        bool remind;
        double next;
        bool resetPeriod;
    } cases[] = {
        {"first run: a week from today", 0, 1, LocalTime(2026, 3, 10), false, Midnight(2026, 3, 17),
         true},
        {"a damaged date starts over", -5, 0, LocalTime(2026, 3, 10), false, Midnight(2026, 3, 17),
         true},
        {"not yet due", Midnight(2026, 3, 11), 0, LocalTime(2026, 3, 10, 23), false,
         Midnight(2026, 3, 11), false},
        {"due today", Midnight(2026, 3, 10), 0, LocalTime(2026, 3, 10, 0), true,
         Midnight(2026, 3, 17), false},
        // Five weeks without the program: one reminder, the next date after today.
        {"missed runs remind once", Midnight(2026, 2, 1), 0, LocalTime(2026, 3, 10), true,
         Midnight(2026, 3, 15), false},
        {"monthly from the 31st", Midnight(2026, 1, 31), 1, LocalTime(2026, 2, 2), true,
         Midnight(2026, 2, 28), false},
        {"monthly across a year", Midnight(2025, 12, 15), 1, LocalTime(2026, 1, 20), true,
         Midnight(2026, 2, 15), false},
        // Across the change to summer time the date stays a midnight.
        {"weekly across summer time", Midnight(2026, 3, 25), 0, LocalTime(2026, 3, 26), true,
         Midnight(2026, 4, 1), false},
    };
    for (const Case& c : cases)
    {
        const BackupReminderPlan plan = PlanBackupReminder(c.stored, c.period, c.now);
        EXPECT_EQ(plan.remind, c.remind) << c.name;
        EXPECT_EQ(plan.nextDate, c.next) << c.name;
        EXPECT_EQ(plan.resetPeriod, c.resetPeriod) << c.name;
    }
    unsetenv("TZ");
    tzset();
}

TEST(BackupReminder, TheNextDateIsKeptInTheProfileAndSurvivesARestart)
{
    corvana::testing::ScopedRoot root;
    ASSERT_EQ(setenv("TZ", "UTC", 1), 0);
    tzset();
    const stdfs::path folder = root.Root() / "profiles";
    stdfs::create_directories(folder);
    const stdfs::path file = folder / "Phone.config";
    const std::u16string path = platform::base::Utf8ToUtf16(file.string());
    const auto open = [&]
    {
        auto settings = std::make_unique<CConfigurationProvider>(enumConfigurationKind_Profile);
        EXPECT_TRUE(settings->LoadDefaults());
        EXPECT_TRUE(settings->Load(nullptr, path.c_str()));
        return settings;
    };
    const auto stored = [&]
    {
        double date = -1;
        LONG period = -1;
        auto settings = open();
        settings->GetValue(u"BackupReminderDateTime", &date);
        settings->GetValue(u"BackupReminder", &period);
        return std::make_pair(date, period);
    };
    bool monthly = true;
    {
        auto settings = open();
        ASSERT_TRUE(settings->SetValue(u"BackupReminder", LONG{1}));
        const BackupReminderPlan first =
            ApplyBackupReminder(*settings, LocalTime(2026, 3, 10), &monthly);
        EXPECT_FALSE(first.remind);
        EXPECT_FALSE(monthly);
    }
    // Read again as the next start of the program reads it.
    EXPECT_EQ(stored(), std::make_pair(Midnight(2026, 3, 17), LONG{0}));
    {
        auto settings = open();
        EXPECT_FALSE(ApplyBackupReminder(*settings, LocalTime(2026, 3, 16), &monthly).remind);
        EXPECT_TRUE(ApplyBackupReminder(*settings, LocalTime(2026, 4, 1), &monthly).remind);
    }
    EXPECT_EQ(stored().first, Midnight(2026, 4, 7));
    // Written whole through a temporary file: nothing else is left beside it.
    std::vector<stdfs::path> files;
    for (const auto& entry : stdfs::directory_iterator(folder))
    {
        files.push_back(entry.path().filename());
    }
    EXPECT_EQ(files, std::vector<stdfs::path>{"Phone.config"});
    // Switched off: no reminder and the date stays.
    {
        auto settings = open();
        ASSERT_TRUE(settings->SetValue(u"IsBackupReminder", false));
        EXPECT_FALSE(ApplyBackupReminder(*settings, LocalTime(2026, 5, 1), &monthly).remind);
    }
    EXPECT_EQ(stored().first, Midnight(2026, 4, 7));
    unsetenv("TZ");
    tzset();
}

TEST(DevicePanelShares, AZeroCapacityGivesNoShare)
{
    StorageSummary summary;
    summary.fMusicMB = 25;
    summary.fPhotoMB = 10;
    summary.fFreeMB = 65;
    for (float capacity : {0.0f, -1.0f, std::nanf(""), INFINITY})
    {
        summary.fCapacityMB = capacity;
        for (float share : StorageSegmentShares(summary))
        {
            EXPECT_EQ(share, 0.0f) << capacity;
        }
    }
    summary.fCapacityMB = 100;
    summary.fVideoMB = 500; // more than there is: kept within the bar
    const auto shares = StorageSegmentShares(summary);
    EXPECT_FLOAT_EQ(shares[0], 25);
    EXPECT_FLOAT_EQ(shares[1], 10);
    EXPECT_FLOAT_EQ(shares[2], 100);
    EXPECT_FLOAT_EQ(shares[5], 65);
}

class CommandWindows : public toolkit::testing::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(m_main.Open());
    }

    corvana::testing::ScopedRoot m_root;
    feature_windows_test::RecordingHost m_host;
    feature_windows_test::RecordingMainWnd m_main;
};

template <class Window>
bool Makes(DWORD type, const void* param, CResModule* resources)
{
    std::unique_ptr<CPopupWnd> window(CreateFeatureWindow(type, param, resources));
    return dynamic_cast<Window*>(window.get()) != nullptr;
}

TEST_F(CommandWindows, TheFactoryMakesEveryFeatureWindowOnceOnTheMainWindow)
{
    const INT32 action = 1;
    MsgBoxParams box{};
    InitMsgBoxParams(&box);
    box.pResModule = &m_resources;
    CResModule* res = &m_resources;
    EXPECT_TRUE(Makes<CDeviceDisconnectedWnd>(enumWndType_DeviceDisconnected, nullptr, res));
    EXPECT_TRUE(Makes<CRingtoneEditWnd>(enumWndType_RingtoneEdit, nullptr, res));
    EXPECT_TRUE(Makes<CSyncWindow>(enumWndType_Sync, nullptr, res));
    EXPECT_TRUE(Makes<CBRProcessWindow>(enumWndType_BRProcess, &action, res));
    EXPECT_TRUE(Makes<CSyncHistoryWindow>(enumWndType_SyncHistory, nullptr, res));
    EXPECT_TRUE(Makes<CBRWindow>(enumWndType_BR, nullptr, res));
    EXPECT_TRUE(Makes<CCheckForUpdateWnd>(enumWndType_CheckForUpdate, nullptr, res));
    EXPECT_TRUE(Makes<CCheckForDeviceUpdateWnd>(enumWndType_CheckForDeviceUpdate, nullptr, res));
    EXPECT_TRUE(Makes<CDataRefreshWnd>(enumWndType_DataRefresh, &action, res));
    EXPECT_TRUE(Makes<CDeviceSwitchingWnd>(enumWndType_DeviceSwitching, &action, res));
    EXPECT_TRUE(Makes<CMultipeStorageWindow>(enumWndType_MultipleStorage, &box, res));
    // Made where they are shown, or not a window of the factory.
    for (DWORD type :
         {DWORD{enumWndType_About}, DWORD{enumWndType_MsgBox}, DWORD{0x4000000},
          DWORD{enumWndType_WiFiSetting}, DWORD{0}, DWORD{enumWndType_MultipleStorage}})
    {
        EXPECT_EQ(CreateFeatureWindow(type, nullptr, res), nullptr) << type;
    }
    // One of a type: none while one is registered.
    CWndMgt* registry = CWndMgt::GetInstance();
    ASSERT_EQ(registry->Register(&m_main, enumWndType_Sync), 0);
    EXPECT_EQ(CreateFeatureWindow(enumWndType_Sync, nullptr, res), nullptr);
    registry->Unregister(enumWndType_Sync);
    EXPECT_TRUE(Makes<CSyncWindow>(enumWndType_Sync, nullptr, res));
    // Without a main window, nothing.
    registry->m_pMainWnd = nullptr;
    EXPECT_EQ(CreateFeatureWindow(enumWndType_BR, nullptr, res), nullptr);
    registry->m_pMainWnd = &m_main;
}

// The job the phone's going cuts short, told once the no-phone window
// comes: a sync whose window is open, a backup or restore whose window is
// open and whose run did not end whole, also when the run ended (failed
// by the phone's going) before the main window heard of it.
TEST_F(CommandWindows, ThePhonesGoingNamesTheJobItCutShort)
{
    CWndMgt* registry = CWndMgt::GetInstance();
    EXPECT_EQ(CutShortJobText(), 0u) << "no job";
    ASSERT_EQ(registry->Register(&m_main, enumWndType_Sync), 0);
    EXPECT_EQ(CutShortJobText(), SyncCutShortText());
    registry->Unregister(enumWndType_Sync);

    auto* provider = new CAPIProvider(); // never started: no phone is reached
    BackupInfo info{};
    for (const int kind : {0, 1})
    {
        CProcessorBLL* run = CreateProcessor(kind, provider, &info);
        ASSERT_NE(run, nullptr);
        EXPECT_EQ(CutShortJobText(), 0u) << "a run without its window";
        ASSERT_EQ(registry->Register(&m_main, enumWndType_BRProcess), 0);
        const UINT cut = CutShortJobText();
        EXPECT_EQ(cut, kind == 0 ? 3991u : 3992u) << "a run that did not end whole";
        run->MarkWhole();
        EXPECT_EQ(CutShortJobText(), 0u) << "a run that ended whole, its window still open";
        registry->Unregister(enumWndType_BRProcess);
        ReleaseProcessor();
    }
    provider->Destroy();
}

TEST_F(CommandWindows, PhoneCommandsComeOnceAndGoByTheirIds)
{
    CMainMenu menu;
    ASSERT_TRUE(menu.Create(&m_main, &m_resources));
    const auto commands = [&](int popup)
    {
        std::vector<UINT> ids;
        for (int i = 0; i < menu.ItemCount(popup); ++i)
        {
            ids.push_back(menu.CommandAt(popup, i));
        }
        return ids;
    };
    const UINT sub = 0xFFFFFFFF;
    EXPECT_EQ(commands(0), (std::vector<UINT>{257, 243, 41}));
    EXPECT_EQ(commands(1), (std::vector<UINT>{262, 265}));
    EXPECT_EQ(commands(2), (std::vector<UINT>{48, 49}));
    // The order of a connected phone's data load, each twice.
    for (int round = 0; round < 2; ++round)
    {
        menu.SetVolumeMenu(enumMenuOp_Add, u"RW512");
        menu.SetPhoneUpdateMenuItem(enumMenuOp_Add);
        menu.SetSoftwareUpgradeMenuItem(enumMenuOp_Add);
        menu.SetBackupRestoreMenuItem(enumMenuOp_Add);
        menu.SetWiFiSettingsMenuItem(enumMenuOp_Add);
    }
    EXPECT_EQ(commands(0), (std::vector<UINT>{257, sub, 243, 266, 41, 264}));
    EXPECT_EQ(commands(1), (std::vector<UINT>{263, 262, 261, 265}));
    menu.CheckVolume(false);
    EXPECT_TRUE(menu.IsVolumeChecked(enumMenuCmd_CardStorage));
    EXPECT_FALSE(menu.IsVolumeChecked(enumMenuCmd_InternalStorage));
    // Gone with the phone: the fixed commands stay, whatever came first.
    menu.RemovePhoneCommands();
    menu.RemovePhoneCommands();
    EXPECT_EQ(commands(0), (std::vector<UINT>{257, 243, 41}));
    EXPECT_EQ(commands(1), (std::vector<UINT>{262, 265}));
    EXPECT_FALSE(menu.HasVolumeMenu());
    EXPECT_FALSE(menu.HasCommand(enumMenuCmd_PhoneUpdate));
    // A phone of one volume: the phone update goes right after the fixed commands.
    menu.SetPhoneUpdateMenuItem(enumMenuOp_Add);
    EXPECT_EQ(commands(0), (std::vector<UINT>{257, 243, 41, 264}));
}

// An OLE date of a local time of the test's time zone, as the providers
// keep it (UTC).
DATE StoredSyncTime(WORD year, WORD month, WORD day, WORD hour, WORD minute)
{
    const SYSTEMTIME local{year, month, 0, day, hour, minute, 0, 0};
    SYSTEMTIME utc{};
    DATE date = 0;
    EXPECT_TRUE(platform::base::TzSpecificLocalTimeToSystemTime(local, &utc));
    EXPECT_TRUE(platform::base::SystemTimeToVariantTime(utc, &date));
    return date;
}

// The day compared in local time; the date and time in the forms of the
// time locale (here the C locale's).
TEST_F(CommandWindows, TheLastSyncTextComparesTheLocalDayWithToday)
{
    ASSERT_EQ(setenv("TZ", "Europe/Berlin", 1), 0);
    tzset();
    const std::string locale = std::setlocale(LC_TIME, nullptr);
    std::setlocale(LC_TIME, "C");
    const SYSTEMTIME noon{2026, 3, 0, 10, 12, 0, 0, 0};
    const SYSTEMTIME firstOfMonth{2026, 3, 0, 1, 10, 0, 0, 0};
    struct Case
    {
        const char* name;
        DATE synced;
        SYSTEMTIME now;
        std::u16string text;
    } cases[] = {
        {"never", 0, noon, u"None"},
        {"a damaged time", -3, noon, u"None"},
        {"not a number", std::nan(""), noon, u"None"},
        {"this morning", StoredSyncTime(2026, 3, 10, 8, 5), noon, u"Today 08:05"},
        // Still the day before in UTC: the local day counts.
        {"just after midnight", StoredSyncTime(2026, 3, 10, 0, 30), noon, u"Today 00:30"},
        {"late yesterday", StoredSyncTime(2026, 3, 9, 23, 50), noon, u"Yesterday"},
        {"two days ago", StoredSyncTime(2026, 3, 8, 9, 0), noon, u"03/08/26"},
        {"the last day of the month before", StoredSyncTime(2026, 2, 28, 22, 0), firstOfMonth,
         u"02/28/26"},
        {"later this month", StoredSyncTime(2026, 3, 15, 9, 0), noon, u"03/15/26"},
        {"this day a year ago", StoredSyncTime(2025, 3, 10, 9, 0), noon, u"03/10/25"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(FormatLastSyncTime(&m_resources, c.synced, c.now), c.text) << c.name;
    }
    std::setlocale(LC_TIME, locale.c_str());
    unsetenv("TZ");
    tzset();
}

TEST_F(CommandWindows, ASyncsStatusTellsTheEnginesResultNotADeviceCode)
{
    // The engines report the common results; a device code of the same
    // number range has no message of its own here.
    for (const auto& [result, id] : {std::pair{1, 357}, std::pair{2, 358}, std::pair{3, 402},
                                     std::pair{4, 359}, std::pair{5, 360}})
    {
        const std::u16string text =
            LoadWholeString(&m_resources, static_cast<UINT>(id)).value_or(u"");
        ASSERT_FALSE(text.empty()) << id;
        EXPECT_EQ(SyncResultStatus(&m_resources, result), text) << result;
    }
    EXPECT_EQ(SyncResultStatus(&m_resources, 0x7001), u"The sync ended with an error.");
    EXPECT_EQ(SyncResultStatus(&m_resources, 6), u"The sync ended with an error.");
}

TEST_F(CommandWindows, TheDevicePanelShowsTheSummaryAndHidesWithThePhone)
{
    CDevicePanel panel;
    panel.Create(&m_main, &m_resources, nullptr);
    EXPECT_FALSE(panel.IsShown());
    EXPECT_EQ(panel.NameText(), u"");
    // The empty summary of a phone: a zero bar.
    panel.Refresh(true, kDefaultPhonePicture);
    EXPECT_TRUE(panel.IsShown());
    EXPECT_EQ(panel.ValueText(0), u"0.0B");
    for (int i = 0; i < kStorageSegments; ++i)
    {
        EXPECT_EQ(panel.Share(i), 0.0f) << i;
    }
    panel.Show(false);
    EXPECT_FALSE(panel.IsShown());
    EXPECT_EQ(panel.NameText(), u"");
}

// The current phone as the panel asks the device manager: a fitness phone or not.
class PanelPhone : public IDeviceMgtLink
{
public:
    std::shared_ptr<const DeviceEntry> GetCurrentDevice() override { return m_device; }
    bool GetIsSupportedDualVolumes() override { return false; }
    bool HasExternalDrive() override { return false; }
    bool IsQuillonPhone() override { return fitness; }
    bool SetCurrentDrive(const DriveInfo&) override { return true; }
    void* GetFacadeModule() override { return nullptr; }
    void* GetFacadeSession() override { return nullptr; }

    bool fitness = false;

private:
    std::shared_ptr<const DeviceEntry> m_device = std::make_shared<DeviceEntry>();
};

RECT PlaceOf(CBaseControl* control)
{
    RECT rect{};
    HWND hwnd = control->GetSafeHwnd();
    platform::ui::GetWindowRect(hwnd, &rect);
    POINT origin{rect.left, rect.top};
    platform::ui::ScreenToClient(platform::ui::GetParent(hwnd), &origin);
    return {origin.x, origin.y, origin.x + rect.right - rect.left,
            origin.y + rect.bottom - rect.top};
}

bool Shown(CBaseControl* control)
{
    return platform::ui::IsWindowVisible(control->GetSafeHwnd()) != FALSE;
}

// Whether the control's text fits its box, on as many lines as the box holds.
bool TextFits(CBaseControl* control)
{
    HWND hwnd = control->GetSafeHwnd();
    const std::u16string text = platform::ui::GetWindowTextString(hwnd);
    HDC dc = platform::ui::GetDC(hwnd);
    HGDIOBJ old = platform::ui::SelectObject(dc, GetCtrlFontObject(hwnd));
    SIZE extent{};
    platform::ui::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    platform::ui::SelectObject(dc, old);
    platform::ui::ReleaseDC(hwnd, dc);
    RECT box{};
    platform::ui::GetClientRect(hwnd, &box);
    const LONG lines = std::max<LONG>(1, (box.bottom - box.top) / std::max<LONG>(1, extent.cy));
    return extent.cx <= (box.right - box.left) * lines;
}

TEST_F(CommandWindows, AFitnessPhonesLegendHasNoPhotosAndNamesItsMapsWhereTheVideosAre)
{
    PanelPhone phone;
    SetDeviceMgtLink(&phone);
    CDevicePanel panel;
    panel.Create(&m_main, &m_resources, nullptr);
    StorageSummary& summary = GetStorageSummary();
    summary.strSongCount = u"1200 Songs";
    summary.strPhotoCount = u"36 Photos";
    summary.strVideoCount = u"4 Videos";
    struct Column
    {
        bool shown;
        LONG pictureX;
        LONG textX;
        LONG labelWidth;
        LONG valueWidth;
    };
    // Music, photos, videos (a fitness phone's maps), podcasts, other, free.
    const Column normal[kStorageSegments] = {{true, 100, 119, 41, 41}, {true, 160, 179, 45, 45},
                                             {true, 224, 243, 45, 45}, {true, 288, 307, 53, 53},
                                             {true, 360, 379, 44, 44}, {true, 423, 442, 51, 51}};
    const Column fitness[kStorageSegments] = {{true, 100, 119, 41, 41}, {false, 160, 179, 45, 45},
                                              {true, 234, 253, 35, 53}, {true, 160, 179, 45, 45},
                                              {true, 288, 307, 53, 53}, {true, 360, 379, 44, 44}};
    // A plain phone after a fitness one gets its photos back.
    for (bool isFitness : {true, false, true})
    {
        phone.fitness = isFitness;
        panel.Refresh(true, kDefaultPhonePicture);
        const Column* columns = isFitness ? fitness : normal;
        EXPECT_EQ(platform::ui::GetWindowTextString(panel.Label(2)->GetSafeHwnd()),
                  LoadWholeString(&m_resources, isFitness ? 746 : 235).value_or(u"-"))
            << isFitness;
        // Each shown column: where its picture starts, where its label's
        // box ends and where its value's box starts and ends.
        struct Taken
        {
            LONG pictureX;
            LONG labelEnd;
            LONG valueX;
            LONG valueEnd;
            bool operator<(const Taken& other) const { return pictureX < other.pictureX; }
        };
        std::vector<Taken> taken;
        for (int i = 0; i < kStorageSegments; ++i)
        {
            const Column& column = columns[i];
            CBaseControl* parts[] = {panel.Picture(i), panel.Label(i), panel.Value(i)};
            for (CBaseControl* part : parts)
            {
                EXPECT_EQ(Shown(part), column.shown) << isFitness << " segment " << i;
            }
            EXPECT_EQ(PlaceOf(panel.Picture(i)).left, column.pictureX) << isFitness << i;
            for (const auto& [text, width] : {std::pair{panel.Label(i), column.labelWidth},
                                              std::pair{panel.Value(i), column.valueWidth}})
            {
                const RECT place = PlaceOf(text);
                EXPECT_EQ(place.left, column.textX) << isFitness << i;
                EXPECT_EQ(place.right - place.left, width) << isFitness << i;
            }
            if (!column.shown)
            {
                continue;
            }
            // The widest value a size takes, and the label as it is.
            platform::ui::SetWindowTextW(panel.Value(i)->GetSafeHwnd(), u"1023.9 MB");
            taken.push_back({column.pictureX, column.textX + column.labelWidth, column.textX,
                             column.textX + column.valueWidth});
            EXPECT_TRUE(TextFits(panel.Label(i)))
                << isFitness << " "
                << platform::base::Utf16ToUtf8(
                       platform::ui::GetWindowTextString(panel.Label(i)->GetSafeHwnd()));
            EXPECT_TRUE(TextFits(panel.Value(i))) << isFitness << i;
        }
        // No label covers the next column's picture, no value's box runs
        // into the next value's.
        std::sort(taken.begin(), taken.end());
        for (std::size_t i = 1; i < taken.size(); ++i)
        {
            EXPECT_LE(taken[i - 1].labelEnd, taken[i].pictureX) << isFitness << i;
            EXPECT_LE(taken[i - 1].valueEnd, taken[i].valueX) << isFitness << i;
        }
        // The counts are kept, not shown.
        EXPECT_EQ(panel.CountText(0), u"1200 Songs");
        EXPECT_EQ(panel.CountText(1), u"36 Photos");
        EXPECT_EQ(panel.CountText(2), u"4 Videos");
    }
    panel.Show(false);
    for (int i = 0; i < kStorageSegments; ++i)
    {
        EXPECT_FALSE(Shown(panel.Label(i))) << i;
    }
    SetDeviceMgtLink(nullptr);
}

// A phone's name that the capacity leaves too little room for is drawn in
// the condensed face before it is cut; a name too long for that is cut.
TEST_F(CommandWindows, ALongPhoneNameTakesTheCondensedFaceBeforeItIsCut)
{
    PanelPhone phone;
    SetDeviceMgtLink(&phone);
    CDevicePanel panel;
    panel.Create(&m_main, &m_resources, nullptr);
    StorageSummary summary = GetStorageSummary();
    summary.strCapacity = u"1024.0 MB";
    for (const auto& [name, whole] :
         {std::pair{std::u16string(u"RW512"), true},
          std::pair{std::u16string(u"RW512-Internal Storage"), true},
          std::pair{std::u16string(u"RW512-Internal Storage of a very long name indeed"), false}})
    {
        summary.strDevice = name;
        panel.ShowFrom(summary, kDefaultPhonePicture);
        EXPECT_EQ(panel.ShownNameText() == name, whole) << platform::base::Utf16ToUtf8(name);
        EXPECT_EQ(panel.Line().nameCut, !whole) << platform::base::Utf16ToUtf8(name);
        EXPECT_LE(PlaceOf(panel.Name()).right, PlaceOf(panel.Info()).left);
    }
    // A legend value wider than its column takes the condensed face too,
    // one that fits keeps its own.
    const auto face = [](CBaseControl* control)
    {
        LOGFONTW font{};
        EXPECT_EQ(control->GetProperty(enumStaticProp_Font, &font, 0), S_OK);
        return std::u16string(font.lfFaceName);
    };
    summary.strMusicSize = u"0.0 B";
    summary.strFreeSize = u"1024.0 MB";
    panel.ShowFrom(summary, kDefaultPhonePicture);
    EXPECT_EQ(face(panel.Value(5)), u"DejaVu Sans Condensed");
    EXPECT_NE(face(panel.Value(0)), u"DejaVu Sans Condensed");
    summary.strFreeSize = u"1.0 MB";
    panel.ShowFrom(summary, kDefaultPhonePicture);
    EXPECT_NE(face(panel.Value(5)), u"DejaVu Sans Condensed");
    SetDeviceMgtLink(nullptr);
}

// Every legend value stays on one line in its column, whatever its width:
// the narrower face first, then a smaller size, never "MB" under the
// number; on a plain phone and on a fitness phone.
TEST_F(CommandWindows, ALegendValueKeepsToOneLineInItsColumn)
{
    PanelPhone phone;
    SetDeviceMgtLink(&phone);
    CDevicePanel panel;
    panel.Create(&m_main, &m_resources, nullptr);
    StorageSummary summary = GetStorageSummary();
    const auto oneLine = [](CBaseControl* control)
    {
        HWND hwnd = control->GetSafeHwnd();
        const std::u16string text = platform::ui::GetWindowTextString(hwnd);
        RECT box{};
        platform::ui::GetClientRect(hwnd, &box);
        const bool wraps = (platform::ui::GetWindowLongW(hwnd, GWL_STYLE) & 0xF) !=
                           platform::ui::SS_LEFTNOWORDWRAP;
        return !wraps && TextWidth(control, text) <= box.right - box.left;
    };
    for (bool isFitness : {false, true})
    {
        phone.fitness = isFitness;
        for (const char16_t* value : {u"274.7 MB", u"1023.9 MB", u"1023.9 KB", u"0.0 B"})
        {
            for (std::u16string* text :
                 {&summary.strMusicSize, &summary.strPhotoSize, &summary.strVideoSize,
                  &summary.strPodcastSize, &summary.strOtherSize, &summary.strFreeSize})
            {
                *text = value;
            }
            panel.ShowFrom(summary, kDefaultPhonePicture);
            for (int i = 0; i < kStorageSegments; ++i)
            {
                EXPECT_EQ(platform::ui::GetWindowTextString(panel.Value(i)->GetSafeHwnd()), value);
                EXPECT_TRUE(oneLine(panel.Value(i)))
                    << isFitness << " segment " << i << " " << platform::base::Utf16ToUtf8(value);
            }
        }
    }
    // A column narrower than the condensed face needs: a smaller size.
    LOGFONTW own{};
    ASSERT_EQ(panel.Value(0)->GetProperty(enumStaticProp_Font, &own, 0), S_OK);
    FitStaticFont(panel.Value(0), g_lfRegular9[g_nFontIndex], u"274.7 MB", 34);
    EXPECT_LE(TextWidth(panel.Value(0), u"274.7 MB"), 34);
    LOGFONTW smaller{};
    ASSERT_EQ(panel.Value(0)->GetProperty(enumStaticProp_Font, &smaller, 0), S_OK);
    EXPECT_LT(std::abs(smaller.lfHeight), std::abs(g_lfRegular9[g_nFontIndex].lfHeight));
    SetDeviceMgtLink(nullptr);
}

// A sync that ended before the phone's going was heard tells that the
// phone went: no phone listed, or the volume it worked on out of reach (a
// pulled cable takes the volume at once).
TEST_F(CommandWindows, AJobsEndFindsThePhoneGoneByItsVolume)
{
    class VolumePhone : public PanelPhone
    {
    public:
        explicit VolumePhone(const std::string& root)
        {
            DriveInfo drive{};
            EXPECT_TRUE(platform::base::CopyWhole(drive.wszDriveRoot, std::size(drive.wszDriveRoot),
                                                  platform::base::Utf8ToUtf16(root)));
            m_entry->Drives().push_back(drive);
        }
        std::shared_ptr<const DeviceEntry> GetCurrentDevice() override { return m_entry; }

    private:
        std::shared_ptr<DeviceEntry> m_entry = std::make_shared<DeviceEntry>();
    };
    const stdfs::path volume = m_root.Root() / "volume";
    stdfs::create_directories(volume);
    platform::device::DriveLetterTable& letters = platform::device::DriveLetterTable::Instance();
    letters.Update({volume.string()});
    const char letter = letters.LetterOf(volume.string());
    ASSERT_NE(letter, 0);
    VolumePhone phone(std::string(1, letter) + ":\\");
    SetDeviceMgtLink(&phone);
    EXPECT_FALSE(PhoneGoneAtJobEnd(true)) << "listed, its volume there";
    EXPECT_TRUE(PhoneGoneAtJobEnd(false)) << "no phone listed";
    stdfs::rename(volume, m_root.Root() / ".volume.pulled-out");
    EXPECT_TRUE(PhoneGoneAtJobEnd(true)) << "its volume out of reach, its going not yet heard";
    letters.Update({});
    EXPECT_TRUE(PhoneGoneAtJobEnd(true)) << "its volume's letter freed";
    SetDeviceMgtLink(nullptr);
    EXPECT_TRUE(PhoneGoneAtJobEnd(true)) << "no current phone";
}

TEST(DevicePanelLine, TheNameGivesWayToTheCapacityAndNeverRunsUnderIt)
{
    corvana::testing::ScopedRoot root;
    const struct Case
    {
        const char* name;
        INT nameWidth;
        INT infoWidth;
        NameLine line;
    } cases[] = {
        // The capacity ends where the bar ends (x 468).
        {"a name that fits", 150, 135, {225, 333, 135, false}},
        {"a name longer than the room", 245, 135, {225, 333, 135, true}},
        {"no capacity: the name's whole box", 250, 0, {280, 468, 0, false}},
        {"a capacity wider than its box", 150, 200, {210, 318, 150, false}},
        {"a name longer than its box", 300, 0, {280, 468, 0, true}},
    };
    for (const Case& c : cases)
    {
        const NameLine line = LayOutNameLine(c.nameWidth, c.infoWidth);
        EXPECT_EQ(line.nameWidth, c.line.nameWidth) << c.name;
        EXPECT_EQ(line.infoX, c.line.infoX) << c.name;
        EXPECT_EQ(line.infoWidth, c.line.infoWidth) << c.name;
        EXPECT_EQ(line.nameCut, c.line.nameCut) << c.name;
        EXPECT_LE(100 + line.nameWidth, line.infoX) << c.name;
    }
}

// The main window on the offscreen display, its commands run as its menu
// and its device events run them.
class MainWindowCommand : public toolkit::testing::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(m_main.Open());
    }

    feature_windows_test::RecordingMainWnd m_main;
};

// The phone's device code that the media player's runtime is missing: the
// offer, and on a yes the address the prerequisites library names, handed
// to the opener only when it is a web address.
TEST_F(MainWindowCommand, TheDeviceCodeAsksAndOpensOnlyTheLibrarysWebAddress)
{
    corvana::testing::ScopedRoot program(true);
    const stdfs::path opener = ArgumentRecorder(program.Root(), "opener");
    ASSERT_EQ(setenv("CORVANA_OPENER", opener.c_str(), 1), 0);
    const stdfs::path args = opener.string() + ".args";
    const stdfs::path fake =
        stdfs::path(CORVANA_TEST_MODULE_DIR) / "tsy_fake_prepcheck" / "Prepcheck.so";
    const std::u16string question = LoadWholeString(&m_resources, 340).value_or(u"");
    ASSERT_FALSE(question.empty());
    struct Case
    {
        const char* name;
        bool library;
        DWORD answer;
        const char* address;
        const char* opened; // null: the opener is not started
    } cases[] = {
        {"yes", true, kEventMsgBoxOk, "https://example.invalid/wmp?x=\"1\" 2",
         "https://example.invalid/wmp?x=\"1\" 2"},
        {"no", true, kEventMsgBoxCancel, "https://example.invalid/wmp", nullptr},
        {"not a web address", true, kEventMsgBoxOk, "file:///etc/passwd", nullptr},
        {"the library fails", true, kEventMsgBoxOk, nullptr, nullptr},
        {"no library", false, kEventMsgBoxOk, "https://example.invalid/wmp", nullptr},
    };
    for (const Case& c : cases)
    {
        std::error_code ignored;
        stdfs::remove(args, ignored);
        stdfs::remove(program.ProgramFolder() / "Prepcheck.so", ignored);
        if (c.library)
        {
            stdfs::copy_file(fake, program.ProgramFolder() / "Prepcheck.so");
        }
        if (c.address)
        {
            ASSERT_EQ(setenv("TSY_TEST_PATCH_URL", c.address, 1), 0);
        }
        else
        {
            unsetenv("TSY_TEST_PATCH_URL");
        }
        CMainWnd main(&m_resources, u"TSY", nullptr);
        bool asked = false;
        After(80,
              [&]
              {
                  auto* box = dynamic_cast<CMsgBoxWnd*>(
                      CWndMgt::GetInstance()->FindWindowByType(enumWndType_MsgBox));
                  if (box == nullptr)
                  {
                      return;
                  }
                  for (std::size_t slot = 0; slot < kMaxControls && box->GetCtrlRecord(slot);
                       ++slot)
                  {
                      const CtrlRecord* record = box->GetCtrlRecord(slot);
                      asked =
                          asked || (record->pCtrl && platform::ui::GetWindowTextString(
                                                         record->pCtrl->GetSafeHwnd()) == question);
                  }
                  box->OnCtrlEvent(c.answer, 0);
              });
        EXPECT_TRUE(
            main.OnUserMessage(WM_TSY_DEVICE_EVENT, enumDeviceEvent_PortableRuntimeMissing, 0))
            << c.name;
        EXPECT_TRUE(asked) << c.name;
        EXPECT_FALSE(CWndMgt::GetInstance()->HasWindowOfType(enumWndType_MsgBox)) << c.name;
        if (c.opened)
        {
            EXPECT_EQ(ReadWhenThere(args), std::string("1\n") + c.opened + "\n") << c.name;
        }
        else
        {
            std::this_thread::sleep_for(100ms);
            EXPECT_FALSE(stdfs::exists(args)) << c.name;
        }
    }
    unsetenv("TSY_TEST_PATCH_URL");
    unsetenv("CORVANA_OPENER");
}

// Help opens the help that the program folder holds (the build's, as the
// package installs it) with the desktop's opener, the stand-in for
// xdg-open on the PATH here; a program folder without it gets the words
// "The help file is not installed." in a box, and nothing is opened.
TEST_F(MainWindowCommand, HelpOpensTheInstalledHelpOrSaysThereIsNone)
{
    const stdfs::path bin = m_root.Root() / "bin";
    stdfs::create_directories(bin);
    const stdfs::path args = ArgumentRecorder(bin, "xdg-open").string() + ".args";
    const std::string path = std::getenv("PATH");
    ASSERT_EQ(setenv("PATH", (bin.string() + ":" + path).c_str(), 1), 0);
    unsetenv("CORVANA_OPENER");
    // The texts of the box the command shows, closed by its OK; none without one.
    const auto help = [this]
    {
        CMainWnd main(&m_resources, u"TSY", nullptr);
        std::vector<std::u16string> said;
        After(80,
              [&]
              {
                  auto* box = dynamic_cast<CMsgBoxWnd*>(
                      CWndMgt::GetInstance()->FindWindowByType(enumWndType_MsgBox));
                  for (std::size_t slot = 0;
                       box != nullptr && slot < kMaxControls && box->GetCtrlRecord(slot); ++slot)
                  {
                      if (const CtrlRecord* record = box->GetCtrlRecord(slot); record->pCtrl)
                      {
                          said.push_back(
                              platform::ui::GetWindowTextString(record->pCtrl->GetSafeHwnd()));
                      }
                  }
                  if (box != nullptr)
                  {
                      box->OnCtrlEvent(kEventMsgBoxOk, 0);
                  }
              });
        EXPECT_TRUE(main.OnCommand(enumMenuCmd_Help, 0));
        PumpFor(200ms);
        return said;
    };
    const stdfs::path installed =
        stdfs::path(std::getenv("CORVANA_BIN_DIR")) / "Helpers" / "CORVANATESSALY_en-US.html";
    EXPECT_TRUE(help().empty());
    EXPECT_EQ(ReadWhenThere(args), "1\n" + installed.string() + "\n");
    std::ifstream page(installed);
    const std::string text(std::istreambuf_iterator<char>(page), {});
    EXPECT_TRUE(text.starts_with("<!DOCTYPE html>"));
    EXPECT_NE(text.find("<title>Corvana Tessaly Help</title>"), std::string::npos);

    stdfs::remove(args);
    const corvana::testing::ScopedRoot program(true);
    const std::vector<std::u16string> said = help();
    EXPECT_NE(std::find(said.begin(), said.end(), u"The help file is not installed."), said.end());
    EXPECT_FALSE(stdfs::exists(args));
    setenv("PATH", path.c_str(), 1);
}

// A phone with internal memory and a memory card, as the device manager
// lists it to the settings layer.
class TwoVolumePhone : public IDeviceMgtLink
{
public:
    TwoVolumePhone(bool dualModel, bool card)
        : m_device(std::make_shared<DeviceEntry>()), m_dual(dualModel)
    {
        Put(m_device->Info().wszDeviceId_Halden, u"MSC:/media/DUAL1");
        Put(m_device->Info().wszModel, u"rw512");
        Put(m_device->Info().wszSerialNumber, u"DUAL1");
        m_device->Drives().push_back(Drive(u"internal", u"Lun0"));
        if (card)
        {
            m_device->Drives().push_back(Drive(u"card", u"Lun1"));
        }
    }
    void RemoveCard() { m_device->Drives().resize(1); }
    void InsertCard() { m_device->Drives().push_back(Drive(u"card", u"Lun1")); }

    std::shared_ptr<const DeviceEntry> GetCurrentDevice() override { return m_device; }
    bool GetIsSupportedDualVolumes() override { return m_dual; }
    bool HasExternalDrive() override { return m_device->GetExternalDrive() != nullptr; }
    bool IsQuillonPhone() override { return false; }
    bool SetCurrentDrive(const DriveInfo&) override { return true; }
    void* GetFacadeModule() override { return nullptr; }
    void* GetFacadeSession() override { return nullptr; }

private:
    template <std::size_t N>
    static void Put(WCHAR (&field)[N], std::u16string_view text)
    {
        std::copy_n(text.begin(), std::min(text.size(), N - 1), field);
    }
    static DriveInfo Drive(std::u16string_view id, std::u16string_view lun)
    {
        DriveInfo drive{};
        Put(drive.wszDriveId, id);
        Put(drive.wszDriveRoot, id);
        Put(drive.wszModelOrLun, lun);
        return drive;
    }

    std::shared_ptr<DeviceEntry> m_device;
    bool m_dual;
};

// The question of a phone's two volumes over the real profiles of a
// first connection: the PIM store open in the case's root, the phone's
// profile made as the data load makes it, the volume menu up.
class StorageQuestion : public toolkit::testing::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(m_main.Open());
    }
    void TearDown() override
    {
        Disconnect();
        WindowTest::TearDown();
    }

    // The store is registered in the root's own registry.
    static void OpenStore()
    {
        auto registerServer = platform::module::GetProc<HRESULT (*)()>(
            platform::module::LoadLibrary(u"Planwell.dll"), "DllRegisterServer");
        ASSERT_TRUE(registerServer && SUCCEEDED(registerServer()));
        ASSERT_TRUE(CPlanwellWrapper::GetInstance()->Init());
        SetPimStoreLink(CPlanwellWrapper::GetInstance());
    }
    void Connect(bool dualModel, bool card, bool compositePodcast = false,
                 const MusicLibraryChoice& music = ChooseMusicLibrary(false, false))
    {
        m_phone = std::make_unique<TwoVolumePhone>(dualModel, card);
        OpenStore();
        ASSERT_FALSE(HasFatalFailure());
        SetDeviceMgtLink(m_phone.get());
        CProfileMgt* profiles = CProfileMgt::GetInstance();
        ASSERT_TRUE(profiles->Load());
        const auto device = m_phone->GetCurrentDevice();
        bool changed = false;
        bool found = false;
        ASSERT_TRUE(profiles->SelectDeviceSettings(device.get()));
        ASSERT_TRUE(profiles->SelectProfile(&changed, &found));
        ASSERT_FALSE(found);
        NewProfileRequest request{};
        ASSERT_TRUE(MakeNewProfileRequest(*device, compositePodcast, music, &request));
        ASSERT_TRUE(profiles->CreateProfile(&request, device.get()));
        m_window = std::make_unique<CMainWnd>(&m_resources, u"TSY", nullptr);
        ASSERT_TRUE(m_window->Menu().Create(&m_main, &m_resources));
        m_window->Menu().SetVolumeMenu(enumMenuOp_Add, u"RW512");
        m_window->Menu().CheckVolume(true);
    }
    void Disconnect()
    {
        m_window.reset();
        CProfileMgt::GetInstance()->Unload();
        SetDeviceMgtLink(nullptr);
        SetPimStoreLink(nullptr);
        CPlanwellWrapper::GetInstance()->Close();
        m_phone.reset();
    }

    // Asks; the user picks the volume (1 internal, 0 card, -1 as offered)
    // and answers. The count of questions shown comes back in shown.
    bool Ask(int volume, DWORD answer, int* shown)
    {
        *shown = 0;
        After(80,
              [=]
              {
                  auto* window = dynamic_cast<CMultipeStorageWindow*>(
                      CWndMgt::GetInstance()->FindWindowByType(enumWndType_MultipleStorage));
                  if (window == nullptr)
                  {
                      return;
                  }
                  ++*shown;
                  if (volume >= 0)
                  {
                      const DWORD internal = volume == 1 ? 1 : 0;
                      const DWORD card = volume == 1 ? 0 : 1;
                      EXPECT_EQ(window->GetInternalButton()->SetProperty(enumButtonProp_Check,
                                                                         &internal, 0),
                                S_OK);
                      EXPECT_EQ(
                          window->GetRemovableButton()->SetProperty(enumButtonProp_Check, &card, 0),
                          S_OK);
                  }
                  window->OnCtrlEvent(answer, 0);
              });
        const bool switched = m_window->CheckMultipleStorage();
        // A question that was not shown leaves the timer to fire on nothing.
        PumpFor(std::chrono::milliseconds(150));
        return switched;
    }
    bool AlertStillDue()
    {
        bool alert = false;
        CConfigurationProvider* settings =
            CProfileMgt::GetInstance()->GetCConfigurationProvider(enumConfigurationKind_Profile);
        return settings && settings->GetValue(u"IsMultipleStorageAlert", &alert) && alert;
    }

    feature_windows_test::RecordingMainWnd m_main;
    std::unique_ptr<TwoVolumePhone> m_phone;
    std::unique_ptr<CMainWnd> m_window;
};

TEST_F(StorageQuestion, AskedOnceTheCardChosenSwitchesTheProfileAndTheMenu)
{
    Connect(true, true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(AlertStillDue());
    EXPECT_EQ(CProfileMgt::GetInstance()->GetCurrentVolumeType(), 1);
    int shown = 0;
    EXPECT_TRUE(Ask(0, kEventMsgBoxOk, &shown));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(CProfileMgt::GetInstance()->GetCurrentVolumeType(), 2);
    EXPECT_TRUE(m_window->Menu().IsVolumeChecked(enumMenuCmd_CardStorage));
    EXPECT_FALSE(m_window->Menu().IsVolumeChecked(enumMenuCmd_InternalStorage));
    EXPECT_FALSE(AlertStillDue());
    // The phone has a profile of each volume now: not asked again.
    EXPECT_FALSE(Ask(1, kEventMsgBoxOk, &shown));
    EXPECT_EQ(shown, 0);
}

TEST_F(StorageQuestion, KeptOrDismissedItIsNotAskedAgainAndTheMenuKeepsTheVolumeInUse)
{
    struct Case
    {
        const char* name;
        int volume;
        DWORD answer;
    } cases[] = {
        {"kept", 1, kEventMsgBoxOk},
        // The card ticked, then cancelled: nothing switches, the menu stays.
        {"dismissed", 0, kEventMsgBoxCancel},
    };
    for (const Case& c : cases)
    {
        corvana::testing::ScopedRoot root;
        Connect(true, true);
        ASSERT_FALSE(HasFatalFailure()) << c.name;
        int shown = 0;
        EXPECT_FALSE(Ask(c.volume, c.answer, &shown)) << c.name;
        EXPECT_EQ(shown, 1) << c.name;
        EXPECT_EQ(CProfileMgt::GetInstance()->GetCurrentVolumeType(), 1) << c.name;
        EXPECT_TRUE(m_window->Menu().IsVolumeChecked(enumMenuCmd_InternalStorage)) << c.name;
        EXPECT_FALSE(AlertStillDue()) << c.name;
        // Stored: the next connection of the phone does not ask.
        Disconnect();
        OpenStore();
        ASSERT_FALSE(HasFatalFailure()) << c.name;
        m_phone = std::make_unique<TwoVolumePhone>(true, true);
        SetDeviceMgtLink(m_phone.get());
        CProfileMgt* profiles = CProfileMgt::GetInstance();
        ASSERT_TRUE(profiles->Load());
        bool changed = false;
        bool found = false;
        ASSERT_TRUE(profiles->SelectDeviceSettings(m_phone->GetCurrentDevice().get()));
        ASSERT_TRUE(profiles->SelectProfile(&changed, &found));
        EXPECT_TRUE(found) << c.name;
        EXPECT_FALSE(AlertStillDue()) << c.name;
        m_window = std::make_unique<CMainWnd>(&m_resources, u"TSY", nullptr);
        EXPECT_FALSE(Ask(1, kEventMsgBoxOk, &shown)) << c.name;
        EXPECT_EQ(shown, 0) << c.name;
        Disconnect();
    }
}

TEST_F(StorageQuestion, TheCardsComingAndGoingEnablesItsMenuItem)
{
    Connect(true, true);
    ASSERT_FALSE(HasFatalFailure());
    CMainMenu& menu = m_window->Menu();
    m_phone->RemoveCard();
    EXPECT_TRUE(m_window->OnUserMessage(WM_TSY_DEVICE_EVENT, enumDeviceEvent_ExternalRemoval, 0));
    EXPECT_TRUE(menu.IsVolumeEnabled(enumMenuCmd_InternalStorage));
    EXPECT_FALSE(menu.IsVolumeEnabled(enumMenuCmd_CardStorage));
    m_phone->InsertCard();
    EXPECT_TRUE(m_window->OnUserMessage(WM_TSY_DEVICE_EVENT, enumDeviceEvent_ExternalArrival, 0));
    EXPECT_TRUE(menu.IsVolumeEnabled(enumMenuCmd_InternalStorage));
    EXPECT_TRUE(menu.IsVolumeEnabled(enumMenuCmd_CardStorage));
}

// A phone's first profile takes the podcasts for a phone of composite
// podcasts, and with iTunes, whose podcasts come with its link.
class NewProfile : public StorageQuestion
{
};

TEST_F(NewProfile, TakesPodcastsForAPhoneOfCompositePodcastsAndWithITunes)
{
    const struct Case
    {
        bool composite;
        bool iTunes;
        std::u16string library;
        bool podcasts;
    } cases[] = {
        {false, false, u"None", false},
        {true, false, u"None", true},
        {false, true, u"iTunes", true},
        {true, true, u"iTunes", true},
    };
    for (const Case& c : cases)
    {
        corvana::testing::ScopedRoot root;
        Connect(false, false, c.composite, ChooseMusicLibrary(c.iTunes, false));
        ASSERT_FALSE(HasFatalFailure()) << c.composite << c.iTunes;
        CConfigurationProvider* profile =
            CProfileMgt::GetInstance()->GetCConfigurationProvider(enumConfigurationKind_Profile);
        ASSERT_NE(profile, nullptr);
        bool podcasts = !c.podcasts;
        std::u16string library;
        std::u16string serial;
        EXPECT_TRUE(profile->GetValue(u"IncludePodcast", &podcasts));
        EXPECT_TRUE(profile->GetValue(u"MusicLinkLibrary", &library));
        EXPECT_TRUE(profile->GetValue(u"IMEI", &serial));
        EXPECT_EQ(podcasts, c.podcasts) << c.composite << c.iTunes;
        EXPECT_EQ(library, c.library) << c.composite << c.iTunes;
        EXPECT_EQ(serial, u"DUAL1");
        Disconnect();
    }
}

// The box of a sync that could not reach the phone's companion app: it
// links the app's store page as the settings give it, only a web address.
class SyncErrorBox : public StorageQuestion
{
};

TEST_F(SyncErrorBox, NamesTheCompanionAppAndLinksOnlyAWebAddressOfItsStorePage)
{
    const stdfs::path opener = ArgumentRecorder(m_root.Root(), "opener");
    ASSERT_EQ(setenv("CORVANA_OPENER", opener.c_str(), 1), 0);
    const stdfs::path args = opener.string() + ".args";
    OpenStore();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(CProfileMgt::GetInstance()->Load());
    const auto text = [&](UINT id) { return LoadWholeString(&m_resources, id).value_or(u""); };
    const std::u16string link = text(587);
    ASSERT_FALSE(link.empty());
    const struct Case
    {
        const char* name;
        INT32 code;
        std::u16string page;
        bool linked;
    } cases[] = {
        {"a store page", 3, u"https://store.example.invalid/apps/companion?id=1&x=\"2\"", true},
        {"not a web address", 2, u"file:///etc/passwd", false},
        {"none set", 3, u"", false},
    };
    for (const Case& c : cases)
    {
        std::error_code ignored;
        stdfs::remove(args, ignored);
        CConfigurationProvider* settings = CProfileMgt::GetInstance()->GetCConfigurationProvider(
            enumConfigurationKind_Application);
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(settings->SetValue(u"CompanionAppStorePage", c.page.c_str())) << c.name;
        std::u16string caption;
        std::vector<std::u16string> texts;
        LONG height = 0;
        After(80,
              [&]
              {
                  auto* box = dynamic_cast<CMsgBoxWnd*>(
                      CWndMgt::GetInstance()->FindWindowByType(enumWndType_MsgBox));
                  if (box == nullptr)
                  {
                      return;
                  }
                  caption = platform::ui::GetWindowTextString(box->GetSafeHwnd());
                  RECT rect{};
                  platform::ui::GetWindowRect(box->GetSafeHwnd(), &rect);
                  height = rect.bottom - rect.top;
                  for (std::size_t slot = 0; slot < kMaxControls && box->GetCtrlRecord(slot);
                       ++slot)
                  {
                      if (const CtrlRecord* record = box->GetCtrlRecord(slot); record->pCtrl)
                      {
                          texts.push_back(
                              platform::ui::GetWindowTextString(record->pCtrl->GetSafeHwnd()));
                      }
                  }
                  box->OnCtrlEvent(kEventMsgBoxLink, 0);
                  box->OnCtrlEvent(kEventMsgBoxOk, 0);
              });
        CMainWnd main(&m_resources, u"TSY", nullptr);
        main.ShowSyncError(c.code);
        const std::u16string message = text(c.code == 2 ? 491 : 492) + u"\r\n\r\n" +
                                       text(c.code == 2 ? 493 : 570) + u"\r\n\r\n" + text(586);
        EXPECT_EQ(caption, text(494)) << c.name;
        // Asked 330 high; the box takes what its three paragraphs need.
        EXPECT_GT(height, 200) << c.name;
        EXPECT_LE(height, 330) << c.name;
        EXPECT_NE(std::find(texts.begin(), texts.end(), message), texts.end()) << c.name;
        EXPECT_EQ(std::find(texts.begin(), texts.end(), link) != texts.end(), c.linked) << c.name;
        if (c.linked)
        {
            EXPECT_EQ(ReadWhenThere(args), "1\n" + platform::base::Utf16ToUtf8(c.page) + "\n");
        }
        else
        {
            std::this_thread::sleep_for(100ms);
            EXPECT_FALSE(stdfs::exists(args)) << c.name;
        }
    }
    unsetenv("CORVANA_OPENER");
}

TEST_F(StorageQuestion, NotAskedOfAPhoneWithoutTwoVolumes)
{
    for (const auto& [dualModel, card] : {std::pair{false, true}, std::pair{true, false}})
    {
        corvana::testing::ScopedRoot root;
        Connect(dualModel, card);
        ASSERT_FALSE(HasFatalFailure());
        int shown = 0;
        EXPECT_FALSE(Ask(0, kEventMsgBoxOk, &shown)) << dualModel << card;
        EXPECT_EQ(shown, 0) << dualModel << card;
        EXPECT_TRUE(AlertStillDue()) << dualModel << card;
        Disconnect();
    }
}
} // namespace
