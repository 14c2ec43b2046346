// The updater's list control on the offscreen display: in-place editing of
// its cells, numbers through the numeric filter, dates with the picker and
// its calendar, choices with the combo editor and how it paints.

#include "helper/updater/tests/list_control_fixture.h"
#include "platform/ui/controls/date_time.h"
#include "platform/ui/controls/month_calendar.h"
#include "platform/ui/controls/standard.h"

#include <QImage>
#include <algorithm>
#include <gtest/gtest.h>

namespace
{
using namespace list_control_test;

// Drives the list's cells with the messages a user's input would give and reads the cell text back
// to see what was stored. Two of the tests call the filter and the date conversions directly and
// need no window; the others work on the fixture's list. An edit is opened by clicks, Edit() or a
// timer, the editor window comes from GetEditor(), and messages then change it. Characters 13 and
// 9 and a lost focus store its value, while 27 drops it. A cell's choices and flags are set before
// its editor opens, as they decide what opens.
TEST(NumericFilter, WhatNumberCellsTake)
{
    // One typed character: the field's text before it, the caret's place, the character, the
    // cell's flags before they are normalised, and whether the filter lets it through.
    struct Case
    {
        const char16_t* text;
        int start;
        char16_t c;
        UINT flags;
        bool passes;
    };
    const UINT integer = enumCellFlag_Integer;
    const UINT decimal = enumCellFlag_Decimal;
    const UINT compare = enumCellFlag_Integer | enumCellFlag_AllowCompare;
    // What may be typed depends on the text already there. A second point is refused in "1.5"; a
    // minus is taken in an empty field but not after the 1 of "1". Compare signs belong at the
    // front: '>' before "=" makes ">=" and passes, while ">>", "=<" and a sign after a digit are
    // refused. The control character 8 passes; 3, 22 and 24 do not.
    const Case cases[] = {
        {u"12", 2, u'3', integer, true},  {u"12", 2, u'a', integer, false},
        {u"12", 2, u'.', integer, false}, {u"1.5", 3, u'.', decimal, false},
        {u"1", 1, u'.', decimal, true},   {u"1", 1, u'-', integer, false},
        {u"", 0, u'-', integer, true},    {u"12", 0, u'>', compare, true},
        {u"=", 0, u'>', compare, true},   {u">", 1, u'>', compare, false},
        {u"=", 1, u'<', compare, false},  {u"12", 2, 8, integer, true},
        {u">=", 2, u'5', compare, true},  {u"<", 1, u'<', compare, false},
        {u"5", 1, u'>', compare, false},  {u"12", 2, 3, integer, false},
        {u"12", 2, 22, integer, false},   {u"1.5", 3, 24, decimal, false},
    };
    for (const Case& c : cases)
    {
        // The filter takes the text and the caret by reference and may rewrite them, so it gets
        // copies and the table stays as it is. Start and end are equal: nothing is selected.
        std::u16string text = c.text;
        int start = c.start;
        int end = c.start;
        EXPECT_EQ(NumericFilter(c.c, text, start, end, NormaliseFlags(c.flags)), c.passes)
            << std::string(text.begin(), text.end()) << " + " << static_cast<char>(c.c);
    }
    // With AllowNegative a minus is a switch for the sign wherever the caret stands. The filter
    // changes the text itself and returns false so that the character is not inserted as well:
    // "12" with the caret at 1 becomes "-12" with the caret at 2, still between the same digits,
    // and a second minus undoes both.
    std::u16string text = u"12";
    int start = 1;
    int end = 1;
    const UINT negative = NormaliseFlags(enumCellFlag_Integer | enumCellFlag_AllowNegative);
    EXPECT_FALSE(NumericFilter(u'-', text, start, end, negative));
    EXPECT_EQ(text, u"-12");
    EXPECT_EQ(start, 2);
    EXPECT_FALSE(NumericFilter(u'-', text, start, end, negative));
    EXPECT_EQ(text, u"12");
    EXPECT_EQ(start, 1);
    // A number kind wins over the letter case, which is dropped; AllowNegative without a number
    // kind means nothing and leaves no flag.
    EXPECT_EQ(NormaliseFlags(enumCellFlag_UpperCase | enumCellFlag_Integer),
              UINT(enumCellFlag_Integer));
    EXPECT_EQ(NormaliseFlags(enumCellFlag_AllowNegative), 0u);
    // The percent sign does not disturb the number, and a value above 100 is cut to 100.
    EXPECT_EQ(ProgressValue(u"45%"), 45);
    EXPECT_EQ(ProgressValue(u"140"), 100);
}

TEST_F(ListControl, EditsANumberCellInPlace)
{
    list.AddColumn(u"Name", 100);
    list.AddColumn(u"Count", 80, -1, false, enumCellFormat_Edit, enumCellFlag_Integer);
    list.AddItem(u"First");
    list.SetItemText(0, 1, u"7");
    list.SetCellFocus(true);
    ui::SetFocus(list.m_hWnd);
    Click(CellPoint(0, 1)); // selects the cell
    Click(CellPoint(0, 1)); // and a click on the selected cell edits it
    ASSERT_TRUE(list.IsEditing());
    HWND editor = list.GetEditor();
    // The cell held 7 and ends as 42, not 742, so the first digit replaces the old text. The
    // characters go to the editor's window one by one, since the filter acts on each as it is
    // typed.
    for (char16_t c : std::u16string(u"4x2"))
    {
        ui::SendMessageW(editor, WM_CHAR, c, 0);
    }
    ui::SendMessageW(editor, WM_CHAR, 13, 0);
    // Whatever the closing key left in the queue has to run before the list is asked about its
    // state.
    corvana::testing::DrainMessages();
    EXPECT_FALSE(list.IsEditing());
    EXPECT_EQ(list.GetItemText(0, 1), u"42") << "the letter was refused";
    // Storing a value must also be notified. The clicks may notify as well, so the whole record is
    // searched and no order is asked for.
    EXPECT_NE(std::find(Notifications().begin(), Notifications().end(), LISTN_MODIFIED),
              Notifications().end());

    // One click is enough this time: the cell is still the selected one from the first edit.
    Click(CellPoint(0, 1));
    ASSERT_TRUE(list.IsEditing());
    ui::SendMessageW(list.GetEditor(), WM_CHAR, u'9', 0);
    ui::SendMessageW(list.GetEditor(), WM_CHAR, 27, 0);
    corvana::testing::DrainMessages();
    EXPECT_EQ(list.GetItemText(0, 1), u"42") << "Escape keeps the old value";
}

// Row 40 of 60 lies below the visible part, so selecting it does not open the editor at once. The
// list leaves that to its edit timer, by which time the row has been scrolled into view. Tick
// stands in for the timer's running out, so the test waits for nothing.
TEST_F(ListControl, ARowOutOfViewOpensItsEditorOnceScrolledTo)
{
    list.AddColumn(u"Name", 100);
    list.AddColumn(u"Count", 80, -1, false, enumCellFormat_Edit, enumCellFlag_Integer);
    for (int r = 0; r < 60; ++r)
    {
        list.AddItem(Text("Row " + std::to_string(r)));
    }
    list.SetCellFocus(true);
    ui::SetFocus(list.m_hWnd);
    list.SelectItem(40, 1, 0);
    EXPECT_FALSE(list.IsEditing()) << "the row is not in view yet";
    Tick(CListImpl::kEditTimer);
    EXPECT_TRUE(list.IsEditing());
    EXPECT_TRUE(list.IsItemVisible(40, 1, false));
}

TEST_F(ListControl, EditsADateCellInPlace)
{
    // DateOnly decides what is stored when the edit closes; AllowNone lets the cell be left
    // without a date, which the last part of the test uses.
    const UINT flags = enumCellFlag_DateOnly | enumCellFlag_AllowNone;
    // A cell keeps its date as fourteen digits, year first: this one is 16 December 2026,
    // 14:30:00.
    OpenEditor(enumCellFormat_DateTime, flags, u"20261216143000");
    Edit();
    SYSTEMTIME shown{};
    // GDT_VALID says that the picker holds a date; with its check box cleared it would answer
    // GDT_NONE.
    EXPECT_EQ(ui::SendMessageW(list.GetEditor(), ui::DTM_GETSYSTEMTIME, 0,
                               reinterpret_cast<LPARAM>(&shown)),
              static_cast<LRESULT>(ui::GDT_VALID));
    EXPECT_EQ(shown.wYear, 2026);
    EXPECT_EQ(shown.wMonth, 12);
    EXPECT_EQ(shown.wDay, 16);
    // A copy of what the picker gave, so the time goes along unchanged and the zeros stored later
    // come from the cell's flag, not from this test.
    SYSTEMTIME chosen = shown;
    chosen.wYear = 2027;
    chosen.wMonth = 1;
    chosen.wDay = 5;
    // Setting the picker changes the picker alone. The cell keeps its text until the edit closes
    // with a key that stores.
    ui::SendMessageW(list.GetEditor(), ui::DTM_SETSYSTEMTIME, ui::GDT_VALID,
                     reinterpret_cast<LPARAM>(&chosen));
    Close(27);
    EXPECT_EQ(list.GetItemText(0, 1), u"20261216143000") << "Escape keeps the old value";

    Edit();
    // Escape threw the first choice away, so the same date is set again in the new editor.
    ui::SendMessageW(list.GetEditor(), ui::DTM_SETSYSTEMTIME, ui::GDT_VALID,
                     reinterpret_cast<LPARAM>(&chosen));
    Close(13);
    EXPECT_EQ(list.GetItemText(0, 1), u"20270105000000") << "a date alone drops the time";

    Edit();
    ui::SendMessageW(list.GetEditor(), WM_CHAR, u' ', 0); // clears the check box
    Close(9);
    EXPECT_EQ(list.GetItemText(0, 1), u"") << "no date";
    // Starting from -1, the values seen below can only come from the call. The edited cell was at
    // position 1, so Tab has gone one further.
    int item = -1;
    int position = -1;
    ASSERT_TRUE(list.GetFocusItem(item, position));
    EXPECT_EQ(position, 2) << "Tab stores and moves the focus cell on";
}

// The picker's drop-down calendar: the picked day comes back into the
// picker with its time, the focus returns to the picker and the edit goes
// on until the picker closes; Escape or a press beside the calendar close
// only the calendar.
TEST_F(ListControl, ADateCellsCalendarPicksADay)
{
    OpenEditor(enumCellFormat_DateTime, enumCellFlag_DateOnly, u"20261216143000");
    Edit();
    HWND picker = list.GetEditor();
    // The handle is asked for at each use, as it is null whenever no calendar is down and each
    // drop may give another one.
    auto calendar = [&]
    { return reinterpret_cast<HWND>(ui::SendMessageW(picker, ui::DTM_GETMONTHCAL, 0, 0)); };
    // Reads the picker, not the cell, in the cell's own text form. That tells a date merely chosen
    // in the editor from one already stored.
    auto pickerDate = [&]
    {
        SYSTEMTIME date{};
        ui::SendMessageW(picker, ui::DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&date));
        return CellDateText(date);
    };
    // Keys go to the picker, which keeps the focus; Enter and Escape act
    // on the dropped calendar as their characters come.
    auto calendarKey = [&](int key)
    {
        if (key == ui::VK_RETURN || key == ui::VK_ESCAPE)
        {
            ui::SendMessageW(picker, WM_CHAR, key == ui::VK_RETURN ? 13 : 27, 0);
            return;
        }
        ui::SendMessageW(picker, WM_KEYDOWN, static_cast<WPARAM>(key), 0);
    };
    ASSERT_EQ(calendar(), nullptr) << "no calendar before the drop";
    RECT client{};
    ui::GetClientRect(picker, &client);
    // The press is 3 px inside the right edge at half height, on the drop button.
    ui::SendMessageW(picker, WM_LBUTTONDOWN, ui::MK_LBUTTON,
                     At(client.right - 3, client.bottom / 2));
    ui::SendMessageW(picker, WM_LBUTTONUP, 0, At(client.right - 3, client.bottom / 2));
    HWND dropped = calendar();
    ASSERT_NE(dropped, nullptr) << "the drop button drops the calendar";
    EXPECT_TRUE(ui::IsWindowVisible(dropped));
    // The calendar must not take the focus: an editor that loses it ends the edit, as the last
    // part of this test shows.
    EXPECT_EQ(ui::GetFocus(), picker);
    EXPECT_TRUE(list.IsEditing());
    EXPECT_EQ(list.GetEditor(), picker);
    SYSTEMTIME shown{};
    ui::SendMessageW(dropped, ui::MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&shown));
    // Only the day is taken from the calendar. The time is filled in as 14:30:00 so that one
    // comparison with the cell's text is enough; the third field is the weekday, left at 0.
    EXPECT_EQ(CellDateText(SYSTEMTIME{shown.wYear, shown.wMonth, 0, shown.wDay, 14, 30, 0, 0}),
              u"20261216143000")
        << "the calendar opens on the cell's day";

    // A click on the arrow of the next month, a day right, a week down,
    // Enter: 24 January comes back with the time it had.
    RECT size{};
    ui::SendMessageW(dropped, ui::MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&size));
    // The arrow is found from the right edge of the calendar's required size. The steps go from 16
    // December to 16 January, then the 17th, then the 24th.
    ui::SendMessageW(dropped, WM_LBUTTONDOWN, ui::MK_LBUTTON, At(size.right - 8, 10));
    calendarKey(ui::VK_RIGHT);
    calendarKey(ui::VK_DOWN);
    EXPECT_EQ(pickerDate(), u"20261216143000") << "moving in the calendar picks nothing yet";
    calendarKey(ui::VK_RETURN);
    EXPECT_EQ(calendar(), nullptr);
    EXPECT_FALSE(ui::IsWindowVisible(dropped));
    EXPECT_EQ(ui::GetFocus(), picker);
    EXPECT_TRUE(list.IsEditing());
    EXPECT_EQ(pickerDate(), u"20270124143000");
    // The picker still carries 14:30. It is the closing that applies DateOnly, so the stored text
    // ends in six zeros.
    Close(13);
    EXPECT_EQ(list.GetItemText(0, 1), u"20270124000000");

    // Escape in the calendar, and a press beside it, close only the calendar.
    Edit();
    // The earlier edit has ended, so the editor is fetched anew. The lambdas hold this variable by
    // reference and follow the change.
    picker = list.GetEditor();
    ui::SendMessageW(picker, WM_KEYDOWN, static_cast<WPARAM>(ui::VK_F4), 0);
    ASSERT_NE(calendar(), nullptr);
    // Moves to the 23rd first, so that finding the 24th afterwards proves Escape dropped the move.
    calendarKey(ui::VK_LEFT);
    calendarKey(ui::VK_ESCAPE);
    EXPECT_EQ(calendar(), nullptr);
    EXPECT_EQ(ui::GetFocus(), picker);
    ui::SendMessageW(picker, WM_SYSKEYDOWN, static_cast<WPARAM>(ui::VK_DOWN), 0);
    ASSERT_NE(calendar(), nullptr) << "Alt+Down drops it too";
    // The press is sent to the calendar with coordinates outside its client area, which is how it
    // learns of a press beside it.
    ui::SendMessageW(calendar(), WM_LBUTTONDOWN, ui::MK_LBUTTON, At(-10, -10));
    EXPECT_EQ(calendar(), nullptr);
    EXPECT_TRUE(list.IsEditing());
    EXPECT_EQ(pickerDate(), u"20270124000000");

    // A click on a day picks it: seven columns of six weeks under the
    // title and the day names, the today line below them. January 2027
    // starts its grid on Sunday 27 December, so the fourth week's Thursday
    // is the 21st.
    ui::SendMessageW(picker, WM_KEYDOWN, static_cast<WPARAM>(ui::VK_F4), 0);
    ui::SendMessageW(calendar(), ui::MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&size));
    // Across, 8 px are margins, 4 of them on the left. Down, 18 px are fixed and the rest is nine
    // equal rows: title, day names, six weeks and the today line.
    const int cellWidth = (size.right - 8) / 7;
    const int cellHeight = (size.bottom - 18) / 9;
    // The grid begins below the first two rows and 12 of the fixed pixels.
    const int gridTop = 2 * cellHeight + 12;
    // Column index 4 from Sunday is Thursday and row index 3 is the fourth week: 27 December plus
    // 3 * 7 + 4 = 25 days is 21 January. The half cells put the press in the middle of the day.
    ui::SendMessageW(
        calendar(), WM_LBUTTONDOWN, ui::MK_LBUTTON,
        At(4 + 4 * cellWidth + cellWidth / 2, gridTop + 3 * cellHeight + cellHeight / 2));
    EXPECT_EQ(calendar(), nullptr);
    EXPECT_EQ(pickerDate(), u"20270121000000");
    Close(27);
    EXPECT_EQ(list.GetItemText(0, 1), u"20270124000000") << "Escape keeps the old value";

    // The focus leaving for another window while the calendar is down
    // closes it and ends the edit with the picker's date.
    Edit();
    picker = list.GetEditor();
    ui::SendMessageW(picker, WM_KEYDOWN, static_cast<WPARAM>(ui::VK_F4), 0);
    // Puts the 25th into the picker, then drops the calendar again so that it is down when the
    // focus leaves.
    calendarKey(ui::VK_RIGHT);
    calendarKey(ui::VK_RETURN);
    ui::SendMessageW(picker, WM_KEYDOWN, static_cast<WPARAM>(ui::VK_F4), 0);
    ASSERT_NE(calendar(), nullptr);
    // Losing the focus stores the value as Enter does, unlike Escape.
    ui::SetFocus(list.m_hWnd);
    corvana::testing::DrainMessages();
    EXPECT_EQ(calendar(), nullptr);
    EXPECT_FALSE(list.IsEditing());
    EXPECT_EQ(ui::GetFocus(), list.m_hWnd);
    EXPECT_EQ(list.GetItemText(0, 1), u"20270125000000");
}

