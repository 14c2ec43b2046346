/*
 * Exercises top-level and child windows through the window API, and where the display matters also
 * through the Qt widgets that show them. Windows of the class TestRecording run the procedure
 * Recording, which appends to g_log the messages listed in g_watched. A test names the messages it
 * wants, makes windows with Top and Child, acts, and compares the log with the exact expected
 * sequence. SetUp empties both lists and TearDown destroys the windows that are left. Posted
 * messages, paints and display input arrive only while messages are being fetched, so many tests
 * call Pump before they look.
 */
#include "platform/msg/modal_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/image.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace platform::ui
{
namespace
{
struct Event
{
    HWND hwnd;
    UINT message;

    bool operator==(const Event&) const = default;
};

// Globals, because a window procedure has no access to the fixture. With nothing in g_watched,
// nothing is logged.
std::vector<Event> g_log;
std::vector<UINT> g_watched;

// Paints its client area in the colour kept in its user data.
LRESULT Recording(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (std::find(g_watched.begin(), g_watched.end(), message) != g_watched.end())
    {
        g_log.push_back({hwnd, message});
    }
    if (message == WM_PAINT)
    {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        // Zero means that no colour was set and nothing is filled. Colours are stored with bit
        // 0x1000000 added, so that black, which is 0 by itself, still counts as a colour; the mask
        // below takes the bit off again.
        if (auto color = static_cast<COLORREF>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
        {
            HBRUSH brush = CreateSolidBrush(color & 0xFFFFFF);
            RECT client;
            GetClientRect(hwnd, &client);
            FillRect(dc, &client, brush);
            DeleteObject(brush);
        }
        // Begin and end are called even when nothing is drawn. They validate the window, and
        // without that WM_PAINT would keep coming and Pump would not finish.
        EndPaint(hwnd, &paint);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class Windows : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureUiApplication();
        static bool registered = false;
        if (!registered)
        {
            WNDCLASSEXW info;
            info.lpszClassName = u"TestRecording";
            info.lpfnWndProc = &Recording;
            info.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
            info.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            info.style = CS_DBLCLKS;
            registered = RegisterClassExW(&info) != 0;
        }
        // Windows destroyed by the previous test's TearDown may still have logged messages, so the
        // lists are emptied here, before the new test starts.
        g_log.clear();
        g_watched.clear();
    }
    // A test may have destroyed some windows itself, and destroying an owner takes its owned
    // windows along, so each handle is checked first.
    void TearDown() override
    {
        for (HWND hwnd : m_made)
        {
            if (IsWindow(hwnd))
            {
                DestroyWindow(hwnd);
            }
        }
    }

    HWND Top(int x, int y, int width, int height, LONG style = WS_POPUP)
    {
        HWND hwnd = CreateWindowExW(0, u"TestRecording", u"test", static_cast<DWORD>(style), x, y,
                                    width, height, nullptr, nullptr, nullptr, nullptr);
        m_made.push_back(hwnd);
        return hwnd;
    }
    // The child is not noted for TearDown, because it is destroyed with its parent. The style
    // argument replaces the default WS_VISIBLE, so passing 0 makes a hidden child and passing
    // WS_BORDER alone would hide it too.
    static HWND Child(HWND parent, int x, int y, int width, int height, COLORREF color = 0,
                      LONG style = WS_VISIBLE)
    {
        HWND hwnd = CreateWindowExW(0, u"TestRecording", u"", static_cast<DWORD>(WS_CHILD | style),
                                    x, y, width, height, parent, nullptr, nullptr, nullptr);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(color | 0x1000000));
        return hwnd;
    }
    // The display's widget that shows a visible top-level window.
    static QWidget* HostWithGeometry(QRect geometry)
    {
        // Widgets are told apart by their exact rectangle, so a test must give its window a place
        // that no other visible window shares, and must show it before asking.
        for (QWidget* widget : QApplication::topLevelWidgets())
        {
            if (widget->isVisible() && widget->geometry() == geometry)
            {
                return widget;
            }
        }
        return nullptr;
    }
    // Empties the queue and returns without waiting, so a message that arrives later needs another
    // call.
    static void Pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    std::vector<HWND> m_made;
};

TEST_F(Windows, CreationSendsItsMessagesInOrder)
{
    // The top window is made hidden and gets no WM_SHOWWINDOW. The child has WS_VISIBLE and gets
    // one, but only after its parent has been told of it.
    g_watched = {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_PARENTNOTIFY};
    HWND top = Top(0, 0, 100, 100);
    HWND child = Child(top, 1, 1, 10, 10);
    EXPECT_EQ(g_log, (std::vector<Event>{{top, WM_NCCREATE},
                                         {top, WM_CREATE},
                                         {top, WM_SIZE},
                                         {top, WM_MOVE},
                                         {child, WM_NCCREATE},
                                         {child, WM_CREATE},
                                         {child, WM_SIZE},
                                         {child, WM_MOVE},
                                         {top, WM_PARENTNOTIFY},
                                         {child, WM_SHOWWINDOW}}));
}

// The owned window is gone completely before the owner hears of its own end. The child is
// destroyed between the owner's two messages, so in WM_DESTROY a window can still reach its
// children, and by WM_NCDESTROY they no longer exist.
TEST_F(Windows, DestroyTakesOwnedWindowsFirstAndChildrenBetweenItsMessages)
{
    g_watched = {WM_DESTROY, WM_NCDESTROY};
    HWND owner = Top(0, 0, 100, 100);
    HWND child = Child(owner, 0, 0, 10, 10);
    HWND owned = CreateWindowExW(0, u"TestRecording", u"", WS_POPUP, 0, 0, 10, 10, owner, nullptr,
                                 nullptr, nullptr);
    EXPECT_EQ(GetParent(owned), owner);
    DestroyWindow(owner);
    EXPECT_EQ(g_log, (std::vector<Event>{{owned, WM_DESTROY},
                                         {owned, WM_NCDESTROY},
                                         {owner, WM_DESTROY},
                                         {child, WM_DESTROY},
                                         {child, WM_NCDESTROY},
                                         {owner, WM_NCDESTROY}}));
    EXPECT_FALSE(IsWindow(child));
}

TEST_F(Windows, OwnedWindowsStayInFrontOfTheirOwnerInTheZOrder)
{
    HWND owner = Top(0, 0, 100, 100);
    HWND dialog = CreateWindowExW(0, u"TestRecording", u"", WS_POPUP, 0, 0, 10, 10, owner, nullptr,
                                  nullptr, nullptr);
    HWND nested = CreateWindowExW(0, u"TestRecording", u"", WS_POPUP, 0, 0, 10, 10, dialog, nullptr,
                                  nullptr, nullptr);
    m_made.insert(m_made.end(), {nested, dialog});
    HWND other = Top(0, 0, 100, 100);
    // Front first, among this test's windows.
    auto order = [&]
    {
        // The list of top-level windows can hold others besides these, so only the four handles of
        // this test are kept.
        std::vector<HWND> tops;
        for (HWND hwnd = GetTopWindow(nullptr); hwnd; hwnd = GetWindow(hwnd, GW_HWNDNEXT))
        {
            if (hwnd == owner || hwnd == dialog || hwnd == nested || hwnd == other)
            {
                tops.push_back(hwnd);
            }
        }
        return tops;
    };
    // The window made last is in front, but nested and dialog stay ahead of owner, each in front
    // of the window that owns it.
    ASSERT_EQ(order(), (std::vector<HWND>{other, nested, dialog, owner}));
    // The owner brought forward takes what it owns along, in its order.
    BringWindowToTop(owner);
    EXPECT_EQ(order(), (std::vector<HWND>{nested, dialog, owner, other}));
    // An owned window sent behind everything stops in front of its owner.
    SetWindowPos(dialog, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(order(), (std::vector<HWND>{nested, dialog, owner, other}));
    SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(order(), (std::vector<HWND>{other, nested, dialog, owner}));
}

// A framed window over its owner, with the owner disabled under it (a
// modal dialog): a dialog to the window manager, transient for the owner;
// the owner's activation goes to it; the window manager's close of the
// owner closes it first and the owner once it is enabled again.
TEST_F(Windows, AModalDialogIsTheOwnersDialogAndTakesItsActivationAndClose)
{
    g_watched = {WM_CLOSE};
    constexpr LONG kFramed = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    HWND owner = CreateWindowExW(0, u"TestRecording", u"owner", kFramed | WS_VISIBLE, 0, 0, 300,
                                 300, nullptr, nullptr, nullptr, nullptr);
    HWND dialog = CreateWindowExW(0, u"TestRecording", u"dialog", kFramed, 50, 50, 100, 100, owner,
                                  nullptr, nullptr, nullptr);
    m_made.insert(m_made.end(), {dialog, owner});
    EnableWindow(owner, FALSE);
    ShowWindow(dialog, SW_SHOW);
    Pump();
    const auto host = [](const char* title)
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
        {
            if (widget->windowTitle() == QLatin1String(title))
            {
                return widget;
            }
        }
        // Both returns of the lambda must have the same type for it to be deduced, and a bare
        // nullptr would not match the widget pointer.
        return static_cast<QWidget*>(nullptr);
    };
    QWidget* ownerHost = host("owner");
    QWidget* dialogHost = host("dialog");
    ASSERT_TRUE(ownerHost && dialogHost);
    EXPECT_EQ(ownerHost->windowType(), Qt::Window);
    EXPECT_EQ(dialogHost->windowType(), Qt::Dialog);
    EXPECT_EQ(dialogHost->windowHandle()->transientParent(), ownerHost->windowHandle());

    SetActiveWindow(owner);
    EXPECT_EQ(GetActiveWindow(), dialog);

    QCloseEvent close;
    // The event goes to the owner's widget, yet the disabled owner may not close. The dialog gets
    // the WM_CLOSE instead, and the owner's own close is held back.
    QApplication::sendEvent(ownerHost, &close);
    Pump();
    EXPECT_FALSE(IsWindow(dialog));
    ASSERT_TRUE(IsWindow(owner)) << "closed while still disabled";
    // Enabling the owner lets the held close go ahead at the next Pump, without a second close
    // event. The log confirms one WM_CLOSE for each window.
    EnableWindow(owner, TRUE);
    Pump();
    EXPECT_FALSE(IsWindow(owner));
    EXPECT_EQ(g_log, (std::vector<Event>{{dialog, WM_CLOSE}, {owner, WM_CLOSE}}));
}

struct GeometryCase
{
    const char* name;
    LONG style;
    RECT client; // of a 300 x 200 window at (50, 60)
    POINT clientOrigin;
};

class Geometry : public Windows, public testing::WithParamInterface<GeometryCase>
{
};

TEST_P(Geometry, ClientAreaFollowsTheFrame)
{
    const GeometryCase& c = GetParam();
    HWND top = Top(50, 60, 300, 200, c.style);
    RECT client;
    GetClientRect(top, &client);
    EXPECT_EQ(client, c.client);
    POINT origin{0, 0};
    ClientToScreen(top, &origin);
    EXPECT_EQ(origin.x, c.clientOrigin.x);
    EXPECT_EQ(origin.y, c.clientOrigin.y);
    RECT window;
    GetWindowRect(top, &window);
    EXPECT_EQ(window, (RECT{50, 60, 350, 260}));
    // The way back: growing the client area by the frame of the same style must give the window's
    // full size again.
    RECT adjusted = client;
    AdjustWindowRectEx(&adjusted, static_cast<DWORD>(c.style), FALSE, 0);
    EXPECT_EQ(adjusted.right - adjusted.left, 300);
    EXPECT_EQ(adjusted.bottom - adjusted.top, 200);
}

// The caption case has a frame of 4 on each side and 22 more for the caption: 300 - 8 = 292 wide,
// 200 - 4 - 26 = 170 high, with the client area starting at 50 + 4 and 60 + 26. A plain border
// takes 1 on each side.
INSTANTIATE_TEST_SUITE_P(
    Frames, Geometry,
    testing::Values(
        GeometryCase{"Caption", WS_POPUP | WS_CAPTION | WS_THICKFRAME, {0, 0, 292, 170}, {54, 86}},
        GeometryCase{"Plain", WS_POPUP, {0, 0, 300, 200}, {50, 60}},
        GeometryCase{"Border", WS_POPUP | WS_BORDER, {0, 0, 298, 198}, {51, 61}}),
    [](const testing::TestParamInfo<GeometryCase>& info) { return info.param.name; });

TEST_F(Windows, ChildrenMapToTheScreenThroughTheirParents)
{
    HWND top = Top(100, 100, 300, 200, WS_POPUP | WS_CAPTION);
    HWND panel = Child(top, 10, 20, 100, 100, 0, WS_VISIBLE | WS_BORDER);
    HWND inner = Child(panel, 5, 5, 20, 20);
    // The panel's client area starts at 104 + 10 + 1 = 115 across and 126 + 20 + 1 = 147 down, so
    // a child at 5, 5 lands on 120, 152.
    RECT rect;
    GetWindowRect(inner, &rect);
    // Top client at (104, 126); panel client at +11, +21 (its border).
    EXPECT_EQ(rect, (RECT{120, 152, 140, 172}));
    POINT point{0, 0};
    // Mapping between two client areas leaves out the top window's frame but includes the panel's
    // border: 5 + 1 + 10 = 16 and 5 + 1 + 20 = 26.
    MapWindowPoints(inner, top, &point, 1);
    EXPECT_EQ(point.x, 16);
    EXPECT_EQ(point.y, 26);
    MoveWindow(inner, 7, 8, 20, 20, TRUE);
    GetWindowRect(inner, &rect);
    EXPECT_EQ(rect.left, 122);
}

TEST_F(Windows, PaintingGoesParentFirstAndBottomSiblingFirst)
{
    g_watched = {WM_PAINT};
    HWND top = Top(0, 0, 100, 100);
    HWND lower = Child(top, 0, 0, 50, 50);
    HWND upper = Child(top, 10, 10, 50, 50);
    // Of two siblings the one made first is in front, so without this call upper would be the
    // lower one and would be painted before its sibling.
    BringWindowToTop(upper);
    ShowWindow(top, SW_SHOWNA);
    Pump();
    EXPECT_EQ(g_log, (std::vector<Event>{{top, WM_PAINT}, {lower, WM_PAINT}, {upper, WM_PAINT}}));

    // Invalidating the parent repaints the children it covers, no others.
    g_log.clear();
    // The new child has to be painted once on its own account. That happens in the Pump below, and
    // the log is cleared again afterwards.
    HWND apart = Child(top, 70, 70, 10, 10);
    Pump();
    g_log.clear();
    // The corner overlaps lower, which starts at 0, 0, but neither upper, which starts at 10, 10,
    // nor the child at 70, 70.
    RECT corner{0, 0, 5, 5};
    InvalidateRect(top, &corner, TRUE);
    Pump();
    EXPECT_EQ(g_log, (std::vector<Event>{{top, WM_PAINT}, {lower, WM_PAINT}}));
    (void)apart;
}

TEST_F(Windows, RenderShowsChildrenOverParentsAndSiblingsInZOrder)
{
    HWND top = Top(0, 0, 60, 40);
    SetWindowLongPtrW(top, GWLP_USERDATA, static_cast<LONG_PTR>(RGB(255, 255, 255) | 0x1000000));
    // Red covers 0 to 30 and blue 20 to 50, so x = 25 lies in both and shows which one is in
    // front, while 5 and 45 belong to one child each.
    Child(top, 0, 0, 30, 30, RGB(255, 0, 0));
    HWND blue = Child(top, 20, 0, 30, 30, RGB(0, 0, 255));
    HWND hidden = Child(top, 0, 30, 10, 10, RGB(0, 255, 0), 0);
    QImage image = RenderWindow(top);
    ASSERT_EQ(image.size(), QSize(60, 40));
    EXPECT_EQ(image.pixelColor(5, 5), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(25, 5), QColor(255, 0, 0)); // the first child is on top
    EXPECT_EQ(image.pixelColor(45, 5), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(5, 35), QColor(255, 255, 255));
    BringWindowToTop(blue);
    ShowWindow(hidden, SW_SHOW);
    image = RenderWindow(top);
    EXPECT_EQ(image.pixelColor(25, 5), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(5, 35), QColor(0, 255, 0));
    ShowWindow(hidden, SW_HIDE);
    image = RenderWindow(top);
    EXPECT_EQ(image.pixelColor(5, 35), QColor(255, 255, 255));
}

TEST_F(Windows, WindowFromPointPassesOverTransparentHiddenAndDisabledWindows)
{
    HWND top = Top(0, 0, 100, 100);
    ShowWindow(top, SW_SHOWNA);
    HWND under = Child(top, 0, 0, 50, 50);
    // A static control without SS_NOTIFY lets the pointer through to what lies behind it. It is
    // brought to the front first, since behind its sibling it would not be found in either case.
    HWND label = CreateWindowExW(0, WC_STATICW, u"label", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, top,
                                 nullptr, nullptr, nullptr);
    BringWindowToTop(label);
    HWND disabled = Child(top, 30, 30, 10, 10, 0, WS_VISIBLE | WS_DISABLED);
    BringWindowToTop(disabled);
    EXPECT_EQ(WindowFromPoint(POINT{5, 5}), under);
    SetWindowLongW(label, GWL_STYLE, GetWindowLongW(label, GWL_STYLE) | SS_NOTIFY);
    EXPECT_EQ(WindowFromPoint(POINT{5, 5}), label);
    EXPECT_EQ(WindowFromPoint(POINT{35, 35}), under);
    EXPECT_EQ(WindowFromPoint(POINT{60, 60}), top);
    // CWP_ALL skips nothing, so the disabled child that WindowFromPoint passed over is found at
    // the same point.
    EXPECT_EQ(ChildWindowFromPointEx(top, POINT{35, 35}, CWP_ALL), disabled);
}

// A window's shape: the window shows, paints and takes the pointer only
// inside it, on the display too; a shaped child lets its parent show
// through the cut.
TEST_F(Windows, AShapedWindowShowsAndTakesThePointerOnlyInsideItsShape)
{
    HWND top = Top(200, 200, 40, 40);
    HRGN shape = CreateRectRgn(0, 0, 10, 10);
    HRGN corner = CreateRectRgn(30, 30, 40, 40);
    CombineRgn(shape, shape, corner, RGN_OR);
    DeleteObject(corner);
    // On success the window owns the region from here on, so the test neither uses nor deletes it
    // again. The corner region was only copied from and had to be deleted.
    EXPECT_NE(SetWindowRgn(top, shape, TRUE), 0);
    EXPECT_EQ(GetObjectType(shape), 0u) << "the window took the region over";
    ShowWindow(top, SW_SHOWNA);
    EXPECT_EQ(WindowFromPoint(POINT{205, 205}), top);
    EXPECT_EQ(WindowFromPoint(POINT{235, 235}), top);
    EXPECT_NE(WindowFromPoint(POINT{220, 220}), top) << "between the two squares";
    // GetWindowRgn fills an existing region, so an empty one is made first. It remains the test's
    // own and is deleted at the end.
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(top, copy), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(copy, 35, 35));
    EXPECT_FALSE(PtInRegion(copy, 20, 20));
    QWidget* host = HostWithGeometry(QRect(200, 200, 40, 40));
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->mask(), QRegion(0, 0, 10, 10) | QRegion(30, 30, 10, 10));

    HWND parent = Top(300, 300, 40, 40);
    SetWindowLongPtrW(parent, GWLP_USERDATA, static_cast<LONG_PTR>(RGB(255, 0, 0) | 0x1000000));
    ShowWindow(parent, SW_SHOWNA);
    HWND child = Child(parent, 0, 0, 40, 40, RGB(0, 0, 255));
    EXPECT_NE(SetWindowRgn(child, CreateRectRgn(0, 0, 20, 40), TRUE), 0);
    const QImage picture = RenderWindow(parent);
    // Image pixels hold red in the high byte, the reverse of RGB(), and an alpha byte above it,
    // which the mask removes. Blue therefore reads as 0x0000FF.
    EXPECT_EQ(picture.pixel(5, 5) & 0xFFFFFF, 0x0000FFu) << "the child inside its shape";
    EXPECT_EQ(picture.pixel(30, 5) & 0xFFFFFF, 0xFF0000u) << "the parent through the cut";
    EXPECT_EQ(WindowFromPoint(POINT{305, 305}), child);
    EXPECT_EQ(WindowFromPoint(POINT{330, 305}), parent);

    EXPECT_NE(SetWindowRgn(top, nullptr, FALSE), 0);
    EXPECT_EQ(GetWindowRgn(top, copy), ERROR);
    EXPECT_TRUE(host->mask().isEmpty());
    EXPECT_EQ(WindowFromPoint(POINT{220, 220}), top);
    DeleteObject(copy);
}

