/*
 * Drives list boxes and combo boxes with Win32 messages and checks what they answer, what they
 * select and which notifications reach their parent. The fixture's Make creates the controls under
 * a shared parent window, and Log gathers the commands that parent receives, in order, so a test
 * that compares them depends on everything sent before. Most tests send messages straight to a
 * control; the ComboInput ones send Qt mouse events to the host widget instead and then run the
 * message queue. A dropped combo list holds the mouse capture, and the tests get its handle from
 * there.
 */
#include "platform/ui/application.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"
#include "platform/ui/tests/control_fixture.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

namespace platform::ui
{
namespace
{
using namespace testing_support;

// Carries a string pointer in a message parameter. No copy is made, so the text must live until
// the message has been handled; the callers pass literals.
LPARAM Text(LPCWSTR text)
{
    return reinterpret_cast<LPARAM>(text);
}

std::u16string RowText(HWND list, int row)
{
    // LB_GETTEXT is not told the buffer's size, so a row read here must fit in 63 characters and
    // the terminator.
    WCHAR buffer[64] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

TEST_F(Controls, ASortedListKeepsItsRowsInOrderAndItsSelectionOnItsRow)
{
    HWND list = Make(WC_LISTBOXW, nullptr, LBS_SORT | LBS_HASSTRINGS, 1, 0, 100, 100);
    // A step holds a label, a message, its two parameters and the expected result, and later steps
    // build on earlier ones. The sorted rows Apple, banana, pear become zz, Apple, banana, pear
    // after the unsorted insert, so the selected pear goes from row 2 to row 3. Deleting it
    // answers with the three rows that remain.
    RunSteps(
        list,
        {
            {"first row", LB_ADDSTRING, 0, Text(u"pear"), 0},
            {"sorts before, ignoring case", LB_ADDSTRING, 0, Text(u"Apple"), 0},
            {"sorts between", LB_ADDSTRING, 0, Text(u"banana"), 1},
            {"count", LB_GETCOUNT, 0, 0, 3},
            {"prefix search ignores case", LB_FINDSTRING, static_cast<WPARAM>(-1), Text(u"BA"), 1},
            {"exact search", LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), Text(u"apple"), 0},
            {"prefix search wraps round", LB_FINDSTRING, 2, Text(u"a"), 0},
            {"no match", LB_FINDSTRING, static_cast<WPARAM>(-1), Text(u"kiwi"), LB_ERR},
            {"select", LB_SETCURSEL, 2, 0, 2},
            {"inserting does not sort", LB_INSERTSTRING, 0, Text(u"zz"), 0},
            {"the selection moved with its row", LB_GETCURSEL, 0, 0, 3},
            {"insert past the end", LB_INSERTSTRING, 9, Text(u"x"), LB_ERR},
            {"deleting the selected row", LB_DELETESTRING, 3, 0, 3},
            {"leaves no selection", LB_GETCURSEL, 0, 0, LB_ERR},
            {"delete past the end", LB_DELETESTRING, 9, 0, LB_ERR},
            {"length past the end", LB_GETTEXTLEN, 7, 0, LB_ERR},
            {"length", LB_GETTEXTLEN, 1, 0, 5},
            {"clearing the selection", LB_SETCURSEL, static_cast<WPARAM>(-1), 0, LB_ERR},
            {"item data", LB_SETITEMDATA, 1, 77, LB_OKAY},
            {"item data back", LB_GETITEMDATA, 1, 0, 77},
            {"a single list has no selection count", LB_GETSELCOUNT, 0, 0, LB_ERR},
            {"nor sets of rows", LB_SETSEL, TRUE, 0, LB_ERR},
        });
    EXPECT_EQ(RowText(list, 0), u"zz");
    EXPECT_EQ(RowText(list, 1), u"Apple");
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 0);
}

TEST_F(Controls, AMultipleSelectionListSelectsRowsOneByOneOrAll)
{
    HWND list = Make(WC_LISTBOXW, nullptr, LBS_MULTIPLESEL | LBS_HASSTRINGS, 1, 0, 100, 100);
    for (LPCWSTR row : {u"a", u"b", u"c", u"d"})
    {
        SendMessageW(list, LB_ADDSTRING, 0, Text(row));
    }
    // A row index of -1 means all rows. From four selected rows, row 2 is taken out, then the
    // range 0 to 1, which leaves row 3 alone for the query below.
    RunSteps(list, {
                       {"select all", LB_SETSEL, TRUE, -1, LB_OKAY},
                       {"all selected", LB_GETSELCOUNT, 0, 0, 4},
                       {"unselect one", LB_SETSEL, FALSE, 2, LB_OKAY},
                       {"three left", LB_GETSELCOUNT, 0, 0, 3},
                       {"the row reports it", LB_GETSEL, 2, 0, 0},
                       {"its neighbour too", LB_GETSEL, 1, 0, 1},
                       {"a row that is not there", LB_GETSEL, 9, 0, LB_ERR},
                       {"no single selection", LB_SETCURSEL, 1, 0, LB_ERR},
                       {"a range off", LB_SELITEMRANGE, FALSE, MAKELPARAM(0, 1), LB_OKAY},
                   });
    int rows[4] = {};
    EXPECT_EQ(SendMessageW(list, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(rows)), 1);
    EXPECT_EQ(rows[0], 3);
}

TEST_F(Controls, AClickSelectsARowAndTellsTheParentOnlyWithNotify)
{
    HWND quiet = Make(WC_LISTBOXW, nullptr, LBS_HASSTRINGS, 1, 0, 100, 80);
    HWND told = Make(WC_LISTBOXW, nullptr, LBS_NOTIFY | LBS_HASSTRINGS, 2, 100, 100, 80);
    for (HWND list : {quiet, told})
    {
        SendMessageW(list, LB_ADDSTRING, 0, Text(u"first"));
        SendMessageW(list, LB_ADDSTRING, 0, Text(u"second"));
        const int row = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
        // One pixel below the top of the second row, so the click lands on row 1 whatever the row
        // height is.
        SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, row + 1));
        EXPECT_EQ(GetCapture(), list);
        SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(5, row + 1));
        EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
        // The low word of the answer is the row and the high word is 1 when the point lies outside
        // the rows, so a hit on row 1 equals MAKELPARAM(1, 0).
        EXPECT_EQ(SendMessageW(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, row + 1)),
                  MAKELPARAM(1, 0));
        EXPECT_EQ(HIWORD(SendMessageW(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 79))), 1)
            << "below the rows";
        // The double click falls on row 0 while row 1 is selected, so it brings a selection change
        // as well as its own notification.
        SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 1));
        SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(5, 1));
    }
    // Every entry carries id 2: the list without LBS_NOTIFY went through the same clicks and
    // reported nothing. Focus appears once because the second press finds the list already
    // focused.
    EXPECT_EQ(Log().commands,
              (std::vector<Command>{
                  {2, LBN_SETFOCUS}, {2, LBN_SELCHANGE}, {2, LBN_DBLCLK}, {2, LBN_SELCHANGE}}));
}

