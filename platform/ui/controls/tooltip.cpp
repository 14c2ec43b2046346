// The tooltip control.

#include "platform/ui/controls/control_util.h"
#include "platform/ui/image.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"

#include <algorithm>

namespace platform::ui::detail
{
namespace
{
// Keeps a list of tools and shows one text window for the tool under the mouse. Relayed mouse
// messages find the tool and start a show timer; when it fires, the text is fetched, measured and
// placed near the cursor, and a hide timer is started. Moving to another tool, clicking, leaving
// or deactivating hides the window and stops both timers. The index of the current tool ties these
// steps together, so changes to the list must keep it in line.
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kHideTimer = 2;
constexpr int kPadding = 4;

// A tool is identified by hwnd and id together. With TTF_IDISHWND the id is itself a window handle
// and rect plays no part in finding the tool; otherwise rect is in client coordinates of hwnd.
// When callback is set, text stays empty and the text is asked for at each use.
struct Tool
{
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect{};
    std::u16string text;
    bool callback = false;
    LPARAM lParam = 0;
};

// current is an index into tools or -1, and it can be set while nothing is shown: during the
// delay, after a click or after the display time has run out. The delays are in milliseconds. A
// maxWidth of 0 or less means a single line without wrapping. shownText is a copy, so painting
// does not have to ask the tool's window again.
struct ToolTipState : ControlState
{
    std::vector<Tool> tools;
    bool active = true;
    int current = -1; // the tool the mouse rests on
    bool shown = false;
    bool suppressed = false; // after a click, until the mouse moves to another tool
    UINT initialDelay = 500;
    UINT autoPop = 5000;
    int maxWidth = -1;
    HFONT font = nullptr;
    std::u16string shownText;
};

bool SameTool(const Tool& tool, const TOOLINFOW& info)
{
    return tool.hwnd == info.hwnd && tool.id == info.uId;
}

// Returns -1 for a null info as well as for an unknown tool, so in ToolInfoMessage an index of 0
// or more also proves that info may be read.
int FindTool(const ToolTipState& state, const TOOLINFOW* info)
{
    if (!info)
    {
        return -1;
    }
    auto it = std::find_if(state.tools.begin(), state.tools.end(),
                           [&](const Tool& t) { return SameTool(t, *info); });
    return it == state.tools.end() ? -1 : static_cast<int>(it - state.tools.begin());
}

// The callback marker and resource identifiers are not pointers to text and must not be read as
// strings. A resource identifier or null leaves the text empty, and Show displays nothing for an
// empty text.
void SetText(Tool& tool, LPCWSTR text)
{
    tool.callback = text == LPSTR_TEXTCALLBACKW;
    tool.text =
        (tool.callback || !text || IS_INTRESOURCE(text)) ? std::u16string() : std::u16string(text);
}

// The tool under a point of a window's client area.
int ToolAt(const ToolTipState& state, HWND hwnd, POINT point)
{
    // The first match in order of adding wins where tools overlap. A TTF_IDISHWND tool covers its
    // whole window, so the point is not looked at.
    for (std::size_t i = 0; i < state.tools.size(); ++i)
    {
        const Tool& tool = state.tools[i];
        if (tool.flags & TTF_IDISHWND)
        {
            if (reinterpret_cast<HWND>(tool.id) == hwnd)
            {
                return static_cast<int>(i);
            }
            continue;
        }
        if (tool.hwnd == hwnd && point.x >= tool.rect.left && point.x < tool.rect.right &&
            point.y >= tool.rect.top && point.y < tool.rect.bottom)
        {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// For a callback tool, asks the tool's window synchronously. The answer may come as a pointer in
// lpszText, which is preferred, or in the szText buffer, which starts empty, so an unanswered
// request gives an empty text. The string is copied on return, so the pointer need not stay valid
// after that.
std::u16string TextOf(HWND tooltip, const Tool& tool)
{
    if (!tool.callback)
    {
        return tool.text;
    }
    NMTTDISPINFOW info;
    info.hdr.hwndFrom = tooltip;
    info.hdr.idFrom = tool.id;
    info.hdr.code = TTN_GETDISPINFOW;
    info.lParam = tool.lParam;
    info.uFlags = tool.flags;
    SendMessageW(tool.hwnd, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&info));
    if (info.lpszText && info.lpszText != LPSTR_TEXTCALLBACKW && !IS_INTRESOURCE(info.lpszText))
    {
        return info.lpszText;
    }
    return info.szText;
}

// Stops a pending show as well as the hide timer, so it also cancels a tooltip that is still
// waiting. Calling it again is harmless, and current is left alone for the caller to decide.
void Hide(HWND hwnd, ToolTipState& state)
{
    KillTimer(hwnd, kShowTimer);
    KillTimer(hwnd, kHideTimer);
    if (state.shown)
    {
        state.shown = false;
        ShowWindow(hwnd, SW_HIDE);
    }
}

// Measures the text, places the window and starts the hide timer. Reached from the show timer and
// directly from TTM_POPUP, so it checks again that there is a tool and that tooltips are active.
// If the window is already up, it is measured and placed anew, and the hide timer starts over.
void Show(HWND hwnd, ToolTipState& state)
{
    if (state.current < 0 || !state.active)
    {
        return;
    }
    std::u16string text = TextOf(hwnd, state.tools[static_cast<std::size_t>(state.current)]);
    if (text.empty())
    {
        return;
    }
    state.shownText = text;
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, ControlFont(state.font));
    RECT measured{0, 0, state.maxWidth > 0 ? state.maxWidth : 0x7FFF, 0};
    // The font and the wrapping choice must match those in Paint, or the text would not fit the
    // window measured here.
    UINT format = DT_CALCRECT | DT_NOPREFIX | (state.maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE);
    DrawTextW(dc, text.c_str(), -1, &measured, format);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    POINT cursor;
    GetCursorPos(&cursor);
    // Room for the padding and the frame: a text of 100 by 16 gives a window of 110 by 24. Paint
    // insets the text by 5 on the left and 4 on the other sides, which leaves it 101 by 16.
    int width = measured.right + 2 * kPadding + 2;
    int height = measured.bottom + 2 * kPadding;
    int x = std::min(cursor.x, GetSystemMetrics(SM_CXSCREEN) - width);
    int y = cursor.y + 20;
    // Moves the window above the cursor when it would cross the bottom: on a screen 1080 high with
    // the cursor at 1060 and a height of 24, 1080 + 24 is too low, so y becomes 1060 - 24 - 2 =
    // 1034.
    if (y + height > GetSystemMetrics(SM_CYSCREEN))
    {
        y = cursor.y - height - 2;
    }
    SetWindowPos(hwnd, HWND_TOPMOST, std::max(0, x), std::max(0, y), width, height, SWP_NOACTIVATE);
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    InvalidateRect(hwnd, nullptr, TRUE);
    state.shown = true;
    SetTimer(hwnd, kHideTimer, state.autoPop, nullptr);
}

void Relay(HWND hwnd, ToolTipState& state, const MSG& relayed)
{
    if (!state.active)
    {
        return;
    }
    switch (relayed.message)
    {
    case WM_MOUSEMOVE:
    {
        POINT point{GET_X_LPARAM(relayed.lParam), GET_Y_LPARAM(relayed.lParam)};
        int tool = ToolAt(state, relayed.hwnd, point);
        // Movement within the same tool neither restarts the delay nor brings back a tooltip that
        // was clicked away or timed out. The mouse must reach another tool, or a place without
        // one, first.
        if (tool == state.current)
        {
            return;
        }
        // Hide comes before the new timer is set, because it kills the show timer too.
        Hide(hwnd, state);
        state.current = tool;
        state.suppressed = false;
        if (tool >= 0)
        {
            SetTimer(hwnd, kShowTimer, state.initialDelay, nullptr);
        }
        return;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_MOUSELEAVE:
        Hide(hwnd, state);
        // Hide has already killed the show timer, but a timer message that was queued before can
        // still arrive; the flag makes the procedure ignore it. Leaving the window clears current,
        // so coming back starts a new delay.
        state.suppressed = relayed.message != WM_MOUSELEAVE;
        if (relayed.message == WM_MOUSELEAVE)
        {
            state.current = -1;
        }
        return;
    default:
        return;
    }
}

void Paint(HWND hwnd, const ToolTipState& state)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    RECT client;
    GetClientRect(hwnd, &client);
    HBRUSH fill = CreateSolidBrush(RGB(255, 255, 255));
    HBRUSH frame = CreateSolidBrush(RGB(0x76, 0x76, 0x76));
    FillRect(dc, &client, fill);
    FrameRect(dc, &client, frame);
    DeleteObject(fill);
    DeleteObject(frame);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
    HGDIOBJ old = SelectObject(dc, ControlFont(state.font));
    RECT text{client.left + kPadding + 1, client.top + kPadding, client.right - kPadding,
              client.bottom - kPadding};
    DrawTextW(dc, state.shownText.c_str(), -1, &text,
              DT_NOPREFIX | (state.maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, old);
    EndPaint(hwnd, &paint);
}

LRESULT ToolInfoMessage(HWND hwnd, ToolTipState& state, UINT message, LPARAM lParam)
{
    auto* info = reinterpret_cast<TOOLINFOW*>(lParam);
    int index = FindTool(state, info);
    switch (message)
    {
    case TTM_ADDTOOLW:
    {
        // A second tool with the same hwnd and id is refused, since lookups would find just the
        // first.
        if (!info || index >= 0)
        {
            return FALSE;
        }
        Tool tool;
        tool.flags = info->uFlags;
        tool.hwnd = info->hwnd;
        tool.id = info->uId;
        tool.rect = info->rect;
        tool.lParam = info->lParam;
        SetText(tool, info->lpszText);
        state.tools.push_back(tool);
        return TRUE;
    }
    case TTM_DELTOOLW:
        if (index >= 0)
        {
            // Keeps current on the same tool once the list closes up: with current at 3, deleting
            // tool 1 makes it 2. Deleting the current tool hides its tooltip first.
            if (index == state.current)
            {
                Hide(hwnd, state);
                state.current = -1;
            }
            else if (index < state.current)
            {
                --state.current;
            }
            state.tools.erase(state.tools.begin() + index);
        }
        return 0;
    case TTM_NEWTOOLRECTW:
        if (index >= 0)
        {
            state.tools[static_cast<std::size_t>(index)].rect = info->rect;
        }
        return 0;
    case TTM_UPDATETIPTEXTW:
        if (index >= 0)
        {
            SetText(state.tools[static_cast<std::size_t>(index)], info->lpszText);
            // The copy in shownText has to be refreshed too, since Paint draws that and not the
            // tool's own text.
            if (state.shown && index == state.current)
            {
                state.shownText = TextOf(hwnd, state.tools[static_cast<std::size_t>(index)]);
                InvalidateRect(hwnd, nullptr, TRUE);
            }
        }
        return 0;
    case TTM_GETTOOLINFOW:
    case TTM_SETTOOLINFOW:
    {
        if (index < 0)
        {
            return FALSE;
        }
        Tool& tool = state.tools[static_cast<std::size_t>(index)];
        if (message == TTM_SETTOOLINFOW)
        {
            // The hwnd and id are not assigned: they were used to find the tool and are therefore
            // equal already.
            tool.flags = info->uFlags;
            tool.rect = info->rect;
            tool.lParam = info->lParam;
            SetText(tool, info->lpszText);
            return TRUE;
        }
        info->uFlags = tool.flags;
        info->rect = tool.rect;
        info->lParam = tool.lParam;
        if (tool.callback)
        {
            info->lpszText = LPSTR_TEXTCALLBACKW;
        }
        return TRUE;
    }
    case TTM_GETTEXTW:
        if (index >= 0 && info->lpszText)
        {
            std::u16string text = TextOf(hwnd, state.tools[static_cast<std::size_t>(index)]);
            std::copy(text.begin(), text.end(), info->lpszText);
            info->lpszText[text.size()] = 0;
        }
        return 0;
    default:
        return 0;
    }
}
} // namespace

LRESULT ToolTipProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ToolTipState& state = ControlStateOf<ToolTipState>(hwnd);
    switch (message)
    {
    // The styles are changed before the default handling of the creation message, whatever styles
    // the creator passed.
    case WM_NCCREATE:
        // A tooltip is a bordered popup that never takes the activation.
        SetWindowLongW(hwnd, GWL_STYLE, (StyleOf(hwnd) & ~(WS_CHILD | WS_CAPTION)) | WS_POPUP);
        SetWindowLongW(hwnd, GWL_EXSTYLE,
                       ExStyleOf(hwnd) | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_PAINT:
        Paint(hwnd, state);
        return 0;
    case WM_ERASEBKGND:
        // Reports the background as erased, because Paint fills the whole client area; erasing
        // first would only flicker.
        return 1;
    case WM_NCHITTEST:
        // Lets the mouse through to a window of the same thread below, so the tooltip does not
        // take clicks or movement from the tool it covers.
        return HTTRANSPARENT;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_TIMER:
        // Timers set with SetTimer repeat until they are killed, so this makes both fire once. It
        // must come before Show, which starts the hide timer.
        KillTimer(hwnd, wParam);
        if (wParam == kShowTimer && !state.suppressed)
        {
            Show(hwnd, state);
        }
        else if (wParam == kHideTimer)
        {
            Hide(hwnd, state);
        }
        return 0;
    case WM_SETFONT:
        state.font = reinterpret_cast<HFONT>(wParam);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state.font);
    case TTM_ACTIVATE:
        state.active = wParam != 0;
        // Deactivating hides at once. Activating shows nothing by itself, and relayed messages are
        // ignored in between, so current may still name the tool from before.
        if (!state.active)
        {
            Hide(hwnd, state);
        }
        return 0;
    case TTM_SETDELAYTIME:
    {
        UINT value = LOWORD(static_cast<std::uintptr_t>(lParam));
        if (wParam == TTDT_INITIAL || wParam == TTDT_AUTOMATIC)
        {
            state.initialDelay = value;
        }
        if (wParam == TTDT_AUTOPOP || wParam == TTDT_AUTOMATIC)
        {
            // The automatic setting derives the display time from the delay: 500 gives a delay of
            // 500 and a display time of 5000, the same as the defaults.
            state.autoPop = wParam == TTDT_AUTOMATIC ? value * 10 : value;
        }
        return 0;
    }
    case TTM_RELAYEVENT:
        if (lParam)
        {
            Relay(hwnd, state, *reinterpret_cast<const MSG*>(lParam));
        }
        return 0;
    case TTM_GETTOOLCOUNT:
        return static_cast<LRESULT>(state.tools.size());
    case TTM_SETMAXTIPWIDTH:
        return std::exchange(state.maxWidth, static_cast<int>(lParam));
    case TTM_GETMAXTIPWIDTH:
        return state.maxWidth;
    case TTM_POP:
        Hide(hwnd, state);
        return 0;
    case TTM_POPUP:
        // Shows the current tool at once, without the delay and regardless of the suppression
        // after a click.
        Show(hwnd, state);
        return 0;
    case TTM_UPDATE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case TTM_ADDTOOLW:
    case TTM_DELTOOLW:
    case TTM_NEWTOOLRECTW:
    case TTM_UPDATETIPTEXTW:
    case TTM_GETTOOLINFOW:
    case TTM_SETTOOLINFOW:
    case TTM_GETTEXTW:
        return ToolInfoMessage(hwnd, state, message, lParam);
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}
} // namespace platform::ui::detail
