/*
 * Exercises the message queue across threads: sends that must return an answer, posts that must
 * arrive in order or be refused, and the order and filtering of retrieval. Windows are mostly
 * Recorders, which log what reaches their procedure and by default answer wParam + 1, so an answer
 * shows whether a message was really handled. The test thread often owns the windows itself, and
 * its one queue carries over from test to test, which is why several cases drain it at the end.
 * Helper threads act as owner, sender or poster, and flags, promises or short sleeps bring them to
 * the needed state first. The last cases plug in a pump of their own to see when a wait sleeps and
 * what wakes it.
 */
#include "platform/base/last_error.h"
#include "platform/msg/queue.h"
#include "platform/msg/tests/recorder.h"
#include "platform/msg/tests/worker.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace platform::msg
{
namespace
{
using testing::DrainQueue;
using testing::Received;
using testing::Recorder;
using testing::WindowThread;

// The default answer turns 41 into 42, and the logged thread id shows where the procedure ran.
TEST(SendMessage, RunsTheProcedureOnTheOwnerThreadAndReturnsItsAnswer)
{
    WindowThread worker;
    EXPECT_EQ(SendMessageW(worker.Hwnd(), WM_USER + 1, 41, 0), 42);
    auto log = worker.Stop();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], (Received{WM_USER + 1, 41, worker.ThreadId()}));
    EXPECT_NE(worker.ThreadId(), GetCurrentThreadId());
}

TEST(SendMessage, OnTheOwnThreadCallsDirectly)
{
    // Nothing pumps here, so the answer 10 can come only from a direct call of the procedure.
    Recorder window;
    EXPECT_EQ(SendMessageW(window.Hwnd(), WM_USER + 2, 9, 0), 10);
    EXPECT_EQ(window.Log(), (std::vector<Received>{{WM_USER + 2, 9, GetCurrentThreadId()}}));
}

