/*
 * Exercises the plain edit and the search box from outside, through property ids, window messages
 * and the events the host window records. Small helpers wrap the property calls and the typing,
 * and a table walker tries a box's ids in both directions. The cue tests add a fixture that can
 * make a second edit, so that the focus has somewhere to go. Messages are sent, not posted, so a
 * result can be checked on the next line. Within a test, the steps build on the text, selection
 * and focus left by the ones before.
 */
#include "app/ui/controls/CNEdit.h"
#include "app/ui/controls/CNFindEdit.h"
#include "app/ui/controls/tests/control_host.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"

#include <array>
#include <string>

namespace
{
using namespace platform::ui;
using toolkit::testing::ControlEvent;
using toolkit::testing::ControlTest;

constexpr DWORD kCueCancel = 117; // "Cancel"

struct Pair
{
    INT first;
    INT second;
};

std::u16string TextOf(CBaseControl* control)
{
    // The x makes a missing write show: a control that reported success without touching the
    // buffer would read as "x", not as an empty text.
    WCHAR text[64] = {u'x'};
    CtrlText buffer{text, 64};
    EXPECT_EQ(control->GetProperty(2, &buffer, 0), S_OK);
    return text;
}

void SetText(CBaseControl* control, const char16_t* text)
{
    // The length goes along without the terminator. An empty string still gives a valid pointer
    // with length 0, which is accepted, unlike the null pointer that EditOperationsActOnTheBox
    // expects to be refused.
    CtrlText value{const_cast<WCHAR*>(text), static_cast<INT>(std::u16string_view(text).size())};
    EXPECT_EQ(control->SetProperty(2, &value, 0), S_OK);
}

void Type(HWND edit, std::u16string_view text)
{
    for (char16_t c : text)
    {
        SendMessageW(edit, WM_CHAR, c, 0);
    }
}

INT Word(CBaseControl* control, INT id)
{
    // Four INTs leave room for a property that writes more than one, and -7 shows up if nothing
    // was written.
    std::array<INT, 4> value{-7, -7, -7, -7};
    EXPECT_EQ(control->GetProperty(id, value.data(), 0), S_OK) << id;
    return value[0];
}

// Which ids each box takes in which direction: 0 for those it has (with a
// value that suits them all), 2 for the rest.
struct Direction
{
    INT id;
    HRESULT set;
    HRESULT get;
};

void CheckDirections(CBaseControl* box, const std::vector<Direction>& table)
{
    // All rows act on the same box, get before set, so whatever a set changes is still there for
    // the rows below.
    for (const Direction& d : table)
    {
        // Values that each kind of property can read and write.
        std::array<WCHAR, 64> text{};
        CtrlText buffer{text.data(), 64};
        EditLineTextValue line{0, text.data(), 64};
        std::array<INT, 32> words{};
        // One table can read 25 and the other 24, and what they read is a line of text, so both
        // ids get the line structure.
        void* value = d.id == 2                    ? static_cast<void*>(&buffer)
                      : (d.id == 24 || d.id == 25) ? static_cast<void*>(&line)
                                                   : static_cast<void*>(words.data());
        EXPECT_EQ(box->GetProperty(d.id, value, 0), d.get) << "get " << d.id;
        std::array<WCHAR, 32> input{u'A', 0};
        CtrlText setText{input.data(), 1};
        LOGFONTW font = *GetDefaultCtrlFont();
        // Ids without a case of their own are set from the same words the get above was given, so
        // a property that works both ways gets its own value back.
        const void* setValue = d.id == 2    ? static_cast<const void*>(&setText)
                               : d.id == 3  ? static_cast<const void*>(&font)
                               : d.id == 12 ? static_cast<const void*>(input.data())
                                            : static_cast<const void*>(words.data());
        EXPECT_EQ(box->SetProperty(d.id, setValue, 0), d.set) << "set " << d.id;
    }
}

// Ids 0 and 27 lie just outside the range and must be refused both ways; 22 to 24 lie inside it
// and are refused too.
TEST_F(ControlTest, TheEditNumbersItsPropertiesOneToTwentySix)
{
    CBaseControl* edit =
        MakeWith(enumCtrlType_Edit, EditCreateParams{0, ES_MULTILINE, 0, 0, 120, 60, 0});
    ASSERT_NE(edit, nullptr);
    SetText(edit, u"hello");
    // Undo (20) has nothing to undo right after the text was set.
    CheckDirections(edit,
                    {{1, 2, 0},  {2, 0, 0},       {3, 0, 0},  {4, 0, 0},  {5, 0, 2},  {6, 0, 2},
                     {7, 0, 2},  {8, 0, 2},       {9, 0, 0},  {10, 0, 2}, {11, 0, 0}, {12, 0, 2},
                     {13, 2, 0}, {14, 2, 0},      {15, 2, 0}, {16, 0, 2}, {17, 0, 0}, {18, 0, 2},
                     {19, 2, 0}, {20, 0xB12C, 2}, {21, 0, 2}, {22, 2, 2}, {23, 2, 2}, {24, 2, 2},
                     {25, 2, 0}, {26, 2, 0},      {27, 2, 2}, {0, 2, 2}});
}

// Ids 1 to 15 answer as in the plain edit, but from 16 on the numbering parts: the nothing-to-undo
// code 0xB12C, for one, comes from 19 here and from 20 there. An id above 15 must not be carried
// from one box to the other.
TEST_F(ControlTest, TheSearchBoxNumbersThemItsOwnWay)
{
    CBaseControl* box =
        MakeWith(enumCtrlType_FindEdit, FindEditCreateParams{0, 0, 0, 0, 150, 24, 3});
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetCtrlType(), 7u);
    SetText(box, u"hello");
    CheckDirections(box,
                    {{1, 2, 0},       {2, 0, 0},  {3, 0, 0},  {4, 0, 0},  {5, 0, 2},  {6, 0, 2},
                     {7, 0, 2},       {8, 0, 2},  {9, 0, 0},  {10, 0, 2}, {11, 0, 0}, {12, 0, 2},
                     {13, 2, 0},      {14, 2, 0}, {15, 2, 0}, {16, 0, 0}, {17, 0, 2}, {18, 2, 0},
                     {19, 0xB12C, 2}, {20, 0, 2}, {21, 2, 2}, {24, 2, 0}, {25, 2, 2}, {26, 2, 2}});
}

