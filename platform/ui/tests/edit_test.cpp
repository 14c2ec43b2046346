/*
 * Drives edit controls through window messages and reads back their text, selection, pixels and
 * the notifications they send to their parent. The messages are sent, not posted, so each step is
 * complete before the next line looks at its result and no message loop is needed. One fixture
 * makes the boxes and reads their state, and the fixtures derived from it run tables of
 * selections, style filters and caret keys. The later tests pass key messages to the dialog
 * handling to see which keys a box keeps. The clipboard tests put their own text on the clipboard
 * or cut it from a box before they rely on it.
 */
#include "platform/ui/application.h"
#include "platform/ui/input.h"
#include "platform/ui/tests/control_fixture.h"
#include "platform/ui/window_object.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

namespace platform::ui
{
namespace
{
using namespace testing_support;

class Edits : public Controls
{
protected:
    // The box has the identifier 5; the tests that add further controls through Make give them
    // others.
    HWND MakeEdit(LONG style, LPCWSTR text = u"", int width = 150, int height = 24)
    {
        return Make(WC_EDITW, text, style, 5, 0, width, height);
    }

    // One place more than the length is reserved for the terminator GetWindowTextW writes, and it
    // is taken off afterwards. For "ab" the buffer has 3 characters and the result 2; an empty box
    // gives an empty string.
    static std::u16string TextOf(HWND edit)
    {
        std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, u'\0');
        GetWindowTextW(edit, text.data(), static_cast<int>(text.size()));
        text.pop_back();
        return text;
    }

    // Reads both ends through pointers, as the message's return value has only 16 bits for each.
    // Equal ends mean that nothing is selected and give the caret's place.
    static std::pair<DWORD, DWORD> Selection(HWND edit)
    {
        DWORD start = 0;
        DWORD end = 0;
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                     reinterpret_cast<LPARAM>(&end));
        return {start, end};
    }

    // Sends characters without key-down messages, so control characters go in the same way as
    // letters: "\b" is a backspace and "\x1A" is Ctrl+Z. Keys without a character, such as Delete
    // or the arrows, need WM_KEYDOWN instead.
    static void Type(HWND edit, std::u16string_view keys)
    {
        for (char16_t c : keys)
        {
            SendMessageW(edit, WM_CHAR, c, 0);
        }
    }

    // Gives the notification codes in the order they were logged, without saying which control
    // sent them; a test with several boxes has to tell them apart by the order of its own steps.
    static std::vector<WORD> Codes()
    {
        std::vector<WORD> codes;
        for (const Command& command : Log().commands)
        {
            codes.push_back(command.code);
        }
        return codes;
    }
};

// The ends as they are sent with EM_SETSEL and the ends expected back. The name becomes part of
// the test's name, so it may hold only letters, digits and underscores; the other case types here
// follow the same rule.
struct SelectionCase
{
    const char* name;
    int start;
    int end;
    DWORD expectedStart;
    DWORD expectedEnd;
};

class EditSelections : public Edits, public testing::WithParamInterface<SelectionCase>
{
};

TEST_P(EditSelections, AreKeptInOrderAndWithinTheText)
{
    const SelectionCase& c = GetParam();
    HWND edit = MakeEdit(ES_AUTOHSCROLL, u"abcdefgh");
    // Puts the caret at 4 first, so that the case with a start of -1 has a known place to keep: it
    // drops the selection and leaves 4, 4.
    SendMessageW(edit, EM_SETSEL, 4, 4);
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(c.start), c.end);
    EXPECT_EQ(Selection(edit), std::make_pair(c.expectedStart, c.expectedEnd));
    // With null pointers the same range comes back packed into the return value, which the box
    // must also support.
    EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), MAKELPARAM(c.expectedStart, c.expectedEnd));
}

