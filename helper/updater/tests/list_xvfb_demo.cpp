// The updater's dialogs on a real display for the display test, in seven
// faces one after the other: the main dialog's offered update as the user
// sees it; the same dialog after an update was refused for its signature;
// its list grown to show a row for each of its seven item images, with the
// combo editor open and dropped on one cell; the date editor with its
// calendar dropped on another; the first header item dragged onto the
// second, its picture under the pointer and the red arrows where it would
// go (the drag then given up); then the reminder of new phone software and
// the framework prerequisite dialog. For each it prints "shown <name> <x>
// <y> <width> <height>" (the part of the screen to photograph) and "probe
// <x> <y> <colour>" (a screen point and the colour it must have), then goes
// on once the file "<folder>/next-<n>" exists (n counted from 1).

#include "helper/updater/UpdaterDialogs.h"
#include "platform/msg/queue.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/combo_box.h"
#include "platform/ui/controls/date_time.h"
#include "platform/ui/drag_image.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"
#include "platform/ui/window.h"
#include "testing/message_pump.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace ui = platform::ui;
using namespace listctrl;

namespace
{
RECT Union(HWND a, HWND b)
{
    RECT first{};
    ui::GetWindowRect(a, &first);
    if (!b)
    {
        return first;
    }
    RECT second{};
    ui::GetWindowRect(b, &second);
    return RECT{std::min(first.left, second.left), std::min(first.top, second.top),
                std::max(first.right, second.right), std::max(first.bottom, second.bottom)};
}

// A screen point and what it shows: a colour (0xBBGGRR), or "green".
void Probe(HWND hwnd, POINT point, const std::string& colour)
{
    ui::ClientToScreen(hwnd, &point);
    std::printf("probe %d %d %s\n", static_cast<int>(point.x), static_cast<int>(point.y),
                colour.c_str());
}

std::string Colour(COLORREF colour)
{
    char szText[16];
    std::snprintf(szText, sizeof szText, "%06x", static_cast<unsigned>(colour));
    return szText;
}

// Input as the display posts it, with the screen point it is at.
void PostInput(HWND hwnd, UINT message, WPARAM wParam, POINT client)
{
    MSG record;
    record.hwnd = hwnd;
    record.message = message;
    record.wParam = wParam;
    record.lParam = MAKELPARAM(static_cast<WORD>(client.x), static_cast<WORD>(client.y));
    record.pt = client;
    ui::ClientToScreen(hwnd, &record.pt);
    platform::msg::PostMessageRecord(record);
}

// A step that runs when the messages posted before it were handled, inside
// a drag if one runs then.
class Step
{
public:
    explicit Step(std::function<void()> step) : m_step(std::move(step))
    {
        static const bool registered = []
        {
            ui::WNDCLASSEXW info;
            info.lpszClassName = u"DemoStep";
            info.lpfnWndProc = &Procedure;
            return ui::RegisterClassExW(&info) != 0;
        }();
        if (registered)
        {
            m_hWnd = ui::CreateWindowExW(0, u"DemoStep", u"", ui::WS_POPUP, 0, 0, 0, 0, nullptr,
                                         nullptr, nullptr, this);
            ui::SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            ui::PostMessageW(m_hWnd, WM_APP, 0, 0);
        }
    }
    ~Step() { ui::DestroyWindow(m_hWnd); }

private:
    static LRESULT Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_APP)
        {
            reinterpret_cast<Step*>(ui::GetWindowLongPtrW(hwnd, GWLP_USERDATA))->m_step();
            return 0;
        }
        return ui::DefWindowProcW(hwnd, message, wParam, lParam);
    }

    std::function<void()> m_step;
    HWND m_hWnd = nullptr;
};

// Shows a face and waits until the test has taken its picture.
void Shown(const std::filesystem::path& folder, int n, const char* name, HWND dialog, HWND popup)
{
    ui::RedrawWindow(dialog, nullptr, nullptr, ui::RDW_INVALIDATE | ui::RDW_UPDATENOW);
    if (popup)
    {
        ui::RedrawWindow(popup, nullptr, nullptr, ui::RDW_INVALIDATE | ui::RDW_UPDATENOW);
    }
    const RECT area = Union(dialog, popup);
    std::printf("shown %s %d %d %d %d\n", name, static_cast<int>(area.left),
                static_cast<int>(area.top), static_cast<int>(area.right - area.left),
                static_cast<int>(area.bottom - area.top));
    std::fflush(stdout);
    const std::filesystem::path next = folder / ("next-" + std::to_string(n));
    corvana::testing::PumpMessagesUntil([&] { return std::filesystem::exists(next); },
                                        std::chrono::seconds(60));
}