TEST_F(ControlTest, EditOperationsActOnTheBox)
{
    CBaseControl* edit =
        MakeWith(enumCtrlType_Edit, EditCreateParams{0, ES_MULTILINE, 0, 0, 150, 60, 0});
    SetText(edit, u"hello\r\nworld");
    // Positions 2 to 5 cover "llo", so putting "XY" there leaves "heXY".
    Pair sel{2, 5};
    EXPECT_EQ(edit->SetProperty(enumEditProp_Sel, &sel, 0), S_OK);
    Pair back{};
    EXPECT_EQ(edit->GetProperty(enumEditProp_Sel, &back, 0), S_OK);
    EXPECT_EQ(std::tie(back.first, back.second), std::tie(sel.first, sel.second));
    EXPECT_EQ(edit->SetProperty(enumEditProp_ReplaceSel, u"XY", 0), S_OK);
    EXPECT_EQ(TextOf(edit), u"heXY\r\nworld");
    EXPECT_EQ(Word(edit, enumEditProp_LineCount), 2);
    EditLineIndexValue index{1, -1};
    EXPECT_EQ(edit->GetProperty(enumEditProp_LineIndex, &index, 0), S_OK);
    // "heXY" takes 4 characters and the line break 2, so the second line starts at 6.
    EXPECT_EQ(index.nIndex, 6);
    WCHAR line[16] = {};
    EditLineTextValue second{1, line, 16};
    EXPECT_EQ(edit->GetProperty(enumEditProp_LineText, &second, 0), S_OK);
    EXPECT_EQ(std::u16string(line), u"world");
    EditLineTextValue missing{5, line, 16};
    EXPECT_EQ(edit->GetProperty(enumEditProp_LineText, &missing, 0), CtrlErr_Edit);
    // The replacement cannot be undone; what is typed can.
    EXPECT_EQ(Word(edit, enumEditProp_CanUndo), 0);
    Type(edit->GetSafeHwnd(), u"Z");
    EXPECT_EQ(Word(edit, enumEditProp_CanUndo), 1);
    EXPECT_EQ(edit->SetProperty(enumEditProp_Undo, &sel, 0), S_OK);
    EXPECT_EQ(TextOf(edit), u"heXY\r\nworld");
    const INT limit = 8;
    EXPECT_EQ(edit->SetProperty(enumEditProp_LimitText, &limit, 0), S_OK);
    EXPECT_EQ(Word(edit, enumEditProp_LimitText), 8);
    CtrlText nothing{nullptr, 0};
    EXPECT_EQ(edit->SetProperty(enumEditProp_Text, &nothing, 0), CtrlErr_Edit);
    CtrlText noBuffer{nullptr, 0};
    EXPECT_EQ(edit->GetProperty(enumEditProp_Text, &noBuffer, 0), CtrlErr_Edit);
}