TEST(SendMessage, ToNoWindowAnswersZeroWithAnError)
{
    // Cleared first, so that an error left by an earlier call cannot satisfy the check below.
    base::SetLastError(0);
    EXPECT_EQ(SendMessageW(reinterpret_cast<HWND>(0x12345678), WM_USER, 1, 0), 0);
    EXPECT_EQ(base::GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// The worker's window, while handling our message, sends one back to a
// window of ours: the waiting sender must handle it or both threads hang.
TEST(SendMessage, ASenderHandlesMessagesSentToItWhileItWaits)
{
    Recorder mine;
    WindowThread worker(
        [](Recorder& r)
        {
            // The answer is a plain function pointer and cannot capture, so the window to send
            // back to travels in lParam.
            r.answer = [](Recorder&, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT
            {
                if (message == WM_USER + 5)
                {
                    return SendMessageW(reinterpret_cast<HWND>(lParam), WM_USER + 6, wParam * 10,
                                        0);
                }
                return 0;
            };
        });
    // Worked through: 3 goes to the worker, which sends 3 * 10 = 30 to our window; that answers 30
    // + 1 = 31, and the worker passes it on as its own answer.
    EXPECT_EQ(SendMessageW(worker.Hwnd(), WM_USER + 5, 3, reinterpret_cast<LPARAM>(mine.Hwnd())),
              31);
    // The nested message ran on this thread while it was still inside its own send.
    EXPECT_EQ(mine.Log(), (std::vector<Received>{{WM_USER + 6, 30, GetCurrentThreadId()}}));
}

TEST(SendMessage, ToAThreadThatDoesNotPumpTimesOut)
{
    std::atomic<HWND> hwnd{nullptr};
    std::atomic<bool> release{false};
    std::thread silent(
        [&]
        {
            // Created on this thread, which therefore owns the window and would have to pump for a
            // send to be handled.
            Recorder window;
            hwnd = window.Hwnd();
            while (!release)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    // The handle doubles as the ready signal: it stays null until the window exists.
    while (!hwnd)
    {
        std::this_thread::yield();
    }
    // A marker value: a send that times out must leave the result untouched.
    LRESULT result = 77;
    base::SetLastError(0);
    EXPECT_EQ(SendMessageTimeoutW(hwnd, WM_USER, 1, 0, SMTO_NORMAL, 50, &result), 0);
    EXPECT_EQ(base::GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(result, 77);
    // Must come before the join, or the thread would loop on and the join would never return.
    release = true;
    silent.join();
}

TEST(SendMessage, ToAThreadThatEndsAnswersZero)
{
    std::atomic<HWND> hwnd{nullptr};
    std::atomic<bool> leave{false};
    std::thread ending(
        [&]
        {
            // Clearing the user data below cuts the window off from its Recorder, so the procedure
            // falls back to DefWindowProcW. The Recorder's answer to 5 would be 6, which keeps a
            // handled message apart from the expected 0.
            Recorder window;
            hwnd = window.Hwnd();
            while (!leave)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // Ends without handling what was sent.
            SetWindowLongPtrW(window.Hwnd(), GWLP_USERDATA, 0);
        });
    while (!hwnd)
    {
        std::this_thread::yield();
    }
    // A third thread has to give the signal, as this one is blocked in the send. The delay lets
    // the send begin before the owner leaves.
    std::thread stopper(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            leave = true;
        });
    EXPECT_EQ(SendMessageW(hwnd, WM_USER, 5, 0), 0);
    stopper.join();
    ending.join();
}

// The window's thread destroys it, without pumping again, while another
// thread waits in a send to it, and then waits for that thread (a window
// ending under its worker): the send is answered with 0 at the destroy.
TEST(SendMessage, AWindowDestroyedUnderAWaitingSenderAnswersIt)
{
    // Held in an optional so that it can be destroyed in the middle of the test, on the thread
    // that created it.
    std::optional<Recorder> window(std::in_place);
    const HWND hwnd = window->Hwnd();
    std::atomic<bool> sending{false};
    auto sender = std::async(std::launch::async,
                             [&]
                             {
                                 // Set just before the call, so it shows only that the send is
                                 // about to start; the sleep below covers the rest.
                                 sending = true;
                                 return SendMessageW(hwnd, WM_USER + 7, 1, 0);
                             });
    while (!sending)
    {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the send is queued
    window.reset();
    // A bounded wait turns a hang into a failed check.
    const bool answered = sender.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the sender still waits for the destroyed window";
    DrainQueue(); // frees a sender left waiting, so the case ends either way
    // A handled message would have answered 1 + 1 = 2; 0 means that the destroy answered it.
    EXPECT_EQ(sender.get(), 0);
    // A send after the destroy fails at once.
    EXPECT_EQ(
        std::async(std::launch::async, [&] { return SendMessageW(hwnd, WM_USER, 1, 0); }).get(), 0);
}

TEST(PostMessage, ArrivesInPostingOrderOnTheOwnerThread)
{
    WindowThread worker;
    for (WPARAM i = 0; i < 50; ++i)
    {
        ASSERT_TRUE(PostMessageW(worker.Hwnd(), WM_USER + 10, i, 0));
    }
    auto log = worker.Stop();
    // Asserted, not just expected, because the loop below indexes the log up to 49.
    ASSERT_EQ(log.size(), 50u);
    for (WPARAM i = 0; i < 50; ++i)
    {
        EXPECT_EQ(log[i], (Received{WM_USER + 10, i, worker.ThreadId()}));
    }
}

TEST(PostMessage, ToNoWindowFails)
{
    base::SetLastError(0);
    EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0x7777777), WM_USER, 0, 0));
    EXPECT_EQ(base::GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(PostThreadMessageW(0xFFFFFFF0u, WM_USER, 0, 0));
}

// A window that went after a post to it takes no more: destroyed, or its
// thread ended.
TEST(PostMessage, ToAWindowThatWentFails)
{
    auto destroyed = [](HWND& hwnd)
    {
        auto window = std::make_unique<Recorder>();
        hwnd = window->Hwnd();
        // Succeeds while the window lives, so the later refusal is due to its end and not to a bad
        // handle.
        EXPECT_TRUE(PostMessageW(hwnd, WM_USER, 0, 0));
        window.reset();
    };
    auto threadEnded = [](HWND& hwnd)
    {
        // Two promises fix the order: the handle comes out once the window exists, and the owner
        // stays alive until the post to it has been made.
        std::promise<HWND> made;
        std::promise<void> leave;
        std::thread owner(
            [&made, left = leave.get_future()]
            {
                // Left undestroyed: its thread's end is what makes it go.
                WindowRecordInit init;
                init.procedure = &DefWindowProcW;
                made.set_value(AllocateWindow(std::move(init)));
                left.wait();
            });
        hwnd = made.get_future().get();
        EXPECT_TRUE(PostMessageW(hwnd, WM_USER, 0, 0));
        leave.set_value();
        owner.join();
    };
    struct Case
    {
        const char* name;
        // A plain function pointer, which both lambdas convert to because they capture nothing.
        void (*make)(HWND& hwnd);
    };
    for (const Case& c : {Case{"destroyed", destroyed}, Case{"thread ended", threadEnded}})
    {
        HWND hwnd = nullptr;
        c.make(hwnd);
        base::SetLastError(0);
        EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 1, 0)) << c.name;
        EXPECT_EQ(base::GetLastError(), ERROR_INVALID_WINDOW_HANDLE) << c.name;
    }
    DrainQueue();
}

// A full queue refuses the next post, whichever way it is posted, and
// keeps every message it had, in order; once drained it takes posts again.
TEST(PostMessage, AFullQueueRefusesTheNextPostAndKeepsWhatItHas)
{
    Recorder window;
    const HWND hwnd = window.Hwnd();
    const DWORD self = GetCurrentThreadId();
    struct Case
    {
        const char* name;
        // One signature for all four ways of posting; each takes the arguments it needs and
        // ignores the rest.
        BOOL (*post)(HWND hwnd, DWORD thread, WPARAM value);
        HWND expectedHwnd;
    };
    const Case cases[] = {
        {"to a window", [](HWND h, DWORD, WPARAM v) { return PostMessageW(h, WM_USER, v, 0); },
         hwnd},
        {"to the thread",
         [](HWND, DWORD t, WPARAM v) { return PostThreadMessageW(t, WM_USER, v, 0); }, nullptr},
        {"to no window", [](HWND, DWORD, WPARAM v) { return PostMessageW(nullptr, WM_USER, v, 0); },
         nullptr},
        {"as a record",
         [](HWND h, DWORD, WPARAM v)
         {
             MSG msg;
             msg.hwnd = h;
             msg.message = WM_USER;
             msg.wParam = v;
             return PostMessageRecord(msg);
         },
         hwnd},
    };
    for (const Case& c : cases)
    {
        // Fills the queue with the values 0 to kPostedMessageQuota - 1. The refused post carries
        // the next value, so it would show up in the count below had it slipped in.
        for (WPARAM i = 0; i < kPostedMessageQuota; ++i)
        {
            ASSERT_TRUE(c.post(hwnd, self, i)) << c.name << " " << i;
        }
        base::SetLastError(0);
        EXPECT_FALSE(c.post(hwnd, self, kPostedMessageQuota)) << c.name;
        EXPECT_EQ(base::GetLastError(), ERROR_NOT_ENOUGH_QUOTA) << c.name;

        MSG msg;
        WPARAM expected = 0;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            ASSERT_EQ(msg.wParam, expected) << c.name;
            EXPECT_EQ(msg.hwnd, c.expectedHwnd) << c.name;
            ++expected;
        }
        EXPECT_EQ(expected, kPostedMessageQuota) << c.name;
        EXPECT_TRUE(c.post(hwnd, self, 0)) << c.name;
        // Takes the extra message out again, so that the next case starts with an empty queue and
        // can post the full quota.
        ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    }
}

// Messages of a destroyed window leave the queue and free their room.
TEST(PostMessage, ADestroyedWindowsMessagesFreeTheirRoom)
{
    auto doomed = std::make_unique<Recorder>();
    for (WPARAM i = 0; i < kPostedMessageQuota; ++i)
    {
        ASSERT_TRUE(PostMessageW(doomed->Hwnd(), WM_USER, i, 0));
    }
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)); // the owner has looked at them
    doomed.reset();
    // Owned by the same thread, so its post finds room only if the destroyed window's messages
    // have given theirs back.
    Recorder window;
    EXPECT_TRUE(PostMessageW(window.Hwnd(), WM_USER + 1, 7, 0));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(PostMessage, BroadcastReachesTopLevelHiddenWindowsOnly)
{
    Recorder topLevel(HiddenWindowKind::TopLevel);
    Recorder messageOnly(HiddenWindowKind::MessageOnly);
    const UINT message = WM_USER + 77;
    EXPECT_TRUE(PostMessageW(HWND_BROADCAST, message, 1, 0));
    // The broadcast is only posted; the Recorders log it when it is dispatched here.
    DrainQueue();
    EXPECT_EQ(topLevel.Messages(), std::vector<UINT>{message});
    EXPECT_TRUE(messageOnly.Messages().empty());
}

