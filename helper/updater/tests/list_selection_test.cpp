// The updater's list control on the offscreen display: ten thousand rows
// sorted and scrolled, the selection by keys, mouse and a rubber band,
// type-ahead, the keys inside the control, columns and cells read back,
// the system's font and wheel, and the view's scrolling on its timers
// (ticked one by one through WM_TIMER).

#include "helper/updater/tests/list_control_fixture.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/image.h"

#include <QImage>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>

namespace
{
using namespace list_control_test;

// Sorting column 0 twice runs it ascending, then descending, so the same 10000 rows are checked
// from both ends. The scrolling part then goes through a key, the scroll bar and the wheel, each
// read back through GetTopRow.
TEST_F(ListControl, TenThousandRowsSortAndScroll)
{
    Fill(10000);
    ASSERT_EQ(list.GetItemCount(), 10000);
    list.SortColumn(0);
    EXPECT_EQ(list.GetItemText(0, 0), u"Item 00000");
    EXPECT_EQ(list.GetItemText(9999, 0), u"Item 09999");
    EXPECT_EQ(list.GetItemText(0, 1), u"0") << "the row's other cells move with it";
    list.SortColumn(0);
    EXPECT_FALSE(list.IsSortAscending());
    EXPECT_EQ(list.GetItemText(0, 0), u"Item 09999");

    // End needs a focus item to move from, so row 0 is selected first. The last row then sits at
    // the bottom of the view, which makes the top row the item count less the rows that fit.
    list.SelectItem(0, -1, 0);
    Key(ui::VK_END);
    EXPECT_TRUE(list.IsSelected(9999));
    EXPECT_TRUE(list.IsItemVisible(9999, -1, false));
    EXPECT_EQ(list.GetTopRow(), 10000 - list.GetVisibleCount(false));
    ui::SendMessageW(list.m_hWnd, WM_VSCROLL, ui::SB_TOP, 0);
    EXPECT_EQ(list.GetTopRow(), 0);
    ui::SendMessageW(list.m_hWnd, WM_VSCROLL, ui::SB_LINEDOWN, 0);
    EXPECT_EQ(list.GetTopRow(), 1);
    // The wheel delta is a signed value in the high word of wParam, hence the cast to WORD; a
    // negative one scrolls down. From top row 1, one notch of 120 gives 1 + 3 = 4.
    ui::SendMessageW(list.m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    EXPECT_EQ(list.GetTopRow(), 4) << "three lines a notch";
    const QImage picture = ui::RenderWindow(list.m_hWnd);
    EXPECT_FALSE(picture.isNull());
}

// One selection is carried through the whole test, so each step depends on the focus and anchor
// the previous one left. Reordering the steps changes the expected rows.
TEST_F(ListControl, SelectionWithKeysAndMouse)
{
    Fill(20);
    Click(CellPoint(2, 0));
    EXPECT_EQ(list.GetSelected(), std::vector<int>{2});
    Click(CellPoint(5, 0), ui::MK_SHIFT);
    EXPECT_EQ(list.GetSelected(), (std::vector<int>{2, 3, 4, 5}));
    // Control toggles the one row under the pointer: 3 drops out of 2 to 5 and the others stay.
    Click(CellPoint(3, 0), ui::MK_CONTROL);
    EXPECT_EQ(list.GetSelected(), (std::vector<int>{2, 4, 5}));
    // A press on one of several keeps them all; the release narrows to it.
    ui::SendMessageW(list.m_hWnd, WM_LBUTTONDOWN, ui::MK_LBUTTON,
                     At(CellPoint(4, 0).x, CellPoint(4, 0).y));
    EXPECT_EQ(list.GetSelected().size(), 3u);
    ui::SendMessageW(list.m_hWnd, WM_LBUTTONUP, 0, At(CellPoint(4, 0).x, CellPoint(4, 0).y));
    EXPECT_EQ(list.GetSelected(), std::vector<int>{4});
    EXPECT_NE(std::find(Notifications().begin(), Notifications().end(), LISTN_SELCHANGED),
              Notifications().end());
    EXPECT_NE(std::find(Notifications().begin(), Notifications().end(), LISTN_CLICK),
              Notifications().end());

    // The click left the focus on row 4, so Down selects 5. That row is then the anchor from which
    // the two Shift moves stretch the selection to 7.
    Key(ui::VK_DOWN);
    EXPECT_EQ(list.GetSelected(), std::vector<int>{5});
    Modifier(ui::VK_SHIFT, true);
    Key(ui::VK_DOWN);
    Key(ui::VK_DOWN);
    Modifier(ui::VK_SHIFT, false);
    EXPECT_EQ(list.GetSelected(), (std::vector<int>{5, 6, 7}));
    Modifier(ui::VK_CONTROL, true);
    Key(ui::VK_DOWN);
    EXPECT_EQ(list.GetSelected(), (std::vector<int>{5, 6, 7})) << "control moves only the focus";
    // Control is still held here, so this is Control+A, which selects the 20 rows and is not taken
    // as type-ahead.
    Key('A');
    Modifier(ui::VK_CONTROL, false);
    EXPECT_EQ(list.GetSelected().size(), 20u);
    Click(CellPoint(1, 0));
    EXPECT_EQ(list.GetSelected(), std::vector<int>{1});
    Key(ui::VK_NEXT);
    // Page Down moves one row less than the visible count, so the selection goes from row 1 to 1 +
    // count - 1.
    EXPECT_EQ(list.GetSelected(), std::vector<int>{1 + list.GetVisibleCount(false) - 1});
    Key(ui::VK_HOME);
    EXPECT_EQ(list.GetSelected(), std::vector<int>{0});
    // The header takes one row height and row i starts at (i + 1) row heights, so 20 rows end at
    // 21 and a y of 25 row heights is below the last of them.
    Click(POINT{5, list.GetRowHeight() * 25});
    EXPECT_EQ(list.GetSelected(), std::vector<int>{0}) << "a click below the rows keeps them";
    EXPECT_EQ(list.GetAnchor(), -1);
    EXPECT_EQ(Notifications().back(), LISTN_CLICK);
    EXPECT_EQ(LastItem(), -1) << "a click on no item";
    // The right button goes the other way from the left one just above: on the same empty spot it
    // clears the selection that the left click kept.
    ui::SendMessageW(list.m_hWnd, WM_RBUTTONUP, 0, At(5, list.GetRowHeight() * 25));
    EXPECT_EQ(Notifications().back(), LISTN_RCLICK);
    EXPECT_EQ(LastColumn(), 0) << "a notification without a column carries column 0";
    EXPECT_TRUE(list.GetSelected().empty()) << "a right click below the rows clears them";
}

// The header is one row high, so item i covers the heights from (i + 1) to (i + 2) rows. The five
// items end at 6 row heights, and both bands start below that, to the right of the columns.
TEST_F(ListControl, ARubberBandSelectsTheRowsItTouches)
{
    Fill(5);
    const int row = list.GetRowHeight();
    // Plays one complete drag: press, a move within the threshold, a move to the target, release.
    // It checks the band's state after each move and after the release, so a caller only has to
    // check the resulting selection and anchor.
    auto band = [&](POINT from, POINT to)
    {
        ui::SendMessageW(list.m_hWnd, WM_LBUTTONDOWN, ui::MK_LBUTTON, At(from.x, from.y));
        // Exactly 3 px on both axes is still within the threshold, so this move must not start the
        // band.
        ui::SendMessageW(list.m_hWnd, WM_MOUSEMOVE, ui::MK_LBUTTON, At(from.x - 3, from.y + 3));
        EXPECT_FALSE(list.IsBandActive()) << "a band starts past 3 px";
        ui::SendMessageW(list.m_hWnd, WM_MOUSEMOVE, ui::MK_LBUTTON, At(to.x, to.y));
        EXPECT_TRUE(list.IsBandActive());
        ui::SendMessageW(list.m_hWnd, WM_LBUTTONUP, 0, At(to.x, to.y));
        EXPECT_FALSE(list.IsBandActive());
    };
    // From beside the columns, below the rows, up into the third row.
    band(POINT{350, row * 9}, POINT{20, row * 3 + row / 2});
    // The band ends at 3.5 row heights, which is inside item 2, and reaches down to 9, where items
    // up to 7 would be. Only 2, 3 and 4 of those exist.
    EXPECT_EQ(list.GetSelected(), (std::vector<int>{2, 3, 4})) << "only rows that exist";
    EXPECT_EQ(list.GetAnchor(), 2);
    // From 8 up to 7 row heights the band stays below the last item, which ends at 6. Touching no
    // row, it clears the earlier selection and the anchor.
    band(POINT{350, row * 8}, POINT{20, row * 7});
    EXPECT_TRUE(list.GetSelected().empty());
    EXPECT_EQ(list.GetAnchor(), -1);
    EXPECT_EQ(std::count(Notifications().begin(), Notifications().end(), LISTN_CLICK), 0)
        << "a band is no click";

    // A double click on a divider fits the column to its widest text.
    list.SetItemText(0, 0, u"A much longer name than the others");
    // Half a row height down is inside the header, and x = 99 is where the first column's divider
    // is hit.
    ui::SendMessageW(list.m_hWnd, WM_LBUTTONDBLCLK, ui::MK_LBUTTON, At(99, row / 2));
    EXPECT_GT(list.GetColumnWidth(0), 150);
}

// Typed letters gather into a search text until a pause clears it. The three B rows, Berry, Beet
// and Banana at 1 to 3, are there so that staying on a match and moving on to the next give
// different answers.
TEST_F(ListControl, TypeAheadFindsRowsByTheirBeginning)
{
    list.AddColumn(u"Name", 100);
    for (const char16_t* name : {u"Apple", u"Berry", u"Beet", u"Banana", u"Cherry"})
    {
        list.AddItem(name);
    }
    // The focus is put on Berry on purpose: a search that started after the focus would land on
    // Beet at 2, one from the top finds Berry at 1.
    list.SelectItem(1, -1, 0);
    Key('B');
    EXPECT_EQ(list.GetSelected(), std::vector<int>{1}) << "a first search starts at the top";
    Key('E');
    EXPECT_EQ(list.GetSelected(), std::vector<int>{1}) << "BE still matches Berry";
    // No row begins with BEB, so this B is not simply added to the search; it steps from Berry to
    // Beet.
    Key('B');
    EXPECT_EQ(list.GetSelected(), std::vector<int>{2}) << "B again moves on to the next B";
    // The pause is measured in real time, so the test has to sleep past it. The keys before this
    // line have to follow each other without such a gap.
    std::this_thread::sleep_for(std::chrono::milliseconds(850));
    Key('B');
    EXPECT_EQ(list.GetSelected(), std::vector<int>{3})
        << "B after a pause goes on after the focus item";
}

// GetTopRow changes as soon as a scroll is asked for, while the drawn rows catch up tick by tick;
// IsAnimating tells whether they are still on the way. SB_ENDSCROLL stands for letting go of the
// bar, and without it the next line or page move jumps.
TEST_F(ListControl, LineAndPageScrollingSlideIntoPlace)
{
    Fill(200);
    ui::SendMessageW(list.m_hWnd, WM_VSCROLL, ui::SB_LINEDOWN, 0);
    EXPECT_EQ(list.GetTopRow(), 1) << "the bar shows the new row at once";
    ASSERT_TRUE(list.IsAnimating());
    int ticks = 0;
    // The test sends the timer messages itself. The limit of 200 makes a slide that does not end
    // fail at the check below and not hang the run.
    while (list.IsAnimating() && ticks < 200)
    {
        Tick(CListImpl::kAnimationTimer);
        ++ticks;
    }
    EXPECT_FALSE(list.IsAnimating());
    EXPECT_GT(ticks, 3) << "the slide takes several frames";
    // While the bar is held, further moves jump.
    ui::SendMessageW(list.m_hWnd, WM_VSCROLL, ui::SB_LINEDOWN, 0);
    EXPECT_FALSE(list.IsAnimating());
    EXPECT_EQ(list.GetTopRow(), 2);
    // Releasing the bar makes the next move slide again; without this the page down would jump
    // like the line before it.
    ui::SendMessageW(list.m_hWnd, WM_VSCROLL, ui::SB_ENDSCROLL, 0);
    ui::SendMessageW(list.m_hWnd, WM_VSCROLL, ui::SB_PAGEDOWN, 0);
    EXPECT_TRUE(list.IsAnimating());
    const int page = list.GetTopRow();
    // A page on the bar is the full visible count, from row 2 to 2 + count, one row more than the
    // Page Down key moves.
    EXPECT_EQ(page, 2 + list.GetVisibleCount(false));
    Key(ui::VK_DOWN);
    EXPECT_FALSE(list.IsAnimating()) << "a key stops the slide";
    ui::SendMessageW(list.m_hWnd, WM_VSCROLL, ui::SB_ENDSCROLL, 0);
    ui::SendMessageW(list.m_hWnd, WM_VSCROLL, ui::SB_LINEDOWN, 0);
    ASSERT_TRUE(list.IsAnimating());
    ui::SendMessageW(list.m_hWnd, WM_HSCROLL, ui::SB_LINERIGHT, 0);
    EXPECT_FALSE(list.IsAnimating()) << "horizontal scrolling stops it";
    // With the bar released, a line or page move would slide here, so the jump that follows is due
    // to SB_TOP itself and not to a held bar.
    ui::SendMessageW(list.m_hWnd, WM_VSCROLL, ui::SB_ENDSCROLL, 0);
    ui::SendMessageW(list.m_hWnd, WM_VSCROLL, ui::SB_TOP, 0);
    EXPECT_FALSE(list.IsAnimating()) << "top, bottom and thumb moves jump";
    EXPECT_EQ(list.GetTopRow(), 0);
}

// A paint while the rows slide shows them where the slide has them: the
// first frame of a line down is the view as it was.
TEST_F(ListControl, APaintDuringASlideShowsTheSlide)
{
    Fill(200);
    const int row = list.GetRowHeight();
    const QImage before = Picture();
    const int width = before.width();
    const int height = before.height();
    ui::SendMessageW(list.m_hWnd, WM_VSCROLL, ui::SB_LINEDOWN, 0);
    ASSERT_TRUE(list.IsAnimating());
    // The strip of one row height at the top is the header, which does not scroll, so it is left
    // out of the comparison.
    const QRect rows(0, row, width, height - row);
    EXPECT_EQ(Picture().copy(rows), before.copy(rows)) << "the slide's first frame";
    for (int ticks = 0; list.IsAnimating() && ticks < 200; ++ticks)
    {
        Tick(CListImpl::kAnimationTimer);
    }
    ASSERT_FALSE(list.IsAnimating());
    // What was drawn two row heights down is now one down. The compared area is two row heights
    // shorter than the picture: one for the header, one for the row that has just come into view
    // at the bottom and has nothing to match in the earlier picture.
    EXPECT_EQ(Picture().copy(QRect(0, row, width, height - 2 * row)),
              before.copy(QRect(0, 2 * row, width, height - 2 * row)))
        << "in place, one row further";
}

// With the pointer held below the client area no more mouse moves arrive, so the scrolling has to
// come from the band timer, which the test ticks by hand.
TEST_F(ListControl, ARubberBandBelowTheRowsScrollsOnItsTimer)
{
    Fill(60);
    const int row = list.GetRowHeight();
    RECT client{};
    ui::GetClientRect(list.m_hWnd, &client);
    // Two row heights down is the top of item 1, so item 1 is the first row the band takes.
    ui::SendMessageW(list.m_hWnd, WM_LBUTTONDOWN, ui::MK_LBUTTON, At(400, row * 2));
    Move(POINT{20, client.bottom + 10}, ui::MK_LBUTTON);
    const int top = list.GetTopRow();
    const std::size_t selected = list.GetSelected().size();
    // x = 350 is between the band's two ends at 20 and 400, so a plain window colour there would
    // mean the band was not painted.
    EXPECT_NE(PixelAt(Picture(), 350, row * 3), ui::GetSysColor(ui::COLOR_WINDOW))
        << "the band tints what it covers";
    Tick(CListImpl::kBandTimer);
    Tick(CListImpl::kBandTimer);
    EXPECT_EQ(list.GetTopRow(), top + 2) << "a line a tick";
    EXPECT_EQ(list.GetSelected().size(), selected + 2) << "the band stretches with the view";
    // The band's start belongs to the rows and not to the screen: after two lines of scrolling
    // item 1 is still its first row.
    EXPECT_EQ(list.GetSelected().front(), 1);
    ui::SendMessageW(list.m_hWnd, WM_LBUTTONUP, 0, At(20, client.bottom + 10));
    // A tick after the release must change nothing, or the view would go on scrolling with no
    // button held.
    Tick(CListImpl::kBandTimer);
    EXPECT_EQ(list.GetTopRow(), top + 2) << "the timer ends with the band";
}

// The operations that read a column or a cell, and what they answer out
// of range; an item added before a column has no cell for it.
TEST_F(ListControl, ColumnsAndCellsAreReadBackAndOutOfRangeAnswersNothing)
{
    // Two flags go in and only the integer one is read back below.
    list.AddColumn(u"Count", 100, -1, false, enumCellFormat_Edit,
                   enumCellFlag_Integer | enumCellFlag_UpperCase);
    list.AddColumn(u"Other", 50);
    list.AddItem(u"First", 2);
    HFONT bold =
        ui::CreateFontW(-14, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Segoe UI");
    list.Cell(0, 1)->font = bold;
    list.Cell(0, 1)->background = RGB(250, 200, 200);
    // The item was added while there were two columns, so it has cells 0 and 1 only. Column 2
    // exists without a cell, a case the checks below treat like a column out of range.
    list.AddColumn(u"Late", 60);

    EXPECT_EQ(list.GetColumnFormat(0), UINT(enumCellFormat_Edit));
    EXPECT_EQ(list.GetColumnFlags(0), UINT(enumCellFlag_Integer)) << "kept normalised";
    ListCell cell;
    ASSERT_TRUE(list.GetItem(0, 0, cell));
    EXPECT_EQ(cell.text, u"First");
    EXPECT_EQ(cell.image, 2);
    EXPECT_EQ(list.GetItemFont(0, 0), list.GetFont()) << "no font of its own";
    EXPECT_EQ(list.GetItemFont(0, 1), bold);
    COLORREF background = 0;
    COLORREF text = 0;
    ASSERT_TRUE(list.GetItemColours(0, 1, background, text));
    EXPECT_EQ(background, RGB(250, 200, 200));
    // Only the background was set on this cell, so its text colour falls back to the system's.
    EXPECT_EQ(text, ui::GetSysColor(ui::COLOR_WINDOWTEXT));

    // Out of range, and the cell the item has no room for.
    for (int position : {-1, 3})
    {
        EXPECT_EQ(list.GetColumnFormat(position), 0u);
        EXPECT_EQ(list.GetColumnFlags(position), 0u);
        EXPECT_EQ(list.GetColumnWidth(position), 0);
        ListColumn column;
        EXPECT_FALSE(list.GetColumn(position, column));
    }
    struct Place
    {
        int item;
        int column;
    };
    // There is one item, so items -1 and 1 do not exist. In item 0, column -1 is before the first,
    // 2 is the late column without a cell, and 7 is past the columns altogether.
    for (const Place& at : {Place{-1, 0}, Place{1, 0}, Place{0, -1}, Place{0, 2}, Place{0, 7}})
    {
        SCOPED_TRACE(testing::Message() << at.item << ", " << at.column);
        // Set again for each place, so that a failed GetItem that wrote to the cell anyway is
        // noticed.
        cell.text = u"unchanged";
        EXPECT_FALSE(list.GetItem(at.item, at.column, cell));
        EXPECT_EQ(cell.text, u"unchanged");
        EXPECT_EQ(list.GetItemText(at.item, at.column), u"");
        EXPECT_EQ(list.GetItemFont(at.item, at.column), nullptr);
        EXPECT_FALSE(list.GetItemColours(at.item, at.column, background, text));
        EXPECT_EQ(list.GetItemFormat(at.item, at.column), 0u);
        EXPECT_EQ(list.GetItemImage(at.item, at.column), -1);
        EXPECT_FALSE(list.SetItemText(at.item, at.column, u"x"));
    }
    EXPECT_EQ(list.GetItemCount(), 1) << "nothing grew";
    // The late column's cell draws as empty.
    RECT late{};
    ASSERT_TRUE(list.GetItemRect(0, 2, late));
    const QImage picture = Picture();
    for (int x = late.left; x < late.right; ++x)
    {
        EXPECT_EQ(PixelAt(picture, x, (late.top + late.bottom) / 2),
                  ui::GetSysColor(ui::COLOR_WINDOW))
            << x;
    }
    // The test created the font, so it deletes it, and does so after the last picture that draws
    // the cell using it.
    ui::DeleteObject(bold);
}

// The control draws in the system's message font, one row is its text
// height and 6 px, and the wheel turns the system's lines a notch.
TEST_F(ListControl, TakesItsFontAndWheelFromTheSystem)
{
    ui::NONCLIENTMETRICSW metrics;
    ASSERT_TRUE(
        ui::SystemParametersInfoW(ui::SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    LOGFONTW font{};
    ASSERT_NE(ui::GetObjectW(list.GetFont(), sizeof font, &font), 0);
    EXPECT_EQ(std::u16string(font.lfFaceName), std::u16string(metrics.lfMessageFont.lfFaceName));
    EXPECT_EQ(font.lfHeight, metrics.lfMessageFont.lfHeight);
    // The text has to be measured with the list's own font selected, as a new device context
    // starts with another one. The old font goes back before the context is released. A text 15 px
    // high, for example, makes rows of 21 px.
    HDC dc = ui::GetDC(list.m_hWnd);
    HGDIOBJ old = ui::SelectObject(dc, list.GetFont());
    SIZE extent{};
    ui::GetTextExtentPoint32W(dc, u"Height", 6, &extent);
    ui::SelectObject(dc, old);
    ui::ReleaseDC(list.m_hWnd, dc);
    EXPECT_EQ(list.GetRowHeight(), extent.cy + 6);
    UINT lines = 0;
    ASSERT_TRUE(ui::SystemParametersInfoW(ui::SPI_GETWHEELSCROLLLINES, 0, &lines, 0));
    Fill(100);
    // A delta of -240 is two notches down, so the top row is twice the system's line count; 100
    // rows leave room for that.
    ui::SendMessageW(list.m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)), 0);
    EXPECT_EQ(list.GetTopRow(), 2 * static_cast<int>(lines));
}

// Keys that move no item select the focus item again: Tab, and without
// cell focus Left and Right (which scroll the view); with Control they
// only scroll.
TEST_F(ListControl, KeysThatMoveNoItemSelectTheFocusItem)
{
    // Eight columns make the content wide enough to scroll sideways.
    Fill(20, 8);
    struct Case
    {
        int key;
        bool bControl;
        int scroll;
        std::vector<int> selected;
    };
    // What is selected before each key. A key that selects the focus item again reduces it to {5};
    // a key that only scrolls leaves it as it is.
    const std::vector<int> range{2, 3, 4, 5};
    const Case cases[] = {
        {ui::VK_RIGHT, false, 5, {5}},   {ui::VK_LEFT, false, -5, {5}},
        {ui::VK_TAB, false, 0, {5}},     {ui::VK_RIGHT, true, 50, range},
        {ui::VK_LEFT, true, -50, range}, {ui::VK_TAB, true, 0, range},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "key " << c.key << (c.bControl ? " with Control" : ""));
        ui::SendMessageW(list.m_hWnd, WM_HSCROLL, ui::SB_TOP, 0);
        // Starts each case away from the left edge, since a view at offset 0 could not show the
        // moves by -5 and -50.
        for (int i = 0; i < 12; ++i)
        {
            ui::SendMessageW(list.m_hWnd, WM_HSCROLL, ui::SB_LINERIGHT, 0);
        }
        list.SelectItem(2, -1, 0);
        list.SelectItem(5, -1, ui::MK_SHIFT); // the focus on the last of the range
        ASSERT_EQ(list.GetSelected(), range);
        const int before = list.GetScrollX();
        Modifier(ui::VK_CONTROL, c.bControl);
        Key(c.key);
        Modifier(ui::VK_CONTROL, false);
        EXPECT_EQ(list.GetSelected(), c.selected);
        EXPECT_EQ(list.GetScrollX(), before + c.scroll);
    }
}

// Space toggles the focus cell's check as a click does; a read-only check
// stays.
TEST_F(ListControl, SpaceTogglesTheFocusCellsCheck)
{
    list.AddColumn(u"Name", 100);
    list.AddColumn(u"Done", 50, -1, false, enumCellFormat_Check);
    list.AddColumn(u"State", 50, -1, false, enumCellFormat_TriState);
    list.AddItem(u"Row");
    // Space needs a focus cell and not just a focus row, as the check to toggle is picked by its
    // column.
    list.SetCellFocus(true);
    ui::SetFocus(list.m_hWnd);
    struct Case
    {
        int position;
        const char16_t* before;
        const char16_t* after;
        UINT flags;
    };
    // In the check column a value other than 0, such as 5, counts as checked and goes to 0. The
    // three-state column runs round from -1 to 0 to 1 and back to -1. The last case is read-only
    // and keeps its value.
    const Case cases[] = {
        {1, u"0", u"1", 0},
        {1, u"1", u"0", 0},
        {1, u"5", u"0", 0},
        {2, u"-1", u"0", 0},
        {2, u"0", u"1", 0},
        {2, u"1", u"-1", 0},
        {1, u"0", u"0", enumCellFlag_ReadOnly},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "column " << c.position << ", case " << (&c - cases));
        list.SetItemText(0, c.position, c.before);
        // The flags are written in every case because the cases share cells; a read-only flag left
        // behind would spoil the next one.
        list.Cell(0, c.position)->flags = c.flags;
        list.SelectItem(0, c.position, 0);
        // Cleared after the setup, so that only what Space sends is counted: one LISTN_MODIFIED
        // for a change, none for the read-only cell.
        Notifications().clear();
        Key(ui::VK_SPACE);
        EXPECT_EQ(list.GetItemText(0, c.position), c.after);
        EXPECT_EQ(std::count(Notifications().begin(), Notifications().end(), LISTN_MODIFIED),
                  c.flags ? 0 : 1);
    }
}

// The control asks the dialog for Tab: inside it Tab moves the focus cell
// and never the focus to the next control.
TEST_F(ListControl, TabStaysInsideTheControl)
{
    EXPECT_EQ(ui::SendMessageW(list.m_hWnd, WM_GETDLGCODE, 0, 0), 0x83);
    // A second control with a tab stop gives the dialog somewhere to move the focus. Without it,
    // the focus staying on the list would prove nothing.
    HWND button = ui::CreateWindowExW(0, ui::WC_BUTTONW, u"OK",
                                      ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP, 0, 320, 80,
                                      24, parent, nullptr, nullptr, nullptr);
    ASSERT_NE(button, nullptr);
    Fill(3);
    list.SetCellFocus(true);
    ui::SetFocus(list.m_hWnd);
    list.SelectItem(1, 0, 0);
    // The message is built by hand and passed through the two steps of a dialog's message loop:
    // IsDialogMessageW first, then the dispatch, because the dialog did not use it. The focus cell
    // then moves from column 0 to 1.
    MSG tab;
    tab.hwnd = list.m_hWnd;
    tab.message = WM_KEYDOWN;
    tab.wParam = static_cast<WPARAM>(ui::VK_TAB);
    EXPECT_FALSE(ui::IsDialogMessageW(parent, &tab)) << "the dialog leaves it to the list";
    platform::msg::DispatchMessageW(&tab);
    EXPECT_EQ(ui::GetFocus(), list.m_hWnd);
    int item = -1;
    int position = -1;
    ASSERT_TRUE(list.GetFocusItem(item, position));
    EXPECT_EQ(position, 1);
    ui::DestroyWindow(button);
}

// A second click on the sorted column reverses the order, the items added
// since it was sorted included.
TEST_F(ListControl, ASecondHeaderClickReversesWhatWasAddedSince)
{
    Fill(5);
    const HCURSOR hand = ui::LoadCursorW(nullptr, ui::IDC_HAND);
    // A known cursor is set first so the last check can tell that sorting put it back.
    ui::SetCursor(hand);
    const POINT header{50, list.GetRowHeight() / 2};
    Click(header);
    ASSERT_TRUE(list.IsSortAscending());
    EXPECT_EQ(list.GetItemText(0, 0), u"Item 00000");
    // The rows are 0 to 4 and the new one sorts after them as 7, so reversed it comes first and
    // Item 00000 ends at index 5.
    list.AddItem(u"Item 00007");
    Click(header);
    EXPECT_FALSE(list.IsSortAscending());
    EXPECT_EQ(list.GetItemText(0, 0), u"Item 00007") << "the order reversed, the new row first";
    EXPECT_EQ(list.GetItemText(5, 0), u"Item 00000");
    EXPECT_EQ(ui::GetCursor(), hand) << "the wait cursor only while sorting";
}
} // namespace
