/*
 * Messages that controls send to their parent end up in one process-wide log, which tests read
 * back through Log(). SetUp registers the window class when needed, creates a fresh parent and
 * empties the log; Make places controls in that parent, and TearDown destroys it. Parent also
 * answers some messages from fields of the log, so a test sets those fields before it provokes the
 * message.
 */
#include "platform/ui/tests/control_fixture.h"

#include "platform/ui/application.h"
#include "platform/ui/metrics.h"

namespace platform::ui::testing_support
{
namespace
{
LRESULT Parent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_COMMAND:
        Log().commands.push_back({LOWORD(wParam), HIWORD(wParam)});
        return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
        Log().scrolls.push_back({message, LOWORD(wParam), reinterpret_cast<HWND>(lParam)});
        return 0;
    case WM_NOTIFY:
    {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        Log().notifications.push_back(header->code);
        if (header->code == TTN_GETDISPINFOW)
        {
            // The lParam is read first as NMHDR and then as the larger structure, which begins
            // with that header.
            reinterpret_cast<NMTTDISPINFOW*>(lParam)->lpszText = const_cast<LPWSTR>(u"asked for");
        }
        return Log().notifyAnswer;
    }
    case WM_MEASUREITEM:
        // Zero, the value after each reset, leaves the proposed height alone.
        if (Log().measuredHeight)
        {
            reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = Log().measuredHeight;
        }
        return TRUE;
    case WM_DRAWITEM:
        Log().drawnItems.push_back(reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->itemID);
        return TRUE;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}
} // namespace

ParentLog& Log()
{
    static ParentLog log;
    return log;
}

void RunSteps(HWND control, const std::vector<Step>& steps)
{
    for (const Step& step : steps)
    {
        EXPECT_EQ(SendMessageW(control, step.message, step.wParam, step.lParam), step.expected)
            << step.what;
    }
}

void Controls::SetUp()
{
    EnsureUiApplication();
    // A window class belongs to the process, and a second registration of its name would fail, so
    // the flag outlives each test. It stays false after a failure, and the next SetUp tries again.
    static bool registered = false;
    if (!registered)
    {
        WNDCLASSEXW info;
        info.lpszClassName = u"TestControlParent";
        info.lpfnWndProc = &Parent;
        info.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
        registered = RegisterClassExW(&info) != 0;
    }
    m_parent = CreateWindowExW(0, u"TestControlParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200,
                               nullptr, nullptr, nullptr, nullptr);
    Log() = ParentLog{};
}

void Controls::TearDown()
{
    DestroyWindow(m_parent);
}

HWND Controls::Make(LPCWSTR className, LPCWSTR text, LONG style, int id, int y, int width,
                    int height)
{
    return CreateWindowExW(
        0, className, text, static_cast<DWORD>(WS_CHILD | WS_VISIBLE | style), 10, y, width, height,
        m_parent, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
}
} // namespace platform::ui::testing_support