TEST_F(Windows, FocusMovesWithKillThenSetAndLeavesWithTheWindow)
{
    g_watched = {WM_SETFOCUS, WM_KILLFOCUS};
    HWND top = Top(0, 0, 100, 100);
    ShowWindow(top, SW_SHOWNA);
    HWND a = Child(top, 0, 0, 10, 10);
    HWND b = Child(top, 20, 0, 10, 10);
    SetFocus(a);
    g_log.clear();
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(g_log, (std::vector<Event>{{a, WM_KILLFOCUS}, {b, WM_SETFOCUS}}));
    EXPECT_EQ(GetFocus(), b);
    DestroyWindow(b);
    EXPECT_EQ(GetFocus(), nullptr);
    SetFocus(a);
    EnableWindow(a, FALSE);
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(Windows, CaptureTellsTheWindowThatLosesIt)
{
    g_watched = {WM_CAPTURECHANGED};
    HWND top = Top(0, 0, 100, 100);
    HWND a = Child(top, 0, 0, 10, 10);
    HWND b = Child(top, 20, 0, 10, 10);
    // Nobody held the capture before, so this call logs nothing. The two entries come from b
    // taking it away from a and from the release, which tells b.
    SetCapture(a);
    EXPECT_EQ(SetCapture(b), a);
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(g_log, (std::vector<Event>{{a, WM_CAPTURECHANGED}, {b, WM_CAPTURECHANGED}}));
}

TEST_F(Windows, DisplayInputBecomesMouseMessagesOfTheWindowUnderIt)
{
    g_watched = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE, WM_SETCURSOR, WM_MOUSELEAVE};
    HWND top = Top(0, 0, 100, 100);
    ShowWindow(top, SW_SHOW);
    HWND target = Child(top, 10, 10, 30, 30);
    Pump();
    QWidget* host = HostWithGeometry(QRect(0, 0, 100, 100));
    ASSERT_NE(host, nullptr);
    TRACKMOUSEEVENT track;
    // A move names no button as its cause, while the last argument gives the buttons held after
    // the event, which is why a release passes none. Pumping after each event keeps the resulting
    // messages in step.
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(at), QPointF(at), QPointF(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(host, &event);
        Pump();
    };
    send(QEvent::MouseMove, QPoint(15, 15), Qt::NoButton);
    // WM_MOUSELEAVE comes only on request, and the request is made once the pointer is over the
    // target.
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = target;
    TrackMouseEvent(&track);
    send(QEvent::MouseButtonPress, QPoint(15, 15), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(15, 15), Qt::NoButton);
    send(QEvent::MouseMove, QPoint(80, 80), Qt::NoButton);
    std::vector<UINT> toTarget;
    for (const Event& e : g_log)
    {
        if (e.hwnd == target)
        {
            toTarget.push_back(e.message);
        }
    }
    EXPECT_EQ(toTarget, (std::vector<UINT>{WM_SETCURSOR, WM_MOUSEMOVE, WM_SETCURSOR, WM_LBUTTONDOWN,
                                           WM_SETCURSOR, WM_LBUTTONUP, WM_MOUSELEAVE}));
    EXPECT_EQ(g_log.back(), (Event{top, WM_MOUSEMOVE}));
}