TEST_F(Controls, TheListScrollsToShowTheCaretAndStopsAtItsEnd)
{
    HWND list = Make(WC_LISTBOXW, nullptr, WS_VSCROLL | LBS_HASSTRINGS, 1, 0, 100, 100);
    for (int i = 0; i < 20; ++i)
    {
        SendMessageW(list, LB_ADDSTRING, 0, Text(u"row"));
    }
    const int row = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    // Whole rows that fit in the 100 pixels; the division drops a partly visible one.
    const int shown = 100 / row;
    // Asks for the last row at the top, which would leave blank space under it, so the list stops
    // where the last row is at the bottom: 20 - shown.
    SendMessageW(list, LB_SETTOPINDEX, 19, 0);
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 20 - shown);
    SCROLLINFO info;
    info.fMask = SIF_ALL;
    GetScrollInfo(list, SB_VERT, &info);
    // The scroll range counts rows from zero, so 20 rows give a maximum of 19, and the page is the
    // number of whole rows in sight.
    EXPECT_EQ(info.nMax, 19);
    EXPECT_EQ(static_cast<int>(info.nPage), shown);
    EXPECT_EQ(info.nPos, 20 - shown);
    SendMessageW(list, WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 0);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
    SendMessageW(list, WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), 0);
    // A page is one row less than what fits, so the former bottom row becomes the new top row.
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), shown - 1);
    SendMessageW(list, WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 19);
    // End must also scroll the caret row fully into view, so its lower edge may not pass the
    // list's height.
    RECT last;
    SendMessageW(list, LB_GETITEMRECT, 19, reinterpret_cast<LPARAM>(&last));
    EXPECT_LE(last.bottom, 100);
}

