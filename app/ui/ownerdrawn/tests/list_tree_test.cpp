/*
 * Tests the factory for owner-drawn controls and the list and tree controls it makes. Requests go
 * in through SetData with a data id, clicks go in as mouse messages, and the outcome is read from
 * the control's window or from the events recorded by m_host. Helper methods find click points by
 * hit testing, so the tests do not depend on the size of check boxes or indents. The two controls
 * number their events differently: codes 1 and 2 tell of selection in the list but of checks in
 * the tree, and 3 and 4 the reverse.
 */
#include "app/ui/ownerdrawn/CListCtrlEx.h"
#include "app/ui/ownerdrawn/CTreeCtrlEx.h"
#include "app/ui/ownerdrawn/tests/owner_host.h"
#include "platform/ui/input.h"

#include <functional>

namespace
{
using namespace platform::ui;
using toolkit::testing::OwnerDrawnTest;
using toolkit::testing::OwnerEvent;

TEST_F(OwnerDrawnTest, FactoryMakesTheKnownKindsOnly)
{
    for (DWORD type : {0u, 4u})
    {
        EXPECT_EQ(Make(type), nullptr) << type;
    }
    EXPECT_EQ(CreateOwnerDrawnControl(kOwnerDrawnList, m_host.m_hWnd, nullptr, nullptr), nullptr);
    // A refused request must not leave a child window behind in the host.
    EXPECT_EQ(GetWindow(m_host.m_hWnd, GW_CHILD), nullptr);
    const ControlCreateInfo info{0, 0, 10, 10, 1};
    EXPECT_EQ(CreateOwnerDrawnControl(kOwnerDrawnTree, nullptr, &info, nullptr), nullptr);
}

TEST_F(OwnerDrawnTest, KindsGetTheirClassesAndStyles)
{
    const struct
    {
        DWORD type;
        LPCWSTR className;
        DWORD style;
        DWORD listExStyle;
    } cases[] = {
        {kOwnerDrawnList, u"SysListView32", 0x1C041, 0x24},
        {kOwnerDrawnTree, u"SysTreeView32", 0x11010 | 0x105, 0},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(Make(c.type)) << c.type;
        WCHAR name[32] = {};
        GetClassNameW(Hwnd(), name, 32);
        EXPECT_EQ(std::u16string(name), c.className);
        const auto style = static_cast<DWORD>(GetWindowLongW(Hwnd(), GWL_STYLE));
        // The wanted bits are compared after masking, so further style bits do no harm.
        EXPECT_EQ(style & (c.style | WS_CHILD | WS_VISIBLE), c.style | WS_CHILD | WS_VISIBLE);
        if (c.type == kOwnerDrawnList)
        {
            // A list view keeps its extended styles itself, so they are asked for by message and
            // not with GetWindowLongW.
            EXPECT_EQ(SendMessageW(Hwnd(), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & 0x24, 0x24);
        }
        // Make overwrites m_control, so the old control is released first. The null keeps TearDown
        // from releasing it again if the next Make is not reached.
        m_control->Release();
        m_control = nullptr;
    }
}

class ListTest : public OwnerDrawnTest
{
protected:
    // The optional height goes to the factory as its extra pointer; null leaves the row height to
    // the control.
    void MakeList(DWORD* rowHeight = nullptr)
    {
        ASSERT_TRUE(Make(kOwnerDrawnList, rowHeight));
        ListItemData column{0, 0, 150, 0, 0, 0};
        Set(kListInsertColumn, column);
        for (int i = 0; i < 6; ++i)
        {
            ListItemData item{i, 0, 0, 0, 0, 0};
            Set(kListInsertItem, item);
        }
    }
    RECT Row(int item)
    {
        // LVM_GETITEMRECT reads the wanted part from left before it fills the rectangle.
        RECT row{LVIR_BOUNDS, 0, 0, 0};
        SendMessageW(Hwnd(), LVM_GETITEMRECT, static_cast<WPARAM>(item),
                     reinterpret_cast<LPARAM>(&row));
        return row;
    }
    // Walks along the middle of the row until the hit test reports the state icon, which is where
    // a list view draws its check box. If none is found the test fails but goes on with the point
    // 0, 0.
    POINT Box(int item)
    {
        const RECT row = Row(item);
        for (LONG x = row.left; x < row.right; ++x)
        {
            LVHITTESTINFO hit;
            hit.pt = POINT{x, (row.top + row.bottom) / 2};
            SendMessageW(Hwnd(), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
            if (hit.flags == LVHT_ONITEMSTATEICON)
            {
                return hit.pt;
            }
        }
        ADD_FAILURE() << "no check box on row " << item;
        return POINT{};
    }
    bool Checked(int item)
    {
        // The fifth field is the mask and the sixth the state: the mask asks for bit 1, and the
        // answer comes back in dwState.
        ListItemData data{item, 0, 0, 0, 1, 0};
        Set(kListGetCheck, data);
        return data.dwState & 1;
    }
};

TEST_F(ListTest, RowHeightComesFromTheCreateExtra)
{
    DWORD height = 40;
    MakeList(&height);
    EXPECT_EQ(Row(1).bottom - Row(1).top, 40);
    // The second list is made without a height, so a height kept from the first one would show up
    // here.
    m_control->Release();
    m_control = nullptr;
    MakeList();
    EXPECT_LT(Row(1).bottom - Row(1).top, 40);
}

TEST_F(ListTest, InsertingRaisesNoCheckEventAndChecksAreToldWhateverMadeThem)
{
    MakeList();
    EXPECT_TRUE(m_host.events.empty());
    DWORD count = 0;
    Set(kListCount, count);
    EXPECT_EQ(count, 6u);

    Click(Box(2));
    EXPECT_TRUE(Checked(2));
    ASSERT_FALSE(m_host.events.empty());
    // Only the last event is compared, because a click may raise others before it. Code 3 tells of
    // a check and code 4 of its removal.
    EXPECT_EQ(m_host.events.back(), (OwnerEvent{3, 2, 1}));
    m_host.events.clear();
    Click(Box(2));
    EXPECT_FALSE(Checked(2));
    ASSERT_FALSE(m_host.events.empty());
    EXPECT_EQ(m_host.events.back(), (OwnerEvent{4, 2, 0}));

    m_host.events.clear();
    ListItemData check{4, 0, 0, 0, 1, 1};
    Set(kListSetCheck, check);
    // A check set by data id raises the same event as a click, and the whole vector is compared to
    // show that it comes alone.
    EXPECT_EQ(m_host.events, (std::vector<OwnerEvent>{{3, 4, 1}}));
    // Without the mask bit nothing changes.
    ListItemData ignored{4, 0, 0, 0, 0, 0};
    Set(kListSetCheck, ignored);
    EXPECT_TRUE(Checked(4));
}

TEST_F(ListTest, SelectionMovesAreToldInTheListsOrder)
{
    MakeList();
    Click(POINT{120, (Row(1).top + Row(1).bottom) / 2});
    // The events of the first click are dropped, so that only the move from row 1 to row 5 is
    // judged.
    m_host.events.clear();
    Click(POINT{120, (Row(5).top + Row(5).bottom) / 2});
    std::vector<OwnerEvent> selection;
    for (const OwnerEvent& e : m_host.events)
    {
        // Leaves out check events, which have codes 3 and 4 here.
        if (e.code <= 2)
        {
            selection.push_back(e);
        }
    }
    // The row that loses the selection is told before the one that gains it.
    EXPECT_EQ(selection, (std::vector<OwnerEvent>{{2, 1, 0}, {1, 5, 1}}));
    // Cleared by its data id: no row stays selected, and the list tells it.
    m_host.events.clear();
    ListItemData none{};
    Set(kListClearSelection, none);
    EXPECT_EQ(SendMessageW(Hwnd(), LVM_GETSELECTEDCOUNT, 0, 0), 0);
    EXPECT_EQ(m_host.events, (std::vector<OwnerEvent>{{2, 5, 0}}));
}

TEST_F(ListTest, AReplacedFontIsFreedOnlyAfterTheWindowHasTheNewOne)
{
    MakeList();
    LOGFONTW font;
    font.lfHeight = -12;
    Set(kDataFont, font);
    auto first = reinterpret_cast<HGDIOBJ>(SendMessageW(Hwnd(), WM_GETFONT, 0, 0));
    ASSERT_NE(first, nullptr);
    font.lfHeight = -16;
    Set(kDataFont, font);
    auto second = reinterpret_cast<HGDIOBJ>(SendMessageW(Hwnd(), WM_GETFONT, 0, 0));
    // The handles differ because the old font still exists while the new one is made; a font freed
    // too early could have its handle given out again.
    EXPECT_NE(second, first);
    EXPECT_EQ(GetObjectType(second), OBJ_FONT);
    // GetObjectType answers 0 for a handle that is no longer an object, so the first font has been
    // deleted by now.
    EXPECT_EQ(GetObjectType(first), 0u);
}

TEST_F(ListTest, ItemDataTextsAndDeletion)
{
    MakeList();
    ListItemData value{3, 0, 0xABCD, 0, 0, 0};
    Set(kListSetValue, value);
    ListItemData read{3, 0, 0, 0, 0, 0};
    Set(kListGetValue, read);
    EXPECT_EQ(read.value, 0xABCDu);
    WCHAR text[] = u"row";
    ListItemData cell{3, 0, reinterpret_cast<ULONG_PTR>(text), 0, 0, 0};
    Set(kListSetText, cell);
    WCHAR back[8] = {};
    LVITEMW item;
    // The caller supplies the buffer and its length in characters, and the list copies the text
    // into it.
    item.pszText = back;
    item.cchTextMax = 8;
    SendMessageW(Hwnd(), LVM_GETITEMTEXTW, 3, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(std::u16string(back), u"row");

    ListItemData one{0, 0, 0, 0, 0, 0};
    Set(kListDeleteItem, one);
    DWORD count = 0;
    Set(kListCount, count);
    EXPECT_EQ(count, 5u);
    ListItemData none{};
    Set(kListDeleteAll, none);
    Set(kListCount, count);
    EXPECT_EQ(count, 0u);
    // Unknown ids and null data change nothing and answer 0.
    EXPECT_EQ(m_control->SetData(9999, &none), 0);
    EXPECT_EQ(m_control->SetData(kListInsertItem, nullptr), 0);
    BOOL hide = FALSE;
    Set(kListShowChecks, hide);
    EXPECT_EQ(SendMessageW(Hwnd(), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_CHECKBOXES, 0);
}

class TreeTest : public OwnerDrawnTest
{
protected:
    void SetUp() override
    {
        OwnerDrawnTest::SetUp();
        ASSERT_TRUE(Make(kOwnerDrawnTree));
    }
    // value2 goes in as the place to insert after and comes back as the handle of the new item.
    HTREEITEM Add(HTREEITEM parent)
    {
        TreeItemData data{reinterpret_cast<ULONG_PTR>(parent),
                          reinterpret_cast<ULONG_PTR>(TVI_LAST), 0, 0, 0};
        Set(kTreeInsert, data);
        return reinterpret_cast<HTREEITEM>(data.value2);
    }
    // A null item stands for the whole tree, and the third field carries the recursive flag.
    void Expand(HTREEITEM item, UINT code, bool recursive)
    {
        TreeItemData data{reinterpret_cast<ULONG_PTR>(item), code, recursive ? 1u : 0u, 0, 0};
        Set(kTreeExpand, data);
    }
    bool Expanded(HTREEITEM item)
    {
        return SendMessageW(Hwnd(), TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item),
                            TVIS_EXPANDED) &
               TVIS_EXPANDED;
    }
    // In TreeItemData the mask is the fourth field and the state the fifth, one place earlier than
    // in ListItemData.
    bool Checked(HTREEITEM item)
    {
        TreeItemData data{reinterpret_cast<ULONG_PTR>(item), 0, 0, 1, 0};
        Set(kTreeGetCheck, data);
        return data.dwState & 1;
    }
    void Check(HTREEITEM item, bool on)
    {
        TreeItemData data{reinterpret_cast<ULONG_PTR>(item), 0, 0, 1, on ? 1u : 0u};
        Set(kTreeSetCheck, data);
    }
    // The point of the item's check box, or of its label.
    POINT PointOn(HTREEITEM item, UINT flag)
    {
        // TVM_GETITEMRECT reads the item handle from the start of the rectangle it then fills. The
        // item's parents must be expanded, since an item that is not shown has no rectangle; this
        // is why tests with nested items expand the tree first.
        RECT row{};
        *reinterpret_cast<HTREEITEM*>(&row) = item;
        SendMessageW(Hwnd(), TVM_GETITEMRECT, FALSE, reinterpret_cast<LPARAM>(&row));
        for (LONG x = 0; x < 200; ++x)
        {
            TVHITTESTINFO hit;
            hit.pt = POINT{x, (row.top + row.bottom) / 2};
            SendMessageW(Hwnd(), TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
            // The item is compared as well as the flag, so a hit on a neighbouring row does not
            // count.
            if (hit.hItem == item && (hit.flags & flag))
            {
                return hit.pt;
            }
        }
        ADD_FAILURE() << "no such part";
        return POINT{};
    }
    std::vector<OwnerEvent> Checks() const
    {
        std::vector<OwnerEvent> checks;
        for (const OwnerEvent& e : m_host.events)
        {
            // Codes 3 and 4 tell of the selection in the tree, and a click on a check box may or
            // may not raise them.
            if (e.code <= 2)
            {
                checks.push_back(e);
            }
        }
        return checks;
    }
    static ULONG_PTR Id(HTREEITEM item) { return reinterpret_cast<ULONG_PTR>(item); }
};

TEST_F(TreeTest, PropagateDownChecksTheSubtreeAndTellsTheFolderOnly)
{
    SetValue(kTreePropagateDown, TRUE);
    HTREEITEM folder = Add(TVI_ROOT);
    HTREEITEM child = Add(folder);
    HTREEITEM grandchild = Add(child);
    HTREEITEM deepest = Add(grandchild);
    Expand(nullptr, TVE_EXPAND, true);
    Click(PointOn(folder, TVHT_ONITEMSTATEICON));
    for (HTREEITEM item : {folder, child, grandchild, deepest})
    {
        EXPECT_TRUE(Checked(item));
    }
    // Four items became checked but one event was raised, so a receiver has to apply the change to
    // the subtree itself.
    EXPECT_EQ(Checks(), (std::vector<OwnerEvent>{{1, Id(folder), 1}}));
}

TEST_F(TreeTest, PropagateUpFollowsWhenEveryOtherChildAgrees)
{
    SetValue(kTreePropagateUp, TRUE);
    HTREEITEM grand = Add(TVI_ROOT);
    HTREEITEM parent = Add(grand);
    HTREEITEM a = Add(parent);
    HTREEITEM b = Add(parent);
    HTREEITEM c = Add(parent);
    Expand(nullptr, TVE_EXPAND, true);
    // With A still unchecked the children disagree, so the parent has no reason to follow until
    // the click on A.
    Check(b, true);
    Check(c, true);
    Click(PointOn(a, TVHT_ONITEMSTATEICON));
    EXPECT_TRUE(Checked(a));
    EXPECT_TRUE(Checked(parent));
    EXPECT_TRUE(Checked(grand)); // the parent has no siblings

    // Unchecking A while B is checked leaves the parent as it was.
    Click(PointOn(a, TVHT_ONITEMSTATEICON));
    EXPECT_FALSE(Checked(a));
    EXPECT_TRUE(Checked(parent));

    // With B and C unchecked, unchecking A unchecks the parent.
    Check(a, true);
    // These two are unchecked while A is still checked, so the click on A below is the step that
    // makes the three children agree.
    Check(b, false);
    Check(c, false);
    Click(PointOn(a, TVHT_ONITEMSTATEICON));
    EXPECT_FALSE(Checked(parent));

    // With C unchecked, checking A leaves the parent alone.
    Check(parent, false);
    // The starting state is set outright, with only B checked, so that it does not rest on the
    // steps before.
    Check(a, false);
    Check(b, true);
    Click(PointOn(a, TVHT_ONITEMSTATEICON));
    EXPECT_FALSE(Checked(parent));
}

TEST_F(TreeTest, ALabelClickOnlySelects)
{
    HTREEITEM a = Add(TVI_ROOT);
    HTREEITEM b = Add(TVI_ROOT);
    Click(PointOn(a, TVHT_ONITEMLABEL));
    // Selecting A first gives the second click a row to deselect, and its own events are not
    // wanted.
    m_host.events.clear();
    Click(PointOn(b, TVHT_ONITEMLABEL));
    EXPECT_FALSE(Checked(b));
    EXPECT_EQ(m_host.events, (std::vector<OwnerEvent>{{4, Id(a), 0}, {3, Id(b), 1}}));
    ULONG_PTR selected = 0;
    Set(kTreeSelected, selected);
    EXPECT_EQ(selected, Id(b));
}

TEST_F(TreeTest, ExpandRequestsReachEachItemOnce)
{
    HTREEITEM a = Add(TVI_ROOT);
    HTREEITEM a1 = Add(a);
    Add(a1);
    HTREEITEM b = Add(TVI_ROOT);
    Add(b);
    Expand(nullptr, TVE_EXPAND, true);
    EXPECT_TRUE(Expanded(a) && Expanded(a1) && Expanded(b));
    // Toggling shows a double visit: an item reached twice would end up expanded again.
    Expand(a, TVE_TOGGLE, true);
    EXPECT_FALSE(Expanded(a));
    EXPECT_FALSE(Expanded(a1));
    EXPECT_TRUE(Expanded(b));
    // TVI_ROOT addresses the top-level items. A is collapsed already, so B is the one that shows
    // the effect.
    Expand(TVI_ROOT, TVE_COLLAPSE, false);
    EXPECT_FALSE(Expanded(b));
}

TEST_F(TreeTest, ExpandOnInsertExpandsRealParentsOnly)
{
    SetValue(kTreeExpandOnInsert, TRUE);
    HTREEITEM top = Add(TVI_ROOT);
    // An item at top level has TVI_ROOT as its parent, which is no item to expand; the new item
    // itself has no child yet.
    EXPECT_FALSE(Expanded(top));
    Add(top);
    EXPECT_TRUE(Expanded(top));
}

TEST_F(TreeTest, DeletingByNullHandleEmptiesAndEnsureVisibleFindsTheFirst)
{
    // An empty tree: scrolling to the first top-level item does nothing.
    EXPECT_EQ(m_control->SetData(kTreeEnsureVisible, reinterpret_cast<void*>(0xFFFF0004)), 0);
    HTREEITEM a = Add(TVI_ROOT);
    Add(a);
    Add(TVI_ROOT);
    DWORD count = 0;
    Set(kTreeCount, count);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(m_control->SetData(kTreeEnsureVisible, reinterpret_cast<void*>(0xFFFF0004)), 0);
    TreeItemData related{Id(a), TVGN_CHILD, 0, 0, 0};
    Set(kTreeRelated, related);
    EXPECT_NE(related.value2, 0u);
    // The handle is passed as the data pointer itself and not by address, so Set cannot be used.
    // The child goes with its parent, which leaves one of three items.
    m_control->SetData(kTreeDelete, a);
    Set(kTreeCount, count);
    EXPECT_EQ(count, 1u);
    // Here null is a request of its own and empties the tree, whereas for kListInsertItem it does
    // nothing.
    m_control->SetData(kTreeDelete, nullptr);
    Set(kTreeCount, count);
    EXPECT_EQ(count, 0u);
}
} // namespace
