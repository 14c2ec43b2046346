// The edit control's keyboard and mouse: characters, the moving and editing
// keys, presses, drags and the wheel.

#include "platform/ui/controls/edit_internal.h"
#include "platform/ui/input.h"

namespace platform::ui::detail::edit
{
namespace
{
// Turns window input into calls on the shared editing steps: HandleChar takes translated
// characters, HandleKey virtual keys, and HandleMouse the button, move, capture and wheel
// messages. The text itself changes through Type, Replace, Paste, DeleteOne and Undo, and the
// caret moves through MoveTo. The selection lies between the anchor and the caret in EditState,
// and Shift or a drag extends it by leaving the anchor in place. The tracking flag ties a press to
// the moves and the release that follow it.
constexpr int kWheelLines = 3;
} // namespace

void HandleChar(HWND hwnd, EditState& state, WPARAM wParam)
{
    const auto c = static_cast<char16_t>(wParam);
    switch (c)
    {
    case 0x01: // Ctrl+A
        // The anchor goes to 0 first, because MoveTo with extend set moves the caret alone and so
        // selects everything up to the end.
        state.anchor = 0;
        MoveTo(hwnd, state, Length(state), true);
        return;
    case 0x03: // Ctrl+C
        Copy(hwnd, state);
        return;
    case 0x16: // Ctrl+V
        Paste(hwnd, state);
        return;
    case 0x18: // Ctrl+X
        if (!IsReadOnly(hwnd))
        {
            // The copy comes first, since Replace removes the selection that Copy reads.
            Copy(hwnd, state);
            Replace(hwnd, state, u"", true);
        }
        return;
    case 0x1A: // Ctrl+Z
        Undo(hwnd, state);
        return;
    case 0x08:
        DeleteOne(hwnd, state, false);
        return;
    case u'\r':
    case u'\t':
        // Enter and Tab become text in a multiline control only; Type turns the carriage return
        // into CR LF.
        if (IsMultiline(hwnd))
        {
            Type(hwnd, state, c);
        }
        return;
    default:
        // Other control characters, such as a line feed, are dropped here, and so is 0x7F, which
        // Ctrl+Backspace produces.
        if (c >= 0x20 && c != 0x7F)
        {
            Type(hwnd, state, c);
        }
        return;
    }
}

void HandleKey(HWND hwnd, EditState& state, WPARAM key)
{
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool control = GetKeyState(VK_CONTROL) < 0;
    const int line = state.layout.LineOf(state.caret);
    const EditLayout::Line& current = state.layout.LineAt(line);
    const bool multiline = IsMultiline(hwnd);
    auto lineMove = [&](int lines)
    {
        int target = std::clamp(line + lines, 0, state.layout.LineCount() - 1);
        MoveTo(hwnd, state, state.layout.PositionAt(target, state.layout.XOf(state.caret)), shift);
    };
    switch (static_cast<int>(key))
    {
    case VK_LEFT:
        // Without Shift a selection collapses to one edge instead of moving a step: with anchor 2
        // and caret 5, Left goes to 2 and Right to 5.
        if (!shift && state.anchor != state.caret)
        {
            MoveTo(hwnd, state, SelectionStart(state), false);
        }
        else
        {
            MoveTo(hwnd, state,
                   control ? WordBefore(state, state.caret) : Previous(state, state.caret), shift);
        }
        return;
    case VK_RIGHT:
        if (!shift && state.anchor != state.caret)
        {
            MoveTo(hwnd, state, SelectionEnd(state), false);
        }
        else
        {
            MoveTo(hwnd, state, control ? WordAfter(state, state.caret) : Next(state, state.caret),
                   shift);
        }
        return;
    case VK_UP:
        // A single line has nothing above or below it, so Up and Down step one character back and
        // forward.
        multiline ? lineMove(-1) : MoveTo(hwnd, state, Previous(state, state.caret), shift);
        return;
    case VK_DOWN:
        multiline ? lineMove(1) : MoveTo(hwnd, state, Next(state, state.caret), shift);
        return;
    case VK_PRIOR:
        if (multiline)
        {
            lineMove(-VisibleLines(state));
        }
        return;
    case VK_NEXT:
        if (multiline)
        {
            lineMove(VisibleLines(state));
        }
        return;
    case VK_HOME:
        MoveTo(hwnd, state, control ? 0 : current.start, shift);
        return;
    case VK_END:
        MoveTo(hwnd, state, control ? Length(state) : current.start + current.length, shift);
        return;
    case VK_DELETE:
        if (shift && !IsReadOnly(hwnd))
        {
            Copy(hwnd, state);
            Replace(hwnd, state, u"", true);
        }
        else
        {
            // A read-only control gets here with Shift held too; DeleteOne refuses it.
            DeleteOne(hwnd, state, true);
        }
        return;
    case VK_INSERT:
        if (control)
        {
            Copy(hwnd, state);
        }
        else if (shift)
        {
            Paste(hwnd, state);
        }
        return;
    default:
        return;
    }
}

LRESULT HandleMouse(HWND hwnd, EditState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message)
    {
    case WM_LBUTTONDOWN:
        SetFocus(hwnd);
        MoveTo(hwnd, state, PositionAt(hwnd, state, point), (wParam & MK_SHIFT) != 0);
        state.tracking = true;
        // Capture keeps the moves and the release coming here when the pointer leaves the window
        // during a drag.
        SetCapture(hwnd);
        return 0;
    case WM_LBUTTONDBLCLK:
    {
        int at = PositionAt(hwnd, state, point);
        int start = at;
        // The word grows both ways from the click: in "one two" a double click at 5 selects 4 to
        // 7.
        while (start > 0 && IsWordCharacter(state.text[start - 1]))
        {
            --start;
        }
        int end = at;
        while (end < Length(state) && IsWordCharacter(state.text[end]))
        {
            ++end;
        }
        state.anchor = start;
        MoveTo(hwnd, state, end, true);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (state.tracking)
        {
            MoveTo(hwnd, state, PositionAt(hwnd, state, point), true);
        }
        return 0;
    case WM_LBUTTONUP:
        if (state.tracking)
        {
            state.tracking = false;
            ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Capture can be lost without a button release, so the drag has to end here as well.
        state.tracking = false;
        return 0;
    case WM_MOUSEWHEEL:
        if (IsMultiline(hwnd))
        {
            // The delta is signed and positive away from the user, so one notch of 120 gives -3
            // lines and one of -120 gives 3.
            ScrollLines(hwnd, state,
                        -static_cast<short>(HIWORD(wParam)) / WHEEL_DELTA * kWheelLines);
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    default:
        return 0;
    }
}
} // namespace platform::ui::detail::edit
