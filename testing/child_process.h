#pragma once

// Child processes of tests.
// - RunInChild runs a piece of a test in a forked child, so that what it
//   does to its process (a system call filter, a private mount, a crash)
//   never reaches the test program. The child first runs `prepare`; when
//   that answers false (this system cannot set up what the case needs) the
//   child ends at once and the outcome says so, for the test to skip.
// - RunProgram starts a program and waits for its exit code.
// - RunForOutput starts one with an argument vector (no shell, so nothing
//   needs quoting), optionally feeding it a file or a text, and collects
//   its output and exit code; Words makes the vector from a line of options.
// - StartProgram starts one beside the test and gives its process id, for
//   programs the test only starts and stops (a tray, a window of its own
//   program); StopProgram ends one.
// - SpawnedProgram starts one, reads its output line by line and writes to
//   its input.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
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
// Starts a program (found on PATH when the name has no slash) with the
// test's environment, `environment` entries ("NAME=value") winning over the
// test's own, and its standard streams as `actions` set them (the test's
// own without). Its process id, -1 when it could not start; the caller
// waits for it (StopProgram).
inline pid_t StartProgram(const std::vector<std::string>& args,
                          const std::vector<std::string>& environment = {},
                          const posix_spawn_file_actions_t* actions = nullptr)
{
    if (args.empty())
    {
        return -1;
    }
    std::vector<char*> argv;
    for (const std::string& arg : args)
    {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    // The test's own entry of a name the caller gives is left out: of two
    // entries of one name, getenv reads the first and a shell the last.
    auto given = [&environment](std::string_view entry)
    {
        const std::string_view name = entry.substr(0, entry.find('='));
        return std::any_of(environment.begin(), environment.end(),
                           [name](const std::string& mine)
                           { return std::string_view(mine).substr(0, mine.find('=')) == name; });
    };
    std::vector<char*> envp;
    for (const std::string& entry : environment)
    {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        if (!given(*entry))
        {
            envp.push_back(*entry);
        }
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0)
    {
        return -1;
    }
    return pid;
}

// StartProgram with the program's output and errors thrown away.
inline pid_t StartQuietProgram(const std::vector<std::string>& args,
                               const std::vector<std::string>& environment = {})
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const pid_t pid = StartProgram(args, environment, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Ends a program StartProgram started (SIGTERM lets it clean up) and waits
// for it; nothing for -1.
inline void StopProgram(pid_t pid, int signal = SIGTERM)
{
    if (pid > 0)
    {
        kill(pid, signal);
        waitpid(pid, nullptr, 0);
    }
}

// Where a program's standard error goes, for RunForOutput.
enum class ProgramErrors
{
    kInherited, // the test's own standard error
    kMerged,    // into the collected output
    kDiscarded,
};

// What a program gets on its standard input (nothing, a file or a text) and
// where its standard error goes, for RunForOutput.
struct ProgramInput
{
    ProgramInput() = default;
    explicit ProgramInput(ProgramErrors errors) : errors(errors) {}
    static ProgramInput Text(std::string text, ProgramErrors errors = ProgramErrors::kInherited)
    {
        ProgramInput input(errors);
        input.text = std::move(text);
        return input;
    }
    static ProgramInput File(std::filesystem::path file,
                             ProgramErrors errors = ProgramErrors::kInherited)
    {
        ProgramInput input(errors);
        input.file = std::move(file);
        return input;
    }

    std::optional<std::filesystem::path> file;
    std::optional<std::string> text;
    ProgramErrors errors = ProgramErrors::kInherited;
};

struct ProgramOutput
{
    int exitCode = -1; // -1 when it could not start or did not end by itself
    std::string output;

    bool Succeeded() const { return exitCode == 0; }
    // The output, marked "<failed>" in front when the program did not succeed,
    // so that one comparison checks both.
    std::string OrFailed() const { return Succeeded() ? output : "<failed>" + output; }
};

// An argument vector from a line of words split at spaces (for options that
// hold no space, as tables of tool options write them), then each of `then`
// whole (paths, texts with spaces).
inline std::vector<std::string> Words(const std::string& line,
                                      std::initializer_list<std::string> then = {})
{
    std::vector<std::string> args;
    std::size_t start = 0;
    while ((start = line.find_first_not_of(' ', start)) != std::string::npos)
    {
        const std::size_t end = std::min(line.find(' ', start), line.size());
        args.push_back(line.substr(start, end - start));
        start = end;
    }
    args.insert(args.end(), then);
    return args;
}

// Runs a program (found on PATH when the name has no slash) with the test's
// environment and waits for it; its standard output and exit code. The
// input text goes through an in-memory file, so a program that does not
// read it cannot block the test.
inline ProgramOutput RunForOutput(const std::vector<std::string>& args,
                                  const ProgramInput& input = {})
{
    ProgramOutput result;
    int inputFd = -1;
    if (input.text)
    {
        inputFd = memfd_create("program-input", MFD_CLOEXEC);
        const std::string& text = *input.text;
        std::size_t written = 0;
        while (inputFd >= 0 && written < text.size())
        {
            const ssize_t n = write(inputFd, text.data() + written, text.size() - written);
            if (n <= 0)
            {
                close(inputFd);
                return result;
            }
            written += static_cast<std::size_t>(n);
        }
        if (inputFd < 0 || lseek(inputFd, 0, SEEK_SET) != 0)
        {
            return result;
        }
    }
    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC) != 0)
    {
        if (inputFd >= 0)
        {
            close(inputFd);
        }
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputFd >= 0)
    {
        posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
    }
    else if (input.file)
    {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.file->c_str(), O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    if (input.errors == ProgramErrors::kMerged)
    {
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
    }
    else if (input.errors == ProgramErrors::kDiscarded)
    {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> argv;
    for (const std::string& arg : args)
    {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const bool started = !args.empty() && posix_spawnp(&child, argv[0], &actions, nullptr,
                                                       argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipe[1]);
    if (inputFd >= 0)
    {
        close(inputFd);
    }
    if (started)
    {
        char chunk[4096];
        for (;;)
        {
            const ssize_t n = read(pipe[0], chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
            {
                continue;
            }
            if (n <= 0)
            {
                break;
            }
            result.output.append(chunk, static_cast<std::size_t>(n));
        }
        int status = 0;
        if (waitpid(child, &status, 0) == child && WIFEXITED(status))
        {
            result.exitCode = WEXITSTATUS(status);
        }
    }
    close(pipe[0]);
    return result;
}
// A program a test starts beside itself (a second process of the session,
// an independent observer, a window it steers), with the test's environment
// and its standard output read line by line; with `withInput` its standard
// input is the test's to write. Every wait has a deadline, so a program
// that hangs fails the test instead of stopping it; a program still running
// when the object goes is killed. `environment` entries ("NAME=value") win
// over the test's own.
class SpawnedProgram
{
public:
    using Clock = std::chrono::steady_clock;

    explicit SpawnedProgram(const std::vector<std::string>& args,
                            const std::vector<std::string>& environment = {},
                            bool withInput = false)
    {
        int output[2];
        int input[2] = {-1, -1};
        if (pipe2(output, O_CLOEXEC) != 0)
        {
            return;
        }
        if (withInput && pipe2(input, O_CLOEXEC) != 0)
        {
            close(output[0]);
            close(output[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        if (withInput)
        {
            posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        }
        m_pid = StartProgram(args, environment, &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        m_output = output[0];
        if (withInput)
        {
            close(input[0]);
            m_input = input[1];
        }
    }

    ~SpawnedProgram()
    {
        if (m_pid > 0 && !m_reaped)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        for (const int fd : {m_output, m_input})
        {
            if (fd >= 0)
            {
                close(fd);
            }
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

    // Writes to the program's input (made with `withInput`); false when
    // not all of it went.
    bool Write(const std::string& text)
    {
        std::size_t written = 0;
        while (m_input >= 0 && written < text.size())
        {
            const ssize_t n = write(m_input, text.data() + written, text.size() - written);
            if (n < 0 && errno == EINTR)
            {
                continue;
            }
            if (n <= 0)
            {
                return false;
            }
            written += static_cast<std::size_t>(n);
        }
        return written == text.size();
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
    int m_input = -1;
    std::string m_buffer;
    std::optional<int> m_exitCode;
    bool m_reaped = false;
};
} // namespace corvana::testing
