/*
 * These tests drive popup windows through real window messages and check what comes back: return
 * values, recorded callbacks, rectangles and painted pixels. A test builds a recording popup, sets
 * the properties that must hold from the start, and calls Show, which returns 0 at once for a
 * modeless window but runs its own message loop for a modal one. Sent messages are handled before
 * the send returns, while timers, posted messages and display clicks need a running loop or a
 * PumpFor call. A modal test therefore does its work in the deferred callback, which runs inside
 * Show and has to bring the loop to an end.
 */
#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNComplexControl.h"
#include "app/ui/controls/CNPanel.h"
#include "app/ui/controls/CNTabCtrl.h"
#include "app/ui/controls/CWindowedControl.h"
#include "app/ui/ownerdrawn/CGridCtrl.h"
#include "app/ui/windows/CPopupWnd.h"
#include "app/ui/windows/tests/demo_support.h"
#include "app/ui/windows/tests/display_click.h"
#include "app/ui/windows/tests/window_test_support.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"

#include <QImage>
#include <array>

namespace
{
using namespace platform::ui;
using toolkit::testing::LoopDeadline;
using toolkit::testing::WindowTest;

// Both records are passed as control type 1. The first gives a working button, while the second
// makes CreateControl answer null, which lets a test watch what a failed creation leaves behind.
const ButtonCreateParams kPush{114, 0, 10, 10, 88, 21, 0};
const ButtonCreateParams kBroken{114, 12, 0, 0, 1, 1, 0};

// Records what reaches the virtual operations.
class TestPopup : public CPopupWnd
{
public:
    // The modeless flag is set here, before a caller can reach Show. A modal popup is simply one
    // where the property was left unset.
    explicit TestPopup(bool modeless = true, CPopupWnd* parent = nullptr,
                       RECT rect = {100, 100, 500, 400})
        : CPopupWnd(parent, &rect, u"test popup", TRUE)
    {
        const BYTE yes = 1;
        if (modeless)
        {
            SetWndProperty(enumWndProp_Modeless, &yes);
        }
    }

    // A callback in init takes precedence over initResult. Answering FALSE makes the set-up fail,
    // and a modal Show then returns -1.
    BOOL OnInitWnd() override
    {
        ++initCalls;
        return init ? init(*this) : initResult;
    }
    // For a modal window this runs while Show is still on the stack, so the callback is where a
    // test can call EndDialog or look at a disabled owner.
    void OnDeferredStart() override
    {
        ++deferredStarts;
        if (deferred)
        {
            deferred(*this);
        }
    }
    bool OnClose() override { return closeAllowed; }
    bool OnCtrlEvent(DWORD id, DWORD_PTR value) override
    {
        // The value is kept as a bare number. Later code may compare it with a handle but must not
        // follow it as a pointer, because what it points to need not outlive the call.
        events.push_back({id, value});
        if (onEvent)
        {
            onEvent(id, value);
        }
        return true;
    }
    bool OnUserMessage(UINT message, WPARAM, LPARAM) override
    {
        userMessages.push_back(message);
        return true;
    }
    bool OnTimer(UINT_PTR id) override
    {
        timers.push_back(id);
        return true;
    }

