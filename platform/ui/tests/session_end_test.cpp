// The end of the session reaches every top-level window as WM_ENDSESSION:
// by the signals a logout sends, by the session manager's quit and by a
// display that goes away; a window whose loop runs under a picker of the
// display's own gets it once the picker is cancelled.

#include "platform/msg/modal_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/folder_picker.h"
#include "platform/ui/session_end.h"
#include "platform/ui/window.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"
#include "testing/xvfb_server.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace platform::ui
{
namespace
{
std::map<HWND, int> g_ended;

LRESULT EndRecording(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ENDSESSION && wParam == TRUE && lParam == ENDSESSION_LOGOFF)
    {
        ++g_ended[hwnd];
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Runs the thread's messages until the condition holds or 10 s have gone.
bool PumpUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    MSG msg;
    while (!done() && std::chrono::steady_clock::now() < deadline)
    {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            DispatchMessageW(&msg);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

TEST(SessionEnd, TheSignalsOfALogoutAndTheQuitReachTheTopLevelWindows)
{
    corvana::testing::ScopedRoot root;
    EnsureUiApplication();
    WNDCLASSEXW info{};
    info.lpszClassName = u"SessionEndRecording";
    info.lpfnWndProc = &EndRecording;
    ASSERT_NE(RegisterClassExW(&info), 0);
    HWND first = CreateWindowExW(0, u"SessionEndRecording", u"one", WS_POPUP, 0, 0, 50, 50, nullptr,
                                 nullptr, nullptr, nullptr);
    HWND second = CreateWindowExW(0, u"SessionEndRecording", u"two", WS_POPUP, 0, 0, 50, 50, first,
                                  nullptr, nullptr, nullptr);
    HWND child = CreateWindowExW(0, u"SessionEndRecording", u"", WS_CHILD, 0, 0, 10, 10, first,
                                 nullptr, nullptr, nullptr);
    ASSERT_TRUE(first && second && child);
    ASSERT_TRUE(WatchSessionEnd());
    ASSERT_TRUE(WatchSessionEnd());

    struct Case
    {
        const char* what;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"SIGTERM", [] { ASSERT_EQ(raise(SIGTERM), 0); }},
        {"SIGHUP", [] { ASSERT_EQ(raise(SIGHUP), 0); }},
        {"the session manager's quit",
         []
         {
             QEvent quit(QEvent::Quit);
             QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
         }},
    };
    int round = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ++round;
        c.end();
        EXPECT_TRUE(PumpUntil([&] { return g_ended[first] == round && g_ended[second] == round; }));
        EXPECT_EQ(g_ended[first], round);
        EXPECT_EQ(g_ended[second], round);
        EXPECT_EQ(g_ended[child], 0) << "a child ends with its window";
    }
    // The process lives on: the windows decide what the end does.
    DestroyWindow(second);
    DestroyWindow(first);
}
// The window opens the folder picker from inside its own loop; the session
// ends while the picker is open.
constexpr UINT WM_PICK = WM_USER + 1;
struct Picking
{
    msg::ModalLoop loop;
    bool picked = true;
    bool endedAfterThePicker = false;
    // The test's timers go with it.
    QObject timers;
};
Picking* g_picking = nullptr;

LRESULT PickingWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PICK)
    {
        QTimer::singleShot(300, &g_picking->timers, [] { raise(SIGTERM); });
        BROWSEINFOW info;
        info.hwndOwner = hwnd;
        PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
        g_picking->picked = item != nullptr;
        ILFree(item);
        return 0;
    }
    if (message == WM_ENDSESSION && wParam == TRUE)
    {
        g_picking->endedAfterThePicker = !g_picking->picked;
        g_picking->loop.End(3);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(SessionEnd, APickerOpenAtTheEndIsCancelledBeforeTheWindowUnderIt)
{
    corvana::testing::ScopedRoot root;
    EnsureUiApplication();
    ASSERT_TRUE(WatchSessionEnd());
    WNDCLASSEXW info{};
    info.lpszClassName = u"SessionEndPicking";
    info.lpfnWndProc = &PickingWindow;
    ASSERT_NE(RegisterClassExW(&info), 0);
    HWND window = CreateWindowExW(0, u"SessionEndPicking", u"picking", WS_POPUP, 0, 0, 50, 50,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    // The picker keeps its last folder in Qt's own settings: in the root.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString((root.Root() / "qt").string()));
    Picking picking;
    g_picking = &picking;
    QTimer::singleShot(10000, &picking.timers, [&picking] { picking.loop.End(99); });
    PostMessageW(window, WM_PICK, 0, 0);
    EXPECT_EQ(picking.loop.Run(window, {}), 3);
    EXPECT_FALSE(picking.picked);
    EXPECT_TRUE(picking.endedAfterThePicker);
    g_picking = nullptr;
    DestroyWindow(window);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

// With no window to close, the end of the session ends the process as the
// signal would without watching.
TEST(SessionEndDeathTest, WithoutAWindowASignalEndsTheProcessAsItWould)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The killed child cannot remove its tree: it goes with this one.
    corvana::testing::ScopedRoot root;
    const char* const saved = std::getenv("TMPDIR");
    const std::string kept = saved ? saved : "";
    std::filesystem::create_directories(root.Root() / "tmp");
    setenv("TMPDIR", (root.Root() / "tmp").c_str(), 1);
    EXPECT_EXIT(
        {
            EnsureUiApplication();
            if (WatchSessionEnd() && raise(SIGHUP) == 0)
            {
                PumpUntil([] { return false; });
            }
            std::exit(0);
        },
        testing::KilledBySignal(SIGHUP), "");
    saved ? setenv("TMPDIR", kept.c_str(), 1) : unsetenv("TMPDIR");
}

// Where the program that loses its display writes what its windows heard.
constexpr const char* kLostDisplayLog = "CORVANA_TEST_LOST_DISPLAY_LOG";

LRESULT LostDisplayRecording(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ENDSESSION || message == WM_DESTROY)
    {
        WCHAR title[16] = {};
        GetWindowTextW(hwnd, title, 16);
        std::ofstream(std::getenv(kLostDisplayLog), std::ios::app)
            << (message == WM_ENDSESSION ? "ended " : "destroyed ")
            << (title[0] == u'o' ? "one" : "two") << "\n";
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Qt ends a program whose X server goes away at once: before it does, each
// top-level window, the newest first, hears that the session ended and is
// destroyed, so the program lets go of what its windows hold while the
// process is whole. This test program runs itself on an X server of the
// test's own and loses it.
TEST(SessionEnd, ALostDisplayEndsTheSessionOfEveryWindowBeforeTheProgramEnds)
{
    if (std::getenv(kLostDisplayLog))
    {
        EnsureUiApplication();
        WNDCLASSEXW info{};
        info.lpszClassName = u"LostDisplayRecording";
        info.lpfnWndProc = &LostDisplayRecording;
        ASSERT_NE(RegisterClassExW(&info), 0);
        HWND first = CreateWindowExW(0, u"LostDisplayRecording", u"one", WS_POPUP | WS_VISIBLE, 0,
                                     0, 50, 50, nullptr, nullptr, nullptr, nullptr);
        HWND second = CreateWindowExW(0, u"LostDisplayRecording", u"two", WS_POPUP | WS_VISIBLE, 60,
                                      0, 50, 50, first, nullptr, nullptr, nullptr);
        ASSERT_TRUE(first && second && WatchSessionEnd());
        std::printf("ready\n");
        std::fflush(stdout);
        PumpUntil([] { return false; });
        FAIL() << "the display was not lost";
    }
    corvana::testing::ScopedRoot root;
    const std::filesystem::path log = root.Root() / "heard";
    std::filesystem::create_directories(root.Root() / "tmp");
    std::optional<corvana::testing::XvfbServer> xvfb(std::in_place);
    ASSERT_TRUE(xvfb->Running());
    corvana::testing::SpawnedProgram program(
        {std::filesystem::read_symlink("/proc/self/exe").string(),
         "--gtest_filter=SessionEnd.ALostDisplayEndsTheSessionOfEveryWindowBeforeTheProgramEnds"},
        {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + xvfb->Display(),
         std::string(kLostDisplayLog) + "=" + log.string(),
         // What the program leaves as it ends goes with this test's tree;
         // no session bus is started for it on the display.
         "TMPDIR=" + (root.Root() / "tmp").string(),
         "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root.Root() / "no-bus").string()});
    std::optional<std::string> line;
    while ((line = program.ReadLine(std::chrono::seconds(60))) && *line != "ready")
    {
    }
    ASSERT_EQ(line, "ready");
    xvfb.reset();
    EXPECT_EQ(program.Wait(std::chrono::seconds(60)), 1);
    std::ifstream in(log);
    std::stringstream heard;
    heard << in.rdbuf();
    EXPECT_EQ(heard.str(), "ended two\nended one\ndestroyed two\ndestroyed one\n");
}
} // namespace
} // namespace platform::ui
