// Drag and drop between windows of the process: registrations, the drag's
// loop driven by input records posted as the display posts them (with
// probes posted in between that look at the drag while it runs), the
// targets' calls, key state and effects, the pointer, the picture under
// it, and the media helpers.

#include "platform/msg/queue.h"
#include "platform/ui/application.h"
#include "platform/ui/data_object.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/drag_image.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/image.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "testing/scoped_root.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace platform::ui
{
namespace
{
// The one log that targets and source share, so a test can compare the order of calls across both.
// The fixture clears it in SetUp, and tests that run several drags clear it again for each case.
std::vector<std::string> g_calls;

// Letters come out in the fixed order L, S, C, A whatever the order of the bits, and no key at all
// gives "-". For example MK_CONTROL | MK_LBUTTON reads "LC".
std::string Keys(DWORD keys)
{
    std::string text;
    for (const auto& [bit, name] :
         {std::pair{DWORD(MK_LBUTTON), "L"}, std::pair{DWORD(MK_SHIFT), "S"},
          std::pair{DWORD(MK_CONTROL), "C"}, std::pair{MK_ALT, "A"}})
    {
        text += (keys & bit) ? name : "";
    }
    return text.empty() ? "-" : text;
}

// Counts its references like a COM object and says what it was told.
template <class Interface>
class Recorder : public Interface
{
public:
    // Each interface asked for is refused, so whatever uses a recorder has to work with the
    // pointer it was given.
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    // Reaching zero deletes nothing: the recorders are locals or fixture members, so a test can
    // still read the count after the last release.
    ULONG Release() override { return --refs; }
    // Starts at one for the test's own hold, so a count of 2 means that one further reference is
    // held elsewhere.
    ULONG refs = 1;
};

// Logs each call under its name and gives the same configured answer to enter, over and drop. The
// name tells two targets apart in the shared log.
class Target final : public Recorder<IDropTarget>
{
public:
    explicit Target(std::string name) : m_name(std::move(name)) {}

    HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override
    {
        EXPECT_NE(data, nullptr);
        return Note("enter", keys, point, effect);
    }
    HRESULT DragOver(DWORD keys, POINTL point, DWORD* effect) override
    {
        return Note("over", keys, point, effect);
    }
    HRESULT DragLeave() override
    {
        g_calls.push_back(m_name + " leave");
        return S_OK;
    }
    HRESULT Drop(IDataObject*, DWORD keys, POINTL point, DWORD* effect) override
    {
        return Note("drop", keys, point, effect);
    }

    // Written back as it is, without being cut to the offered effects, so a test can answer with
    // more than the source allows and see what the drag makes of it.
    DWORD answer = DROPEFFECT_MOVE;

private:
    // The effect is both input and output: on entry it holds what is offered, so it has to be
    // logged before the answer overwrites it. A move over the top target reads "top over L 20,20
    // offered 3".
    HRESULT Note(const char* what, DWORD keys, POINTL point, DWORD* effect)
    {
        g_calls.push_back(m_name + " " + what + " " + Keys(keys) + " " + std::to_string(point.x) +
                          "," + std::to_string(point.y) + " offered " + std::to_string(*effect));
        *effect = answer;
        return S_OK;
    }

    std::string m_name;
};

// Decides when the drag ends: Escape cancels it, otherwise it goes on while the left button is
// down and drops once the button is up. Right button and modifier keys play no part in the
// decision.
class Source final : public Recorder<IDropSource>
{
public:
    HRESULT QueryContinueDrag(BOOL escape, DWORD keys) override
    {
        // The call is logged before the decision, so the log also holds the one that ends the
        // drag, such as "continue -" for a release with no key held.
        g_calls.push_back(std::string("continue ") + (escape ? "escape " : "") + Keys(keys));
        if (escape)
        {
            return DRAGDROP_S_CANCEL;
        }
        return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT GiveFeedback(DWORD effect) override
    {
        g_calls.push_back("feedback " + std::to_string(effect));
        // Leaves the pointer to the drag, which is what lets the tests check for the arrow and the
        // no-drop cursor.
        return DRAGDROP_S_USEDEFAULTCURSORS;
    }
};

// A data object the drag only passes along.
class Data final : public Recorder<IDataObject>
{
public:
    // No format can be fetched, so nothing these tests check can come from the contents of the
    // data; only the identity and the reference count of the object matter.
    HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC*) override { return DV_E_FORMATETC; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override
    {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
};

// Steps that the window procedure runs, picked by the wParam of a WM_APP message. Drag puts the
// call of DoDragDrop at index 0, and the steps given to Then follow from index 1. Their captures
// refer to locals, so they are good only while that Drag call runs.
std::vector<std::function<void()>> g_probes;

// Turns a posted WM_APP into a call of a test's step. Since the message is dispatched by whichever
// loop is running, a step queued among the input runs inside the drag's own loop. The steps are
// all stored before the first one is dispatched, so the vector does not grow while an entry is
// executing.
LRESULT Probe(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP)
    {
        g_probes[wParam]();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The static makes the registration happen once per process, however many tests ask for the class.
// A failed registration gives null each time, which SetUp turns into a fatal failure.
LPCWSTR TestClass()
{
    static const bool registered = []
    {
        WNDCLASSEXW info;
        info.lpszClassName = u"DragTestWindow";
        info.lpfnWndProc = &Probe;
        return RegisterClassExW(&info) != 0;
    }();
    return registered ? u"DragTestWindow" : nullptr;
}

// A top-level window of the left and right children, the right one
// registered, beside another top-level window that has no target.
class DragDrop : public ::testing::Test
{
protected:
    // The layout fixes the screen points the tests expect: left covers x 0 to 149, right 150 to
    // 299, and other starts at 400. The point 10,10 in right is therefore 160,10 on the screen.
    // The top window is registered as well, and left is not, so a drag over left shows the search
    // going up to the parent.
    void SetUp() override
    {
        EnsureUiApplication();
        ASSERT_NE(TestClass(), nullptr);
        g_calls.clear();
        top = CreateWindowExW(0, TestClass(), u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                              nullptr, nullptr, nullptr);
        left = CreateWindowExW(0, TestClass(), u"", WS_CHILD | WS_VISIBLE, 0, 0, 150, 200, top,
                               nullptr, nullptr, nullptr);
        right = CreateWindowExW(0, TestClass(), u"", WS_CHILD | WS_VISIBLE, 150, 0, 150, 200, top,
                                nullptr, nullptr, nullptr);
        other = CreateWindowExW(0, TestClass(), u"", WS_POPUP | WS_VISIBLE, 400, 0, 100, 100,
                                nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(RegisterDragDrop(top, &topTarget), S_OK);
        ASSERT_EQ(RegisterDragDrop(right, &rightTarget), S_OK);
    }

    // The registrations are taken back while the windows still exist. Destroying top takes left
    // and right with it, so they need no call of their own.
    void TearDown() override
    {
        RevokeDragDrop(top);
        RevokeDragDrop(right);
        DestroyWindow(other);
        DestroyWindow(top);
    }

    // Runs a step inside the drag, in its turn among the input.
    void Then(std::function<void()> step)
    {
        // Only queues the step. It is posted when Drag plays the script, which keeps it in its
        // place between the inputs queued before and after it.
        m_script.push_back(
            [this, step]
            {
                // The step is stored at posting time, not when Then is called, because Drag
                // replaces the whole of g_probes first; an index taken earlier would point to the
                // wrong entry.
                g_probes.push_back(step);
                PostMessageW(top, WM_APP, g_probes.size() - 1, 0);
            });
    }

    // An input record as the display posts it: the client point and the
    // screen point it is at.
    void Input(HWND hwnd, UINT message, WPARAM wParam, POINT client = {})
    {
        // Key messages leave the client point at its default, so their record lies at the window's
        // corner. The expected calls show that the drag does not take its position from them.
        MSG record;
        record.hwnd = hwnd;
        record.message = message;
        record.wParam = wParam;
        record.lParam = MAKELPARAM(static_cast<WORD>(client.x), static_cast<WORD>(client.y));
        record.pt = client;
        // The target calls carry screen points, so the record's pt has to be converted: 12,12 in
        // right becomes 162,12.
        ClientToScreen(hwnd, &record.pt);
        m_script.push_back([record] { msg::PostMessageRecord(record); });
    }

    void Quit()
    {
        // The exit code is arbitrary; the tests look only at whether WM_QUIT comes out of the
        // outer loop.
        m_script.push_back([] { msg::PostQuitMessage(3); });
    }

    // The drag starts where the message it starts from was, as a drag
    // from a mouse move does; what the script posts after it runs it.
    HRESULT Drag(HWND from, POINT client, DWORD okEffects, DWORD& effect)
    {
        // Stays E_FAIL if the starting message never reaches the probe, so such a run cannot pass
        // for a drop or a cancel.
        HRESULT result = E_FAIL;
        g_probes = {[&] { result = DoDragDrop(&data, &source, okEffects, &effect); }};
        MSG start;
        // The message goes to top, whose procedure runs the probe, while its point is taken from
        // the window the drag is meant to start over. Both matter: the first enter call reports
        // that point.
        start.hwnd = top;
        start.message = WM_APP;
        start.pt = client;
        ClientToScreen(from, &start.pt);
        msg::PostMessageRecord(start);
        // The whole script is posted before anything is dispatched. DoDragDrop starts from the
        // first message and finds all the input already waiting, so its nested loop has something
        // to end on.
        for (const auto& post : m_script)
        {
            post();
        }
        // Emptied for the next drag, as some tests call Drag once per case on the same fixture.
        m_script.clear();
        quitSeen = false;
        MSG msg;
        // Peeking ends the loop once the queue is empty, where a blocking wait would hang the
        // test. It runs whatever the drag left behind, including a WM_QUIT posted again.
        while (msg::PeekMessageW(&msg, nullptr, 0, 0, msg::PM_REMOVE))
        {
            if (msg.message == WM_QUIT)
            {
                quitSeen = true;
                break;
            }
            msg::DispatchMessageW(&msg);
        }
        return result;
    }

    corvana::testing::ScopedRoot root;
    Target topTarget{"top"};
    Target rightTarget{"right"};
    Source source;
    Data data;
    HWND top = nullptr;
    HWND left = nullptr;
    HWND right = nullptr;
    HWND other = nullptr;
    bool quitSeen = false;

private:
    // Posts held back until the start message is in the queue; posted directly, they would be
    // dispatched before the drag began.
    std::vector<std::function<void()>> m_script;
};

TEST_F(DragDrop, TheTargetUnderThePointerIsToldWhereTheDragIsAndTakesTheDrop)
{
    // The drag starts with the keys as the last input left them.
    DWORD now = 0;
    for (const auto& [key, bit] :
         {std::pair{VK_LBUTTON, DWORD(MK_LBUTTON)}, std::pair{VK_SHIFT, DWORD(MK_SHIFT)},
          std::pair{VK_CONTROL, DWORD(MK_CONTROL)}, std::pair{VK_MENU, MK_ALT}})
    {
        // A negative state has the high bit set, which means the key is down.
        now |= GetKeyState(key) < 0 ? bit : 0;
    }
    // An I-beam is neither the arrow nor the no-drop cursor, so the test can tell the drag's
    // pointer from the one that was there before it.
    const HCURSOR before = SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
    std::vector<HCURSOR> cursors;
    Input(left, WM_MOUSEMOVE, MK_LBUTTON, POINT{20, 20});
    Input(right, WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, POINT{10, 10});
    Input(right, WM_KEYDOWN, VK_CONTROL);
    Then([&] { cursors.push_back(GetCursor()); });
    Input(right, WM_KEYUP, VK_CONTROL);
    Input(right, WM_KEYDOWN, 'X'); // other keys change nothing
    Input(right, WM_LBUTTONUP, MK_SHIFT, POINT{12, 12});
    // The answer is 1 | 4 and the source allows 2 | 1, which leaves 1: hence "feedback 1" over the
    // top window although the target also asked for a link.
    topTarget.answer = DROPEFFECT_COPY | DROPEFFECT_LINK; // cut to what the source allows
    rightTarget.answer = DROPEFFECT_MOVE;
    // A value the drag would not produce, so the check below proves that the result was written.
    DWORD effect = 99;
    EXPECT_EQ(Drag(left, POINT{10, 10}, DROPEFFECT_MOVE | DROPEFFECT_COPY, effect),
              DRAGDROP_S_DROP);
    EXPECT_EQ(effect, DROPEFFECT_MOVE);
    // Each input asks the source first and then tells the target, followed by the feedback.
    // Crossing to right gives a leave and an enter in place of an over. Key changes repeat the
    // last pointer position, 160,10, and the 'X' brings the same over again with the keys
    // unchanged. The release goes straight from "continue S" to the drop, with no over at the new
    // point 162,12.
    const std::vector<std::string> expected = {
        // The left child has no target of its own: its parent's.
        "top enter " + Keys(now) + " 10,10 offered 3",
        "feedback 1",
        "continue L",
        "top over L 20,20 offered 3",
        "feedback 1",
        "continue LS",
        "top leave",
        "right enter LS 160,10 offered 3",
        "feedback 2",
        "continue LSC",
        "right over LSC 160,10 offered 3",
        "feedback 2",
        "continue LS",
        "right over LS 160,10 offered 3",
        "feedback 2",
        "continue LS",
        "right over LS 160,10 offered 3",
        "feedback 2",
        "continue S",
        "right drop S 162,12 offered 3",
    };
    EXPECT_EQ(g_calls, expected);
    ASSERT_EQ(cursors.size(), 1u);
    EXPECT_EQ(cursors[0], LoadCursorW(nullptr, IDC_ARROW)) << "an effect shows the arrow";
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_IBEAM)) << "the drag's pointer goes with it";
    EXPECT_EQ(GetCapture(), nullptr);
    // The cursor outlives the fixture, so the earlier one is put back for the tests that follow.
    SetCursor(before);
}

// A release where no target takes the data tells the target DragLeave:
// beside any target, or over one that would take nothing.
TEST_F(DragDrop, ADropThatNoTargetTakesIsNoDrop)
{
    struct Case
    {
        const char* name;
        HWND window;
        DWORD answer;
        std::vector<std::string> ending;
    };
    // In the first case the move out of right already brings the leave, so the release finds no
    // target to tell. In the second the pointer is still over right, and the leave comes after the
    // source's answer, in the place of a drop.
    const Case cases[] = {
        {"beside the targets", other, DROPEFFECT_MOVE, {"right leave", "feedback 0", "continue -"}},
        {"a target that takes nothing", right, DROPEFFECT_NONE, {"continue -", "right leave"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        g_calls.clear();
        rightTarget.answer = c.answer;
        std::vector<HCURSOR> cursors;
        Input(c.window, WM_MOUSEMOVE, MK_LBUTTON, POINT{5, 5});
        Then([&] { cursors.push_back(GetCursor()); });
        Input(c.window, WM_LBUTTONUP, 0, POINT{5, 5});
        DWORD effect = 99;
        // The source ended the drag by a release, so the result is still DRAGDROP_S_DROP; only the
        // effect of zero says that nothing was taken.
        EXPECT_EQ(Drag(right, POINT{5, 5}, DROPEFFECT_MOVE, effect), DRAGDROP_S_DROP);
        EXPECT_EQ(effect, DROPEFFECT_NONE);
        ASSERT_GE(g_calls.size(), c.ending.size());
        // Just the tail is compared, since the cases differ in how the drag ends and not in how it
        // starts.
        EXPECT_EQ(std::vector<std::string>(g_calls.end() - static_cast<long>(c.ending.size()),
                                           g_calls.end()),
                  c.ending);
        ASSERT_EQ(cursors.size(), 1u);
        EXPECT_EQ(cursors[0], LoadCursorW(nullptr, IDC_NO));
    }
}

// Escape, the pointer taken by another window and WM_QUIT give the drag
// up; the target is told DragLeave. WM_QUIT is posted again for the loop
// outside.
TEST_F(DragDrop, EscapeALostPointerAndQuitGiveTheDragUp)
{
    struct Case
    {
        const char* name;
        std::function<void()> input;
    };
    // Each input is a function because Drag empties the script: it has to queue its step anew
    // within its own case. The capture is taken by a step inside the drag, as doing it beforehand
    // would not take the pointer away from a running drag.
    const Case cases[] = {
        {"escape", [&] { Input(right, WM_KEYDOWN, VK_ESCAPE); }},
        {"lost pointer", [&] { Then([&] { SetCapture(other); }); }},
        {"quit", [&] { Quit(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        g_calls.clear();
        rightTarget.answer = DROPEFFECT_MOVE;
        Input(right, WM_MOUSEMOVE, MK_LBUTTON, POINT{5, 5});
        c.input();
        DWORD effect = 99;
        EXPECT_EQ(Drag(right, POINT{5, 5}, DROPEFFECT_MOVE, effect), DRAGDROP_S_CANCEL);
        EXPECT_EQ(effect, DROPEFFECT_NONE);
        ASSERT_FALSE(g_calls.empty());
        EXPECT_EQ(g_calls.back(), "right leave");
        if (std::string(c.name) == "escape")
        {
            EXPECT_NE(std::find(g_calls.begin(), g_calls.end(), "continue escape L"),
                      g_calls.end());
        }
        EXPECT_EQ(quitSeen, std::string(c.name) == "quit");
        // In the lost pointer case the other window still holds the capture, which would otherwise
        // carry over into the next drag.
        ReleaseCapture();
    }
}

// The picture given for the data object follows the pointer, cut to what
// is not the key colour, and the target under it is the window below it.
TEST_F(DragDrop, ThePictureFollowsThePointerAndIsLookedThrough)
{
    // Red with a magenta strip on the left.
    auto paint = [&]
    {
        // The bitmap is made compatible with the window's DC and not with the memory DC, which
        // starts out with a monochrome bitmap and would give one without colours.
        HDC screen = GetDC(top);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, 20, 10);
        HDC dc = CreateCompatibleDC(screen);
        HGDIOBJ old = SelectObject(dc, bitmap);
        const RECT all{0, 0, 20, 10};
        const RECT strip{0, 0, 5, 10};
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
        FillRect(dc, &all, red);
        FillRect(dc, &strip, magenta);
        DeleteObject(red);
        DeleteObject(magenta);
        // The bitmap has to be out of the DC before it is handed on, as its next owner will select
        // or delete it.
        SelectObject(dc, old);
        DeleteDC(dc);
        ReleaseDC(top, screen);
        return bitmap;
    };
    SHDRAGIMAGE image;
    image.sizeDragImage = SIZE{20, 10};
    image.ptOffset = POINT{10, 5};
    image.hbmpDragImage = paint();
    image.crColorKey = RGB(255, 0, 255);
    // The handle is kept to show that even a refused call takes the bitmap over: GetObjectW
    // returns 0 for a handle that no longer exists. This is also why each call below paints a new
    // one.
    HBITMAP refused = image.hbmpDragImage;
    EXPECT_EQ(InitializeDragImage(&image, nullptr), E_INVALIDARG);
    BITMAP info{};
    EXPECT_EQ(GetObjectW(refused, sizeof info, &info), 0) << "the bitmap was given away";
    HBITMAP replaced = paint();
    image.hbmpDragImage = replaced;
    ASSERT_EQ(InitializeDragImage(&image, &data), S_OK);
    HBITMAP picture = paint();
    image.hbmpDragImage = picture;
    ASSERT_EQ(InitializeDragImage(&image, &data), S_OK);
    EXPECT_EQ(GetObjectW(replaced, sizeof info, &info), 0) << "a second picture replaces the first";
    EXPECT_EQ(data.refs, 2u) << "the picture waits with its data object";
    EXPECT_EQ(GetDragImageWindow(), nullptr) << "no drag yet";

    std::vector<RECT> places;
    bool shaped = false;
    auto look = [&]
    {
        HWND window = GetDragImageWindow();
        // The assertion leaves only this lambda, not the test; the later check that two places
        // were recorded catches a look that stopped here.
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(IsWindowVisible(window));
        RECT rect{};
        GetWindowRect(window, &rect);
        places.push_back(rect);
        HRGN shape = CreateRectRgn(0, 0, 0, 0);
        // The point 2,5 lies in the magenta strip, x 0 to 4, and must be outside the window's
        // region; 10,5 lies in the red and must be inside. ERROR would mean the window has no
        // region at all.
        shaped = GetWindowRgn(window, shape) != ERROR && !PtInRegion(shape, 2, 5) &&
                 PtInRegion(shape, 10, 5);
        DeleteObject(shape);
    };
    // Queued before any input, so it sees the picture where the drag starts. That is 20,20 in
    // right, or 170,20 on the screen, and less the offset 10,5 the corner is at 160,15.
    Then(look);
    Input(right, WM_MOUSEMOVE, MK_LBUTTON, POINT{40, 30});
    Then(look);
    Input(right, WM_LBUTTONUP, 0, POINT{40, 30});
    DWORD effect = 0;
    // The release at 190,30 falls within the picture's own rectangle, 180,25 to 200,35, so a plain
    // search for the window at that point would find the picture instead of right.
    EXPECT_EQ(Drag(right, POINT{20, 20}, DROPEFFECT_MOVE, effect), DRAGDROP_S_DROP);
    EXPECT_EQ(effect, DROPEFFECT_MOVE) << "the target under the picture took the drop";
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0], (RECT{160, 15, 180, 25})) << "the pointer at the picture's offset";
    EXPECT_EQ(places[1], (RECT{180, 25, 200, 35}));
    EXPECT_TRUE(shaped) << "the key colour cut away";
    EXPECT_EQ(GetDragImageWindow(), nullptr);
    EXPECT_EQ(GetObjectW(picture, sizeof info, &info), 0) << "the drag freed the picture";
    EXPECT_EQ(data.refs, 1u);
}

TEST(DropTargets, AreRegisteredOncePerWindowAndGoWithTheirWindow)
{
    corvana::testing::ScopedRoot root;
    EnsureUiApplication();
    Target target("t");
    HWND hwnd = CreateWindowExW(0, TestClass(), u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(RegisterDragDrop(hwnd, nullptr), E_INVALIDARG);
    EXPECT_EQ(RegisterDragDrop(reinterpret_cast<HWND>(0x7), &target), DRAGDROP_E_INVALIDHWND);
    EXPECT_EQ(RevokeDragDrop(hwnd), DRAGDROP_E_NOTREGISTERED);
    ASSERT_EQ(RegisterDragDrop(hwnd, &target), S_OK);
    EXPECT_EQ(target.refs, 2u) << "the registration holds a reference";
    // A refused second registration must not take a reference, or the one revoke below would leave
    // the target held.
    EXPECT_EQ(RegisterDragDrop(hwnd, &target), DRAGDROP_E_ALREADYREGISTERED);
    EXPECT_EQ(target.refs, 2u);
    EXPECT_EQ(RevokeDragDrop(hwnd), S_OK);
    EXPECT_EQ(target.refs, 1u);
    ASSERT_EQ(RegisterDragDrop(hwnd, &target), S_OK);
    // Destroyed without a revoke, to show that the registration does not outlive its window.
    DestroyWindow(hwnd);
    HWND next = CreateWindowExW(0, TestClass(), u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
    Target other("o");
    ASSERT_EQ(RegisterDragDrop(next, &other), S_OK);
    // The count is read only after another window was registered, so the test does not settle at
    // which moment before that the reference is given up.
    EXPECT_EQ(target.refs, 1u) << "the registration went with its window";
    EXPECT_EQ(RevokeDragDrop(hwnd), DRAGDROP_E_NOTREGISTERED);
    EXPECT_EQ(RevokeDragDrop(next), S_OK);
    DestroyWindow(next);
    Source source;
    DWORD effect = 0;
    EXPECT_EQ(DoDragDrop(nullptr, &source, DROPEFFECT_MOVE, &effect), E_INVALIDARG);
}

TEST(StorageMedia, AreCopiedAndFreedByWhatTheyHold)
{
    corvana::testing::ScopedRoot root;
    EnsureUiApplication();
    // Four bytes hold the three letters and their terminator, so the copy can be compared as a
    // string and its size checked exactly.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    std::memcpy(GlobalLock(block), "abc", 4);
    GlobalUnlock(block);
    // Format 0 is copied as plain memory. With GMEM_FIXED the handle is the address itself, which
    // is why it can be read below without locking.
    HGLOBAL copy = OleDuplicateData(block, 0, GMEM_FIXED);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, block);
    EXPECT_EQ(copy, GlobalLock(copy)) << "a fixed block";
    EXPECT_STREQ(static_cast<const char*>(copy), "abc");
    EXPECT_EQ(GlobalSize(copy), 4u);

    HBITMAP bitmap = CreateBitmap(3, 2, 1, 32, nullptr);
    auto* bitmapCopy = static_cast<HBITMAP>(OleDuplicateData(bitmap, CF_BITMAP, 0));
    ASSERT_NE(bitmapCopy, nullptr);
    BITMAP info{};
    ASSERT_NE(GetObjectW(bitmapCopy, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 3);
    EXPECT_EQ(info.bmHeight, 2);
    EXPECT_EQ(OleDuplicateData(nullptr, 0, 0), nullptr);

    STGMEDIUM medium;
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = block;
    ReleaseStgMedium(&medium);
    // GlobalFree returns the handle when it fails and null when it succeeds, so getting the block
    // back means it was already freed.
    EXPECT_EQ(GlobalFree(block), block) << "freed with its medium";
    EXPECT_EQ(medium.tymed, TYMED_NULL);
    medium.tymed = TYMED_GDI;
    medium.hBitmap = bitmap;
    ReleaseStgMedium(&medium);
    EXPECT_EQ(GetObjectW(bitmap, sizeof info, &info), 0);
    // An owner of the data is released in its place.
    Recorder<IUnknown> owner;
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = copy;
    medium.pUnkForRelease = &owner;
    // Stands for the reference the medium holds: the count goes to 2 here and ReleaseStgMedium
    // brings it back to 1.
    owner.AddRef();
    ReleaseStgMedium(&medium);
    EXPECT_EQ(owner.refs, 1u);
    // Null means this call succeeded, so the block was still there; it also frees the test's copy.
    EXPECT_EQ(GlobalFree(copy), nullptr) << "the owner's block stays";
    DeleteObject(bitmapCopy);
}
} // namespace
} // namespace platform::ui