    // The callbacks mostly capture a test's locals by reference, so those locals have to outlive
    // the window's use of them.
    std::function<BOOL(TestPopup&)> init;
    std::function<void(TestPopup&)> deferred;
    // Sees an event's value while it is valid (during the call).
    std::function<void(DWORD, DWORD_PTR)> onEvent;
    BOOL initResult = TRUE;
    bool closeAllowed = true;
    int initCalls = 0;
    int deferredStarts = 0;
    std::vector<std::pair<DWORD, DWORD_PTR>> events;
    std::vector<UINT> userMessages;
    std::vector<UINT_PTR> timers;
};

using Popup = WindowTest;

TEST_F(Popup, AModelessWindowSetsUpOnCreationAndStartsLater)
{
    TestPopup window;
    ASSERT_EQ(window.Show(), 0);
    EXPECT_EQ(window.initCalls, 1);
    EXPECT_TRUE(window.IsInitialised());
    EXPECT_TRUE(IsWindowVisible(window.GetSafeHwnd()));
    // Show returns before the deferred start has run. It needs the message loop, which the pumping
    // below supplies.
    EXPECT_EQ(window.deferredStarts, 0);
    PumpFor(std::chrono::milliseconds(250));
    EXPECT_EQ(window.deferredStarts, 1); // timer 255 fires once
}

TEST_F(Popup, AModalWindowAnswersWhatItWasEndedWith)
{
    TestPopup window(false);
    // Nothing else in this test ends the loop, so without this callback Show would not return.
    window.deferred = [](TestPopup& w) { w.EndDialog(42); };
    EXPECT_EQ(window.Show(), 42);
    EXPECT_EQ(window.GetSafeHwnd(), nullptr); // the window went with the loop

    TestPopup failing(false);
    // A refused set-up has to return without entering the loop, since no deferred callback is set
    // here that could end it.
    failing.initResult = FALSE;
    EXPECT_EQ(failing.Show(), -1);
    EXPECT_FALSE(failing.IsInitialised());
}

TEST_F(Popup, AModalWindowDisablesItsOwnerWhileItRuns)
{
    TestPopup owner;
    ASSERT_EQ(owner.Show(), 0);
    TestPopup child(false, &owner);
    // It starts as TRUE so that a deferred callback that never ran makes the check below fail
    // instead of passing by accident.
    BOOL ownerEnabled = TRUE;
    child.deferred = [&](TestPopup& w)
    {
        ownerEnabled = IsWindowEnabled(owner.GetSafeHwnd());
        w.EndDialog(0);
    };
    ASSERT_EQ(child.Show(), 0);
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(owner.GetSafeHwnd()));
}

TEST_F(Popup, TheControlTableHoldsTwoHundredFiftySixControls)
{
    TestPopup window;
    ASSERT_EQ(window.Show(), 0);
    // The failed creation still uses up slot 0, so the next control lands in slot 1. Code that
    // walks the table must expect a record whose control is null.
    EXPECT_EQ(window.CreateControl(1, &kBroken, nullptr, 0, 0, 0, &m_resources, nullptr), nullptr);
    ASSERT_NE(window.GetCtrlRecord(0), nullptr); // a record without a control stays
    CBaseControl* next = window.CreateControl(1, &kPush, nullptr, 0, 0, 0, &m_resources, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(window.GetCtrlRecord(1)->pCtrl, next);
    // Slots 0 and 1 are taken, so the 254 calls for i = 2 to 255 bring the table to 256 records.
    // The results are ignored because a call uses up a slot whether or not it yields a control.
    // The next creation must then be refused, even with a good record.
    for (int i = 2; i < 256; ++i)
    {
        window.CreateControl(23, nullptr, nullptr, 0, 0, 0, &m_resources, nullptr);
    }
    EXPECT_EQ(window.CreateControl(1, &kPush, nullptr, 0, 0, 0, &m_resources, nullptr), nullptr);
}

TEST_F(Popup, BindingsStopAtTheFirstEventIdZero)
{
    TestPopup window;
    ASSERT_EQ(window.Show(), 0);
    // The end of the list is marked by a zero in the second field, not the first: {0, 770} counts
    // although it starts with zero, {3, 0} ends the list, and {1, 9} behind it is not read.
    const NotifyBinding bindings[] = {{0, 770}, {2, 5}, {3, 0}, {1, 9}};
    // The cast gives null both for a failed creation and for a control of another class, so the
    // assertion below covers both.
    auto* button = dynamic_cast<CWindowedControl*>(
        window.CreateControl(1, &kPush, bindings, 0, 0, 0, &m_resources, nullptr));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->Notifications(), (NotifyMap{{0, 770}, {2, 5}}));
}