TEST_F(ListControl, EditsAComboCellInPlace)
{
    OpenEditor(enumCellFormat_Combo, 0, u"Green");
    ListCell* cell = list.Cell(0, 1);
    ASSERT_NE(cell, nullptr);
    // The choices must be there before the edit starts; without them no editor opens, as the end
    // of this test checks.
    cell->comboList = {u"Red", u"Green", u"Blue"};
    Edit();
    HWND combo = list.GetEditor();
    const LRESULT green = ui::SendMessageW(combo, ui::CB_GETCURSEL, 0, 0);
    // Indexes are looked up by text, so the test does not depend on the order in which the combo
    // holds its entries. The -1 makes the search begin at the first entry.
    const LRESULT red = ui::SendMessageW(combo, ui::CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(u"Red"));
    ASSERT_GE(green, 0) << "the cell's text is chosen";
    EXPECT_EQ(green, ui::SendMessageW(combo, ui::CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(u"Green")));
    ui::SendMessageW(combo, ui::CB_SETCURSEL, static_cast<WPARAM>(red), 0);
    Close(27);
    EXPECT_EQ(list.GetItemText(0, 1), u"Green") << "Escape keeps the old value";
    Edit();
    ui::SendMessageW(list.GetEditor(), ui::CB_SETCURSEL, static_cast<WPARAM>(red), 0);
    Close(13);
    EXPECT_EQ(list.GetItemText(0, 1), u"Red");

    // An editable combo takes a text of its own, with the numeric filter.
    cell->flags = NormaliseFlags(enumCellFlag_EditableCombo | enumCellFlag_Integer);
    Edit();
    // An editable combo has its text field as a child window, and typed characters must go there
    // for the filter to see them.
    HWND field = ui::GetWindow(list.GetEditor(), ui::GW_CHILD);
    ASSERT_NE(field, nullptr);
    // The field opens with the cell's "Red", so it is emptied before typing. "1x5" loses its
    // letter and is stored as 15, although no such entry is in the list.
    ui::SetWindowTextW(field, u"");
    for (char16_t c : std::u16string(u"1x5"))
    {
        ui::SendMessageW(field, WM_CHAR, c, 0);
    }
    Close(13);
    EXPECT_EQ(list.GetItemText(0, 1), u"15");

    cell->comboList.clear();
    Click(CellPoint(0, 1));
    EXPECT_FALSE(list.IsEditing()) << "no list, no editor";
}