// Input the display has queued (not yet handed to the window) reaches a
// loop that only peeks: PeekMessage handles the display's pending events.
TEST_F(Windows, APeekLoopSeesInputTheDisplayHasQueued)
{
    g_watched = {WM_LBUTTONDOWN, WM_LBUTTONUP};
    HWND top = Top(0, 0, 60, 60);
    ShowWindow(top, SW_SHOW);
    Pump();
    QWidget* host = HostWithGeometry(QRect(0, 0, 60, 60));
    ASSERT_NE(host, nullptr);
    const QPointF at(20, 20);
    // The event queue takes ownership of posted events and deletes them, so they must come from
    // new; the events sent directly elsewhere can live on the stack.
    QCoreApplication::postEvent(host,
                                new QMouseEvent(QEvent::MouseButtonPress, at, at, at,
                                                Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(host,
                                new QMouseEvent(QEvent::MouseButtonRelease, at, at, at,
                                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    // Nothing in this loop waits, so without a time limit a lost event would make it spin forever
    // instead of failing the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_log.size() < 2 && std::chrono::steady_clock::now() < deadline)
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    EXPECT_EQ(g_log, (std::vector<Event>{{top, WM_LBUTTONDOWN}, {top, WM_LBUTTONUP}}));
}

TEST_F(Windows, TimersAndPostsFromOtherThreadsWakeTheDisplayLoop)
{
    HWND top = Top(0, 0, 10, 10);
    msg::ModalLoop loop;
    g_watched = {WM_TIMER, WM_USER + 1};
    SetTimer(top, 3, 20, nullptr);
    std::thread poster(
        [top]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            PostMessageW(top, WM_USER + 1, 0, 0);
        });
    std::thread ender(
        [&loop]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
            loop.End(5);
        });
    EXPECT_EQ(loop.Run(), 5);
    // Both threads must be joined before their objects go out of scope, or the program would be
    // terminated, and ender also refers to the local loop.
    poster.join();
    ender.join();
    KillTimer(top, 3);
    // A timer of 20 ms could fire about six times in the 120 ms before the loop ends. Only two are
    // asked for, so that a slow machine does not fail the test.
    EXPECT_GE(std::count(g_log.begin(), g_log.end(), Event{top, WM_TIMER}), 2);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), Event{top, WM_USER + 1}), 1);
}

