// The updater's list control through its class on the offscreen display:
// filling, sorting, selection, the keyboard and the mouse, in-place
// editing with the numeric filter and reordering columns in the header,
// the timers (driven tick by tick through WM_TIMER), the date and combo
// editors, title tips, row tooltips and what the rows and header look like.

#include "helper/updater/UpdaterDialogs.h"
#include "helper/updater/listctrl/ListCtrl.h"
#include "lib/helperbase/HelperFiles.h"
#include "platform/msg/queue.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/controls/combo_box.h"
#include "platform/ui/controls/date_time.h"
#include "platform/ui/controls/image_list.h"
#include "platform/ui/controls/month_calendar.h"
#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/controls/tooltip.h"
#include "platform/ui/dc.h"
#include "platform/ui/drag_image.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/image.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"
#include "platform/ui/theme.h"
#include "testing/message_pump.h"
#include "testing/scoped_root.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>

namespace ui = platform::ui;
using namespace listctrl;

namespace
{
std::vector<UINT>& Notifications()
{
    static std::vector<UINT> codes;
    return codes;
}

// The item and column of the last notification.
int& LastItem()
{
    static int item = 0;
    return item;
}

int& LastColumn()
{
    static int column = 0;
    return column;
}

// Steps of a test that run in their turn among posted input.
std::vector<std::function<void()>>& Steps()
{
    static std::vector<std::function<void()>> steps;
    return steps;
}

LRESULT Parent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP)
    {
        Steps()[wParam]();
        return 0;
    }
    if (message == WM_NOTIFY)
    {
        Notifications().push_back(reinterpret_cast<ui::NMHDR*>(lParam)->code);
        LastItem() = reinterpret_cast<LISTNOTIFY*>(lParam)->item;
        LastColumn() = reinterpret_cast<LISTNOTIFY*>(lParam)->column;
        return 0;
    }
    return ui::DefWindowProcW(hwnd, message, wParam, lParam);
}

LPARAM At(int x, int y)
{
    return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
}

