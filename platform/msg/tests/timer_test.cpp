/*
 * Checks timers end to end on the test's own thread: SetTimer arms one, a pump loop takes messages
 * with PeekMessageW and dispatches them, and a Recorder logs what reached its window. The tests
 * then count WM_TIMER entries in that log, or calls of a shared counting procedure. Nothing
 * arrives unless the test pumps, so each wait is either a pump or a deliberate sleep that lets
 * messages fall due unseen.
 */
#include "platform/base/last_error.h"
#include "platform/msg/queue.h"
#include "platform/msg/tests/recorder.h"
#include "platform/msg/tests/worker.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace platform::msg
{
namespace
{
using testing::Recorder;
using Clock = std::chrono::steady_clock;

// Runs the thread's messages for a while.
void PumpFor(std::chrono::milliseconds span)
{
    auto end = Clock::now() + span;
    MSG msg;
    while (Clock::now() < end)
    {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            DispatchMessageW(&msg);
        }
        else
        {
            // Sleeping only when the queue is empty keeps the loop from spinning, yet never delays
            // a message already waiting.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

// Runs the thread's messages until the condition holds; the deadline is
// generous so that a loaded machine only slows the test down.
template <typename Condition>
bool PumpUntil(Condition done)
{
    auto end = Clock::now() + std::chrono::seconds(10);
    MSG msg;
    while (!done() && Clock::now() < end)
    {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            DispatchMessageW(&msg);
        }
        else
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Asked once more after the loop, so a condition met by the last message counts even if the
    // deadline has passed.
    return done();
}

// WM_TIMER carries the timer's id in wParam, so both must match; the log also holds the window's
// other messages.
std::size_t CountTimers(Recorder& window, UINT_PTR id)
{
    std::size_t n = 0;
    for (const auto& r : window.Log())
    {
        n += r.message == WM_TIMER && r.wParam == id;
    }
    return n;
}

TEST(Timer, RepeatsUntilKilled)
{
    Recorder window;
    ASSERT_EQ(SetTimer(window.Hwnd(), 5, 10, nullptr), 5u);
    EXPECT_TRUE(PumpUntil([&] { return CountTimers(window, 5) >= 3; }));
    EXPECT_TRUE(KillTimer(window.Hwnd(), 5));
    // Counted after the kill: the 40 ms pumped next would fit four more periods of 10 ms, and none
    // may show up.
    std::size_t seen = CountTimers(window, 5);
    PumpFor(std::chrono::milliseconds(40));
    EXPECT_EQ(CountTimers(window, 5), seen);
}

// The popup windows' rule: kill the timer in its own WM_TIMER, so it fires once.
TEST(Timer, KilledInItsHandlerFiresOnce)
{
    Recorder window;
    window.onMessage = [](Recorder& r, UINT message, WPARAM wParam, LPARAM)
    {
        if (message == WM_TIMER)
        {
            KillTimer(r.Hwnd(), wParam);
        }
    };
    SetTimer(window.Hwnd(), 7, 10, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return CountTimers(window, 7) >= 1; }));
    // Eight periods' worth of pumping, so a timer that survived its own handler would raise the
    // count above 1.
    PumpFor(std::chrono::milliseconds(80));
    EXPECT_EQ(CountTimers(window, 7), 1u);
}

TEST(Timer, ALateThreadSeesOneMessagePerTimer)
{
    Recorder window;
    SetTimer(window.Hwnd(), 1, 10, nullptr);
    MSG msg;
    auto end = Clock::now() + std::chrono::seconds(10);
    // PM_NOREMOVE leaves the first WM_TIMER in place, so it is still waiting while the later
    // periods run out.
    while (!PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE) && Clock::now() < end)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // About eight further periods pass with nobody pumping; they must add no second message.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    int timers = 0;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        timers += msg.message == WM_TIMER;
    }
    EXPECT_EQ(timers, 1);
    KillTimer(window.Hwnd(), 1);
}

TEST(Timer, ResettingAnIdRestartsIt)
{
    Recorder window;
    SetTimer(window.Hwnd(), 2, 10, nullptr);
    // Same window and id, so this replaces the 10 ms period. The 50 ms pump covers five old
    // periods but only a fraction of the new 10000 ms.
    SetTimer(window.Hwnd(), 2, 10000, nullptr);
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(CountTimers(window, 2), 0u);
    KillTimer(window.Hwnd(), 2);
}

// A TIMERPROC is a plain function pointer with no context argument, so calls are counted in a
// global, which a test resets before relying on it.
std::atomic<int> g_procedureCalls{0};
void CountingProcedure(HWND, UINT, UINT_PTR, DWORD)
{
    ++g_procedureCalls;
}

TEST(Timer, ThreadTimersGetFreshIdsAndCallTheirProcedure)
{
    g_procedureCalls = 0;
    // Without a window the returned value is the only name for the timer, and KillTimer needs it
    // later.
    UINT_PTR first = SetTimer(nullptr, 0, 10, &CountingProcedure);
    UINT_PTR second = SetTimer(nullptr, 0, 10, &CountingProcedure);
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    // Waits for two calls in total; it does not tell which timer made them.
    EXPECT_TRUE(PumpUntil([] { return g_procedureCalls.load() >= 2; }));
    EXPECT_TRUE(KillTimer(nullptr, first));
    EXPECT_TRUE(KillTimer(nullptr, second));
}

TEST(Timer, APostedTimerMessageCallsNoAddressItNames)
{
    g_procedureCalls = 0;
    Recorder window;
    // The message looks like a timer's, with a procedure address in lParam, but this test set no
    // timer 3. Dispatching it must leave the counter at 0.
    PostMessageW(window.Hwnd(), WM_TIMER, 3, reinterpret_cast<LPARAM>(&CountingProcedure));
    PumpFor(std::chrono::milliseconds(10));
    EXPECT_EQ(g_procedureCalls.load(), 0);
}

TEST(Timer, RefusesWindowsOfOtherThreadsAndUnknownTimers)
{
    testing::WindowThread worker;
    // Cleared first, so that the code read below can only come from the refused SetTimer.
    base::SetLastError(0);
    EXPECT_EQ(SetTimer(worker.Hwnd(), 1, 10, nullptr), 0u);
    EXPECT_EQ(base::GetLastError(), ERROR_WINDOW_OF_OTHER_THREAD);
    Recorder window;
    EXPECT_FALSE(KillTimer(window.Hwnd(), 99));
    EXPECT_EQ(base::GetLastError(), ERROR_TIMER_NOT_FOUND);
}

TEST(Timer, GoesWithItsWindow)
{
    auto window = std::make_unique<Recorder>();
    // Copied out because the recorder is gone by the time KillTimer is tried with this handle.
    HWND hwnd = window->Hwnd();
    SetTimer(hwnd, 4, 10, nullptr);
    window.reset();
    // Three periods, long enough for a surviving timer to leave a message for the peek below.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(KillTimer(hwnd, 4));
}
} // namespace
} // namespace platform::msg