TEST_F(Controls, AnOwnerDrawnListAsksItsParentForRowHeightAndDrawing)
{
    // Has to be set before Make, because a list with fixed owner-drawn rows asks its parent for
    // their height while it is being created.
    Log().measuredHeight = 30;
    HWND list = Make(WC_LISTBOXW, nullptr, LBS_OWNERDRAWFIXED, 1, 0, 100, 70);
    EXPECT_EQ(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0), 30);
    for (LPARAM data : {11, 12, 13, 14})
    {
        SendMessageW(list, LB_ADDSTRING, 0, data);
    }
    EXPECT_EQ(SendMessageW(list, LB_GETITEMDATA, 2, 0), 13)
        << "without strings a row's value is its data";
    // In 70 pixels, rows of 30 fill 0 to 60 with rows 0 and 1, row 2 gets the last 10, and row 3
    // is out of sight and must not be drawn.
    RenderWindow(m_parent);
    EXPECT_EQ(Log().drawnItems, (std::vector<UINT>{0, 1, 2}))
        << "the rows in sight, the last one partly";
}

// A series of clicks on a six-row list and the rows that must be selected after the last of them.
struct ExtendedCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::vector<std::pair<int, WPARAM>> clicks; // row, key flags
    std::vector<int> selected;
};

class ExtendedSelection : public Controls, public testing::WithParamInterface<ExtendedCase>
{
};

TEST_P(ExtendedSelection, FollowsTheModifierKeys)
{
    const ExtendedCase& c = GetParam();
    HWND list = Make(WC_LISTBOXW, nullptr, LBS_EXTENDEDSEL | LBS_HASSTRINGS, 1, 0, 100, 150);
    for (int i = 0; i < 6; ++i)
    {
        SendMessageW(list, LB_ADDSTRING, 0, Text(u"row"));
    }
    const int row = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    for (auto [index, keys] : c.clicks)
    {
        LPARAM at = MAKELPARAM(5, index * row + 1);
        // The press reports the left button together with the modifier keys; the release keeps the
        // modifiers but no longer the button.
        SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON | keys, at);
        SendMessageW(list, WM_LBUTTONUP, keys, at);
    }
    // Sized for all six rows, then cut to the count that the message returns, so that the
    // comparison sees no unused entries.
    std::vector<int> selected(6);
    selected.resize(static_cast<std::size_t>(
        SendMessageW(list, LB_GETSELITEMS, 6, reinterpret_cast<LPARAM>(selected.data()))));
    EXPECT_EQ(selected, c.selected);
}

// A plain click selects its row and sets the anchor. Shift takes the range between the anchor and
// the clicked row in either direction, so 4 then 2 gives 2, 3, 4. Control toggles one row: 1, then
// 3 added, then 1 removed leaves 3.
INSTANTIATE_TEST_SUITE_P(
    Clicks, ExtendedSelection,
    testing::Values(
        ExtendedCase{"PlainClickSelectsOne", {{1, 0}, {3, 0}}, {3}},
        ExtendedCase{"ShiftSelectsFromTheAnchor", {{1, 0}, {4, MK_SHIFT}}, {1, 2, 3, 4}},
        ExtendedCase{"ControlAddsAndRemoves", {{1, 0}, {3, MK_CONTROL}, {1, MK_CONTROL}}, {3}},
        ExtendedCase{"ShiftBackwards", {{4, 0}, {2, MK_SHIFT}}, {2, 3, 4}}),
    [](const testing::TestParamInfo<ExtendedCase>& info) { return info.param.name; });

