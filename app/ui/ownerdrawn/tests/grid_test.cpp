/*
 * Drives the owner-drawn grid the way a caller does, through SetData ids and list-view messages,
 * and reads the results back as cells, events and pixels. CStableIds is tested first on its own.
 * GridTest builds a grid of five rows and three columns for each test, and its helpers pack the
 * arguments of a request into one GridCellData. GridEventTest adds a sink of its own, so that a
 * click on a control in a cell ends up as a row, column and key in m_cellEvents. Pixel positions
 * in the tests follow from the column width of 60 and the row height of 24.
 */
#include "app/ui/ownerdrawn/CGridCtrl.h"
#include "app/ui/ownerdrawn/StableIds.h"
#include "app/ui/ownerdrawn/tests/owner_host.h"
#include "app/ui/windowless/VImageCtrl.h"

#include <QImage>
#include <array>

namespace
{
using namespace platform::ui;
using toolkit::testing::OwnerDrawnTest;

TEST(StableIdsTest, IdsStayWithTheirRowsAndFreedIdsAreReusedSmallestFirst)
{
    corvana::testing::ScopedRoot root;
    CStableIds ids;
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(ids.Insert(i), i);
    }
    EXPECT_EQ(ids.Insert(0), 4); // above every row
    EXPECT_EQ(ids.PositionOf(0), 1);
    EXPECT_EQ(ids.PositionOf(3), 4);
    // Erase takes a position and answers the id that stood there. The order goes from 4, 0, 1, 2,
    // 3 to 4, 0, 2, 3 and then to 4, 0, 3, so position 2 gives up id 1 first and id 2 next.
    EXPECT_EQ(ids.Erase(2), 1);
    EXPECT_EQ(ids.Erase(2), 2);
    EXPECT_EQ(ids.PositionOf(3), 2);
    EXPECT_EQ(ids.PositionOf(1), -1);
    EXPECT_EQ(ids.Insert(1), 1); // the smallest free id
    EXPECT_EQ(ids.Insert(3), 2);
    // Insert(1) made 4, 1, 0, 3 and Insert(3) put id 2 in front of id 3. The loop checks the
    // mapping in both directions.
    const std::vector<int> order{4, 1, 0, 2, 3};
    for (int p = 0; p < 5; ++p)
    {
        EXPECT_EQ(ids.IdAt(p), order[static_cast<std::size_t>(p)]);
        EXPECT_EQ(ids.PositionOf(order[static_cast<std::size_t>(p)]), p);
    }
    // A position outside the list and an id that is not in use both answer -1.
    EXPECT_EQ(ids.IdAt(5), -1);
    EXPECT_EQ(ids.IdAt(-1), -1);
    EXPECT_EQ(ids.PositionOf(99), -1);
}

class GridTest : public OwnerDrawnTest
{
protected:
    static constexpr LONG kRow = 24;
    // Leaves a grid 180 wide and 120 high inside a control of 200 by 150. The strips to the right
    // and below are what the tests use as places outside the cells.
    void SetUp() override
    {
        OwnerDrawnTest::SetUp();
        DWORD height = kRow;
        ASSERT_TRUE(Make(kOwnerDrawnGrid, &height));
        for (int c = 0; c < 3; ++c)
        {
            Cell(kGridInsertColumn, 0, c, 60);
        }
        for (int r = 0; r < 5; ++r)
        {
            Cell(kGridInsertRow, r, 0);
        }
    }
    // The meaning of value and value2 depends on the id: a width for an inserted column, a
    // descriptor pointer and a key for a control.
    void Cell(DWORD id, int row, int column, ULONG_PTR value = 0, ULONG_PTR value2 = 0)
    {
        GridCellData data{row, column, value, value2};
        Set(id, data);
    }
    // The rect is relative to the cell and covers 2 to 14 both ways, so the offset of 8 in
    // BoxPoint lands inside it.
    CellCtrlDesc CheckBox(DWORD state = 0)
    {
        CellCtrlDesc desc{};
        desc.dwKind = 3;
        desc.rect = RECT{2, 2, 15, 15};
        desc.check.dwStyle = 3;
        desc.check.dwValue = state;
        desc.check.dwStateMask = 3;
        desc.check.bShared = TRUE;
        return desc;
    }
    // The descriptor lives on this stack frame, so its address is good only until Cell returns.
    // Adding takes the descriptor in value and the key in value2; reading and changing take them
    // the other way round.
    void AddBox(int row, int column, INT key, DWORD state = 0)
    {
        CellCtrlDesc desc = CheckBox(state);
        Cell(kGridAddControl, row, column, reinterpret_cast<ULONG_PTR>(&desc),
             static_cast<ULONG_PTR>(key));
    }
    DWORD BoxState(int row, int column, INT key, DWORD mask = 3)
    {
        CellCtrlDesc desc = CheckBox();
        desc.dwMask = kCellChangeBack;
        desc.check.dwStateMask = mask;
        // The start value is none of the states the tests expect, so a read that wrote nothing
        // cannot pass for state 0 or 1.
        desc.check.dwValue = 0xFFFF;
        Cell(kGridReadControl, row, column, static_cast<ULONG_PTR>(key),
             reinterpret_cast<ULONG_PTR>(&desc));
        return desc.check.dwValue;
    }
    RECT CellRectOf(int row, int column)
    {
        // LVM_GETSUBITEMRECT takes its arguments in the rectangle it fills: the wanted part in
        // left and the column in top.
        RECT rect{LVIR_BOUNDS, column, 0, 0};
        SendMessageW(Hwnd(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&rect));
        // For column 0 the list view answers with the bounds of the whole row, so the right edge
        // is cut back to the width set in SetUp.
        if (column == 0)
        {
            rect.right = rect.left + 60;
        }
        return rect;
    }
    POINT BoxPoint(int row, int column)
    {
        const RECT cell = CellRectOf(row, column);
        return POINT{cell.left + 8, cell.top + 8};
    }
    bool Selected(int row)
    {
        return SendMessageW(Hwnd(), LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) &
               LVIS_SELECTED;
    }
    // The cast holds because SetUp makes a kOwnerDrawnGrid.
    CGridCtrl& Grid() { return *static_cast<CGridCtrl*>(m_control); }
    // The last cell event: row, column, key.
    std::vector<std::array<INT, 3>> m_cellEvents;
};