TEST_F(Popup, ControlEventsUserMessagesAndTimersReachTheirOperations)
{
    TestPopup window;
    ASSERT_EQ(window.Show(), 0);
    const NotifyBinding bindings[] = {{0, 770}, {0, 0}};
    CBaseControl* button =
        window.CreateControl(1, &kPush, bindings, 0, 0, 0, &m_resources, nullptr);
    // The click is handled before SendMessageW returns, so the event can be checked without
    // pumping.
    SendMessageW(button->GetSafeHwnd(), BM_CLICK, 0, 0);
    ASSERT_EQ(window.events.size(), 1u);
    EXPECT_EQ(window.events[0].first, 770u);
    HWND hwnd = window.GetSafeHwnd();
    // WM_USER itself does not reach OnUserMessage. The first message expected there is WM_USER +
    // 1, and WM_APP + 3 arrives as well.
    SendMessageW(hwnd, WM_USER, 0, 0);
    SendMessageW(hwnd, WM_USER + 1, 0, 0);
    SendMessageW(hwnd, WM_APP + 3, 0, 0);
    EXPECT_EQ(window.userMessages, (std::vector<UINT>{WM_USER + 1, WM_APP + 3}));
    // A 10 ms timer could tick many times during the 200 ms of pumping, yet one entry is expected.
    // The window's own timer 255 must not show up in the list either.
    SetTimer(hwnd, 7, 10, nullptr);
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(window.timers, (std::vector<UINT_PTR>{7})); // every timer fires once
}

// A grid's event carries a pointer to its record: the window reads the
// clicked cell from it. The click comes from the display as a user's would.
TEST_F(Popup, AGridCellClickReachesTheWindowWithItsCell)
{
    TestPopup window(true, nullptr, RECT{40, 30, 360, 230});
    const BYTE yes = 1;
    window.SetWndProperty(enumWndProp_NoFrame, &yes);
    const ComplexCtrlCreateParams record{10, 10, 280, 160, 7, 24};
    const NotifyBinding bindings[] = {{1, 41}, {0, 0}};
    CBaseControl* grid = nullptr;
    // The grid is made during set-up, inside Show, and a failed creation is turned into a failed
    // set-up.
    window.init = [&](TestPopup& w)
    {
        grid =
            w.CreateControl(enumCtrlType_Grid, &record, bindings, 0, 0, 0, &m_resources, nullptr);
        return grid ? TRUE : FALSE;
    };
    ASSERT_EQ(window.Show(), 0);
    ASSERT_NE(grid, nullptr);
    // The last three arguments are what the click has to report: row 2, column 1, key 66.
    toolkit::testing::FillGridWithBox(*grid, 3, 4, 80, 2, 1, 66);
    std::vector<std::array<INT, 3>> cells;
    // The handler is attached after the grid was filled, so events from set-up are not collected.
    // It copies the three numbers out during the call because the record is not kept.
    window.onEvent = [&](DWORD id, DWORD_PTR value)
    {
        if (id == 41)
        {
            const auto* event = reinterpret_cast<const GridCellEvent*>(value);
            cells.push_back({event->nRow, event->nColumn, event->nKey});
        }
    };

    // The box's middle on the screen.
    HWND hosted = GetWindow(grid->GetSafeHwnd(), GW_CHILD);
    // LVM_GETSUBITEMRECT reads its input from the rectangle it later overwrites: left holds the
    // kind of bounds wanted and top the sub-item's number, here 1. The row, 2, travels in wParam.
    // The fields must therefore be set again before each request.
    RECT cell{LVIR_BOUNDS, 1, 0, 0};
    SendMessageW(hosted, LVM_GETSUBITEMRECT, 2, reinterpret_cast<LPARAM>(&cell));
    POINT at{cell.left + 8, cell.top + 8};
    // The cell's rectangle is in the list's client coordinates, while the click is made at a point
    // on the screen.
    ClientToScreen(hosted, &at);
    toolkit::testing::ClickOnDisplay(at);
    // The click comes in through the message queue, so nothing is recorded until the loop has run.
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(cells, (std::vector<std::array<INT, 3>>{{2, 1, 66}}));
}

// A person's press and release over a button, and the space bar on it.
void ClickAndSpace(HWND button)
{
    // Point (4, 4) lies inside the 88 by 21 button for both press and release. A standard push
    // button reports its click on the release, so leaving out either half of a pair would give no
    // event.
    SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    SendMessageW(button, WM_KEYDOWN, VK_SPACE, 0);
    SendMessageW(button, WM_KEYUP, VK_SPACE, 0);
}

