#include "platform/msg/modal_loop.h"
#include "platform/msg/tests/recorder.h"

#include <gtest/gtest.h>
#include <thread>

namespace platform::msg
{
namespace
{
using testing::Recorder;

constexpr UINT WM_RUN_INNER = WM_USER + 1;
constexpr UINT WM_END_INNER = WM_USER + 2;
constexpr UINT WM_END_OUTER = WM_USER + 3;
constexpr UINT WM_QUIT_NOW = WM_USER + 4;

struct Loops
{
    ModalLoop outer;
    ModalLoop inner;
    INT_PTR innerResult = 0;
    std::vector<UINT> order;
};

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
    loop.End(3);
    EXPECT_EQ(loop.Run(), 3);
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
    RunMessageLoop([](MSG& msg) { return msg.message == WM_USER + 1; });
    EXPECT_EQ(window.Messages(), std::vector<UINT>{WM_USER + 2});
}
} // namespace
} // namespace platform::msg
