/*
 * Tests thread handles, critical sections and the interlocked functions. The thread tests hold a
 * new thread on an event until the test has looked at its running state or stored its handle, then
 * set the event and wait for the thread to end. The critical section test lets two threads add to
 * a plain counter, where a lost update would show as a low total.
 */
#include "platform/base/last_error.h"
#include "platform/sync/critical_section.h"
#include "platform/sync/event.h"
#include "platform/sync/interlocked.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace platform::sync
{
namespace
{
TEST(Thread, HandleSignalsAtTheEndWithTheExitCode)
{
    HANDLE go = CreateEvent(TRUE, FALSE);
    // Written by the thread and read here only after the wait for its end, so it needs no atomic.
    DWORD insideId = 0;
    DWORD id = 0;
    HANDLE thread = CreateThread(
        [&]
        {
            insideId = GetCurrentThreadId();
            WaitForSingleObject(go, INFINITE);
            return DWORD(42);
        },
        &id);
    ASSERT_NE(thread, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    SetEvent(go);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0); // stays signalled
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(insideId, id);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_FALSE(GetExitCodeThread(go, &code)); // not a thread
    EXPECT_EQ(base::GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(thread);
    CloseHandle(go);
}

// A waiter that sees the thread finished may unload the module the
// thread's function came from, so nothing of that function may be left to
// destroy then.
TEST(Thread, FunctionIsDestroyedBeforeTheHandleSignals)
{
    // Its destructor records whether the thread's handle was already signalled: 0 if not, 1 if so.
    // A value left at -1 means no copy was destroyed while the handle was known.
    struct Probe
    {
        std::shared_ptr<std::atomic<HANDLE>> thread;
        std::shared_ptr<std::atomic<int>> signalledFirst;
        ~Probe()
        {
            // Copies made while the thread is being created are destroyed while the stored handle
            // is still null, and record nothing.
            if (thread && thread->load() != nullptr)
            {
                signalledFirst->store(WaitForSingleObject(thread->load(), 0) == WAIT_OBJECT_0);
            }
        }
    };
    auto handle = std::make_shared<std::atomic<HANDLE>>(nullptr);
    auto signalledFirst = std::make_shared<std::atomic<int>>(-1);
    HANDLE go = CreateEvent(TRUE, FALSE);
    HANDLE thread = CreateThread(
        [probe = Probe{handle, signalledFirst}, go]
        {
            WaitForSingleObject(go, INFINITE);
            return DWORD(0);
        });
    ASSERT_NE(thread, nullptr);
    // Stored before the event is set, so the function cannot end until its Probe can see the
    // handle.
    handle->store(thread);
    SetEvent(go);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(signalledFirst->load(), 0);
    CloseHandle(thread);
    CloseHandle(go);
}

TEST(CriticalSection, ReentrantForTheOwnerExclusiveForOthers)
{
    CCriticalSection section;
    LONG counter = 0;
    constexpr int kRounds = 2000;
    auto work = [&]
    {
        for (int i = 0; i < kRounds; ++i)
        {
            CCriticalSectionLock outer(section);
            CCriticalSectionLock inner(section); // re-entered by the same thread
            // Read and write are separate steps, so two threads in the section at once could both
            // store the same value and end below 2 * 2000 = 4000.
            LONG seen = counter;
            counter = seen + 1;
        }
        return DWORD(0);
    };
    HANDLE threads[2] = {CreateThread(work), CreateThread(work)};
    EXPECT_EQ(WaitForSingleObject(threads[0], 10000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(threads[1], 10000), WAIT_OBJECT_0);
    EXPECT_EQ(counter, 2 * kRounds);

    section.Enter();
    bool otherGotIt = true;
    HANDLE probe = CreateThread(
        [&]
        {
            // Tried from another thread, as the owner would get in again.
            otherGotIt = section.TryEnter();
            return DWORD(0);
        });
    WaitForSingleObject(probe, 5000);
    EXPECT_FALSE(otherGotIt);
    section.Leave();
    for (HANDLE h : {threads[0], threads[1], probe})
    {
        CloseHandle(h);
    }
}

TEST(Interlocked, ReturnsNewOrOldValuesAsWindowsDoes)
{
    volatile LONG value = 5;
    // Increment and decrement return the new value, the exchanges the old one. The value goes 5,
    // 6, 5, 9, 12, and then 100 once the comparand matches.
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedExchange(&value, 9), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&value, 3), 9);
    EXPECT_EQ(InterlockedCompareExchange(&value, 100, 1), 12); // no match: unchanged
    EXPECT_EQ(value, 12);
    EXPECT_EQ(InterlockedCompareExchange(&value, 100, 12), 12);
    EXPECT_EQ(value, 100);
    int a = 0;
    int b = 0;
    void* volatile pointer = &a;
    // The new value comes before the comparand: the pointer holds &a, so &b is stored and &a
    // returned.
    EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &b, &a), &a);
    EXPECT_EQ(InterlockedExchangePointer(&pointer, nullptr), &b);
}
} // namespace
} // namespace platform::sync
