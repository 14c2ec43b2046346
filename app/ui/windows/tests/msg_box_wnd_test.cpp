/*
 * Checks the message box from outside, as a user meets it: its layout, its answers to buttons,
 * keys, closing and the session's end, and its link. ShowModal does not return until the box ends,
 * so ShowAndCheck first schedules the check, which finds the running box by its caption, inspects
 * its child windows and has to end it. The answer is then read from the box object with GetResult.
 * Controls are found by window class: the button panel is the child of class CorvanaWindow, while
 * message, link and icon are static controls told apart by their order.
 */
#include "app/ui/windows/CMsgBoxWnd.h"
#include "app/ui/windows/tests/window_test_support.h"
#include "platform/ui/controls/standard.h"

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

namespace
{
using namespace platform::ui;
using toolkit::testing::WindowTest;

// A child window's rectangle in its parent's client coordinates.
RECT Placement(HWND hwnd)
{
    RECT rect;
    GetWindowRect(hwnd, &rect);
    POINT origin{rect.left, rect.top};
    ScreenToClient(GetParent(hwnd), &origin);
    return RECT{origin.x, origin.y, origin.x + rect.right - rect.left,
                origin.y + rect.bottom - rect.top};
}

std::vector<HWND> Children(HWND parent)
{
    std::vector<HWND> children;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    {
        children.push_back(child);
    }
    return children;
}

HWND ChildOfClass(HWND parent, LPCWSTR className, int index = 0)
{
    for (HWND child : Children(parent))
    {
        WCHAR name[32];
        GetClassNameW(child, name, 32);
        // The index goes down only on a child of the class, since && stops before it otherwise:
        // index 1 passes over the first match and returns the second.
        if (std::u16string_view(name) == className && index-- == 0)
        {
            return child;
        }
    }
    return nullptr;
}

class MessageBox : public WindowTest
{
protected:
    MsgBoxParams Params()
    {
        // Zeroed first, because InitMsgBoxParams leaves some fields alone, such as the owner.
        MsgBoxParams params{};
        InitMsgBoxParams(&params);
        params.pResModule = &m_resources;
        return params;
    }
    // The boxes of this fixture must bear exactly this caption; with another one the check would
    // not find them.
    static HWND TheBox() { return FindWindowW(u"CorvanaDialog", u"caption"); }
    // Shows the box and, once it runs, hands it to the check.
    INT_PTR ShowAndCheck(CMsgBoxWnd& box, std::function<void(HWND)> check)
    {
        // Must come before ShowModal, which blocks. A failed assertion leaves only this callback,
        // so the box then stays open until something else ends it.
        After(150,
              [check]
              {
                  HWND hwnd = TheBox();
                  ASSERT_NE(hwnd, nullptr);
                  check(hwnd);
              });
        return box.ShowModal();
    }
    // Sent, not posted, so the box has dealt with the event when this returns.
    static void Event(HWND box, DWORD id) { SendMessageW(box, WM_TSY_CONTROL_EVENT, id, 0); }
};

TEST(MsgBoxParams, DefaultsAndANullRecord)
{
    EXPECT_EQ(InitMsgBoxParams(nullptr), nullptr);
    MsgBoxParams params{};
    params.hOwner = reinterpret_cast<HWND>(0x1234);
    InitMsgBoxParams(&params);
    EXPECT_EQ(params.hOwner, reinterpret_cast<HWND>(0x1234));
    EXPECT_EQ(params.dwButtons, 0u);
    EXPECT_EQ(params.dwStyleFlags, 4u);
    EXPECT_EQ(params.nWidth, 370);
    EXPECT_EQ(params.nHeight, 230);
    EXPECT_EQ(params.clrLink, 0xE8A200u);
    EXPECT_EQ(params.dwLinkStyle, 0x10000u);
}

// A box's buttons from left to right.
std::vector<HWND> ButtonsLeftToRight(HWND box)
{
    // The panel's children come in window order, which need not be their order on the screen, so
    // they are sorted by their left edge.
    std::vector<HWND> buttons = Children(ChildOfClass(box, u"CorvanaWindow"));
    std::sort(buttons.begin(), buttons.end(),
              [](HWND a, HWND b) { return Placement(a).left < Placement(b).left; });
    return buttons;
}

// The defaults with a message that fills the box's place (five lines or
// more); a shorter one makes the box shorter, its layout otherwise alike.
TEST_F(MessageBox, DefaultLayout)
{
    MsgBoxParams params = Params();
    const std::u16string full = u"A message\nof\nfive\nlines\nor\nmore\nlines.";
    CMsgBoxWnd box(&params, u"caption", full.c_str());
    ShowAndCheck(box,
                 [&](HWND hwnd)
                 {
                     RECT client;
                     GetClientRect(hwnd, &client);
                     HWND panel = ChildOfClass(hwnd, u"CorvanaWindow");
                     HWND message = ChildOfClass(hwnd, WC_STATICW);
                     ASSERT_NE(panel, nullptr);
                     ASSERT_NE(message, nullptr);
                     const LONG high = Placement(message).bottom - 18;
                     // 112 is what a box of the default height has for its message: a client
                     // height of 200 less the 88 around it.
                     ASSERT_GE(high, 112) << "a message of seven lines fits in less";
                     // The 88 is made of 18 above the message, 18 below it and the panel's 52.
                     // With a message 120 high the panel would run from 156 to 208.
                     EXPECT_EQ(client, (RECT{0, 0, 362, 88 + high}));
                     EXPECT_EQ(Placement(message), (RECT{16, 18, 16 + 324, 18 + high}));
                     EXPECT_EQ(Placement(panel), (RECT{0, 36 + high, 362, 88 + high}));
                     HWND ok = ChildOfClass(panel, WC_BUTTONW);
                     ASSERT_NE(ok, nullptr);
                     // The button is 88 by 21 and ends 14 pixels before the panel's right edge at
                     // 362.
                     EXPECT_EQ(Placement(ok), (RECT{260, 12, 348, 33}));
                     EXPECT_EQ(GetWindowTextString(ok), u"OK");
                     EXPECT_EQ(GetWindowTextString(message), full);
                     SendMessageW(ok, BM_CLICK, 0, 0);
                 });
    EXPECT_EQ(box.GetResult(), 1u);
}

TEST_F(MessageBox, AnIconAndALinkMakeRoom)
{
    MsgBoxParams params = Params();
    params.dwIcon = 1;
    params.bShowLink = 1;
    params.dwLinkTextId = 120;
    CMsgBoxWnd box(&params, u"caption", u"A message");
    ShowAndCheck(box,
                 [](HWND hwnd)
                 {
                     HWND message = ChildOfClass(hwnd, WC_STATICW, 0);
                     HWND link = ChildOfClass(hwnd, WC_STATICW, 1);
                     HWND icon = ChildOfClass(hwnd, WC_STATICW, 2);
                     ASSERT_NE(icon, nullptr);
                     // A one-line message: its place as high as the icon.
                     EXPECT_EQ(Placement(message), (RECT{77, 18, 77 + 263, 18 + 50}));
                     EXPECT_EQ(Placement(link), (RECT{77, 68, 77 + 263, 88}));
                     // The icon takes 50 pixels from 16 and a gap of 11 follows, so the message
                     // starts at 77; it keeps the right edge at 340 that it has without an icon.
                     EXPECT_EQ(Placement(icon), (RECT{16, 18, 66, 68}));
                     EXPECT_EQ(GetWindowTextString(link), u"CORVANA TESSALY");
                     Event(hwnd, kEventMsgBoxCancel);
                 });
    EXPECT_EQ(box.GetResult(), 2u);
}

// A message longer than the box's place: the box grows downwards by what the
// text needs, so its last line shows above the buttons.
TEST_F(MessageBox, ALongMessageMakesTheBoxTaller)
{
    MsgBoxParams params = Params();
    params.dwIcon = 1;
    std::u16string message;
    for (int paragraph = 1; paragraph <= 4; ++paragraph)
    {
        message += u"Paragraph " + std::u16string(1, static_cast<char16_t>(u'0' + paragraph)) +
                   u" of a question that takes two lines or more in the box.\r\n\r\n";
    }
    message += u"The last line.";
    CMsgBoxWnd box(&params, u"caption", message.c_str());
    ShowAndCheck(box,
                 [&](HWND hwnd)
                 {
                     HWND shown = ChildOfClass(hwnd, WC_STATICW, 0);
                     HWND panel = ChildOfClass(hwnd, u"CorvanaWindow");
                     ASSERT_NE(shown, nullptr);
                     ASSERT_NE(panel, nullptr);
                     const RECT place = Placement(shown);
                     HDC dc = GetDC(shown);
                     // Measured in the message's own font and width, or the lines would wrap
                     // differently from those in the box.
                     HGDIOBJ old = SelectObject(
                         dc, reinterpret_cast<HGDIOBJ>(SendMessageW(shown, WM_GETFONT, 0, 0)));
                     // DT_CALCRECT draws nothing: it wraps the text at the given width and sets
                     // the bottom to the height needed.
                     RECT needed{0, 0, place.right - place.left, 0};
                     DrawTextW(dc, message.c_str(), static_cast<int>(message.size()), &needed,
                               DT_WORDBREAK | DT_EXPANDTABS | DT_CALCRECT);
                     SelectObject(dc, old);
                     ReleaseDC(shown, dc);
                     EXPECT_GE(place.bottom - place.top, needed.bottom) << "the last line is cut";
                     RECT client;
                     GetClientRect(hwnd, &client);
                     // 200 is the client height that goes with the default height of 230.
                     EXPECT_GT(client.bottom, 200) << "the box kept its height";
                     EXPECT_EQ(Placement(panel).bottom, client.bottom);
                     EXPECT_GE(Placement(panel).top, place.bottom);
                     Event(hwnd, kEventMsgBoxOk);
                 });
}

// A two-line message in a box asked taller (250): the box takes the
// message's height, no empty band under it; a box that lays more under its
// message keeps the height it was given.
class BoxWithMoreUnderItsMessage : public CMsgBoxWnd
{
public:
    using CMsgBoxWnd::CMsgBoxWnd;
    // Called before ShowAndCheck, so that the box is laid out with the flag off.
    void KeepHeight() { m_bFitsShortMessage = false; }
};

TEST_F(MessageBox, AShortMessageLeavesNoEmptyBandUnderIt)
{
    for (bool keep : {false, true})
    {
        MsgBoxParams params = Params();
        params.dwIcon = 1;
        params.nHeight = 250;
        const std::u16string message =
            u"A short message of two lines or so, which leaves most of the box empty.";
        BoxWithMoreUnderItsMessage box(&params, u"caption", message.c_str());
        if (keep)
        {
            box.KeepHeight();
        }
        ShowAndCheck(box,
                     [&](HWND hwnd)
                     {
                         HWND shown = ChildOfClass(hwnd, WC_STATICW, 0);
                         HWND panel = ChildOfClass(hwnd, u"CorvanaWindow");
                         ASSERT_NE(shown, nullptr);
                         ASSERT_NE(panel, nullptr);
                         RECT client;
                         GetClientRect(hwnd, &client);
                         const RECT place = Placement(shown);
                         // A height of 250 gives a client height of 220, of which 88 lies around
                         // the message: 132 is left when the height is kept. Otherwise the message
                         // shrinks to the icon's 50, as the short text needs no more, and the
                         // client to 50 + 88 = 138.
                         EXPECT_EQ(place.bottom - place.top, keep ? 132 : 50) << keep;
                         EXPECT_EQ(client.bottom, keep ? 220 : 138) << keep;
                         EXPECT_EQ(Placement(panel).top, place.bottom + 18) << keep;
                         Event(hwnd, kEventMsgBoxOk);
                     });
    }
}

TEST_F(MessageBox, ResultsOfItsButtonsAndEvents)
{
    struct Case
    {
        DWORD buttons;
        DWORD event;
        DWORD result;
        int buttonCount;
    };
    // Buttons 0 is OK alone, 1 is Cancel alone and 2 is both; 7 gives no button. The frame's close
    // answers 2 even where there is no Cancel button, and the event 999, which belongs to no
    // button, ends the box with result 0.
    const Case cases[] = {{2, kEventMsgBoxOk, 1, 2},
                          {2, kEventMsgBoxCancel, 2, 2},
                          {0, kEventClose, 2, 1},
                          {1, kEventMsgBoxCancel, 2, 1},
                          {7, 999, 0, 0}};
    for (const Case& c : cases)
    {
        MsgBoxParams params = Params();
        params.dwButtons = c.buttons;
        CMsgBoxWnd box(&params, u"caption", u"text");
        ShowAndCheck(box,
                     [&](HWND hwnd)
                     {
                         HWND panel = ChildOfClass(hwnd, u"CorvanaWindow");
                         EXPECT_EQ(static_cast<int>(Children(panel).size()), c.buttonCount);
                         if (c.buttons == 1)
                         {
                             HWND cancel = ChildOfClass(panel, WC_BUTTONW);
                             EXPECT_EQ(Placement(cancel).left, 260);
                             EXPECT_EQ(GetWindowTextString(cancel), u"Cancel");
                         }
                         Event(hwnd, c.event);
                     });
        EXPECT_EQ(box.GetResult(), c.result) << c.buttons << "/" << c.event;
    }
}

// The keys of a person at the box: Enter presses the focused button or else
// the first one (the box's default), space the focused one, Escape cancels.
TEST_F(MessageBox, EnterSpaceAndEscapeAnswerAsTheButtonsDo)
{
    enum class Focus
    {
        None,
        First,
        Second,
    };
    struct Case
    {
        DWORD buttons;
        Focus focus;
        WPARAM key;
        DWORD result;
    };
    // With both buttons and no focus Enter gives 1, the first button, but with the focus on the
    // second it gives 2. Escape gives 2 even when the first has the focus. In the last row the
    // first button is Cancel itself, so Enter gives 2.
    const Case cases[] = {{2, Focus::None, VK_RETURN, 1},  {2, Focus::Second, VK_RETURN, 2},
                          {2, Focus::Second, VK_SPACE, 2}, {2, Focus::First, VK_SPACE, 1},
                          {2, Focus::None, VK_ESCAPE, 2},  {2, Focus::First, VK_ESCAPE, 2},
                          {0, Focus::None, VK_RETURN, 1},  {1, Focus::None, VK_RETURN, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << c.buttons << "/" << static_cast<int>(c.focus) << "/" << c.key);
        MsgBoxParams params = Params();
        params.dwButtons = c.buttons;
        CMsgBoxWnd box(&params, u"caption", u"text");
        const toolkit::testing::LoopDeadline deadline(box);
        ShowAndCheck(box,
                     [&](HWND hwnd)
                     {
                         const std::vector<HWND> buttons = ButtonsLeftToRight(hwnd);
                         ASSERT_FALSE(buttons.empty());
                         EXPECT_TRUE(SendMessageW(buttons[0], WM_GETDLGCODE, 0, 0) &
                                     DLGC_DEFPUSHBUTTON);
                         HWND target = hwnd;
                         if (c.focus != Focus::None)
                         {
                             target = buttons.at(c.focus == Focus::First ? 0 : 1);
                             SetFocus(target);
                         }
                         // Posted, so that the keys come through the box's message loop as typed
                         // ones do; a direct send would pass it by.
                         PostMessageW(target, WM_KEYDOWN, c.key, 0);
                         PostMessageW(target, WM_KEYUP, c.key, 0);
                     });
        EXPECT_EQ(box.GetResult(), c.result);
    }
}

// The end of the session answers a box as cancelled, whatever its buttons.
TEST_F(MessageBox, TheSessionsEndAnswersItAsCancelled)
{
    // Buttons 0 has no Cancel, yet the session's end must still give 2 and not OK's 1.
    for (DWORD buttons : {2u, 0u})
    {
        SCOPED_TRACE(buttons);
        MsgBoxParams params = Params();
        params.dwButtons = buttons;
        CMsgBoxWnd box(&params, u"caption", u"text");
        const toolkit::testing::LoopDeadline deadline(box);
        ShowAndCheck(box,
                     [](HWND hwnd) { PostMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF); });
        EXPECT_EQ(box.GetResult(), 2u);
    }
}