TEST_F(ControlTest, AnEditReportsItsNotificationsAsBoundEvents)
{
    CBaseControl* edit = MakeWith(enumCtrlType_Edit, EditCreateParams{0, 0, 0, 0, 100, 22, 0});
    ASSERT_TRUE(edit->BindNotifyEvent(EN_CHANGE, 300, 0));
    ASSERT_TRUE(edit->BindNotifyEvent(EN_SETFOCUS, 301, 0));
    // The focus comes first and the typing second, so 301 is recorded before 300 although it was
    // bound later.
    SetFocus(edit->GetSafeHwnd());
    Type(edit->GetSafeHwnd(), u"a");
    const auto hwnd = reinterpret_cast<LPARAM>(edit->GetSafeHwnd());
    EXPECT_EQ(m_host.events, (std::vector<ControlEvent>{{301, hwnd}, {300, hwnd}}));
}

class CueTest : public ControlTest
{
protected:
    CBaseControl* MakeCueEdit(DWORD style = 0)
    {
        // With 1 in the last field, the first one names the string that serves as the cue;
        // MakeOther passes 0 in both and gets a plain edit.
        const EditCreateParams record{kCueCancel, style, 0, 0, 120, 22, 1};
        return Make(enumCtrlType_Edit, &record);
    }
    CBaseControl* MakeOther()
    {
        const EditCreateParams record{0, 0, 0, 40, 120, 22, 0};
        return Make(enumCtrlType_Edit, &record);
    }
};

TEST_F(CueTest, TheCueShowsUntilTheFocusAndReadsAsNoText)
{
    CBaseControl* edit = MakeCueEdit();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(Word(edit, enumEditProp_CueShown), 1);
    // While the cue shows it is the window's real text, so reading the window returns it; the
    // control's own text properties are what hide it.
    EXPECT_EQ(GetWindowTextString(edit->GetSafeHwnd()), u"Cancel");
    // The cue is no text of the user's.
    EXPECT_EQ(TextOf(edit), u"");
    EXPECT_EQ(Word(edit, enumEditProp_TextLength), 0);
    SetFocus(edit->GetSafeHwnd());
    EXPECT_EQ(Word(edit, enumEditProp_CueShown), 0);
    EXPECT_EQ(GetWindowTextString(edit->GetSafeHwnd()), u"");
    SetFocus(MakeOther()->GetSafeHwnd());
    EXPECT_EQ(Word(edit, enumEditProp_CueShown), 1);
    EXPECT_EQ(GetWindowTextString(edit->GetSafeHwnd()), u"Cancel");
}

// The cue cannot be told by comparing strings: the same word typed by the user has to survive both
// losing and regaining the focus.
TEST_F(CueTest, TypedTextEqualToTheCueIsKept)
{
    CBaseControl* edit = MakeCueEdit();
    CBaseControl* other = MakeOther();
    SetFocus(edit->GetSafeHwnd());
    Type(edit->GetSafeHwnd(), u"Cancel");
    SetFocus(other->GetSafeHwnd());
    EXPECT_EQ(Word(edit, enumEditProp_CueShown), 0);
    EXPECT_EQ(TextOf(edit), u"Cancel");
    SetFocus(edit->GetSafeHwnd());
    EXPECT_EQ(TextOf(edit), u"Cancel");
    EXPECT_EQ(GetWindowTextString(edit->GetSafeHwnd()), u"Cancel");
}