// The host keeps the GridCellEvent fields, valid only during the call.
class GridEventTest : public GridTest
{
protected:
    // It serves only as a sink and has no window of its own; m_host stays the parent of the grid.
    // The kind checked below is the dwKind that CheckBox puts into the descriptor.
    struct Host : toolkit::testing::OwnerHost
    {
        std::vector<std::array<INT, 3>>* out = nullptr;
        void OnEvent(DWORD code, void* data) override
        {
            if (code == 1 && out)
            {
                const auto* event = static_cast<const GridCellEvent*>(data);
                EXPECT_EQ(event->pRecord->dwWords, 3u);
                EXPECT_EQ(event->pRecord->dwKind, 3u);
                out->push_back({event->nRow, event->nColumn, event->nKey});
            }
        }
    } m_sink;
    // The base SetUp has to run first, because it makes the control and gives it m_host as sink.
    // This one then names m_sink instead.
    void SetUp() override
    {
        GridTest::SetUp();
        m_sink.out = &m_cellEvents;
        m_control->SetEventSink(&m_sink);
    }
};

TEST_F(GridTest, KindStylesAndRowHeight)
{
    const auto style = static_cast<DWORD>(GetWindowLongW(Hwnd(), GWL_STYLE));
    // Masking before the comparison demands these bits and lets other style bits be set.
    EXPECT_EQ(style & 0x1C445u, 0x1C445u);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(Hwnd(), GWL_EXSTYLE)) & 0x30u, 0x30u);
    DWORD height = 0;
    Set(kGridGetRowHeight, height);
    EXPECT_EQ(height, static_cast<DWORD>(kRow));
    const RECT row = CellRectOf(1, 1);
    EXPECT_EQ(row.bottom - row.top, kRow);
    SetValue(kGridSetRowHeight, DWORD{30});
    EXPECT_EQ(CellRectOf(1, 1).bottom - CellRectOf(1, 1).top, 30);
}

TEST_F(GridTest, RowStylesFollowSelectionAndAlternation)
{
    EXPECT_EQ(Grid().RowStyleIndex(1), kRowStyleNormal);
    SetValue(kGridAlternate, TRUE);
    EXPECT_EQ(Grid().RowStyleIndex(0), kRowStyleEven);
    EXPECT_EQ(Grid().RowStyleIndex(1), kRowStyleOdd);
    EXPECT_EQ(Grid().RowStyleIndex(2), kRowStyleEven);
    // Selection wins over alternation: row 1 was odd and becomes selected, and it stays so when
    // alternation is switched off.
    Cell(kGridSelectRow, 1, 0);
    EXPECT_EQ(Grid().RowStyleIndex(1), kRowStyleSelected);
    SetValue(kGridAlternate, FALSE);
    EXPECT_EQ(Grid().RowStyleIndex(1), kRowStyleSelected);
}

