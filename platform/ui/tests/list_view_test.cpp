/*
 * Drives a report-style list view through window messages and checks both its answers and what its
 * parent hears. The fixture makes a visible parent window whose procedure logs each WM_NOTIFY into
 * one shared record; tests create lists inside it, send messages, then read the log back by
 * notification code. The same record also steers the parent's replies (a code to refuse, a row
 * height, a nested loop), so a test sets it before the message it should affect. SetUp replaces
 * the record, and tests clear the log again where earlier traffic would spoil a count.
 */
#include "platform/msg/modal_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"
#include "platform/ui/theme.h"

#include <QImage>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace platform::ui
{
namespace
{
// One notification as the parent saw it.
struct Told
{
    UINT code;
    // Stays -1 for codes from which the procedure reads no row, such as those of the header.
    int item;
    // The state fields and the change mask are filled from NMLISTVIEW only, so they remain 0 for
    // clicks and header codes.
    UINT oldState;
    UINT newState;
    UINT changed;
    HWND from;
};

// Works in both directions: the procedure appends to the two vectors, while the other fields are
// set by tests to decide how the parent replies.
struct ListParent
{
    // In order of arrival, which several tests compare directly.
    std::vector<Told> told;
    UINT refuse = 0; // a notification code answered with TRUE
    // Row height in pixels to answer WM_MEASUREITEM with; 0 leaves the height already in the
    // structure.
    UINT measured = 0;
    std::vector<UINT> drawn;
    bool askOnChange = false; // a new selection asks in a box (a modal loop)
};

// A window procedure is a plain function with no pointer to the running test, so the record they
// share lives in a static. The reference lets SetUp overwrite it as a whole.
ListParent& Parent()
{
    static ListParent parent;
    return parent;
}

// Logs first and answers second: the entry is already in the record when a nested loop runs or a
// refusal is returned.
LRESULT ParentProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_NOTIFY:
    {
        // Notification structures begin with an NMHDR, so the code can be read before the full
        // type is known; the casts below depend on that code.
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        Told told{header->code, -1, 0, 0, 0, header->hwndFrom};
        // Notification codes are negative numbers held in a UINT. LVN_FIRST is -100, so the test
        // accepts -100 down to -199 and leaves out the header's codes, which start at -300.
        // LVN_KEYDOWN lies in the range but carries a key structure instead of NMLISTVIEW.
        if (header->code <= LVN_FIRST && header->code > LVN_FIRST - 100 &&
            header->code != LVN_KEYDOWN)
        {
            const auto* item = reinterpret_cast<const NMLISTVIEW*>(lParam);
            told.item = item->iItem;
            told.oldState = item->uOldState;
            told.newState = item->uNewState;
            told.changed = item->uChanged;
        }
        // NM_CLICK is a general code outside the range above, so its row has to be read
        // separately.
        if (header->code == NM_CLICK)
        {
            told.item = reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem;
        }
        Parent().told.push_back(told);
        // Any item change starts the loop, whether it concerns selection, focus or a check box.
        // The loop runs inside the notification, while the list is still handling the message that
        // caused the change.
        if (Parent().askOnChange && header->code == LVN_ITEMCHANGED)
        {
            msg::ModalLoop box;
            box.End(0); // answered at once
            static_cast<void>(box.Run());
        }
        // What TRUE means depends on the code: for the "changing" notifications it vetoes the
        // change, for LVN_DELETEALLITEMS it suppresses the notifications for single rows. The
        // default 0 matches none of the codes used here.
        return Parent().refuse == header->code ? TRUE : FALSE;
    }
    case WM_MEASUREITEM:
        if (Parent().measured)
        {
            reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = Parent().measured;
        }
        return TRUE;
    case WM_DRAWITEM:
        // For a list view the itemID is the row index, so the vector shows which rows were painted
        // and in which order.
        Parent().drawn.push_back(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->itemID);
        return TRUE;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Gives each test a fresh parent window and record, plus helpers that wrap the list messages. The
// helpers are static where they need only the list handle; MakeList needs the parent.
class ListView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureUiApplication();
        // A window class stays registered after a test ends and a second registration under the
        // same name fails, so the static runs the lambda once and keeps its result for later
        // tests.
        static const bool registered = []
        {
            WNDCLASSEXW info;
            info.lpszClassName = u"ListViewTestParent";
            info.lpfnWndProc = &ParentProcedure;
            info.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
            return RegisterClassExW(&info) != 0;
        }();
        ASSERT_TRUE(registered);
        m_parent = CreateWindowExW(0, u"ListViewTestParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 320,
                                   240, nullptr, nullptr, nullptr, nullptr);
        // Reset after the window exists, so that neither creation traffic nor a refusal or row
        // height from the previous test is left over.
        Parent() = ListParent{};
        // The look is a global switch that one test turns off, hence the reset both here and in
        // TearDown.
        SetAppThemed(TRUE);
    }
    void TearDown() override
    {
        // Destroying the parent destroys its child windows too, which is why no test destroys its
        // list.
        DestroyWindow(m_parent);
        SetAppThemed(TRUE);
    }

    // Makes a list of 300 by 200 at the parent's origin with columns 100 wide, so column c starts
    // at x = 100 * c until a test changes a width. The numbers in the tests rely on these sizes.
    HWND MakeList(LONG style, DWORD exStyle, int columns = 2)
    {
        HWND list =
            CreateWindowExW(0, WC_LISTVIEWW, nullptr,
                            static_cast<DWORD>(WS_CHILD | WS_VISIBLE | LVS_REPORT | style), 0, 0,
                            300, 200, m_parent, reinterpret_cast<HMENU>(7), nullptr, nullptr);
        // A mask of 0 in wParam means that the whole extended style is replaced by exStyle.
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, exStyle);
        for (int c = 0; c < columns; ++c)
        {
            LVCOLUMNW column;
            column.mask = LVCF_WIDTH;
            column.cx = 100;
            SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c),
                         reinterpret_cast<LPARAM>(&column));
        }
        return list;
    }

    // Returns the index where the row landed, which can differ from the one asked for: with two
    // rows present, asking for 99 gives 2.
    static int Insert(HWND list, int at, const char16_t* text, LPARAM data = 0)
    {
        LVITEMW item;
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = at;
        item.pszText = const_cast<LPWSTR>(text);
        item.lParam = data;
        return static_cast<int>(
            SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    }

    // The row travels in wParam and the column in the structure. The buffer holds 63 characters
    // and a terminator, and starts zeroed so that a field without text reads as empty.
    static std::u16string Text(HWND list, int row, int column)
    {
        WCHAR buffer[64] = {};
        LVITEMW item;
        item.iSubItem = column;
        item.pszText = buffer;
        item.cchTextMax = 64;
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&item));
        return buffer;
    }

    static void SetText(HWND list, int row, int column, const char16_t* text)
    {
        LVITEMW item;
        item.iSubItem = column;
        item.pszText = const_cast<LPWSTR>(text);
        SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&item));
    }

    // Answers only the bits named in the mask, so callers can compare the result with a single
    // flag.
    static UINT State(HWND list, int row, UINT mask)
    {
        return static_cast<UINT>(
            SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), mask));
    }

    // Changes only the bits in the mask and leaves the others alone. The answer is FALSE when the
    // parent vetoes the change.
    static BOOL SetState(HWND list, int row, UINT state, UINT mask)
    {
        LVITEMW item;
        item.state = state;
        item.stateMask = mask;
        return static_cast<BOOL>(SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                                              reinterpret_cast<LPARAM>(&item)));
    }

    static RECT SubItemRect(HWND list, int row, int column, int code = LVIR_BOUNDS)
    {
        // The rectangle is input as well as output: left carries the code for the wanted part and
        // top the column, and both are overwritten by the answer.
        RECT rect{code, column, 0, 0};
        SendMessageW(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&rect));
        return rect;
    }

    // Filters the log while keeping its order. The entries are copies, so a result stays valid
    // when the log later grows or is cleared.
    static std::vector<Told> Changes(UINT code)
    {
        std::vector<Told> found;
        for (const Told& told : Parent().told)
        {
            if (told.code == code)
            {
                found.push_back(told);
            }
        }
        return found;
    }

    HWND m_parent = nullptr;
};