// Sent messages come first, then posted ones in order, then WM_QUIT, then
// timers, whatever order they were queued in.
TEST(MessageOrder, SentThenPostedThenQuitThenTimers)
{
    Recorder window;
    HWND hwnd = window.Hwnd();
    SetTimer(hwnd, 1, 10, nullptr);
    // Longer than the 10 ms period, so the timer is already due before anything is posted and
    // still has to come last.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    PostMessageW(hwnd, WM_USER + 1, 0, 0);
    // Placed between the two posts to show that WM_QUIT waits for the later one as well.
    PostQuitMessage(3);
    PostMessageW(hwnd, WM_USER + 2, 0, 0);
    // Sent from another thread, because a send from the owner would call the procedure directly
    // and never be queued.
    std::thread sender([hwnd] { SendMessageW(hwnd, WM_USER + 9, 0, 0); });
    // Peeking delivers the sent message without taking a posted one.
    while (window.Messages().empty())
    {
        MSG peek;
        PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE);
        std::this_thread::yield();
    }
    sender.join();

    std::vector<UINT> retrieved;
    MSG msg;
    // GetMessageW returns 0 for WM_QUIT, so the loop accepts 0 and goes on to the timer; only a
    // negative result or the fourth message ends it.
    while (retrieved.size() < 4 && GetMessageW(&msg, nullptr, 0, 0) >= 0)
    {
        retrieved.push_back(msg.message);
        if (msg.message == WM_QUIT)
        {
            EXPECT_EQ(msg.wParam, 3u);
        }
    }
    KillTimer(hwnd, 1);
    // The retrieved messages are never dispatched, so the window has seen only the sent one.
    EXPECT_EQ(window.Messages(), std::vector<UINT>{WM_USER + 9});
    EXPECT_EQ(retrieved, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_QUIT, WM_TIMER}));
}