TEST_F(GridTest, CellsStayWithTheirRowsAndColumns)
{
    AddBox(1, 1, 10);
    AddBox(1, 2, 20);
    AddBox(2, 0, 30);
    EXPECT_EQ(Grid().CellCount(), 3u);
    // The new top row moves the boxes to (2, 1), (2, 2) and (3, 0).
    Cell(kGridInsertRow, 0, 0);
    EXPECT_EQ(Grid().FindCell(1, 1), nullptr);
    ASSERT_NE(Grid().FindCell(2, 1), nullptr);
    EXPECT_NE(Grid().FindCell(3, 0), nullptr);
    // This removes the cell with key 10 and moves key 20 from column 2 to column 1; key 30 stays
    // at (3, 0).
    Cell(kGridDeleteColumn, 0, 1);
    EXPECT_EQ(Grid().CellCount(), 2u);
    ASSERT_NE(Grid().FindCell(2, 1), nullptr);
    EXPECT_NE(Grid().FindCell(2, 1)->Container().ChildFromKey(20), nullptr);
    Cell(kGridDeleteRow, 3, 0);
    EXPECT_EQ(Grid().CellCount(), 1u);
    // Row -1 stands for every row, and their cells go with them.
    Cell(kGridDeleteRow, -1, 0);
    EXPECT_EQ(Grid().CellCount(), 0u);
    EXPECT_EQ(SendMessageW(Hwnd(), LVM_GETITEMCOUNT, 0, 0), 0);
    // An insert-column with index -1 inserts nothing.
    LVCOLUMNW column;
    column.mask = LVCF_WIDTH;
    column.cx = 10;
    EXPECT_EQ(SendMessageW(Hwnd(), LVM_INSERTCOLUMNW, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>(&column)),
              -1);
    EXPECT_EQ(Grid().ColumnIds().Count(), 2);
}

TEST_F(GridEventTest, ACheckBoxClickNamesItsCellAndKeepsTheSelection)
{
    AddBox(2, 1, 77);
    // Another row is selected beforehand, so the test can tell a click used up by the box from one
    // that also selects row 2.
    Cell(kGridSelectRow, 4, 0);
    Click(BoxPoint(2, 1));
    EXPECT_EQ(m_cellEvents, (std::vector<std::array<INT, 3>>{{2, 1, 77}}));
    EXPECT_EQ(BoxState(2, 1, 77), 1u);
    EXPECT_TRUE(Selected(4));
    EXPECT_FALSE(Selected(2));
}

TEST_F(GridEventTest, EventsNameTheCurrentRowAfterInsertsAndDeletes)
{
    AddBox(2, 1, 5);
    AddBox(2, 2, 6);
    // Two rows inserted on top move row 2 to row 4, and deleting column 0 moves columns 1 and 2 to
    // 0 and 1.
    Cell(kGridInsertRow, 0, 0);
    Cell(kGridInsertRow, 0, 0);
    Cell(kGridDeleteColumn, 0, 0);
    // The box made at (2, 1) is now at (4, 0).
    Click(BoxPoint(4, 0));
    Click(BoxPoint(4, 1));
    EXPECT_EQ(m_cellEvents, (std::vector<std::array<INT, 3>>{{4, 0, 5}, {4, 1, 6}}));
}

TEST_F(GridEventTest, TwoControlsUnderOneKeyShareIt)
{
    AddBox(0, 0, 9);
    CellCtrlDesc second = CheckBox();
    // It lies to the right of the first box, which ends at 15, so the click at x = 25 can only
    // meet this one.
    second.rect = RECT{20, 2, 33, 15};
    Cell(kGridAddControl, 0, 0, reinterpret_cast<ULONG_PTR>(&second), 9);
    const RECT cell = CellRectOf(0, 0);
    Click(POINT{cell.left + 25, cell.top + 8});
    EXPECT_EQ(m_cellEvents, (std::vector<std::array<INT, 3>>{{0, 0, 9}}));
    // The key reaches the first control.
    EXPECT_EQ(BoxState(0, 0, 9), 0u);
    // The change goes to the same control as the read, so the first box now reports 1.
    CellCtrlDesc change = CheckBox(1);
    change.dwMask = kCellChangeBack;
    Cell(kGridChangeControl, 0, 0, 9, reinterpret_cast<ULONG_PTR>(&change));
    EXPECT_EQ(BoxState(0, 0, 9), 1u);
}

