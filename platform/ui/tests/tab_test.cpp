/*
 * Exercises a tab control purely through window messages: filling it, choosing tabs by mouse,
 * keyboard and message, deleting tabs, and measuring its layout. The tests start from a new
 * three-tab control whose first tab is selected, then compare the answers to their messages, and
 * in several tests the notifications logged for the parent, with what is expected. Click positions
 * come from the control's own item rectangles, so they hold whatever width the labels take.
 */
#include "platform/ui/application.h"
#include "platform/ui/input.h"
#include "platform/ui/tests/control_fixture.h"

#include <gtest/gtest.h>

namespace platform::ui
{
namespace
{
using namespace testing_support;

class Tabs : public Controls
{
protected:
    // Builds "First", "Second" and "Third" at indexes 0 to 2 with the values 100 to 102, so a tab
    // read back can be told by its value as well as its label.
    HWND MakeTabs(LONG style = 0)
    {
        HWND tabs = Make(WC_TABCONTROLW, nullptr, style, 3, 0, 280, 150);
        int index = 0;
        for (LPCWSTR label : {u"First", u"Second", u"Third"})
        {
            TCITEMW item;
            item.mask = TCIF_TEXT | TCIF_PARAM;
            item.pszText = const_cast<LPWSTR>(label);
            // Set before the post-increment in the send below, so label, value and position agree:
            // "Second" goes to index 1 with 101.
            item.lParam = 100 + index;
            SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(index++),
                         reinterpret_cast<LPARAM>(&item));
        }
        return tabs;
    }

    // Packs the middle of a tab as a mouse message carries it, x in the low word and y in the
    // high. The index must name an existing tab, as the rectangle is used without looking at the
    // answer.
    static LPARAM CentreOf(HWND tabs, int index)
    {
        RECT r;
        SendMessageW(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&r));
        return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
};

TEST_F(Tabs, KeepTheirLabelsAndValuesInARowFromTheLeft)
{
    HWND tabs = MakeTabs();
    EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0)
        << "the first tab is selected from the start";
    WCHAR label[16] = {};
    TCITEMW item;
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = label;
    // The caller lends the buffer, so its length in characters has to go with it.
    item.cchTextMax = 16;
    ASSERT_TRUE(SendMessageW(tabs, TCM_GETITEMW, 1, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(std::u16string(label), u"Second");
    EXPECT_EQ(item.lParam, 101);
    // Index 3 is one past the last tab.
    EXPECT_FALSE(SendMessageW(tabs, TCM_GETITEMW, 3, reinterpret_cast<LPARAM>(&item)));
    RECT previous{};
    for (int i = 0; i < 3; ++i)
    {
        RECT r;
        ASSERT_TRUE(SendMessageW(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(i),
                                 reinterpret_cast<LPARAM>(&r)));
        if (i > 0)
        {
            // Neighbours share an edge: no gap and no overlap, all on one row.
            EXPECT_EQ(r.left, previous.right);
            EXPECT_EQ(r.top, previous.top);
        }
        previous = r;
    }
    TCHITTESTINFO hit;
    hit.pt = POINT{GET_X_LPARAM(CentreOf(tabs, 2)), GET_Y_LPARAM(CentreOf(tabs, 2))};
    EXPECT_EQ(SendMessageW(tabs, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 2);
    // Inside the 280 by 150 control but below the row of tabs, so the hit is no tab at all.
    hit.pt = POINT{270, 100};
    EXPECT_EQ(SendMessageW(tabs, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
    EXPECT_EQ(hit.flags, TCHT_NOWHERE);
}

// One click on the third tab, with what the parent answers and what must follow from it.
struct ChoiceCase
{
    const char* name;
    LRESULT parentAnswer; // to TCN_SELCHANGING
    // In the order they must arrive.
    std::vector<UINT> notifications;
    int selection;
};

class TabChoices : public Tabs, public testing::WithParamInterface<ChoiceCase>
{
};

// An answer of 0 lets the selection go from 0 to 2 and TCN_SELCHANGE follows. A nonzero answer
// stops it there: the selection stays 0 and TCN_SELCHANGE is not sent, yet NM_CLICK still comes.
TEST_P(TabChoices, AskTheParentFirst)
{
    const ChoiceCase& c = GetParam();
    HWND tabs = MakeTabs();
    // Has to be in place before the click, because the control asks while it handles the mouse
    // messages.
    Log().notifyAnswer = c.parentAnswer;
    SendMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, CentreOf(tabs, 2));
    SendMessageW(tabs, WM_LBUTTONUP, 0, CentreOf(tabs, 2));
    EXPECT_EQ(Log().notifications, c.notifications);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), c.selection);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURFOCUS, 0, 0), c.selection);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, TabChoices,
    testing::Values(ChoiceCase{"Allowed", 0, {TCN_SELCHANGING, TCN_SELCHANGE, NM_CLICK}, 2},
                    ChoiceCase{"Refused", 1, {TCN_SELCHANGING, NM_CLICK}, 0}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

TEST_F(Tabs, AClickGivesTheTabsTheFocusUnlessTheyNeverTakeIt)
{
    for (const LONG style : {LONG{0}, TCS_FOCUSNEVER})
    {
        SCOPED_TRACE(style);
        // Puts the focus back on the parent, so that each round shows what its own click does to
        // it.
        SetFocus(m_parent);
        HWND tabs = MakeTabs(style);
        SendMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, CentreOf(tabs, 1));
        SendMessageW(tabs, WM_LBUTTONUP, 0, CentreOf(tabs, 1));
        EXPECT_EQ(GetFocus(), style == TCS_FOCUSNEVER ? m_parent : tabs);
        // The style only withholds the focus: the click selects the tab in both rounds.
        EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 1);
        DestroyWindow(tabs);
    }
}

