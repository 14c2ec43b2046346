// The edit control.

#include "platform/ui/controls/edit.h"

#include "platform/msg/windows.h"
#include "platform/ui/controls/control_util.h"
#include "platform/ui/controls/edit_layout.h"
#include "platform/ui/font_internal.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <optional>

namespace platform::ui::detail
{
namespace
{
constexpr int kDefaultLimit = 30000;
constexpr int kUnlimited = 0x7FFFFFFE;
constexpr int kDefaultMargin = 1;
constexpr int kFontMargin = 2;
constexpr int kWheelLines = 3;
constexpr char16_t kDefaultPassword = u'*';

struct Snapshot
{
    std::u16string text;
    int anchor = 0;
    int caret = 0;
};

struct EditState : ControlState
{
    std::u16string text;
    int anchor = 0; // the fixed end of the selection
    int caret = 0;  // the moving end, where the caret stands
    HFONT font = nullptr;
    EditLayout layout;
    int lineHeight = 1;
    int averageWidth = 1;
    int xOffset = 0;
    int firstLine = 0;
    int limit = kDefaultLimit;
    char16_t password = 0;
    RECT format{};
    int leftMargin = kDefaultMargin;
    int rightMargin = kDefaultMargin;
    std::optional<Snapshot> undo;
    bool typing = false; // consecutive typing is undone as one step
    bool modified = false;
    bool focused = false;
    bool tracking = false;
};

LONG Style(HWND hwnd)
{
    return StyleOf(hwnd);
}

bool IsMultiline(HWND hwnd)
{
    return (Style(hwnd) & ES_MULTILINE) != 0;
}

bool IsReadOnly(HWND hwnd)
{
    return (Style(hwnd) & ES_READONLY) != 0;
}

int Length(const EditState& state)
{
    return static_cast<int>(state.text.size());
}

int SelectionStart(const EditState& state)
{
    return std::min(state.anchor, state.caret);
}

int SelectionEnd(const EditState& state)
{
    return std::max(state.anchor, state.caret);
}

QFont FontOf(const EditState& state)
{
    auto font = Find<FontObject>(ControlFont(state.font));
    return font ? font->font : QFont();
}

void Measure(EditState& state)
{
    auto font = Find<FontObject>(ControlFont(state.font));
    if (font)
    {
        TEXTMETRICW metrics = MetricsOf(font->font, font->logFont);
        state.lineHeight = std::max(1, static_cast<int>(metrics.tmHeight));
        state.averageWidth = std::max(1, static_cast<int>(metrics.tmAveCharWidth));
    }
}

void ResetFormat(HWND hwnd, EditState& state)
{
    GetClientRect(hwnd, &state.format);
    state.format.left += state.leftMargin;
    state.format.right = std::max(state.format.left, state.format.right - state.rightMargin);
}

int FormatWidth(const EditState& state)
{
    return state.format.right - state.format.left;
}

int VisibleLines(const EditState& state)
{
    return std::max(1, (state.format.bottom - state.format.top) / state.lineHeight);
}

bool Wraps(HWND hwnd)
{
    return IsMultiline(hwnd) && !(Style(hwnd) & (ES_AUTOHSCROLL | WS_HSCROLL));
}

void Relayout(HWND hwnd, EditState& state)
{
    state.layout.Build(state.text, FontOf(state), IsMultiline(hwnd), Wraps(hwnd),
                       FormatWidth(state), IsMultiline(hwnd) ? 0 : state.password);
    state.firstLine = std::clamp(state.firstLine, 0, state.layout.LineCount() - 1);
}

// Where a line starts on screen, with its alignment and the sideways scroll.
int LineLeft(HWND hwnd, const EditState& state, int line)
{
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
        int row = offset < 0 ? -1 - (-offset - 1) / state.lineHeight : offset / state.lineHeight;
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
    const int line = state.layout.LineOf(state.caret);
    const int width = FormatWidth(state);
    if (!Wraps(hwnd) && (IsMultiline(hwnd) || (Style(hwnd) & ES_AUTOHSCROLL)))
    {
        int x = state.layout.XOf(state.caret);
        if (x < state.xOffset)
        {
            state.xOffset = std::max(0, x - width / 3);
        }
        else if (x >= state.xOffset + width)
        {
            state.xOffset = x - width * 2 / 3;
        }
    }
    else
    {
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

// After the text changed: the window text follows, the layout too.
void TextChanged(HWND hwnd, EditState& state, bool notify)
{
    msg::SetWindowTextDirect(hwnd, state.text);
    Relayout(hwnd, state);
    ScrollCaretIntoView(hwnd, state);
    if (notify)
    {
        NotifyParent(hwnd, EN_UPDATE);
        NotifyParent(hwnd, EN_CHANGE);
    }
}

void Remember(EditState& state)
{
    state.undo = Snapshot{state.text, state.anchor, state.caret};
}

// Puts text in place of the selection, within the text limit; false when
// nothing of it fits.
bool Replace(HWND hwnd, EditState& state, std::u16string_view with, bool undoable)
{
    const int start = SelectionStart(state);
    const int end = SelectionEnd(state);
    const int room = state.limit - (Length(state) - (end - start));
    if (static_cast<int>(with.size()) > room)
    {
        with = with.substr(0, static_cast<std::size_t>(std::max(room, 0)));
        NotifyParent(hwnd, EN_MAXTEXT);
        if (with.empty() && start == end)
        {
            return false;
        }
    }
    std::u16string next = state.text;
    next.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), with);
    // A line without sideways scrolling takes no more than it can show.
    if (!IsMultiline(hwnd) && !(Style(hwnd) & ES_AUTOHSCROLL))
    {
        EditLayout trial;
        trial.Build(next, FontOf(state), false, false, FormatWidth(state), state.password);
        if (trial.LineWidth(0) > FormatWidth(state) && !with.empty())
        {
            return false;
        }
    }
    if (undoable)
    {
        Remember(state);
        state.typing = false;
    }
    state.text = std::move(next);
    state.anchor = state.caret = start + static_cast<int>(with.size());
    state.modified = true;
    TextChanged(hwnd, state, true);
    return true;
}

int Previous(const EditState& state, int position)
{
    if (position <= 0)
    {
        return 0;
    }
    int p = position - 1;
    const std::u16string& t = state.text;
    if (p > 0 && ((t[p] == u'\n' && t[p - 1] == u'\r') || QChar::isLowSurrogate(t[p])))
    {
        --p;
    }
    return p;
}

int Next(const EditState& state, int position)
{
    const int length = Length(state);
    if (position >= length)
    {
        return length;
    }
    const std::u16string& t = state.text;
    if (position + 1 < length &&
        ((t[position] == u'\r' && t[position + 1] == u'\n') || QChar::isHighSurrogate(t[position])))
    {
        return position + 2;
    }
    return position + 1;
}

bool IsWordCharacter(char16_t c)
{
    return !QChar(c).isSpace() && !QChar(c).isPunct();
}

int WordBefore(const EditState& state, int position)
{
    while (position > 0 && !IsWordCharacter(state.text[position - 1]))
    {
        --position;
    }
    while (position > 0 && IsWordCharacter(state.text[position - 1]))
    {
        --position;
    }
    return position;
}

int WordAfter(const EditState& state, int position)
{
    const int length = Length(state);
    while (position < length && IsWordCharacter(state.text[position]))
    {
        ++position;
    }
    while (position < length && !IsWordCharacter(state.text[position]))
    {
        ++position;
    }
    return position;
}

void MoveTo(HWND hwnd, EditState& state, int position, bool extend)
{
    state.caret = std::clamp(position, 0, Length(state));
    if (!extend)
    {
        state.anchor = state.caret;
    }
    state.typing = false;
    ScrollCaretIntoView(hwnd, state);
}

std::u16string SelectedText(const EditState& state)
{
    return state.text.substr(static_cast<std::size_t>(SelectionStart(state)),
                             static_cast<std::size_t>(SelectionEnd(state) - SelectionStart(state)));
}

void Copy(HWND hwnd, const EditState& state)
{
    // A password never leaves the box.
    if (SelectionStart(state) == SelectionEnd(state) || (state.password && !IsMultiline(hwnd)))
    {
        return;
    }
    std::u16string text = SelectedText(state);
    QGuiApplication::clipboard()->setText(
        QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size())));
}

