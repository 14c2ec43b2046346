#pragma once

// Child processes of tests.
// - RunInChild runs a piece of a test in a forked child, so that what it
//   does to its process (a system call filter, a private mount, a crash)
//   never reaches the test program. The child first runs `prepare`; when
//   that answers false (this system cannot set up what the case needs) the
//   child ends at once and the outcome says so, for the test to skip.
// - RunProgram starts a program and waits for its exit code.
// - SpawnedProgram starts one and reads its output line by line.

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace corvana::testing
{
struct ChildOutcome
{
    bool prepared = false;  // prepare answered true
    bool signalled = false; // the child was killed (by the case's own filter, say)
    int exitCode = -1;      // when it ended by itself
};

inline ChildOutcome RunInChild(const std::function<bool()>& prepare,
                               const std::function<int()>& body)
{
    constexpr int kNotPrepared = 77;
    const pid_t child = fork();
    if (child == 0)
    {
        _exit(prepare() ? body() : kNotPrepared);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
    {
        return {};
    }
    if (WIFSIGNALED(status))
    {
        return {true, true, -1};
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return {code != kNotPrepared, false, code};
}
// Starts a program with the test's environment and waits for it: its exit
// code, -1 when it could not start or did not end by itself.
inline int RunProgram(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
    {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    {
        return -1;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
    {
        return -1;
    }
    return WEXITSTATUS(status);
}
// A program a test starts beside itself (a second process of the session,
// an independent observer), with the test's environment and its standard
// output read line by line. Every wait has a deadline, so a program that
// hangs fails the test instead of stopping it; a program still running
// when the object goes is killed.
class SpawnedProgram
{
public:
    using Clock = std::chrono::steady_clock;

    explicit SpawnedProgram(const std::vector<std::string>& args)
    {
        int pipe[2];
        if (pipe2(pipe, O_CLOEXEC) != 0)
        {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (const std::string& arg : args)
        {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(pipe[1]);
        m_output = pipe[0];
    }

    ~SpawnedProgram()
    {
        if (m_pid > 0 && !m_reaped)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_output >= 0)
        {
            close(m_output);
        }
    }

    SpawnedProgram(const SpawnedProgram&) = delete;
    SpawnedProgram& operator=(const SpawnedProgram&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    void Signal(int signal) const
    {
        if (m_pid > 0 && !m_reaped)
        {
            kill(m_pid, signal);
        }
    }

    // The next line of output without its line end; nullopt when the
    // program closed its output or none came in time.
    std::optional<std::string>
    ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        const auto deadline = Clock::now() + timeout;
        for (;;)
        {
            const std::size_t end = m_buffer.find('\n');
            if (end != std::string::npos)
            {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd output{m_output, POLLIN, 0};
            if (left.count() <= 0 || poll(&output, 1, static_cast<int>(left.count()) + 1) <= 0)
            {
                return std::nullopt;
            }
            char chunk[4096];
            const ssize_t size = read(m_output, chunk, sizeof chunk);
            if (size <= 0)
            {
                return std::nullopt;
            }
            m_buffer.append(chunk, static_cast<std::size_t>(size));
        }
    }

    // The exit code once the program ended by itself; nullopt when it was
    // killed by a signal or is still running at the deadline.
    std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        const auto deadline = Clock::now() + timeout;
        while (m_pid > 0 && !m_reaped)
        {
            int status = 0;
            const pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid)
            {
                m_reaped = true;
                if (WIFEXITED(status))
                {
                    m_exitCode = WEXITSTATUS(status);
                }
                break;
            }
            if (done < 0 || Clock::now() >= deadline)
            {
                break;
            }
            usleep(2000);
        }
        return m_exitCode;
    }

private:
    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_buffer;
    std::optional<int> m_exitCode;
    bool m_reaped = false;
};
} // namespace corvana::testing
