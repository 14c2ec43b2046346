// A popup window with one button on a real display, driven from outside by
// the display test: prints "shown <x> <y> <width> <height>" (the button's
// screen rectangle) once it is up, "clicked" when the button is pressed
// (the window then turns green), and ends on a line "quit" on its input.
// Exit code 0 only when the button was pressed.

#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/ControlHelpers.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/UIMetrics.h"
#include "app/ui/windows/CPopupWnd.h"
#include "platform/ui/application.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

using namespace platform::ui;

namespace
{
constexpr DWORD kEventPressed = 900;
constexpr COLORREF kPressedColour = RGB(0, 160, 0);

class DemoWindow : public CPopupWnd
{
public:
    explicit DemoWindow(CResModule* module)
        : CPopupWnd(nullptr, &kRect, u"Xvfb demo", TRUE), m_pModule(module)
    {
        const BYTE yes = 1;
        SetWndProperty(enumWndProp_Modeless, &yes);
        SetWndProperty(enumWndProp_NoFrame, &yes);
        const COLORREF white = 0xFFFFFF;
        SetWndProperty(enumWndProp_BkColor, &white);
    }

    BOOL OnInitWnd() override
    {
        static const NotifyBinding bindings[] = {{0, kEventPressed}, {0, 0}};
        static const ButtonCreateParams button{114, 0, 100, 80, 120, 40, 0};
        m_pButton =
            CreateControl(enumCtrlType_Button, &button, bindings, 0, 0, 0, m_pModule, nullptr);
        return m_pButton != nullptr;
    }

    void OnDeferredStart() override
    {
        RECT rect;
        GetWindowRect(m_pButton->GetSafeHwnd(), &rect);
        std::printf("shown %d %d %d %d\n", static_cast<int>(rect.left), static_cast<int>(rect.top),
                    static_cast<int>(rect.right - rect.left),
                    static_cast<int>(rect.bottom - rect.top));
        std::fflush(stdout);
    }

    bool OnCtrlEvent(DWORD dwEventId, DWORD) override
    {
        if (dwEventId != kEventPressed)
        {
            return false;
        }
        m_bPressed = true;
        SetWndProperty(enumWndProp_BkColor, &kPressedColour);
        CPopupWnd::SetCovered(this, FALSE); // repaints the background in its new colour
        std::printf("clicked\n");
        std::fflush(stdout);
        return true;
    }

    bool OnClose() override
    {
        PostQuitMessage(m_bPressed ? 0 : 1);
        return false;
    }

    bool Pressed() const { return m_bPressed; }

private:
    static constexpr RECT kRect{0, 0, 320, 200};
    CResModule* m_pModule;
    CBaseControl* m_pButton = nullptr;
    bool m_bPressed = false;
};
} // namespace

int main()
{
    EnsureUiApplication();
    InitUIMetrics();
    InitDefaultCtrlFonts();
    CResModule resources;
    if (!InitResourceModules(&resources))
    {
        std::fprintf(stderr, "no resource modules\n");
        return 2;
    }
    DemoWindow window(&resources);
    if (window.Show() != 0)
    {
        return 2;
    }
    HWND hwnd = window.GetSafeHwnd();
    // The input is read on a thread of its own; its "quit" reaches the
    // window as a posted WM_CLOSE.
    std::thread(
        [hwnd]
        {
            std::string line;
            while (std::getline(std::cin, line) && line != "quit")
            {
            }
            PostMessageW(hwnd, WM_CLOSE, 0, 0);
        })
        .detach();
    int code =
        platform::msg::RunMessageLoop([](MSG& msg) { return PreTranslateThroughObjects(msg); });
    window.DestroyWindow();
    FreeResourceModules(&resources);
    return code;
}