TEST_F(Windows, ShowHideAndEnableReportTheirFormerState)
{
    HWND top = Top(0, 0, 10, 10);
    // The answer is the visibility before the call and not success, so the first show yields FALSE
    // and the repeated one TRUE. EnableWindow likewise answers whether the window was disabled.
    EXPECT_FALSE(ShowWindow(top, SW_SHOWNA));
    EXPECT_TRUE(ShowWindow(top, SW_SHOWNA));
    EXPECT_TRUE(IsWindowVisible(top));
    HWND child = Child(top, 0, 0, 5, 5);
    ShowWindow(top, SW_HIDE);
    // The child still has its own WS_VISIBLE, but it counts as visible only if its parents are
    // too.
    EXPECT_FALSE(IsWindowVisible(child));
    EXPECT_FALSE(EnableWindow(child, FALSE));
    EXPECT_TRUE(EnableWindow(child, TRUE));
    EXPECT_TRUE(IsWindowEnabled(child));
}

TEST_F(Windows, TextTravelsThroughMessagesAndFindWindowFindsIt)
{
    HWND top = Top(0, 0, 10, 10);
    SetWindowTextW(top, u"CORVANA TESSALY    Powered by Halden");
    EXPECT_EQ(GetWindowTextString(top), u"CORVANA TESSALY    Powered by Halden");
    EXPECT_EQ(FindWindowW(nullptr, u"CORVANA TESSALY    Powered by Halden"), top);
    EXPECT_EQ(FindWindowW(u"TestRecording", u"no such title"), nullptr);
    // Room for five characters holds four and the terminator, and the returned length leaves the
    // terminator out.
    WCHAR cut[5];
    EXPECT_EQ(GetWindowTextW(top, cut, 5), 4);
    EXPECT_EQ(std::u16string(cut), u"CORV");
}
TEST_F(Windows, RedrawWithTheFrameRepaintsTheFrameAndValidatingDropsIt)
{
    g_watched = {WM_NCPAINT, WM_PAINT};
    HWND top = Top(0, 0, 100, 100);
    ShowWindow(top, SW_SHOW);
    HWND framed = Child(top, 10, 10, 40, 40, RGB(0, 0, 255), WS_VISIBLE | WS_BORDER);
    // Rendering uses up the painting still due from the creation of the windows, so that the log
    // below holds only what RedrawWindow causes.
    RenderWindow(top);
    g_log.clear();
    // RDW_UPDATENOW delivers the messages before the call returns, so no Pump is needed. RDW_FRAME
    // adds the frame's message ahead of the client area's.
    RedrawWindow(framed, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
    EXPECT_EQ(g_log, (std::vector<Event>{{framed, WM_NCPAINT}, {framed, WM_PAINT}}));
    g_log.clear();
    RedrawWindow(framed, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    EXPECT_EQ(g_log, (std::vector<Event>{{framed, WM_PAINT}}));
    g_log.clear();
    // Without RDW_UPDATENOW the repaint is only noted. The next call validates client area and
    // frame before it updates, so nothing is left to send.
    RedrawWindow(framed, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
    RedrawWindow(framed, nullptr, nullptr, RDW_VALIDATE | RDW_NOFRAME | RDW_UPDATENOW);
    EXPECT_TRUE(g_log.empty());
}

// Subclassing is a chain through the procedure slot: each procedure keeps
// the one it replaced and calls it; putting it back unhooks just that one.
struct Chain
{
    static inline std::vector<int> calls;
    // Each saved pointer is what its procedure calls next, so it must be set before a message is
    // passed along the chain.
    static inline WNDPROC first = nullptr;
    static inline WNDPROC second = nullptr;
    static LRESULT First(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_USER + 1)
        {
            calls.push_back(1);
        }
        return CallWindowProcW(first, hwnd, message, wParam, lParam);
    }
    static LRESULT Second(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_USER + 1)
        {
            calls.push_back(2);
            if (wParam == 1)
            {
                return 99; // consumed before the rest of the chain
            }
        }
        return CallWindowProcW(second, hwnd, message, wParam, lParam);
    }
};

TEST_F(Windows, SubclassingChainsThroughTheProcedureSlot)
{
    g_watched = {WM_USER + 1};
    HWND top = Top(0, 0, 10, 10);
    Chain::calls.clear();
    Chain::first = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Chain::First)));
    Chain::second = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Chain::Second)));
    EXPECT_EQ(Chain::first, &Recording);
    EXPECT_EQ(Chain::second, &Chain::First);
    // Second was hooked last and runs first, then First, then the class procedure, which makes the
    // single log entry. With wParam 1 Second answers 99 itself, and the log does not grow.
    SendMessageW(top, WM_USER + 1, 0, 0);
    EXPECT_EQ(Chain::calls, (std::vector<int>{2, 1}));
    EXPECT_EQ(g_log.size(), 1u); // the class procedure came last
    EXPECT_EQ(SendMessageW(top, WM_USER + 1, 1, 0), 99);
    EXPECT_EQ(g_log.size(), 1u);
    // The last one unhooks itself; the first stays in the chain.
    SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Chain::second));
    Chain::calls.clear();
    // The same wParam that Second consumed now reaches First, which shows that Second is out of
    // the chain. Putting back its saved pointer works because it was the outermost procedure.
    SendMessageW(top, WM_USER + 1, 1, 0);
    EXPECT_EQ(Chain::calls, (std::vector<int>{1}));
}

