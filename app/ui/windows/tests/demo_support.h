#pragma once

// What the display test's demo programs share: the plain white popup they
// (and the render comparisons) draw in, the screen rectangle they report,
// a grid with one check box to click (also clicked by the popup's test),
// and the driver that shows a demo window, hands it the lines of its input
// and runs its messages until "quit".

#include "app/ui/controls/CBaseControl.h"
#include "app/ui/controls/ControlHelpers.h"
#include "app/ui/ownerdrawn/CGridCtrl.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/UIMetrics.h"
#include "app/ui/windows/CPopupWnd.h"
#include "platform/ui/application.h"
#include "platform/ui/window_object.h"
#include "testing/com/must.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace toolkit::testing
{
// Modeless, without a frame, on white.
inline void MakePlainPopup(CPopupWnd& window)
{
    const BYTE yes = 1;
    window.SetWndProperty(enumWndProp_Modeless, &yes);
    window.SetWndProperty(enumWndProp_NoFrame, &yes);
    const COLORREF white = 0xFFFFFF;
    window.SetWndProperty(enumWndProp_BkColor, &white);
}

// Columns of the width and empty rows in a grid host, and a shared check
// box under the key in the cell (row, column).
inline void FillGridWithBox(CBaseControl& grid, int columns, int rows, ULONG_PTR width, int row,
                            int column, ULONG_PTR key)
{
    for (int c = 0; c < columns; ++c)
    {
        GridCellData data{0, c, width, 0};
        CORVANA_MUST(grid.SetProperty(kGridInsertColumn, &data, 0));
    }
    for (int r = 0; r < rows; ++r)
    {
        GridCellData data{r, 0, 0, 0};
        CORVANA_MUST(grid.SetProperty(kGridInsertRow, &data, 0));
    }
    CellCtrlDesc box{};
    box.dwKind = 3;
    box.rect = RECT{2, 2, 15, 15};
    box.check.dwStyle = 3;
    box.check.bShared = TRUE;
    GridCellData add{row, column, reinterpret_cast<ULONG_PTR>(&box), key};
    CORVANA_MUST(grid.SetProperty(kGridAddControl, &add, 0));
}

// "<x> <y> <width> <height>" of a window on the screen.
inline std::string ScreenRectText(HWND hwnd)
{
    RECT rect;
    platform::ui::GetWindowRect(hwnd, &rect);
    return std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
           std::to_string(rect.right - rect.left) + " " + std::to_string(rect.bottom - rect.top);
}

// Starts the toolkit and shows a TWindow made from the shipped resources.
// The input is read on a thread of its own: each line before "quit" goes to
// onLine(hwnd, line) there, so it reaches the window only as a posted
// message; "quit" or the input's end posts WM_CLOSE. Returns the message
// loop's exit code, or 2 when the window cannot be set up.
template <class TWindow, class FOnLine>
int RunDemo(FOnLine onLine)
{
    platform::ui::EnsureUiApplication();
    InitUIMetrics();
    InitDefaultCtrlFonts();
    CResModule resources;
    if (!InitResourceModules(&resources))
    {
        std::fprintf(stderr, "no resource modules\n");
        return 2;
    }
    TWindow window(&resources);
    if (window.Show() != 0)
    {
        return 2;
    }
    HWND hwnd = window.GetSafeHwnd();
    std::thread(
        [hwnd, onLine]
        {
            std::string line;
            while (std::getline(std::cin, line) && line != "quit")
            {
                onLine(hwnd, line);
            }
            platform::ui::PostMessageW(hwnd, WM_CLOSE, 0, 0);
        })
        .detach();
    int code = platform::msg::RunMessageLoop(
        [](MSG& msg) { return platform::ui::PreTranslateThroughObjects(msg); });
    window.DestroyWindow();
    FreeResourceModules(&resources);
    return code;
}
} // namespace toolkit::testing
