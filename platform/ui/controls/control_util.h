#pragma once

// Shared by the standard controls' own files.

#include "platform/ui/controls/standard.h"
#include "platform/ui/window_internal.h"

namespace platform::ui::detail
{
LRESULT ButtonProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT StaticProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ToolTipProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The control's state, made on first use and gone with the window.
template <class T>
T& ControlStateOf(HWND hwnd)
{
    WindowData* data = Data(hwnd);
    if (!data->control)
    {
        data->control = std::make_unique<T>();
    }
    return static_cast<T&>(*data->control);
}

// Asks the parent for the control's colours (WM_CTLCOLORxxx); the default
// colours when it has none.
HBRUSH AskParentColors(HWND hwnd, HDC dc, UINT message);
void NotifyParent(HWND hwnd, WORD code);
// The font given by WM_SETFONT, else the stock interface font.
HFONT ControlFont(HFONT font);
void DrawImageCentered(HDC dc, const RECT& area, HANDLE image, bool icon, bool disabled);
} // namespace platform::ui::detail