// A button's command reaches the window's event handler whether the button
// lies on the window, was made straight into a panel (as the main window's
// Sync and Menu buttons are) or was handed to a panel or a tab page: by a
// click, by the space bar and by Enter while it has the focus.
TEST_F(Popup, AButtonMadeIntoAPanelReachesTheWindow)
{
    enum class Where
    {
        Window,
        MadeIntoPanel,
        HostedByPanel,
        HostedByTabPage,
    };
    // Each round builds a fresh window, so events and table slots from one placement cannot leak
    // into the next.
    for (Where where :
         {Where::Window, Where::MadeIntoPanel, Where::HostedByPanel, Where::HostedByTabPage})
    {
        SCOPED_TRACE(static_cast<int>(where));
        TestPopup window;
        ASSERT_EQ(window.Show(), 0);
        const PanelCreateParams panelRecord{1, 0xFFFFFF, 0xFFFFFF, 0, 0, 300, 200, 0};
        CBaseControl* panel = window.CreateControl(enumCtrlType_Panel, &panelRecord, nullptr, 0, 0,
                                                   0, &m_resources, nullptr);
        ASSERT_NE(panel, nullptr);
        const TabCtrlCreateParams<1> tabRecord{{0, 0, 300, 200, 1}, {114}};
        CBaseControl* tabs = where == Where::HostedByTabPage
                                 ? window.CreateControl(enumCtrlType_TabCtrl, &tabRecord, nullptr,
                                                        0, 0, 0, &m_resources, nullptr)
                                 : nullptr;
        const NotifyBinding bindings[] = {{0, 770}, {0, 0}};
        // The last argument names the window the button is made in. Null puts it on the popup
        // itself, which is also where the two hosted cases start before they are handed over.
        CBaseControl* button =
            window.CreateControl(1, &kPush, bindings, 0, 0, 0, &m_resources,
                                 where == Where::MadeIntoPanel ? panel->GetSafeHwnd() : nullptr);
        ASSERT_NE(button, nullptr);
        if (where == Where::HostedByPanel)
        {
            // The host record carries the control together with its position and size in the
            // panel. The popup that created the button must still get its events after the move.
            const PanelHostValue host{button, 10, 10, 88, 21};
            ASSERT_EQ(panel->SetProperty(enumPanelProp_HostWindow, &host, 0), S_OK);
        }
        if (where == Where::HostedByTabPage)
        {
            ASSERT_NE(tabs, nullptr);
            const TabPageHostValue host{0, button, 10, 30, 88, 21};
            ASSERT_EQ(tabs->SetProperty(enumTabCtrlProp_Page, &host, 0), S_OK);
        }
        ClickAndSpace(button->GetSafeHwnd());
        // Enter goes to the window that has the focus, so the focus has to be set before the key
        // is pressed.
        SetFocus(button->GetSafeHwnd());
        PressKey(VK_RETURN);
        // The event's value is the button's window handle. Exactly three equal entries are
        // expected, for the click, the space bar and Enter, so a command delivered twice fails as
        // surely as one that was lost.
        const std::pair<DWORD, DWORD_PTR> pressed{
            770, reinterpret_cast<DWORD_PTR>(button->GetSafeHwnd())};
        EXPECT_EQ(window.events,
                  (std::vector<std::pair<DWORD, DWORD_PTR>>{pressed, pressed, pressed}));
    }
}

TEST_F(Popup, EscapeNeverClosesAPopup)
{
    TestPopup window;
    ASSERT_EQ(window.Show(), 0);
    MSG escape;
    escape.hwnd = window.GetSafeHwnd();
    escape.message = WM_KEYDOWN;
    escape.wParam = VK_ESCAPE;
    // TRUE means the message was used up and goes no further, so Escape never reaches the code
    // that would close a dialog. Another key, such as 'A' below, must give FALSE so that it is
    // still dispatched.
    EXPECT_TRUE(window.PreTranslateMessage(&escape));
    escape.wParam = 'A';
    EXPECT_FALSE(window.PreTranslateMessage(&escape));
}