// Texts belong to column positions and must move with them. The row goes from (a0, a1) to (a0,
// empty, a1) when a column enters at 1, then to (empty, a1) when column 0 is deleted.
TEST_F(ListView, ColumnsShiftTheFieldsOfEveryItem)
{
    HWND list = MakeList(0, 0);
    ASSERT_EQ(Insert(list, 0, u"a0"), 0);
    SetText(list, 0, 1, u"a1");
    LVCOLUMNW column;
    column.mask = LVCF_WIDTH;
    column.cx = 40;
    EXPECT_EQ(SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column)), 1);
    EXPECT_EQ(Text(list, 0, 0), u"a0");
    EXPECT_EQ(Text(list, 0, 1), u"");
    EXPECT_EQ(Text(list, 0, 2), u"a1");
    EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0), 40);
    EXPECT_TRUE(SendMessageW(list, LVM_DELETECOLUMN, 0, 0));
    EXPECT_EQ(Text(list, 0, 0), u"");
    EXPECT_EQ(Text(list, 0, 1), u"a1");
    // An index of -1 is refused instead of being taken as "append", so the header still counts 2 +
    // 1 - 1 = 2 columns.
    EXPECT_EQ(SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>(&column)),
              -1);
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 2);
}

TEST_F(ListView, ItemsAreInsertedDeletedAndToldAboutInOrder)
{
    HWND list = MakeList(0, 0);
    EXPECT_EQ(Insert(list, 0, u"b", 20), 0);
    EXPECT_EQ(Insert(list, 0, u"a", 10), 0);
    // An index past the end is brought back to the end: two rows exist, so the new one gets index
    // 2.
    EXPECT_EQ(Insert(list, 99, u"c", 30), 2);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(Text(list, 1, 0), u"b");
    LVITEMW item;
    item.mask = LVIF_PARAM;
    item.iItem = 2;
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(item.lParam, 30);
    EXPECT_TRUE(SendMessageW(list, LVM_DELETEITEM, 1, 0));
    EXPECT_FALSE(SendMessageW(list, LVM_DELETEITEM, 5, 0));
    EXPECT_EQ(Text(list, 1, 0), u"c");
    // Drops what the inserts and the single delete above reported, so that the exact sequence
    // below belongs to LVM_DELETEALLITEMS alone.
    Parent().told.clear();
    EXPECT_TRUE(SendMessageW(list, LVM_DELETEALLITEMS, 0, 0));
    // Told about all, then about each row, from the back.
    std::vector<UINT> codes;
    for (const Told& told : Parent().told)
    {
        codes.push_back(told.code);
    }
    EXPECT_EQ(codes, (std::vector<UINT>{LVN_DELETEALLITEMS, LVN_DELETEITEM, LVN_DELETEITEM}));
    // Two rows are left, a and c, and deletion runs from the back, so index 1 is reported first.
    EXPECT_EQ(Changes(LVN_DELETEITEM).front().item, 1);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
}

