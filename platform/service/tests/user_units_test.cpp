// The user units against a recording systemctl placed first on PATH.

#include "platform/service/user_units.h"
#include "testing/child_process.h"
#include "testing/recording_systemctl.h"
#include "testing/scoped_root.h"
#include "testing/short_folder.h"
#include "testing/systemd_calendar.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace svc = platform::service;

namespace
{
std::string Read(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class UserUnits : public ::testing::Test
{
protected:
    std::filesystem::path Log() const { return m_systemctl.Log(); }

    corvana::testing::ScopedRoot m_root;
    corvana::testing::RecordingSystemctl m_systemctl{m_root.Root()};
};

TEST_F(UserUnits, AServiceIsWrittenEnabledStartedAndRemoved)
{
    svc::ServiceUnit unit{
        "CorvaHelper", "CorvaHelper Service", {"/opt/corvana/CorvaHelperService"}};
    std::string error;
    ASSERT_TRUE(svc::InstallService(unit, &error)) << error;
    const auto path = svc::UserUnitFolder() / "CorvaHelper.service";
    EXPECT_EQ(svc::UserUnitFolder(), m_root.Root() / "home/.config/systemd/user");
    const std::string text = Read(path);
    EXPECT_NE(text.find("ExecStart=\"/opt/corvana/CorvaHelperService\"\n"), std::string::npos);
    EXPECT_NE(text.find("Restart=on-failure\nRestartSec=1000ms\n"), std::string::npos);
    EXPECT_NE(text.find("StartLimitBurst=4\n"), std::string::npos);
    EXPECT_NE(text.find("WantedBy=default.target\n"), std::string::npos);
    ASSERT_TRUE(svc::StartService("CorvaHelper", &error)) << error;
    bool existed = false;
    ASSERT_TRUE(svc::RemoveService("CorvaHelper", &existed, &error)) << error;
    EXPECT_TRUE(existed);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(Read(Log()), "--user daemon-reload\n--user enable CorvaHelper.service\n"
                           "--user start CorvaHelper.service\n"
                           "--user disable --now CorvaHelper.service\n--user daemon-reload\n");
    // Removing what is not there succeeds and calls nothing.
    ASSERT_TRUE(svc::RemoveService("CorvaHelper", &existed, &error)) << error;
    EXPECT_FALSE(existed);
    setenv("FAIL_UNITS", "CorvaHelper.service", 1);
    EXPECT_FALSE(svc::InstallService(unit, &error));
    EXPECT_NE(error.find("failed with 5"), std::string::npos) << error;
}

// A program of the desktop session: part of it and after it, wanted by it
// and by default.target, and never for a system user.
TEST_F(UserUnits, ADesktopProgramsServiceBelongsToTheGraphicalSession)
{
    svc::ServiceUnit unit{
        "CorvaHelper", "CorvaHelper Service", {"/opt/corvana/CorvaHelperService"}};
    unit.sessionTarget = "graphical-session.target";
    std::string error;
    ASSERT_TRUE(svc::InstallService(unit, &error)) << error;
    const std::string text = Read(svc::UserUnitFolder() / "CorvaHelper.service");
    EXPECT_NE(text.find("[Unit]\nDescription=CorvaHelper Service\nPartOf=graphical-session.target\n"
                        "After=graphical-session.target\nConditionUser=!@system\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[Install]\nWantedBy=graphical-session.target default.target\n"),
              std::string::npos)
        << text;
}

// Every timer keeps its time on the calendar: a run that fell due while the
// user's instance did not run runs at its next start (Persistent), never a
// count of days the instance ran. A timer of every N days falls due N days
// from today at this time of day, and its service moves that date on after
// each run; systemd reads each date written as that one time.
TEST_F(UserUnits, TimersFallDueOnTheCalendarAndGoWithTheirService)
{
    std::string error;
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(svc::CreateTimer(
        {"CorvaHelper Update", {"/opt/c/CorvaHelperUpdate", "-d", "-silent"}, 30, ""}, &error))
        << error;
    const std::time_t after = std::time(nullptr);
    const auto folder = svc::UserUnitFolder();
    const std::string timer = Read(folder / "CorvaHelper-Update.timer");
    const std::string prefix = "[Unit]\nDescription=CorvaHelper Update\n\n[Timer]\nOnCalendar=";
    const std::string suffix = "\nPersistent=true\n\n[Install]\nWantedBy=timers.target\n";
    ASSERT_EQ(timer.rfind(prefix, 0), 0u) << timer;
    ASSERT_GT(timer.size(), prefix.size() + suffix.size());
    ASSERT_EQ(timer.substr(timer.size() - suffix.size()), suffix) << timer;
    const std::string first =
        timer.substr(prefix.size(), timer.size() - prefix.size() - suffix.size());
    // Made at this time of day, 30 calendar days on (a midnight between the
    // two readings of the clock gives either day).
    const std::string date = first.substr(0, first.find(' '));
    EXPECT_TRUE(date == corvana::testing::LocalDateAfter(before, 30) ||
                date == corvana::testing::LocalDateAfter(after, 30))
        << first;
    EXPECT_EQ(corvana::testing::CalendarElapses(first, 2), std::vector<std::string>{first});
    const std::string timeOfDay = first.substr(first.find(' ') + 1);

    const std::string service = Read(folder / "CorvaHelper-Update.service");
    // Its program gone (the suite removed), the timer runs nothing.
    EXPECT_NE(service.find("\nConditionPathExists=/opt/c/CorvaHelperUpdate\n"), std::string::npos)
        << service;
    EXPECT_NE(
        service.find("Type=oneshot\nExecStart=\"/opt/c/CorvaHelperUpdate\" \"-d\" "
                     "\"-silent\"\nExecStopPost=" +
                     svc::QuoteCommand(svc::NextRunCommand("CorvaHelper Update", 30, timeOfDay)) +
                     "\n"),
        std::string::npos)
        << service;
    EXPECT_NE(Read(Log()).find("--user enable --now CorvaHelper-Update.timer\n"),
              std::string::npos);

    // A run: what the service runs after it moves the next date 30 days on
    // from the run's day and has the timer take it.
    std::filesystem::remove(Log());
    const std::time_t ran = std::time(nullptr);
    ASSERT_EQ(svc::RunAndWait(svc::NextRunCommand("CorvaHelper Update", 30, timeOfDay)), 0);
    const std::string moved = Read(folder / "CorvaHelper-Update.timer.d/next.conf");
    const std::string prefixMoved = "[Timer]\nOnCalendar=\nOnCalendar=";
    ASSERT_EQ(moved.rfind(prefixMoved, 0), 0u) << moved;
    const std::string next =
        moved.substr(prefixMoved.size(), moved.size() - prefixMoved.size() - 1);
    EXPECT_TRUE(next == corvana::testing::LocalDateAfter(ran, 30) + " " + timeOfDay ||
                next == corvana::testing::LocalDateAfter(std::time(nullptr), 30) + " " + timeOfDay)
        << moved;
    EXPECT_EQ(corvana::testing::CalendarElapses(next, 2), std::vector<std::string>{next});
    EXPECT_EQ(Read(Log()),
              "--user daemon-reload\n--user --no-block restart CorvaHelper-Update.timer\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "CorvaHelper-Update.timer.d/next.conf.part"));

    // One run at a date, and one on a repeating calendar.
    ASSERT_TRUE(svc::CreateTimer(
        {"CorvaHelper Initial Update", {"/opt/c/CorvaHelperUpdate"}, 0, "2011-05-03 00:15:00"},
        &error));
    EXPECT_NE(Read(folder / "CorvaHelper-Initial-Update.timer")
                  .find("OnCalendar=2011-05-03 00:15:00\nPersistent=true\n"),
              std::string::npos);
    EXPECT_EQ(Read(folder / "CorvaHelper-Initial-Update.service").find("ExecStopPost"),
              std::string::npos);
    EXPECT_FALSE(svc::CreateTimer({"No schedule", {"/bin/true"}, 0, ""}, &error));

    // Going takes the moved date too.
    ASSERT_TRUE(svc::DeleteTimer("CorvaHelper Update", &error)) << error;
    EXPECT_FALSE(std::filesystem::exists(folder / "CorvaHelper-Update.timer"));
    EXPECT_FALSE(std::filesystem::exists(folder / "CorvaHelper-Update.service"));
    EXPECT_FALSE(std::filesystem::exists(folder / "CorvaHelper-Update.timer.d"));
    EXPECT_TRUE(svc::DeleteTimer("CorvaHelper Update", &error)) << error;
    EXPECT_NE(Read(Log()).find("--user disable --now CorvaHelper-Update.timer\n"),
              std::string::npos);
}

// systemd takes the units as written: a timer of every N days with the
// service that moves its date, each read without a word.
TEST_F(UserUnits, SystemdFindsNothingToSayAboutATimersUnits)
{
    std::string error;
    // A program whose folder's name has a space and a per cent sign.
    const std::filesystem::path program = m_root.Root() / "Corvana 100%" / "true";
    std::filesystem::create_directories(program.parent_path());
    std::filesystem::copy_file("/bin/true", program);
    ASSERT_TRUE(svc::CreateTimer({"CorvaHelper Routing", {program.string(), "-r"}, 1, ""}, &error))
        << error;
    const corvana::testing::ShortFolder runtime(m_root.Root() / "runtime", 60);
    std::filesystem::permissions(runtime.Path(), std::filesystem::perms::owner_all);
    const auto folder = svc::UserUnitFolder();
    const auto verified = corvana::testing::RunForOutput(
        {"env", "XDG_RUNTIME_DIR=" + runtime.Path().string(), "systemd-analyze", "--user", "verify",
         (folder / "CorvaHelper-Routing.timer").string(),
         (folder / "CorvaHelper-Routing.service").string()},
        corvana::testing::ProgramInput(corvana::testing::ProgramErrors::kMerged));
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
    EXPECT_EQ(verified.output, "");
}

TEST(UnitText, NamesAndCommandsAreTakenWhole)
{
    EXPECT_EQ(svc::UnitName("CorvaHelper TOV/x"), "CorvaHelper-TOV-x");
    EXPECT_EQ(svc::QuoteCommand({"/a b/p", "50%", "$HOME", "say \"hi\"\\"}),
              "\"/a b/p\" \"50%%\" \"$$HOME\" \"say \\\"hi\\\"\\\\\"");
    EXPECT_EQ(svc::RunAndWait({"/bin/sh", "-c", "exit 3"}), 3);
    EXPECT_EQ(svc::RunAndWait({"/nonexistent/program"}), -1);
}

TEST(StopSignalsTest, ATermReachesTheCallbackOutsideTheHandler)
{
    std::atomic<int> stops{0};
    {
        svc::StopSignals signals([&] { ++stops; });
        raise(SIGTERM);
        raise(SIGINT);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (stops < 2 && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    EXPECT_EQ(stops, 2);
}
} // namespace