TEST_F(Popup, OnlyTheMainWindowsCloseEndsTheProgram)
{
    // The main window: a popup window with neither parent nor owner.
    TestPopup main;
    ASSERT_EQ(main.Show(), 0);
    SendMessageW(main.GetSafeHwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(QuitPosted());

    TestPopup top;
    ASSERT_EQ(top.Show(), 0);
    TestPopup child(false, &top);
    // The close is posted, not sent, so the modal loop itself picks it up after the callback has
    // returned. An accepted close makes Show answer 0.
    child.deferred = [](TestPopup& w) { PostMessageW(w.GetSafeHwnd(), WM_CLOSE, 0, 0); };
    {
        // Show blocks, so the deadline has to exist before the call. The inner scope ties it to
        // this one loop.
        LoopDeadline deadline(child);
        EXPECT_EQ(child.Show(), 0);
    }
    // Made without a parent but owned by the window that was active.
    SetActiveWindow(top.GetSafeHwnd());
    TestPopup owned(false);
    owned.deferred = [](TestPopup& w) { PostMessageW(w.GetSafeHwnd(), WM_CLOSE, 0, 0); };
    {
        LoopDeadline deadline(owned);
        EXPECT_EQ(owned.Show(), 0);
    }
    // Neither the child with a parent nor the window that merely has an owner may post a quit when
    // it closes.
    EXPECT_FALSE(QuitPosted());
}

TEST_F(Popup, ARefusedCloseLeavesTheWindowAndItsLoopRunning)
{
    TestPopup modeless;
    modeless.closeAllowed = false;
    ASSERT_EQ(modeless.Show(), 0);
    SendMessageW(modeless.GetSafeHwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(modeless.GetSafeHwnd()));
    EXPECT_FALSE(QuitPosted());

    TestPopup owner;
    ASSERT_EQ(owner.Show(), 0);
    TestPopup modal(false, &owner);
    modal.closeAllowed = false;
    bool stayed = false;
    bool ownerDisabled = false;
    modal.deferred = [&](TestPopup& w)
    {
        // Sending the message means the refusal has already happened when the next line looks at
        // the window.
        SendMessageW(w.GetSafeHwnd(), WM_CLOSE, 0, 0);
        // Both states are captured inside the loop, because the window is gone and the owner
        // enabled again once Show has returned.
        stayed = IsWindow(w.GetSafeHwnd()) && IsWindowVisible(w.GetSafeHwnd());
        ownerDisabled = !IsWindowEnabled(owner.GetSafeHwnd());
        // The result 7 shows that the loop outlived the refused close: an accepted one would have
        // made Show answer 0.
        w.EndDialog(7);
    };
    LoopDeadline deadline(modal);
    EXPECT_EQ(modal.Show(), 7);
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(owner.GetSafeHwnd()));
    EXPECT_FALSE(QuitPosted());
}

