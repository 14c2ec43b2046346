// The tree view: its window messages; the rest lives in the
// tree_view_*.cpp files by message group.

#include "platform/ui/controls/tree_view_internal.h"
#include "platform/ui/input.h"

namespace platform::ui::detail
{
// Routes a tree view's messages through a fixed chain: requests in the TVM range go to
// HandleItems, then scrolling and painting may claim the message, and the switch takes what is
// left. Every step works on the one TreeViewState attached to the window. Font, size, style, theme
// and enable changes end in Changed, while mouse and key messages go on to HandleMouse and
// HandleKey.
LRESULT TreeViewProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    using namespace tree_view;
    TreeViewState& state = ControlStateOf<TreeViewState>(hwnd);
    if (message >= TVM_FIRST && message <= TVM_LAST)
    {
        return HandleItems(hwnd, state, message, wParam, lParam);
    }
    if (HandleViewScroll(hwnd, state, message, wParam, lParam,
                         [&](bool vertical)
                         { return vertical ? static_cast<int>(Rows(state).size()) : 0x7FFF; }))
    {
        return 0;
    }
    if (LRESULT result = 0; HandleViewPaint(hwnd, state, message, wParam, result))
    {
        return result;
    }
    switch (message)
    {
    case WM_CREATE:
        UpdateBars(hwnd, state);
        return 0;
    case WM_DESTROY:
        // The items go while the window can still send, so the parent gets TVN_DELETEITEMW for
        // them and can release what it keeps behind lParam.
        DeleteAll(hwnd, state);
        return 0;
    case WM_SETFONT:
        state.font = reinterpret_cast<HFONT>(wParam);
        FontChanged(state);
        Changed(hwnd, state);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state.font);
    case WM_SIZE:
    case WM_STYLECHANGED:
        Changed(hwnd, state);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
        return HandleMouse(hwnd, state, message, wParam, lParam);
    case WM_CAPTURECHANGED:
        // lParam names the window that gains the capture. If it is another window or none, the
        // press is forgotten, so a later button release cannot toggle a check box.
        if (reinterpret_cast<HWND>(lParam) != hwnd)
        {
            state.pressed = nullptr;
            state.pressedOnCheck = false;
        }
        return 0;
    case WM_KEYDOWN:
        return HandleKey(hwnd, state, wParam);
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    {
        // Set first, because the notification code below is chosen from it.
        state.focused = message == WM_SETFOCUS;
        InvalidateNode(hwnd, state, state.caret);
        NMHDR note;
        Notify(hwnd, state.focused ? NM_SETFOCUS : NM_KILLFOCUS, note);
        return 0;
    }
    case WM_THEMECHANGED:
        FontChanged(state); // the stock font may be another
        Changed(hwnd, state);
        return 0;
    case WM_ENABLE:
        Changed(hwnd, state);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}
} // namespace platform::ui::detail
