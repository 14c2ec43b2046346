#pragma once

// The window that stands in for the main window while no phone is
// connected: pictures, three lines and a link to the phone maker's page
// about compatibility, shown only while that page is an http or https
// address; along its bottom the main window's menu (settings, about) and
// a Close button, so that the program can be used and ended also where no
// window manager frames its windows. Closed by hand it closes the main
// window too (the program ends); closed through the window registry it
// closes alone.
// Every construction drops the scheduler's queued tasks, which belonged
// to the phone that went.

#include "app/windows/frame/CFeatureWnd.h"

#include <string>

constexpr DWORD kEventDisconnectedCompatLink = 2049;
constexpr DWORD kEventDisconnectedMenu = 2050;
constexpr DWORD kEventDisconnectedClose = 2051;
// To the main window: end the program.
constexpr UINT WM_TSY_CLOSE_MAIN = 0x0400 + 14;

class CDeviceDisconnectedWnd : public CFeatureWnd
{
public:
    CDeviceDisconnectedWnd(CResModule* pResModule, CPopupWnd* pParent);

    BOOL OnInitWnd() override;
    void OnUninitWnd() override;
    bool OnClose() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;
    bool OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnWndNotify(DWORD dwType, DWORD dwState, DWORD dwParam) override;

    bool ClosesMainWithIt() const { return m_bCloseMainWithMe; }

protected:
    // It stands in for the main window, which Escape never closes: closing
    // it ends the program.
    void OnEscape() override {}

private:
    void StopDetectionTimer();
    void ShowMainMenu();
    // The main window's compatibility page; empty without one.
    static std::u16string CompatibilityPage();

    bool m_bCloseMainWithMe = true;
    bool m_bTimerRunning = false;
    CBaseControl* m_pMenu = nullptr;
};
