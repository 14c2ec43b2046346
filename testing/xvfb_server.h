#pragma once

// An X server of the test's own (Xvfb) on a display number no other test
// holds (a taken number makes the server end, and the next is tried), so
// tests running side by side never share one; it ends, taking its lock and
// socket with it, when the object goes.

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace corvana::testing
{
class XvfbServer
{
public:
    explicit XvfbServer(const std::string& screen = "1024x768x24")
    {
        // A display number of our own choosing, tried until one comes up:
        // the server's own choice (-displayfd alone) took a number whose
        // lock a dead server had left with a pid now in use, and ended.
        const int first = 100 + static_cast<int>(getpid() % 800);
        for (int tried = 0; tried < 40 && m_display.empty(); ++tried)
        {
            Start(std::to_string(first + tried * 7), screen);
        }
    }
    ~XvfbServer()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool Running() const { return !m_display.empty(); }
    // For a failure message: whether the server still runs, or how it ended.
    std::string State()
    {
        int status = 0;
        if (m_pid <= 0 || waitpid(m_pid, &status, WNOHANG) == 0)
        {
            return m_pid > 0 ? "the X server runs" : "no X server";
        }
        m_pid = -1;
        return WIFSIGNALED(status)
                   ? "the X server was killed by signal " + std::to_string(WTERMSIG(status))
                   : "the X server ended with " + std::to_string(WEXITSTATUS(status));
    }
    // ":N", empty when the server did not come up.
    const std::string& Display() const { return m_display; }
    // The command that runs `program` (with its arguments) on this display
    // with the `variables` set, ended after `limit` so that a window that
    // hangs fails its test with what it printed.
    std::vector<std::string> Command(const std::vector<std::string>& variables,
                                     const std::vector<std::string>& program,
                                     std::chrono::seconds limit = std::chrono::seconds(120)) const
    {
        std::vector<std::string> command{"env"};
        command.insert(command.end(), variables.begin(), variables.end());
        command.insert(command.end(), {"DISPLAY=" + m_display, "timeout", "--kill-after=10",
                                       std::to_string(limit.count())});
        command.insert(command.end(), program.begin(), program.end());
        return command;
    }

private:
    // The server on display `number`, once it said it is ready; when it
    // ended instead (the number is taken) nothing is kept.
    void Start(const std::string& number, const std::string& screen)
    {
        int pipe[2];
        if (pipe2(pipe, O_CLOEXEC) != 0)
        {
            return;
        }
        constexpr int kDisplayFd = 3;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], kDisplayFd);
        // No reset when the last client leaves: a reset drops clients still
        // connecting, and tests connect and leave (xdotool, import) while
        // their program starts.
        std::vector<std::string> args{
            "Xvfb",    ":" + number, "-displayfd", std::to_string(kDisplayFd),
            "-screen", "0",          screen,       "-nolisten",
            "tcp",     "-noreset"};
        std::vector<char*> argv;
        for (std::string& arg : args)
        {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(pipe[1]);
        std::string said;
        char c = 0;
        pollfd wait{pipe[0], POLLIN, 0};
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pid > 0 && std::chrono::steady_clock::now() < end && poll(&wait, 1, 1000) >= 0)
        {
            if ((wait.revents & (POLLIN | POLLHUP)) == 0)
            {
                continue;
            }
            if (read(pipe[0], &c, 1) != 1 || c == '\n')
            {
                break;
            }
            said += c;
        }
        close(pipe[0]);
        if (said == number)
        {
            m_pid = pid;
            m_display = ":" + number;
        }
        else if (pid > 0)
        {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    pid_t m_pid = -1;
    std::string m_display;
};

// A display name no X server of this machine answers at: a program
// started with it meets a display that cannot be opened.
inline std::string UnansweredDisplay()
{
    for (int n = 4321;; ++n)
    {
        const std::string number = std::to_string(n);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + number) &&
            !std::filesystem::exists("/tmp/.X" + number + "-lock"))
        {
            return ":" + number;
        }
    }
}
} // namespace corvana::testing