// Hot keys are the program's own: a key combination registered by one of
// its windows reaches that window as WM_HOTKEY while the program has the
// keyboard, in place of the key message; other programs keep the keys.
TEST_F(Windows, AHotKeyGoesToItsWindowInPlaceOfTheKey)
{
    g_watched = {WM_HOTKEY, WM_KEYDOWN};
    HWND top = Top(0, 0, 60, 60);
    ShowWindow(top, SW_SHOW);
    // The window that registers the key is not the one with the focus, so the handle in the log
    // tells a hot key from an ordinary key press.
    HWND taker = Child(top, 0, 0, 20, 20);
    HWND focus = Child(top, 20, 0, 20, 20);
    SetFocus(focus);
    ASSERT_TRUE(RegisterHotKey(taker, 5, MOD_CONTROL, VK_TAB));
    EXPECT_FALSE(RegisterHotKey(focus, 6, MOD_CONTROL, VK_TAB)); // one window holds a key
    Pump();
    QWidget* host = HostWithGeometry(QRect(0, 0, 60, 60));
    ASSERT_NE(host, nullptr);
    auto press = [&](Qt::KeyboardModifiers modifiers)
    {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Tab, modifiers);
        QApplication::sendEvent(host, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Tab, modifiers);
        QApplication::sendEvent(host, &up);
        Pump();
    };
    press(Qt::ControlModifier);
    ASSERT_FALSE(g_log.empty());
    EXPECT_EQ(g_log.front(), (Event{taker, WM_HOTKEY}));
    g_log.clear();
    press(Qt::NoModifier);
    ASSERT_FALSE(g_log.empty());
    EXPECT_EQ(g_log.front(), (Event{focus, WM_KEYDOWN}));
    // Once unregistered, the same combination must reach the focused window as a key message
    // again.
    EXPECT_TRUE(UnregisterHotKey(taker, 5));
    g_log.clear();
    press(Qt::ControlModifier);
    // The control key is let go, so that no later test finds it held.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    QApplication::sendEvent(host, &release);
    Pump();
    ASSERT_FALSE(g_log.empty());
    EXPECT_EQ(g_log.front(), (Event{focus, WM_KEYDOWN}));
}
} // namespace
} // namespace platform::ui
