// The main window's commands through their classes: the launchers (which
// program starts, with which arguments, which addresses are opened), the
// task scheduler's queue and the backup reminder's dates on a clock of the
// test's own.

#include "app/settings/ProfileMgt.h"
#include "app/shell/main/Launchers.h"
#include "app/shell/main/ScheduleManager.h"
#include "app/shell/main/tests/commands_fixture.h"
#include "platform/base/text.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace
{
using namespace std::chrono_literals;
using namespace tsy_commands_test;

// Arguments must reach the program as separate strings, with no shell reading them on the way. The
// recorder script writes their count and then one argument a line, so a split, joined or dropped
// argument changes the text compared.
TEST(CommandLaunchers, ArgumentsArriveWholeAndTheProgramIsNotWaitedFor)
{
    corvana::testing::ScopedRoot root;
    const stdfs::path program = ArgumentRecorder(root.Root(), "TSYCC");
    // A shell would alter these: the quotes and the semicolon would run touch, "$(id)" would be
    // replaced by its output, and the empty string would vanish if left unquoted.
    const std::vector<std::string> arguments = {
        "/home/a \"b\" c; touch " + (root.Root() / "pasted").string(), "-x", "$(id)", ""};
    ASSERT_EQ(StartProgram(program, arguments), LaunchOutcome::Started);
    // The count 4 covers the empty last argument, which shows up as the extra line break at the
    // end.
    EXPECT_EQ(ReadWhenThere(program.string() + ".args"), "4\n" + arguments[0] + "\n-x\n$(id)\n\n");
    // This file would exist if the first argument had been run as a command line instead of being
    // passed on.
    EXPECT_FALSE(stdfs::exists(root.Root() / "pasted"));

    // A long-running program: the start returns at once.
    const stdfs::path slow = root.Root() / "Renewdesk";
    // The script sleeps three seconds and the limit below is one, so a start that waited for the
    // program's end would fail the check.
    std::ofstream(slow) << "#!/bin/sh\nsleep 3\n";
    stdfs::permissions(slow, stdfs::perms::owner_all);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(StartProgram(slow, {}), LaunchOutcome::Started);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

    // Not installed, or not a program: reported, nothing started.
    EXPECT_EQ(StartProgram(root.Root() / "missing", {"x"}), LaunchOutcome::NotInstalled);
    // The file is there but is created without the execute permission, and the outcome is the same
    // as for a missing one.
    std::ofstream(root.Root() / "plain") << "text\n";
    EXPECT_EQ(StartProgram(root.Root() / "plain", {"x"}), LaunchOutcome::NotInstalled);
}

// The check and the opening are tested together: an address that IsWebAddress refuses must also
// make OpenWebAddress return false without starting the opener.
TEST(CommandLaunchers, OnlyWebAddressesReachTheOpener)
{
    corvana::testing::ScopedRoot root;
    const stdfs::path opener = ArgumentRecorder(root.Root(), "opener");
    // Puts the recorder in the opener's place, so what would go to the desktop lands in a file the
    // test can read.
    ASSERT_EQ(setenv("CORVANA_OPENER", opener.c_str(), 1), 0);
    const stdfs::path args = opener.string() + ".args";
    // Besides other schemes and a plain path, the list holds near misses: an option-like "-e", an
    // empty string, web schemes with no host after them, and a good address behind a leading
    // space.
    for (const char16_t* refused :
         {u"file:///etc/passwd", u"javascript:alert(1)", u"-e", u"", u"http://", u"https:",
          u" https://example.invalid", u"ftp://example.invalid/a", u"/usr/bin/xterm",
          u"smb://host/share"})
    {
        EXPECT_FALSE(IsWebAddress(refused));
        EXPECT_FALSE(OpenWebAddress(refused));
    }
    // The opener runs as a process of its own, so a wrongly started one needs a moment to write
    // its file before the absence below means something.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(stdfs::exists(args));
    // The scheme is matched whatever its case, and the address is handed on unchanged: capitals,
    // ampersand and quotes arrive as one argument.
    const std::u16string address = u"HTTPS://example.invalid/patch?a=1&b=\"2\"";
    EXPECT_TRUE(OpenWebAddress(address));
    EXPECT_EQ(ReadWhenThere(args), "1\nHTTPS://example.invalid/patch?a=1&b=\"2\"\n");
    unsetenv("CORVANA_OPENER");
}

// The same call is made before and after the English file exists, so the difference in outcome
// comes from the file alone.
TEST(CommandLaunchers, TheHelpFileOfTheLanguageOrEnglishGoesToTheOpenerWhole)
{
    corvana::testing::ScopedRoot root(true);
    const stdfs::path opener = ArgumentRecorder(root.Root(), "opener");
    ASSERT_EQ(setenv("CORVANA_OPENER", opener.c_str(), 1), 0);
    const stdfs::path args = opener.string() + ".args";
    // Not installed: reported, and the opener is not started for nothing.
    std::u16string path;
    // The path is filled in even when the outcome is Missing, so a caller can tell which file was
    // looked for.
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
    // Readiness includes the phone: with device false this returns false even though ready is
    // still true, as in the "no phone" case.
    bool IsReadyForTask() override { return device && ready; }
    bool TasksAllowed() override { return allowed; }
    bool IsMassStoragePhone() override { return massStorage; }
    void CheckPhoneUpdate(bool interactive) override
    {
        // The two kinds of check leave different words, so a scheduled check that wrongly ran as
        // an interactive one would fail the comparison.
        done.push_back(interactive ? "phone update (asked)" : "phone update");
    }
    void CheckAutoSync() override { done.push_back("auto sync"); }
    void RemindBackup() override { done.push_back("backup reminder"); }
    void CheckProgramUpdate() override { done.push_back("program update"); }

    // The defaults let every duty run; a test case switches off the condition it is about.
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
    // The bound is tested before the tick, so OnTick is called at most bound times, and a queue
    // that stays blocked cannot hang the test. The tick that returns false is not counted.
    while (ticks < bound && schedule.OnTick(uiPrepared))
    {
        ++ticks;
        // The pause lets the program update check, which runs on its own thread, finish between
        // ticks.
        std::this_thread::sleep_for(2ms);
    }
    return ticks;
}

// Each case sets the host's conditions, queues the four tasks in their fixed order and compares
// what the host was asked to do. The order matters as much as the set: with tasks not allowed, the
// phone update still runs, but the auto sync and the duties queued behind it do not.
TEST(TaskScheduler, TheFourDutiesRunOnceInOrderWhenTheUIIsQuiet)
{
    corvana::testing::ScopedRoot root;
    struct Case
    {
        const char* name;
        // The first four flags go to the host; updateFound is what the program update query will
        // answer.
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
        // A copy, captured by value, so the query on the check's thread does not refer to the
        // loop's case.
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
        // An empty queue answers false, which is the sign for the timer to stop ticking.
        EXPECT_FALSE(schedule.OnTick(true)) << c.name;
    }
}

// The query here ends only when it is asked to stop, so the test would hang if destroying the task
// joined the thread without requesting the stop first.
TEST(TaskScheduler, StoppingTheUpdateCheckCancelsTheQueryAndJoinsIt)
{
    corvana::testing::ScopedRoot root;
    RecordingScheduleHost host;
    // Both are written on the check's thread and read here, hence atomic. They are declared before
    // the task so that they outlive its thread.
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
        // Start succeeds again while a check is running but must not begin a second one; the
        // condition stays unmet until the query has answered.
        EXPECT_TRUE(task->Start());
        EXPECT_FALSE(task->IsConditionsSatisfy());
    }
    // Gives the thread time to enter the query, so that the stop reaches a query under way.
    std::this_thread::sleep_for(20ms);
    const auto start = std::chrono::steady_clock::now();
    task.reset();
    // Read right after the reset with no waiting: this holds only because the destructor returns
    // after the thread has ended.
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(starts, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // The query returned true on its way out, yet a cancelled check must not lead to a program
    // update.
    EXPECT_TRUE(host.done.empty());
}

// No query is passed in, so the task uses its own. It must come to an end by itself, with the
// result "no update", rather than leave the queue waiting.
TEST(TaskScheduler, WithoutTheUpdateServiceTheCheckEndsWithNoUpdate)
{
    corvana::testing::ScopedRoot root;
    RecordingScheduleHost host;
    CSWUTask task(&host);
    ASSERT_TRUE(task.Start());
    // Polls for about five seconds at most (500 times 10 ms) and leaves early once the check is
    // done.
    for (int i = 0; i < 500 && !task.IsCheckDone(); ++i)
    {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(task.IsCheckDone());
    EXPECT_FALSE(task.IsUpdateFound());
}

// Reads the date in the process's current time zone, so a test must set TZ and call tzset before
// using it. March 2026 becomes tm_year 126 and tm_mon 2.
std::time_t LocalTime(int year, int month, int day, int hour = 12)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    // A negative value lets mktime work out whether summer time applies on that date.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// Reminder dates are kept as seconds since the epoch in a double, at the start of the local day.
double Midnight(int year, int month, int day)
{
    return static_cast<double>(LocalTime(year, month, day, 0));
}

// A stored date of zero or below starts over a week from today and resets the period. Otherwise a
// reminder is due from the stored midnight on, and the next date steps by whole periods until it
// is past today: weekly from 1 February, seen on 10 March, gives 15 March. Monthly steps keep to
// the month's length, so 31 January leads to 28 February.
TEST(BackupReminder, DueDatesOnTheTestsClock)
{
    corvana::testing::ScopedRoot root;
    // Set before the table, whose dates are computed in this zone. Berlin changes its clocks on 29
    // March 2026, so the week from 25 March lasts 167 hours; adding seven times 24 hours would
    // give one o'clock, not midnight.
    ASSERT_EQ(setenv("TZ", "Europe/Berlin", 1), 0);
    tzset();
    struct Case
    {
        const char* name;
        double stored;
        // 0 is weekly, 1 is monthly.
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
        // Exact comparison works because both sides are whole seconds.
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
    // Opens the settings as a start of the program would: defaults first, then the file over them.
    // The first time the file does not exist yet, and Load must still succeed.
    const auto open = [&]
    {
        auto settings = std::make_unique<CConfigurationProvider>(enumConfigurationKind_Profile);
        EXPECT_TRUE(settings->LoadDefaults());
        EXPECT_TRUE(settings->Load(nullptr, path.c_str()));
        return settings;
    };
    // Reads through a fresh provider, so the values come from the file and not from the memory of
    // the one that changed them. The -1 would show a value that was not found.
    const auto stored = [&]
    {
        double date = -1;
        LONG period = -1;
        auto settings = open();
        settings->GetValue(u"BackupReminderDateTime", &date);
        settings->GetValue(u"BackupReminder", &period);
        return std::make_pair(date, period);
    };
    // Starts as true so that the first run is seen to clear it.
    bool monthly = true;
    {
        auto settings = open();
        // Monthly is set beforehand to show that a first run puts the period back to weekly.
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
        // One day before the stored 17 March nothing is due; on 1 April it is, and the weekly
        // steps 24 March, 31 March and 7 April stop at the first date after today.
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
        // 1 May is well past the stored 7 April, so only the switch holds the reminder back.
        EXPECT_FALSE(ApplyBackupReminder(*settings, LocalTime(2026, 5, 1), &monthly).remind);
    }
    EXPECT_EQ(stored().first, Midnight(2026, 4, 7));
    unsetenv("TZ");
    tzset();
}

} // namespace