// The text has 8 characters. An end of -1 stands for the end of the text and 100 is cut to it, so
// both give 8; the backward range 5, 2 comes back as 2, 5.
INSTANTIATE_TEST_SUITE_P(
    Ranges, EditSelections,
    testing::Values(SelectionCase{"Forward", 2, 5, 2, 5}, SelectionCase{"Backward", 5, 2, 2, 5},
                    SelectionCase{"All", 0, -1, 0, 8}, SelectionCase{"PastTheEnd", 3, 100, 3, 8},
                    SelectionCase{"NoneKeepsTheCaret", -1, 0, 4, 4}),
    [](const testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

TEST_F(Edits, TypingIsReportedAndUndoneAsOneStep)
{
    HWND edit = MakeEdit(ES_AUTOHSCROLL);
    // Three letters and a backspace are four keys, and each brings EN_UPDATE and EN_CHANGE: 8
    // codes in all.
    Type(edit, u"abc\b");
    EXPECT_EQ(TextOf(edit), u"ab");
    EXPECT_EQ(Codes().size(), 8u) << "an update and a change per key";
    EXPECT_TRUE(SendMessageW(edit, EM_GETMODIFY, 0, 0));
    EXPECT_TRUE(SendMessageW(edit, EM_CANUNDO, 0, 0));
    Type(edit, u"\x1A"); // Ctrl+Z
    EXPECT_EQ(TextOf(edit), u"abc") << "the backspace was its own step";
    // The undo just done is itself what can be undone, so a second undo works as a redo and takes
    // the text back to "ab".
    SendMessageW(edit, EM_UNDO, 0, 0);
    EXPECT_EQ(TextOf(edit), u"ab") << "undoing the undo";
    // Sets the caret at the end, so the new letters follow "ab" and a single undo has to remove
    // both of them.
    SendMessageW(edit, EM_SETSEL, 2, 2);
    Type(edit, u"cd");
    SendMessageW(edit, EM_UNDO, 0, 0);
    EXPECT_EQ(TextOf(edit), u"ab") << "the typing run as one step";
    SendMessageW(edit, EM_EMPTYUNDOBUFFER, 0, 0);
    EXPECT_FALSE(SendMessageW(edit, EM_CANUNDO, 0, 0));
    EXPECT_FALSE(SendMessageW(edit, EM_UNDO, 0, 0));
}

TEST_F(Edits, TheTextLimitStopsTypingAndSaysSo)
{
    HWND edit = MakeEdit(ES_AUTOHSCROLL);
    // The limit a box starts with before anyone sets one.
    EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 30000);
    SendMessageW(edit, EM_LIMITTEXT, 3, 0);
    // The fourth letter meets the limit of 3: it is dropped and reported once with EN_MAXTEXT,
    // while the three before it go in.
    Type(edit, u"abcd");
    EXPECT_EQ(TextOf(edit), u"abc");
    const std::vector<WORD> codes = Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), EN_MAXTEXT), 1);
    // Selects the "b". The box is full, but the typed letter takes the place of the selected one,
    // so the length stays at 3.
    SendMessageW(edit, EM_SETSEL, 1, 2);
    Type(edit, u"X");
    EXPECT_EQ(TextOf(edit), u"aXc") << "a replaced character makes room";
    SetWindowTextW(edit, u"longer than the limit");
    EXPECT_EQ(TextOf(edit), u"longer than the limit") << "the owner's text is not cut";
}

// The style is added to ES_AUTOHSCROLL, and the typed text goes in one character at a time, so the
// filters act on single keys.
struct FilterCase
{
    const char* name;
    LONG style;
    std::u16string typed;
    std::u16string expected;
};

class EditFilters : public Edits, public testing::WithParamInterface<FilterCase>
{
};

TEST_P(EditFilters, ShapeWhatIsTyped)
{
    const FilterCase& c = GetParam();
    HWND edit = MakeEdit(ES_AUTOHSCROLL | c.style);
    Type(edit, c.typed);
    EXPECT_EQ(TextOf(edit), c.expected);
}