TEST_F(CueTest, ATextSetFromOutsideReplacesTheCueAndAnEmptyOneBringsItBack)
{
    CBaseControl* edit = MakeCueEdit();
    SetText(edit, u"music");
    EXPECT_EQ(Word(edit, enumEditProp_CueShown), 0);
    EXPECT_EQ(TextOf(edit), u"music");
    SetText(edit, u"");
    EXPECT_EQ(Word(edit, enumEditProp_CueShown), 1);
    EXPECT_EQ(TextOf(edit), u"");
}

TEST_F(CueTest, APasswordWithACueShowsTheCuePlainAndMasksWhatIsTyped)
{
    CBaseControl* edit = MakeCueEdit(ES_PASSWORD);
    CBaseControl* other = MakeOther();
    HWND hwnd = edit->GetSafeHwnd();
    // The window is made without ES_PASSWORD, since masking would hide the cue as well. The mask
    // character is set on focus and taken away, reading as 0, when the box is left empty.
    EXPECT_FALSE(GetWindowLongW(hwnd, GWL_STYLE) & ES_PASSWORD);
    EXPECT_EQ(SendMessageW(hwnd, EM_GETPASSWORDCHAR, 0, 0), 0);
    SetFocus(hwnd);
    EXPECT_EQ(SendMessageW(hwnd, EM_GETPASSWORDCHAR, 0, 0), u'*');
    SetFocus(other->GetSafeHwnd());
    EXPECT_EQ(SendMessageW(hwnd, EM_GETPASSWORDCHAR, 0, 0), 0);
}

TEST_F(CueTest, ACueWithoutTextFailsTheCreation)
{
    const EditCreateParams noCue{9999, 0, 0, 0, 120, 22, 1};
    EXPECT_EQ(Make(enumCtrlType_Edit, &noCue), nullptr);
    EXPECT_EQ(CreateCtrl(enumCtrlType_Edit, &noCue, m_host.m_hWnd, nullptr), nullptr);
}

TEST_F(ControlTest, TheSearchBoxSwitchesItsIconAndClearsOnAClick)
{
    auto* box = static_cast<CNFindEdit*>(
        MakeWith(enumCtrlType_FindEdit, FindEditCreateParams{0, 0, 0, 0, 150, 24, 3}));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->BindNotifyEvent(kFindEditSearchCode, 603, 0));
    HWND hwnd = box->GetSafeHwnd();
    RECT client;
    GetClientRect(hwnd, &client);
    RECT format;
    SendMessageW(hwnd, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    // The text area ends short of the client's right edge by the width of a small icon plus 10;
    // with a 16 pixel icon that is 26.
    EXPECT_EQ(format.right, client.right - (GetSystemMetrics(SM_CXSMICON) + 10));
    const HICON search = box->ShownIcon();
    ASSERT_NE(search, nullptr);
    const RECT icon = box->IconRect();
    const LPARAM onIcon = MAKELPARAM(static_cast<WORD>(icon.left + 3),
                                     static_cast<WORD>((icon.top + icon.bottom) / 2));
    // An empty box: a click on the icon does nothing.
    SendMessageW(hwnd, WM_LBUTTONUP, 0, onIcon);
    EXPECT_TRUE(m_host.events.empty());
    SendMessageW(hwnd, WM_CHAR, u'a', 0);
    SendMessageW(hwnd, WM_KEYUP, 'A', 0);
    EXPECT_NE(box->ShownIcon(), search);
    SendMessageW(hwnd, WM_LBUTTONUP, 0, onIcon);
    EXPECT_EQ(GetWindowTextLengthW(hwnd), 0);
    EXPECT_EQ(box->ShownIcon(), search);
    EXPECT_EQ(m_host.events, (std::vector<ControlEvent>{{603, 0}}));
}

TEST_F(ControlTest, ASearchBoxWithoutItsIconsIsNotMade)
{
    // The record is the one the test above uses with success, so the module must be what makes the
    // creation fail.
    CResModule empty;
    const FindEditCreateParams record{0, 0, 0, 0, 150, 24, 3};
    EXPECT_EQ(CreateCtrl(enumCtrlType_FindEdit, &record, m_host.m_hWnd, &empty), nullptr);
    EXPECT_EQ(CreateCtrl(enumCtrlType_FindEdit, &record, m_host.m_hWnd, nullptr), nullptr);
}
} // namespace
