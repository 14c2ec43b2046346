// The stacking of top-level windows on an X server of the test's own
// (Xvfb) with no window manager, as CI shows the programs: a window owned
// by another (a modal dialog over the main window) stays in front of its
// owner on the screen whatever the owner does once it is up.

#include "platform/ui/application.h"
#include "platform/ui/image.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"
#include "testing/message_pump.h"
#include "testing/scoped_root.h"
#include "testing/xvfb_server.h"

#include <QApplication>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>

namespace platform::ui
{
namespace
{
// Qt starts once per process, so the display lives as long as the binary.
class Display : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_root = std::make_unique<corvana::testing::ScopedRoot>();
        const std::filesystem::path runtime = m_root->Root() / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        m_xvfb = std::make_unique<corvana::testing::XvfbServer>("800x600x24");
        ASSERT_TRUE(m_xvfb->Running()) << "Xvfb did not start (scripts/setup)";
        setenv("DISPLAY", m_xvfb->Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvana-no-bus", 1);
    }
    void TearDown() override
    {
        m_xvfb.reset();
        m_root.reset();
    }

private:
    std::unique_ptr<corvana::testing::ScopedRoot> m_root;
    std::unique_ptr<corvana::testing::XvfbServer> m_xvfb;
};

const auto* const g_display = ::testing::AddGlobalTestEnvironment(new Display);

// Fills its client area with the colour kept in its user data.
LRESULT Solid(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT)
    {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        HBRUSH brush =
            CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &paint);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

constexpr COLORREF kRed = RGB(220, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 220);
constexpr COLORREF kGreen = RGB(0, 180, 0);

QColor ScreenAt(QPoint point)
{
    return QApplication::primaryScreen()
        ->grabWindow(0, point.x(), point.y(), 1, 1)
        .toImage()
        .pixelColor(0, 0);
}

// The colour the screen shows at the point ("#rrggbb") once it settles on
// the one expected (a loaded machine paints late); the last one seen
// otherwise.
std::string WaitForColour(QPoint point, COLORREF expected)
{
    const QColor wanted(GetRValue(expected), GetGValue(expected), GetBValue(expected));
    QColor seen;
    corvana::testing::PumpMessagesUntil(
        [&]
        {
            seen = ScreenAt(point);
            return seen == wanted;
        },
        std::chrono::seconds(5));
    return seen.name().toStdString();
}

struct StackingCase
{
    const char* name;
    // What the owner does once its owned window is up.
    std::function<void(HWND owner)> act;
};

void PrintTo(const StackingCase& c, std::ostream* out)
{
    *out << c.name;
}

class Stacking : public testing::TestWithParam<StackingCase>
{
protected:
    void SetUp() override
    {
        EnsureUiApplication();
        static bool registered = false;
        if (!registered)
        {
            WNDCLASSEXW info;
            info.lpszClassName = u"TestSolid";
            info.lpfnWndProc = &Solid;
            info.hbrBackground = nullptr;
            info.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            info.style = 0;
            registered = RegisterClassExW(&info) != 0;
        }
    }
    void TearDown() override
    {
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it)
        {
            if (IsWindow(*it))
            {
                DestroyWindow(*it);
            }
        }
        corvana::testing::DrainMessages();
    }

    HWND Make(COLORREF colour, LONG style, RECT rect, HWND owner)
    {
        HWND hwnd = CreateWindowExW(0, u"TestSolid", u"stacking", static_cast<DWORD>(style),
                                    rect.left, rect.top, rect.right - rect.left,
                                    rect.bottom - rect.top, owner, nullptr, nullptr, nullptr);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(colour));
        m_made.push_back(hwnd);
        return hwnd;
    }
    static QPoint OnScreen(HWND hwnd, POINT client)
    {
        ClientToScreen(hwnd, &client);
        return QPoint(client.x, client.y);
    }

    std::vector<HWND> m_made;
};