// Characters a filter refuses are left out without stopping the ones that follow: "1a2-3" gives
// "123". The case styles convert instead of refusing. In a multi-line box a typed "\r" is stored
// as the pair CR LF, while a box of one line drops it.
INSTANTIATE_TEST_SUITE_P(
    Styles, EditFilters,
    testing::Values(FilterCase{"Numbers", ES_NUMBER, u"1a2-3", u"123"},
                    FilterCase{"Upper", ES_UPPERCASE, u"aBc", u"ABC"},
                    FilterCase{"Lower", ES_LOWERCASE, u"aBc", u"abc"},
                    FilterCase{"ReadOnly", ES_READONLY, u"abc", u""},
                    FilterCase{"SingleLineTakesNoBreaksOrTabs", 0, u"a\rb\tc", u"abc"},
                    FilterCase{"MultiLineTakesBoth", ES_MULTILINE, u"a\rb\tc", u"a\r\nb\tc"}),
    [](const testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

TEST_F(Edits, ReadOnlyRefusesTheUserButNotTheOwner)
{
    HWND edit = MakeEdit(ES_AUTOHSCROLL, u"fixed");
    EXPECT_TRUE(SendMessageW(edit, EM_SETREADONLY, TRUE, 0));
    EXPECT_TRUE(GetWindowLongW(edit, GWL_STYLE) & ES_READONLY);
    // Everything is selected so that the clear and the Delete key would have something to remove;
    // with an empty selection at the end the check would prove nothing.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_CLEAR, 0, 0);
    SendMessageW(edit, WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_EQ(TextOf(edit), u"fixed");
    // The selection made above still covers the whole text, so the owner's call replaces all of
    // it. The caret ends up behind the new text, which is why the "!" typed later is appended.
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"owner"));
    EXPECT_EQ(TextOf(edit), u"owner");
    SendMessageW(edit, EM_SETREADONLY, FALSE, 0);
    Type(edit, u"!");
    EXPECT_EQ(TextOf(edit), u"owner!");
}

TEST_F(Edits, APasswordIsShownMaskedAndNeverCopied)
{
    HWND edit = MakeEdit(ES_AUTOHSCROLL | ES_PASSWORD, u"secret");
    EXPECT_EQ(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0), u'*');
    // A known text on the clipboard shows that the refused copy left it untouched, and did not put
    // the mask or an empty string there.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_COPY, 0, 0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QImage masked = RenderWindow(m_parent);
    // A mask character of 0 takes the password style away as well. The selection stays, so the
    // copy below needs no new EM_SETSEL to get the whole word.
    SendMessageW(edit, EM_SETPASSWORDCHAR, 0, 0);
    EXPECT_FALSE(GetWindowLongW(edit, GWL_STYLE) & ES_PASSWORD);
    EXPECT_NE(RenderWindow(m_parent), masked) << "the letters show once the mask is gone";
    SendMessageW(edit, WM_COPY, 0, 0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("secret"));
}

