/*
 * Tests events and the waits on them: reset modes and initial states, release of blocked threads,
 * timeouts, waiting for one of several objects, and errors for bad handles and requests. Waits
 * with a zero timeout probe the state at once, and on an automatic-reset event such a probe also
 * takes the signal. The tests with several blocked threads start them through one helper, set the
 * event, and wait on the thread handles before they check the final count.
 */
#include "platform/base/last_error.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <vector>

namespace platform::sync
{
namespace
{
// One row gives the two arguments of CreateEvent and the results of two waits in a row. The second
// wait tells the modes apart, since an event that starts signalled passes the first in either
// mode.
struct InitialState
{
    BOOL manualReset;
    BOOL initial;
    DWORD firstWait;
    DWORD secondWait;
};

TEST(Event, ResetModesAndInitialStates)
{
    const InitialState cases[] = {
        {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0}, // stays signalled
        {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT}, // releases one wait, then resets
        {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    for (const InitialState& c : cases)
    {
        HANDLE event = CreateEvent(c.manualReset, c.initial);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.firstWait) << c.manualReset << c.initial;
        EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait) << c.manualReset << c.initial;
        // A set followed by a reset must leave the event unsignalled in both modes; the first
        // row's event was still signalled up to here.
        EXPECT_TRUE(SetEvent(event));
        EXPECT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(CloseHandle(event));
    }
}

// Starts `count` threads that each wait for the event once.
std::vector<HANDLE> Waiters(HANDLE event, int count, std::atomic<int>& released)
{
    std::vector<HANDLE> threads;
    for (int i = 0; i < count; ++i)
    {
        threads.push_back(CreateThread(
            [event, &released]
            {
                // `released` is held by reference and must outlive the threads. The limit of 5000
                // ms lets a thread that is not released end uncounted.
                DWORD result = WaitForSingleObject(event, 5000);
                released += result == WAIT_OBJECT_0;
                return result;
            }));
    }
    return threads;
}

TEST(Event, ManualResetReleasesEveryWaiter)
{
    HANDLE event = CreateEvent(TRUE, FALSE);
    std::atomic<int> released = 0;
    std::vector<HANDLE> threads = Waiters(event, 3, released);
    // Gives the threads time to block. One that comes late still passes, since a manual-reset
    // event stays signalled.
    Sleep(20);
    EXPECT_EQ(released, 0);
    SetEvent(event);
    for (HANDLE thread : threads)
    {
        EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
    EXPECT_EQ(released, 3);
    CloseHandle(event);
}

TEST(Event, AutomaticResetReleasesOneWaiterPerSet)
{
    HANDLE event = CreateEvent(FALSE, FALSE);
    std::atomic<int> released = 0;
    std::vector<HANDLE> threads = Waiters(event, 2, released);
    Sleep(20);
    SetEvent(event);
    DWORD first = WaitForMultipleObjects(2, threads.data(), FALSE, 5000);
    ASSERT_LT(first, WAIT_OBJECT_0 + 2);
    // A result of WAIT_OBJECT_0 + 1 means threads[1] ended, so 1 - 1 picks threads[0] as the one
    // left.
    HANDLE other = threads[1 - (first - WAIT_OBJECT_0)];
    EXPECT_EQ(WaitForSingleObject(other, 50), WAIT_TIMEOUT); // the second waiter is still waiting
    EXPECT_EQ(released, 1);
    SetEvent(event);
    EXPECT_EQ(WaitForSingleObject(other, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(released, 2);
    for (HANDLE thread : threads)
    {
        CloseHandle(thread);
    }
    CloseHandle(event);
}

TEST(Event, TimedWaitTimesOutAfterItsTime)
{
    HANDLE event = CreateEvent(FALSE, FALSE);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 60), WAIT_TIMEOUT);
    // Only the lower bound is checked, as a busy machine may wake the thread later.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));

    HANDLE setter = CreateThread(
        [event]
        {
            Sleep(30);
            SetEvent(event);
            return DWORD(0);
        });
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    // The wait can end while the setter is still inside SetEvent, so the event is closed only
    // after that thread has finished.
    WaitForSingleObject(setter, INFINITE);
    CloseHandle(setter);
    CloseHandle(event);
}

TEST(WaitAny, ReturnsTheSignalledIndexAndTakesOnlyThatObject)
{
    HANDLE events[3] = {CreateEvent(FALSE, FALSE), CreateEvent(FALSE, FALSE),
                        CreateEvent(FALSE, FALSE)};
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
    SetEvent(events[2]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 1000), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForSingleObject(events[2], 0), WAIT_TIMEOUT); // consumed

    SetEvent(events[1]);
    SetEvent(events[2]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1); // lowest index first
    EXPECT_EQ(WaitForSingleObject(events[2], 0), WAIT_OBJECT_0);               // left signalled
    for (HANDLE event : events)
    {
        CloseHandle(event);
    }
}

TEST(WaitAny, BadHandlesAndRequestsFail)
{
    // Signalled from the start, so the waits on it below can fail only by their arguments and not
    // by a timeout.
    HANDLE event = CreateEvent(TRUE, TRUE);
    HANDLE closed = CreateEvent(TRUE, TRUE);
    ASSERT_TRUE(CloseHandle(closed));
    // Braced initializers run from left to right, so each GetLastError reads the error of the wait
    // in its own row before the next row's call can replace it.
    struct
    {
        DWORD result;
        DWORD error;
    } results[] = {
        {WaitForSingleObject(closed, 0), base::GetLastError()},
        {WaitForSingleObject(reinterpret_cast<HANDLE>(0x1235), 0), base::GetLastError()},
        {WaitForMultipleObjects(1, &event, TRUE, 0), base::GetLastError()},
        {WaitForMultipleObjects(0, &event, FALSE, 0), base::GetLastError()},
    };
    const DWORD errors[] = {ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE, ERROR_NOT_SUPPORTED,
                            ERROR_INVALID_PARAMETER};
    for (std::size_t i = 0; i < std::size(results); ++i)
    {
        EXPECT_EQ(results[i].result, WAIT_FAILED) << i;
        EXPECT_EQ(results[i].error, errors[i]) << i;
    }
    EXPECT_FALSE(CloseHandle(closed));
    EXPECT_FALSE(SetEvent(closed));
    CloseHandle(event);
}
} // namespace
} // namespace platform::sync