TEST_F(ListView, ScrollRequestsMoveTheTopRowWithinTheRows)
{
    HWND list = MakeList(0, 0);
    for (int i = 0; i < 40; ++i)
    {
        Insert(list, i, u"row");
    }
    // The page size depends on row and header heights, so the expected positions are computed from
    // it and not written as constants.
    const int perPage = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
    ASSERT_GT(perPage, 2);
    ASSERT_LT(perPage, 40);
    // The largest top index that still fills the page. With 10 rows per page it is 30, showing
    // rows 30 to 39.
    const int last = 40 - perPage;
    struct Case
    {
        WORD code;
        short track;
        int top; // after the request, from the one before
    };
    // The cases form one chain, each starting where the previous one stopped, so they can't be
    // reordered. A page step moves perPage - 1 rows, keeping one row in view: from 1 to perPage
    // and back to 1. SB_ENDSCROLL leaves the position at 9, and a thumb position of 99 stops at
    // the last valid top.
    const Case cases[] = {
        {SB_LINEDOWN, 0, 1},      {SB_LINEDOWN, 0, 2},
        {SB_LINEUP, 0, 1},        {SB_PAGEDOWN, 0, perPage},
        {SB_PAGEUP, 0, 1},        {SB_LINEUP, 0, 0},
        {SB_LINEUP, 0, 0},        {SB_THUMBTRACK, 7, 7},
        {SB_THUMBPOSITION, 9, 9}, {SB_ENDSCROLL, 0, 9},
        {SB_BOTTOM, 0, last},     {SB_LINEDOWN, 0, last},
        {SB_TOP, 0, 0},           {SB_THUMBPOSITION, 99, last},
    };
    for (const Case& c : cases)
    {
        // The low word holds the request and the high word the thumb position, which matters only
        // to the two thumb requests.
        SendMessageW(list, WM_VSCROLL, MAKEWPARAM(c.code, static_cast<WORD>(c.track)), 0);
        EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), c.top)
            << "request " << c.code << " track " << c.track;
    }
}