TEST_F(Edits, CutAndPasteGoThroughTheClipboard)
{
    HWND edit = MakeEdit(ES_AUTOHSCROLL, u"hello world");
    SendMessageW(edit, EM_SETSEL, 0, 5);
    SendMessageW(edit, WM_CUT, 0, 0);
    EXPECT_EQ(TextOf(edit), u" world");
    // After the cut, " world" has 6 characters, so 6 is the end of the text and the paste is
    // appended there.
    SendMessageW(edit, EM_SETSEL, 6, 6);
    SendMessageW(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(TextOf(edit), u" worldhello");
    QGuiApplication::clipboard()->setText(QStringLiteral("one\ntwo"));
    SendMessageW(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(TextOf(edit), u" worldhelloone") << "one line pastes up to its first break";
    // The paste is taken back as one step, leaving what was there before it.
    SendMessageW(edit, EM_UNDO, 0, 0);
    EXPECT_EQ(TextOf(edit), u" worldhello");

    HWND lines = Make(WC_EDITW, u"", ES_MULTILINE, 6, 40, 150, 60);
    // The clipboard still holds "one\ntwo" from above. A multi-line box takes both lines and turns
    // the single line feed into CR LF.
    SendMessageW(lines, WM_PASTE, 0, 0);
    EXPECT_EQ(TextOf(lines), u"one\r\ntwo") << "breaks become CR LF";
}

TEST_F(Edits, LinesAreCountedIndexedAndCopied)
{
    HWND edit = MakeEdit(ES_MULTILINE | ES_AUTOHSCROLL, u"one\r\ntwo\r\nthree", 150, 60);
    RunSteps(edit, {
                       {"lines", EM_GETLINECOUNT, 0, 0, 3},
                       {"second line", EM_LINEINDEX, 1, 0, 5},
                       {"third line", EM_LINEINDEX, 2, 0, 10},
                       {"no such line", EM_LINEINDEX, 3, 0, -1},
                       {"length of the line holding a character", EM_LINELENGTH, 5, 0, 3},
                       {"length of the last line", EM_LINELENGTH, 12, 0, 5},
                       {"inside a line break", EM_LINEFROMCHAR, 9, 0, 1},
                       {"a line's first character", EM_LINEFROMCHAR, 10, 0, 2},
                   });
    WCHAR buffer[8] = {3}; // the buffer's size stands in its first character
    EXPECT_EQ(SendMessageW(edit, EM_GETLINE, 2, reinterpret_cast<LPARAM>(buffer)), 3);
    // EM_GETLINE writes no terminator, so the string is built from the returned count. With room
    // for 3 characters, "three" is cut to "thr".
    EXPECT_EQ(std::u16string(buffer, 3), u"thr");
    // The size has to be written anew before another call, since the text just fetched has
    // overwritten it.
    buffer[0] = 8;
    EXPECT_EQ(SendMessageW(edit, EM_GETLINE, 1, reinterpret_cast<LPARAM>(buffer)), 3);
    EXPECT_EQ(std::u16string(buffer, 3), u"two");
    EXPECT_EQ(SendMessageW(edit, EM_GETLINE, 7, reinterpret_cast<LPARAM>(buffer)), 0);
    HWND single = Make(WC_EDITW, u"alone", ES_AUTOHSCROLL, 6, 60);
    EXPECT_EQ(SendMessageW(single, EM_GETLINECOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessageW(single, EM_LINESCROLL, 0, 1), FALSE)
        << "one line does not scroll by lines";
}

TEST_F(Edits, SettingTheTextIsReportedForOneLineOnly)
{
    HWND single = MakeEdit(ES_AUTOHSCROLL);
    HWND multi = Make(WC_EDITW, u"", ES_MULTILINE, 6, 40, 150, 60);
    // The typed letter sets the modified flag and leaves something to undo, so the checks below
    // show that setting the text clears both. It also accounts for the first pair of codes; the
    // second comes from setting the text of the single line, and the multi-line box adds none.
    Type(single, u"x");
    SetWindowTextW(single, u"set");
    SetWindowTextW(multi, u"set");
    EXPECT_EQ(Codes(), (std::vector<WORD>{EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE}));
    EXPECT_FALSE(SendMessageW(single, EM_GETMODIFY, 0, 0));
    EXPECT_FALSE(SendMessageW(single, EM_CANUNDO, 0, 0));
    EXPECT_EQ(Selection(single), std::make_pair(DWORD{0}, DWORD{0}));
}

TEST_F(Edits, AMultiLineBoxWrapsUnlessItScrollsSideways)
{
    const LPCWSTR text = u"a long line of words that cannot fit in a narrow box";
    HWND wrapping = Make(WC_EDITW, text, ES_MULTILINE, 1, 0, 80, 100);
    HWND scrolling = Make(WC_EDITW, text, ES_MULTILINE | ES_AUTOHSCROLL, 2, 100, 80, 100);
    // The exact number of lines depends on the font, so only a lower bound is checked.
    EXPECT_GT(SendMessageW(wrapping, EM_GETLINECOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(scrolling, EM_GETLINECOUNT, 0, 0), 1);
    // Every wrapped line starts where the one before it ended.
    const LRESULT lines = SendMessageW(wrapping, EM_GETLINECOUNT, 0, 0);
    // Walks through the wrapped lines, where covered is the sum of the lengths so far. It serves
    // as the start expected for the next line and as the character index that EM_LINELENGTH asks
    // for. Wrapping adds no characters, so the sum must end at the length of the text, with the
    // blanks at the wraps counted too.
    LRESULT covered = 0;
    for (LRESULT line = 0; line < lines; ++line)
    {
        EXPECT_EQ(SendMessageW(wrapping, EM_LINEINDEX, static_cast<WPARAM>(line), 0), covered);
        covered += SendMessageW(wrapping, EM_LINELENGTH, static_cast<WPARAM>(covered), 0);
    }
    EXPECT_EQ(covered, static_cast<LRESULT>(std::u16string_view(text).size()));
}

TEST_F(Edits, TheMouseSetsTheCaretAndDragsTheSelection)
{
    HWND edit = MakeEdit(ES_AUTOHSCROLL, u"one two three");
    // The position comes back with x in the low word and y in the high one, just as mouse messages
    // carry it. It can therefore be passed on as their lParam, and the test needs no pixel values
    // that depend on the font.
    const LRESULT third = SendMessageW(edit, EM_POSFROMCHAR, 3, 0);
    const LRESULT sixth = SendMessageW(edit, EM_POSFROMCHAR, 6, 0);
    EXPECT_LT(LOWORD(third), LOWORD(sixth));
    EXPECT_EQ(LOWORD(SendMessageW(edit, EM_CHARFROMPOS, 0, third)), 3);
    SendMessageW(edit, WM_LBUTTONDOWN, MK_LBUTTON, third);
    EXPECT_EQ(GetFocus(), edit);
    SendMessageW(edit, WM_MOUSEMOVE, MK_LBUTTON, sixth);
    SendMessageW(edit, WM_LBUTTONUP, 0, sixth);
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{3}, DWORD{6}));
    // The box must not keep the mouse after the button is released.
    EXPECT_EQ(GetCapture(), nullptr);
    // Index 6 is the last letter of "two", which covers 4 to 6, so the double click selects from 4
    // up to 7.
    SendMessageW(edit, WM_LBUTTONDBLCLK, MK_LBUTTON, sixth);
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{4}, DWORD{7})) << "the word under the mouse";
    EXPECT_EQ(SendMessageW(edit, EM_POSFROMCHAR, 99, 0), -1);
    // Moving the caret and selecting are not changes to the text; the only notification is the
    // focus taken by the first click.
    EXPECT_EQ(Codes(), (std::vector<WORD>{EN_SETFOCUS}));
}

