// The service's first launch from the settings the installation ships:
// the updater's tasks on the calendar, once per user.

#include "helper/service/CorvaConnectServer.h"
#include "helper/service/ServiceSettings.h"
#include "platform/fs/atomic_file.h"
#include "platform/service/user_units.h"
#include "testing/recording_systemctl.h"
#include "testing/scoped_root.h"
#include "testing/systemd_calendar.h"

#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>

namespace
{
std::string Read(const std::filesystem::path& path)
{
    return platform::fs::ReadFileContent(path).value_or("");
}

// The OnCalendar= value of a timer.
std::string CalendarOf(const std::string& timer)
{
    const std::string key = "\nOnCalendar=";
    const auto at = timer.find(key);
    return at == std::string::npos
               ? ""
               : timer.substr(at + key.size(), timer.find('\n', at + key.size()) - at - key.size());
}

// Each user's first start of the service, with the installation's settings
// (and no routing document: its cycles' defaults), schedules the updater's
// three tasks each N calendar days from today, kept by the calendar, and
// the one-time update at the minute half an hour on; both flags are then
// cleared in the user's copy, and the next start schedules nothing.
TEST(FirstLaunch, TheInstalledSettingsScheduleTheUpdatersTasksOnce)
{
    corvana::testing::ScopedRoot root(true);
    const corvana::testing::RecordingSystemctl systemctl(root.Root());
    std::filesystem::copy_file(CORVANA_SHIPPED_HELPER_SETTINGS,
                               root.ProgramFolder() / "CorvaHelperConfig.ini");
    const std::time_t before = std::time(nullptr);
    EXPECT_TRUE(CCorvaConnectServer::SetupTasksAtFirstLaunch());
    EXPECT_TRUE(CCorvaConnectServer::SendInstallMessage());
    const std::time_t after = std::time(nullptr);

    const auto folder = platform::service::UserUnitFolder();
    const struct
    {
        const char* unit;
        int days;
    } tasks[] = {{"CorvaHelper-Routing", 1}, {"CorvaHelper-TOV", 30}, {"CorvaHelper-Update", 30}};
    for (const auto& task : tasks)
    {
        const std::string timer = Read(folder / (std::string(task.unit) + ".timer"));
        const std::string calendar = CalendarOf(timer);
        const std::string date = calendar.substr(0, calendar.find(' '));
        EXPECT_TRUE(date == corvana::testing::LocalDateAfter(before, task.days) ||
                    date == corvana::testing::LocalDateAfter(after, task.days))
            << task.unit << ": " << calendar;
        EXPECT_NE(timer.find("\nPersistent=true\n"), std::string::npos) << timer;
        EXPECT_EQ(corvana::testing::CalendarElapses(calendar, 2).size(), 1u) << calendar;
    }
    const auto halfAnHourOn = [](std::time_t from)
    {
        const std::time_t at = from + 30 * 60;
        std::tm local{};
        localtime_r(&at, &local);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:00", &local);
        return std::string(text);
    };
    const std::string once = CalendarOf(Read(folder / "CorvaHelper-Initial-Update.timer"));
    EXPECT_TRUE(once == halfAnHourOn(before) || once == halfAnHourOn(after)) << once;
    EXPECT_FALSE(IsFirstTimeStartup4TS());
    EXPECT_FALSE(IsFirstTimeStartup());

    const std::string calls = systemctl.Calls();
    EXPECT_FALSE(CCorvaConnectServer::SetupTasksAtFirstLaunch());
    EXPECT_TRUE(CCorvaConnectServer::SendInstallMessage());
    EXPECT_EQ(systemctl.Calls(), calls);
}
} // namespace
