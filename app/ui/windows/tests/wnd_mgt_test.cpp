/*
 * Exercises the process-wide registry that keeps one observer per window type, each type being a
 * single bit. The fixture gives it a permissive strategy and empties it again after each test;
 * simple observers append what they are told to a shared list, which the tests compare with the
 * expected notices. Real windows take over where a message loop matters: ending a wait window, the
 * watcher thread that posts visibility requests, and the broadcast that hides and shows the
 * product's windows. Since the registry outlives a test, pointers to a test's own objects have to
 * be cleared from it.
 */
#include "app/ui/windows/CPopupWnd.h"
#include "app/ui/windows/CWndMgt.h"
#include "app/ui/windows/ProductWindows.h"
#include "app/ui/windows/tests/window_test_support.h"

#include <functional>
#include <mutex>

namespace
{
using toolkit::testing::LoopDeadline;
using toolkit::testing::WindowTest;

// Defaulted equality lets whole lists of notices be compared in one expectation, so order and
// count are checked along with the values.
struct Notice
{
    DWORD type;
    DWORD state;

    bool operator==(const Notice&) const = default;
};

// Shared by the observers, so that it shows the order across them and not just what each one got.
// It is emptied in SetUp and again between the steps of a test.
std::vector<Notice> g_notices;

class Observer : public IWndObserver
{
public:
    // Does not record which observer was called; the type identifies the registration instead.
    void OnWndNotify(DWORD dwType, DWORD dwState, DWORD) override
    {
        g_notices.push_back({dwType, dwState});
    }
};

class Refusing : public IChildWndStrategy
{
public:
    bool CanRegister(DWORD) override { return false; }
};

// A fresh registry state for each test: the registry is the process's.
class Registry : public WindowTest
{
protected:
    // The base class sets up the toolkit first. The strategy is a member of the fixture, so the
    // registry's pointer to it is valid only as long as the fixture lives, and TearDown resets it.
    void SetUp() override
    {
        WindowTest::SetUp();
        m_registry = CWndMgt::GetInstance();
        m_registry->m_pStrategy = &m_strategy;
        g_notices.clear();
    }
    void TearDown() override
    {
        // Walks the single bits 1, 2, 4 and so on up to the last type and unregisters each,
        // whether or not the test used it: an unregistered type is simply ignored.
        for (DWORD type = 1; type <= enumWndType_ReplaceIDProcess; type <<= 1)
        {
            m_registry->Unregister(type);
        }
        m_registry->m_pStrategy = nullptr;
        WindowTest::TearDown();
    }