// The caret expected after one key; the test checks it as both ends of the selection, so a key
// without Shift must leave nothing selected.
struct KeyCase
{
    const char* name;
    int key;
    DWORD caret;
};

class EditKeys : public Edits, public testing::WithParamInterface<KeyCase>
{
};

TEST_P(EditKeys, MoveTheCaret)
{
    const KeyCase& c = GetParam();
    HWND edit = MakeEdit(ES_MULTILINE | ES_AUTOHSCROLL, u"ab\r\ncdef\r\ng", 150, 60);
    // The lines start at 0, 4 and 10, so the caret stands on the middle line in column 1. Up goes
    // to column 1 of "ab", which is 1. Down reaches column 1 of "g", which is its end, 10 + 1 =
    // 11.
    SendMessageW(edit, EM_SETSEL, 5, 5); // between "c" and "d"
    SendMessageW(edit, WM_KEYDOWN, static_cast<WPARAM>(c.key), 0);
    EXPECT_EQ(Selection(edit), std::make_pair(c.caret, c.caret));
}

INSTANTIATE_TEST_SUITE_P(Moves, EditKeys,
                         testing::Values(KeyCase{"Left", VK_LEFT, 4}, KeyCase{"Right", VK_RIGHT, 6},
                                         KeyCase{"Home", VK_HOME, 4}, KeyCase{"End", VK_END, 8},
                                         KeyCase{"UpKeepsTheColumn", VK_UP, 1},
                                         KeyCase{"DownStopsAtTheShortLine", VK_DOWN, 11}),
                         [](const testing::TestParamInfo<KeyCase>& info)
                         { return info.param.name; });

TEST_F(Edits, LeftOverALineBreakSkipsItWhole)
{
    HWND edit = MakeEdit(ES_MULTILINE, u"ab\r\ncd", 150, 60);
    // Index 4 is just before the "c". One step to the left must pass both characters of the break
    // and stop at 2, as a caret at 3 would split the pair.
    SendMessageW(edit, EM_SETSEL, 4, 4);
    SendMessageW(edit, WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{2}, DWORD{2}));
    // Delete treats the break as one unit too: removing only the CR would leave a lone line feed
    // in the text.
    SendMessageW(edit, WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_EQ(TextOf(edit), u"abcd");
}

