// The edit control's EM_xxx requests, answered by group.

#include "platform/ui/controls/edit_internal.h"

namespace platform::ui::detail::edit
{
namespace
{
// Answers the EM_xxx requests through a table that leads each message to the handler of its group:
// selection, format, scrolling, lines or editing. HandleEditMessage looks the message up and
// passes its arguments on unchanged, and the handler switches on the message again. Queries read
// EditState and its layout, while requests that alter the format or the password character also
// lay the text out again. Several messages give -1 a meaning of its own, and several replies pack
// two 16-bit values into one result.
constexpr int kFontMargin = 2;

// Returns the number of characters copied, without adding a terminating zero, so the caller must
// go by the count. A single-line control ignores the line number and offers its whole text.
LRESULT CopyLine(HWND hwnd, const EditState& state, WPARAM line, LPARAM buffer)
{
    if (!buffer)
    {
        return 0;
    }
    auto* out = reinterpret_cast<LPWSTR>(buffer);
    // The caller puts the buffer's size, in characters, in its first word. It has to be read now,
    // because the copy overwrites it.
    const int capacity = static_cast<WORD>(out[0]);
    int start = 0;
    int length = Length(state);
    if (IsMultiline(hwnd))
    {
        if (static_cast<int>(line) < 0 || static_cast<int>(line) >= state.layout.LineCount())
        {
            return 0;
        }
        start = state.layout.LineAt(static_cast<int>(line)).start;
        length = state.layout.LineAt(static_cast<int>(line)).length;
    }
    const int copied = std::min(capacity, length);
    std::copy_n(state.text.begin() + start, copied, out);
    return copied;
}

// The index is a character position, not a line number: the length returned is that of the line
// holding it, without its line break. A single-line control answers with its whole length.
LRESULT LineLength(HWND hwnd, const EditState& state, WPARAM index)
{
    if (!IsMultiline(hwnd))
    {
        return Length(state);
    }
    if (static_cast<int>(index) == -1)
    {
        // The characters left unselected on the lines that hold the selection.
        const EditLayout::Line& first =
            state.layout.LineAt(state.layout.LineOf(SelectionStart(state)));
        const EditLayout::Line& last =
            state.layout.LineAt(state.layout.LineOf(SelectionEnd(state)));
        // On one line of 11 characters starting at 0, a selection from 2 to 5 leaves 2 before it
        // and 6 after it, so the answer is 8.
        return (SelectionStart(state) - first.start) +
               (last.start + last.length - SelectionEnd(state));
    }
    if (static_cast<int>(index) > Length(state))
    {
        return 0;
    }
    return state.layout.LineAt(state.layout.LineOf(static_cast<int>(index))).length;
}

// The selection and what replaces it.
LRESULT OnSelection(HWND hwnd, EditState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case EM_GETSEL:
    {
        auto start = static_cast<DWORD>(SelectionStart(state));
        auto end = static_cast<DWORD>(SelectionEnd(state));
        if (wParam)
        {
            *reinterpret_cast<DWORD*>(wParam) = start;
        }
        if (lParam)
        {
            *reinterpret_cast<DWORD*>(lParam) = end;
        }
        // The packed reply has 16 bits for each end, so a selection reaching past 65535 answers
        // -1; the values written through the pointers are complete in either case.
        return start > 0xFFFF || end > 0xFFFF ? -1 : MAKELPARAM(start, end);
    }
    case EM_SETSEL:
    {
        const int start = static_cast<int>(wParam);
        const int end = static_cast<int>(lParam);
        // A start of -1 drops the selection and leaves the caret where it is.
        if (start == -1)
        {
            state.anchor = state.caret;
        }
        else
        {
            state.anchor = std::clamp(start, 0, Length(state));
            // A negative end means the end of the text, so 0 and -1 select everything. The ends
            // are not sorted: 5 and 2 put the anchor at 5 and the caret at 2.
            state.caret = end < 0 ? Length(state) : std::min(end, Length(state));
        }
        // Ends the run of typing, so the next typed character takes a new undo snapshot. The view
        // does not scroll here; EM_SCROLLCARET does that.
        state.typing = false;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case EM_REPLACESEL:
        // A null string counts as an empty one and so deletes the selection. wParam decides
        // whether Replace takes an undo snapshot first.
        Replace(hwnd, state, lParam ? std::u16string_view(reinterpret_cast<LPCWSTR>(lParam)) : u"",
                wParam != 0);
        return 0;
    default:
        return 0;
    }
}

// The formatting rectangle and the margins.
LRESULT OnFormat(HWND hwnd, EditState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case EM_GETRECT:
        if (lParam)
        {
            *reinterpret_cast<RECT*>(lParam) = state.format;
        }
        return 0;
    case EM_SETRECT:
    case EM_SETRECTNP:
        // Without a rectangle the format goes back to the client area within the margins. Either
        // way the text is laid out again before the scroll bars are updated.
        if (lParam)
        {
            state.format = *reinterpret_cast<const RECT*>(lParam);
        }
        else
        {
            ResetFormat(hwnd, state);
        }
        Relayout(hwnd, state);
        UpdateBars(hwnd, state);
        // EM_SETRECTNP differs only in leaving out this repaint.
        if (message == EM_SETRECT)
        {
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case EM_SETMARGINS:
    {
        // Each side is set only when its flag is in wParam: with EC_LEFTMARGIN alone and a low
        // word of 5, the left margin becomes 5 and the right one stays. EC_USEFONTINFO picks
        // kFontMargin instead of a pixel count.
        auto margin = [&](WORD value)
        { return value == EC_USEFONTINFO ? kFontMargin : static_cast<int>(value); };
        if (wParam & EC_LEFTMARGIN)
        {
            state.leftMargin = margin(LOWORD(static_cast<std::uintptr_t>(lParam)));
        }
        if (wParam & EC_RIGHTMARGIN)
        {
            state.rightMargin = margin(HIWORD(static_cast<std::uintptr_t>(lParam)));
        }
        // This recomputes the rectangle from the margins, so one set earlier by EM_SETRECT is
        // replaced.
        ResetFormat(hwnd, state);
        Relayout(hwnd, state);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case EM_GETMARGINS:
        return MAKELPARAM(static_cast<WORD>(state.leftMargin),
                          static_cast<WORD>(state.rightMargin));
    default:
        return 0;
    }
}

// Scrolling by lines and to the caret.
LRESULT OnScrolling(HWND hwnd, EditState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case EM_SCROLL:
    {
        if (!IsMultiline(hwnd))
        {
            return FALSE;
        }
        const int before = state.firstLine;
        ScrollLines(hwnd, state, LinesFor(state, static_cast<WORD>(wParam), state.firstLine));
        return MAKELPARAM(static_cast<WORD>(state.firstLine - before), TRUE);
    }
    case EM_LINESCROLL:
        if (!IsMultiline(hwnd))
        {
            return FALSE;
        }
        ScrollLines(hwnd, state, static_cast<int>(lParam));
        // The sideways amount comes in characters and is turned into pixels: 4 characters at an
        // average width of 7 make 28.
        ScrollSideways(hwnd, state, static_cast<int>(wParam) * state.averageWidth);
        return TRUE;
    case EM_SCROLLCARET:
        ScrollCaretIntoView(hwnd, state);
        return TRUE;
    case EM_GETFIRSTVISIBLELINE:
        // A single-line control reports the first visible character instead of a line, found at
        // the sideways scroll offset.
        return IsMultiline(hwnd) ? state.firstLine : state.layout.PositionAt(0, state.xOffset);
    default:
        return 0;
    }
}

// Lines and character positions.
LRESULT OnLines(HWND hwnd, EditState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case EM_GETLINECOUNT:
        return IsMultiline(hwnd) ? state.layout.LineCount() : 1;
    case EM_LINEINDEX:
    {
        // -1 asks for the line holding the caret; a line outside the layout answers -1.
        int line = static_cast<int>(wParam) == -1 ? state.layout.LineOf(state.caret)
                                                  : static_cast<int>(wParam);
        return line >= 0 && line < state.layout.LineCount() ? state.layout.LineAt(line).start : -1;
    }
    case EM_LINELENGTH:
        return LineLength(hwnd, state, wParam);
    case EM_LINEFROMCHAR:
        // -1 asks about the start of the selection, and a position past the end is treated as the
        // end, giving the last line.
        return state.layout.LineOf(static_cast<int>(wParam) == -1
                                       ? SelectionStart(state)
                                       : std::min(static_cast<int>(wParam), Length(state)));
    case EM_GETLINE:
        return CopyLine(hwnd, state, wParam, lParam);
    case EM_POSFROMCHAR:
    {
        // Only positions of existing characters have an answer: in a text of 5 characters, 4 is
        // the last one accepted.
        if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= Length(state))
        {
            return -1;
        }
        POINT point = PointOf(hwnd, state, static_cast<int>(wParam));
        return MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y));
    }
    case EM_CHARFROMPOS:
    {
        POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        int position = PositionAt(hwnd, state, point);
        // The low word carries the character position and the high word its line.
        return MAKELPARAM(static_cast<WORD>(position),
                          static_cast<WORD>(state.layout.LineOf(position)));
    }
    default:
        return 0;
    }
}

