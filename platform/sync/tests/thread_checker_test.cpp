/*
 * Tests that a thread checker binds to the first thread that checks it, not the one that makes it,
 * refuses other threads until it is detached, and then binds to the next one that checks.
 */
#include "platform/sync/thread_checker.h"

#include <gtest/gtest.h>
#include <thread>

using platform::sync::ThreadChecker;

namespace
{
bool CheckOnOtherThread(const ThreadChecker& checker)
{
    // Starts as true, so a false can only come from the checker.
    bool valid = true;
    std::thread([&] { valid = checker.CalledOnValidThread(); }).join();
    return valid;
}

TEST(ThreadChecker, BindsToTheFirstThreadThatChecks)
{
    ThreadChecker checker;
    bool madeElsewhere = false;
    std::thread([&] { madeElsewhere = checker.CalledOnValidThread(); }).join();
    EXPECT_TRUE(madeElsewhere);
    EXPECT_FALSE(checker.CalledOnValidThread());
}

TEST(ThreadChecker, RefusesAnotherThreadUntilDetached)
{
    ThreadChecker checker;
    EXPECT_TRUE(checker.CalledOnValidThread());
    EXPECT_FALSE(CheckOnOtherThread(checker));
    checker.Detach();
    EXPECT_TRUE(CheckOnOtherThread(checker));
    EXPECT_FALSE(checker.CalledOnValidThread());
}

#if !defined(NDEBUG) && GTEST_HAS_DEATH_TEST
TEST(ThreadCheckerDeathTest, DebugBuildsStopAtACallFromTheWrongThread)
{
    // Runs the test program anew for the death test, so the child does not depend on the threads
    // of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ThreadChecker checker;
    CORVANA_CHECK_THREAD(checker);
    EXPECT_DEATH(std::thread([&] { CORVANA_CHECK_THREAD(checker); }).join(), "CalledOnValidThread");
}
#endif
} // namespace
