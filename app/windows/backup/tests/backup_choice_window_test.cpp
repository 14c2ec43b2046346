// The choice window's checks and settings: a folder the settings refuse, the
// free bytes a run needs, the folder a run goes to, and the next reminder
// day OK writes.

#include "app/windows/backup/tests/backup_windows_fixture.h"

namespace backup_windows_test
{
namespace
{
TEST_F(BackupWindows, AFolderTheSettingsRefuseStartsNoRun)
{
    FillPhone(6, 4);
    const std::u16string before = BackupRoot();
    const stdfs::path file = m_root.Root() / "a-file";
    std::ofstream(file) << "not a folder";
    const std::u16string refused = platform::base::Utf8ToUtf16((file / "Back-up").string());
    CommandRun run;
    run.choose = [&](CBRWindow& window)
    {
        Every(
            [&]
            {
                CBaseControl* folder = window.GetCtrlRecord(7)->pCtrl;
                std::u16string text = refused;
                CtrlText value{text.data(), static_cast<INT>(text.size())};
                EXPECT_EQ(folder->SetProperty(enumEditProp_Text, &value, 0), 0);
                window.OnCtrlEvent(kEventBRBackup, 0);
                EXPECT_EQ(window.GetResult(), 0);
                window.OnCtrlEvent(kEventBRCancel, 0);
                return true;
            });
    };
    BackupCommand(run);
    EXPECT_EQ(run.chosen, 0) << "a run went ahead on another folder than the one checked";
    EXPECT_EQ(BackupRoot(), before);
    EXPECT_FALSE(stdfs::exists(BackupFolder()));
}

// The last backup's line: its local time as "%m/%d/%Y %I:%M %p" followed
// at once by its size in "(%s)"; without a last backup, "None".
TEST_F(ScriptedBackupWindows, TheLastBackupShowsItsTimeThenItsSizeInParentheses)
{
    struct Case
    {
        SYSTEMTIME time;
        std::int64_t size;
        const char16_t* line;
    };
    const Case cases[] = {
        {{2026, 12, 5, 25, 15, 7, 41, 0}, 1572864, u"Last backup: 12/25/2026 03:07 PM(1.5 MB)"},
        {{2027, 1, 0, 3, 0, 5, 0, 0}, 3072, u"Last backup: 01/03/2027 12:05 AM(3.0 KB)"},
        {{2027, 7, 0, 4, 12, 0, 0, 0}, 3221225472, u"Last backup: 07/04/2027 12:00 PM(3.0 GB)"},
        {{2027, 7, 0, 4, 23, 59, 59, 0}, 512, u"Last backup: 07/04/2027 11:59 PM(512.0 B)"},
        {{}, 0, u"Last backup: None"},
    };
    for (const Case& c : cases)
    {
        m_script->last = LastBackupInfo{};
        if (c.size != 0)
        {
            m_script->last.lExists = 1;
            ASSERT_TRUE(platform::base::SystemTimeToVariantTime(c.time, &m_script->last.dTime));
            m_script->last.i64Size = c.size;
        }
        std::u16string line;
        CommandRun run;
        run.choose = [&](CBRWindow& window)
        {
            Every(
                [&]
                {
                    line = window.GetLastBackupLine();
                    window.OnCtrlEvent(kEventBRCancel, 0);
                    return true;
                });
        };
        BackupCommand(run);
        EXPECT_EQ(line, c.line);
    }
}

// A backup needs more free bytes than it requires: as many is not enough.
TEST_F(ScriptedBackupWindows, ABackupStartsOnlyWithMoreFreeBytesThanItRequires)
{
    struct Case
    {
        std::int64_t free;
        bool starts;
    };
    constexpr std::int64_t kRequired = 5000000;
    for (const Case& c :
         {Case{kRequired + 1, true}, Case{kRequired, false}, Case{kRequired - 1, false}})
    {
        m_script->space = {c.free, kRequired};
        bool refused = false;
        CommandRun run;
        run.choose = [&](CBRWindow& window)
        {
            Every(
                [&]
                {
                    if (CMsgBoxWnd* box = window.GetMessageBox())
                    {
                        refused = true;
                        box->OnCtrlEvent(kEventMsgBoxOk, 0);
                        return false;
                    }
                    window.OnCtrlEvent(kEventBRBackup, 0);
                    if (window.GetResult() == 0)
                    {
                        window.OnCtrlEvent(kEventBRCancel, 0);
                    }
                    return true;
                });
        };
        run.watch = &CloseWhenFinished;
        BackupCommand(run);
        EXPECT_EQ(run.chosen, c.starts ? enumBROperation_Backup : 0) << c.free;
        EXPECT_EQ(refused, !c.starts) << c.free;
        EXPECT_EQ(m_script->runs.size(), c.starts ? 1u : 0u) << c.free;
        m_script->runs.clear();
    }
}

// A folder typed into the window is the one its space is checked on, the
// one saved, and the one the progress window runs on.
TEST_F(ScriptedBackupWindows, ARunGoesToTheFolderItsSpaceWasCheckedOn)
{
    m_script->space = {2000000, 1000000};
    const std::u16string elsewhere =
        platform::base::Utf8ToUtf16((m_root.Root() / "elsewhere" / "Back-up").string());
    ASSERT_NE(BackupRoot(), elsewhere);
    CommandRun run;
    run.choose = [&](CBRWindow& window)
    {
        Every(
            [&]
            {
                CBaseControl* folder = window.GetCtrlRecord(7)->pCtrl;
                std::u16string text = elsewhere;
                CtrlText value{text.data(), static_cast<INT>(text.size())};
                EXPECT_EQ(folder->SetProperty(enumEditProp_Text, &value, 0), 0);
                window.OnCtrlEvent(kEventBRBackup, 0);
                return true;
            });
    };
    run.watch = &CloseWhenFinished;
    BackupCommand(run);
    ASSERT_EQ(run.chosen, enumBROperation_Backup);
    EXPECT_EQ(run.progressResult, 0);
    EXPECT_THAT(m_script->spaceChecks, testing::Each(elsewhere));
    EXPECT_FALSE(m_script->spaceChecks.empty());
    EXPECT_EQ(m_script->runs, std::vector<std::u16string>{elsewhere});
    EXPECT_EQ(BackupRoot(), elsewhere);
}

// The next reminder day as the choice window computes it from today: local
// midnight plus a week, or the same day of the next month (its last day
// when that month is shorter).
double NextReminderDay(int period)
{
    const std::time_t now = std::time(nullptr);
    std::tm day{};
    localtime_r(&now, &day);
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    day.tm_isdst = -1;
    if (period == 0)
    {
        return static_cast<double>(std::mktime(&day) + 7 * 86400);
    }
    std::tm last = day; // day 0 of the month after next: next month's last day
    last.tm_mon += 2;
    last.tm_mday = 0;
    std::mktime(&last);
    day.tm_mon += 1;
    day.tm_mday = std::min(day.tm_mday, last.tm_mday);
    day.tm_isdst = -1;
    return static_cast<double>(std::mktime(&day));
}

// OK writes the reminder as the window shows it; it moves the next reminder
// day only when the reminder was turned on or, while on, given another
// period. Unticking disables the period list at once.
TEST_F(BackupWindows, OkMovesTheNextReminderOnlyForANewReminderOrPeriod)
{
    constexpr double kKept = 1234567.0;
    struct Case
    {
        const char* name;
        bool onBefore;
        LONG periodBefore;
        bool on;
        INT period;
        bool moves;
    };
    const Case cases[] = {
        {"unticked", true, 0, false, 0, false},
        {"weekly made monthly", true, 0, true, 1, true},
        {"monthly made weekly", true, 1, true, 0, true},
        {"unchanged", true, 1, true, 1, false},
        {"ticked", false, 1, true, 1, true},
        {"left off", false, 0, false, 0, false},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(Profile().SetValue(u"IsBackupReminder", c.onBefore));
        ASSERT_TRUE(Profile().SetValue(u"BackupReminder", c.periodBefore));
        ASSERT_TRUE(Profile().SetValue(u"BackupReminderDateTime", kKept));
        bool periodEnabled = !c.on;
        const double dayBefore = NextReminderDay(c.period);
        CommandRun run;
        run.choose = [&](CBRWindow& window)
        {
            Every(
                [&]
                {
                    CBaseControl* reminder = window.GetCtrlRecord(4)->pCtrl;
                    CBaseControl* period = window.GetCtrlRecord(5)->pCtrl;
                    const DWORD check = c.on ? 1 : 0;
                    EXPECT_EQ(reminder->SetProperty(enumButtonProp_Check, &check, 0), 0);
                    window.OnCtrlEvent(kEventBRReminder, 0);
                    periodEnabled = IsWindowEnabled(period->GetSafeHwnd()) != 0;
                    EXPECT_EQ(period->SetProperty(enumComboBoxProp_CurSel, &c.period, 0), 0);
                    window.OnCtrlEvent(kEventBROk, 0);
                    return true;
                });
        };
        BackupCommand(run);
        const double dayAfter = NextReminderDay(c.period);
        EXPECT_EQ(run.chosen, 0) << c.name;
        EXPECT_EQ(periodEnabled, c.on) << c.name;
        bool on = !c.on;
        LONG period = -1;
        double next = 0;
        ASSERT_TRUE(Profile().GetValue(u"IsBackupReminder", &on));
        ASSERT_TRUE(Profile().GetValue(u"BackupReminder", &period));
        ASSERT_TRUE(Profile().GetValue(u"BackupReminderDateTime", &next));
        EXPECT_EQ(on, c.on) << c.name;
        EXPECT_EQ(period, c.period) << c.name;
        if (c.moves)
        {
            // Either side of a midnight the test may have run across.
            EXPECT_THAT(next, testing::AnyOf(dayBefore, dayAfter)) << c.name;
        }
        else
        {
            EXPECT_EQ(next, kKept) << c.name;
        }
    }
}
} // namespace
} // namespace backup_windows_test
