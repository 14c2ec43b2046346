#pragma once

// Test support for the feature windows: a small stand-in for the main
// window (a modeless top-level window the registry knows as the main
// window) that records the messages the feature windows post to it and
// opens windows from its commands, and a stand-in for the shell's device
// manager and scheduler that records what the windows ask of them. The
// stand-in's device-removal handling tells the main window as the device
// manager does (WM_USER+1 with code 2), and the main window answers that
// device event with the device-disconnected window.

#include "app/ui/windows/CPopupWnd.h"
#include "app/ui/windows/tests/window_test_support.h"
#include "app/windows/frame/FeatureHost.h"

#include <functional>
#include <string>
#include <vector>

namespace feature_windows_test
{
constexpr UINT WM_TSY_DEVICE_EVENT = 0x0400 + 1;
constexpr WPARAM kDeviceEventDisconnect = 2;

class RecordingHost : public IFeatureHost
{
public:
    RecordingHost() { SetFeatureHost(this); }
    ~RecordingHost() override { SetFeatureHost(nullptr); }

    bool HasDevice() override { return hasDevice; }
    void HandleDeviceGone() override
    {
        ++deviceGone;
        if (mainWindow)
        {
            platform::ui::PostMessageW(mainWindow, WM_TSY_DEVICE_EVENT, kDeviceEventDisconnect, 0);
        }
    }
    void StopVerifyDisconnectedTimer() override { ++timerStops; }
    void ClearScheduledTasks() override { ++taskClears; }
    const char16_t* CompatibilityPage() override { return compatibilityPage.c_str(); }

    bool hasDevice = false;
    std::u16string compatibilityPage = u"https://example.invalid/compat";
    int deviceGone = 0;
    int timerStops = 0;
    int taskClears = 0;
    HWND mainWindow = nullptr;
};

class RecordingMainWnd : public CPopupWnd
{
public:
    RecordingMainWnd() : CPopupWnd(nullptr, nullptr, u"main", TRUE)
    {
        const BYTE yes = 1;
        SetWndProperty(enumWndProp_Modeless, &yes);
    }
    ~RecordingMainWnd() override
    {
        CWndMgt::GetInstance()->m_pMainWnd = nullptr;
        if (m_hWnd)
        {
            platform::ui::DestroyWindow(m_hWnd);
        }
    }

    bool Open()
    {
        if (Show() != 0)
        {
            return false;
        }
        CWndMgt::GetInstance()->m_pMainWnd = this;
        return m_hWnd != nullptr;
    }

    bool OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        MSG msg;
        msg.hwnd = m_hWnd;
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = lParam;
        received.push_back(msg);
        if (message == WM_TSY_DEVICE_EVENT && wParam == kDeviceEventDisconnect && onDisconnect)
        {
            onDisconnect();
        }
        return true;
    }

    // A command: the window of the factory, shown modally and deleted;
    // nothing while a window of its type is registered or without a main
    // window, as the main window's own factory refuses.
    template <class Window, class... Args>
    INT_PTR Command(DWORD type, std::function<void(Window&)> before,
                    std::function<void(Window&)> after, Args&&... args)
    {
        CWndMgt* registry = CWndMgt::GetInstance();
        if (registry->HasWindowOfType(type) || !registry->m_pMainWnd)
        {
            return -2;
        }
        auto* window = new Window(std::forward<Args>(args)...);
        if (before)
        {
            before(*window);
        }
        toolkit::testing::LoopDeadline deadline(*window);
        const INT_PTR result = window->Show();
        if (after)
        {
            after(*window);
        }
        delete window;
        return result;
    }

    bool Received(UINT message, WPARAM wParam = static_cast<WPARAM>(-1)) const
    {
        for (const MSG& msg : received)
        {
            if (msg.message == message &&
                (wParam == static_cast<WPARAM>(-1) || msg.wParam == wParam))
            {
                return true;
            }
        }
        return false;
    }

    std::vector<MSG> received;
    std::function<void()> onDisconnect;
};
} // namespace feature_windows_test
