// Changes of the edit control's text (replacing the selection, typing,
// deleting, undo, the clipboard) and moves of its caret.

#include "platform/msg/windows.h"
#include "platform/ui/controls/edit_internal.h"

#include <QChar>
#include <QClipboard>
#include <QGuiApplication>

namespace platform::ui::detail::edit
{
namespace
{
// Carries out the changes to the text, keeps one undo snapshot, and steps the caret by characters
// and words. Typing, pasting and deleting all end in Replace, which applies the limit, swaps the
// selection for the new text and calls TextChanged to bring the window text, layout and scrolling
// into line before the parent is told. A snapshot has to be taken before the text changes. The
// typing flag joins consecutive characters into one undo step, and a caret move or another kind of
// edit ends that run.
void Remember(EditState& state)
{
    state.undo = Snapshot{state.text, state.anchor, state.caret};
}

std::u16string SelectedText(const EditState& state)
{
    return state.text.substr(static_cast<std::size_t>(SelectionStart(state)),
                             static_cast<std::size_t>(SelectionEnd(state) - SelectionStart(state)));
}
} // namespace

// The order matters: the layout still describes the old text until Relayout has run, so the caret
// is scrolled to afterwards. The parent is told last, and can then read the new text from its
// notification handler.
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

bool Replace(HWND hwnd, EditState& state, std::u16string_view with, bool undoable)
{
    const int start = SelectionStart(state);
    const int end = SelectionEnd(state);
    // The selection's characters are freed before counting. With a limit of 10, a length of 8 and
    // 3 selected, room is 5, so only the first 5 of 7 new characters go in. Room is negative when
    // the text is already over the limit.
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
    // The result is built in a copy, so that a refusal below leaves the state as it was.
    std::u16string next = state.text;
    next.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), with);
    // A line without sideways scrolling takes no more than it can show.
    if (!IsMultiline(hwnd) && !(Style(hwnd) & ES_AUTOHSCROLL))
    {
        EditLayout trial;
        trial.Build(next, FontOf(state), false, false, FormatWidth(state), state.password);
        // Only an insertion is refused for width; a deletion goes through even if the remaining
        // text is still too wide.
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
    // The selection collapses behind the inserted text: 3 characters put in at 4 leave the caret
    // at 7.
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
    // With "a", CR LF, "b", stepping back from 3 gives 1, never 2 between the CR and the LF. Next
    // makes the same jump from 1 to 3.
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

// Symbols such as + count as part of a word, while an underscore is punctuation to Qt and splits
// one.
bool IsWordCharacter(char16_t c)
{
    return !QChar(c).isSpace() && !QChar(c).isPunct();
}

// Skips the gap first and then the word, ending on a word's first character: in "one two", 7 gives
// 4 and 4 gives 0.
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

// Skips the rest of the word and then the gap, so it lands on the start of the next word: in "one
// two", 0 gives 4.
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

// Out of range positions are clamped, so callers may pass any value. Without extend the anchor
// follows and the selection is dropped.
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
        // Only the part before the first line break is taken. If there is none, the search gives
        // npos and the whole text is kept.
        text = text.substr(0, text.find_first_of(u"\r\n"));
    }
    else
    {
        std::u16string lines;
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            // A lone LF gets a CR before it, while an existing CR LF passes unchanged, so that
            // Enter and pasted text break lines the same way.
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
    // The text is moved out of the old snapshot, so the present state must have been copied
    // beforehand; it then becomes the new snapshot.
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
    // The snapshot is taken here, at the start of a run, and Replace is told not to take its own.
    // Typing "abc" after a caret move thus leaves one snapshot from before the "a", and one undo
    // removes all three.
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
        // With nothing selected, one step is selected first and Replace then removes it, so a CR
        // LF or a surrogate pair goes as a whole. At either end of the text the step is empty and
        // nothing changes.
        state.caret = forward ? Next(state, state.caret) : Previous(state, state.caret);
        if (state.anchor == state.caret)
        {
            return;
        }
    }
    Replace(hwnd, state, u"", true);
}
} // namespace platform::ui::detail::edit
