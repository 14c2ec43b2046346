/*
 * Tests the combo box and the list box through the property interface, on real windows made under
 * the fixture's host. Values are set by property and checked by reading them back, by asking the
 * window directly, or by the events the host has recorded. The failure checks tell two answers
 * apart: CtrlErr_BadArgument for an id or direction the class does not take, and the class's own
 * code for an operation that the list or edit part refuses.
 */
#include "app/ui/controls/CNComboBox.h"
#include "app/ui/controls/CNListBox.h"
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

// CBS_DROPDOWN has an edit part and CBS_DROPDOWNLIST has none, which is what the edit selection
// tests depend on.
const ComboBoxCreateParams kDropDown{CBS_DROPDOWN, 0, 0, 80, 120};
const ComboBoxCreateParams kDropList{CBS_DROPDOWNLIST, 0, 0, 80, 120};
// LBS_NOTIFY is needed for LBN_SELCHANGE to be sent, and LBS_MULTIPLESEL for several items to be
// selected at once.
const ListBoxCreateParams kMultiple{LBS_NOTIFY | LBS_MULTIPLESEL, 100, 0, 100, 80, 12};

// Reads a property and returns its first word. The buffer has four words to leave room for larger
// values, and the -7 shows up in the caller's comparison if nothing was written.
INT Get(CBaseControl* control, INT id)
{
    std::array<INT, 4> value{-7, -7, -7, -7};
    EXPECT_EQ(control->GetProperty(id, value.data(), 0), S_OK) << id;
    return value[0];
}

HRESULT Set(CBaseControl* control, INT id, INT value)
{
    return control->SetProperty(id, &value, 0);
}

// Works out the item width expected of the combo independently of it: the text in the window's
// font plus one average character. The callers add the edges.
int TextWidth(HWND hwnd, const std::u16string& text)
{
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
    SIZE size;
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    TEXTMETRICW metrics;
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return size.cx + metrics.tmAveCharWidth;
}

TEST_F(ControlTest, ComboPropertiesAreTheListsOperations)
{
    CBaseControl* combo = Make(enumCtrlType_ComboBox, &kDropDown);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->SetProperty(enumComboBoxProp_AddItem, u"beta", 0), S_OK);
    EXPECT_EQ(combo->SetProperty(enumComboBoxProp_AddItem, u"alpha", 0), S_OK);
    // Inserting at 0 makes the order zero, beta, alpha, so index 2 below is "alpha" with its 5
    // characters.
    ComboInsertValue first{0, u"zero"};
    EXPECT_EQ(combo->SetProperty(enumComboBoxProp_InsertItem, &first, 0), S_OK);
    EXPECT_EQ(Get(combo, enumComboBoxProp_Count), 3);
    EXPECT_EQ(Set(combo, enumComboBoxProp_CurSel, 2), S_OK);
    EXPECT_EQ(Get(combo, enumComboBoxProp_CurSel), 2);
    // The length lands in the third word; the second stays as it was.
    WCHAR* untouched = reinterpret_cast<WCHAR*>(0x1234);
    ComboItemTextValue length{2, untouched, -1};
    EXPECT_EQ(combo->GetProperty(enumComboBoxProp_ItemTextLength, &length, 0), S_OK);
    EXPECT_EQ(length.nLength, 5);
    EXPECT_EQ(length.pBuffer, untouched);
    WCHAR text[8] = {};
    // The length of 0 passed in does not limit the copy: the whole text is expected back.
    ComboItemTextValue item{2, text, 0};
    EXPECT_EQ(combo->GetProperty(enumComboBoxProp_ItemText, &item, 0), S_OK);
    EXPECT_EQ(std::u16string(text), u"alpha");
    // The edit part's selection.
    SetWindowTextW(combo->GetSafeHwnd(), u"abcdefg");
    // Start and end positions: 2 to 5 selects "cde".
    const INT sel[2] = {2, 5};
    EXPECT_EQ(combo->SetProperty(enumComboBoxProp_EditSel, sel, 0), S_OK);
    INT back[2] = {};
    EXPECT_EQ(combo->GetProperty(enumComboBoxProp_EditSel, back, 0), S_OK);
    EXPECT_EQ(back[0], 2);
    EXPECT_EQ(back[1], 5);
    EXPECT_EQ(Set(combo, enumComboBoxProp_DeleteItem, 0), S_OK);
    EXPECT_EQ(Get(combo, enumComboBoxProp_Count), 2);
    EXPECT_EQ(Get(combo, enumComboBoxProp_DroppedState), 0);
    // The value is null here, which is let through because the last argument is 1.
    EXPECT_EQ(combo->SetProperty(enumComboBoxProp_ResetContent, nullptr, 1), S_OK);
    EXPECT_EQ(Get(combo, enumComboBoxProp_Count), 0);
    // Ids the combo does not have, and directions it does not take.
    INT word = 0;
    for (INT id : {8, 13, 22, 0})
    {
        // The id is added to the message so that a failure tells which entry of the loop it was.
        EXPECT_EQ(combo->SetProperty(id, &word, 0), CtrlErr_BadArgument) << id;
        EXPECT_EQ(combo->GetProperty(id, &word, 0), CtrlErr_BadArgument) << id;
    }
    for (INT id : {2, 9, 10, 12})
    {
        EXPECT_EQ(combo->SetProperty(id, &word, 0), CtrlErr_BadArgument) << id;
    }
    for (INT id : {14, 15, 16, 17, 18, 19, 20, 21})
    {
        EXPECT_EQ(combo->GetProperty(id, &word, 0), CtrlErr_BadArgument) << id;
    }
}