// What may be changed and how: modified flag, limit, undo, read-only, password.
LRESULT OnEditing(HWND hwnd, EditState& state, UINT message, WPARAM wParam, LPARAM)
{
    switch (message)
    {
    case EM_GETMODIFY:
        return state.modified ? TRUE : FALSE;
    case EM_SETMODIFY:
        state.modified = wParam != 0;
        return 0;
    case EM_LIMITTEXT:
        // Zero asks for the largest limit. The comparison is made as WPARAM, before the cast, so a
        // huge value cannot turn negative. Text already longer than a new limit is not cut;
        // Replace only stops it from growing.
        state.limit = wParam ? static_cast<int>(std::min<WPARAM>(wParam, kUnlimited)) : kUnlimited;
        return 0;
    case EM_GETLIMITTEXT:
        return state.limit;
    case EM_CANUNDO:
        return state.undo ? TRUE : FALSE;
    case EM_UNDO:
        return Undo(hwnd, state);
    case EM_EMPTYUNDOBUFFER:
        state.undo.reset();
        // Without this, the next typed character would count as part of the old run and Type would
        // take no snapshot, leaving nothing to undo to.
        state.typing = false;
        return 0;
    case EM_SETREADONLY:
        // The style bit is the only record of this setting; IsReadOnly reads it each time it is
        // asked.
        SetWindowLongW(hwnd, GWL_STYLE,
                       wParam ? (Style(hwnd) | ES_READONLY) : (Style(hwnd) & ~ES_READONLY));
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case EM_SETPASSWORDCHAR:
        if (IsMultiline(hwnd))
        {
            return 0;
        }
        state.password = static_cast<char16_t>(wParam);
        SetWindowLongW(hwnd, GWL_STYLE,
                       wParam ? (Style(hwnd) | ES_PASSWORD) : (Style(hwnd) & ~ES_PASSWORD));
        // The shown characters change and with them their widths, so the lines have to be measured
        // again.
        Relayout(hwnd, state);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case EM_GETPASSWORDCHAR:
        return state.password;
    default:
        return 0;
    }
}