TEST_P(Stacking, TheOwnedWindowStaysInFrontOfItsOwner)
{
    // A window of another part of the program over everything, then the
    // main window over it, then a modal dialog over the main window.
    HWND other = Make(kGreen, WS_POPUP, RECT{20, 20, 700, 500}, nullptr);
    ShowWindow(other, SW_SHOW);
    HWND owner = Make(kRed, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                      RECT{60, 60, 560, 460}, nullptr);
    ShowWindow(owner, SW_SHOW);
    HWND owned = Make(kBlue, WS_POPUP, RECT{200, 200, 400, 350}, owner);
    EnableWindow(owner, FALSE);
    ShowWindow(owned, SW_SHOW);
    ASSERT_EQ(WaitForColour(OnScreen(owned, POINT{100, 75}), kBlue), "#0000dc");

    GetParam().act(owner);
    corvana::testing::DrainMessages();
    EXPECT_EQ(WaitForColour(OnScreen(owned, POINT{100, 75}), kBlue), "#0000dc");
    // The owner itself is in front of the window it was raised over.
    EXPECT_EQ(WaitForColour(OnScreen(owner, POINT{10, 10}), kRed), "#dc0000");
    EXPECT_EQ(WaitForColour(QPoint(30, 30), kGreen), "#00b400");
}

// The window that has the display's keyboard focus, by its title.
std::string FocusedTitle()
{
    QWindow* focused = QGuiApplication::focusWindow();
    return focused != nullptr ? focused->title().toStdString() : std::string();
}

// With no window manager nothing gives the keyboard back when a window
// goes: its owner takes it back with the activation, so the owner's keys
// (Return on its focused button) reach it.
TEST_F(Stacking, AHiddenWindowGivesTheKeyboardBackToItsOwner)
{
    HWND owner = Make(kRed, WS_POPUP, RECT{60, 60, 560, 460}, nullptr);
    SetWindowTextW(owner, u"owner");
    ShowWindow(owner, SW_SHOW);
    SetForegroundWindow(owner);
    HWND owned = Make(kBlue, WS_POPUP, RECT{200, 200, 400, 350}, owner);
    SetWindowTextW(owned, u"owned");
    ShowWindow(owned, SW_SHOW);
    SetForegroundWindow(owned);
    ASSERT_TRUE(corvana::testing::PumpMessagesUntil([] { return FocusedTitle() == "owned"; },
                                                    std::chrono::seconds(5)))
        << FocusedTitle();
    ShowWindow(owned, SW_HIDE);
    EXPECT_TRUE(corvana::testing::PumpMessagesUntil([] { return FocusedTitle() == "owner"; },
                                                    std::chrono::seconds(5)))
        << FocusedTitle();
}

INSTANTIATE_TEST_SUITE_P(
    OwnerActs, Stacking,
    testing::Values(
        // The toolkit's dialog brings its parent forward when it is activated.
        StackingCase{"BroughtToTop",
                     [](HWND owner) {
                         SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0,
                                      SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                     }},
        StackingCase{"MadeForeground", [](HWND owner) { SetForegroundWindow(owner); }},
        StackingCase{"ShownAgain", [](HWND owner) { ShowWindow(owner, SW_SHOW); }},
        StackingCase{"MovedAndSized",
                     [](HWND owner)
                     {
                         BringWindowToTop(owner);
                         MoveWindow(owner, 70, 70, 520, 420, TRUE);
                     }},
        StackingCase{"Repainted",
                     [](HWND owner)
                     {
                         BringWindowToTop(owner);
                         InvalidateRect(owner, nullptr, TRUE);
                         UpdateWindow(owner);
                     }},
        // A changed system menu changes its title buttons: Qt maps it anew.
        StackingCase{"TitleButtonsChanged",
                     [](HWND owner)
                     {
                         BringWindowToTop(owner);
                         EnableMenuItem(GetSystemMenu(owner, FALSE), SC_MINIMIZE, MF_GRAYED);
                     }}),
    [](const testing::TestParamInfo<StackingCase>& info) { return info.param.name; });
} // namespace
} // namespace platform::ui
