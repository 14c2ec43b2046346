// A process that ran the service with a phone ends after the stop: the
// phone link core is torn down by its uninitialisation, never by static
// destructors that run in no fixed order at exit.

#include "testing/child_process.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

namespace
{
TEST(HelperServiceExit, AProcessThatServedAPhoneEndsAfterTheStop)
{
    // The served-phone case again, alone in a process of its own.
    const pid_t child = corvana::testing::StartQuietProgram(
        {"/proc/self/exe",
         "--gtest_filter=HelperService.WithoutAnAgentThePhoneIsServedAfterABoundedWait"});
    ASSERT_GT(child, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (ended == 0)
    {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the process did not end after the service stopped";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
} // namespace