TEST_F(ListView, AParentThatAnswersDeleteAllHearsOfNoSingleRow)
{
    HWND list = MakeList(0, 0);
    Insert(list, 0, u"a");
    Insert(list, 1, u"b");
    // Answering TRUE to this notification tells the list to skip LVN_DELETEITEM for the rows.
    Parent().refuse = LVN_DELETEALLITEMS;
    Parent().told.clear();
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    EXPECT_TRUE(Changes(LVN_DELETEITEM).empty());
}

TEST_F(ListView, StateChangesAreAskedForToldAndKeepOneSelectionInASingleList)
{
    HWND list = MakeList(LVS_SINGLESEL, 0);
    Insert(list, 0, u"a");
    Insert(list, 1, u"b");
    Parent().told.clear();
    EXPECT_TRUE(SetState(list, 0, LVIS_SELECTED, LVIS_SELECTED));
    // Selecting row 1 must first take the selection from row 0, which produces a change
    // notification of its own.
    EXPECT_TRUE(SetState(list, 1, LVIS_SELECTED, LVIS_SELECTED));
    EXPECT_EQ(State(list, 0, LVIS_SELECTED), 0u);
    EXPECT_EQ(State(list, 1, LVIS_SELECTED), static_cast<UINT>(LVIS_SELECTED));
    std::vector<Told> changed = Changes(LVN_ITEMCHANGED);
    ASSERT_EQ(changed.size(), 3u); // 0 on, 0 off, 1 on
    EXPECT_EQ(changed[1].item, 0);
    EXPECT_EQ(changed[1].oldState & LVIS_SELECTED, static_cast<UINT>(LVIS_SELECTED));
    EXPECT_EQ(changed[1].newState & LVIS_SELECTED, 0u);
    EXPECT_EQ(changed[2].changed, LVIF_STATE);
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    // Starting at -1 searches from before the first row, so row 0 is examined too and row 1 is the
    // first match.
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);

    // With the "changing" notification vetoed, the call has to fail and row 0 must stay
    // unselected.
    Parent().refuse = LVN_ITEMCHANGING;
    EXPECT_FALSE(SetState(list, 0, LVIS_SELECTED, LVIS_SELECTED));
    EXPECT_EQ(State(list, 0, LVIS_SELECTED), 0u);
}

