/*
 * Drives a tree view control with window messages and compares its answers, row layout and drawn
 * parts with expected values. The fixture makes a popup parent with the tree as its child, and the
 * tree's notifications reach ParentProcedure, which stores them in the one record that Parent()
 * hands out. Tests read that record back and can set its refuse code to turn a request down.
 * Record and refusal last until SetUp or the test itself resets them, so a test clears the record
 * just before the step it wants to watch.
 */
#include "platform/ui/application.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"
#include "platform/ui/theme.h"

#include <QImage>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace platform::ui::tree_view_tests
{
namespace
{
struct Told
{
    UINT code;
    UINT action;
    HTREEITEM oldItem;
    HTREEITEM newItem;
};

struct TreeParent
{
    std::vector<Told> told;
    // The parent answers TRUE to this one code and FALSE to the others. Zero refuses none of the
    // tree's requests, since notification codes are negative numbers kept in an unsigned type.
    UINT refuse = 0;
};

TreeParent& Parent()
{
    static TreeParent parent;
    return parent;
}

LRESULT ParentProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_NOTIFY)
    {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    Told told{header->code, 0, nullptr, nullptr};
    // Codes count downwards from TVN_FIRST, so as unsigned values the tree view's own hundred lie
    // at or just below it. NM_CLICK, which is -2, is larger and fails the first comparison, so it
    // is not read as the longer structure. TVN_KEYDOWN lies inside the range but comes with a
    // different structure, hence its exclusion.
    if (header->code <= TVN_FIRST && header->code > TVN_FIRST - 100 && header->code != TVN_KEYDOWN)
    {
        const auto* tree = reinterpret_cast<const NMTREEVIEWW*>(lParam);
        told.action = tree->action;
        told.oldItem = tree->itemOld.hItem;
        told.newItem = tree->itemNew.hItem;
    }
    Parent().told.push_back(told);
    return Parent().refuse == header->code ? TRUE : FALSE;
}

class TreeView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureUiApplication();
        // A class name can be registered once per process, while SetUp runs before each test. The
        // static's initializer runs the first time only, and later tests reuse its result.
        static const bool registered = []
        {
            WNDCLASSEXW info;
            info.lpszClassName = u"TreeViewTestParent";
            info.lpfnWndProc = &ParentProcedure;
            return RegisterClassExW(&info) != 0;
        }();
        ASSERT_TRUE(registered);
        m_parent = CreateWindowExW(0, u"TreeViewTestParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300,
                                   240, nullptr, nullptr, nullptr, nullptr);
        m_tree =
            CreateWindowExW(0, WC_TREEVIEWW, nullptr,
                            static_cast<DWORD>(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS |
                                               TVS_LINESATROOT | TVS_CHECKBOXES),
                            0, 0, 280, 220, m_parent, reinterpret_cast<HMENU>(3), nullptr, nullptr);
        // Reset last, so that anything the tree told while it was being made is dropped together
        // with a refusal left by an earlier test.
        Parent() = TreeParent{};
    }
    void TearDown() override { DestroyWindow(m_parent); }

    HTREEITEM Add(HTREEITEM parent, const char16_t* text, HTREEITEM after = TVI_LAST)
    {
        TVINSERTSTRUCTW insert;
        insert.hParent = parent;
        insert.hInsertAfter = after;
        insert.item.mask = TVIF_TEXT;
        insert.item.pszText = const_cast<LPWSTR>(text);
        return reinterpret_cast<HTREEITEM>(
            SendMessageW(m_tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    }
    HTREEITEM Next(UINT code, HTREEITEM item = nullptr)
    {
        return reinterpret_cast<HTREEITEM>(
            SendMessageW(m_tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
    }
    // The state image index sits in bits 12 to 15 of the item state, so the masked state is
    // shifted down: 0x2000 becomes 2, a checked box, and 0x1000 becomes 1, an unchecked one. A
    // handle that names no item yields 0.
    UINT Check(HTREEITEM item)
    {
        return static_cast<UINT>(SendMessageW(m_tree, TVM_GETITEMSTATE,
                                              reinterpret_cast<WPARAM>(item),
                                              TVIS_STATEIMAGEMASK)) >>
               12;
    }
    // TVM_GETITEMRECT takes its item in the very rectangle it fills, so the handle is written over
    // the first bytes before the call. With textOnly the answer covers the label alone, otherwise
    // the full row. Ask for shown items, since a hidden one has no row.
    RECT Row(HTREEITEM item, BOOL textOnly = FALSE)
    {
        RECT rect{};
        *reinterpret_cast<HTREEITEM*>(&rect) = item;
        SendMessageW(m_tree, TVM_GETITEMRECT, textOnly, reinterpret_cast<LPARAM>(&rect));
        return rect;
    }
    std::vector<UINT> Codes()
    {
        std::vector<UINT> codes;
        for (const Told& told : Parent().told)
        {
            codes.push_back(told.code);
        }
        return codes;
    }

    HWND m_parent = nullptr;
    HWND m_tree = nullptr;
};

TEST_F(TreeView, ItemsNestAndAreWalkedByRelation)
{
    HTREEITEM a = Add(TVI_ROOT, u"a");
    HTREEITEM b = Add(TVI_ROOT, u"b");
    HTREEITEM a1 = Add(a, u"a1");
    HTREEITEM a0 = Add(a, u"a0", TVI_FIRST);
    // TVI_SORT places the item by its text: a digit comes before the letters, so it lands ahead of
    // a although it is inserted last.
    HTREEITEM sorted = Add(TVI_ROOT, u"0 sorts first", TVI_SORT);
    EXPECT_EQ(SendMessageW(m_tree, TVM_GETCOUNT, 0, 0), 5);
    EXPECT_EQ(Next(TVGN_ROOT), sorted);
    EXPECT_EQ(Next(TVGN_NEXT, sorted), a);
    EXPECT_EQ(Next(TVGN_NEXT, a), b);
    EXPECT_EQ(Next(TVGN_CHILD, a), a0);
    EXPECT_EQ(Next(TVGN_NEXT, a0), a1);
    EXPECT_EQ(Next(TVGN_PARENT, a1), a);
    EXPECT_EQ(Next(TVGN_PARENT, a), nullptr);
    // Collapsed children are not shown.
    EXPECT_EQ(Next(TVGN_NEXTVISIBLE, a), b);
    EXPECT_TRUE(SendMessageW(m_tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(a)));
    EXPECT_EQ(Next(TVGN_NEXTVISIBLE, a), a0);
    EXPECT_EQ(Next(TVGN_LASTVISIBLE), b);
    // New items get the unchecked box.
    EXPECT_EQ(Check(a1), 1u);
    WCHAR text[16] = {};
    TVITEMW item;
    // The mask names the fields to fill. The text goes into the caller's buffer, whose size
    // includes the terminator. cChildren comes back as 1 for a parent of two, because it is a flag
    // and not a count.
    item.mask = TVIF_TEXT | TVIF_CHILDREN;
    item.hItem = a;
    item.pszText = text;
    item.cchTextMax = 16;
    ASSERT_TRUE(SendMessageW(m_tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(std::u16string(text), u"a");
    EXPECT_EQ(item.cChildren, 1);
}

// The shown rows follow every kind of change in their order, and the
// horizontal bar reaches exactly to the widest label shown.
TEST_F(TreeView, RowsAndTheirWidestLabelFollowInsertsExpansionAndTexts)
{
    auto shown = [this]
    {
        std::vector<HTREEITEM> rows;
        for (HTREEITEM item = Next(TVGN_FIRSTVISIBLE); item; item = Next(TVGN_NEXTVISIBLE, item))
        {
            rows.push_back(item);
        }
        return rows;
    };
    auto expand = [this](HTREEITEM item, UINT code)
    { SendMessageW(m_tree, TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)); };
    auto setText = [this](HTREEITEM item, const char16_t* text)
    {
        TVITEMW change;
        change.mask = TVIF_TEXT;
        change.hItem = item;
        change.pszText = const_cast<LPWSTR>(text);
        SendMessageW(m_tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&change));
    };
    // The range's upper end is the last position, not a length, so one is added: a label ending at
    // 500 needs a range up to 499. Without the style bit there is no bar and the answer is 0,
    // whatever range may remain stored.
    auto reach = [this]
    {
        SCROLLINFO info;
        info.fMask = SIF_RANGE;
        return (GetWindowLongW(m_tree, GWL_STYLE) & WS_HSCROLL) &&
                       GetScrollInfo(m_tree, SB_HORZ, &info)
                   ? info.nMax + 1
                   : 0;
    };
    HTREEITEM a = Add(TVI_ROOT, u"a");
    HTREEITEM b = Add(TVI_ROOT, u"b");
    HTREEITEM a1 = Add(a, u"a1");
    expand(a, TVE_EXPAND);
    HTREEITEM a2 = Add(a, u"a2");
    HTREEITEM a0 = Add(a, u"a0", TVI_FIRST);
    HTREEITEM a11 = Add(a1, u"a11"); // under a collapsed item
    HTREEITEM top = Add(TVI_ROOT, u"top", TVI_FIRST);
    // The inserts land in different ways: a2 at the end of an already open parent, a0 ahead of its
    // siblings, top ahead of the root items. a11 is missing because a1 is still closed.
    EXPECT_EQ(shown(), (std::vector<HTREEITEM>{top, a, a0, a1, a2, b}));
    expand(a1, TVE_EXPAND);
    HTREEITEM a12 = Add(a1, u"a12");
    EXPECT_EQ(shown(), (std::vector<HTREEITEM>{top, a, a0, a1, a11, a12, a2, b}));
    // Counting from zero, a12 is row 5 and b is row 7. Rows share one height, so their tops are
    // exact multiples of it.
    const LONG height = Row(top).bottom - Row(top).top;
    EXPECT_EQ(Row(a12).top, 5 * height);
    EXPECT_EQ(Row(b).top, 7 * height);

    EXPECT_EQ(reach(), 0);
    const std::u16string wide(60, u'W');
    setText(a12, wide.c_str());
    const LONG right = Row(a12, TRUE).right;
    EXPECT_GT(right, 280);
    EXPECT_EQ(reach(), right);
    // Hidden with its parent, the widest label no longer counts.
    expand(a, TVE_COLLAPSE);
    EXPECT_EQ(shown(), (std::vector<HTREEITEM>{top, a, b}));
    EXPECT_EQ(reach(), 0);
    // a1 kept its own expanded state while its parent was closed, so opening a alone brings a11
    // and a12 back.
    expand(a, TVE_EXPAND);
    EXPECT_EQ(shown(), (std::vector<HTREEITEM>{top, a, a0, a1, a11, a12, a2, b}));
    EXPECT_EQ(reach(), right);
    setText(a12, u"narrow");
    EXPECT_EQ(reach(), 0);
    // A wider font widens every label.
    setText(b, std::u16string(40, u'W').c_str());
    const LONG before = Row(b, TRUE).right;
    LOGFONTW big{};
    big.lfHeight = -24;
    HFONT font = CreateFontIndirectW(&big);
    SendMessageW(m_tree, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    EXPECT_GT(Row(b, TRUE).right, before);
    EXPECT_EQ(reach(), Row(b, TRUE).right);
    // The tree goes back to its default font first, because it would otherwise still hold the font
    // that the next line deletes.
    SendMessageW(m_tree, WM_SETFONT, 0, TRUE);
    DeleteObject(font);
}

TEST_F(TreeView, ADeletedItemIsToldWithItsChildrenAndItsHandleNamesNothing)
{
    HTREEITEM a = Add(TVI_ROOT, u"a");
    HTREEITEM a0 = Add(a, u"a0");
    Add(a0, u"a00");
    HTREEITEM b = Add(TVI_ROOT, u"b");
    SendMessageW(m_tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a0));
    Parent().told.clear();
    EXPECT_TRUE(SendMessageW(m_tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(a)));
    // Selection changes may be told in the same stretch, so only the deletions are counted: a, a0
    // and a00.
    std::vector<UINT> deleted;
    for (const Told& told : Parent().told)
    {
        if (told.code == TVN_DELETEITEMW)
        {
            deleted.push_back(told.code);
        }
    }
    EXPECT_EQ(deleted.size(), 3u);
    EXPECT_EQ(SendMessageW(m_tree, TVM_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(Check(a0), 0u);
    EXPECT_FALSE(SendMessageW(m_tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(a)));
    // The selection went with the item and passed to the next one.
    EXPECT_EQ(Next(TVGN_CARET), b);
    // A new item must not come back under a deleted item's handle, or a caller still holding the
    // old one would act on the wrong item.
    HTREEITEM fresh = Add(TVI_ROOT, u"c");
    EXPECT_NE(fresh, a);
    EXPECT_NE(fresh, a0);
    SendMessageW(m_tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    EXPECT_EQ(SendMessageW(m_tree, TVM_GETCOUNT, 0, 0), 0);
}

TEST_F(TreeView, SelectionAndExpansionAreAskedForAndTold)
{
    HTREEITEM a = Add(TVI_ROOT, u"a");
    HTREEITEM a0 = Add(a, u"a0");
    HTREEITEM b = Add(TVI_ROOT, u"b");
    EXPECT_TRUE(SendMessageW(m_tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(b)));
    Parent().told.clear();
    SendMessageW(m_tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a));
    ASSERT_EQ(Codes(), (std::vector<UINT>{TVN_SELCHANGINGW, TVN_SELCHANGEDW}));
    EXPECT_EQ(Parent().told[1].oldItem, b);
    EXPECT_EQ(Parent().told[1].newItem, a);
    // TRUE in answer to the changing notification stops the change: the message reports failure
    // and the selection stays on a. The expansion below is refused the same way.
    Parent().refuse = TVN_SELCHANGINGW;
    EXPECT_FALSE(SendMessageW(m_tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(b)));
    EXPECT_EQ(Next(TVGN_CARET), a);
    Parent().refuse = TVN_ITEMEXPANDINGW;
    EXPECT_FALSE(SendMessageW(m_tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(a)));
    Parent().refuse = 0;
    Parent().told.clear();
    EXPECT_TRUE(SendMessageW(m_tree, TVM_EXPAND, TVE_TOGGLE, reinterpret_cast<LPARAM>(a)));
    EXPECT_EQ(Codes(), (std::vector<UINT>{TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW}));
    // The toggle is resolved before the parent is asked: on a closed item it is told as
    // TVE_EXPAND.
    EXPECT_EQ(Parent().told[0].action, TVE_EXPAND);
    // A collapse that hides the selection moves it to the collapsed item.
    SendMessageW(m_tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a0));
    SendMessageW(m_tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(a));
    EXPECT_EQ(Next(TVGN_CARET), a);
    // An item without children does not expand.
    EXPECT_FALSE(SendMessageW(m_tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(b)));
}

TEST_F(TreeView, HitTestsNameEachPartOfARow)
{
    HTREEITEM a = Add(TVI_ROOT, u"folder");
    Add(a, u"child");
    RECT row = Row(a);
    RECT label = Row(a, TRUE);
    const int y = (row.top + row.bottom) / 2;
    struct Case
    {
        int x;
        UINT flags;
    };
    const int indent = static_cast<int>(SendMessageW(m_tree, TVM_GETINDENT, 0, 0));
    // Probes go from left to right: the button takes the first indent, the box follows it, then
    // come the label and the empty rest of the row. With an indent of 20 the first two probes fall
    // at 10 and 28.
    const Case cases[] = {{indent / 2, TVHT_ONITEMBUTTON},
                          {indent + 8, TVHT_ONITEMSTATEICON},
                          {label.left + 3, TVHT_ONITEMLABEL},
                          {label.right + 20, TVHT_ONITEMRIGHT}};
    for (const Case& c : cases)
    {
        TVHITTESTINFO hit;
        hit.pt = POINT{c.x, y};
        SendMessageW(m_tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        EXPECT_EQ(hit.flags, c.flags) << c.x;
        EXPECT_EQ(hit.hItem, a) << c.x;
    }
    TVHITTESTINFO below;
    below.pt = POINT{10, 200};
    EXPECT_EQ(SendMessageW(m_tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&below)), 0);
    EXPECT_EQ(below.flags, TVHT_NOWHERE);
}

TEST_F(TreeView, AClickOnTheBoxTogglesItAfterTheClickWasTold)
{
    HTREEITEM a = Add(TVI_ROOT, u"a");
    RECT row = Row(a);
    const int indent = static_cast<int>(SendMessageW(m_tree, TVM_GETINDENT, 0, 0));
    const LPARAM box =
        MAKELPARAM(static_cast<WORD>(indent + 8), static_cast<WORD>((row.top + row.bottom) / 2));
    SendMessageW(m_tree, WM_LBUTTONDOWN, MK_LBUTTON, box);
    EXPECT_EQ(Check(a), 1u); // not yet
    // The release completes the click. The parent's answer to NM_CLICK counts before the box
    // changes, which is why the refusal further down can keep the index at 2.
    SendMessageW(m_tree, WM_LBUTTONUP, 0, box);
    EXPECT_EQ(Check(a), 2u);
    EXPECT_EQ(Codes().back(), NM_CLICK);
    // A parent that takes the click keeps the box as it was.
    Parent().refuse = NM_CLICK;
    SendMessageW(m_tree, WM_LBUTTONDOWN, MK_LBUTTON, box);
    SendMessageW(m_tree, WM_LBUTTONUP, 0, box);
    EXPECT_EQ(Check(a), 2u);
    Parent().refuse = 0;
    // The space bar toggles the selected item's box.
    SendMessageW(m_tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a));
    SendMessageW(m_tree, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(Check(a), 1u);
}

TEST_F(TreeView, KeysMoveTheSelectionAndOpenAndCloseItems)
{
    HTREEITEM a = Add(TVI_ROOT, u"a");
    HTREEITEM a0 = Add(a, u"a0");
    HTREEITEM b = Add(TVI_ROOT, u"b");
    SendMessageW(m_tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a));
    SendMessageW(m_tree, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_TRUE(SendMessageW(m_tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(a), TVIS_EXPANDED));
    SendMessageW(m_tree, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(Next(TVGN_CARET), a0);
    SendMessageW(m_tree, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(Next(TVGN_CARET), b);
    SendMessageW(m_tree, WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(Next(TVGN_CARET), a);
    EXPECT_EQ(Parent().told.back().code, TVN_SELCHANGEDW);
    // The action tells a change made with the keys from one made by a message, so it is read from
    // the latest record.
    EXPECT_EQ(Parent().told.back().action, TVC_BYKEYBOARD);
    SendMessageW(m_tree, WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_FALSE(
        SendMessageW(m_tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(a), TVIS_EXPANDED));
    EXPECT_EQ(Parent().told.back().code, TVN_ITEMEXPANDEDW);
    EXPECT_EQ(Parent().told.back().action, TVE_COLLAPSE);
}

TEST_F(TreeView, GlyphsAndBoxesAreDrawnInBothLooks)
{
    HTREEITEM a = Add(TVI_ROOT, u"a");
    HTREEITEM a0 = Add(a, u"a0");
    SendMessageW(m_tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(a));
    TVITEMW checked;
    checked.mask = TVIF_STATE;
    checked.hItem = a0;
    checked.state = 2u << 12;
    checked.stateMask = TVIS_STATEIMAGEMASK;
    SendMessageW(m_tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&checked));
    for (BOOL themed : {TRUE, FALSE})
    {
        SetAppThemed(themed);
        StartThemeJournal();
        InvalidateRect(m_tree, nullptr, TRUE);
        RenderWindow(m_parent);
        std::vector<ThemePartDrawn> parts = StopThemeJournal();
        std::vector<std::pair<int, int>> drawn;
        for (const ThemePartDrawn& part : parts)
        {
            if (part.window == m_tree)
            {
                drawn.emplace_back(part.part, part.state);
            }
        }
        // Parts come row by row: a has a glyph and an unchecked box, while a0 has a checked box
        // and no glyph, because it has no children.
        EXPECT_EQ(drawn, (std::vector<std::pair<int, int>>{{TVP_GLYPH, GLPS_OPENED},
                                                           {BP_CHECKBOX, CBS_UNCHECKEDNORMAL},
                                                           {BP_CHECKBOX, CBS_CHECKEDNORMAL}}))
            << themed;
    }
    // The loop ends with the look switched off, and the setting belongs to the application and not
    // to these windows, so it is switched on again for the tests that follow.
    SetAppThemed(TRUE);
}
} // namespace
} // namespace platform::ui::tree_view_tests