// Base for the combo box tests: builds a combo with three known rows and reads back its text and
// the notifications it caused.
class ComboBoxes : public Controls
{
protected:
    // The rows keep the order they are added in, so zero, one and two sit at indexes 0, 1 and 2.
    // For the dropping kinds the height includes the list, and the closed control is only as tall
    // as its field.
    HWND MakeCombo(LONG kind, int height = 150)
    {
        HWND combo =
            Make(WC_COMBOBOXW, nullptr, kind | WS_VSCROLL | CBS_HASSTRINGS, 9, 0, 120, height);
        for (LPCWSTR row : {u"zero", u"one", u"two"})
        {
            SendMessageW(combo, CB_ADDSTRING, 0, Text(row));
        }
        return combo;
    }

    static std::u16string TextOf(HWND combo)
    {
        WCHAR buffer[32] = {};
        GetWindowTextW(combo, buffer, 32);
        return buffer;
    }

    // Notification codes in the order they arrived, without the control's id. A test that makes
    // several combos, or wants to leave out earlier steps, must clear the log first.
    static std::vector<WORD> Codes()
    {
        std::vector<WORD> codes;
        for (const Command& command : Log().commands)
        {
            codes.push_back(command.code);
        }
        return codes;
    }
};

TEST_F(ComboBoxes, ADropDownListIsAsTallAsItsFieldAndShowsTheChosenRow)
{
    HWND combo = MakeCombo(CBS_DROPDOWNLIST);
    RECT r;
    GetWindowRect(combo, &r);
    // An index of -1 asks for the height of the field and not of a row in the list.
    EXPECT_EQ(r.bottom - r.top, SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(TextOf(combo), u"one");
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXTLEN, 2, 0), 3);
    EXPECT_EQ(SendMessageW(combo, CB_GETEDITSEL, 0, 0), CB_ERR) << "no edit box to select in";
    EXPECT_EQ(SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(0, 1)), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, WM_SETTEXT, 0, Text(u"TWO")), TRUE)
        << "chooses the row of that text";
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    // A text that matches no row is refused, since this kind of combo can show nothing but its
    // rows.
    EXPECT_EQ(SendMessageW(combo, WM_SETTEXT, 0, Text(u"none")), CB_ERR);
    EXPECT_TRUE(Log().commands.empty()) << "changes by the owner are not reported";
}

TEST_F(ComboBoxes, ADropDownComboEditsInItsEditBox)
{
    HWND combo = MakeCombo(CBS_DROPDOWN | CBS_AUTOHSCROLL);
    SetWindowTextW(combo, u"abcdefgh");
    EXPECT_EQ(TextOf(combo), u"abcdefgh");
    EXPECT_EQ(SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(2, 5)), TRUE);
    // The message reports the range twice: through the two pointers, and packed into its result
    // with the start in the low word and the end in the high word.
    DWORD start = 0;
    DWORD end = 0;
    EXPECT_EQ(SendMessageW(combo, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start),
                           reinterpret_cast<LPARAM>(&end)),
              MAKELPARAM(2, 5));
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(end, 5u);
    SendMessageW(combo, CB_SETCURSEL, 2, 0);
    EXPECT_EQ(TextOf(combo), u"two");
    // Drops what the setup caused, so that the codes compared below come from the typed character
    // alone.
    Log().commands.clear();
    HWND edit = GetWindow(combo, GW_CHILD);
    SendMessageW(edit, WM_CHAR, u'!', 0);
    EXPECT_EQ(TextOf(combo), u"!") << "the chosen row's text was selected";
    EXPECT_EQ(Codes(), (std::vector<WORD>{CBN_EDITUPDATE, CBN_EDITCHANGE}));
}