// A box whose first button would delete something makes its second the one
// Enter presses; a box made after it has the first again.
TEST_F(MessageBox, TheSecondButtonCanBeTheOneEnterPresses)
{
    // The order matters: the second round leaves the template alone, so it fails if the first
    // round's 2 is still in force.
    for (DWORD defaultResult : {2u, 1u})
    {
        SCOPED_TRACE(defaultResult);
        MsgBoxParams params = Params();
        params.dwButtons = 2;
        CMsgBoxWnd box(&params, u"caption", u"text");
        if (defaultResult == 2)
        {
            g_MsgBoxButtonTemplate.dwDefaultResult = 2;
        }
        const toolkit::testing::LoopDeadline deadline(box);
        ShowAndCheck(box,
                     [&](HWND hwnd)
                     {
                         const std::vector<HWND> buttons = ButtonsLeftToRight(hwnd);
                         ASSERT_EQ(buttons.size(), 2u);
                         // Results count from 1 and indexes from 0: result 2 expects the default
                         // at index 1 and none at 2 - 2 = 0; result 1 expects it at 0 and none at
                         // 1.
                         EXPECT_TRUE(SendMessageW(buttons[defaultResult - 1], WM_GETDLGCODE, 0, 0) &
                                     DLGC_DEFPUSHBUTTON);
                         EXPECT_FALSE(
                             SendMessageW(buttons[2 - defaultResult], WM_GETDLGCODE, 0, 0) &
                             DLGC_DEFPUSHBUTTON);
                         // Enter goes to the box and not to a button, so the default alone decides
                         // the answer.
                         PostMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
                         PostMessageW(hwnd, WM_KEYUP, VK_RETURN, 0);
                     });
        EXPECT_EQ(box.GetResult(), defaultResult);
    }
}

