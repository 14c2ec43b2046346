// The edit control: its window messages; the rest lives in the edit_*.cpp
// files by message group.

#include "platform/msg/windows.h"
#include "platform/ui/controls/edit_internal.h"
#include "platform/ui/input.h"

namespace platform::ui::detail
{
namespace edit
{
namespace
{
// Receives the edit box's window messages and sends each to the handler for its group.
// EditProcedure tries the EM_ range first, then painting, then the route table, and leaves the
// rest to the default procedure. The handlers work on one EditState per window, which holds the
// text, the caret, the scroll position and the font. A change of font or size goes through a fixed
// chain that ends in a new layout and new scroll bars.
constexpr char16_t kDefaultPassword = u'*';

// Creation, the text set by the owner, the font, the size and the style.
LRESULT OnWindowMessage(HWND hwnd, EditState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_CREATE:
        state.text = msg::GetWindowTextDirect(hwnd);
        // The password character is for single-line boxes; a multi-line box gets 0 even with
        // ES_PASSWORD.
        state.password = (Style(hwnd) & ES_PASSWORD) && !IsMultiline(hwnd) ? kDefaultPassword : 0;
        // The same order is used for WM_SETFONT: measure the font, reset the format area, lay out
        // the text, then set the bars. WM_SIZE leaves out the first step, as the font hasn't
        // changed.
        Measure(state);
        ResetFormat(hwnd, state);
        Relayout(hwnd, state);
        UpdateBars(hwnd, state);
        return 0;
    case WM_SETTEXT:
        state.text = lParam ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string();
        // The caret, the anchor and the scroll position go back to the start before TextChanged
        // runs, since the old ones may lie beyond the end of a shorter text. The undo step is
        // dropped for the same reason: it belongs to the old text.
        state.anchor = state.caret = 0;
        state.xOffset = 0;
        state.firstLine = 0;
        state.undo.reset();
        state.typing = false;
        state.modified = false;
        // A multi-line box does not report text set by its owner.
        TextChanged(hwnd, state, !IsMultiline(hwnd));
        return TRUE;
    case WM_SETFONT:
        state.font = reinterpret_cast<HFONT>(wParam);
        Measure(state);
        ResetFormat(hwnd, state);
        Relayout(hwnd, state);
        UpdateBars(hwnd, state);
        // The sender of WM_SETFONT says in lParam whether to redraw at once.
        if (lParam)
        {
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state.font);
    case WM_SIZE:
        ResetFormat(hwnd, state);
        Relayout(hwnd, state);
        UpdateBars(hwnd, state);
        return 0;
    case WM_STYLECHANGED:
        Relayout(hwnd, state);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// The keys the box takes from its dialog, the focus, keys and characters.
LRESULT OnKeyboardAndFocus(HWND hwnd, EditState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_GETDLGCODE:
    {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        // A dialog asking about a certain key passes its MSG here. It may be null for a general
        // question; then none of the key tests hold, and a multi-line box asks for all keys.
        const auto* asked = reinterpret_cast<const MSG*>(lParam);
        // Without ES_WANTRETURN, Enter stays with the dialog (its default
        // button); Escape always does (it closes the dialog).
        const bool key = asked && asked->message == WM_KEYDOWN;
        const bool enter = key && asked->wParam == static_cast<WPARAM>(VK_RETURN);
        const bool escape = key && asked->wParam == static_cast<WPARAM>(VK_ESCAPE);
        // A box that takes no typing leaves Tab to its dialog: the focus
        // moves on from it as from any other control.
        const bool tab = key && asked->wParam == static_cast<WPARAM>(VK_TAB);
        // Worked through for Enter: without ES_WANTRETURN the inner test is true, its negation
        // false, and the key stays with the dialog; with the style the box takes it. Tab is given
        // up by read-only boxes alone, Escape by all. A single-line box never asks for all keys.
        if (IsMultiline(hwnd) && !escape && !(enter && !(Style(hwnd) & ES_WANTRETURN)) &&
            !(tab && (Style(hwnd) & ES_READONLY)))
        {
            code |= DLGC_WANTALLKEYS;
        }
        return code;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // Set before the parent is told, so a parent that sends messages back meets the new state.
        // Tracking ends on both gaining and losing the focus.
        state.focused = message == WM_SETFOCUS;
        state.tracking = false;
        InvalidateRect(hwnd, nullptr, TRUE);
        NotifyParent(hwnd, state.focused ? EN_SETFOCUS : EN_KILLFOCUS);
        return 0;
    case WM_KEYDOWN:
        HandleKey(hwnd, state, wParam);
        return 0;
    case WM_CHAR:
        HandleChar(hwnd, state, wParam);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Cut, copy, paste, clear and undo asked for by message.
LRESULT OnClipboard(HWND hwnd, EditState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_CUT:
        if (!IsReadOnly(hwnd))
        {
            // The copy must come first, because the replacement takes the selected text away. In a
            // read-only box a cut does nothing at all, not even the copy.
            Copy(hwnd, state);
            Replace(hwnd, state, u"", true);
        }
        return 0;
    case WM_COPY:
        Copy(hwnd, state);
        return 0;
    case WM_PASTE:
        Paste(hwnd, state);
        return 0;
    case WM_CLEAR:
        if (!IsReadOnly(hwnd))
        {
            Replace(hwnd, state, u"", true);
        }
        return 0;
    case WM_UNDO:
        // The result goes back to the sender, unlike the other messages here, which answer 0.
        return Undo(hwnd, state);
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// The box's own scroll bars.
LRESULT OnScrollBar(HWND hwnd, EditState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_VSCROLL:
        // A null lParam marks the window's own bar; a scroll bar control would send its handle.
        // Vertical scrolling is limited to multi-line boxes.
        if (!lParam && IsMultiline(hwnd))
        {
            ScrollLines(hwnd, state,
                        LinesFor(state, LOWORD(wParam), static_cast<short>(HIWORD(wParam))));
        }
        return 0;
    case WM_HSCROLL:
        if (!lParam)
        {
            const int width = FormatWidth(state);
            const WORD code = LOWORD(wParam);
            // Gives a distance, not a position: a line is one average character, a page the
            // visible width. The thumb reports an absolute place, so the present offset is
            // subtracted: a thumb at 120 with an offset of 50 scrolls by 70. Other codes give 0.
            const int by = code == SB_LINELEFT    ? -state.averageWidth
                           : code == SB_LINERIGHT ? state.averageWidth
                           : code == SB_PAGELEFT  ? -width
                           : code == SB_PAGERIGHT ? width
                           : code == SB_THUMBTRACK || code == SB_THUMBPOSITION
                               ? static_cast<short>(HIWORD(wParam)) - state.xOffset
                               : 0;
            ScrollSideways(hwnd, state, by);
        }
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Ties each message to its handler. A case added to one of the switches above has no effect until
// its message is listed here too, as unlisted messages go to the default procedure.
constexpr MessageRoute<EditState> kEditRoutes[] = {
    {WM_CREATE, &OnWindowMessage},
    {WM_SETTEXT, &OnWindowMessage},
    {WM_SETFONT, &OnWindowMessage},
    {WM_GETFONT, &OnWindowMessage},
    {WM_SIZE, &OnWindowMessage},
    {WM_STYLECHANGED, &OnWindowMessage},
    {WM_ENABLE, &OnWindowMessage},
    {WM_GETDLGCODE, &OnKeyboardAndFocus},
    {WM_SETFOCUS, &OnKeyboardAndFocus},
    {WM_KILLFOCUS, &OnKeyboardAndFocus},
    {WM_KEYDOWN, &OnKeyboardAndFocus},
    {WM_CHAR, &OnKeyboardAndFocus},
    {WM_CUT, &OnClipboard},
    {WM_COPY, &OnClipboard},
    {WM_PASTE, &OnClipboard},
    {WM_CLEAR, &OnClipboard},
    {WM_UNDO, &OnClipboard},
    {WM_VSCROLL, &OnScrollBar},
    {WM_HSCROLL, &OnScrollBar},
    {WM_LBUTTONDOWN, &HandleMouse},
    {WM_LBUTTONDBLCLK, &HandleMouse},
    {WM_MOUSEMOVE, &HandleMouse},
    {WM_LBUTTONUP, &HandleMouse},
    {WM_CAPTURECHANGED, &HandleMouse},
    {WM_MOUSEWHEEL, &HandleMouse},
};
} // namespace
} // namespace edit

// The order of the tests decides who answers: a message in the EM_ range never reaches the
// painting or the table, and whatever HandleEditMessage returns is final.
LRESULT EditProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    using namespace edit;
    EditState& state = ControlStateOf<EditState>(hwnd);
    if (message >= EM_GETSEL && message <= EM_CHARFROMPOS)
    {
        return HandleEditMessage(hwnd, state, message, wParam, lParam);
    }
    // The result is meaningful when the helper reports the message as handled; otherwise it is
    // left unread and the table is tried.
    if (LRESULT result;
        HandlePaintMessage(hwnd, message, wParam, result, [&](HDC dc) { Paint(hwnd, dc, state); }))
    {
        return result;
    }
    if (MessageHandler<EditState> handler = HandlerOf(kEditRoutes, message))
    {
        return handler(hwnd, state, message, wParam, lParam);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
} // namespace platform::ui::detail