TEST_F(ControlTest, AComboWithoutAnEditPartRefusesAnEditSelection)
{
    CBaseControl* combo = Make(enumCtrlType_ComboBox, &kDropList);
    const INT sel[2] = {0, 1};
    // The property itself is known, so the answer is the combo's own code and not
    // CtrlErr_BadArgument.
    EXPECT_EQ(combo->SetProperty(enumComboBoxProp_EditSel, sel, 0), CtrlErr_ComboBox);
}

TEST_F(ControlTest, TheDroppedListIsAsWideAsItsWidestItem)
{
    auto* combo = static_cast<CNComboBox*>(Make(enumCtrlType_ComboBox, &kDropDown));
    HWND hwnd = combo->GetSafeHwnd();
    // The dropped width includes an edge on both the left and the right.
    const int edges = 2 * GetSystemMetrics(SM_CXEDGE);
    EXPECT_EQ(combo->SetProperty(enumComboBoxProp_ResetContent, nullptr, 1), S_OK);
    // The minimum set is twice the edge: the list itself is never narrower than the combo.
    EXPECT_EQ(SendMessageW(hwnd, CB_GETDROPPEDWIDTH, 0, 0), edges);
    const std::u16string wide = u"A much longer item than the combo";
    EXPECT_EQ(combo->SetProperty(enumComboBoxProp_AddItem, u"short", 0), S_OK);
    EXPECT_EQ(combo->SetProperty(enumComboBoxProp_AddItem, wide.c_str(), 0), S_OK);
    EXPECT_EQ(SendMessageW(hwnd, CB_GETDROPPEDWIDTH, 0, 0), TextWidth(hwnd, wide) + edges);
    INT dropped = 0;
    EXPECT_EQ(combo->GetProperty(enumComboBoxProp_DroppedWidth, &dropped, 0), S_OK);
    EXPECT_EQ(dropped, TextWidth(hwnd, wide) + edges);
    // The widest item gone, the list narrows to the next widest.
    Set(combo, enumComboBoxProp_DeleteItem, 1);
    EXPECT_EQ(SendMessageW(hwnd, CB_GETDROPPEDWIDTH, 0, 0), TextWidth(hwnd, u"short") + edges);
    // A width of the owner's lasts until the items change.
    EXPECT_EQ(Set(combo, enumComboBoxProp_DroppedWidth, 300), S_OK);
    EXPECT_EQ(combo->GetProperty(enumComboBoxProp_DroppedWidth, &dropped, 0), S_OK);
    EXPECT_EQ(dropped, 300);
    // "s" is narrower than "short", so the fall from 300 back to the width of "short" shows that
    // adding an item works the width out anew from the items.
    EXPECT_EQ(combo->SetProperty(enumComboBoxProp_AddItem, u"s", 0), S_OK);
    EXPECT_EQ(SendMessageW(hwnd, CB_GETDROPPEDWIDTH, 0, 0), TextWidth(hwnd, u"short") + edges);
}

TEST_F(ControlTest, TheComboMeasuresEachItemOnceHoweverManyAreAdded)
{
    auto* combo = static_cast<CNComboBox*>(Make(enumCtrlType_ComboBox, &kDropDown));
    // Taken after the creation, so that anything measured while the combo was made does not count.
    const std::size_t before = combo->MeasuredItems();
    for (int i = 0; i < 300; ++i)
    {
        // The texts have 5 to 44 characters and repeat after 40 items, so a count of 300 also
        // shows that equal texts are measured separately.
        const std::u16string text =
            u"item " + std::u16string(static_cast<std::size_t>(i % 40), u'x');
        EXPECT_EQ(combo->SetProperty(enumComboBoxProp_AddItem, text.c_str(), 0), S_OK);
    }
    Set(combo, enumComboBoxProp_DeleteItem, 10);
    // The deletion is included: taking out an item measures none of those that stay.
    EXPECT_EQ(combo->MeasuredItems() - before, 300u);
    // A new font is the one thing that measures them all again.
    LOGFONTW font = *GetDefaultCtrlFont();
    font.lfHeight = 20;
    EXPECT_EQ(combo->SetProperty(enumComboBoxProp_Font, &font, 0), S_OK);
    // One of the 300 items was deleted, so the new font measures 299 and the total is 599.
    EXPECT_EQ(combo->MeasuredItems() - before, 300u + 299u);
}

