// Linked into every test program (corvana_test). ctest stops a program that
// outlasts its time-out with SIGKILL: its scoped roots stay behind, and
// nothing says which case hung. A little before that, at
// CORVANA_TEST_TIME_LIMIT seconds from its start (corvana_test sets it),
// the program names the case it is in, removes the trees of its live scoped
// roots and ends with a failure. Without the variable it has no limit.

#include "testing/scoped_root.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvana::testing
{
namespace
{
char g_case[512] = "(before its first case)";
int g_limit = 0;

class CaseNames : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        const std::string name = std::string(info.test_suite_name()) + "." + info.name();
        std::strncpy(g_case, name.c_str(), sizeof g_case - 1);
    }
};

void Say(const char* text)
{
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
}

// Only what a signal handler may do: the trees go through rm in a child
// made and waited for by plain system calls (the sanitizers' own fork and
// wait take locks a stopped thread may hold).
void OnTimeLimit(int)
{
    Say("\n");
    Say(program_invocation_short_name);
    Say(": out of its time, in ");
    Say(g_case);
    Say("; its scoped roots are removed\n");
    char rm[] = "rm";
    char force[] = "-rf";
    char end[] = "--";
    char* argv[3 + std::size(g_liveRoots) + 1] = {rm, force, end};
    std::size_t count = 3;
    for (LiveRoot& root : g_liveRoots)
    {
        if (root.state == LiveRoot::kShown)
        {
            argv[count++] = root.path;
        }
    }
    argv[count] = nullptr;
    char* const envp[] = {nullptr};
    const long child = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (child == 0)
    {
        syscall(SYS_execve, "/bin/rm", argv, envp);
        syscall(SYS_exit, 127);
    }
    if (child > 0)
    {
        int status = 0;
        syscall(SYS_wait4, child, &status, 0, 0);
    }
    _exit(1);
}

[[maybe_unused]] const bool g_armed = []
{
    const char* limit = std::getenv("CORVANA_TEST_TIME_LIMIT");
    g_limit = limit ? std::atoi(limit) : 0;
    if (g_limit <= 0)
    {
        return false;
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseNames);
    struct sigaction action = {};
    action.sa_handler = &OnTimeLimit;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    alarm(static_cast<unsigned>(g_limit));
    return true;
}();
} // namespace
} // namespace corvana::testing