void Paste(HWND hwnd, EditState& state)
{
    if (IsReadOnly(hwnd))
    {
        return;
    }
    QString pasted = QGuiApplication::clipboard()->text();
    std::u16string text(reinterpret_cast<const char16_t*>(pasted.utf16()),
                        static_cast<std::size_t>(pasted.size()));
    if (!IsMultiline(hwnd))
    {
        text = text.substr(0, text.find_first_of(u"\r\n"));
    }
    else
    {
        std::u16string lines;
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'))
            {
                lines += u'\r';
            }
            lines += text[i];
        }
        text = std::move(lines);
    }
    Replace(hwnd, state, text, true);
}

LRESULT Undo(HWND hwnd, EditState& state)
{
    if (!state.undo)
    {
        return FALSE;
    }
    // Undoing again brings the change back.
    Snapshot current{state.text, state.anchor, state.caret};
    state.text = std::move(state.undo->text);
    state.anchor = state.undo->anchor;
    state.caret = state.undo->caret;
    state.undo = std::move(current);
    state.typing = false;
    state.modified = true;
    TextChanged(hwnd, state, true);
    return TRUE;
}

void Type(HWND hwnd, EditState& state, char16_t c)
{
    LONG style = Style(hwnd);
    if (IsReadOnly(hwnd) || ((style & ES_NUMBER) && (c < u'0' || c > u'9')))
    {
        return;
    }
    if (style & ES_UPPERCASE)
    {
        c = QChar(c).toUpper().unicode();
    }
    else if (style & ES_LOWERCASE)
    {
        c = QChar(c).toLower().unicode();
    }
    if (!state.typing)
    {
        Remember(state);
    }
    std::u16string text = c == u'\r' ? std::u16string(u"\r\n") : std::u16string(1, c);
    if (Replace(hwnd, state, text, false))
    {
        state.typing = true;
    }
}