TEST_F(GridTest, HoverMovesBetweenCellsAndLeavesTheGrid)
{
    AddBox(0, 0, 1);
    AddBox(0, 1, 2);
    SendMessageW(Hwnd(), WM_MOUSEMOVE, 0, At(BoxPoint(0, 0)));
    EXPECT_EQ(BoxState(0, 0, 1, kVStateHot), kVStateHot);
    // No leave message is sent between the two moves: the grid itself must take the hot state from
    // the old cell when the mouse enters another.
    SendMessageW(Hwnd(), WM_MOUSEMOVE, 0, At(BoxPoint(0, 1)));
    EXPECT_EQ(BoxState(0, 0, 1, kVStateHot), 0u);
    EXPECT_EQ(BoxState(0, 1, 2, kVStateHot), kVStateHot);
    SendMessageW(Hwnd(), WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(BoxState(0, 1, 2, kVStateHot), 0u);
}

TEST_F(GridTest, MouseFilterKeepsEmptyClicksFromTheSelection)
{
    // This is y = 140, below the rows, which end at 120, and still inside the control height of
    // 150.
    const POINT below{100, 5 * kRow + 20};
    for (bool filtered : {false, true})
    {
        if (filtered)
        {
            SetValue(kGridMouseFilterGroups, DWORD{15});
            SetValue(kGridMouseFilter, TRUE);
        }
        // Selected anew in each pass, since the unfiltered click of the first pass clears the
        // selection.
        Cell(kGridSelectRow, 1, 0);
        Click(below);
        EXPECT_EQ(Selected(1), filtered) << filtered;
    }
}

TEST_F(GridTest, SelectionEventsAreRowEvents)
{
    m_host.events.clear();
    Click(POINT{100, kRow + 5});
    ASSERT_FALSE(m_host.events.empty());
    // In the grid a row event has code 2 and a control in a cell raises code 1, so a sink must
    // look at the code before it reads the data.
    EXPECT_EQ(m_host.events.back().code, 2u);
    EXPECT_EQ(m_host.events.back().item, 1u);
}

TEST_F(GridTest, RowsPaintTheirStylesAndCoveredCellsGreyAtOnce)
{
    SetValue(kGridNormalColor, RGB(0, 0, 255));
    SetValue(kGridSelectedColor, RGB(255, 0, 0));
    AddBox(0, 1, 3);
    Cell(kGridSelectRow, 2, 0);
    QImage image = RenderWindow(Hwnd());
    EXPECT_EQ(image.pixel(100, 3 * kRow + 10), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(100, 2 * kRow + 10), qRgb(255, 0, 0));
    // Below the last row: style 0; beside the rows: the background.
    EXPECT_EQ(image.pixel(100, 5 * kRow + 10), qRgb(0, 0, 255));
    // The columns end at 180, so x = 195 lies beside them.
    EXPECT_EQ(image.pixel(195, 10), qRgb(255, 255, 255));

    SetValue(kDataCovered, TRUE);
    image = RenderWindow(Hwnd());
    EXPECT_EQ(image.pixel(100, 3 * kRow + 10), qRgb(22, 22, 22));
    CellCtrlDesc change = CheckBox(1);
    change.dwMask = kCellChangeBack;
    Cell(kGridChangeControl, 0, 1, 3, reinterpret_cast<ULONG_PTR>(&change));
    // Without a paint message: the repainted box is grey already.
    HDC dc = GetDC(Hwnd());
    const POINT box = BoxPoint(0, 1);
    bool grey = true;
    // The scan covers offsets 2 to 12 from the left edge of the cell, all within the box. Equal
    // red, green and blue in each pixel means grey.
    for (LONG x = box.x - 6; x < box.x + 5; ++x)
    {
        const COLORREF c = GetPixel(dc, x, box.y);
        grey = grey && GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c);
    }
    ReleaseDC(Hwnd(), dc);
    EXPECT_TRUE(grey);
    SetValue(kDataCovered, FALSE);
    image = RenderWindow(Hwnd());
    EXPECT_EQ(image.pixel(100, 3 * kRow + 10), qRgb(0, 0, 255));
}

TEST_F(GridTest, WideningAColumnResizesItsCellsAndTheRowStyles)
{
    SetValue(kGridNormalColor, RGB(0, 0, 255));
    AddBox(1, 2, 4);
    QImage image = RenderWindow(Hwnd());
    EXPECT_EQ(image.pixel(190, kRow + 10), qRgb(255, 255, 255)); // beside the rows
    SendMessageW(Hwnd(), LVM_SETCOLUMNWIDTH, 2, 75);
    // The container rectangle starts at 0, 0 whatever the cell's place in the grid; only its size
    // follows the column.
    EXPECT_EQ(Grid().FindCell(1, 2)->Container().m_rect, (RECT{0, 0, 75, kRow}));
    image = RenderWindow(Hwnd());
    // The columns now end at 60 + 60 + 75 = 195, so x = 190 has moved from the background into the
    // row.
    EXPECT_EQ(image.pixel(190, kRow + 10), qRgb(0, 0, 255));
}

TEST_F(GridTest, AnEmptyGridPaintsItsBackground)
{
    Cell(kGridDeleteRow, -1, 0);
    SetValue(kGridNormalColor, RGB(0, 0, 255));
    QImage image = RenderWindow(Hwnd());
    // With no row at all the row colour is not used, unlike the space below the last row of a
    // filled grid.
    EXPECT_EQ(image.pixel(50, 50), qRgb(255, 255, 255));
}
} // namespace