TEST_F(ListView, CheckBoxesAreStateImagesToggledByClickAndSpace)
{
    HWND list = MakeList(0, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    Insert(list, 0, u"a");
    Insert(list, 1, u"b");
    Insert(list, 2, u"c");
    // The check state is a state image index kept in bits 12 to 15: 1 is unchecked and 2 is
    // checked. A new row gets image 1 without being asked.
    EXPECT_EQ(State(list, 2, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
    RECT box{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&box));
    LVHITTESTINFO hit;
    // Eight pixels in from the row's left edge and halfway down, which falls on the check box; the
    // hit test below confirms it before the point is clicked.
    hit.pt = POINT{box.left + 8, (box.top + box.bottom) / 2};
    EXPECT_EQ(SendMessageW(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 2);
    EXPECT_EQ(hit.flags, LVHT_ONITEMSTATEICON);
    Parent().told.clear();
    const LPARAM onBox = MAKELPARAM(static_cast<WORD>(hit.pt.x), static_cast<WORD>(hit.pt.y));
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, onBox);
    SendMessageW(list, WM_LBUTTONUP, 0, onBox);
    EXPECT_EQ(State(list, 2, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
    std::vector<Told> changed = Changes(LVN_ITEMCHANGED);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].item, 2);
    // Shifting by 12 turns the state bits back into the image index, here from 1 (unchecked) to 2
    // (checked).
    EXPECT_EQ(changed[0].oldState >> 12, 1u);
    EXPECT_EQ(changed[0].newState >> 12, 2u);
    // The click on the box selects nothing; the click is told.
    EXPECT_EQ(State(list, 2, LVIS_SELECTED), 0u);
    ASSERT_EQ(Changes(NM_CLICK).size(), 1u);
    EXPECT_EQ(Changes(NM_CLICK)[0].item, 2);

    // Space acts on the focused row, so row 1 gets the focus first, without being selected.
    SetState(list, 1, LVIS_FOCUSED, LVIS_FOCUSED);
    SendMessageW(list, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(State(list, 1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
    // Here the mask names the check box style alone, so only that bit is cleared. The rows then
    // lose their state image and the index reads 0.
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, 0);
    EXPECT_EQ(State(list, 1, LVIS_STATEIMAGEMASK), 0u);
}

TEST_F(ListView, SubItemRectanglesFollowTheColumnsAndColumnZeroIsTheWholeRow)
{
    HWND list = MakeList(LVS_NOCOLUMNHEADER, 0, 3);
    // Widths of 100, 60 and 100 put the column edges at 0, 100, 160 and 260, the numbers expected
    // below.
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(60, 0));
    Insert(list, 0, u"a");
    Insert(list, 1, u"b");
    RECT row{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
    const int height = row.bottom - row.top;
    EXPECT_EQ(row.top, height); // no header: row 0 starts at the top
    EXPECT_EQ(SubItemRect(list, 1, 1), (RECT{100, row.top, 160, row.bottom}));
    EXPECT_EQ(SubItemRect(list, 1, 2), (RECT{160, row.top, 260, row.bottom}));
    EXPECT_EQ(SubItemRect(list, 1, 0), (RECT{0, row.top, 260, row.bottom}));
    // With no header the rows have the full 200 pixels, and the integer division leaves out a row
    // that is only partly visible.
    EXPECT_EQ(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0), 200 / height);
}

TEST_F(ListView, OwnerDrawnRowsAreMeasuredAndDrawnByTheParent)
{
    // Set before the list is made, since the list must already have the parent's height when the
    // first rectangle is read.
    Parent().measured = 30;
    HWND list = MakeList(LVS_OWNERDRAWFIXED, 0);
    for (int i = 0; i < 12; ++i)
    {
        Insert(list, i, u"row");
    }
    RECT row{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    EXPECT_EQ(row.bottom - row.top, 30);
    // A new height is asked for again when the window is told its position changed.
    Parent().measured = 20;
    // The flags say that nothing moved or was resized; the message alone has to make the list ask
    // for its row height again.
    WINDOWPOS pos{list, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER};
    SendMessageW(list, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    EXPECT_EQ(row.bottom - row.top, 20);
    Parent().drawn.clear();
    RenderWindow(m_parent);
    // row.top is the space taken by the header. With a header of 24 pixels, 176 / 20 + 1 gives 9
    // rows, counting a partly visible one; the check below allows one fewer and caps the number at
    // the 12 rows that exist.
    const int shown = (200 - (row.top)) / 20 + 1;
    EXPECT_GE(Parent().drawn.size(), static_cast<std::size_t>(std::min(shown, 12) - 1));
    EXPECT_EQ(Parent().drawn.front(), 0u);
}

TEST_F(ListView, HeaderNotificationsReachTheListsParentAndAClickIsAColumnClick)
{
    HWND list = MakeList(0, 0);
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    Parent().told.clear();
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(70, 0));
    std::vector<Told> changed = Changes(HDN_ITEMCHANGEDW);
    ASSERT_EQ(changed.size(), 1u);
    // The header is a child of the list, yet its notification arrives at the list's parent with
    // the header still named as sender.
    EXPECT_EQ(changed[0].from, header);
    // A refused change keeps the width.
    Parent().refuse = HDN_ITEMCHANGINGW;
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(90, 0));
    EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0), 70);
    Parent().refuse = 0;
    RECT item;
    SendMessageW(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
    // Column 1 now spans 100 to 170, so x = 135 is well away from the dividers and the press
    // counts as a click, not a resize.
    const LPARAM middle = MAKELPARAM(static_cast<WORD>((item.left + item.right) / 2), 5);
    SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, middle);
    SendMessageW(header, WM_LBUTTONUP, 0, middle);
    ASSERT_EQ(Changes(HDN_ITEMCLICKW).size(), 1u);
    ASSERT_EQ(Changes(LVN_COLUMNCLICK).size(), 1u);
    // Dragging the divider of column 0 widens it.
    const LPARAM divider = MAKELPARAM(100, 5);
    // x = 100 is the right edge of column 0. Moving 30 pixels to the right makes it 100 + 30 = 130
    // wide, with one begin and one end notification for the whole drag.
    SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, divider);
    SendMessageW(header, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(130, 5));
    SendMessageW(header, WM_LBUTTONUP, 0, MAKELPARAM(130, 5));
    EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0), 130);
    EXPECT_EQ(Changes(HDN_BEGINTRACKW).size(), 1u);
    EXPECT_EQ(Changes(HDN_ENDTRACKW).size(), 1u);
}