TEST_F(Edits, EnterStaysWithTheDialogWithoutWantReturnAndEscapeAlways)
{
    HWND single = MakeEdit(ES_AUTOHSCROLL);
    HWND multi = Make(WC_EDITW, u"", ES_MULTILINE, 6, 40, 150, 60);
    HWND wants = Make(WC_EDITW, u"", ES_MULTILINE | ES_WANTRETURN, 7, 100, 150, 60);
    // WM_GETDLGCODE gets the pending message in its lParam, which lets a box answer differently
    // for each key instead of claiming all of them or none.
    MSG key{};
    key.message = WM_KEYDOWN;
    auto code = [&](HWND edit, WPARAM pressed)
    {
        key.wParam = pressed;
        return SendMessageW(edit, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(&key));
    };
    EXPECT_FALSE(code(single, VK_RETURN) & DLGC_WANTALLKEYS);
    EXPECT_FALSE(code(multi, VK_RETURN) & DLGC_WANTALLKEYS);
    EXPECT_TRUE(code(wants, VK_RETURN) & DLGC_WANTALLKEYS);
    EXPECT_TRUE(code(multi, 'A') & DLGC_WANTALLKEYS);
    for (HWND edit : {single, multi, wants})
    {
        EXPECT_FALSE(code(edit, VK_ESCAPE) & DLGC_WANTALLKEYS);
    }
    // Tells the dialog that the box understands EM_SETSEL, a sign it can use to select the text
    // when tabbing into the box.
    EXPECT_TRUE(code(single, VK_RETURN) & DLGC_HASSETSEL);
}

// Enter in a dialog presses the focused push button, else the default one;
// a box that wants Enter keeps it, and without a button to press the key
// goes on to the focus.
TEST_F(Edits, EnterPressesTheFocusedOrTheDefaultButton)
{
    HWND plain = Make(WC_BUTTONW, u"plain", WS_TABSTOP | BS_PUSHBUTTON, 1, 0);
    HWND byDefault = Make(WC_BUTTONW, u"default", WS_TABSTOP | BS_DEFPUSHBUTTON, 2, 30);
    HWND edit = Make(WC_EDITW, u"text", WS_TABSTOP | ES_AUTOHSCROLL, 3, 60);
    HWND wants = Make(WC_EDITW, u"", WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN, 4, 90, 100, 40);
    struct Case
    {
        HWND focus;
        BOOL used;
        std::vector<Command> commands;
    };
    // A focused push button is pressed itself, and from the one-line box Enter goes to the default
    // button, identifier 2. For the box with ES_WANTRETURN the dialog reports the message as not
    // used and nothing is clicked.
    const Case cases[] = {{plain, TRUE, {{1, BN_CLICKED}}},
                          {edit, TRUE, {{2, BN_CLICKED}}},
                          {byDefault, TRUE, {{2, BN_CLICKED}}},
                          {wants, FALSE, {}}};
    for (const Case& c : cases)
    {
        SetFocus(c.focus);
        // Cleared after the focus is set, so that what moving the focus logs does not count for
        // the case.
        Log().commands.clear();
        MSG enter{};
        enter.hwnd = c.focus;
        enter.message = WM_KEYDOWN;
        enter.wParam = VK_RETURN;
        EXPECT_EQ(IsDialogMessageW(m_parent, &enter), c.used);
        std::vector<Command> clicks;
        for (const Command& command : Log().commands)
        {
            // Only the clicks matter here; other notifications, such as those about the focus, are
            // passed over.
            if (command.code == BN_CLICKED)
            {
                clicks.push_back(command);
            }
        }
        EXPECT_EQ(clicks, c.commands);
    }
    // With the default button gone, Enter in the one-line box has nothing to press, and the dialog
    // must leave the message to its caller.
    DestroyWindow(byDefault);
    SetFocus(edit);
    MSG enter{};
    enter.hwnd = edit;
    enter.message = WM_KEYDOWN;
    enter.wParam = VK_RETURN;
    EXPECT_FALSE(IsDialogMessageW(m_parent, &enter)) << "no default button: the box has it";
}