// The combo editor paints itself: the list's cell shows around it, the
// chosen entry on the highlight, and the drop button normal, hot (the
// pointer over a drop-down list) and pressed in both looks.
TEST_F(ListControl, AComboEditorPaintsItsFieldAndDropButton)
{
    ui::SetAppThemed(TRUE);
    // The list learns of the switched look from this message, so it is sent after each switch.
    ui::SendMessageW(list.m_hWnd, WM_THEMECHANGED, 0, 0);
    OpenEditor(enumCellFormat_Combo, 0, u"Green");
    list.Cell(0, 1)->comboList = {u"Red", u"Green", u"Blue"};
    Edit();
    HWND combo = list.GetEditor();
    ui::COMBOBOXINFO info;
    ASSERT_TRUE(ui::GetComboBoxInfo(combo, &info));
    // The combo's rectangles are in its own coordinates while Picture() shows the list, so the
    // combo's corner is mapped into the list and added to each point that is sampled.
    POINT origin{0, 0};
    ui::MapWindowPoints(combo, list.m_hWnd, &origin, 1);
    RECT cell{};
    list.GetItemRect(0, 1, cell);
    EXPECT_EQ(origin.x, cell.left + 3) << "the combo starts 3 px into its cell";
    RECT window{};
    ui::GetWindowRect(combo, &window);
    EXPECT_EQ(window.bottom - window.top, cell.bottom - cell.top)
        << "the field covers the cell, its selection 6 px less";
    const int middle = origin.y + (info.rcItem.top + info.rcItem.bottom) / 2;
    // The button as painted: 2 px left of the combo's own, 1 px shorter.
    const RECT button{info.rcButton.left - 2, info.rcButton.top + 1, info.rcButton.right - 2,
                      info.rcButton.bottom - 1};
    // Repaints with the journal on and returns the state of each drop button drawn at the expected
    // corner. A list is returned, not one state, so that a button left out or drawn twice fails
    // too.
    auto buttonStates = [&]
    {
        ui::StartThemeJournal();
        Picture();
        std::vector<int> states;
        for (const ui::ThemePartDrawn& part : ui::StopThemeJournal())
        {
            if (part.themeClass == u"COMBOBOX" && part.part == ui::CP_DROPDOWNBUTTON &&
                part.rect.left == button.left && part.rect.top == button.top)
            {
                states.push_back(part.state);
            }
        }
        return states;
    };
    EXPECT_EQ(buttonStates(), std::vector<int>{ui::CBXS_NORMAL});
    QImage picture = Picture();
    // Sampled 3 px from the right end of the entry's area, beyond the short text.
    EXPECT_EQ(PixelAt(picture, origin.x + info.rcItem.right - 3, middle),
              ui::GetSysColor(ui::COLOR_HIGHLIGHT))
        << "the chosen entry on the highlight";
    EXPECT_EQ(PixelAt(picture, origin.x + 1, middle), ui::GetSysColor(ui::COLOR_WINDOW))
        << "the list's edited cell under the combo's edge";
    // Only saves the picture for a person to look at when the variable is set; no check depends on
    // it.
    if (const char* path = getenv("CORVANA_COMBO_SCREENSHOT"))
    {
        picture.save(path);
    }
    // Looks for the lightest pixel in the first 30 px, where the text begins. Smoothed letters
    // need not reach the exact text colour, so being more than 60 grey levels above the highlight
    // is enough.
    int lightest = 0;
    for (int y = origin.y + info.rcItem.top; y < origin.y + info.rcItem.bottom; ++y)
    {
        for (int x = origin.x + info.rcItem.left; x < origin.x + info.rcItem.left + 30; ++x)
        {
            lightest = std::max(lightest, qGray(picture.pixel(x, y)));
        }
    }
    EXPECT_GT(lightest, qGray(picture.pixel(origin.x + info.rcItem.right - 3, middle)) + 60)
        << "the entry's text in the highlight text colour";

    // A drop-down list is hot wherever the pointer is over it.
    ui::SendMessageW(combo, WM_MOUSEMOVE, 0, At(info.rcItem.left + 2, 4));
    EXPECT_EQ(buttonStates(), std::vector<int>{ui::CBXS_HOT});
    // The same place counts as pressed once the left button is held; the state comes from the
    // message's key flags.
    ui::SendMessageW(combo, WM_MOUSEMOVE, ui::MK_LBUTTON, At(button.left + 3, 4));
    EXPECT_EQ(buttonStates(), std::vector<int>{ui::CBXS_PRESSED});
    ui::SendMessageW(combo, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(buttonStates(), std::vector<int>{ui::CBXS_NORMAL});
    Close(27);

    // The classic look: a raised button, pushed flat while pressed.
    ui::SetAppThemed(FALSE);
    ui::SendMessageW(list.m_hWnd, WM_THEMECHANGED, 0, 0);
    Edit();
    combo = list.GetEditor();
    EXPECT_TRUE(buttonStates().empty()) << "no themed part in the classic look";
    // The corner and the button's rectangle are those measured in the themed look, so the classic
    // editor has to open in the same place and size.
    const int buttonMiddle = origin.y + (button.top + button.bottom) / 2;
    const COLORREF shadow = ui::GetSysColor(ui::COLOR_BTNSHADOW);
    picture = Picture();
    // The button's left edge tells the two apart: not in the shadow colour while raised, in it
    // once pushed.
    EXPECT_NE(PixelAt(picture, origin.x + button.left, buttonMiddle), shadow);
    ui::SendMessageW(combo, WM_MOUSEMOVE, ui::MK_LBUTTON, At(button.left + 3, 4));
    picture = Picture();
    EXPECT_EQ(PixelAt(picture, origin.x + button.left, buttonMiddle), shadow);
    Close(27);
    // The look is set for the whole application, so it is put back for the tests that follow.
    ui::SetAppThemed(TRUE);
}

TEST(DateCells, ReadAndShown)
{
    SYSTEMTIME date{};
    // Empty text is no date and is reported as such, not read as zeros.
    EXPECT_FALSE(ParseCellDate(u"", date));
    ASSERT_TRUE(ParseCellDate(u"20260307091502", date));
    EXPECT_EQ(date.wYear, 2026);
    EXPECT_EQ(date.wMonth, 3);
    EXPECT_EQ(date.wDay, 7);
    EXPECT_EQ(date.wHour, 9);
    EXPECT_EQ(date.wSecond, 2);
    // Writing the date out gives back the same fourteen digits that were read.
    EXPECT_EQ(CellDateText(date), u"20260307091502");
    struct Case
    {
        const char16_t* picture;
        const char16_t* shown;
    };
    // The case of a letter matters: MM is the month and mm the minutes. One letter leaves out the
    // leading zero, h counts to twelve with tt for the half of the day, and quoted text is copied
    // as it is.
    for (const Case& c :
         {Case{u"yyyy-MM-dd HH:mm:ss", u"2026-03-07 09:15:02"}, Case{u"d/M/yy", u"7/3/26"},
          Case{u"h:mm tt", u"9:15 AM"}, Case{u"'Day' dd", u"Day 07"}})
    {
        EXPECT_EQ(ui::FormatDateTimePicture(c.picture, date), c.shown);
    }
    // Year, month and day are zero here and the time is 10:15:00. A cell showing dates stays
    // blank, while one showing times still has something to show.
    EXPECT_EQ(DisplayDate(u"00000000101500", enumCellFlag_DateOnly), u"") << "no year, no date";
    EXPECT_FALSE(DisplayDate(u"00000000101500", enumCellFlag_TimeOnly).empty());
}
} // namespace