// A message needs both a row here and a case in its handler. Without the row it never reaches the
// handler and is answered with 0.
constexpr MessageRoute<EditState> kEditMessageRoutes[] = {
    {EM_GETSEL, &OnSelection},
    {EM_SETSEL, &OnSelection},
    {EM_REPLACESEL, &OnSelection},
    {EM_GETRECT, &OnFormat},
    {EM_SETRECT, &OnFormat},
    {EM_SETRECTNP, &OnFormat},
    {EM_SETMARGINS, &OnFormat},
    {EM_GETMARGINS, &OnFormat},
    {EM_SCROLL, &OnScrolling},
    {EM_LINESCROLL, &OnScrolling},
    {EM_SCROLLCARET, &OnScrolling},
    {EM_GETFIRSTVISIBLELINE, &OnScrolling},
    {EM_GETLINECOUNT, &OnLines},
    {EM_LINEINDEX, &OnLines},
    {EM_LINELENGTH, &OnLines},
    {EM_LINEFROMCHAR, &OnLines},
    {EM_GETLINE, &OnLines},
    {EM_POSFROMCHAR, &OnLines},
    {EM_CHARFROMPOS, &OnLines},
    {EM_GETMODIFY, &OnEditing},
    {EM_SETMODIFY, &OnEditing},
    {EM_LIMITTEXT, &OnEditing},
    {EM_GETLIMITTEXT, &OnEditing},
    {EM_CANUNDO, &OnEditing},
    {EM_UNDO, &OnEditing},
    {EM_EMPTYUNDOBUFFER, &OnEditing},
    {EM_SETREADONLY, &OnEditing},
    {EM_SETPASSWORDCHAR, &OnEditing},
    {EM_GETPASSWORDCHAR, &OnEditing},
};
} // namespace

LRESULT HandleEditMessage(HWND hwnd, EditState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    MessageHandler<EditState> handler = HandlerOf(kEditMessageRoutes, message);
    return handler ? handler(hwnd, state, message, wParam, lParam) : 0;
}
} // namespace platform::ui::detail::edit
