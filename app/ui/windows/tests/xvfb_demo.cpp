// A popup window with one button on a real display, driven from outside by
// the display test: prints "shown <x> <y> <width> <height>" (the button's
// screen rectangle) once it is up, "clicked" when the button is pressed
// (the window then turns green), and ends on a line "quit" on its input.
// Exit code 0 only when the button was pressed.

#include "app/ui/controls/CNButton.h"
#include "app/ui/windows/tests/demo_support.h"

#include <cstdio>
#include <string>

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
        toolkit::testing::MakePlainPopup(*this);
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
        std::printf("shown %s\n",
                    toolkit::testing::ScreenRectText(m_pButton->GetSafeHwnd()).c_str());
        std::fflush(stdout);
    }

    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR) override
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
    return toolkit::testing::RunDemo<DemoWindow>([](HWND, const std::string&) {});
}
