/*
 * Drives ModalLoop and RunMessageLoop with messages posted to Recorder windows, whose onMessage
 * callbacks run, end or nest loops and reach the test's state through the window's context. The
 * scripts are mostly posted before the outermost loop runs, so queue order decides which nested
 * loop takes which message. A loop's result tells how it ended: the value given to End, or -1 when
 * a quit or the end of its window stopped it. Tests in which a loop could miss its end put a
 * Watchdog on the outermost loop, and its 99 then shows as a wrong result.
 */
#include "platform/msg/modal_loop.h"
#include "platform/msg/tests/recorder.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::msg
{
namespace
{
using testing::Recorder;

constexpr UINT WM_RUN_INNER = WM_USER + 1;
constexpr UINT WM_END_INNER = WM_USER + 2;
constexpr UINT WM_END_OUTER = WM_USER + 3;
constexpr UINT WM_QUIT_NOW = WM_USER + 4;

// Shared by a test and Nest through the window's context. The order list holds each message as it
// arrives and a 0 where the inner loop returned.
struct Loops
{
    ModalLoop outer;
    ModalLoop inner;
    INT_PTR innerResult = 0;
    std::vector<UINT> order;
};

// Runs the inner loop inside the handling of WM_RUN_INNER, so that call stays on the stack, and
// the 0 is not recorded, until a later message handled by the inner loop ends it.
void Nest(Recorder& r, UINT message, WPARAM, LPARAM)
{
    auto& loops = *static_cast<Loops*>(r.context);
    loops.order.push_back(message);
    switch (message)
    {
    case WM_RUN_INNER:
        loops.innerResult = loops.inner.Run();
        loops.order.push_back(0); // the inner loop returned
        break;
    case WM_END_INNER:
        loops.inner.End(11);
        break;
    case WM_END_OUTER:
        loops.outer.End(22);
        break;
    case WM_QUIT_NOW:
        PostQuitMessage(5);
        break;
    default:
        break;
    }
}

TEST(ModalLoop, InnerLoopEndsAndTheOuterGoesOn)
{
    Loops loops;
    Recorder window;
    window.context = &loops;
    window.onMessage = &Nest;
    PostMessageW(window.Hwnd(), WM_RUN_INNER, 0, 0);
    PostMessageW(window.Hwnd(), WM_USER + 50, 0, 0);
    PostMessageW(window.Hwnd(), WM_END_INNER, 0, 0);
    PostMessageW(window.Hwnd(), WM_USER + 51, 0, 0);
    PostMessageW(window.Hwnd(), WM_END_OUTER, 0, 0);
    // The outer loop takes WM_RUN_INNER; the inner loop then takes WM_USER + 50 and WM_END_INNER
    // and returns 11, which leaves WM_USER + 51 and WM_END_OUTER to the outer loop.
    EXPECT_EQ(loops.outer.Run(), 22);
    EXPECT_EQ(loops.innerResult, 11);
    EXPECT_EQ(loops.order, (std::vector<UINT>{WM_RUN_INNER, WM_USER + 50, WM_END_INNER, 0,
                                              WM_USER + 51, WM_END_OUTER}));
    EXPECT_FALSE(loops.inner.IsRunning());
}

TEST(ModalLoop, QuitEndsEveryLoopAndReachesTheOutermost)
{
    Loops loops;
    Recorder window;
    window.context = &loops;
    window.onMessage = &Nest;
    PostMessageW(window.Hwnd(), WM_RUN_INNER, 0, 0);
    PostMessageW(window.Hwnd(), WM_QUIT_NOW, 0, 0);
    std::thread([] {}).join();
    EXPECT_EQ(loops.outer.Run(), -1);
    EXPECT_EQ(loops.innerResult, -1);
    MSG msg;
    // Both loops returned -1, yet the quit must still be on the queue with its code 5, for
    // whatever loop lies further out. Removing it here also keeps it from ending a later test's
    // loop.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 5u);
}

TEST(ModalLoop, EndedFromAnotherThreadWakesTheLoop)
{
    ModalLoop loop;
    std::thread ender(
        [&]
        {
            // Waits until the loop runs, so that End comes from outside a running loop; an End
            // that comes first is the next test's case.
            while (!loop.IsRunning())
            {
                std::this_thread::yield();
            }
            loop.End(7);
        });
    EXPECT_EQ(loop.Run(), 7);
    ender.join();
}

TEST(ModalLoop, EndedBeforeItRunsReturnsAtOnce)
{
    ModalLoop loop;
    // An End given before Run is kept: Run returns its result without waiting for a message.
    loop.End(3);
    EXPECT_EQ(loop.Run(), 3);
}

constexpr UINT WM_DESTROY_SELF = WM_USER + 5;
constexpr UINT WM_END_THEN_DESTROY = WM_USER + 6;

// Reads the context only for WM_END_THEN_DESTROY, so a window that is sent nothing but
// WM_DESTROY_SELF may leave it unset. End comes before DestroyWindow because the test wants to see
// the result 4 survive the window's end.
void DestroyOnRequest(Recorder& r, UINT message, WPARAM, LPARAM)
{
    if (message == WM_END_THEN_DESTROY)
    {
        static_cast<ModalLoop*>(r.context)->End(4);
    }
    if (message == WM_DESTROY_SELF || message == WM_END_THEN_DESTROY)
    {
        DestroyWindow(r.Hwnd());
    }
}

// Ends the loop with 99 should it still run after a generous deadline, so
// that a loop that misses its window's end fails the test instead of
// hanging it. It also takes what the test left on the thread's queue (the
// wake-up a destroyed window's loop may leave), so later tests start empty.
class Watchdog
{
public:
    // Keeps a reference to the loop, so declare the watchdog after the loop: it is then destroyed,
    // and its thread joined, first.
    explicit Watchdog(ModalLoop& loop)
        : m_thread(
              [this, &loop]
              {
                  std::unique_lock lock(m_lock);
                  // The predicate is false only when the deadline passed without the destructor's
                  // stop, so a test that finishes in time never sees 99.
                  if (!m_done.wait_for(lock, std::chrono::seconds(20), [this] { return m_stop; }))
                  {
                      loop.End(99);
                  }
              })
    {
    }
    ~Watchdog()
    {
        {
            // Set under the lock, so the thread cannot test the flag, miss the change and then
            // sleep through the notification.
            std::lock_guard guard(m_lock);
            m_stop = true;
        }
        m_done.notify_all();
        m_thread.join();
        MSG msg;
        // PeekMessageW reads the calling thread's queue, so the watchdog must be destroyed on the
        // thread that ran the loop. Windows declared after it are gone by now, and what they left
        // behind is taken too.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
        }
    }

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_stop = false;
    // Declared last: members are initialised in this order, and the thread uses the lock, the
    // condition and the flag as soon as it starts.
    std::thread m_thread;
};

// A display event handled while the loop waits ends the loop (the window
// manager closed its window), and no message of its own follows.
class EndingPump : public ThreadPump
{
public:
    explicit EndingPump(ModalLoop& loop) : m_loop(loop) {}
    void Wait(DWORD timeoutMs) override
    {
        // A zero timeout is only a poll, so the loop is ended at the first real wait, and just
        // once. Wait then returns with nothing put on the queue, and the loop has to notice the
        // end by itself.
        if (timeoutMs != 0 && !m_bEnded)
        {
            m_bEnded = true;
            m_loop.End(6);
            return;
        }
        // Wake does nothing here, so a long sleep could not be cut short. The cap of 50 ms brings
        // the loop back to look again, and lets the watchdog's End be seen.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<DWORD>(timeoutMs, 50)));
    }
    void Wake() override {}
    bool Synthesize(HWND, UINT, UINT, bool, MSG&) override { return false; }

private:
    ModalLoop& m_loop;
    bool m_bEnded = false;
};

TEST(ModalLoop, EndedByAnEventWhileItWaitsReturns)
{
    ModalLoop loop;
    Watchdog watchdog(loop);
    EndingPump pump(loop);
    SetThreadPump(&pump);
    EXPECT_EQ(loop.Run(), 6);
    // The pump lives on this test's stack, so the thread must let go of it before it is destroyed.
    SetThreadPump(nullptr);
}

struct DestroyCase
{
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    UINT request;
    INT_PTR expected;
};

class ModalLoopOfAWindow : public ::testing::TestWithParam<DestroyCase>
{
};

TEST_P(ModalLoopOfAWindow, EndsWhenItsWindowIsDestroyed)
{
    ModalLoop loop;
    Watchdog watchdog(loop);
    Recorder window;
    window.context = &loop;
    window.onMessage = &DestroyOnRequest;
    PostMessageW(window.Hwnd(), GetParam().request, 0, 0);
    // Destroying the window alone gives -1; when End(4) came first, the 4 must not be replaced by
    // -1.
    EXPECT_EQ(loop.Run(window.Hwnd(), {}), GetParam().expected);
    EXPECT_FALSE(IsWindow(window.Hwnd()));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ModalLoopOfAWindow,
    ::testing::Values(DestroyCase{"DestroyedWithoutAnEnd", WM_DESTROY_SELF, -1},
                      DestroyCase{"EndedAndThenDestroyedKeepsItsResult", WM_END_THEN_DESTROY, 4}),
    [](const ::testing::TestParamInfo<DestroyCase>& info) { return info.param.name; });

TEST(ModalLoop, EndsWhenItsWindowGoesInAMessageSentFromAnotherThread)
{
    ModalLoop loop;
    Watchdog watchdog(loop);
    Recorder window;
    window.onMessage = &DestroyOnRequest;
    std::thread sender(
        [&]
        {
            while (!loop.IsRunning())
            {
                std::this_thread::yield();
            }
            // A sent message is handled without being taken from the queue as a posted one, so the
            // loop must notice the window's end though no posted message follows. The send waits
            // for the loop's thread to handle it, hence the join only after Run.
            SendMessageW(window.Hwnd(), WM_DESTROY_SELF, 0, 0);
        });
    EXPECT_EQ(loop.Run(window.Hwnd(), {}), -1);
    sender.join();
}

TEST(ModalLoop, TheDestroyedWindowsLoopEndsAndTheOuterWindowsGoesOn)
{
    // Holds both loops and both windows, so that the outer window's callback, which captures
    // nothing, can reach them through one context pointer.
    struct Nested
    {
        ModalLoop outer;
        ModalLoop inner;
        Recorder outerWindow;
        Recorder innerWindow;
        INT_PTR innerResult = 0;
    } nested;
    Watchdog watchdog(nested.outer);
    nested.innerWindow.onMessage = &DestroyOnRequest;
    nested.outerWindow.context = &nested;
    nested.outerWindow.onMessage = [](Recorder& r, UINT message, WPARAM, LPARAM)
    {
        auto& n = *static_cast<Nested*>(r.context);
        if (message == WM_RUN_INNER)
        {
            n.innerResult = n.inner.Run(n.innerWindow.Hwnd(), {});
        }
        else if (message == WM_END_OUTER)
        {
            n.outer.End(22);
        }
    };
    PostMessageW(nested.outerWindow.Hwnd(), WM_RUN_INNER, 0, 0);
    // Taken by the inner loop, which WM_RUN_INNER has started by then. It returns -1, and
    // WM_END_OUTER still ends the outer loop with 22.
    PostMessageW(nested.innerWindow.Hwnd(), WM_DESTROY_SELF, 0, 0);
    PostMessageW(nested.outerWindow.Hwnd(), WM_END_OUTER, 0, 0);
    EXPECT_EQ(nested.outer.Run(nested.outerWindow.Hwnd(), {}), 22);
    EXPECT_EQ(nested.innerResult, -1);
    EXPECT_TRUE(IsWindow(nested.outerWindow.Hwnd()));
}

TEST(ModalLoop, ForAWindowThatIsGoneAlreadyReturnsAtOnce)
{
    ModalLoop loop;
    HWND gone = nullptr;
    {
        Recorder window;
        gone = window.Hwnd();
    }
    // The handle outlives its Recorder. Nothing is posted and no End is called, so a loop that
    // waited here would not come back.
    EXPECT_EQ(loop.Run(gone, {}), -1);
}

TEST(MessageLoop, ReturnsTheQuitCode)
{
    PostQuitMessage(9);
    EXPECT_EQ(RunMessageLoop(), 9);
}

TEST(MessageLoop, PreTranslateCanKeepAMessageFromItsWindow)
{
    Recorder window;
    PostMessageW(window.Hwnd(), WM_USER + 1, 0, 0);
    PostMessageW(window.Hwnd(), WM_USER + 2, 0, 0);
    PostQuitMessage(0);
    // Returning true keeps the message from being dispatched: the window sees WM_USER + 2 only.
    RunMessageLoop([](MSG& msg) { return msg.message == WM_USER + 1; });
    EXPECT_EQ(window.Messages(), std::vector<UINT>{WM_USER + 2});
}
// Unwinding, as the end of the session asks for it. Three nested loops,
// each for a window; the end reaches the thread while the innermost runs.
// Each window ends its loop when asked, the middle one only after a
// question of its own (a loop started while the thread unwinds) has been
// answered. Once every loop has returned the unwinding is over.
constexpr UINT WM_UNWIND = WM_USER + 7;
constexpr UINT WM_START_UNWINDING = WM_USER + 8;

// One loop and one window per level. All four windows share this object as their context, and the
// event list records the order in which they are asked and return.
struct Unwound
{
    struct Level
    {
        explicit Level(const char* levelName) : name(levelName) {}
        const char* name;
        ModalLoop loop;
        Recorder window;
    };
    Level outer{"outer"};
    Level middle{"middle"};
    Level inner{"inner"};
    Level question{"question"};
    // What happened, in order.
    std::vector<std::string> events;

    // Tells the levels apart by the address of their Recorder, since the context is the same for
    // all.
    Level& Of(const Recorder& window)
    {
        for (Level* level : {&outer, &middle, &inner, &question})
        {
            if (&level->window == &window)
            {
                return *level;
            }
        }
        return question;
    }
    // Logs only after the loop has returned, so nested calls write their lines innermost first.
    void Run(Level& level)
    {
        const INT_PTR result = level.loop.Run(level.window.Hwnd(), {});
        events.push_back(std::string(level.name) + " returned " + std::to_string(result));
    }
};

void AnswerTheUnwinding(Recorder& r, UINT message, WPARAM wParam, LPARAM)
{
    auto& u = *static_cast<Unwound*>(r.context);
    Unwound::Level& level = u.Of(r);
    switch (message)
    {
    case WM_RUN_INNER:
        // The outer window opens the middle one, the middle one the inner.
        if (&level == &u.middle)
        {
            // Posted before the inner loop starts, so that the inner loop is the one to take it
            // and the unwinding begins with three loops running.
            PostMessageW(u.inner.window.Hwnd(), WM_START_UNWINDING, 0, 0);
        }
        u.Run(&level == &u.outer ? u.middle : u.inner);
        break;
    case WM_START_UNWINDING:
        UnwindModalLoops(WM_UNWIND, 1, 0);
        // The different wParam makes a second round visible: it would be logged as "again".
        UnwindModalLoops(WM_UNWIND, 2, 0); // a later call does nothing
        break;
    case WM_UNWIND:
        // The expected events carry neither suffix: each window is asked once, and while its own
        // loop is still listed.
        u.events.push_back(std::string(level.name) + " asked" + (wParam == 1 ? "" : " again") +
                           (RunsModalLoopFor(level.window.Hwnd()) ? "" : " without its loop"));
        if (&level == &u.middle)
        {
            // Runs before the middle loop's End, so the question must be asked and answered before
            // the middle loop can return. That is why its two lines stand between "middle asked"
            // and "middle returned 2".
            u.Run(u.question);
        }
        level.loop.End(2);
        break;
    default:
        break;
    }
}

TEST(ModalLoop, UnwindingAsksEveryWindowsLoopToEndInnermostFirstEachOnce)
{
    Unwound u;
    Watchdog watchdog(u.outer.loop);
    for (Unwound::Level* level : {&u.outer, &u.middle, &u.inner, &u.question})
    {
        level->window.context = &u;
        level->window.onMessage = &AnswerTheUnwinding;
    }
    // The outer loop takes this one and runs the middle loop, which takes the next and runs the
    // inner.
    PostMessageW(u.outer.window.Hwnd(), WM_RUN_INNER, 0, 0);
    PostMessageW(u.middle.window.Hwnd(), WM_RUN_INNER, 0, 0);
    u.Run(u.outer);
    // Read before the inner loop is run again, and checked only at the end, after the comparison
    // of the events.
    const bool outerListed = RunsModalLoopFor(u.outer.window.Hwnd());
    // Shows that the unwinding is over: the loop used before runs again and returns this 5, with
    // no further "inner asked" in the list.
    u.inner.loop.End(5);
    u.Run(u.inner);
    EXPECT_EQ(u.events, (std::vector<std::string>{"inner asked", "inner returned 2", "middle asked",
                                                  "question asked", "question returned 2",
                                                  "middle returned 2", "outer asked",
                                                  "outer returned 2", "inner returned 5"}));
    EXPECT_FALSE(outerListed) << "a loop that returned runs no longer";
}

} // namespace
} // namespace platform::msg