TEST_F(Tabs, SelectingByMessageIsQuietButFocusingIsTheUsersChoice)
{
    HWND tabs = MakeTabs();
    // Each step gives a message, its wParam and lParam, and the expected answer. The steps build
    // on each other: 0 is selected at first, then 2, which the refused index 7 leaves alone, then
    // 1.
    RunSteps(tabs, {
                       {"select gives the previous tab", TCM_SETCURSEL, 2, 0, 0},
                       {"the focus follows", TCM_GETCURFOCUS, 0, 0, 2},
                       {"no such tab", TCM_SETCURSEL, 7, 0, -1},
                       {"focusing", TCM_SETCURFOCUS, 1, 0, 0},
                       {"selects without buttons", TCM_GETCURSEL, 0, 0, 1},
                   });
    // Only the TCM_SETCURFOCUS step may add to the log, so a single pair is expected from all five
    // steps.
    EXPECT_EQ(Log().notifications, (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));
}

TEST_F(Tabs, ArrowKeysMoveTheSelectionAfterTellingTheKey)
{
    HWND tabs = MakeTabs();
    SendMessageW(tabs, WM_KEYDOWN, VK_RIGHT, 0);
    SendMessageW(tabs, WM_KEYDOWN, VK_RIGHT, 0);
    SendMessageW(tabs, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 2) << "the last tab stops it";
    SendMessageW(tabs, WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 1);
    // Ten entries for four keys: three for each key that moves the selection (two to the right,
    // one to the left), but a lone TCN_KEYDOWN for the third VK_RIGHT, which finds the last tab
    // already selected.
    EXPECT_EQ(Log().notifications,
              (std::vector<UINT>{TCN_KEYDOWN, TCN_SELCHANGING, TCN_SELCHANGE, TCN_KEYDOWN,
                                 TCN_SELCHANGING, TCN_SELCHANGE, TCN_KEYDOWN, TCN_KEYDOWN,
                                 TCN_SELCHANGING, TCN_SELCHANGE}));
}

TEST_F(Tabs, DeletingATabMovesTheSelectionWithItsTab)
{
    HWND tabs = MakeTabs();
    SendMessageW(tabs, TCM_SETCURSEL, 2, 0);
    // With tab 2 selected, deleting tab 0 shifts the selected tab to index 1. Deleting that one
    // selects no neighbour but leaves -1, with one tab remaining for the last steps.
    RunSteps(tabs, {
                       {"delete before the selection", TCM_DELETEITEM, 0, 0, TRUE},
                       {"the selection moved down", TCM_GETCURSEL, 0, 0, 1},
                       {"delete the selected tab", TCM_DELETEITEM, 1, 0, TRUE},
                       {"nothing is selected", TCM_GETCURSEL, 0, 0, -1},
                       {"no such tab", TCM_DELETEITEM, 4, 0, FALSE},
                       {"one left", TCM_GETITEMCOUNT, 0, 0, 1},
                       {"delete all", TCM_DELETEALLITEMS, 0, 0, TRUE},
                       {"none left", TCM_GETITEMCOUNT, 0, 0, 0},
                   });
}

TEST_F(Tabs, TheDisplayAreaLiesUnderTheTabsAndBackAgain)
{
    HWND tabs = MakeTabs();
    RECT area{0, 0, 280, 150};
    SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    RECT first;
    SendMessageW(tabs, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    EXPECT_GT(area.top, first.bottom);
    // TRUE turns the display area back into the control's rectangle, and must undo the first call
    // exactly.
    SendMessageW(tabs, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&area));
    EXPECT_EQ(area, (RECT{0, 0, 280, 150}));
}

struct SizeCase
{
    const char* name;
    LONG style;
    bool widthApplies;
};

class TabSizes : public Tabs, public testing::WithParamInterface<SizeCase>
{
};

// The size is sent as width 70 and height 30 in one lParam.
TEST_P(TabSizes, TakeTheHeightAlwaysAndTheWidthWhenFixed)
{
    const SizeCase& c = GetParam();
    HWND tabs = MakeTabs(c.style);
    SendMessageW(tabs, TCM_SETITEMSIZE, 0, MAKELPARAM(70, 30));
    RECT r;
    SendMessageW(tabs, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.bottom - r.top, 30);
    // Compares two truths, so without TCS_FIXEDWIDTH the width must differ from 70: the label
    // "First" must not happen to need just that much.
    EXPECT_EQ(r.right - r.left == 70, c.widthApplies);
}

INSTANTIATE_TEST_SUITE_P(Styles, TabSizes,
                         testing::Values(SizeCase{"TextWide", 0, false},
                                         SizeCase{"FixedWidth", TCS_FIXEDWIDTH, true}),
                         [](const testing::TestParamInfo<SizeCase>& info)
                         { return info.param.name; });
} // namespace
} // namespace platform::ui
