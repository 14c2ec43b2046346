#pragma once

// Support for the window tests: the toolkit's start-up, the shipped
// resource modules, a message pump for a while, a way to act on a modal
// window while its loop runs, and a deadline for a loop that should end.

#include "app/ui/controls/ControlHelpers.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/UIMetrics.h"
#include "app/ui/windows/CPopupWnd.h"
#include "platform/ui/application.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "platform/ui/window_object.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace toolkit::testing
{
// Ends a modal window's loop with 99 should it still run after a generous
// deadline, so that a loop that misses its end fails the test instead of
// hanging it. One at a time, on the thread that runs the loop.
class LoopDeadline
{
public:
    static constexpr INT_PTR kMissed = 99;

    explicit LoopDeadline(CPopupWnd& window)
    {
        Window() = &window;
        m_nTimer = platform::ui::SetTimer(nullptr, 0, 20000,
                                          [](HWND, UINT, UINT_PTR id, DWORD)
                                          {
                                              platform::ui::KillTimer(nullptr, id);
                                              if (CPopupWnd* late = Window())
                                              {
                                                  late->EndDialog(kMissed);
                                              }
                                          });
    }
    ~LoopDeadline()
    {
        platform::ui::KillTimer(nullptr, m_nTimer);
        Window() = nullptr;
    }
    LoopDeadline(const LoopDeadline&) = delete;
    LoopDeadline& operator=(const LoopDeadline&) = delete;

private:
    static CPopupWnd*& Window()
    {
        static CPopupWnd* window = nullptr;
        return window;
    }
    UINT_PTR m_nTimer = 0;
};

// A key pressed and let go over the window, handed round as the modal loop
// hands it: through the windows' translation first.
inline void PressKeyIn(HWND window, WPARAM key)
{
    for (UINT message : {WM_KEYDOWN, WM_KEYUP})
    {
        MSG msg{};
        msg.hwnd = window;
        msg.message = message;
        msg.wParam = key;
        if (!platform::ui::PreTranslateThroughObjects(msg))
        {
            platform::ui::DispatchMessageW(&msg);
        }
    }
}

class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::ui::EnsureUiApplication();
        InitUIMetrics();
        InitDefaultCtrlFonts();
        ASSERT_TRUE(InitResourceModules(&m_resources));
    }
    void TearDown() override { FreeResourceModules(&m_resources); }

    // Runs the thread's messages for a while.
    static void PumpFor(std::chrono::milliseconds span)
    {
        auto end = std::chrono::steady_clock::now() + span;
        MSG msg;
        while (std::chrono::steady_clock::now() < end)
        {
            while (platform::ui::PeekMessageW(&msg, nullptr, 0, 0, platform::ui::PM_REMOVE))
            {
                if (msg.message == WM_QUIT)
                {
                    platform::ui::PostQuitMessage(static_cast<int>(msg.wParam));
                    return;
                }
                platform::ui::TranslateMessage(&msg);
                platform::ui::DispatchMessageW(&msg);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Calls the action once the thread's loop has run for the delay (the
    // action runs inside whatever modal loop is running then).
    static void After(UINT delayMs, std::function<void()> action)
    {
        Pending() = std::move(action);
        platform::ui::SetTimer(nullptr, 0, delayMs,
                               [](HWND, UINT, UINT_PTR id, DWORD)
                               {
                                   platform::ui::KillTimer(nullptr, id);
                                   auto run = std::move(Pending());
                                   if (run)
                                   {
                                       run();
                                   }
                               });
    }

    // A key pressed and let go over the focus, then the messages it made.
    static void PressKey(WPARAM key)
    {
        PressKeyIn(platform::ui::GetFocus(), key);
        PumpFor(std::chrono::milliseconds(30));
    }

    static bool QuitPosted()
    {
        MSG msg;
        return platform::ui::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT,
                                          platform::ui::PM_REMOVE) != 0;
    }

    corvana::testing::ScopedRoot m_root;
    CResModule m_resources;

private:
    static std::function<void()>& Pending()
    {
        static std::function<void()> pending;
        return pending;
    }
};
} // namespace toolkit::testing