TEST_F(ControlTest, ListBoxPropertiesAndTheirFailures)
{
    CBaseControl* list = Make(enumCtrlType_ListBox, &kMultiple);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Set(list, enumListBoxProp_Value, 77), S_OK);
    EXPECT_EQ(Get(list, enumListBoxProp_Value), 77);
    for (const char16_t* text : {u"one", u"two", u"three"})
    {
        EXPECT_EQ(list->SetProperty(enumListBoxProp_AddString, text, 0), S_OK);
    }
    // The list is now one, half, two, three. The cast is needed because the same record also
    // serves for reading, where its pointer is a buffer to write to.
    ListBoxTextValue insert{1, const_cast<WCHAR*>(u"half")};
    EXPECT_EQ(list->SetProperty(enumListBoxProp_InsertString, &insert, 0), S_OK);
    // Index 9 lies beyond the three strings and the inserted one, so the insertion fails and the
    // count stays at 4.
    ListBoxTextValue pastTheEnd{9, const_cast<WCHAR*>(u"x")};
    EXPECT_EQ(list->SetProperty(enumListBoxProp_InsertString, &pastTheEnd, 0), CtrlErr_ListBox);
    EXPECT_EQ(Get(list, enumListBoxProp_Count), 4);
    ListBoxItemValue selected{2, 1};
    EXPECT_EQ(list->SetProperty(enumListBoxProp_Sel, &selected, 0), S_OK);
    // Index -1 addresses the whole list, so the selected count below is 4 and not 1.
    ListBoxItemValue all{-1, 1};
    EXPECT_EQ(list->SetProperty(enumListBoxProp_Sel, &all, 0), S_OK);
    EXPECT_EQ(Get(list, enumListBoxProp_SelCount), 4);
    // Starts at -1, so that the 1 found afterwards must have been written by the call.
    ListBoxItemValue state{3, -1};
    EXPECT_EQ(list->GetProperty(enumListBoxProp_Sel, &state, 0), S_OK);
    EXPECT_EQ(state.nValue, 1);
    ListBoxItemValue length{1, -1};
    EXPECT_EQ(list->GetProperty(enumListBoxProp_TextLength, &length, 0), S_OK);
    EXPECT_EQ(length.nValue, 4);
    // With four items, 4 is the first index past the end.
    ListBoxItemValue beyond{4, -1};
    EXPECT_EQ(list->GetProperty(enumListBoxProp_TextLength, &beyond, 0), CtrlErr_ListBox);
    WCHAR text[8] = {};
    ListBoxTextValue read{3, text};
    EXPECT_EQ(list->GetProperty(enumListBoxProp_Text, &read, 0), S_OK);
    EXPECT_EQ(std::u16string(text), u"three");
    EXPECT_EQ(Set(list, enumListBoxProp_DeleteString, 9), CtrlErr_ListBox);
    // The same property that failed for index 9 succeeds for 0, so the failure came from the
    // index.
    EXPECT_EQ(Set(list, enumListBoxProp_DeleteString, 0), S_OK);
    EXPECT_EQ(list->SetProperty(enumListBoxProp_ResetContent, nullptr, 1), S_OK);
    EXPECT_EQ(Get(list, enumListBoxProp_Count), 0);
    INT word = 0;
    for (INT id : {6, 10, 12, 13})
    {
        EXPECT_EQ(list->SetProperty(id, &word, 0), CtrlErr_BadArgument) << id;
    }
    for (INT id : {4, 5, 14, 16, 17, 18, 19, 20})
    {
        EXPECT_EQ(list->GetProperty(id, &word, 0), CtrlErr_BadArgument) << id;
    }
}

TEST_F(ControlTest, AListBoxNeedsTheResourceModuleAndTellsItsSelection)
{
    // The record and the parent are valid here, so the null result comes from the missing module.
    EXPECT_EQ(CreateCtrl(enumCtrlType_ListBox, &kMultiple, m_host.m_hWnd, nullptr), nullptr);
    CBaseControl* list = Make(enumCtrlType_ListBox, &kMultiple);
    EXPECT_EQ(list->SetProperty(enumListBoxProp_AddString, u"one", 0), S_OK);
    ASSERT_TRUE(list->BindNotifyEvent(LBN_SELCHANGE, 21, 0));
    // The click is made of messages sent straight to the list, 3 pixels below its top edge and so
    // on the only item.
    SendMessageW(list->GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 3));
    SendMessageW(list->GetSafeHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(5, 3));
    // Stops the test when nothing arrived, because front() must not be called on an empty
    // container.
    ASSERT_FALSE(m_host.events.empty());
    // The list box reports LBN_SELCHANGE by WM_COMMAND, and the binding turns that into event 21
    // with the list's window handle as its lParam.
    EXPECT_EQ(m_host.events.front(),
              (ControlEvent{21, reinterpret_cast<LPARAM>(list->GetSafeHwnd())}));
}
} // namespace