std::u16string Text(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// Presses or releases a modifier on the display, as the keyboard would.
void Modifier(int key, bool bDown)
{
    const Qt::Key qtKey = key == ui::VK_SHIFT ? Qt::Key_Shift : Qt::Key_Control;
    const Qt::KeyboardModifiers modifiers =
        bDown ? (key == ui::VK_SHIFT ? Qt::ShiftModifier : Qt::ControlModifier) : Qt::NoModifier;
    for (QWidget* widget : QApplication::topLevelWidgets())
    {
        QKeyEvent event(bDown ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, modifiers);
        QCoreApplication::sendEvent(widget, &event);
        break;
    }
    corvana::testing::DrainMessages();
}

// The colour of a pixel of a picture of the window.
COLORREF PixelAt(const QImage& picture, int x, int y)
{
    const QRgb rgb = picture.pixel(x, y);
    return RGB(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

class ListControl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ui::EnsureUiApplication();
        static bool registered = false;
        if (!registered)
        {
            ui::WNDCLASSEXW info;
            info.lpszClassName = u"ListTestParent";
            info.lpfnWndProc = &Parent;
            info.hbrBackground = ui::GetSysColorBrush(ui::COLOR_WINDOW);
            registered = ui::RegisterClassExW(&info) != 0;
        }
        parent = ui::CreateWindowExW(0, u"ListTestParent", u"", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0,
                                     500, 400, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(list.Create(parent, RECT{0, 0, 480, 300}, 1002));
        Notifications().clear();
        Steps().clear();
    }

    void TearDown() override
    {
        list.DestroyWindow();
        ui::DestroyWindow(parent);
    }

    void Fill(int rows, int columns = 3)
    {
        for (int c = 0; c < columns; ++c)
        {
            list.AddColumn(Text("Column " + std::to_string(c)), 100);
        }
        for (int r = 0; r < rows; ++r)
        {
            // Rows arrive out of order so that sorting has work to do.
            const int key = (r * 7919) % rows;
            char szName[32];
            std::snprintf(szName, sizeof szName, "Item %05d", key);
            list.AddItem(Text(szName));
            list.SetItemText(r, 1, Text(std::to_string(r)));
        }
    }

    // The centre of a row and column position in client coordinates.
    POINT CellPoint(int item, int position)
    {
        RECT rect{};
        EXPECT_TRUE(list.GetItemRect(item, position, rect));
        return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    }

    void Click(POINT point, WPARAM keys = 0)
    {
        ui::SendMessageW(list.m_hWnd, WM_LBUTTONDOWN, ui::MK_LBUTTON | keys, At(point.x, point.y));
        ui::SendMessageW(list.m_hWnd, WM_LBUTTONUP, keys, At(point.x, point.y));
    }

    void Key(int key) { ui::SendMessageW(list.m_hWnd, WM_KEYDOWN, static_cast<WPARAM>(key), 0); }

    void Move(POINT point, WPARAM keys = 0)
    {
        ui::SendMessageW(list.m_hWnd, WM_MOUSEMOVE, keys, At(point.x, point.y));
    }

    // Input as the display posts it, with the screen point it is at; a
    // header drag started by a move runs on the input posted after it.
    void PostInput(UINT message, POINT point, WPARAM keys)
    {
        MSG record;
        record.hwnd = list.m_hWnd;
        record.message = message;
        record.wParam = keys;
        record.lParam = At(point.x, point.y);
        record.pt = point;
        ui::ClientToScreen(list.m_hWnd, &record.pt);
        platform::msg::PostMessageRecord(record);
    }

    void PostKey(UINT message, int key)
    {
        MSG record;
        record.hwnd = list.m_hWnd;
        record.message = message;
        record.wParam = static_cast<WPARAM>(key);
        platform::msg::PostMessageRecord(record);
    }

    // A step that runs after what was posted before it, inside a drag if
    // one is running.
    void Then(std::function<void()> step)
    {
        Steps().push_back(std::move(step));
        ui::PostMessageW(parent, WM_APP, Steps().size() - 1, 0);
    }

    // Ticks one of the control's timers as the message loop would.
    void Tick(int timer) { ui::SendMessageW(list.m_hWnd, WM_TIMER, timer, 0); }

    // One column of the format, a name column before it, one row; the cell
    // editor opened by a click on the focused control.
    void OpenEditor(UINT format, UINT flags, const std::u16string& text)
    {
        list.AddColumn(u"Name", 100);
        list.AddColumn(u"Value", 200, -1, false, format, flags);
        list.AddColumn(u"Other", 100);
        list.AddItem(u"First");
        list.SetItemText(0, 1, text);
        list.SetCellFocus(true);
        ui::SetFocus(list.m_hWnd);
    }

    void Edit()
    {
        Click(CellPoint(0, 1));
        ASSERT_TRUE(list.IsEditing());
        ASSERT_NE(list.GetEditor(), nullptr);
    }

    // Closes the open editor with Enter, Tab or Escape.
    void Close(WPARAM key)
    {
        HWND editor = list.GetEditor();
        HWND field = ui::GetWindow(editor, ui::GW_CHILD);
        ui::SendMessageW(field ? field : editor, WM_CHAR, key, 0);
        corvana::testing::DrainMessages();
        EXPECT_FALSE(list.IsEditing());
    }

    QImage Picture() { return ui::RenderWindow(list.m_hWnd); }

    std::vector<int> ColumnIds()
    {
        std::vector<int> ids;
        for (int i = 0; i < list.GetColumnCount(); ++i)
        {
            ids.push_back(list.GetColumnId(i));
        }
        return ids;
    }

    corvana::testing::ScopedRoot root;
    HWND parent = nullptr;
    CListCtrlData list;
};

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

    list.SelectItem(0, -1, 0);
    Key(ui::VK_END);
    EXPECT_TRUE(list.IsSelected(9999));
    EXPECT_TRUE(list.IsItemVisible(9999, -1, false));
    EXPECT_EQ(list.GetTopRow(), 10000 - list.GetVisibleCount(false));
    ui::SendMessageW(list.m_hWnd, WM_VSCROLL, ui::SB_TOP, 0);
    EXPECT_EQ(list.GetTopRow(), 0);
    ui::SendMessageW(list.m_hWnd, WM_VSCROLL, ui::SB_LINEDOWN, 0);
    EXPECT_EQ(list.GetTopRow(), 1);
    ui::SendMessageW(list.m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    EXPECT_EQ(list.GetTopRow(), 4) << "three lines a notch";
    const QImage picture = ui::RenderWindow(list.m_hWnd);
    EXPECT_FALSE(picture.isNull());
}

TEST_F(ListControl, SelectionWithKeysAndMouse)
{
    Fill(20);
    Click(CellPoint(2, 0));
    EXPECT_EQ(list.GetSelected(), std::vector<int>{2});
    Click(CellPoint(5, 0), ui::MK_SHIFT);
    EXPECT_EQ(list.GetSelected(), (std::vector<int>{2, 3, 4, 5}));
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
    Key('A');
    Modifier(ui::VK_CONTROL, false);
    EXPECT_EQ(list.GetSelected().size(), 20u);
    Click(CellPoint(1, 0));
    EXPECT_EQ(list.GetSelected(), std::vector<int>{1});
    Key(ui::VK_NEXT);
    EXPECT_EQ(list.GetSelected(), std::vector<int>{1 + list.GetVisibleCount(false) - 1});
    Key(ui::VK_HOME);
    EXPECT_EQ(list.GetSelected(), std::vector<int>{0});
    Click(POINT{5, list.GetRowHeight() * 25});
    EXPECT_EQ(list.GetSelected(), std::vector<int>{0}) << "a click below the rows keeps them";
    EXPECT_EQ(list.GetAnchor(), -1);
    EXPECT_EQ(Notifications().back(), LISTN_CLICK);
    EXPECT_EQ(LastItem(), -1) << "a click on no item";
    ui::SendMessageW(list.m_hWnd, WM_RBUTTONUP, 0, At(5, list.GetRowHeight() * 25));
    EXPECT_EQ(Notifications().back(), LISTN_RCLICK);
    EXPECT_EQ(LastColumn(), 0) << "a notification without a column carries column 0";
    EXPECT_TRUE(list.GetSelected().empty()) << "a right click below the rows clears them";
}

TEST_F(ListControl, ARubberBandSelectsTheRowsItTouches)
{
    Fill(5);
    const int row = list.GetRowHeight();
    auto band = [&](POINT from, POINT to)
    {
        ui::SendMessageW(list.m_hWnd, WM_LBUTTONDOWN, ui::MK_LBUTTON, At(from.x, from.y));
        ui::SendMessageW(list.m_hWnd, WM_MOUSEMOVE, ui::MK_LBUTTON, At(from.x - 3, from.y + 3));
        EXPECT_FALSE(list.IsBandActive()) << "a band starts past 3 px";
        ui::SendMessageW(list.m_hWnd, WM_MOUSEMOVE, ui::MK_LBUTTON, At(to.x, to.y));
        EXPECT_TRUE(list.IsBandActive());
        ui::SendMessageW(list.m_hWnd, WM_LBUTTONUP, 0, At(to.x, to.y));
        EXPECT_FALSE(list.IsBandActive());
    };
    // From beside the columns, below the rows, up into the third row.
    band(POINT{350, row * 9}, POINT{20, row * 3 + row / 2});
    EXPECT_EQ(list.GetSelected(), (std::vector<int>{2, 3, 4})) << "only rows that exist";
    EXPECT_EQ(list.GetAnchor(), 2);
    band(POINT{350, row * 8}, POINT{20, row * 7});
    EXPECT_TRUE(list.GetSelected().empty());
    EXPECT_EQ(list.GetAnchor(), -1);
    EXPECT_EQ(std::count(Notifications().begin(), Notifications().end(), LISTN_CLICK), 0)
        << "a band is no click";

    // A double click on a divider fits the column to its widest text.
    list.SetItemText(0, 0, u"A much longer name than the others");
    ui::SendMessageW(list.m_hWnd, WM_LBUTTONDBLCLK, ui::MK_LBUTTON, At(99, row / 2));
    EXPECT_GT(list.GetColumnWidth(0), 150);
}

TEST_F(ListControl, TypeAheadFindsRowsByTheirBeginning)
{
    list.AddColumn(u"Name", 100);
    for (const char16_t* name : {u"Apple", u"Berry", u"Beet", u"Banana", u"Cherry"})
    {
        list.AddItem(name);
    }
    list.SelectItem(1, -1, 0);
    Key('B');
    EXPECT_EQ(list.GetSelected(), std::vector<int>{1}) << "a first search starts at the top";
    Key('E');
    EXPECT_EQ(list.GetSelected(), std::vector<int>{1}) << "BE still matches Berry";
    Key('B');
    EXPECT_EQ(list.GetSelected(), std::vector<int>{2}) << "B again moves on to the next B";
    std::this_thread::sleep_for(std::chrono::milliseconds(850));
    Key('B');
    EXPECT_EQ(list.GetSelected(), std::vector<int>{3})
        << "B after a pause goes on after the focus item";
}

TEST(NumericFilter, WhatNumberCellsTake)
{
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
        std::u16string text = c.text;
        int start = c.start;
        int end = c.start;
        EXPECT_EQ(NumericFilter(c.c, text, start, end, NormaliseFlags(c.flags)), c.passes)
            << std::string(text.begin(), text.end()) << " + " << static_cast<char>(c.c);
    }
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
    EXPECT_EQ(NormaliseFlags(enumCellFlag_UpperCase | enumCellFlag_Integer),
              UINT(enumCellFlag_Integer));
    EXPECT_EQ(NormaliseFlags(enumCellFlag_AllowNegative), 0u);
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
    for (char16_t c : std::u16string(u"4x2"))
    {
        ui::SendMessageW(editor, WM_CHAR, c, 0);
    }
    ui::SendMessageW(editor, WM_CHAR, 13, 0);
    corvana::testing::DrainMessages();
    EXPECT_FALSE(list.IsEditing());
    EXPECT_EQ(list.GetItemText(0, 1), u"42") << "the letter was refused";
    EXPECT_NE(std::find(Notifications().begin(), Notifications().end(), LISTN_MODIFIED),
              Notifications().end());

    Click(CellPoint(0, 1));
    ASSERT_TRUE(list.IsEditing());
    ui::SendMessageW(list.GetEditor(), WM_CHAR, u'9', 0);
    ui::SendMessageW(list.GetEditor(), WM_CHAR, 27, 0);
    corvana::testing::DrainMessages();
    EXPECT_EQ(list.GetItemText(0, 1), u"42") << "Escape keeps the old value";
}

TEST_F(ListControl, HeaderItemsAreDraggedAndClicked)
{
    Fill(5, 4);
    auto drag = [&](int from, int toX)
    {
        RECT rect{};
        list.GetColumnRect(from, rect);
        const int y = list.GetRowHeight() / 2;
        ui::SendMessageW(list.m_hWnd, WM_LBUTTONDOWN, ui::MK_LBUTTON,
                         At((rect.left + rect.right) / 2, y));
        PostInput(WM_MOUSEMOVE, POINT{toX, y}, ui::MK_LBUTTON);
        PostInput(WM_LBUTTONUP, POINT{toX, y}, 0);
        corvana::testing::DrainMessages();
    };
    drag(0, 275); // the right half of column 2
    EXPECT_EQ(ColumnIds(), (std::vector<int>{1, 2, 0, 3}));
    EXPECT_EQ(list.GetItemText(0, 0).substr(0, 5), u"Item ") << "cells stay with their column";
    drag(3, 120); // the left half of column 1
    EXPECT_EQ(ColumnIds(), (std::vector<int>{1, 3, 2, 0}));
    drag(1, 160); // its own right half
    EXPECT_EQ(ColumnIds(), (std::vector<int>{1, 3, 2, 0}));
    EXPECT_EQ(list.GetSortColumn(), -1) << "a drag never sorts";

    const POINT header{50, list.GetRowHeight() / 2};
    Click(header);
    EXPECT_EQ(list.GetSortColumn(), 1);
    // The divider after the first column resizes it.
    ui::SendMessageW(list.m_hWnd, WM_LBUTTONDOWN, ui::MK_LBUTTON, At(99, header.y));
    ui::SendMessageW(list.m_hWnd, WM_MOUSEMOVE, ui::MK_LBUTTON, At(139, header.y));
    ui::SendMessageW(list.m_hWnd, WM_LBUTTONUP, 0, At(139, header.y));
    EXPECT_EQ(list.GetColumnWidth(0), 140);
    EXPECT_EQ(ColumnIds(), (std::vector<int>{1, 3, 2, 0}));
}

// What a header drag shows: the item's picture under the pointer, cut to
// what is not the window colour, and the red arrows on the insertion line
// (none beside the item itself, none below the header; beyond the list
// they stay where they were). Control shows the no-drop pointer and a
// release then moves nothing; Escape gives the drag up. Each drag runs on
// the input posted for it, the steps in between look at it.
TEST_F(ListControl, AHeaderDragShowsItsPictureAndTheDropArrows)
{
    ui::SetAppThemed(FALSE);
    ui::SendMessageW(list.m_hWnd, WM_THEMECHANGED, 0, 0);
    Fill(5, 4);
    const int row = list.GetRowHeight();
    const int y = row / 2;
    const std::vector<int> unmoved{0, 1, 2, 3};
    HWND arrows = list.GetDropArrows();
    ASSERT_NE(arrows, nullptr);
    EXPECT_FALSE(ui::IsWindowVisible(arrows));
    const HCURSOR noDrop = ui::LoadCursorW(nullptr, ui::IDC_NO);
    const HCURSOR move = ui::LoadCursorW(nullptr, ui::IDC_ARROW);
    const HCURSOR before = ui::LoadCursorW(nullptr, ui::IDC_IBEAM);
    ui::SetCursor(before);
    auto screen = [&](POINT point)
    {
        ui::ClientToScreen(list.m_hWnd, &point);
        return point;
    };
    auto press = [&](int x)
    { ui::SendMessageW(list.m_hWnd, WM_LBUTTONDOWN, ui::MK_LBUTTON, At(x, y)); };
    auto cursorIs = [&](HCURSOR cursor, const char* what)
    { Then([=] { EXPECT_EQ(ui::GetCursor(), cursor) << what; }); };
    auto arrowsShown = [&](bool bShown, const char* what)
    { Then([=] { EXPECT_EQ(ui::IsWindowVisible(arrows) != FALSE, bShown) << what; }); };

    press(50);
    PostInput(WM_MOUSEMOVE, POINT{53, y}, ui::MK_LBUTTON);
    Then([] { EXPECT_EQ(ui::GetDragImageWindow(), nullptr) << "no drag within 4 px"; });
    PostInput(WM_MOUSEMOVE, POINT{275, y}, ui::MK_LBUTTON); // the right half of column 2
    Then(
        [&]
        {
            HWND image = ui::GetDragImageWindow();
            ASSERT_NE(image, nullptr);
            EXPECT_TRUE(ui::IsWindowVisible(image));
            RECT rect{};
            ui::GetWindowRect(image, &rect);
            const POINT pointer = screen(POINT{275, y});
            EXPECT_EQ(rect.right - rect.left, 100);
            EXPECT_EQ(rect.bottom - rect.top, row);
            EXPECT_EQ(rect.left, pointer.x - 50) << "the pointer at the picture's centre";
            EXPECT_EQ(rect.top, pointer.y - row / 2);
            // The item on the face with a raised frame and its title; the
            // window colour is cut away.
            const QImage picture = ui::RenderWindow(image);
            EXPECT_EQ(PixelAt(picture, 50, 0), ui::GetSysColor(ui::COLOR_BTNHIGHLIGHT));
            EXPECT_EQ(PixelAt(picture, 0, y), ui::GetSysColor(ui::COLOR_BTNHIGHLIGHT));
            EXPECT_EQ(PixelAt(picture, 99, y), ui::GetSysColor(ui::COLOR_BTNSHADOW));
            EXPECT_EQ(PixelAt(picture, 50, row - 1), ui::GetSysColor(ui::COLOR_BTNSHADOW));
            EXPECT_EQ(PixelAt(picture, 95, y), ui::GetSysColor(ui::COLOR_BTNFACE));
            int title = 0;
            HRGN shape = ui::CreateRectRgn(0, 0, 0, 0);
            ASSERT_NE(ui::GetWindowRgn(image, shape), ERROR);
            for (int py = 0; py < row; ++py)
            {
                for (int px = 0; px < 100; ++px)
                {
                    const COLORREF colour = PixelAt(picture, px, py);
                    title += px >= 8 && px < 70 && qGray(picture.pixel(px, py)) < 100 ? 1 : 0;
                    EXPECT_EQ(ui::PtInRegion(shape, px, py) != FALSE,
                              colour != ui::GetSysColor(ui::COLOR_WINDOW))
                        << px << ", " << py;
                }
            }
            EXPECT_GT(title, 10) << "the title's letters";
            EXPECT_EQ(PixelAt(Picture(), 97, 2), RGB(130, 140, 180)) << "the item stays pressed";

            ASSERT_TRUE(ui::IsWindowVisible(arrows));
            EXPECT_EQ(ui::GetCursor(), move);
            ui::GetWindowRect(arrows, &rect);
            const int length = row + 20;
            const POINT insertion = screen(POINT{300, y}); // the left edge of column 3
            EXPECT_EQ(rect.left, insertion.x - 7);
            EXPECT_EQ(rect.top, insertion.y - length / 2);
            EXPECT_EQ(rect.right - rect.left, 12);
            EXPECT_EQ(rect.bottom - rect.top, length);
            ASSERT_EQ(ui::GetWindowRgn(arrows, shape), COMPLEXREGION);
            struct Spot
            {
                int x;
                int y;
                bool bArrow;
            };
            for (const Spot& spot : {Spot{6, 2, true}, Spot{6, 6, true}, Spot{1, 1, false},
                                     Spot{6, length / 2, false}, Spot{6, length - 7, true},
                                     Spot{6, length - 2, true}, Spot{11, length - 2, false}})
            {
                EXPECT_EQ(ui::PtInRegion(shape, spot.x, spot.y) != FALSE, spot.bArrow)
                    << spot.x << ", " << spot.y;
            }
            ui::DeleteObject(shape);
            EXPECT_EQ(PixelAt(ui::RenderWindow(arrows), 6, 6), RGB(255, 0, 0));
        });
    // Control, moved with or pressed alone, is no drop; Shift is a move.
    PostInput(WM_MOUSEMOVE, POINT{275, y}, ui::MK_LBUTTON | ui::MK_CONTROL);
    cursorIs(noDrop, "moved with Control");
    arrowsShown(true, "they show where it would go");
    PostInput(WM_MOUSEMOVE, POINT{275, y}, ui::MK_LBUTTON | ui::MK_SHIFT);
    cursorIs(move, "moved with Shift");
    PostKey(WM_KEYDOWN, ui::VK_CONTROL);
    cursorIs(noDrop, "Control pressed");
    PostInput(WM_LBUTTONUP, POINT{275, y}, ui::MK_CONTROL);
    PostKey(WM_KEYUP, ui::VK_CONTROL);
    corvana::testing::DrainMessages();
    EXPECT_EQ(ColumnIds(), unmoved) << "a drop under Control";
    EXPECT_EQ(ui::GetDragImageWindow(), nullptr);
    EXPECT_FALSE(ui::IsWindowVisible(arrows));
    EXPECT_EQ(ui::GetCursor(), before) << "the pointer as it was before the drag";

    press(50);
    PostInput(WM_MOUSEMOVE, POINT{275, y}, ui::MK_LBUTTON);
    PostKey(WM_KEYDOWN, ui::VK_ESCAPE);
    Then(
        [&]
        {
            EXPECT_EQ(ui::GetDragImageWindow(), nullptr);
            EXPECT_FALSE(ui::IsWindowVisible(arrows));
        });
    PostInput(WM_LBUTTONUP, POINT{275, y}, 0);
    corvana::testing::DrainMessages();
    EXPECT_EQ(ColumnIds(), unmoved) << "a drag given up";

    press(50);
    PostInput(WM_MOUSEMOVE, POINT{275, y}, ui::MK_LBUTTON);
    PostInput(WM_MOUSEMOVE, POINT{275, row * 3}, ui::MK_LBUTTON);
    arrowsShown(false, "below the header");
    cursorIs(noDrop, "below the header");
    PostInput(WM_LBUTTONUP, POINT{275, row * 3}, 0);
    corvana::testing::DrainMessages();
    EXPECT_EQ(ColumnIds(), unmoved) << "a release below the header";

    press(50);
    PostInput(WM_MOUSEMOVE, POINT{275, y}, ui::MK_LBUTTON);
    PostInput(WM_MOUSEMOVE, POINT{700, y}, ui::MK_LBUTTON);
    arrowsShown(true, "beyond the list they stay");
    cursorIs(noDrop, "beyond the list");
    PostInput(WM_LBUTTONUP, POINT{700, y}, 0);
    corvana::testing::DrainMessages();
    EXPECT_EQ(ColumnIds(), unmoved) << "a release beyond the list";
    EXPECT_FALSE(ui::IsWindowVisible(arrows));

    press(150);
    PostInput(WM_MOUSEMOVE, POINT{160, y}, ui::MK_LBUTTON);
    Then([] { EXPECT_NE(ui::GetDragImageWindow(), nullptr); });
    arrowsShown(false, "beside itself");
    PostInput(WM_LBUTTONUP, POINT{160, y}, 0);
    corvana::testing::DrainMessages();
    EXPECT_EQ(ColumnIds(), unmoved);
    EXPECT_EQ(list.GetSortColumn(), -1) << "no drag sorts";

    // The themed picture is the theme's pressed item.
    ui::SetAppThemed(TRUE);
    ui::SendMessageW(list.m_hWnd, WM_THEMECHANGED, 0, 0);
    press(150);
    ui::StartThemeJournal();
    PostInput(WM_MOUSEMOVE, POINT{275, y}, ui::MK_LBUTTON);
    Then(
        [&]
        {
            const std::vector<ui::ThemePartDrawn> parts = ui::StopThemeJournal();
            EXPECT_TRUE(std::any_of(parts.begin(), parts.end(),
                                    [&](const ui::ThemePartDrawn& part)
                                    {
                                        return part.part == ui::HP_HEADERITEM &&
                                               part.state == ui::HIS_PRESSED &&
                                               part.rect.left == 0 && part.rect.right == 100 &&
                                               part.rect.bottom == row;
                                    }));
        });
    PostInput(WM_LBUTTONUP, POINT{275, y}, 0);
    corvana::testing::DrainMessages();
    EXPECT_EQ(ColumnIds(), (std::vector<int>{0, 2, 1, 3}));
}

// The data a header drag carries is the list's window, made anew for
// every request; a drag of another list's items or of another format is
// refused by the header and changes nothing.
TEST_F(ListControl, AHeaderDragCarriesOnlyTheListsOwnWindow)
{
    Fill(2, 3);
    ui::IDataObject* data = list.GetDataObject();
    ASSERT_NE(data, nullptr);
    ui::FORMATETC header;
    header.cfFormat = list.GetHeaderFormat();
    header.tymed = ui::TYMED_HGLOBAL;
    ui::STGMEDIUM first;
    ui::STGMEDIUM second;
    ASSERT_EQ(data->GetData(&header, &first), S_OK);
    ASSERT_EQ(data->GetData(&header, &second), S_OK);
    EXPECT_NE(first.hGlobal, second.hGlobal) << "two requests, two blocks";
    for (const ui::STGMEDIUM* medium : {&first, &second})
    {
        ASSERT_EQ(medium->tymed, ui::TYMED_HGLOBAL);
        EXPECT_EQ(*static_cast<const HWND*>(ui::GlobalLock(medium->hGlobal)), list.m_hWnd);
        ui::GlobalUnlock(medium->hGlobal);
    }
    ui::ReleaseStgMedium(&first);
    ui::ReleaseStgMedium(&second);
    EXPECT_EQ(list.GetHeaderFormat(), ui::RegisterClipboardFormatW(u"HEADERCLIPBOARDFORMAT"));
    // What the data object answers for other requests.
    struct Case
    {
        const char* what;
        ui::CLIPFORMAT format;
        DWORD aspect;
        DWORD tymed;
        HRESULT query;
        HRESULT get;
    };
    const Case cases[] = {
        {"the header format", list.GetHeaderFormat(), ui::DVASPECT_CONTENT, ui::TYMED_HGLOBAL, S_OK,
         S_OK},
        {"another format", ui::CF_UNICODETEXT, ui::DVASPECT_CONTENT, ui::TYMED_HGLOBAL,
         ui::DV_E_CLIPFORMAT, ui::DV_E_FORMATETC},
        {"another medium", list.GetHeaderFormat(), ui::DVASPECT_CONTENT, ui::TYMED_GDI,
         ui::DV_E_TYMED, ui::DV_E_FORMATETC},
        {"an icon", list.GetHeaderFormat(), ui::DVASPECT_ICON, ui::TYMED_HGLOBAL, ui::DV_E_DVASPECT,
         ui::DV_E_FORMATETC},
    };
    for (const Case& c : cases)
    {
        ui::FORMATETC format;
        format.cfFormat = c.format;
        format.dwAspect = c.aspect;
        format.tymed = c.tymed;
        EXPECT_EQ(data->QueryGetData(&format), c.query) << c.what;
        ui::STGMEDIUM medium;
        EXPECT_EQ(data->GetData(&format, &medium), c.get) << c.what;
        ui::ReleaseStgMedium(&medium);
    }
    ui::FORMATETC canonical;
    EXPECT_EQ(data->GetCanonicalFormatEtc(&header, &canonical), ui::DATA_S_SAMEFORMATETC);
    EXPECT_EQ(data->GetDataHere(&header, &first), E_NOTIMPL);
    EXPECT_EQ(data->DAdvise(&header, 0, nullptr, nullptr), ui::OLE_E_ADVISENOTSUPPORTED);
    ui::IEnumFORMATETC* formats = nullptr;
    EXPECT_EQ(data->EnumFormatEtc(ui::DATADIR_SET, &formats), E_NOTIMPL);
    EXPECT_EQ(formats, nullptr);
    ASSERT_EQ(data->EnumFormatEtc(ui::DATADIR_GET, &formats), S_OK);
    ui::FORMATETC listed;
    ASSERT_EQ(formats->Next(1, &listed, nullptr), S_OK);
    EXPECT_EQ(listed.cfFormat, list.GetHeaderFormat());
    EXPECT_EQ(formats->Next(1, &listed, nullptr), S_FALSE) << "one format";
    formats->Release();

    // Another list's header item dragged onto this one's header.
    CListCtrlData other;
    ASSERT_TRUE(other.Create(parent, RECT{0, 300, 480, 400}, 1003));
    other.AddColumn(u"Elsewhere", 100);
    other.AddColumn(u"Too", 100);
    const int y = list.GetRowHeight() / 2;
    ui::SendMessageW(other.m_hWnd, WM_LBUTTONDOWN, ui::MK_LBUTTON, At(50, y));
    MSG move;
    move.hwnd = other.m_hWnd;
    move.message = WM_MOUSEMOVE;
    move.wParam = ui::MK_LBUTTON;
    move.lParam = At(60, y);
    move.pt = POINT{60, y};
    ui::ClientToScreen(other.m_hWnd, &move.pt);
    platform::msg::PostMessageRecord(move);
    PostInput(WM_MOUSEMOVE, POINT{250, y}, ui::MK_LBUTTON);
    Then(
        [&]
        {
            EXPECT_FALSE(ui::IsWindowVisible(list.GetDropArrows()));
            EXPECT_EQ(ui::GetCursor(), ui::LoadCursorW(nullptr, ui::IDC_NO));
        });
    PostInput(WM_LBUTTONUP, POINT{250, y}, 0);
    corvana::testing::DrainMessages();
    EXPECT_EQ(ColumnIds(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(other.GetColumnId(0), 0);

    // A drag of another format, even one that names this list.
    CDataObject* foreign = new CDataObject;
    ui::FORMATETC text;
    text.cfFormat = ui::CF_UNICODETEXT;
    text.tymed = ui::TYMED_HGLOBAL;
    ui::STGMEDIUM named;
    named.tymed = ui::TYMED_HGLOBAL;
    named.hGlobal = ui::GlobalAlloc(ui::GMEM_MOVEABLE, sizeof(HWND));
    *static_cast<HWND*>(ui::GlobalLock(named.hGlobal)) = list.m_hWnd;
    ui::GlobalUnlock(named.hGlobal);
    ASSERT_EQ(foreign->SetData(&text, &named, TRUE), S_OK);
    CDropSource* source = new CDropSource;
    HRESULT result = E_FAIL;
    Steps().push_back(
        [&]
        {
            DWORD effect = ui::DROPEFFECT_NONE;
            result = ui::DoDragDrop(foreign, source, ui::DROPEFFECT_MOVE, &effect);
        });
    MSG start;
    start.hwnd = parent;
    start.message = WM_APP;
    start.wParam = Steps().size() - 1;
    start.pt = POINT{150, y};
    ui::ClientToScreen(list.m_hWnd, &start.pt);
    platform::msg::PostMessageRecord(start);
    Then([&] { EXPECT_EQ(ui::GetCursor(), ui::LoadCursorW(nullptr, ui::IDC_NO)); });
    PostInput(WM_LBUTTONUP, POINT{150, y}, 0);
    corvana::testing::DrainMessages();
    EXPECT_EQ(result, ui::DRAGDROP_S_DROP);
    EXPECT_EQ(ColumnIds(), (std::vector<int>{0, 1, 2}));
    foreign->Release();
    source->Release();
    other.DestroyWindow();
}

// The effect of a drop follows the keys held, within what the target takes.
TEST(DropEffects, FollowTheKeys)
{
    struct Case
    {
        WPARAM keys;
        DWORD offered;
        DWORD effect;
    };
    const DWORD all = ui::DROPEFFECT_COPY | ui::DROPEFFECT_MOVE | ui::DROPEFFECT_LINK;
    const Case cases[] = {
        {0, ui::DROPEFFECT_MOVE, ui::DROPEFFECT_MOVE},
        {0, all, ui::DROPEFFECT_COPY},
        {0, ui::DROPEFFECT_MOVE | ui::DROPEFFECT_LINK, ui::DROPEFFECT_MOVE},
        {0, ui::DROPEFFECT_LINK, ui::DROPEFFECT_LINK},
        {0, ui::DROPEFFECT_NONE, ui::DROPEFFECT_NONE},
        {ui::MK_CONTROL, ui::DROPEFFECT_MOVE, ui::DROPEFFECT_NONE},
        {ui::MK_CONTROL, all, ui::DROPEFFECT_COPY},
        {ui::MK_CONTROL | ui::MK_SHIFT, all, ui::DROPEFFECT_LINK},
        {ui::MK_CONTROL | ui::MK_SHIFT, ui::DROPEFFECT_MOVE, ui::DROPEFFECT_NONE},
        {ui::MK_SHIFT, ui::DROPEFFECT_MOVE, ui::DROPEFFECT_MOVE},
        {ui::MK_SHIFT, ui::DROPEFFECT_COPY, ui::DROPEFFECT_NONE},
        {ui::MK_LBUTTON | ui::MK_SHIFT, all, ui::DROPEFFECT_MOVE},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(EffectForKeys(static_cast<DWORD>(c.keys), c.offered), c.effect)
            << "keys " << c.keys << ", offered " << c.offered;
    }
    CDropSource* source = new CDropSource;
    EXPECT_EQ(source->QueryContinueDrag(TRUE, ui::MK_LBUTTON), ui::DRAGDROP_S_CANCEL);
    EXPECT_EQ(source->QueryContinueDrag(FALSE, ui::MK_LBUTTON), S_OK);
    EXPECT_EQ(source->QueryContinueDrag(FALSE, ui::MK_RBUTTON), S_OK);
    EXPECT_EQ(source->QueryContinueDrag(FALSE, ui::MK_SHIFT), ui::DRAGDROP_S_DROP);
    EXPECT_EQ(source->GiveFeedback(ui::DROPEFFECT_MOVE), ui::DRAGDROP_S_USEDEFAULTCURSORS);
    EXPECT_EQ(source->Release(), 0u);
}

// A format enumerator hands out its formats from where it stands.
TEST(FormatEnumerator, NextSkipResetAndClone)
{
    std::vector<ui::FORMATETC> formats(3);
    for (std::size_t i = 0; i < formats.size(); ++i)
    {
        formats[i].cfFormat = static_cast<ui::CLIPFORMAT>(0xC000 + i);
    }
    auto* enumerator = new CEnumFormatEtc(formats);
    ui::FORMATETC got[4];
    ULONG fetched = 9;
    EXPECT_EQ(enumerator->Next(0, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(enumerator->Next(2, got, nullptr), S_FALSE) << "more than one needs the count";
    EXPECT_EQ(enumerator->Next(2, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(got[1].cfFormat, 0xC001);
    ui::IEnumFORMATETC* clone = nullptr;
    EXPECT_EQ(enumerator->Clone(nullptr), E_POINTER);
    ASSERT_EQ(enumerator->Clone(&clone), S_OK);
    EXPECT_EQ(enumerator->Next(4, got, &fetched), S_FALSE) << "fewer than asked";
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(got[0].cfFormat, 0xC002);
    EXPECT_EQ(enumerator->Next(1, got, nullptr), S_FALSE) << "at the end";
    EXPECT_EQ(clone->Next(1, got, nullptr), S_OK) << "the clone stands where it was made";
    EXPECT_EQ(got[0].cfFormat, 0xC002);
    EXPECT_EQ(enumerator->Reset(), S_OK);
    EXPECT_EQ(enumerator->Skip(3), S_FALSE) << "to the end is too far";
    EXPECT_EQ(enumerator->Skip(2), S_OK);
    EXPECT_EQ(enumerator->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(got[0].cfFormat, 0xC002);
    clone->Release();
    enumerator->Release();
}

TEST_F(ListControl, LineAndPageScrollingSlideIntoPlace)
{
    Fill(200);
    ui::SendMessageW(list.m_hWnd, WM_VSCROLL, ui::SB_LINEDOWN, 0);
    EXPECT_EQ(list.GetTopRow(), 1) << "the bar shows the new row at once";
    ASSERT_TRUE(list.IsAnimating());
    int ticks = 0;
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
    ui::SendMessageW(list.m_hWnd, WM_VSCROLL, ui::SB_ENDSCROLL, 0);
    ui::SendMessageW(list.m_hWnd, WM_VSCROLL, ui::SB_PAGEDOWN, 0);
    EXPECT_TRUE(list.IsAnimating());
    const int page = list.GetTopRow();
    EXPECT_EQ(page, 2 + list.GetVisibleCount(false));
    Key(ui::VK_DOWN);
    EXPECT_FALSE(list.IsAnimating()) << "a key stops the slide";
    ui::SendMessageW(list.m_hWnd, WM_VSCROLL, ui::SB_ENDSCROLL, 0);
    ui::SendMessageW(list.m_hWnd, WM_VSCROLL, ui::SB_LINEDOWN, 0);
    ASSERT_TRUE(list.IsAnimating());
    ui::SendMessageW(list.m_hWnd, WM_HSCROLL, ui::SB_LINERIGHT, 0);
    EXPECT_FALSE(list.IsAnimating()) << "horizontal scrolling stops it";
    ui::SendMessageW(list.m_hWnd, WM_VSCROLL, ui::SB_ENDSCROLL, 0);
    ui::SendMessageW(list.m_hWnd, WM_VSCROLL, ui::SB_TOP, 0);
    EXPECT_FALSE(list.IsAnimating()) << "top, bottom and thumb moves jump";
    EXPECT_EQ(list.GetTopRow(), 0);
}

// A hidden column other than the last opens again at the divider just
// right of the edge before it; there the last one's place is the divider
// of the column before it.
TEST_F(ListControl, AHiddenColumnOpensAgainAtTheDividerAfterIt)
{
    Fill(3, 4);
    const int y = list.GetRowHeight() / 2;
    struct Case
    {
        int hidden;
        int resized;
        int width;
    };
    for (const Case& c : {Case{1, 1, 40}, Case{2, 2, 40}, Case{3, 2, 140}})
    {
        for (int position = 0; position < 4; ++position)
        {
            list.SetColumnWidth(position, 100);
        }
        list.SetColumnWidth(c.hidden, 0);
        const int edge = c.hidden * 100;
        ui::SendMessageW(list.m_hWnd, WM_LBUTTONDOWN, ui::MK_LBUTTON, At(edge + 2, y));
        Move(POINT{edge + 42, y}, ui::MK_LBUTTON);
        ui::SendMessageW(list.m_hWnd, WM_LBUTTONUP, 0, At(edge + 42, y));
        EXPECT_EQ(list.GetColumnWidth(c.resized), c.width) << "column " << c.hidden << " hidden";
        EXPECT_EQ(list.GetSortColumn(), -1);
    }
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
    const QRect rows(0, row, width, height - row);
    EXPECT_EQ(Picture().copy(rows), before.copy(rows)) << "the slide's first frame";
    for (int ticks = 0; list.IsAnimating() && ticks < 200; ++ticks)
    {
        Tick(CListImpl::kAnimationTimer);
    }
    ASSERT_FALSE(list.IsAnimating());
    EXPECT_EQ(Picture().copy(QRect(0, row, width, height - 2 * row)),
              before.copy(QRect(0, 2 * row, width, height - 2 * row)))
        << "in place, one row further";
}

TEST_F(ListControl, AHeldDividerKeepsShrinkingAColumnScrolledFullyRight)
{
    for (int c = 0; c < 4; ++c)
    {
        list.AddColumn(Text("Column " + std::to_string(c)), 200);
    }
    list.AddItem(u"Row");
    ui::SendMessageW(list.m_hWnd, WM_HSCROLL, ui::SB_BOTTOM, 0);
    ASSERT_GT(list.GetScrollX(), 0);
    RECT last{};
    list.GetColumnRect(3, last);
    const int y = list.GetRowHeight() / 2;
    ui::SendMessageW(list.m_hWnd, WM_LBUTTONDOWN, ui::MK_LBUTTON, At(last.right - 1, y));
    Move(POINT{last.right - 21, y}, ui::MK_LBUTTON);
    EXPECT_EQ(list.GetColumnWidth(3), 200) << "the view cannot follow: the timer takes over";
    Move(POINT{last.right - 31, y}, ui::MK_LBUTTON);
    EXPECT_EQ(list.GetColumnWidth(3), 200) << "moves change nothing while it runs";
    Tick(CListImpl::kShrinkTimer);
    EXPECT_EQ(list.GetColumnWidth(3), 190);
    Tick(CListImpl::kShrinkTimer);
    EXPECT_EQ(list.GetColumnWidth(3), 180) << "it keeps shrinking while the pointer stays";
    Move(POINT{last.right, y}, ui::MK_LBUTTON);
    Tick(CListImpl::kShrinkTimer);
    EXPECT_EQ(list.GetColumnWidth(3), 180) << "the pointer back right ends it";
    ui::SendMessageW(list.m_hWnd, WM_LBUTTONUP, 0, At(last.right, y));
}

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

TEST_F(ListControl, ARubberBandBelowTheRowsScrollsOnItsTimer)
{
    Fill(60);
    const int row = list.GetRowHeight();
    RECT client{};
    ui::GetClientRect(list.m_hWnd, &client);
    ui::SendMessageW(list.m_hWnd, WM_LBUTTONDOWN, ui::MK_LBUTTON, At(400, row * 2));
    Move(POINT{20, client.bottom + 10}, ui::MK_LBUTTON);
    const int top = list.GetTopRow();
    const std::size_t selected = list.GetSelected().size();
    EXPECT_NE(PixelAt(Picture(), 350, row * 3), ui::GetSysColor(ui::COLOR_WINDOW))
        << "the band tints what it covers";
    Tick(CListImpl::kBandTimer);
    Tick(CListImpl::kBandTimer);
    EXPECT_EQ(list.GetTopRow(), top + 2) << "a line a tick";
    EXPECT_EQ(list.GetSelected().size(), selected + 2) << "the band stretches with the view";
    EXPECT_EQ(list.GetSelected().front(), 1);
    ui::SendMessageW(list.m_hWnd, WM_LBUTTONUP, 0, At(20, client.bottom + 10));
    Tick(CListImpl::kBandTimer);
    EXPECT_EQ(list.GetTopRow(), top + 2) << "the timer ends with the band";
}

TEST_F(ListControl, EditsADateCellInPlace)
{
    const UINT flags = enumCellFlag_DateOnly | enumCellFlag_AllowNone;
    OpenEditor(enumCellFormat_DateTime, flags, u"20261216143000");
    Edit();
    SYSTEMTIME shown{};
    EXPECT_EQ(ui::SendMessageW(list.GetEditor(), ui::DTM_GETSYSTEMTIME, 0,
                               reinterpret_cast<LPARAM>(&shown)),
              static_cast<LRESULT>(ui::GDT_VALID));
    EXPECT_EQ(shown.wYear, 2026);
    EXPECT_EQ(shown.wMonth, 12);
    EXPECT_EQ(shown.wDay, 16);
    SYSTEMTIME chosen = shown;
    chosen.wYear = 2027;
    chosen.wMonth = 1;
    chosen.wDay = 5;
    ui::SendMessageW(list.GetEditor(), ui::DTM_SETSYSTEMTIME, ui::GDT_VALID,
                     reinterpret_cast<LPARAM>(&chosen));
    Close(27);
    EXPECT_EQ(list.GetItemText(0, 1), u"20261216143000") << "Escape keeps the old value";

    Edit();
    ui::SendMessageW(list.GetEditor(), ui::DTM_SETSYSTEMTIME, ui::GDT_VALID,
                     reinterpret_cast<LPARAM>(&chosen));
    Close(13);
    EXPECT_EQ(list.GetItemText(0, 1), u"20270105000000") << "a date alone drops the time";

    Edit();
    ui::SendMessageW(list.GetEditor(), WM_CHAR, u' ', 0); // clears the check box
    Close(9);
    EXPECT_EQ(list.GetItemText(0, 1), u"") << "no date";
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
    auto calendar = [&]
    { return reinterpret_cast<HWND>(ui::SendMessageW(picker, ui::DTM_GETMONTHCAL, 0, 0)); };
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
    ui::SendMessageW(picker, WM_LBUTTONDOWN, ui::MK_LBUTTON,
                     At(client.right - 3, client.bottom / 2));
    ui::SendMessageW(picker, WM_LBUTTONUP, 0, At(client.right - 3, client.bottom / 2));
    HWND dropped = calendar();
    ASSERT_NE(dropped, nullptr) << "the drop button drops the calendar";
    EXPECT_TRUE(ui::IsWindowVisible(dropped));
    EXPECT_EQ(ui::GetFocus(), picker);
    EXPECT_TRUE(list.IsEditing());
    EXPECT_EQ(list.GetEditor(), picker);
    SYSTEMTIME shown{};
    ui::SendMessageW(dropped, ui::MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&shown));
    EXPECT_EQ(CellDateText(SYSTEMTIME{shown.wYear, shown.wMonth, 0, shown.wDay, 14, 30, 0, 0}),
              u"20261216143000")
        << "the calendar opens on the cell's day";

    // A click on the arrow of the next month, a day right, a week down,
    // Enter: 24 January comes back with the time it had.
    RECT size{};
    ui::SendMessageW(dropped, ui::MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&size));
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
    Close(13);
    EXPECT_EQ(list.GetItemText(0, 1), u"20270124000000");

    // Escape in the calendar, and a press beside it, close only the calendar.
    Edit();
    picker = list.GetEditor();
    ui::SendMessageW(picker, WM_KEYDOWN, static_cast<WPARAM>(ui::VK_F4), 0);
    ASSERT_NE(calendar(), nullptr);
    calendarKey(ui::VK_LEFT);
    calendarKey(ui::VK_ESCAPE);
    EXPECT_EQ(calendar(), nullptr);
    EXPECT_EQ(ui::GetFocus(), picker);
    ui::SendMessageW(picker, WM_SYSKEYDOWN, static_cast<WPARAM>(ui::VK_DOWN), 0);
    ASSERT_NE(calendar(), nullptr) << "Alt+Down drops it too";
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
    const int cellWidth = (size.right - 8) / 7;
    const int cellHeight = (size.bottom - 18) / 9;
    const int gridTop = 2 * cellHeight + 12;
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
    calendarKey(ui::VK_RIGHT);
    calendarKey(ui::VK_RETURN);
    ui::SendMessageW(picker, WM_KEYDOWN, static_cast<WPARAM>(ui::VK_F4), 0);
    ASSERT_NE(calendar(), nullptr);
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
    cell->comboList = {u"Red", u"Green", u"Blue"};
    Edit();
    HWND combo = list.GetEditor();
    const LRESULT green = ui::SendMessageW(combo, ui::CB_GETCURSEL, 0, 0);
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
    HWND field = ui::GetWindow(list.GetEditor(), ui::GW_CHILD);
    ASSERT_NE(field, nullptr);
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
    ui::SendMessageW(list.m_hWnd, WM_THEMECHANGED, 0, 0);
    OpenEditor(enumCellFormat_Combo, 0, u"Green");
    list.Cell(0, 1)->comboList = {u"Red", u"Green", u"Blue"};
    Edit();
    HWND combo = list.GetEditor();
    ui::COMBOBOXINFO info;
    ASSERT_TRUE(ui::GetComboBoxInfo(combo, &info));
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
    EXPECT_EQ(PixelAt(picture, origin.x + info.rcItem.right - 3, middle),
              ui::GetSysColor(ui::COLOR_HIGHLIGHT))
        << "the chosen entry on the highlight";
    EXPECT_EQ(PixelAt(picture, origin.x + 1, middle), ui::GetSysColor(ui::COLOR_WINDOW))
        << "the list's edited cell under the combo's edge";
    if (const char* path = getenv("CORVANA_COMBO_SCREENSHOT"))
    {
        picture.save(path);
    }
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
    const int buttonMiddle = origin.y + (button.top + button.bottom) / 2;
    const COLORREF shadow = ui::GetSysColor(ui::COLOR_BTNSHADOW);
    picture = Picture();
    EXPECT_NE(PixelAt(picture, origin.x + button.left, buttonMiddle), shadow);
    ui::SendMessageW(combo, WM_MOUSEMOVE, ui::MK_LBUTTON, At(button.left + 3, 4));
    picture = Picture();
    EXPECT_EQ(PixelAt(picture, origin.x + button.left, buttonMiddle), shadow);
    Close(27);
    ui::SetAppThemed(TRUE);
}

TEST_F(ListControl, ATitleTipShowsOnlyACutText)
{
    list.AddColumn(u"Name", 100);
    list.AddColumn(u"Other", 100);
    const std::u16string text = u"A name longer than its cell";
    list.AddItem(text);
    list.AddItem(u"Short");
    list.SetItemToolTip(0, u"The first row");
    HDC dc = ui::GetDC(list.m_hWnd);
    HGDIOBJ old = ui::SelectObject(dc, list.GetFont());
    SIZE extent{};
    ui::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    ui::SelectObject(dc, old);
    ui::ReleaseDC(list.m_hWnd, dc);
    // The text rectangle of the first column is its width less 12 pixels.
    auto offer = [&](int width)
    {
        list.SetColumnWidth(0, width);
        Move(POINT{20, CellPoint(1, 0).y});
        Move(POINT{20, CellPoint(0, 0).y});
        return list.IsTitleTipShown();
    };
    EXPECT_FALSE(offer(extent.cx + 13)) << "a text as wide as the rectangle less 1 px fits";
    EXPECT_TRUE(offer(extent.cx + 12));
    RECT tip{};
    ui::GetWindowRect(list.GetTitleTip(), &tip);
    RECT rect{};
    list.GetItemRect(0, 0, rect);
    POINT corner{rect.left + 8, rect.top};
    ui::ClientToScreen(list.m_hWnd, &corner);
    EXPECT_EQ(tip.left, corner.x - 4);
    EXPECT_EQ(tip.top, corner.y);
    EXPECT_EQ(tip.right - tip.left, extent.cx + 11);

    // A click on the tip acts on the cell below it.
    ui::SendMessageW(list.GetTitleTip(), WM_LBUTTONDOWN, ui::MK_LBUTTON, At(5, 5));
    ui::SendMessageW(list.GetTitleTip(), WM_LBUTTONUP, 0, At(5, 5));
    corvana::testing::DrainMessages();
    EXPECT_EQ(list.GetSelected(), std::vector<int>{0});
    EXPECT_FALSE(list.IsTitleTipShown());

    // Leaving the tip hides it.
    EXPECT_TRUE(offer(extent.cx + 12));
    ui::SendMessageW(list.GetTitleTip(), WM_MOUSEMOVE, 0, At(-30, 60));
    EXPECT_FALSE(list.IsTitleTipShown());
}

TEST_F(ListControl, ARowWithATooltipCarriesItsTool)
{
    Fill(5);
    list.SetItemToolTip(2, u"The third row");
    auto tools = [&] { return ui::SendMessageW(list.GetToolTip(), ui::TTM_GETTOOLCOUNT, 0, 0); };
    Move(CellPoint(2, 1));
    ASSERT_EQ(tools(), 1);
    char16_t szText[64] = {};
    ui::TOOLINFOW info;
    info.hwnd = list.m_hWnd;
    info.uId = 1000;
    info.lpszText = szText;
    ui::SendMessageW(list.GetToolTip(), ui::TTM_GETTEXTW, 64, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(std::u16string(szText), u"The third row");
    Move(CellPoint(3, 1));
    EXPECT_EQ(tools(), 0) << "a row without one removes the tool";
}

TEST_F(ListControl, DrawsImagesProgressAndTheHeaderInBothLooks)
{
    ui::SetAppThemed(TRUE);
    ui::SendMessageW(list.m_hWnd, WM_THEMECHANGED, 0, 0);
    ASSERT_TRUE(list.IsThemed());
    // An item image list of one red picture.
    HDC screen = ui::GetDC(list.m_hWnd);
    HBITMAP red = ui::CreateCompatibleBitmap(screen, 16, 16);
    HDC dc = ui::CreateCompatibleDC(screen);
    HGDIOBJ old = ui::SelectObject(dc, red);
    HBRUSH brush = ui::CreateSolidBrush(RGB(255, 0, 0));
    RECT all{0, 0, 16, 16};
    ui::FillRect(dc, &all, brush);
    ui::DeleteObject(brush);
    ui::SelectObject(dc, old);
    ui::DeleteDC(dc);
    ui::ReleaseDC(list.m_hWnd, screen);
    ui::HIMAGELIST images = ui::ImageList_Create(16, 16, ui::ILC_COLOR32, 1, 0);
    ASSERT_EQ(ui::ImageList_Add(images, red, nullptr), 0);
    ui::DeleteObject(red);
    list.SetImageList(images);
    EXPECT_EQ(ui::ImageList_GetImageCount(list.GetControlImageList()), 10);

    list.AddColumn(u"Name", 120, 6);
    list.AddColumn(u"Progress", 150, -1, false, enumCellFormat_Progress,
                   enumCellFlag_ClassicProgress);
    list.AddColumn(u"", 0, 3);
    EXPECT_EQ(list.GetColumnWidth(2), CListImpl::kImageSize + 5)
        << "an image column without a title fits its image";
    list.AddColumn(u"Done", 50, -1, false, enumCellFormat_Check);
    list.AddColumn(u"Date", 150, -1, false, enumCellFormat_DateTime);
    list.AddItem(u"With image", 0);
    list.SetItemText(0, 1, u"150%");
    list.AddItem(u"Without");
    list.SetItemText(1, 1, u"-5%");
    list.AddItem(u"Xtra");
    list.SetItemText(2, 1, u"no number");
    list.SetItemText(0, 3, u"1");
    list.SetItemText(0, 4, u"20261216143000");
    list.SetCellFocus(true);
    ui::SetFocus(list.m_hWnd);
    list.SortColumn(0);
    list.SelectItem(0, 3, 0);

    ui::StartThemeJournal();
    QImage picture = Picture();
    if (const char* path = getenv("CORVANA_LIST_SCREENSHOT"))
    {
        EXPECT_TRUE(ui::SaveWindowPng(parent, path));
    }
    std::vector<ui::ThemePartDrawn> parts = ui::StopThemeJournal();
    EXPECT_EQ(PixelAt(picture, 120 - 5 - 15 + 4 + 8, list.GetRowHeight() / 2 - 1),
              RGB(128, 128, 128))
        << "the sort arrow 4 px right of the title, from half the header less 3 px";
    const auto headerItems =
        std::count_if(parts.begin(), parts.end(),
                      [](const ui::ThemePartDrawn& part)
                      { return part.themeClass == u"HEADER" && part.part == ui::HP_HEADERITEM; });
    EXPECT_GE(headerItems, 3) << "three items and the rest of the header";
    RECT cell{};
    list.GetItemRect(0, 0, cell);
    EXPECT_EQ(PixelAt(picture, cell.left + 8 + 8, (cell.top + cell.bottom) / 2), RGB(255, 0, 0))
        << "the row's image at the start of its cell";
    RECT bar{};
    list.GetItemRect(0, 1, bar);
    const int middle = (bar.top + bar.bottom) / 2;
    const COLORREF full = PixelAt(picture, bar.right - 10, middle);
    EXPECT_GT(GetGValue(full), GetRValue(full)) << "150% fills the bar";
    for (int item : {1, 2})
    {
        list.GetItemRect(item, 1, bar);
        EXPECT_EQ(PixelAt(picture, bar.left + 10, (bar.top + bar.bottom) / 2),
                  ui::GetSysColor(ui::COLOR_WINDOW))
            << "an empty bar for row " << item;
    }

    // A hot and a pressed header item in the themed look.
    const int y = list.GetRowHeight() / 2;
    Move(POINT{160, y});
    ui::StartThemeJournal();
    Picture();
    parts = ui::StopThemeJournal();
    EXPECT_TRUE(std::any_of(parts.begin(), parts.end(),
                            [](const ui::ThemePartDrawn& part) {
                                return part.part == ui::HP_HEADERITEM && part.state == ui::HIS_HOT;
                            }));

    // Without the focus the selected row turns grey and the focus cell
    // shows nothing of its own.
    RECT focusCell{};
    RECT emptyCell{};
    list.GetItemRect(0, 3, focusCell);
    list.GetItemRect(0, 2, emptyCell);
    const int row = (focusCell.top + focusCell.bottom) / 2;
    ui::SetFocus(parent);
    picture = Picture();
    const COLORREF grey = PixelAt(picture, (emptyCell.left + emptyCell.right) / 2, row);
    EXPECT_EQ(GetRValue(grey), GetBValue(grey));
    EXPECT_EQ(PixelAt(picture, focusCell.left + 4, row), grey);
    ui::SetFocus(list.m_hWnd);

    // The classic look: the selected row in the highlight colour but for
    // the focus cell, the pressed header item in its own face.
    ui::SetAppThemed(FALSE);
    ui::SendMessageW(list.m_hWnd, WM_THEMECHANGED, 0, 0);
    EXPECT_FALSE(list.IsThemed());
    picture = Picture();
    EXPECT_EQ(PixelAt(picture, focusCell.left + 4, row), RGB(180, 190, 210));
    EXPECT_EQ(PixelAt(picture, (emptyCell.left + emptyCell.right) / 2, row),
              ui::GetSysColor(ui::COLOR_HIGHLIGHT));
    ui::SendMessageW(list.m_hWnd, WM_LBUTTONDOWN, ui::MK_LBUTTON, At(200, y));
    picture = Picture();
    EXPECT_EQ(PixelAt(picture, 250, 3), RGB(130, 140, 180));
    ui::SendMessageW(list.m_hWnd, WM_LBUTTONUP, 0, At(200, y));
    EXPECT_EQ(list.GetSortColumn(), 1);
    ui::SetAppThemed(TRUE);
    list.SetImageList(nullptr);
    ui::ImageList_Destroy(images);
}

// The operations that read a column or a cell, and what they answer out
// of range; an item added before a column has no cell for it.
TEST_F(ListControl, ColumnsAndCellsAreReadBackAndOutOfRangeAnswersNothing)
{
    list.AddColumn(u"Count", 100, -1, false, enumCellFormat_Edit,
                   enumCellFlag_Integer | enumCellFlag_UpperCase);
    list.AddColumn(u"Other", 50);
    list.AddItem(u"First", 2);
    HFONT bold =
        ui::CreateFontW(-14, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Segoe UI");
    list.Cell(0, 1)->font = bold;
    list.Cell(0, 1)->background = RGB(250, 200, 200);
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
    for (const Place& at : {Place{-1, 0}, Place{1, 0}, Place{0, -1}, Place{0, 2}, Place{0, 7}})
    {
        SCOPED_TRACE(testing::Message() << at.item << ", " << at.column);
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
    ui::SendMessageW(list.m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)), 0);
    EXPECT_EQ(list.GetTopRow(), 2 * static_cast<int>(lines));
}

// A release after a press on the header is a click on no item; so is the
// end of a resize.
TEST_F(ListControl, AHeaderReleaseIsAClick)
{
    Fill(3);
    const int y = list.GetRowHeight() / 2;
    for (const POINT point : {POINT{50, y}, POINT{99, y}})
    {
        Notifications().clear();
        Click(point);
        ASSERT_FALSE(Notifications().empty());
        EXPECT_EQ(Notifications().back(), LISTN_CLICK) << point.x;
        EXPECT_EQ(LastItem(), -1);
    }
    EXPECT_EQ(list.GetSortColumn(), 0) << "the press on the item sorted, the divider did not";
}

// Keys that move no item select the focus item again: Tab, and without
// cell focus Left and Right (which scroll the view); with Control they
// only scroll.
TEST_F(ListControl, KeysThatMoveNoItemSelectTheFocusItem)
{
    Fill(20, 8);
    struct Case
    {
        int key;
        bool bControl;
        int scroll;
        std::vector<int> selected;
    };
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
    list.SetCellFocus(true);
    ui::SetFocus(list.m_hWnd);
    struct Case
    {
        int position;
        const char16_t* before;
        const char16_t* after;
        UINT flags;
    };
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
        list.Cell(0, c.position)->flags = c.flags;
        list.SelectItem(0, c.position, 0);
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
    HWND button = ui::CreateWindowExW(0, ui::WC_BUTTONW, u"OK",
                                      ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP, 0, 320, 80,
                                      24, parent, nullptr, nullptr, nullptr);
    ASSERT_NE(button, nullptr);
    Fill(3);
    list.SetCellFocus(true);
    ui::SetFocus(list.m_hWnd);
    list.SelectItem(1, 0, 0);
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
    ui::SetCursor(hand);
    const POINT header{50, list.GetRowHeight() / 2};
    Click(header);
    ASSERT_TRUE(list.IsSortAscending());
    EXPECT_EQ(list.GetItemText(0, 0), u"Item 00000");
    list.AddItem(u"Item 00007");
    Click(header);
    EXPECT_FALSE(list.IsSortAscending());
    EXPECT_EQ(list.GetItemText(0, 0), u"Item 00007") << "the order reversed, the new row first";
    EXPECT_EQ(list.GetItemText(5, 0), u"Item 00000");
    EXPECT_EQ(ui::GetCursor(), hand) << "the wait cursor only while sorting";
}

// A 1 px column's cell is not drawn and a Cut cell ends the row: the rest
// shows only the selection.
TEST_F(ListControl, ACutCellAndAOnePixelColumnShowOnlyTheSelection)
{
    ui::SetAppThemed(FALSE);
    ui::SendMessageW(list.m_hWnd, WM_THEMECHANGED, 0, 0);
    list.AddColumn(u"Name", 100);
    list.AddColumn(u"", 1);
    list.AddColumn(u"Cut", 100, -1, false, enumCellFormat_Cut);
    list.AddColumn(u"After", 100);
    list.AddItem(u"Row");
    list.Cell(0, 1)->background = RGB(255, 0, 0);
    list.SetItemText(0, 2, u"Hidden");
    list.SetItemText(0, 3, u"Hidden too");
    list.SelectItem(0, -1, 0);
    const QImage picture = Picture();
    RECT row{};
    ASSERT_TRUE(list.GetItemRect(0, -1, row));
    const COLORREF highlight = ui::GetSysColor(ui::COLOR_HIGHLIGHT);
    EXPECT_EQ(PixelAt(picture, 100, row.top + 3), highlight) << "the 1 px cell";
    int other = 0;
    for (int y = row.top; y < row.bottom; ++y)
    {
        for (int x = 101; x < 290; ++x)
        {
            other += PixelAt(picture, x, y) != highlight ? 1 : 0;
        }
    }
    EXPECT_EQ(other, 0) << "nothing of the cut cells";
    ui::SetAppThemed(TRUE);
}

// Without columns the header is its face across the width, or the
// theme's normal item to 2 px beyond it.
TEST_F(ListControl, AHeaderWithoutColumns)
{
    ui::SetAppThemed(TRUE);
    ui::SendMessageW(list.m_hWnd, WM_THEMECHANGED, 0, 0);
    RECT client{};
    ui::GetClientRect(list.m_hWnd, &client);
    const int y = list.GetRowHeight() / 2;
    ui::StartThemeJournal();
    Picture();
    const std::vector<ui::ThemePartDrawn> parts = ui::StopThemeJournal();
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].part, ui::HP_HEADERITEM);
    EXPECT_EQ(parts[0].state, ui::HIS_NORMAL);
    EXPECT_EQ(parts[0].rect, (RECT{0, 0, client.right + 2, list.GetRowHeight()}));
    ui::SetAppThemed(FALSE);
    ui::SendMessageW(list.m_hWnd, WM_THEMECHANGED, 0, 0);
    const QImage picture = Picture();
    for (int x : {0, 1, static_cast<int>(client.right) / 2, static_cast<int>(client.right) - 1})
    {
        for (int py : {0, y, list.GetRowHeight() - 1})
        {
            EXPECT_EQ(PixelAt(picture, x, py), ui::GetSysColor(ui::COLOR_BTNFACE))
                << x << ", " << py;
        }
    }
    ui::SetAppThemed(TRUE);
}

// A progress cell without ClassicProgress draws the theme's bar and, cut
// to its value, the theme's chunk; in the classic look it draws its own.
TEST_F(ListControl, AThemedProgressCellDrawsTheThemesBarAndChunk)
{
    ui::SetAppThemed(TRUE);
    ui::SendMessageW(list.m_hWnd, WM_THEMECHANGED, 0, 0);
    list.AddColumn(u"Name", 100);
    list.AddColumn(u"Progress", 206, -1, false, enumCellFormat_Progress);
    struct Case
    {
        const char16_t* text;
        int percent;
    };
    const Case cases[] = {{u"0%", 0}, {u"45%", 45}, {u"100", 100}, {u"150%", 100}, {u"-5%", 0}};
    for (const Case& c : cases)
    {
        list.SetItemText(list.AddItem(u"Row"), 1, c.text);
    }
    ui::StartThemeJournal();
    Picture();
    std::vector<ui::ThemePartDrawn> parts = ui::StopThemeJournal();
    std::vector<ui::ThemePartDrawn> bars;
    std::vector<ui::ThemePartDrawn> chunks;
    for (const ui::ThemePartDrawn& part : parts)
    {
        if (part.themeClass == u"PROGRESS")
        {
            (part.part == ui::PP_BAR ? bars : chunks).push_back(part);
        }
    }
    ASSERT_EQ(bars.size(), std::size(cases));
    ASSERT_EQ(chunks.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(std::string(cases[i].text, cases[i].text + 3));
        RECT cell{};
        ASSERT_TRUE(list.GetItemRect(static_cast<int>(i), 1, cell));
        // A cell ends a pixel before the next column starts.
        const RECT bar{cell.left + 3, cell.top + 2, cell.right - 1 - 3, cell.bottom - 2};
        EXPECT_EQ(bars[i].rect, bar);
        EXPECT_EQ(bars[i].state, 0);
        const int width = bar.right - 2 - (bar.left + 3);
        EXPECT_EQ(chunks[i].rect,
                  (RECT{bar.left + 3, bar.top + 3, bar.left + 3 + width * cases[i].percent / 100,
                        bar.bottom - 3}));
    }
    ui::SetAppThemed(FALSE);
    ui::SendMessageW(list.m_hWnd, WM_THEMECHANGED, 0, 0);
    ui::StartThemeJournal();
    Picture();
    parts = ui::StopThemeJournal();
    EXPECT_TRUE(std::none_of(parts.begin(), parts.end(),
                             [](const ui::ThemePartDrawn& part)
                             { return part.themeClass == u"PROGRESS"; }))
        << "the classic look draws its own bar";
    ui::SetAppThemed(TRUE);
}

TEST(DateCells, ReadAndShown)
{
    SYSTEMTIME date{};
    EXPECT_FALSE(ParseCellDate(u"", date));
    ASSERT_TRUE(ParseCellDate(u"20260307091502", date));
    EXPECT_EQ(date.wYear, 2026);
    EXPECT_EQ(date.wMonth, 3);
    EXPECT_EQ(date.wDay, 7);
    EXPECT_EQ(date.wHour, 9);
    EXPECT_EQ(date.wSecond, 2);
    EXPECT_EQ(CellDateText(date), u"20260307091502");
    struct Case
    {
        const char16_t* picture;
        const char16_t* shown;
    };
    for (const Case& c :
         {Case{u"yyyy-MM-dd HH:mm:ss", u"2026-03-07 09:15:02"}, Case{u"d/M/yy", u"7/3/26"},
          Case{u"h:mm tt", u"9:15 AM"}, Case{u"'Day' dd", u"Day 07"}})
    {
        EXPECT_EQ(ui::FormatDateTimePicture(c.picture, date), c.shown);
    }
    EXPECT_EQ(DisplayDate(u"00000000101500", enumCellFlag_DateOnly), u"") << "no year, no date";
    EXPECT_FALSE(DisplayDate(u"00000000101500", enumCellFlag_TimeOnly).empty());
}

// Without its list the main dialog does not open, and the log says why: on
// a display without tooltip controls the list has no title tip and no row
// tooltip.
TEST(MainDialog, DoesNotOpenWithoutItsList)
{
    corvana::testing::ScopedRoot root(true);
    ui::EnsureUiApplication();
    ui::WNDCLASSEXW tooltips;
    ASSERT_TRUE(ui::GetClassInfoExW(nullptr, ui::TOOLTIPS_CLASSW, &tooltips));
    ASSERT_TRUE(ui::UnregisterClassW(ui::TOOLTIPS_CLASSW, nullptr));
    CMainDlg dialog(1, "1.3.0", "http://127.0.0.1:9/CorvaHelperBundle_1.3.0.deb.tar.gz");
    const bool bCreated = dialog.Create();
    tooltips.lpszClassName = ui::TOOLTIPS_CLASSW;
    ASSERT_NE(ui::RegisterClassExW(&tooltips), 0);
    EXPECT_FALSE(bCreated);
    EXPECT_FALSE(ui::IsWindow(dialog.m_hWnd));
    std::ifstream log(HelperFiles::Log());
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("ERROR:Error Creating List"), std::string::npos) << text;
}

// The main dialog with its list as the user sees it; CORVANA_SCREENSHOT
// names a file to keep the picture in.
TEST(MainDialog, ShowsTheOfferedUpdateInItsList)
{
    corvana::testing::ScopedRoot root(true);
    ui::EnsureUiApplication();
    std::ofstream(root.ProgramFolder() / "lang.xml")
        << "<?xml version=\"1.0\"?><STRINGS><VERSION>3</VERSION>"
           "<NAME><en>Name</en></NAME><VERSION><en>Version</en></VERSION><PROGRESS><en>Progress</"
           "en></PROGRESS>"
           "<NEW_SOFTWARE_AVAILABLE><en>New software is available from Corvana. Please click "
           "Update Now.</en>"
           "</NEW_SOFTWARE_AVAILABLE><UPDATE_NOW><en>Update "
           "Now</en></UPDATE_NOW><LATER><en>Later</en></LATER>"
           "</STRINGS>";
    CMainDlg dialog(1, "1.3.0", "http://127.0.0.1:9/CorvaHelperBundle_1.3.0.deb.tar.gz");
    ASSERT_TRUE(dialog.Create());
    ui::ShowWindow(dialog.m_hWnd, ui::SW_SHOW);
    ASSERT_EQ(dialog.List().GetItemCount(), 1);
    EXPECT_EQ(dialog.List().GetItemText(0, 0), u"CorvaHelper");
    EXPECT_EQ(dialog.List().GetItemText(0, 1), u"1.3.0");
    ui::PostMessageW(dialog.m_hWnd, CCorvaUpdate::ProgressMessage(), 40, 0);
    corvana::testing::DrainMessages();
    EXPECT_EQ(dialog.List().GetItemText(0, 2), u"40%");
    ListColumn column;
    ASSERT_TRUE(dialog.List().GetColumn(0, column));
    EXPECT_EQ(column.title, u"Name");

    // The list's seven item images, each drawn on its own with magenta
    // transparent; the offered row shows none of them.
    ui::HIMAGELIST images = dialog.List().GetImageList();
    ASSERT_NE(images, nullptr);
    ASSERT_EQ(ui::ImageList_GetImageCount(images), CMainDlg::kItemImages);
    int width = 0;
    int height = 0;
    ASSERT_TRUE(ui::ImageList_GetIconSize(images, &width, &height));
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 16);
    EXPECT_EQ(dialog.List().GetItemImage(0, 0), -1);
    HDC screen = ui::GetDC(dialog.m_hWnd);
    HDC dc = ui::CreateCompatibleDC(screen);
    HBITMAP canvas = ui::CreateCompatibleBitmap(screen, 16 * CMainDlg::kItemImages, 16);
    HGDIOBJ old = ui::SelectObject(dc, canvas);
    const RECT all{0, 0, 16 * CMainDlg::kItemImages, 16};
    ui::FillRect(dc, &all, ui::GetSysColorBrush(ui::COLOR_WINDOW));
    for (int i = 0; i < CMainDlg::kItemImages; ++i)
    {
        ui::ImageList_Draw(images, i, dc, 16 * i, 0, ui::ILD_TRANSPARENT);
    }
    ui::SelectObject(dc, old);
    ui::DeleteDC(dc);
    ui::ReleaseDC(dialog.m_hWnd, screen);
    std::vector<DWORD> pixels;
    ui::GetBitmapPixels(canvas, pixels);
    ui::DeleteObject(canvas);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(16 * 16 * CMainDlg::kItemImages));
    for (int i = 0; i < CMainDlg::kItemImages; ++i)
    {
        int drawn = 0;
        int magenta = 0;
        for (int y = 0; y < 16; ++y)
        {
            for (int x = 16 * i; x < 16 * (i + 1); ++x)
            {
                const DWORD pixel =
                    pixels[static_cast<std::size_t>(y * 16 * CMainDlg::kItemImages + x)] & 0xFFFFFF;
                drawn += pixel != 0xFFFFFF ? 1 : 0;
                magenta += pixel == 0xFF00FF ? 1 : 0;
            }
        }
        EXPECT_GT(drawn, 20) << "image " << i;
        EXPECT_EQ(magenta, 0) << "image " << i << " shows its transparent colour";
    }
    const QImage picture = ui::RenderWindow(dialog.m_hWnd);
    EXPECT_GT(picture.width(), 400);
    if (const char* path = getenv("CORVANA_SCREENSHOT"))
    {
        EXPECT_TRUE(ui::SaveWindowPng(dialog.m_hWnd, path));
    }
}
} // namespace