// A modal dialog's face: shown from inside its loop (a timer of the
// thread's), then closed.
struct ModalFace
{
    std::filesystem::path folder;
    int n = 0;
    const char* name = nullptr;
};
ModalFace g_modal;

void ShowModalFace(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND dialog = ui::FindWindowW(u"CorvaHelperDialog", u"CorvaHelper");
    if (!dialog || !g_modal.name)
    {
        return;
    }
    platform::msg::KillTimer(nullptr, timer);
    // The dialog's face beside its first control.
    Probe(dialog, POINT{3, 3}, Colour(ui::GetSysColor(ui::COLOR_BTNFACE)));
    Shown(g_modal.folder, g_modal.n, g_modal.name, dialog, nullptr);
    g_modal.name = nullptr;
    ui::PostMessageW(dialog, WM_CLOSE, 0, 0);
}

void ModalShown(const std::filesystem::path& folder, int n, const char* name,
                const std::function<void()>& open)
{
    g_modal = {folder, n, name};
    platform::msg::SetTimer(nullptr, 0, 50, &ShowModalFace);
    open();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    ui::EnsureUiApplication();
    CMainDlg dialog(1, "1.3.0", "http://127.0.0.1:9/CorvaHelperBundle_1.3.0.deb.tar.gz");
    if (!dialog.Create())
    {
        return 1;
    }
    ui::ShowWindow(dialog.m_hWnd, ui::SW_SHOW);
    ui::PostMessageW(dialog.m_hWnd, CCorvaUpdate::ProgressMessage(), 40, 0);
    corvana::testing::DrainMessages();
    CListCtrlData& list = dialog.List();
    RECT bar{};
    list.GetItemRect(0, 2, bar);
    // The middle of the 40% bar's filled part.
    Probe(list.m_hWnd,
          POINT{bar.left + 3 + 3 + (bar.right - bar.left) / 8, (bar.top + bar.bottom) / 2},
          "green");
    Shown(folder, 1, "offered", dialog.m_hWnd, nullptr);

    // Update Now's download refused: it is not signed by the suite's key.
    ui::PostMessageW(dialog.m_hWnd, CCorvaUpdate::FailureMessage(),
                     CCorvaUpdate::enumFailure_Signature, 0);
    corvana::testing::DrainMessages();
    Probe(dialog.m_hWnd, POINT{3, 3}, Colour(ui::GetSysColor(ui::COLOR_BTNFACE)));
    Shown(folder, 2, "refused", dialog.m_hWnd, nullptr);

    // The list grown to a row for each item image, a combo cell and a date cell.
    for (int image = 0; image < CMainDlg::kItemImages; ++image)
    {
        const int item = list.AddItem(u"Image " + std::u16string(1, u'0' + image), image);
        list.SetItemText(item, 1, u"1.3." + std::u16string(1, u'0' + image));
    }
    ListCell* combo = list.Cell(1, 1);
    combo->format = enumCellFormat_Combo;
    combo->comboList = {u"1.2.0", u"1.3.0", u"1.4.0"};
    combo->text = u"1.3.0";
    ListCell* date = list.Cell(2, 1);
    date->format = enumCellFormat_DateTime;
    date->flags = enumCellFlag_DateOnly;
    date->text = u"20261216143000";
    const int rows = list.GetItemCount() + 3; // the header and the horizontal bar
    auto placeIn = [&](HWND child)
    {
        RECT r{};
        ui::GetWindowRect(child, &r);
        ui::MapWindowPoints(nullptr, dialog.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    const RECT listPlace = placeIn(list.m_hWnd);
    const RECT okPlace = placeIn(ui::GetDlgItem(dialog.m_hWnd, 1));
    const RECT laterPlace = placeIn(ui::GetDlgItem(dialog.m_hWnd, 2));
    const int grow = rows * list.GetRowHeight() + 4 - (listPlace.bottom - listPlace.top);
    RECT dialogRect{};
    ui::GetWindowRect(dialog.m_hWnd, &dialogRect);
    ui::SetWindowPos(dialog.m_hWnd, nullptr, dialogRect.left, 40,
                     dialogRect.right - dialogRect.left, dialogRect.bottom - dialogRect.top + grow,
                     ui::SWP_NOZORDER);
    ui::SetWindowPos(list.m_hWnd, nullptr, listPlace.left, listPlace.top,
                     listPlace.right - listPlace.left, listPlace.bottom - listPlace.top + grow,
                     ui::SWP_NOZORDER);
    for (const auto& [id, place] : {std::pair{1, okPlace}, std::pair{2, laterPlace}})
    {
        ui::SetWindowPos(ui::GetDlgItem(dialog.m_hWnd, id), nullptr, place.left, place.top + grow,
                         0, 0, ui::SWP_NOZORDER | ui::SWP_NOSIZE);
    }
    ui::SetFocus(list.m_hWnd);
    list.SelectItem(1, 1, 0);
    HWND editor = list.GetEditor();
    if (!editor)
    {
        return 3;
    }
    ui::SendMessageW(editor, ui::CB_SHOWDROPDOWN, TRUE, 0);
    ui::COMBOBOXINFO info;
    ui::GetComboBoxInfo(editor, &info);
    Probe(editor, POINT{info.rcItem.right - 3, (info.rcItem.top + info.rcItem.bottom) / 2},
          Colour(ui::GetSysColor(ui::COLOR_HIGHLIGHT)));
    Shown(folder, 3, "images-and-combo", dialog.m_hWnd, info.hwndList);

    ui::SendMessageW(editor, ui::CB_SHOWDROPDOWN, FALSE, 0);
    ui::SetFocus(list.m_hWnd);
    list.SelectItem(2, 1, 0);
    editor = list.GetEditor();
    if (!editor)
    {
        return 4;
    }
    ui::SendMessageW(editor, WM_KEYDOWN, static_cast<WPARAM>(ui::VK_F4), 0);
    HWND calendar = reinterpret_cast<HWND>(ui::SendMessageW(editor, ui::DTM_GETMONTHCAL, 0, 0));
    if (!calendar)
    {
        return 5;
    }
    // The calendar's title band.
    Probe(calendar, POINT{8, 6}, Colour(ui::GetSysColor(ui::COLOR_HIGHLIGHT)));
    Shown(folder, 4, "date-calendar", dialog.m_hWnd, calendar);

    ui::SendMessageW(editor, WM_CHAR, 27, 0);
    ui::SetFocus(list.m_hWnd);
    corvana::testing::DrainMessages();
    // "Name" held and dragged onto the right half of "Version": the moves
    // are posted as the display posts them, and the face is shown from
    // inside the drag, which Escape then gives up.
    const auto header = list.GetRowHeight() / 2;
    ui::SendMessageW(list.m_hWnd, WM_LBUTTONDOWN, ui::MK_LBUTTON, MAKELPARAM(100, header));
    for (const int x : {180, 250})
    {
        PostInput(list.m_hWnd, WM_MOUSEMOVE, ui::MK_LBUTTON, POINT{x, header});
    }
    int result = 6;
    Step face(
        [&]
        {
            HWND arrows = list.GetDropArrows();
            if (arrows && ui::IsWindowVisible(arrows) && ui::GetDragImageWindow())
            {
                // The head of the upper arrow.
                Probe(arrows, POINT{6, 6}, Colour(RGB(255, 0, 0)));
                Shown(folder, 5, "header-drag", dialog.m_hWnd, arrows);
                result = 0;
            }
            PostInput(list.m_hWnd, WM_KEYDOWN, ui::VK_ESCAPE, POINT{});
        });
    corvana::testing::DrainMessages();

    ui::ShowWindow(dialog.m_hWnd, ui::SW_HIDE);
    CTOVDlg reminder;
    reminder.SetDeviceText("Corvana X1-490154203237518\r\nCorvana Q730-352099001761481");
    ModalShown(folder, 6, "reminder", [&] { reminder.DoModal(); });
    CDotNetInstaller prerequisite;
    ModalShown(folder, 7, "prerequisite", [&] { prerequisite.DoModal(); });
    return result;
}
