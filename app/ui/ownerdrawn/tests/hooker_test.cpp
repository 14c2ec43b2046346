/*
 * Tests hooking a window's messages and the grey painting built on it. Painted supplies a window
 * of one known colour, and Counting is a hooker that records how often its handler runs before and
 * after the window's own handling. HookerTest shows one such window for each test and samples its
 * middle pixel. The hook tests look at the map from window to hooker, and the last test follows
 * the colour while greying goes on, changes its function and goes off.
 */
#include "app/ui/ownerdrawn/CGrayScaleController.h"
#include "platform/ui/application.h"
#include "platform/ui/window_object.h"
#include "testing/scoped_root.h"

#include <QImage>
#include <gtest/gtest.h>

namespace
{
using namespace platform::ui;

// A top-level window that paints itself one colour.
class Painted : public WindowObject
{
public:
    COLORREF color = RGB(255, 0, 0);
    int paints = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_PAINT)
        {
            ++paints;
            PAINTSTRUCT paint;
            // BeginPaint also validates the update region; without it the window would keep
            // getting WM_PAINT.
            HDC dc = BeginPaint(m_hWnd, &paint);
            HBRUSH brush = CreateSolidBrush(color);
            RECT client;
            GetClientRect(m_hWnd, &client);
            FillRect(dc, &client, brush);
            DeleteObject(brush);
            EndPaint(m_hWnd, &paint);
            return 0;
        }
        return WindowObject::WindowProc(message, wParam, lParam);
    }
};

// A hooker that consumes one message and counts both phases of the rest.
class Counting : public CWindowHookerEx
{
public:
    Counting() { AddHandler(WM_USER + 1, &Counting::OnUser); }
    int before = 0;
    int after = 0;
    bool consume = false;

private:
    BOOL OnUser(int phase, WPARAM, LPARAM, LRESULT* result)
    {
        (phase == 0 ? before : after)++;
        // The result is written whether or not the message is consumed. It reaches the sender only
        // if it is: the test gets 0 the first time and 77 the second.
        if (phase == 0)
        {
            *result = 77;
        }
        // TRUE in phase 0 ends the handling, so the window and phase 1 do not see the message.
        return phase == 0 && consume;
    }
};

class HookerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureUiApplication();
        ASSERT_TRUE(m_window.CreateEx(0, nullptr, u"painted", static_cast<DWORD>(WS_POPUP), 0, 0,
                                      30, 20, nullptr, 0));
        ShowWindow(m_window.m_hWnd, SW_SHOWNA);
    }
    void TearDown() override { m_window.DestroyWindow(); }
    QRgb Centre() { return RenderWindow(m_window.m_hWnd).pixel(15, 10); }

    // Declared before the window, so it is constructed first and destroyed last.
    corvana::testing::ScopedRoot m_root;
    Painted m_window;
};

TEST_F(HookerTest, OneHookPerWindowAndHandlersSeeBothPhases)
{
    Counting first;
    Counting second;
    ASSERT_TRUE(first.Hook(m_window.m_hWnd));
    // A window takes one hooker at a time, and a second Hook is refused even when it comes from
    // the hooker already there.
    EXPECT_FALSE(first.Hook(m_window.m_hWnd));
    EXPECT_FALSE(second.Hook(m_window.m_hWnd));
    // This hooker never got a window, so it has nothing to undo, and the hook of the first one
    // stays.
    EXPECT_FALSE(second.Unhook());
    EXPECT_EQ(CWindowHooker::FromHandle(m_window.m_hWnd), &first);

    EXPECT_EQ(SendMessageW(m_window.m_hWnd, WM_USER + 1, 0, 0), 0);
    EXPECT_EQ(first.before, 1);
    EXPECT_EQ(first.after, 1);
    first.consume = true;
    EXPECT_EQ(SendMessageW(m_window.m_hWnd, WM_USER + 1, 0, 0), 77);
    EXPECT_EQ(first.before, 2);
    EXPECT_EQ(first.after, 1);

    EXPECT_TRUE(first.Unhook());
    EXPECT_EQ(CWindowHooker::FromHandle(m_window.m_hWnd), nullptr);
    SendMessageW(m_window.m_hWnd, WM_USER + 1, 0, 0);
    // The count stays at 2, so the message no longer passes through the handler.
    EXPECT_EQ(first.before, 2);
}

TEST_F(HookerTest, ADestroyedWindowLeavesTheMap)
{
    Counting hooker;
    Painted other;
    ASSERT_TRUE(
        other.CreateEx(0, nullptr, u"", static_cast<DWORD>(WS_POPUP), 0, 0, 5, 5, nullptr, 0));
    // The handle is copied while the window exists, for the lookup after its destruction.
    HWND gone = other.m_hWnd;
    ASSERT_TRUE(hooker.Hook(gone));
    other.DestroyWindow();
    EXPECT_EQ(CWindowHooker::FromHandle(gone), nullptr);
    EXPECT_EQ(hooker.GetHookedWindow(), nullptr);
    EXPECT_FALSE(hooker.Unhook());
    // The hooker is free for another window.
    EXPECT_TRUE(hooker.Hook(m_window.m_hWnd));
}

TEST_F(HookerTest, CoveredWindowPaintsGreyAndColourAgainWhenUncovered)
{
    ASSERT_EQ(Centre(), qRgb(255, 0, 0));
    CGrayScaleController grey;
    EXPECT_FALSE(grey.SetGray(TRUE, nullptr));
    // Switching off fails while nothing is grey, just as switching on fails without a window or a
    // second time.
    EXPECT_FALSE(grey.SetGray(FALSE, m_window.m_hWnd));
    ASSERT_TRUE(grey.SetGray(TRUE, m_window.m_hWnd));
    EXPECT_FALSE(grey.SetGray(TRUE, m_window.m_hWnd));
    EXPECT_EQ(Centre(), qRgb(61, 61, 61));
    // It keeps greying what the window paints later.
    m_window.color = RGB(255, 255, 255);
    InvalidateRect(m_window.m_hWnd, nullptr, TRUE);
    EXPECT_EQ(Centre(), qRgb(204, 204, 204));

    // The function gets pointers to the three channels and changes them in place. The constant 10
    // shows that the new function is used, since the default turned white into 204.
    grey.SetPixelFunction([](BYTE* r, BYTE* g, BYTE* b) -> BYTE { return *r = *g = *b = 10; });
    InvalidateRect(m_window.m_hWnd, nullptr, TRUE);
    EXPECT_EQ(Centre(), qRgb(10, 10, 10));

    // Switching off needs no window handle. It also removes the hook, so the window is free for
    // another hooker.
    ASSERT_TRUE(grey.SetGray(FALSE, nullptr));
    EXPECT_EQ(CWindowHooker::FromHandle(m_window.m_hWnd), nullptr);
    EXPECT_EQ(Centre(), qRgb(255, 255, 255));
}
} // namespace