TEST_F(Popup, AModalWindowDestroyedUnderItsLoopEndsItAndFreesItsOwner)
{
    TestPopup owner;
    ASSERT_EQ(owner.Show(), 0);
    TestPopup modal(false, &owner);
    // The window is destroyed without EndDialog, so no result was ever given. Show must notice
    // this, leave its loop with -1 and enable the owner again, or the owner would stay unusable.
    modal.deferred = [](TestPopup& w) { w.DestroyWindow(); };
    LoopDeadline deadline(modal);
    EXPECT_EQ(modal.Show(), -1);
    EXPECT_EQ(modal.GetSafeHwnd(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(owner.GetSafeHwnd()));
}

TEST_F(Popup, SizingKeepsTheMinimumFromTheDraggedEdge)
{
    TestPopup window;
    // The property takes two INTs, width first and then height.
    const INT minimum[2] = {654, 526};
    window.SetWndProperty(enumWndProp_MinSize, minimum);
    ASSERT_EQ(window.Show(), 0);
    struct Case
    {
        WPARAM edge;
        RECT proposed;
        RECT expected;
    };
    // The edge being dragged gives way and the opposite one stays put. From the top left, 1654 -
    // 654 = 1000 and 1326 - 526 = 800 become the new left and top. Dragging the right edge
    // corrects the width alone, so a height of 400 stays although it is below 526. Dragging the
    // top gives 400 - 526 = -126, and a negative position is allowed.
    const Case cases[] = {{WMSZ_TOPLEFT, {1154, 926, 1654, 1326}, {1000, 800, 1654, 1326}},
                          {WMSZ_BOTTOMRIGHT, {0, 0, 500, 400}, {0, 0, 654, 526}},
                          {WMSZ_RIGHT, {0, 0, 500, 400}, {0, 0, 654, 400}},
                          {WMSZ_TOP, {0, 0, 900, 400}, {0, -126, 900, 400}}};
    for (const Case& c : cases)
    {
        RECT rect = c.proposed;
        // The rectangle is both input and output: the window corrects it in place through the
        // pointer in lParam.
        SendMessageW(window.GetSafeHwnd(), WM_SIZING, c.edge, reinterpret_cast<LPARAM>(&rect));
        EXPECT_EQ(rect, c.expected) << c.edge;
    }
}

TEST_F(Popup, AnchoredControlsFollowTheRightAndBottomEdges)
{
    TestPopup window(true, nullptr, RECT{0, 0, 400, 300});
    const BYTE yes = 1;
    // Without a frame the client area is as large as the window, which lets the checks below use
    // 500 and 350 directly.
    window.SetWndProperty(enumWndProp_NoFrame, &yes);
    ASSERT_EQ(window.Show(), 0);
    const ButtonCreateParams left{114, 0, 10, 10, 50, 20, 0};
    const ButtonCreateParams moving{114, 0, 300, 250, 60, 20, 0};
    // With kAnchorRight alone the left edge stays and the control stretches: x remains 10 and the
    // right edge moves to 500 - 20 = 480, so the width grows from 50 to 470.
    CBaseControl* stretched =
        window.CreateControl(1, &left, nullptr, kAnchorRight, 20, 0, &m_resources, nullptr);
    // The keep flags turn stretching into moving: the size stays 60 by 20 and the position becomes
    // x = 500 - 20 - 60 = 420 and y = 350 - 30 - 20 = 300. The gaps come from the arguments 20 and
    // 30, not from the starting position, where the right gap was 40.
    CBaseControl* moved = window.CreateControl(
        1, &moving, nullptr, kAnchorRight | kKeepWidth | kAnchorBottom | kKeepHeight, 20, 30,
        &m_resources, nullptr);
    MoveWindow(window.GetSafeHwnd(), 0, 0, 500, 350, TRUE);
    // The property writes four INTs through the pointer, so the order of these fields matters.
    struct Box
    {
        INT x, y, cx, cy;
    };
    Box a{};
    Box b{};
    EXPECT_EQ(stretched->GetProperty(enumButtonProp_Rect, &a, 0), S_OK);
    EXPECT_EQ(moved->GetProperty(enumButtonProp_Rect, &b, 0), S_OK);
    EXPECT_EQ(a.x, 10);
    EXPECT_EQ(a.x + a.cx, 500 - 20);
    EXPECT_EQ(b.cx, 60);
    EXPECT_EQ(b.x + b.cx, 500 - 20);
    EXPECT_EQ(b.cy, 20);
    EXPECT_EQ(b.y + b.cy, 350 - 30);
}

TEST_F(Popup, WindowPropertiesAndTheirRefusals)
{
    TestPopup window;
    COLORREF colour = 0;
    // The window has not been shown, so properties must be readable and writable before a handle
    // exists.
    EXPECT_TRUE(window.GetWndProperty(enumWndProp_BkColor, &colour));
    EXPECT_EQ(colour, 0xF0F0F0u);
    const COLORREF white = 0xFFFFFF;
    EXPECT_TRUE(window.SetWndProperty(enumWndProp_BkColor, &white));
    window.GetWndProperty(enumWndProp_BkColor, &colour);
    EXPECT_EQ(colour, 0xFFFFFFu);
    // These ids are refused even though the value pointer is valid. The two checks after the loop
    // cover the other kind of refusal, a null pointer.
    for (INT id : {0, 5, 18})
    {
        EXPECT_FALSE(window.SetWndProperty(id, &white)) << id;
    }
    EXPECT_FALSE(window.SetWndProperty(enumWndProp_NoOp, nullptr));
    EXPECT_FALSE(window.GetWndProperty(enumWndProp_BkColor, nullptr));
    EXPECT_TRUE(window.GetWndProperty(9, &colour));
}

TEST_F(Popup, TheSystemMenuIsTrimmedToTheFrameOptions)
{
    TestPopup window;
    ASSERT_EQ(window.Show(), 0);
    // FALSE asks for the window's own copy of the menu. The same handle is read again after the
    // property change below, so the entry has to be removed from this menu in place.
    HMENU menu = GetSystemMenu(window.GetSafeHwnd(), FALSE);
    for (UINT command : {SC_MINIMIZE, SC_RESTORE, SC_MAXIMIZE, SC_SIZE})
    {
        // GetMenuState answers 0xFFFFFFFF, that is -1, when the menu has no such entry. A greyed
        // entry would give a different value, so this checks for removal.
        EXPECT_EQ(GetMenuState(menu, command, MF_BYCOMMAND), 0xFFFFFFFFu) << command;
    }
    EXPECT_NE(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), 0xFFFFFFFFu);
    const BYTE yes = 1;
    window.SetWndProperty(enumWndProp_NoClose, &yes);
    EXPECT_EQ(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), 0xFFFFFFFFu);
}

