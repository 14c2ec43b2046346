#pragma once

// Child processes of tests. RunInChild runs a piece of a test in a forked
// child, so that what it does to its
// process (a system call filter, a private mount, a crash) never reaches
// the test program. The child first runs `prepare`; when that answers
// false (this system cannot set up what the case needs) the child ends
// at once and the outcome says so, for the test to skip.

#include <functional>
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
} // namespace corvana::testing
