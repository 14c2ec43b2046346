// The tree view: its window messages; the rest lives in the
// tree_view_*.cpp files by message group.

#include "platform/ui/controls/tree_view_internal.h"
#include "platform/ui/input.h"

namespace platform::ui::detail
{
using namespace tree_view;

namespace
{
constexpr int kWheelRows = 3;

void Scroll(HWND hwnd, TreeViewState& state, int bar, WORD code, int track)
{
    const bool vertical = bar == SB_VERT;
    RECT client;
    GetClientRect(hwnd, &client);
    const int line = vertical ? 1 : 16;
    const int page = vertical ? std::max(1, RowsPerPage(hwnd, state) - 1)
                              : std::max(1, static_cast<int>(client.right));
    const std::optional<int> position =
        ScrolledPosition(code, vertical ? state.top : state.scrollX, line, page, track,
                         [&] { return vertical ? static_cast<int>(Rows(state).size()) : 0x7FFF; });
    if (position)
    {
        vertical ? SetTop(hwnd, state, *position) : SetScrollX(hwnd, state, *position);
    }
}
} // namespace

LRESULT TreeViewProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    TreeViewState& state = ControlStateOf<TreeViewState>(hwnd);
    if (message >= TVM_FIRST && message <= TVM_LAST)
    {
        return HandleItems(hwnd, state, message, wParam, lParam);
    }
    switch (message)
    {
    case WM_CREATE:
        UpdateBars(hwnd, state);
        return 0;
    case WM_DESTROY:
        DeleteAll(hwnd, state);
        return 0;
    case WM_PAINT:
    {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        Paint(hwnd, dc, state, paint.fErase != FALSE);
        EndPaint(hwnd, &paint);
        return 0;
    }
    case WM_PRINTCLIENT:
        Paint(hwnd, reinterpret_cast<HDC>(wParam), state, true);
        return 0;
    case WM_ERASEBKGND:
        Erase(hwnd, reinterpret_cast<HDC>(wParam), state);
        return 1;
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
    case WM_VSCROLL:
    case WM_HSCROLL:
        if (!lParam)
        {
            Scroll(hwnd, state, message == WM_VSCROLL ? SB_VERT : SB_HORZ, LOWORD(wParam),
                   static_cast<short>(HIWORD(wParam)));
        }
        return 0;
    case WM_MOUSEWHEEL:
        SetTop(hwnd, state,
               state.top - static_cast<short>(HIWORD(wParam)) / WHEEL_DELTA * kWheelRows);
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
