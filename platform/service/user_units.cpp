/*
 * Writes systemd user units for services and timers and drives them through systemctl --user, and
 * turns stop signals into a callback on an ordinary thread. Names pass through UnitName and become
 * file names in UserUnitFolder; the unit files are written first, then systemd reloads them, and
 * only then are they enabled. A timer of every N days holds a single date, which its service moves
 * on after a run with the command from NextRunCommand. Failures come back as false with a text in
 * the caller's error string.
 */
#include "platform/service/user_units.h"

#include "platform/fs/atomic_file.h"
#include "platform/fs/known_folders.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform::service
{
namespace
{
// A negative code from RunAndWait reads as "could not run", any other as in "systemctl --user
// enable x.service failed with 5". On failure error is written without a check, so it must not be
// null.
bool Systemctl(std::vector<std::string> args, std::string* error)
{
    args.insert(args.begin(), {"systemctl", "--user"});
    const int code = RunAndWait(args);
    if (code == 0)
    {
        return true;
    }
    std::string line;
    for (const std::string& arg : args)
    {
        line += (line.empty() ? "" : " ") + arg;
    }
    *error = line + (code < 0 ? " could not run" : " failed with " + std::to_string(code));
    return false;
}

bool WriteUnit(const std::filesystem::path& path, const std::string& text, std::string* error)
{
    std::error_code ignored;
    // A failure here needs no report of its own, since the write that follows then fails and names
    // the path.
    std::filesystem::create_directories(path.parent_path(), ignored);
    if (!fs::WriteFileAtomically(path, text))
    {
        *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

bool RemoveUnit(const std::filesystem::path& path, std::string* error)
{
    std::error_code failure;
    // Removing a file that is not there sets no error code and so counts as success; DeleteTimer
    // relies on this.
    std::filesystem::remove(path, failure);
    if (failure)
    {
        *error = "cannot remove " + path.string() + ": " + failure.message();
        return false;
    }
    return true;
}
} // namespace

std::filesystem::path UserUnitFolder()
{
    const auto config = fs::GetKnownFolder(fs::KnownFolder::RoamingAppData);
    // Without a known config folder the path stays absolute, so units are not written relative to
    // the working folder.
    return (config ? *config : std::filesystem::path("/nonexistent")) / "systemd" / "user";
}

std::filesystem::path UdevRulesFolder()
{
    // Kept relative because joining an absolute path to the root would discard the root.
    const std::filesystem::path folder = "etc/udev/rules.d";
    const auto root = fs::GetCorvanaRoot();
    return root ? *root / folder : std::filesystem::path("/") / folder;
}

// Different texts can give the same unit: "A B" and "A/B" both become "A-B" and share their files.
// A name already converted comes back unchanged.
std::string UnitName(const std::string& text)
{
    std::string name;
    for (const char c : text)
    {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == ':' || c == '_' || c == '.' || c == '\\' ||
                          c == '-';
        name += kept ? c : '-';
    }
    return name;
}

// Quotes each word for an Exec line, where systemd would otherwise expand '%' and '$'. The words
// "/a b" and "50%" become "/a b" "50%%", and an empty word stays an argument as "". The script in
// NextRunCommand needs this too: its $1 is written as $$1 and reaches the shell as $1.
std::string QuoteCommand(const std::vector<std::string>& command)
{
    std::string line;
    for (const std::string& word : command)
    {
        line += line.empty() ? "\"" : " \"";
        for (const char c : word)
        {
            switch (c)
            {
            case '"':
            case '\\':
                line += '\\';
                line += c;
                break;
            case '%':
                line += "%%";
                break;
            case '$':
                line += "$$";
                break;
            default:
                line += c;
            }
        }
        line += '"';
    }
    return line;
}

// Returns the program's exit code, or -1 when the command is empty, cannot be started or is ended
// by a signal. No shell is involved; the name is looked up on PATH unless it holds a slash.
int RunAndWait(const std::vector<std::string>& command)
{
    if (command.empty())
    {
        return -1;
    }
    std::vector<char*> argv;
    for (const std::string& word : command)
    {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    {
        return -1;
    }
    int status = 0;
    // A signal may interrupt the wait while the child still runs, so only other errors give up.
    while (waitpid(child, &status, 0) < 0)
    {
        if (errno != EINTR)
        {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first start counts towards the limit as well, hence the + 1: three restart attempts give
// StartLimitBurst=4. The service is enabled but not started; that is left to StartService.
bool InstallService(const ServiceUnit& unit, std::string* error)
{
    const std::string name = UnitName(unit.name) + ".service";
    const std::string& session = unit.sessionTarget;
    // The lines begin with a newline and end without one, because the text that follows them
    // supplies its own.
    const std::string part =
        session.empty() ? ""
                        : "\nPartOf=" + session + "\nAfter=" + session + "\nConditionUser=!@system";
    // StartLimitIntervalSec is a day so that the attempts count like the
    // failure actions' restarts; a clean exit is not restarted.
    const std::string text =
        "[Unit]\nDescription=" + unit.description + part +
        "\nStartLimitIntervalSec=1d\nStartLimitBurst=" + std::to_string(unit.restartAttempts + 1) +
        "\n\n[Service]\nType=simple\nExecStart=" + QuoteCommand(unit.command) +
        "\nRestart=on-failure\nRestartSec=" + std::to_string(unit.restartDelayMs) +
        "ms\n\n[Install]\nWantedBy=" + (session.empty() ? "" : session + " ") + "default.target\n";
    return WriteUnit(UserUnitFolder() / name, text, error) && Systemctl({"daemon-reload"}, error) &&
           Systemctl({"enable", name}, error);
}

bool StartService(const std::string& name, std::string* error)
{
    return Systemctl({"start", UnitName(name) + ".service"}, error);
}

bool RemoveService(const std::string& name, bool* existed, std::string* error)
{
    const std::string unit = UnitName(name) + ".service";
    const std::filesystem::path path = UserUnitFolder() / unit;
    std::error_code ignored;
    *existed = std::filesystem::exists(path, ignored);
    if (!*existed)
    {
        return true;
    }
    // A unit that does not run cannot be stopped; what matters is that it goes.
    std::string stopError;
    // This runs while the unit file still exists, and its failure is kept apart so that the
    // removal goes on.
    const bool stopped = Systemctl({"disable", "--now", unit}, &stopError);
    if (!RemoveUnit(path, error) || !Systemctl({"daemon-reload"}, error))
    {
        return false;
    }
    // The result is still true here, so callers must judge by the return value and not by whether
    // error holds text.
    if (!stopped)
    {
        *error = stopError;
    }
    return true;
}

namespace
{
std::filesystem::path DropInFolder(const std::string& base)
{
    return UserUnitFolder() / (base + ".timer.d");
}

std::string LocalText(const std::tm& time, const char* format)
{
    char text[64];
    // strftime returns 0 when the text does not fit, and the buffer's content is then undefined.
    return std::strftime(text, sizeof text, format, &time) ? text : "";
}

// Moves the timer's next run to the date `$1` days from today at the time
// `$2`, in the drop-in folder `$3`, and restarts the timer `$4`, which then
// waits for that date (the run that just ended is its last).
constexpr const char* kNextRunScript =
    "next=$(date -d \"+$1 days\" +%Y-%m-%d) && mkdir -p \"$3\" &&"
    " printf '[Timer]\\nOnCalendar=\\nOnCalendar=%s %s\\n' \"$next\" \"$2\""
    " >\"$3/next.conf.part\" && mv -f \"$3/next.conf.part\" \"$3/next.conf\" &&"
    " systemctl --user daemon-reload && systemctl --user --no-block restart \"$4\"";
} // namespace

// The "sh" after the script fills $0, so the days, time, folder and timer arrive as $1 to $4 and
// are never parsed as script. In the drop-in the empty OnCalendar= clears the timer's earlier date
// before the new one is set. The text goes to a .part file, which systemd does not read, and is
// then renamed into place whole.
std::vector<std::string> NextRunCommand(const std::string& name, unsigned everyDays,
                                        const std::string& timeOfDay)
{
    const std::string base = UnitName(name);
    return {"/bin/sh",
            "-c",
            kNextRunScript,
            "sh",
            std::to_string(everyDays),
            timeOfDay,
            DropInFolder(base).string(),
            base + ".timer"};
}

bool CreateTimer(const TimerUnit& timer, std::string* error)
{
    const std::string base = UnitName(timer.name);
    std::string calendar = timer.calendar;
    std::string afterRun;
    // A given calendar wins over everyDays, and such a timer gets no command to move its date.
    if (calendar.empty() && timer.everyDays > 0)
    {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // The time of day is taken before the date is moved, so a clock change on the target day
        // cannot alter it.
        const std::string timeOfDay = LocalText(local, "%H:%M:%S");
        // mktime carries the overflow into the next month: 20 January plus 30 is 50 January, which
        // becomes 19 February.
        local.tm_mday += static_cast<int>(timer.everyDays);
        // Lets mktime work out whether summer time applies on the new date rather than carry over
        // today's setting.
        local.tm_isdst = -1;
        const std::time_t first = std::mktime(&local);
        localtime_r(&first, &local);
        calendar = LocalText(local, "%Y-%m-%d") + " " + timeOfDay;
        // systemd runs ExecStopPost after a failed run too, so a failure does not leave the timer
        // on a past date.
        afterRun =
            "ExecStopPost=" + QuoteCommand(NextRunCommand(timer.name, timer.everyDays, timeOfDay)) +
            "\n";
    }
    if (calendar.empty())
    {
        *error = "a timer needs a schedule";
        return false;
    }
    // A next date an earlier timer of the name moved on is not this one's.
    std::error_code ignored;
    // Left in place, its next.conf would override the OnCalendar written below.
    std::filesystem::remove_all(DropInFolder(base), ignored);
    // A program that has gone (its suite removed) leaves its timers idle.
    std::string program = timer.command.empty() ? std::string() : timer.command.front();
    // A '%' in this path would start a systemd specifier, so "100%/x" becomes "100%%/x". The
    // search goes on two characters later, as one later it would find the same sign again and
    // never end.
    for (std::size_t at = program.find('%'); at != std::string::npos;
         at = program.find('%', at + 2))
    {
        program.insert(at, 1, '%');
    }
    const std::string service =
        "[Unit]\nDescription=" + timer.name + "\nConditionPathExists=" + program +
        "\n\n[Service]\nType=oneshot\nExecStart=" + QuoteCommand(timer.command) + "\n" + afterRun;
    const std::string timerText = "[Unit]\nDescription=" + timer.name +
                                  "\n\n[Timer]\nOnCalendar=" + calendar +
                                  "\nPersistent=true\n\n[Install]\nWantedBy=timers.target\n";
    // The timer names no unit, so systemd starts the service of the same base name; both files
    // must share it and be there before the timer is started.
    return WriteUnit(UserUnitFolder() / (base + ".service"), service, error) &&
           WriteUnit(UserUnitFolder() / (base + ".timer"), timerText, error) &&
           Systemctl({"daemon-reload"}, error) &&
           Systemctl({"enable", "--now", base + ".timer"}, error);
}

bool DeleteTimer(const std::string& name, std::string* error)
{
    const std::string base = UnitName(name);
    const std::filesystem::path timer = UserUnitFolder() / (base + ".timer");
    std::error_code ignored;
    std::filesystem::remove_all(DropInFolder(base), ignored);
    // With the timer file gone, a service file may still remain from a removal that stopped
    // halfway, so it is removed here without calling systemctl.
    if (!std::filesystem::exists(timer, ignored))
    {
        return RemoveUnit(UserUnitFolder() / (base + ".service"), error);
    }
    std::string stopError;
    const bool stopped = Systemctl({"disable", "--now", base + ".timer"}, &stopError);
    if (!RemoveUnit(timer, error) || !RemoveUnit(UserUnitFolder() / (base + ".service"), error) ||
        !Systemctl({"daemon-reload"}, error))
    {
        return false;
    }
    // As in RemoveService, a failed stop leaves its text in error although the timer is gone and
    // the result is true.
    if (!stopped)
    {
        *error = stopError;
    }
    return true;
}

// Shared by the object and its watcher thread. A pipe still at -1 means that nothing was set up,
// and previous follows the order of kSignals.
struct StopSignals::State
{
    std::function<void()> onStop;
    int pipe[2] = {-1, -1};
    std::thread watcher;
    struct sigaction previous[3];
};

namespace
{
// A signal handler gets no object, so the pipe's write end is kept here, -1 for none. There is
// room for one, so only one StopSignals may live at a time.
std::atomic<int> g_stopPipe{-1};
constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};

// Restricted to what a signal handler may do: it writes one byte and restores errno, which the
// interrupted code may be about to read.
void OnSignal(int)
{
    const int saved = errno;
    const int fd = g_stopPipe.load();
    if (fd >= 0)
    {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = write(fd, &byte, 1);
    }
    errno = saved;
}
} // namespace

StopSignals::StopSignals(std::function<void()> onStop) : m_state(new State)
{
    m_state->onStop = std::move(onStop);
    if (pipe2(m_state->pipe, O_CLOEXEC) != 0)
    {
        return;
    }
    // Set before the handlers are installed, so the first signal already finds the pipe. Bytes
    // written before the watcher starts wait in it.
    g_stopPipe = m_state->pipe[1];
    struct sigaction action = {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
    {
        sigaction(kSignals[i], &action, &m_state->previous[i]);
    }
    m_state->watcher = std::thread(
        [state = m_state]
        {
            char byte = 0;
            for (;;)
            {
                const ssize_t n = read(state->pipe[0], &byte, 1);
                if (n < 0 && errno == EINTR)
                {
                    continue;
                }
                // A 1 stands for a signal and a 0 for the end sent by the destructor; a closed
                // pipe or a read error ends the thread too.
                if (n <= 0 || byte == 0)
                {
                    return;
                }
                // Called once for each byte, on the watcher thread, so it may lock or allocate. It
                // must not destroy the StopSignals, whose destructor joins this very thread.
                state->onStop();
            }
        });
}

StopSignals::~StopSignals()
{
    // The old handlers return first, then the end byte is sent, so signals already in the pipe are
    // still served before it. The pipe is closed only after the join, as the watcher reads from it
    // until then.
    if (m_state->pipe[1] >= 0)
    {
        for (int i = 0; i < 3; ++i)
        {
            sigaction(kSignals[i], &m_state->previous[i], nullptr);
        }
        g_stopPipe = -1;
        const char end = 0;
        [[maybe_unused]] const ssize_t ignored = write(m_state->pipe[1], &end, 1);
        m_state->watcher.join();
        close(m_state->pipe[0]);
        close(m_state->pipe[1]);
    }
    delete m_state;
}
} // namespace platform::service
