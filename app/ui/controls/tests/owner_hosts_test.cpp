/*
 * Drives the list, the tree and the grid through the host control that wraps each of them.
 * Properties are set on the host and take effect in its child window; user input is sent to that
 * child, and what it reports must come back through the host as a bound event in m_host.events. So
 * an event has to be bound before the step that raises it.
 */
#include "app/ui/controls/CNComplexControl.h"
#include "app/ui/controls/tests/control_host.h"
#include "app/ui/ownerdrawn/CGridCtrl.h"
#include "app/ui/ownerdrawn/CListCtrlEx.h"
#include "app/ui/ownerdrawn/CTreeCtrlEx.h"
#include "platform/ui/input.h"

namespace
{
using namespace platform::ui;
using toolkit::testing::ControlTest;

constexpr ComplexCtrlCreateParams kRecord{10, 10, 200, 150, 7, 24};

class OwnerHostTest : public ControlTest
{
protected:
    CBaseControl* MakeHost(DWORD type)
    {
        CBaseControl* host = Make(type, &kRecord);
        EXPECT_NE(host, nullptr);
        return host;
    }
    template <class T>
    HRESULT Set(CBaseControl* host, DWORD id, T& value)
    {
        // The value is passed by plain reference because a property can write into it: the tree
        // insert returns its new item in value2.
        return host->SetProperty(static_cast<INT>(id), &value, 0);
    }
    static HWND Hosted(CBaseControl* host) { return GetWindow(host->GetSafeHwnd(), GW_CHILD); }
};

TEST_F(OwnerHostTest, ListPropertiesAreDataIdsAndChecksBecomeControlEvents)
{
    CBaseControl* host = MakeHost(enumCtrlType_ListEx);
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->BindNotifyEvent(3, 300, 0));
    ASSERT_TRUE(host->BindNotifyEvent(4, 400, 0));
    ListItemData column{0, 0, 100, 0, 0, 0};
    EXPECT_EQ(Set(host, kListInsertColumn, column), S_OK);
    for (int i = 0; i < 3; ++i)
    {
        ListItemData item{i, 0, 0, 0, 0, 0};
        Set(host, kListInsertItem, item);
    }
    DWORD count = 0;
    EXPECT_EQ(host->GetProperty(kListCount, &count, 0), S_OK);
    EXPECT_EQ(count, 3u);
    // Only the last field differs between the two calls: 1 raises code 3, bound to 300, and 0
    // raises code 4, bound to 400.
    ListItemData check{1, 0, 0, 0, 1, 1};
    Set(host, kListSetCheck, check);
    ListItemData uncheck{1, 0, 0, 0, 1, 0};
    Set(host, kListSetCheck, uncheck);
    ASSERT_EQ(m_host.events.size(), 2u);
    EXPECT_EQ(m_host.events[0].eventId, 300u);
    EXPECT_EQ(m_host.events[1].eventId, 400u);
    // The rows are as high as the record asks.
    RECT row{LVIR_BOUNDS, 0, 0, 0};
    // LVM_GETITEMRECT takes the kind of rectangle from the left field, which is why row starts
    // with LVIR_BOUNDS.
    SendMessageW(Hosted(host), LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
    EXPECT_EQ(row.bottom - row.top, 24);
}

TEST_F(OwnerHostTest, TreeSelectionReachesTheOwnerAndDisablingReachesTheTree)
{
    CBaseControl* host = MakeHost(enumCtrlType_TreeEx);
    ASSERT_TRUE(host);
    host->BindNotifyEvent(3, 33, 0);
    TreeItemData insert{reinterpret_cast<ULONG_PTR>(TVI_ROOT),
                        reinterpret_cast<ULONG_PTR>(TVI_LAST), 0, 0, 0};
    Set(host, kTreeInsert, insert);
    ASSERT_NE(insert.value2, 0u);
    SendMessageW(Hosted(host), TVM_SELECTITEM, TVGN_CARET, static_cast<LPARAM>(insert.value2));
    ASSERT_EQ(m_host.events.size(), 1u);
    EXPECT_EQ(m_host.events[0].eventId, 33u);
    host->Enable(FALSE);
    EXPECT_FALSE(IsWindowEnabled(Hosted(host)));
    host->Enable(TRUE);
    EXPECT_TRUE(IsWindowEnabled(Hosted(host)));
}

TEST_F(OwnerHostTest, GridCellClicksReachTheOwner)
{
    CBaseControl* host = MakeHost(enumCtrlType_Grid);
    ASSERT_TRUE(host);
    host->BindNotifyEvent(1, 11, 0);
    GridCellData column{0, 0, 80, 0};
    Set(host, kGridInsertColumn, column);
    GridCellData row{0, 0, 0, 0};
    Set(host, kGridInsertRow, row);
    CellCtrlDesc box{};
    box.dwKind = 3;
    box.rect = RECT{0, 0, 14, 14};
    box.check.dwStyle = 3;
    box.check.bShared = TRUE;
    GridCellData add{0, 0, reinterpret_cast<ULONG_PTR>(&box), 5};
    Set(host, kGridAddControl, add);
    // The click at 5,5 falls inside the box, whose rectangle runs from 0,0 to 14,14.
    const LPARAM at = MAKELPARAM(5, 5);
    SendMessageW(Hosted(host), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(Hosted(host), WM_LBUTTONUP, 0, at);
    ASSERT_EQ(m_host.events.size(), 1u);
    EXPECT_EQ(m_host.events[0].eventId, 11u);
    DWORD height = 0;
    EXPECT_EQ(host->GetProperty(kGridGetRowHeight, &height, 0), S_OK);
    // The row was inserted with zeros, so its height of 24 comes from the last field of kRecord.
    EXPECT_EQ(height, 24u);
}
} // namespace