TEST(MessageFilter, TakesOnlyTheMatchingMessages)
{
    Recorder a;
    Recorder b;
    PostMessageW(a.Hwnd(), WM_USER + 1, 0, 0);
    PostMessageW(b.Hwnd(), WM_USER + 2, 0, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER + 3, 0, 0);
    PostMessageW(a.Hwnd(), WM_USER + 4, 0, 0);

    struct Case
    {
        HWND filter;
        UINT first;
        UINT last;
        UINT expected;
    };
    // The handle value -1 selects messages that were posted to the thread and have no window.
    const HWND threadOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));
    // The order matters, as each case removes its match. The range case takes WM_USER + 4 although
    // WM_USER + 1 is ahead of it, which leaves WM_USER + 1 for the last case.
    for (const Case& c :
         {Case{b.Hwnd(), 0, 0, WM_USER + 2}, Case{threadOnly, 0, 0, WM_USER + 3},
          Case{nullptr, WM_USER + 4, WM_USER + 4, WM_USER + 4}, Case{a.Hwnd(), 0, 0, WM_USER + 1}})
    {
        MSG msg;
        ASSERT_TRUE(PeekMessageW(&msg, c.filter, c.first, c.last, PM_REMOVE));
        EXPECT_EQ(msg.message, c.expected);
    }
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(PeekMessage, NoRemoveLeavesTheMessage)
{
    Recorder window;
    PostMessageW(window.Hwnd(), WM_USER + 1, 5, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    // Gets the same message again; the peek after it finds nothing, so the first one neither took
    // nor copied it.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(GetMessage, WaitsForAMessagePostedFromAnotherThread)
{
    Recorder window;
    HWND hwnd = window.Hwnd();
    std::thread poster(
        [hwnd]
        {
            // Gives the main thread time to start waiting on an empty queue.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            PostMessageW(hwnd, WM_USER + 3, 0, 0);
        });
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER + 3);
    EXPECT_EQ(msg.hwnd, hwnd);
    poster.join();
}

// A pump stands in for a display: it is woken by posts from other threads
// and may make up messages of its own.
class CountingPump : public ThreadPump
{
public:
    void Wait(DWORD timeoutMs) override
    {
        // A zero timeout is a poll: it takes in pending events and returns without being counted,
        // so waits counts real sleeps only.
        if (timeoutMs == 0)
        {
            if (onPendingEvents)
            {
                onPendingEvents();
            }
            return;
        }
        std::unique_lock guard(m_lock);
        ++waits;
        // An infinite wait is cut to 2000 ms, so a missing wake cannot block for good. The
        // predicate makes a wake that came before the wait count too.
        m_wake.wait_for(guard, std::chrono::milliseconds(timeoutMs == INFINITE ? 2000 : timeoutMs),
                        [&] { return m_woken; });
        // Uses up the wake, so that the next wait sleeps; several wakes before this point merge
        // into one.
        m_woken = false;
    }
    void Wake() override
    {
        // Setting the flag under the lock keeps a wake from falling between the waiter's check and
        // its sleep.
        std::lock_guard guard(m_lock);
        m_woken = true;
        m_wake.notify_all();
    }
    bool Synthesize(HWND, UINT, UINT, bool remove, MSG& out) override
    {
        if (pending == 0)
        {
            return false;
        }
        out = MSG{};
        out.message = WM_USER + 100;
        // A peek without removal leaves the count alone, so the same message can be made up again.
        if (remove)
        {
            --pending;
        }
        return true;
    }

    // Atomic because a posting thread may read it without the lock.
    std::atomic<int> waits{0};
    int pending = 0;
    // Runs inside Wait(0), as a display's pending input would.
    void (*onPendingEvents)() = nullptr;

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_woken = false;
};

TEST(ThreadPump, IsWokenByPostsAndMakesUpMessagesAfterPostedOnes)
{
    CountingPump pump;
    SetThreadPump(&pump);
    Recorder window;
    // Ready before the post below, yet the posted message must still come first.
    pump.pending = 1;
    PostMessageW(window.Hwnd(), WM_USER + 1, 0, 0);
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER + 1);
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER + 100);

    HWND hwnd = window.Hwnd();
    std::thread poster(
        [hwnd]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            PostMessageW(hwnd, WM_USER + 2, 0, 0);
        });
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER + 2);
    EXPECT_GE(pump.waits, 1);
    poster.join();
    SetThreadPump(nullptr);
}
// PeekMessage lets the pump handle what is pending, so a peek loop sees
// input that has not become a message yet.
TEST(ThreadPump, PeekMessageTakesInPendingEvents)
{
    // Static because the callback is a plain function pointer and cannot capture the handle.
    static HWND s_hwnd = nullptr;
    CountingPump pump;
    pump.onPendingEvents = [] { PostMessageW(s_hwnd, WM_USER + 7, 0, 0); };
    SetThreadPump(&pump);
    Recorder window;
    s_hwnd = window.Hwnd();
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 7);
    EXPECT_EQ(pump.waits, 0); // it never waited
    // Detached before draining: with the pump in place, a peek could run the callback and post yet
    // another message, and DrainQueue might never find the queue empty.
    SetThreadPump(nullptr);
    DrainQueue();
}