    CWndMgt* m_registry = nullptr;
    CMultipleWndStrategy m_strategy;
    Observer m_observers[4];
};

// The answers told apart here are 0 for accepted, 1 for a null observer, 2 for a refusal by the
// strategy and 3 for a type already taken. A second registration leaves the first observer in
// place.
TEST_F(Registry, RegisterAnswersItsRefusals)
{
    EXPECT_EQ(m_registry->Register(nullptr, enumWndType_About), 1);
    EXPECT_EQ(m_registry->Register(&m_observers[0], enumWndType_About), 0);
    EXPECT_EQ(m_registry->Register(&m_observers[1], enumWndType_About), 3);
    EXPECT_EQ(m_registry->FindWindowByType(enumWndType_About), &m_observers[0]);
    Refusing refusing;
    m_registry->m_pStrategy = &refusing;
    // Uses a type that is still free, so the answer 2 can come only from the strategy and not from
    // an occupied entry.
    EXPECT_EQ(m_registry->Register(&m_observers[1], enumWndType_Sync), 2);
    EXPECT_EQ(m_registry->GetWindowCount(), 1u);
    EXPECT_FALSE(m_registry->HasWindowOfType(enumWndType_Sync));
    m_registry->Unregister(enumWndType_Sync); // not registered: no effect
    EXPECT_EQ(m_registry->GetWindowCount(), 1u);
}

TEST_F(Registry, NotifyVisitsTypesInAscendingOrder)
{
    // Registered out of order on purpose for the check: 0x10000, 0x20, 0x1000 go in, and the
    // notices come out as 0x20, 0x1000, 0x10000.
    m_registry->Register(&m_observers[0], enumWndType_WiFiSetting);
    m_registry->Register(&m_observers[1], enumWndType_About);
    m_registry->Register(&m_observers[2], enumWndType_DeviceSwitching);
    m_registry->Notify();
    EXPECT_EQ(g_notices, (std::vector<Notice>{{0x20, 0}, {0x1000, 0}, {0x10000, 0}}));
}

TEST_F(Registry, CloseAllExceptMarksEveryOtherWindow)
{
    m_registry->Register(&m_observers[0], enumWndType_About);
    m_registry->Register(&m_observers[1], enumWndType_DeviceSwitching);
    m_registry->Register(&m_observers[2], enumWndType_WiFiSetting);
    // The list of spared types has variable length and must end with kEndOfTypeList. Spared types
    // are still notified, with state 0, while the others get state 2; a list holding just the
    // terminator spares none.
    m_registry->CloseAllExcept(enumWndType_DeviceSwitching, kEndOfTypeList);
    EXPECT_EQ(g_notices, (std::vector<Notice>{{0x20, 2}, {0x1000, 0}, {0x10000, 2}}));
    g_notices.clear();
    m_registry->CloseAllExcept(kEndOfTypeList);
    EXPECT_EQ(g_notices, (std::vector<Notice>{{0x20, 2}, {0x1000, 2}, {0x10000, 2}}));
    g_notices.clear();
    m_registry->CloseAllWindows();
    EXPECT_EQ(g_notices.size(), 3u);
    EXPECT_EQ(m_registry->GetWindowCount(), 3u); // windows close themselves
}

TEST_F(Registry, OnlyTheHidingTypesKeepTheMainWindowHidden)
{
    struct Case
    {
        DWORD type;
        bool allowed;
    };
    const Case cases[] = {{enumWndType_About, true},
                          {enumWndType_Sync, true},
                          {enumWndType_DeviceDisconnected, false},
                          {enumWndType_DeviceSwitching, false},
                          {enumWndType_SignIn, false},
                          {enumWndType_SetupWiFi, false},
                          {enumWndType_Reserved400000, false},
                          {enumWndType_WiFiSetting, true}};
    // Each type is registered alone and removed before the next, so the answer depends on that
    // type by itself. The type is printed in hex to show which bit failed.
    for (const Case& c : cases)
    {
        m_registry->Register(&m_observers[0], c.type);
        EXPECT_EQ(m_registry->IsMainWindowAllowed(), c.allowed) << std::hex << c.type;
        m_registry->Unregister(c.type);
    }
    EXPECT_TRUE(m_registry->IsMainWindowAllowed());
}

// A modal window registered under its type that runs an action once it is
// up, refuses to close (and counts the requests), and ends its loop with
// the wParam of kEndWith.
class RegisteredModal : public CPopupWnd
{
public:
    // The wParam becomes the loop's result, so a test can tell this ending from others by its
    // number.
    static constexpr UINT kEndWith = WM_USER + 40;

    RegisteredModal(DWORD type, std::function<void(RegisteredModal&)> started)
        : CPopupWnd(nullptr, nullptr, u"registered", TRUE), m_dwType(type),
          m_started(std::move(started))
    {
        // Registration lasts from constructor to destructor, not just while the loop runs; a
        // window whose loop has ended still counts.
        CWndMgt::GetInstance()->Register(this, type);
    }
    ~RegisteredModal() override { CWndMgt::GetInstance()->Unregister(m_dwType); }

    // Runs the test's action from within the window's start, when it has a handle that messages
    // can be posted to.
    void OnDeferredStart() override { m_started(*this); }
    bool OnClose() override
    {
        ++closeRequests;
        return false;
    }
    bool OnUserMessage(UINT message, WPARAM wParam, LPARAM) override
    {
        if (message == kEndWith)
        {
            EndDialog(static_cast<INT_PTR>(wParam));
        }
        return true;
    }