// One way of closing a dropped list, with the notifications and the selection that must follow.
struct DropCase
{
    const char* name;
    // What the user does in the dropped list: a release over a row, or a press outside it.
    bool releaseOnRow;
    // The row the pointer moves over before the list closes, also in the case that ends with a
    // press outside.
    int row;
    // What follows the focus and drop-down notifications, which the test puts in front itself
    // because they are common to all cases.
    std::vector<WORD> codes;
    int selection;
};

class ComboDrops : public ComboBoxes, public testing::WithParamInterface<DropCase>
{
};

TEST_P(ComboDrops, EndByChoosingOrLeaving)
{
    const DropCase& c = GetParam();
    HWND combo = MakeCombo(CBS_DROPDOWNLIST);
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    // A press in the field gives the combo the focus and drops the list, which then takes the
    // capture.
    SendMessageW(combo, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 5));
    ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    HWND list = GetCapture();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(IsWindowVisible(list));
    RECT field;
    RECT dropped;
    GetWindowRect(combo, &field);
    GetWindowRect(list, &dropped);
    EXPECT_EQ(dropped.top, field.bottom);
    EXPECT_EQ(dropped.left, field.left);
    const int row = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
    if (c.releaseOnRow)
    {
        // The move comes first, as it would with a real mouse, and the release over the same row
        // makes the choice.
        SendMessageW(list, WM_MOUSEMOVE, 0, MAKELPARAM(5, c.row * row + 1));
        SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(5, c.row * row + 1));
    }
    else
    {
        SendMessageW(list, WM_MOUSEMOVE, 0, MAKELPARAM(5, c.row * row + 1));
        // Negative coordinates lie outside the list, above and to the left. The pointer has
        // already been over row 2, so the check on the selection shows that merely hovering there
        // chooses nothing.
        SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-20, -20));
    }
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_FALSE(IsWindowVisible(list));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), c.selection);
    std::vector<WORD> expected{CBN_SETFOCUS, CBN_DROPDOWN};
    expected.insert(expected.end(), c.codes.begin(), c.codes.end());
    EXPECT_EQ(Codes(), expected);
}

// Choosing the row already selected still ends with CBN_SELENDOK but sends no CBN_SELCHANGE. A
// press outside sends CBN_SELENDCANCEL instead and leaves row 0 selected.
INSTANTIATE_TEST_SUITE_P(
    Endings, ComboDrops,
    testing::Values(
        DropCase{"ChoosingAnotherRow", true, 2, {CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}, 2},
        DropCase{"ChoosingTheSameRow", true, 0, {CBN_SELENDOK, CBN_CLOSEUP}, 0},
        DropCase{"PressingOutside", false, 2, {CBN_SELENDCANCEL, CBN_CLOSEUP}, 0}),
    [](const testing::TestParamInfo<DropCase>& info) { return info.param.name; });

TEST_F(ComboBoxes, TheScrollBarIsTheListsAndTheFieldSpansTheWholeCombo)
{
    for (LONG kind : {CBS_DROPDOWNLIST, CBS_DROPDOWN, CBS_SIMPLE})
    {
        // Both scroll styles are asked of the combo, yet they must end up on its list: a bar on
        // the combo itself would take width from the field.
        HWND combo = MakeCombo(kind | WS_HSCROLL);
        RECT client;
        GetClientRect(combo, &client);
        EXPECT_EQ(client.right, 120) << kind;
        EXPECT_EQ(GetWindowLongW(combo, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL), 0) << kind;
        SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
        // A simple combo shows its list permanently as a child window, so it is looked up there;
        // the other kinds are found through the capture while dropped.
        HWND list =
            kind == CBS_SIMPLE ? FindWindowExW(combo, nullptr, WC_LISTBOXW, nullptr) : GetCapture();
        ASSERT_NE(list, nullptr) << kind;
        EXPECT_EQ(GetWindowLongW(list, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL),
                  WS_VSCROLL | WS_HSCROLL)
            << kind;
        SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
        RECT field;
        GetWindowRect(combo, &field);
        // A point in the field's top right corner, in screen coordinates as WM_NCHITTEST expects.
        // It has to count as client area, or presses on the arrow would arrive as non-client
        // messages.
        const POINT arrow{field.right - 3, field.top + 3};
        EXPECT_EQ(SendMessageW(combo, WM_NCHITTEST, 0, MAKELPARAM(arrow.x, arrow.y)), HTCLIENT)
            << kind;
        // Checked for this kind alone, as it has both an edit box and an arrow beside it.
        if (HWND edit = GetWindow(combo, GW_CHILD); edit && kind == CBS_DROPDOWN)
        {
            RECT box;
            GetWindowRect(edit, &box);
            EXPECT_EQ(box.right, field.right - GetSystemMetrics(SM_CXVSCROLL) - 2)
                << "the edit box ends at the arrow";
        }
        DestroyWindow(combo);
    }
}