TEST_F(MessageBox, ClosingTheBoxNeverEndsTheProgram)
{
    MsgBoxParams params = Params();
    CMsgBoxWnd box(&params, u"caption", u"text");
    // No owner is set here. WM_CLOSE must end the box as cancelled without leaving a quit message
    // behind, which would end the program's own loop.
    ShowAndCheck(box, [](HWND hwnd) { PostMessageW(hwnd, WM_CLOSE, 0, 0); });
    EXPECT_FALSE(QuitPosted());
    EXPECT_EQ(box.GetResult(), 2u);
}

// A recording opener stands in for the desktop's.
class MessageBoxLink : public MessageBox
{
protected:
    void SetUp() override
    {
        MessageBox::SetUp();
        m_record = m_root.Root() / "opened.txt";
        std::filesystem::path script = m_root.Root() / "opener.sh";
        // The script appends its first argument as a line to the record. The stream is a
        // temporary, closed at the end of the statement, so the file is complete before it is made
        // executable.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << m_record.string()
                              << "\"\n";
        chmod(script.c_str(), 0755);
        setenv("CORVANA_OPENER", script.c_str(), 1);
    }
    void TearDown() override
    {
        // The variable belongs to the whole process and would otherwise point later tests at this
        // test's script.
        unsetenv("CORVANA_OPENER");
        MessageBox::TearDown();
    }
    std::string Opened()
    {
        // The opener is a script run on its own, so its record is given time to be written. When
        // nothing was opened the file is missing and the text comes back empty.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::ifstream in(m_record);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::path m_record;
};

TEST_F(MessageBoxLink, OpensOnlyWebAddressesAndStaysOpen)
{
    // Only the first target is a web address with a host; the others are a file address, a bare
    // path, a script and a scheme with nothing behind it.
    for (const char16_t* target : {u"https://corvana.example/help", u"file:///etc/passwd",
                                   u"/usr/bin/xterm", u"javascript:alert(1)", u"http://"})
    {
        MsgBoxParams params = Params();
        params.bShowLink = 1;
        params.pszLinkTarget = target;
        CMsgBoxWnd box(&params, u"caption", u"text");
        ShowAndCheck(box,
                     [](HWND hwnd)
                     {
                         Event(hwnd, kEventMsgBoxLink);
                         EXPECT_TRUE(IsWindowVisible(hwnd)); // the box stays open
                         Event(hwnd, kEventMsgBoxOk);
                     });
    }
    EXPECT_EQ(Opened(), "https://corvana.example/help\n");
}

TEST(MessageBoxLinks, WhatCountsAsAWebAddress)
{
    // Capitals in the scheme are accepted, and one character after the slashes is enough.
    for (const char16_t* yes : {u"http://a", u"HTTPS://a.example/x?y"})
    {
        EXPECT_TRUE(CMsgBoxWnd::IsOpenableLink(yes));
    }
    // Refused are a scheme with nothing after it, other schemes, and a leading space, since the
    // address must begin with the scheme.
    for (const char16_t* no : {u"", u"http:", u"https://", u"ftp://a", u"mailto:a@b", u" http://a"})
    {
        EXPECT_FALSE(CMsgBoxWnd::IsOpenableLink(no));
    }
}
} // namespace
