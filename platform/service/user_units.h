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
// Limits: timers that repeat every N days count their days from their start
// and while the user's systemd instance runs; there is no system-wide
// service here, and nothing runs before the user logs on.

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
    unsigned everyDays = 0;           // a repeating timer: the first run after this many days
    std::string onceAt;               // or one run at this "YYYY-MM-DD HH:MM:SS" local time
};

// Writes the timer and its service, reloads and enables and starts the timer.
[[nodiscard]] bool CreateTimer(const TimerUnit& timer, std::string* error);
// Stops and deletes them; true also when there was none.
[[nodiscard]] bool DeleteTimer(const std::string& name, std::string* error);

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