// A filtered wait passes over the messages it does not want and sleeps
// until something new comes, instead of looking at them again and again.
TEST(GetMessage, AFilteredWaitSleepsOverMessagesItPassesBy)
{
    struct Case
    {
        const char* name;
        bool pump;
    };
    for (const Case& c : {Case{"with a pump", true}, Case{"without", false}})
    {
        CountingPump pump;
        if (c.pump)
        {
            SetThreadPump(&pump);
        }
        Recorder wanted;
        Recorder other;
        // Stays in the queue throughout the wait, as the filter names the other window.
        PostMessageW(other.Hwnd(), WM_USER + 1, 0, 0);
        const HWND hwnd = wanted.Hwnd();
        // Posts the wanted message once the waiter sleeps in its pump, or
        // (without one) after a while in which a spinning waiter would burn
        // the processor.
        std::thread poster(
            [&]
            {
                const auto until = std::chrono::steady_clock::now() +
                                   std::chrono::milliseconds(c.pump ? 5000 : 200);
                // With a pump the loop ends as soon as a sleep is counted, and 5000 ms is only the
                // cap; without one it runs the full 200 ms.
                while (std::chrono::steady_clock::now() < until && !(c.pump && pump.waits > 0))
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                PostMessageW(hwnd, WM_USER + 2, 0, 0);
            });
        timespec before{}, after{};
        // This clock counts the processor time of the calling thread alone, so sleeping and the
        // poster's work add nothing.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
        MSG msg;
        ASSERT_TRUE(GetMessageW(&msg, hwnd, 0, 0));
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
        poster.join();
        EXPECT_EQ(msg.message, WM_USER + 2) << c.name;
        if (c.pump)
        {
            EXPECT_GE(pump.waits, 1) << c.name;
            SetThreadPump(nullptr);
        }
        else
        {
            // The nanosecond part may be negative: from 1 s 900,000,000 ns to 2 s 50,000,000 ns
            // gives 1,000,000,000 - 850,000,000 = 150,000,000 ns.
            const std::int64_t spent =
                (after.tv_sec - before.tv_sec) * 1'000'000'000LL + (after.tv_nsec - before.tv_nsec);
            // The limit is 100 ms, half of the 200 ms wait, which leaves room for normal overhead
            // while a spinning waiter would use up most of the wait.
            EXPECT_LT(spent, 100'000'000) << c.name << ": the wait used the processor";
        }
        DrainQueue();
    }
}
} // namespace
} // namespace platform::msg