TEST_F(Popup, CoveringGreysTheControlsAndAWindowWithoutHandleIsLeftAlone)
{
    // This popup was never shown and has no handle. Covering it, or a null pointer, must simply do
    // nothing.
    TestPopup none;
    CPopupWnd::SetCovered(&none, TRUE);
    CPopupWnd::SetCovered(nullptr, TRUE);
    TestPopup window(true, nullptr, RECT{0, 0, 200, 100});
    const BYTE yes = 1;
    window.SetWndProperty(enumWndProp_NoFrame, &yes);
    ASSERT_EQ(window.Show(), 0);
    const PanelCreateParams red{1, RGB(255, 0, 0), 0, 0, 0, 50, 50, 1};
    window.CreateControl(23, &red, nullptr, 0, 0, 0, &m_resources, nullptr);
    CPopupWnd::SetCovered(&window, TRUE);
    // Covering paints the controls in grey by brightness: pure red becomes 0.299 * 255, about 76,
    // in each channel. Uncovering has to bring the real colour back.
    EXPECT_EQ(RenderWindow(window.GetSafeHwnd()).pixelColor(10, 10), QColor(76, 76, 76));
    CPopupWnd::SetCovered(&window, FALSE);
    EXPECT_EQ(RenderWindow(window.GetSafeHwnd()).pixelColor(10, 10), QColor(255, 0, 0));
}

struct BackgroundCase
{
    // It becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    DWORD style;
    int width;
    int height;
    std::vector<std::pair<QPoint, QColor>> pixels;
};

class Backgrounds : public Popup, public testing::WithParamInterface<BackgroundCase>
{
};

constexpr COLORREF kC1 = RGB(255, 0, 0);
constexpr COLORREF kC2 = RGB(0, 255, 0);
constexpr COLORREF kC3 = RGB(0, 0, 255);
constexpr COLORREF kC4 = RGB(255, 255, 0);

TEST_P(Backgrounds, PaintTheirStyle)
{
    const BackgroundCase& c = GetParam();
    TestPopup window(true, nullptr, RECT{0, 0, c.width, c.height});
    const BYTE yes = 1;
    window.SetWndProperty(enumWndProp_NoFrame, &yes);
    // The property takes four colours at once. Styles 1, 3 and 4 show the first and the last of
    // them, while style 6 uses the first pair for the left half and the second pair for the right.
    const COLORREF gradient[4] = {kC1, kC2, kC3, kC4};
    window.SetWndProperty(enumWndProp_Gradient, gradient);
    window.SetWndProperty(enumWndProp_BkStyle, &c.style);
    ASSERT_EQ(window.Show(), 0);
    QImage image = RenderWindow(window.GetSafeHwnd());
    for (const auto& [point, colour] : c.pixels)
    {
        EXPECT_EQ(image.pixelColor(point), colour) << point.x() << "," << point.y();
    }
}