TEST_F(ListView, ClicksSelectByTheKeysHeldAndAnEmptyClickClears)
{
    HWND list = MakeList(0, LVS_EX_FULLROWSELECT);
    for (int i = 0; i < 5; ++i)
    {
        Insert(list, i, u"row");
    }
    RECT row{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    const int height = row.bottom - row.top;
    // x = 150 lies in the second column, so the click hits the row only because of the full-row
    // style. Two pixels below the row's top edge keeps y inside row r.
    auto at = [&](int r) { return MAKELPARAM(150, static_cast<WORD>(row.top + r * height + 2)); };
    auto click = [&](int r, WPARAM keys)
    {
        SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON | keys, at(r));
        SendMessageW(list, WM_LBUTTONUP, keys, at(r));
    };
    auto selected = [&]
    {
        std::vector<int> rows;
        for (int i = 0; i < 5; ++i)
        {
            if (State(list, i, LVIS_SELECTED))
            {
                rows.push_back(i);
            }
        }
        return rows;
    };
    click(1, 0);
    // The plain click on row 1 set the anchor, so the shift click selects everything from 1 to 3.
    click(3, MK_SHIFT);
    EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3}));
    // A control click toggles one row and leaves the others alone, but it still moves the focus to
    // that row.
    click(2, MK_CONTROL);
    EXPECT_EQ(selected(), (std::vector<int>{1, 3}));
    EXPECT_EQ(State(list, 2, LVIS_FOCUSED), static_cast<UINT>(LVIS_FOCUSED));
    click(4, 0);
    EXPECT_EQ(selected(), (std::vector<int>{4}));
    // Row 20 doesn't exist; the point lies below the five rows, and a plain click there clears the
    // selection.
    click(20, 0);
    EXPECT_TRUE(selected().empty());
    // The arrow and End keys select as they move: End goes to row 4, the last one, and Up from
    // there to row 3.
    SendMessageW(list, WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(selected(), (std::vector<int>{4}));
    SendMessageW(list, WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(selected(), (std::vector<int>{3}));
}

// A press holds the mouse until its release, but one whose new selection
// asked a question in a box was let go under the box: the list holds
// nothing afterwards, and the next click elsewhere is not its.
TEST_F(ListView, APressHoldsTheMouseUnlessItsSelectionAskedInABox)
{
    HWND list = MakeList(0, LVS_EX_FULLROWSELECT);
    Insert(list, 0, u"a");
    Insert(list, 1, u"b");
    RECT row{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
    const LPARAM onRow = MAKELPARAM(150, static_cast<WORD>(row.top + 2));
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, onRow);
    EXPECT_EQ(GetCapture(), list);
    SendMessageW(list, WM_LBUTTONUP, 0, onRow);
    EXPECT_EQ(GetCapture(), nullptr);

    Parent().askOnChange = true;
    // row.top belongs to row 1, so four pixels higher is row 0. No button-up follows: the capture
    // must be gone because the loop ran during the press.
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, static_cast<WORD>(row.top - 4)));
    EXPECT_EQ(State(list, 0, LVIS_SELECTED), static_cast<UINT>(LVIS_SELECTED));
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ListView, CheckBoxesAreDrawnInTheLookThatIsOn)
{
    HWND list = MakeList(0, LVS_EX_CHECKBOXES);
    Insert(list, 0, u"a");
    Insert(list, 1, u"b");
    SetState(list, 1, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
    SetState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
    // A selected row is drawn with a different state when its list lacks the focus, and the check
    // below looks for LISS_SELECTED.
    SetFocus(list);
    for (BOOL themed : {TRUE, FALSE})
    {
        SetAppThemed(themed);
        // Started just before the painting and stopped just after it, so each round of the loop
        // sees only parts drawn in its own look.
        StartThemeJournal();
        InvalidateRect(list, nullptr, TRUE);
        RenderWindow(m_parent);
        std::vector<ThemePartDrawn> parts = StopThemeJournal();
        std::vector<int> checks;
        bool selection = false;
        for (const ThemePartDrawn& part : parts)
        {
            EXPECT_EQ(part.themed, themed != FALSE);
            if (part.themeClass == u"BUTTON" && part.part == BP_CHECKBOX)
            {
                checks.push_back(part.state);
            }
            // Accumulates over the parts, since the selected row is one among several drawn.
            selection = selection || (part.themeClass == u"LISTVIEW" && part.part == LVP_LISTITEM &&
                                      part.state == LISS_SELECTED);
        }
        // Rows are painted from the top, so the unchecked box of row 0 comes before the checked
        // one of row 1.
        EXPECT_EQ(checks, (std::vector<int>{CBS_UNCHECKEDNORMAL, CBS_CHECKEDNORMAL})) << themed;
        EXPECT_TRUE(selection) << themed;
    }
}
} // namespace
} // namespace platform::ui