    int closeRequests = 0;

private:
    DWORD m_dwType;
    std::function<void(RegisteredModal&)> m_started;
};

TEST_F(Registry, EndSwitchingWndEndsTheWaitWindowAtOnceAndNoOther)
{
    {
        // This inner block destroys its window before the second part begins, which frees the
        // About type for the next window of that type.
        RegisteredModal other(enumWndType_About,
                              [this](RegisteredModal& w)
                              {
                                  m_registry->EndSwitchingWnd();
                                  // Ends the loop with 5, a value the test chose. Show returning 5
                                  // proves that EndSwitchingWnd did not end this loop first, and a
                                  // loop that hangs would give 99 from the deadline.
                                  platform::ui::PostMessageW(w.GetSafeHwnd(),
                                                             RegisteredModal::kEndWith, 5, 0);
                              });
        LoopDeadline deadline(other);
        EXPECT_EQ(other.Show(), 5) << "without a wait window no loop is ended";
    }
    RegisteredModal other(enumWndType_About, [](RegisteredModal&) {});
    // Only this window is shown; the other one is merely registered. Show returning 0 with no
    // close request counted means the loop was ended directly, and both windows stay registered
    // afterwards.
    RegisteredModal wait(enumWndType_DeviceSwitching,
                         [this](RegisteredModal&) { m_registry->EndSwitchingWnd(); });
    LoopDeadline deadline(wait);
    EXPECT_EQ(wait.Show(), 0);
    EXPECT_EQ(wait.closeRequests, 0) << "ended without asking it to close";
    EXPECT_EQ(m_registry->GetWindowCount(), 2u);
}

TEST_F(Registry, RegisteringFromManyThreadsKeepsOneWindowPerType)
{
    std::vector<std::thread> threads;
    std::atomic<int> accepted{0};
    // Eight threads each try the eight types from 1 to 0x80, 64 attempts in all. One attempt per
    // type may win, so exactly 8 are accepted whatever the interleaving.
    for (int i = 0; i < 8; ++i)
    {
        threads.emplace_back(
            [&, i]
            {
                for (DWORD type = 1; type <= 0x80; type <<= 1)
                {
                    // The comparison yields 0 or 1, which is added atomically; the other answers
                    // count nothing.
                    accepted += m_registry->Register(&m_observers[i % 4], type) == 0;
                }
            });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(accepted.load(), 8);
    EXPECT_EQ(m_registry->GetWindowCount(), 8u);
}

// The main window of the rule: records what the watcher posts.
class MainWindow : public CPopupWnd
{
public:
    MainWindow() : CPopupWnd(nullptr, nullptr, u"main", TRUE)
    {
        const BYTE yes = 1;
        SetWndProperty(enumWndProp_Modeless, &yes);
        SetWndProperty(enumWndProp_NoFrame, &yes);
    }
    // Only records the wanted visibility, 0 for hidden and 1 for shown, and does not act on it.
    // The tests change the visibility themselves.
    bool OnUserMessage(UINT message, WPARAM wParam, LPARAM) override
    {
        if (message == WM_TSY_CHECK_VISIBILITY)
        {
            posted.push_back(wParam);
        }
        return true;
    }
    std::vector<WPARAM> posted;
};

TEST_F(Registry, TheWatcherPostsOnlyWhenWantedAndActualVisibilityDiffer)
{
    MainWindow main;
    ASSERT_EQ(main.Show(), 0);
    // The watcher compares against this window, so it is set before the thread starts.
    m_registry->m_pMainWnd = &main;
    const HANDLE watcher = m_registry->StartWatcher();
    ASSERT_NE(watcher, nullptr);
    // One watcher: a second main window starts none and stops none.
    EXPECT_EQ(m_registry->StartWatcher(), nullptr);
    m_registry->StopWatcher(nullptr);
    EXPECT_EQ(m_registry->m_hWatcherThread, watcher);

    // SignIn is one of the types that keep the main window hidden, so from here on the wanted
    // state differs from the visible window.
    m_registry->Register(&m_observers[0], enumWndType_SignIn);
    PumpFor(std::chrono::milliseconds(700));
    EXPECT_TRUE(main.posted.empty()); // nothing before the watch flag

    m_registry->m_bWatch = true;
    PumpFor(std::chrono::milliseconds(700));
    ASSERT_FALSE(main.posted.empty());
    EXPECT_EQ(main.posted.front(), 0u);

    platform::ui::ShowWindow(main.GetSafeHwnd(), platform::ui::SW_HIDE);
    // Cleared after hiding, so that requests recorded while the window still showed are not
    // mistaken for new ones.
    main.posted.clear();
    PumpFor(std::chrono::milliseconds(700));
    EXPECT_TRUE(main.posted.empty()); // hidden as wanted

    // Without the hiding type the window is wanted again while it is still hidden, so the request
    // turns from 0 to 1.
    m_registry->Unregister(enumWndType_SignIn);
    PumpFor(std::chrono::milliseconds(700));
    ASSERT_FALSE(main.posted.empty());
    EXPECT_EQ(main.posted.front(), 1u);

    // Passing the handle from StartWatcher is what stops the thread; the null passed earlier left
    // it running. The handle is then cleared while m_bRunning stays set.
    m_registry->StopWatcher(watcher);
    EXPECT_EQ(m_registry->m_hWatcherThread, nullptr);
    EXPECT_TRUE(m_registry->m_bRunning);
    m_registry->m_pMainWnd = nullptr;
    m_registry->m_bWatch = false;
}

// The product's request (each top-level window gets it, as from the bus)
// hides the windows that show, and the registry keeps the main window
// hidden until the request to show them; that one shows again only the
// windows it hid: one hidden before stays hidden.
TEST_F(Registry, TheProductsRequestHidesItsWindowsAndShowsAgainOnlyThoseItHid)
{
    MainWindow main;
    MainWindow other;
    MainWindow hidden;
    for (MainWindow* window : {&main, &other, &hidden})
    {
        ASSERT_EQ(window->Show(), 0);
    }
    m_registry->m_pMainWnd = &main;
    // Hidden before the request, so that it can be told apart from the windows the request hides.
    platform::ui::ShowWindow(hidden.GetSafeHwnd(), platform::ui::SW_HIDE);
    const auto visible = [](const MainWindow& window)
    { return platform::ui::IsWindowVisible(window.GetSafeHwnd()) != FALSE; };

    // Posting only queues the message; the pump that follows lets the windows receive it.
    ASSERT_TRUE(platform::ui::PostMessageW(HWND_BROADCAST, HideProductWindowsMessage(), 0, 0));
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(visible(main));
    EXPECT_FALSE(visible(other));
    EXPECT_FALSE(m_registry->IsMainWindowAllowed());

    // The second round repeats the show request with nothing left to restore, and must neither
    // hide a window nor bring up the one that was hidden beforehand.
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE(platform::ui::PostMessageW(HWND_BROADCAST, ShowProductWindowsMessage(), 0, 0));
        PumpFor(std::chrono::milliseconds(200));
        EXPECT_TRUE(visible(main)) << round;
        EXPECT_TRUE(visible(other)) << round;
        EXPECT_FALSE(visible(hidden)) << round;
        EXPECT_TRUE(m_registry->IsMainWindowAllowed()) << round;
    }
    m_registry->m_pMainWnd = nullptr;
}

// Needs no fixture: the thread procedure is called directly on the test's own thread, and a null
// registry makes it return -1 as a DWORD, 0xFFFFFFFF.
TEST(Watcher, WithoutARegistryEndsAtOnce)
{
    EXPECT_EQ(CWndMgt::WatcherThreadProc(nullptr), static_cast<DWORD>(-1));
}
} // namespace
