// The edit control's layout, scrolling and painting.

#include "platform/ui/controls/edit_internal.h"
#include "platform/ui/font_internal.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/metrics.h"

namespace platform::ui::detail::edit
{
namespace
{
// Where a line starts on screen, with its alignment and the sideways scroll.
int LineLeft(HWND hwnd, const EditState& state, int line)
{
    // A line wider than the format rectangle leaves free negative and starts at the left whatever
    // its style. With 200 pixels of width and an 80 pixel line, ES_RIGHT shifts by 120 and
    // ES_CENTER by 60.
    int free = FormatWidth(state) - state.layout.LineWidth(line);
    int align = 0;
    if (free > 0 && (Style(hwnd) & ES_RIGHT))
    {
        align = free;
    }
    else if (free > 0 && (Style(hwnd) & ES_CENTER))
    {
        align = free / 2;
    }
    return state.format.left + align - state.xOffset;
}

int LineTop(const EditState& state, int line)
{
    return state.format.top + (line - state.firstLine) * state.lineHeight;
}
} // namespace

QFont FontOf(const EditState& state)
{
    auto font = Find<FontObject>(ControlFont(state.font));
    return font ? font->font : QFont();
}

void Measure(EditState& state)
{
    // When the font isn't found, the earlier measures stay in place.
    auto font = Find<FontObject>(ControlFont(state.font));
    if (font)
    {
        TEXTMETRICW metrics = MetricsOf(font->font, font->logFont);
        // At least 1, because VisibleLines and PositionAt divide by the line height.
        state.lineHeight = std::max(1, static_cast<int>(metrics.tmHeight));
        state.averageWidth = std::max(1, static_cast<int>(metrics.tmAveCharWidth));
    }
}

void ResetFormat(HWND hwnd, EditState& state)
{
    GetClientRect(hwnd, &state.format);
    state.format.left += state.leftMargin;
    // Margins wider than the client area leave a width of zero, not a negative one. Relayout has
    // to follow for wrapped text, since the width goes into the layout.
    state.format.right = std::max(state.format.left, state.format.right - state.rightMargin);
}

int FormatWidth(const EditState& state)
{
    return state.format.right - state.format.left;
}

int VisibleLines(const EditState& state)
{
    // Whole lines only: a height of 100 with lines of 16 gives 6. The minimum of 1 keeps page
    // scrolling moving in a very low control.
    return std::max(1, (state.format.bottom - state.format.top) / state.lineHeight);
}

bool Wraps(HWND hwnd)
{
    // Either style means that long lines scroll sideways, so one of them is enough to turn
    // wrapping off.
    return IsMultiline(hwnd) && !(Style(hwnd) & (ES_AUTOHSCROLL | WS_HSCROLL));
}

void Relayout(HWND hwnd, EditState& state)
{
    state.layout.Build(state.text, FontOf(state), IsMultiline(hwnd), Wraps(hwnd),
                       FormatWidth(state), IsMultiline(hwnd) ? 0 : state.password);
    // The new layout may have fewer lines than the old one, which would leave firstLine past the
    // end. The clamp needs a LineCount() of at least 1.
    state.firstLine = std::clamp(state.firstLine, 0, state.layout.LineCount() - 1);
}

POINT PointOf(HWND hwnd, const EditState& state, int position)
{
    int line = state.layout.LineOf(position);
    return POINT{LineLeft(hwnd, state, line) + state.layout.XOf(position), LineTop(state, line)};
}

int PositionAt(HWND hwnd, const EditState& state, POINT point)
{
    int line = 0;
    if (IsMultiline(hwnd))
    {
        int offset = point.y - state.format.top;
        // Division in C++ rounds towards zero, so rows above the top are rounded down by hand.
        // With a line height of 16, offsets -1 to -16 give row -1 and -17 gives -2; plain division
        // would give row 0 for -1.
        int row = offset < 0 ? -1 - (-offset - 1) / state.lineHeight : offset / state.lineHeight;
        // A point above or below the text picks the first or last line.
        line = std::clamp(state.firstLine + row, 0, state.layout.LineCount() - 1);
    }
    return state.layout.PositionAt(line, point.x - LineLeft(hwnd, state, line));
}

void UpdateBars(HWND hwnd, const EditState& state)
{
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    if ((Style(hwnd) & WS_VSCROLL) && IsMultiline(hwnd))
    {
        // nMax is the last position, inclusive, hence the index of the last line and not the
        // count. This bar counts in lines, the horizontal one in pixels.
        info.nMax = state.layout.LineCount() - 1;
        info.nPage = static_cast<UINT>(VisibleLines(state));
        info.nPos = state.firstLine;
        SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
    }
    if (Style(hwnd) & WS_HSCROLL)
    {
        info.nMax = state.layout.Widest();
        info.nPage = static_cast<UINT>(std::max(1, FormatWidth(state)));
        info.nPos = state.xOffset;
        SetScrollInfo(hwnd, SB_HORZ, &info, TRUE);
    }
}

void ScrollCaretIntoView(HWND hwnd, EditState& state)
{
    // The caret is looked up in the layout, so after a change of the text Relayout must run first.
    const int line = state.layout.LineOf(state.caret);
    const int width = FormatWidth(state);
    if (!Wraps(hwnd) && (IsMultiline(hwnd) || (Style(hwnd) & ES_AUTOHSCROLL)))
    {
        int x = state.layout.XOf(state.caret);
        if (x < state.xOffset)
        {
            // The caret lands a third of the width in from the left, so that moving on doesn't
            // scroll at every character. With width 90 and x 50 the offset becomes 20.
            state.xOffset = std::max(0, x - width / 3);
        }
        else if (x >= state.xOffset + width)
        {
            // Here the caret lands at two thirds: with width 90 and x 90 the offset becomes 30 and
            // the caret shows at 60.
            state.xOffset = x - width * 2 / 3;
        }
    }
    else
    {
        // Wrapped text, and a single line without ES_AUTOHSCROLL, stay at the left edge.
        state.xOffset = 0;
    }
    if (IsMultiline(hwnd))
    {
        if (line < state.firstLine)
        {
            state.firstLine = line;
        }
        else if (line >= state.firstLine + VisibleLines(state))
        {
            state.firstLine = line - VisibleLines(state) + 1;
        }
    }
    UpdateBars(hwnd, state);
    InvalidateRect(hwnd, nullptr, TRUE);
}

void ScrollLines(HWND hwnd, EditState& state, int lines)
{
    // The last line may scroll up to the top of the view. The caret stays where it is.
    state.firstLine = std::clamp(state.firstLine + lines, 0, state.layout.LineCount() - 1);
    UpdateBars(hwnd, state);
    InvalidateRect(hwnd, nullptr, TRUE);
}

void ScrollSideways(HWND hwnd, EditState& state, int pixels)
{
    if (Wraps(hwnd))
    {
        return;
    }
    state.xOffset = std::clamp(state.xOffset + pixels, 0, std::max(0, state.layout.Widest()));
    UpdateBars(hwnd, state);
    InvalidateRect(hwnd, nullptr, TRUE);
}

int LinesFor(const EditState& state, WORD code, int track)
{
    switch (code)
    {
    case SB_LINEUP:
        return -1;
    case SB_LINEDOWN:
        return 1;
    case SB_PAGEUP:
        return -VisibleLines(state);
    case SB_PAGEDOWN:
        return VisibleLines(state);
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        // The thumb gives an absolute line while the result is a distance: track 12 with firstLine
        // 5 gives 7.
        return track - state.firstLine;
    default:
        return 0;
    }
}

void Paint(HWND hwnd, HDC dc, EditState& state)
{
    RECT client;
    GetClientRect(hwnd, &client);
    const bool enabled = IsWindowEnabled(hwnd);
    // This comes before the text colour is read, because the parent may set colours on the DC
    // while it answers.
    HBRUSH brush = AskParentColors(
        hwnd, dc, IsReadOnly(hwnd) || !enabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    FillRect(dc, &client, brush);
    const COLORREF text = enabled ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(state.font));
    // The matching RestoreDC takes back the clip and the text colours. The font was selected
    // before this, so it is put back separately at the end.
    SaveDC(dc);
    IntersectClipRect(dc, state.format.left, state.format.top, state.format.right,
                      state.format.bottom);
    const bool password = state.password && !IsMultiline(hwnd);
    const int selectionStart = SelectionStart(state);
    const int selectionEnd = SelectionEnd(state);
    const bool showSelection =
        selectionStart != selectionEnd && (state.focused || (Style(hwnd) & ES_NOHIDESEL));
    // One line more than the whole ones, for a line cut off at the bottom edge.
    const int last = std::min(state.layout.LineCount(), state.firstLine + VisibleLines(state) + 1);
    for (int i = state.firstLine; i < last; ++i)
    {
        const EditLayout::Line& line = state.layout.LineAt(i);
        const int x = LineLeft(hwnd, state, i);
        const int y = LineTop(state, i);
        // The mask has one character per unit of text, so selection indexes fit the shown string
        // too.
        std::u16string shown =
            password ? std::u16string(static_cast<std::size_t>(line.length), state.password)
                     : state.text.substr(static_cast<std::size_t>(line.start),
                                         static_cast<std::size_t>(line.length));
        // Set again for each line, since drawing a selection leaves the highlight colour behind.
        SetTextColor(dc, text);
        TextOutW(dc, x, y, shown.c_str(), static_cast<int>(shown.size()));
        // The part of the selection on this line: a line of 5 from position 10 and a selection
        // from 3 to 12 give 10 to 12.
        const int from = std::max(selectionStart, line.start);
        const int to = std::min(selectionEnd, line.start + line.length);
        if (showSelection && from < to)
        {
            // The end of a wrapped line is where the next one starts: its
            // place is this line's end, not the next line's start.
            const int right =
                to < line.start + line.length ? state.layout.XOf(to) : state.layout.LineWidth(i);
            RECT selected{x + state.layout.XOf(from), y, x + right, y + state.lineHeight};
            FillRect(dc, &selected, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
            // The selected part is drawn a second time over its highlight; an opaque background
            // would paint over that bar.
            int oldMode = SetBkMode(dc, TRANSPARENT);
            TextOutW(dc, selected.left, y, shown.c_str() + (from - line.start), to - from);
            SetBkMode(dc, oldMode);
        }
    }
    if (state.focused)
    {
        POINT caret = PointOf(hwnd, state, state.caret);
        RECT bar{caret.x, caret.y, caret.x + 1, caret.y + state.lineHeight};
        HBRUSH ink = CreateSolidBrush(text);
        FillRect(dc, &bar, ink);
        DeleteObject(ink);
    }
    RestoreDC(dc, -1);
    SelectObject(dc, oldFont);
}
} // namespace platform::ui::detail::edit
