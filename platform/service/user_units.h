#pragma once

// The service control layer of the suite's background programs, over the
// user's own systemd instance: a program runs as a systemd user service of
// the logged-in user (installed, enabled and started with `systemctl --user`,
// restarted by systemd when it ends with a failure), and the tasks it
// schedules are systemd user timers, each starting one program with its
// arguments. Unit files are written through a temporary and a rename; unit
// names are made from the caller's names with every character systemd does
// not take in a name turned into "-". `systemctl` is the one on PATH.
//
// Timers keep their time on the calendar (Persistent=true): a run that
// fell due while the user's systemd instance did not run (logged out, the
// machine off) runs at its next start. A timer of every N days carries the
// absolute date of its next run, which its service moves N calendar days
// on after each run (a drop-in beside the timer, written through a
// temporary and a rename).
//
// Limits: there is no system-wide service here, and nothing runs before
// the user logs on.

#include "platform/base/export.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

CORVANA_PLATFORM_API_BEGIN

namespace platform::service
{
// $XDG_CONFIG_HOME/systemd/user (below CORVANA_ROOT when it is set).
std::filesystem::path UserUnitFolder();
// /etc/udev/rules.d (below CORVANA_ROOT when it is set).
std::filesystem::path UdevRulesFolder();
// A unit name of the text: letters, digits and ":_.\-" kept, the rest "-".
std::string UnitName(const std::string& text);

struct ServiceUnit
{
    std::string name;
    std::string description;
    std::vector<std::string> command; // the program's absolute path first
    unsigned restartDelayMs = 1000;
    unsigned restartAttempts = 3; // restarts after failures, counted over the day
    // The user target the service is part of (graphical-session.target for
    // a program of the desktop): started after it, stopped with it and
    // started by it, as by default.target for the sessions that never
    // start it; system users (a display manager's greeter) run no such
    // service. Empty: default.target alone.
    std::string sessionTarget{};
};

// Writes the unit, reloads the user's instance and enables the unit.
[[nodiscard]] bool InstallService(const ServiceUnit& unit, std::string* error);
// Starts an installed unit; one that runs already counts as started.
[[nodiscard]] bool StartService(const std::string& name, std::string* error);
// Stops, disables and deletes the unit; *existed tells whether there was one.
// True also when there was none.
[[nodiscard]] bool RemoveService(const std::string& name, bool* existed, std::string* error);

struct TimerUnit
{
    std::string name;
    std::vector<std::string> command; // the program's absolute path first
    // Every this many days, at the time of day the timer is made: the first
    // run this many days from today, each next one this many days after the
    // last run's date.
    unsigned everyDays = 0;
    // Or at the local times of a systemd calendar expression: one date
    // ("2011-05-03 00:15:00") or a repeating one ("Thu *-*-22..28 09:30:00",
    // the fourth Thursday of every month).
    std::string calendar;
};

// Writes the timer and its service, reloads and enables and starts the timer.
[[nodiscard]] bool CreateTimer(const TimerUnit& timer, std::string* error);
// Stops and deletes them; true also when there was none.
[[nodiscard]] bool DeleteTimer(const std::string& name, std::string* error);
// What the service of an every-N-days timer runs after each run: moves the
// timer's next date to N days after today at the given time of day
// ("HH:MM:SS") and has the user's instance take it.
std::vector<std::string> NextRunCommand(const std::string& name, unsigned everyDays,
                                        const std::string& timeOfDay);

// An ExecStart= line's argument vector, each word quoted so that systemd
// takes it whole and expands nothing in it.
std::string QuoteCommand(const std::vector<std::string>& command);

// Runs a program with an argument vector (found on PATH when it has no
// slash) and waits for it: its exit code, -1 when it could not run or was
// killed.
int RunAndWait(const std::vector<std::string>& command);

// While it lives, SIGTERM, SIGINT and SIGHUP (systemd's stop, a console's
// Ctrl+C) call onStop once each on a thread of its own, never inside the
// signal handler. One object per process.
class StopSignals
{
public:
    explicit StopSignals(std::function<void()> onStop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct State;
    State* m_state;
};
} // namespace platform::service

CORVANA_PLATFORM_API_END