TEST_F(Edits, TabReachesTheNextBoxAndSelectsItsTextButStaysInAMultiLineBox)
{
    HWND button = Make(WC_BUTTONW, u"ok", WS_TABSTOP, 1, 0);
    HWND edit = Make(WC_EDITW, u"text", WS_TABSTOP | ES_AUTOHSCROLL, 2, 30);
    HWND lines = Make(WC_EDITW, u"", WS_TABSTOP | ES_MULTILINE, 3, 60, 100, 60);
    SetFocus(button);
    MSG tab{};
    tab.hwnd = button;
    tab.message = WM_KEYDOWN;
    tab.wParam = VK_TAB;
    EXPECT_TRUE(IsDialogMessageW(m_parent, &tab));
    EXPECT_EQ(GetFocus(), edit);
    // Arriving by Tab selects the whole text, all 4 characters, so typing would replace it.
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{0}, DWORD{4}));
    // The same message is used again with only its window changed, as each Tab has to come from
    // the control that now has the focus.
    tab.hwnd = edit;
    EXPECT_TRUE(IsDialogMessageW(m_parent, &tab));
    EXPECT_EQ(GetFocus(), lines);
    tab.hwnd = lines;
    EXPECT_FALSE(IsDialogMessageW(m_parent, &tab)) << "the box takes the Tab itself";
}

// Tab never rests where nothing shows the focus: it passes over a tab stop
// that holds tab stops (a panel hosting a button) to what it holds, and
// goes on from the text box inside a combo box as from the combo box.
TEST_F(Edits, TabPassesOverAPanelToItsButtonAndOnFromAComboBoxsText)
{
    HWND combo = Make(WC_COMBOBOXW, u"", WS_TABSTOP | CBS_DROPDOWN, 1, 0);
    HWND panel = Make(u"Static", u"", WS_TABSTOP, 2, 30, 100, 40);
    // The button is a child of the panel, not of the dialog's own window, so the search has to go
    // down into the panel to find it.
    HWND button = CreateWindowExW(0, WC_BUTTONW, u"ok", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0,
                                  80, 24, panel, reinterpret_cast<HMENU>(3), nullptr, nullptr);
    // The first child of the combo box is its text box, the window that really gets the focus. It
    // is not a direct child of the dialog, so the search has to start from the combo box that
    // holds it.
    HWND text = GetWindow(combo, GW_CHILD);
    ASSERT_TRUE(text);
    EXPECT_EQ(GetNextDlgTabItem(m_parent, nullptr, FALSE), combo);
    EXPECT_EQ(GetNextDlgTabItem(m_parent, text, FALSE), button);
    // The button is the last stop, so the search wraps round to the first.
    EXPECT_EQ(GetNextDlgTabItem(m_parent, button, FALSE), combo);
    SetFocus(text);
    MSG tab{};
    tab.hwnd = text;
    tab.message = WM_KEYDOWN;
    tab.wParam = VK_TAB;
    EXPECT_TRUE(IsDialogMessageW(m_parent, &tab));
    EXPECT_EQ(GetFocus(), button);
}

TEST_F(Edits, TheFormattingRectangleNarrowsTheText)
{
    HWND edit = MakeEdit(ES_MULTILINE, u"text", 150, 24);
    RECT format;
    SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    RECT narrower = format;
    // Only the right edge is moved, so reading the rectangle back shows that the box keeps exactly
    // what it was given.
    narrower.right -= 26;
    SendMessageW(edit, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&narrower));
    SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    EXPECT_EQ(format, narrower);
    // A real change of size, from 150 to 160 wide, drops the rectangle that was set. SWP_NOMOVE
    // makes the two zeros count for nothing.
    SetWindowPos(edit, nullptr, 0, 0, 160, 24, SWP_NOMOVE | SWP_NOZORDER);
    SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    EXPECT_EQ(format.right, 160 - 1) << "a new size gives the whole box back";
}

TEST_F(Edits, TheSelectionIsDrawnInTheHighlightColoursWhileFocused)
{
    // Wide letters make the selected area broad enough to cross much of the scanned row.
    HWND edit = MakeEdit(ES_AUTOHSCROLL, u"WWWWWWWW");
    SendMessageW(edit, EM_SETSEL, 0, -1);
    auto highlighted = [&]
    {
        QImage image = RenderWindow(m_parent);
        int count = 0;
        // Counts the pixels of one row through the text that have exactly the highlight colour.
        // Pixels covered by letters do not match, so the check further down asks for more than 20
        // and not for a full width that would depend on the font.
        for (int x = 10; x < 160; ++x)
        {
            count += image.pixelColor(x, 8) == QColor(0x33, 0x99, 0xFF);
        }
        return count;
    };
    EXPECT_EQ(highlighted(), 0) << "hidden without the focus";
    SetFocus(edit);
    EXPECT_GT(highlighted(), 20);
}
} // namespace
} // namespace platform::ui
