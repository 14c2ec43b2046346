#pragma once

// An X server of the test's own (Xvfb). It picks a free display itself and
// tells its number, so tests running side by side never race for one; it
// ends, taking its lock and socket with it, when the object goes.

#include <chrono>
#include <csignal>
#include <fcntl.h>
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
        int pipe[2];
        if (pipe2(pipe, O_CLOEXEC) != 0)
        {
            return;
        }
        constexpr int kDisplayFd = 3;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], kDisplayFd);
        std::vector<std::string> args{"Xvfb",      "-displayfd", std::to_string(kDisplayFd),
                                      "-screen",   "0",          screen,
                                      "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& arg : args)
        {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(pipe[1]);
        std::string number;
        char c = 0;
        pollfd wait{pipe[0], POLLIN, 0};
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m_pid > 0 && std::chrono::steady_clock::now() < end && poll(&wait, 1, 1000) >= 0)
        {
            if ((wait.revents & (POLLIN | POLLHUP)) == 0)
            {
                continue;
            }
            if (read(pipe[0], &c, 1) != 1 || c == '\n')
            {
                break;
            }
            number += c;
        }
        close(pipe[0]);
        if (!number.empty())
        {
            m_display = ":" + number;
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
    pid_t m_pid = -1;
    std::string m_display;
};
} // namespace corvana::testing
