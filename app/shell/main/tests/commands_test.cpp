// The main window's commands through their classes: the launchers (which
// program starts, with which arguments, which addresses are opened), the
// task scheduler's queue and the backup reminder's dates on a clock of the
// test's own, and on the offscreen display the feature-window factory, the
// menu with its phone commands and the device panel's storage bar.

#include "app/settings/ConfigurationProvider.h"
#include "app/settings/StorageSummary.h"
#include "app/shell/main/DevicePanel.h"
#include "app/shell/main/Launchers.h"
#include "app/shell/main/MainMenu.h"
#include "app/shell/main/ScheduleManager.h"
#include "app/shell/main/SubWindowFactory.h"
#include "app/ui/support/TimeRecord.h"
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
#include "platform/base/text.h"
#include "testing/scoped_root.h"

#include <chrono>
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
    for (DWORD type : {DWORD{enumWndType_About}, DWORD{enumWndType_MsgBox}, DWORD{0x4000000},
                       DWORD{0}, DWORD{enumWndType_MultipleStorage}})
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

TEST_F(CommandWindows, TheDevicePanelShowsTheSummaryAndHidesWithThePhone)
{
    CDevicePanel panel;
    panel.Create(&m_main, &m_resources, 12, 6);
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
} // namespace