// The display's own events: input sent to a window's host widget, and
// whatever the display server does when a window is shown.
class ComboInput : public ComboBoxes
{
protected:
    // Finds the visible top-level widget whose geometry equals the window's screen rectangle. It
    // returns null when none matches, and of two with the same rectangle it returns the first
    // listed.
    static QWidget* HostAt(HWND hwnd)
    {
        RECT r;
        GetWindowRect(hwnd, &r);
        const QRect wanted(r.left, r.top, r.right - r.left, r.bottom - r.top);
        for (QWidget* widget : QApplication::topLevelWidgets())
        {
            if (widget->isVisible() && widget->geometry() == wanted)
            {
                return widget;
            }
        }
        return nullptr;
    }

    // The display's pending events, then the messages they posted.
    static void ProcessDisplayEvents()
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        MSG msg;
        // Runs until the queue is empty, so messages posted by the handlers themselves are
        // dispatched in the same call.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    // A press and a release of the left button at a point of the host's
    // window, both queued before either is handled (a press that starts a
    // tracking loop then finds its release).
    static void Click(HWND window, QPoint at)
    {
        QWidget* host = HostAt(window);
        // A failed assertion leaves this function only; the calling test goes on and fails at its
        // own checks.
        ASSERT_NE(host, nullptr);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        {
            const QPointF point(at);
            // The button that changed is the left one in both events, but the set of buttons held
            // down is empty by the time of the release.
            QMouseEvent event(type, point, point, host->mapToGlobal(point), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QApplication::sendEvent(host, &event);
        }
        ProcessDisplayEvents();
    }
};

TEST_F(ComboInput, AClickOnTheArrowDropsTheListWhichStaysUntilARowIsChosen)
{
    HWND combo = MakeCombo(CBS_DROPDOWNLIST);
    // Lets the parent's showing and activation take effect; the checks that it stays active need
    // it to be active at the start.
    ProcessDisplayEvents();
    ASSERT_EQ(GetActiveWindow(), m_parent);
    RECT field;
    GetWindowRect(combo, &field);
    // Click expects a point local to the host widget. The field's screen coordinates serve as such
    // as long as the parent stands at the screen's origin.
    Click(m_parent, QPoint(field.right - 4, (field.top + field.bottom) / 2));
    ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0)) << "the arrow drops the list";
    HWND list = GetCapture();
    ASSERT_NE(list, nullptr);
    // Handles whatever showing the list set off, such as a change of activation, which could
    // otherwise close it after the check.
    ProcessDisplayEvents();
    EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0))
        << "showing the list must not close it";
    EXPECT_EQ(GetActiveWindow(), m_parent) << "the dialog stays active";
    EXPECT_EQ(GetFocus(), combo);
    const int row = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
    // The middle of row 2, counted from the top of the list, which has a host widget of its own.
    Click(list, QPoint(5, 2 * row + row / 2));
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(TextOf(combo), u"two");
    EXPECT_EQ(GetActiveWindow(), m_parent);
    EXPECT_EQ(Codes(), (std::vector<WORD>{CBN_SETFOCUS, CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK,
                                          CBN_CLOSEUP}));
}

