#pragma once

// systemd's own reading of a timer's calendar expression (systemd-analyze
// calendar) and a calendar of the test's own to hold it against.

#include "testing/child_process.h"

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace corvana::testing
{
// The next `count` local times at which the expression falls due, each
// "YYYY-MM-DD HH:MM:SS"; empty when systemd refuses the expression.
inline std::vector<std::string> CalendarElapses(const std::string& expression, int count)
{
    const ProgramOutput shown = RunForOutput(
        {"systemd-analyze", "calendar", "--iterations=" + std::to_string(count), expression},
        ProgramInput(ProgramErrors::kDiscarded));
    std::vector<std::string> times;
    if (!shown.Succeeded())
    {
        return times;
    }
    std::istringstream lines(shown.output);
    for (std::string line; std::getline(lines, line);)
    {
        // "    Next elapse: Thu 2027-01-28 09:30:00 UTC", "       Iter. #2: Thu ..."
        if (line.find("Next elapse:") == std::string::npos &&
            line.find("Iter. #") == std::string::npos)
        {
            continue;
        }
        std::istringstream words(line.substr(line.find(':') + 1));
        std::string weekday;
        std::string date;
        std::string time;
        if (words >> weekday >> date >> time)
        {
            times.push_back(date + " " + time);
        }
    }
    return times;
}

// The local date `days` after the given time's date, "YYYY-MM-DD".
inline std::string LocalDateAfter(std::time_t from, int days)
{
    std::tm local{};
    localtime_r(&from, &local);
    local.tm_mday += days;
    local.tm_isdst = -1;
    const std::time_t moved = std::mktime(&local);
    localtime_r(&moved, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}
} // namespace corvana::testing
