#pragma once

// Shared by the edit control's own files: its state, and the steps that
// its message groups share (layout and scrolling in edit_view.cpp, changes
// of the text in edit_text.cpp, keyboard and mouse in edit_input.cpp, the
// EM_xxx requests in edit_messages.cpp).

#include "platform/ui/controls/control_util.h"
#include "platform/ui/controls/edit.h"
#include "platform/ui/controls/edit_layout.h"

#include <QFont>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ui::detail::edit
{
constexpr int kDefaultLimit = 30000;
constexpr int kUnlimited = 0x7FFFFFFE;
constexpr int kDefaultMargin = 1;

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

inline LONG Style(HWND hwnd)
{
    return StyleOf(hwnd);
}

inline bool IsMultiline(HWND hwnd)
{
    return (Style(hwnd) & ES_MULTILINE) != 0;
}

inline bool IsReadOnly(HWND hwnd)
{
    return (Style(hwnd) & ES_READONLY) != 0;
}

inline int Length(const EditState& state)
{
    return static_cast<int>(state.text.size());
}

inline int SelectionStart(const EditState& state)
{
    return std::min(state.anchor, state.caret);
}

inline int SelectionEnd(const EditState& state)
{
    return std::max(state.anchor, state.caret);
}

// Layout, scrolling and painting.
QFont FontOf(const EditState& state);
// The line height and average character width of the font.
void Measure(EditState& state);
// The formatting rectangle: the client area within the margins.
void ResetFormat(HWND hwnd, EditState& state);
int FormatWidth(const EditState& state);
int VisibleLines(const EditState& state);
bool Wraps(HWND hwnd);
void Relayout(HWND hwnd, EditState& state);
POINT PointOf(HWND hwnd, const EditState& state, int position);
int PositionAt(HWND hwnd, const EditState& state, POINT point);
void UpdateBars(HWND hwnd, const EditState& state);
void ScrollCaretIntoView(HWND hwnd, EditState& state);
void ScrollLines(HWND hwnd, EditState& state, int lines);
void ScrollSideways(HWND hwnd, EditState& state, int pixels);
// The lines a scroll code moves (EM_SCROLL and the window's own bar).
int LinesFor(const EditState& state, WORD code, int track);
void Paint(HWND hwnd, HDC dc, EditState& state);

// Changes of the text and of the caret.
// After the text changed: the window text follows, the layout too.
void TextChanged(HWND hwnd, EditState& state, bool notify);
// Puts text in place of the selection, within the text limit; false when
// nothing of it fits.
bool Replace(HWND hwnd, EditState& state, std::u16string_view with, bool undoable);
// The caret positions before and after one, stepping over CR LF and
// surrogate pairs, and over a word.
int Previous(const EditState& state, int position);
int Next(const EditState& state, int position);
bool IsWordCharacter(char16_t c);
int WordBefore(const EditState& state, int position);
int WordAfter(const EditState& state, int position);
void MoveTo(HWND hwnd, EditState& state, int position, bool extend);
void Copy(HWND hwnd, const EditState& state);
void Paste(HWND hwnd, EditState& state);
LRESULT Undo(HWND hwnd, EditState& state);
void Type(HWND hwnd, EditState& state, char16_t c);
void DeleteOne(HWND hwnd, EditState& state, bool forward);

// The user's keys, characters and mouse.
void HandleChar(HWND hwnd, EditState& state, WPARAM wParam);
void HandleKey(HWND hwnd, EditState& state, WPARAM key);
// Presses, drags, double clicks (a word), the loss of the mouse, the wheel.
LRESULT HandleMouse(HWND hwnd, EditState& state, UINT message, WPARAM wParam, LPARAM lParam);

// The EM_xxx requests.
LRESULT HandleEditMessage(HWND hwnd, EditState& state, UINT message, WPARAM wParam, LPARAM lParam);
} // namespace platform::ui::detail::edit