void DeleteOne(HWND hwnd, EditState& state, bool forward)
{
    if (IsReadOnly(hwnd))
    {
        return;
    }
    if (state.anchor == state.caret)
    {
        state.caret = forward ? Next(state, state.caret) : Previous(state, state.caret);
        if (state.anchor == state.caret)
        {
            return;
        }
    }
    Replace(hwnd, state, u"", true);
}

void HandleChar(HWND hwnd, EditState& state, WPARAM wParam)
{
    const auto c = static_cast<char16_t>(wParam);
    switch (c)
    {
    case 0x01: // Ctrl+A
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
        if (IsMultiline(hwnd))
        {
            Type(hwnd, state, c);
        }
        return;
    default:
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

void Paint(HWND hwnd, HDC dc, EditState& state)
{
    RECT client;
    GetClientRect(hwnd, &client);
    const bool enabled = IsWindowEnabled(hwnd);
    HBRUSH brush = AskParentColors(
        hwnd, dc, IsReadOnly(hwnd) || !enabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    FillRect(dc, &client, brush);
    const COLORREF text = enabled ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(state.font));
    SaveDC(dc);
    IntersectClipRect(dc, state.format.left, state.format.top, state.format.right,
                      state.format.bottom);
    const bool password = state.password && !IsMultiline(hwnd);
    const int selectionStart = SelectionStart(state);
    const int selectionEnd = SelectionEnd(state);
    const bool showSelection =
        selectionStart != selectionEnd && (state.focused || (Style(hwnd) & ES_NOHIDESEL));
    const int last = std::min(state.layout.LineCount(), state.firstLine + VisibleLines(state) + 1);
    for (int i = state.firstLine; i < last; ++i)
    {
        const EditLayout::Line& line = state.layout.LineAt(i);
        const int x = LineLeft(hwnd, state, i);
        const int y = LineTop(state, i);
        std::u16string shown =
            password ? std::u16string(static_cast<std::size_t>(line.length), state.password)
                     : state.text.substr(static_cast<std::size_t>(line.start),
                                         static_cast<std::size_t>(line.length));
        SetTextColor(dc, text);
        TextOutW(dc, x, y, shown.c_str(), static_cast<int>(shown.size()));
        const int from = std::max(selectionStart, line.start);
        const int to = std::min(selectionEnd, line.start + line.length);
        if (showSelection && from < to)
        {
            RECT selected{x + state.layout.XOf(from), y, x + state.layout.XOf(to),
                          y + state.lineHeight};
            FillRect(dc, &selected, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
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

void ScrollLines(HWND hwnd, EditState& state, int lines)
{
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

// The lines a scroll code moves (EM_SCROLL and the window's own bar).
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
        return track - state.firstLine;
    default:
        return 0;
    }
}

LRESULT CopyLine(HWND hwnd, const EditState& state, WPARAM line, LPARAM buffer)
{
    if (!buffer)
    {
        return 0;
    }
    auto* out = reinterpret_cast<LPWSTR>(buffer);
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
        return (SelectionStart(state) - first.start) +
               (last.start + last.length - SelectionEnd(state));
    }
    if (static_cast<int>(index) > Length(state))
    {
        return 0;
    }
    return state.layout.LineAt(state.layout.LineOf(static_cast<int>(index))).length;
}

LRESULT HandleEditMessage(HWND hwnd, EditState& state, UINT message, WPARAM wParam, LPARAM lParam)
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
        return start > 0xFFFF || end > 0xFFFF ? -1 : MAKELPARAM(start, end);
    }
    case EM_SETSEL:
    {
        const int start = static_cast<int>(wParam);
        const int end = static_cast<int>(lParam);
        if (start == -1)
        {
            state.anchor = state.caret;
        }
        else
        {
            state.anchor = std::clamp(start, 0, Length(state));
            state.caret = end < 0 ? Length(state) : std::min(end, Length(state));
        }
        state.typing = false;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case EM_REPLACESEL:
        Replace(hwnd, state, lParam ? std::u16string_view(reinterpret_cast<LPCWSTR>(lParam)) : u"",
                wParam != 0);
        return 0;
    case EM_GETRECT:
        if (lParam)
        {
            *reinterpret_cast<RECT*>(lParam) = state.format;
        }
        return 0;
    case EM_SETRECT:
    case EM_SETRECTNP:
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
        if (message == EM_SETRECT)
        {
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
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
        ScrollSideways(hwnd, state, static_cast<int>(wParam) * state.averageWidth);
        return TRUE;
    case EM_SCROLLCARET:
        ScrollCaretIntoView(hwnd, state);
        return TRUE;
    case EM_GETMODIFY:
        return state.modified ? TRUE : FALSE;
    case EM_SETMODIFY:
        state.modified = wParam != 0;
        return 0;
    case EM_GETLINECOUNT:
        return IsMultiline(hwnd) ? state.layout.LineCount() : 1;
    case EM_LINEINDEX:
    {
        int line = static_cast<int>(wParam) == -1 ? state.layout.LineOf(state.caret)
                                                  : static_cast<int>(wParam);
        return line >= 0 && line < state.layout.LineCount() ? state.layout.LineAt(line).start : -1;
    }
    case EM_LINELENGTH:
        return LineLength(hwnd, state, wParam);
    case EM_LINEFROMCHAR:
        return state.layout.LineOf(static_cast<int>(wParam) == -1
                                       ? SelectionStart(state)
                                       : std::min(static_cast<int>(wParam), Length(state)));
    case EM_GETLINE:
        return CopyLine(hwnd, state, wParam, lParam);
    case EM_LIMITTEXT:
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
        state.typing = false;
        return 0;
    case EM_GETFIRSTVISIBLELINE:
        return IsMultiline(hwnd) ? state.firstLine : state.layout.PositionAt(0, state.xOffset);
    case EM_SETREADONLY:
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
        Relayout(hwnd, state);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case EM_GETPASSWORDCHAR:
        return state.password;
    case EM_SETMARGINS:
    {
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
        ResetFormat(hwnd, state);
        Relayout(hwnd, state);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case EM_GETMARGINS:
        return MAKELPARAM(static_cast<WORD>(state.leftMargin),
                          static_cast<WORD>(state.rightMargin));
    case EM_POSFROMCHAR:
    {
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
        return MAKELPARAM(static_cast<WORD>(position),
                          static_cast<WORD>(state.layout.LineOf(position)));
    }
    default:
        return 0;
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
        SetCapture(hwnd);
        return 0;
    case WM_LBUTTONDBLCLK:
    {
        int at = PositionAt(hwnd, state, point);
        int start = at;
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
    default:
        return 0;
    }
}
} // namespace

LRESULT EditProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    EditState& state = ControlStateOf<EditState>(hwnd);
    if (message >= EM_GETSEL && message <= EM_CHARFROMPOS)
    {
        return HandleEditMessage(hwnd, state, message, wParam, lParam);
    }
    if (LRESULT result;
        HandlePaintMessage(hwnd, message, wParam, result, [&](HDC dc) { Paint(hwnd, dc, state); }))
    {
        return result;
    }
    switch (message)
    {
    case WM_CREATE:
        state.text = msg::GetWindowTextDirect(hwnd);
        state.password = (Style(hwnd) & ES_PASSWORD) && !IsMultiline(hwnd) ? kDefaultPassword : 0;
        Measure(state);
        ResetFormat(hwnd, state);
        Relayout(hwnd, state);
        UpdateBars(hwnd, state);
        return 0;
    case WM_SETTEXT:
        state.text = lParam ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string();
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
    case WM_GETDLGCODE:
    {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        const auto* asked = reinterpret_cast<const MSG*>(lParam);
        // Without ES_WANTRETURN, Enter stays with the dialog (its default button).
        const bool enter = asked && asked->message == WM_KEYDOWN &&
                           asked->wParam == static_cast<WPARAM>(VK_RETURN);
        if (IsMultiline(hwnd) && !(enter && !(Style(hwnd) & ES_WANTRETURN)))
        {
            code |= DLGC_WANTALLKEYS;
        }
        return code;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        state.focused = message == WM_SETFOCUS;
        state.tracking = false;
        InvalidateRect(hwnd, nullptr, TRUE);
        NotifyParent(hwnd, state.focused ? EN_SETFOCUS : EN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
        return HandleMouse(hwnd, state, message, wParam, lParam);
    case WM_CAPTURECHANGED:
        state.tracking = false;
        return 0;
    case WM_KEYDOWN:
        HandleKey(hwnd, state, wParam);
        return 0;
    case WM_CHAR:
        HandleChar(hwnd, state, wParam);
        return 0;
    case WM_CUT:
        if (!IsReadOnly(hwnd))
        {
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
        return Undo(hwnd, state);
    case WM_VSCROLL:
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
    case WM_MOUSEWHEEL:
        if (IsMultiline(hwnd))
        {
            ScrollLines(hwnd, state,
                        -static_cast<short>(HIWORD(wParam)) / WHEEL_DELTA * kWheelLines);
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}
} // namespace platform::ui::detail