// Odd sizes pin down the rounding of the split: 201 / 2 = 100, so row 99 has the first colour and
// row 100 the last. Gradients divide by the full length and cut off fractions, so the end colour
// is not quite reached. At column 199 of a 200-wide half, red is 255 / 200 = 1 and green is 255 *
// 199 / 200 = 253. In the vertical case, row 255 of 256 gives green 255 * 255 / 256 = 254.
INSTANTIATE_TEST_SUITE_P(Styles, Backgrounds,
                         testing::Values(BackgroundCase{"TopAndBottom",
                                                        3,
                                                        300,
                                                        201,
                                                        {{{5, 0}, QColor(255, 0, 0)},
                                                         {{5, 99}, QColor(255, 0, 0)},
                                                         {{5, 100}, QColor(255, 255, 0)},
                                                         {{5, 200}, QColor(255, 255, 0)}}},
                                         BackgroundCase{"LeftAndRight",
                                                        4,
                                                        301,
                                                        200,
                                                        {{{149, 5}, QColor(255, 0, 0)},
                                                         {{150, 5}, QColor(255, 255, 0)},
                                                         {{300, 5}, QColor(255, 255, 0)}}},
                                         BackgroundCase{"SplitHorizontalGradients",
                                                        6,
                                                        400,
                                                        300,
                                                        {{{0, 150}, QColor(255, 0, 0)},
                                                         {{199, 10}, QColor(1, 253, 0)},
                                                         {{200, 290}, QColor(0, 0, 255)},
                                                         {{399, 10}, QColor(253, 253, 1)}}},
                                         BackgroundCase{"VerticalGradient",
                                                        1,
                                                        100,
                                                        256,
                                                        {{{50, 0}, QColor(255, 0, 0)},
                                                         {{50, 255}, QColor(255, 254, 0)}}}),
                         [](const testing::TestParamInfo<BackgroundCase>& info)
                         { return info.param.name; });

TEST_F(Popup, AFreshWindowKeepsTheDefaultEraseAndAColourFillsAll)
{
    TestPopup fresh(true, nullptr, RECT{0, 0, 50, 50});
    const BYTE yes = 1;
    fresh.SetWndProperty(enumWndProp_NoFrame, &yes);
    ASSERT_EQ(fresh.Show(), 0);
    // The background colour property reads 0xF0F0F0 on a new window, but that default is not
    // painted until a colour or style has been set.
    EXPECT_EQ(RenderWindow(fresh.GetSafeHwnd()).pixelColor(25, 25),
              QColor(255, 255, 255)); // its class's white

    TestPopup coloured(true, nullptr, RECT{0, 0, 50, 50});
    coloured.SetWndProperty(enumWndProp_NoFrame, &yes);
    const COLORREF teal = RGB(0, 128, 128);
    coloured.SetWndProperty(enumWndProp_BkColor, &teal);
    ASSERT_EQ(coloured.Show(), 0);
    QImage image = RenderWindow(coloured.GetSafeHwnd());
    // The two opposite corners show that the fill reaches the whole 50 by 50 area.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 128, 128));
    EXPECT_EQ(image.pixelColor(49, 49), QColor(0, 128, 128));

    // Growing past the back buffer paints the new area as well.
    MoveWindow(coloured.GetSafeHwnd(), 0, 0, 51, 51, TRUE);
    // Pixel (50, 50) did not exist at the old size, whose last pixel was (49, 49), so a buffer
    // kept at the old size would fail here.
    EXPECT_EQ(RenderWindow(coloured.GetSafeHwnd()).pixelColor(50, 50), QColor(0, 128, 128));
}
} // namespace
