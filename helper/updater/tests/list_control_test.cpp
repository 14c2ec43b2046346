// The updater's list control through its class on the offscreen display:
// filling, sorting, selection, the keyboard and the mouse, in-place
// editing with the numeric filter and reordering columns in the header.

#include "helper/updater/UpdaterDialogs.h"
#include "helper/updater/listctrl/ListCtrl.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"
#include "testing/message_pump.h"
#include "testing/scoped_root.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>
#include <fstream>
#include <gtest/gtest.h>

namespace ui = platform::ui;
using namespace listctrl;

namespace
{
std::vector<UINT>& Notifications()
{
    static std::vector<UINT> codes;
    return codes;
}

LRESULT Parent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NOTIFY)
    {
        Notifications().push_back(reinterpret_cast<ui::NMHDR*>(lParam)->code);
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
    EXPECT_TRUE(list.GetSelected().empty()) << "a click below the rows clears the selection";
}

TEST_F(ListControl, ARubberBandSelectsTheRowsItTouches)
{
    Fill(5);
    const int row = list.GetRowHeight();
    auto band = [&](POINT from, POINT to)
    {
        ui::SendMessageW(list.m_hWnd, WM_LBUTTONDOWN, ui::MK_LBUTTON, At(from.x, from.y));
        EXPECT_TRUE(list.IsBandActive());
        ui::SendMessageW(list.m_hWnd, WM_MOUSEMOVE, ui::MK_LBUTTON, At(to.x, to.y));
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
    list.SelectItem(0, -1, 0);
    Key('B');
    EXPECT_EQ(list.GetSelected(), std::vector<int>{1});
    Key('E');
    EXPECT_EQ(list.GetSelected(), std::vector<int>{1}) << "BE still matches Berry";
    Key('B');
    EXPECT_EQ(list.GetSelected(), std::vector<int>{2}) << "B again moves on to the next B";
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
        ui::SendMessageW(list.m_hWnd, WM_MOUSEMOVE, ui::MK_LBUTTON, At(toX, y));
        ui::SendMessageW(list.m_hWnd, WM_LBUTTONUP, 0, At(toX, y));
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
    const QImage picture = ui::RenderWindow(dialog.m_hWnd);
    EXPECT_GT(picture.width(), 400);
    if (const char* path = getenv("CORVANA_SCREENSHOT"))
    {
        EXPECT_TRUE(ui::SaveWindowPng(dialog.m_hWnd, path));
    }
}
} // namespace
