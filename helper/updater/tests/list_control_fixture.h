// What the tests of the updater's list control share: the parent window
// that records the control's notifications and runs a test's steps among
// posted input, the input helpers, and the fixture of a list on it.
#pragma once

#include "helper/updater/listctrl/ListCtrl.h"
#include "platform/msg/queue.h"
#include "platform/ui/application.h"
#include "platform/ui/metrics.h"
#include "testing/message_pump.h"
#include "testing/scoped_root.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace list_control_test
{
namespace ui = platform::ui;
using namespace listctrl;

inline std::vector<UINT>& Notifications()
{
    static std::vector<UINT> codes;
    return codes;
}

// The item and column of the last notification.
inline int& LastItem()
{
    static int item = 0;
    return item;
}

inline int& LastColumn()
{
    static int column = 0;
    return column;
}

// Steps of a test that run in their turn among posted input.
inline std::vector<std::function<void()>>& Steps()
{
    static std::vector<std::function<void()>> steps;
    return steps;
}

inline LRESULT Parent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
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

inline LPARAM At(int x, int y)
{
    return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
}

inline std::u16string Text(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// Presses or releases a modifier on the display, as the keyboard would.
inline void Modifier(int key, bool bDown)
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
inline COLORREF PixelAt(const QImage& picture, int x, int y)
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
} // namespace list_control_test