TEST_F(ComboBoxes, TheDroppedListIsNeverNarrowerThanTheCombo)
{
    HWND combo = MakeCombo(CBS_DROPDOWNLIST);
    EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0), 120);
    // The set message answers with the width in effect, the larger of 4 and the combo's own 120,
    // whereas the get message returns the stored 4.
    EXPECT_EQ(SendMessageW(combo, CB_SETDROPPEDWIDTH, 4, 0), 120);
    EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0), 4) << "the minimum as set";
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    RECT dropped;
    SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    EXPECT_EQ(dropped.right - dropped.left, 120);
    SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
    // A minimum above the combo's width does take effect, and the list opens 200 wide under a
    // field of 120.
    SendMessageW(combo, CB_SETDROPPEDWIDTH, 200, 0);
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    EXPECT_EQ(dropped.right - dropped.left, 200);
    SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
}

// The dropped list stays on the screen: moved left at the right edge, and
// above its field when there is no room below.
TEST_F(ComboBoxes, TheDroppedListStaysOnTheScreen)
{
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    struct Case
    {
        const char* name;
        int x;
        int y;
        // Whether the list has to open above its field for lack of room below.
        bool above;
    };
    // A list 200 wide that starts 140 from the right edge would run some 60 past it, so it must
    // shift left. With 40 left at the bottom it must open upward, and the corner needs both.
    for (const Case& c : {Case{"at the right edge", work.right - 140, 40, false},
                          Case{"at the bottom", 40, work.bottom - 40, true},
                          Case{"in the corner", work.right - 140, work.bottom - 40, true}})
    {
        // Adds the case's name to any failure inside the loop.
        SCOPED_TRACE(c.name);
        MoveWindow(m_parent, c.x, c.y, 300, 200, FALSE);
        HWND combo = MakeCombo(CBS_DROPDOWNLIST);
        SendMessageW(combo, CB_SETDROPPEDWIDTH, 200, 0);
        SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
        RECT field;
        GetWindowRect(combo, &field);
        RECT dropped;
        SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
        EXPECT_EQ(dropped.right - dropped.left, 200);
        EXPECT_GE(dropped.left, work.left);
        EXPECT_LE(dropped.right, work.right);
        EXPECT_GE(dropped.top, work.top);
        EXPECT_LE(dropped.bottom, work.bottom);
        // The list must touch its field on whichever side it opens: its bottom on the field's top,
        // or its top on the field's bottom.
        EXPECT_EQ(c.above ? dropped.bottom : dropped.top, c.above ? field.top : field.bottom);
        SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
        DestroyWindow(combo);
    }
}

TEST_F(ComboBoxes, ArrowKeysAndTypingChooseRowsWhileClosed)
{
    HWND combo = MakeCombo(CBS_DROPDOWNLIST);
    // With nothing selected yet, Down goes to the first row.
    SendMessageW(combo, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    SendMessageW(combo, WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    // Typing a letter selects a row that starts with it, here "one" at index 1.
    SendMessageW(combo, WM_CHAR, u'o', 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    SendMessageW(combo, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageW(combo, WM_KEYDOWN, VK_F4, 0);
    EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    SendMessageW(combo, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    // The four selection changes come from Down, End, the typed letter and the second Down. No
    // focus notification is expected, because keys sent straight to the combo do not give it the
    // focus as a click would.
    EXPECT_EQ(Codes(),
              (std::vector<WORD>{CBN_SELCHANGE, CBN_SELCHANGE, CBN_SELCHANGE, CBN_SELCHANGE,
                                 CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}));
}

TEST_F(ComboBoxes, TheParentColoursTheWholeCombo)
{
    HWND combo = MakeCombo(CBS_DROPDOWN);
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    // Kept beyond the combo's life, so that the last check can ask whether the list's window still
    // exists.
    HWND list = GetCapture();
    ASSERT_NE(list, nullptr);
    QImage dropped = RenderWindow(list);
    EXPECT_EQ(dropped.pixelColor(dropped.width() / 2, dropped.height() - 3), QColor(Qt::white))
        << "the default list colour";
    SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
    DestroyWindow(combo);
    EXPECT_FALSE(IsWindow(list)) << "the dropped list goes with its combo box";
}
} // namespace
} // namespace platform::ui
