// A popup window with a check-box list, a check-box tree and a grid on a
// real display, driven from outside by the display test. Once it is up it
// prints "shown" and five screen points: the label of list row 2, the
// check box of list row 1, the label of the tree's first child, that
// child's check box and the check box in the grid's cell (2, 1). A line
// "state" on its input makes it print "state list=<selected row>
// checks=<checked rows> tree=<checked items> grid=<row>,<column>,<key>
// focus=<list|tree|other>", rows and items as digits in order (tree: 0 the
// parent, 1 and 2 its children), the grid's part the cell its last event
// named ("-" before any); a line "quit" ends it with 0.

#include "app/ui/controls/CNComplexControl.h"
#include "app/ui/ownerdrawn/CListCtrlEx.h"
#include "app/ui/ownerdrawn/CTreeCtrlEx.h"
#include "app/ui/windows/tests/demo_support.h"
#include "platform/ui/input.h"
#include "testing/com/must.h"

#include <cstdio>
#include <string>

using namespace platform::ui;

namespace
{
// Ties the two ends of a "state" request together: the input handler in main posts it and
// OnUserMessage answers it.
constexpr UINT kStateMessage = WM_USER + 1;

// Reads selection, checks and focus from the live controls at the moment of a state request. The
// grid's cell is the exception: it is known only from its event, so it is remembered in
// m_strGridCell.
class OwnerWindow : public CPopupWnd
{
public:
    explicit OwnerWindow(CResModule* module)
        : CPopupWnd(nullptr, &kRect, u"Xvfb owner-drawn", TRUE), m_pModule(module)
    {
        toolkit::testing::MakePlainPopup(*this);
    }

    BOOL OnInitWnd() override
    {
        static const ComplexCtrlCreateParams list{10, 10, 160, 120, 1, 22};
        static const ComplexCtrlCreateParams tree{180, 10, 170, 120, 2, 0};
        m_pList = CreateControl(enumCtrlType_ListEx, &list, nullptr, 0, 0, 0, m_pModule, nullptr);
        m_pTree = CreateControl(enumCtrlType_TreeEx, &tree, nullptr, 0, 0, 0, m_pModule, nullptr);
        static const ComplexCtrlCreateParams grid{10, 140, 340, 110, 3, 24};
        static const NotifyBinding gridEvents[] = {{1, kGridCellEvent}, {0, 0}};
        m_pGrid = CreateControl(enumCtrlType_Grid, &grid, gridEvents, 0, 0, 0, m_pModule, nullptr);
        // Everything below dereferences the three controls, so a missing one ends the setup here.
        if (!m_pList || !m_pTree || !m_pGrid)
        {
            return FALSE;
        }
        // Cell (2, 1) must stay the one whose rectangle OnDeferredStart asks for. The key comes
        // back in the cell's event, so a click there is reported as "2,1,66".
        toolkit::testing::FillGridWithBox(*m_pGrid, 3, 3, 100, 2, 1, kGridBoxKey);
        ListItemData column{0, 0, 150, 0, 0, 0};
        CORVANA_MUST(m_pList->SetProperty(kListInsertColumn, &column, 0));
        static const WCHAR* const kRows[] = {u"one", u"two", u"three", u"four"};
        for (int i = 0; i < 4; ++i)
        {
            ListItemData item{i, 0, 0, 0, 0, 0};
            CORVANA_MUST(m_pList->SetProperty(kListInsertItem, &item, 0));
            ListItemData text{i, 0, reinterpret_cast<ULONG_PTR>(kRows[i]), 0, 0, 0};
            CORVANA_MUST(m_pList->SetProperty(kListSetText, &text, 0));
        }
        const BOOL on = TRUE;
        // With this on, a parent's check follows its children, which is what lets a click on one
        // child change two digits of the tree's answer.
        CORVANA_MUST(m_pTree->SetProperty(kTreePropagateUp, &on, 0));
        // The parent goes in first because both children need its handle.
        m_hParent = Add(TVI_ROOT, u"Phone");
        m_hFirst = Add(m_hParent, u"Contacts");
        m_hSecond = Add(m_hParent, u"Messages");
        // The second child starts checked, so the first answer reads tree=2. Checking the first
        // child then completes the parent as well, giving tree=012.
        TreeItemData checked{reinterpret_cast<ULONG_PTR>(m_hSecond), 0, 0, 1, 1};
        CORVANA_MUST(m_pTree->SetProperty(kTreeSetCheck, &checked, 0));
        // The children have to be visible before OnDeferredStart runs: a tree view gives no
        // rectangle for an item inside a collapsed parent.
        TreeItemData expand{0, TVE_EXPAND, 1, 0, 0};
        CORVANA_MUST(m_pTree->SetProperty(kTreeExpand, &expand, 0));
        return TRUE;
    }

    void OnDeferredStart() override
    {
        HWND list = Hosted(m_pList);
        HWND tree = Hosted(m_pTree);
        std::string line = "shown";
        // Takes a point in the client area of hwnd and appends its screen position. The test reads
        // the numbers by place, so the order of the calls below is part of the format.
        auto add = [&line](HWND hwnd, POINT point)
        {
            ClientToScreen(hwnd, &point);
            line += " " + std::to_string(point.x) + " " + std::to_string(point.y);
        };
        add(list, ListPoint(list, 2, LVHT_ONITEMLABEL));
        add(list, ListPoint(list, 1, LVHT_ONITEMSTATEICON));
        add(tree, TreePoint(tree, m_hFirst, TVHT_ONITEMLABEL));
        add(tree, TreePoint(tree, m_hFirst, TVHT_ONITEMSTATEICON));
        HWND grid = Hosted(m_pGrid);
        // LVM_GETSUBITEMRECT reads its request from the rectangle it then fills: left holds the
        // kind of rectangle, top the column. With row 2 as the message's parameter this asks for
        // cell (2, 1).
        RECT cell{LVIR_BOUNDS, 1, 0, 0};
        SendMessageW(grid, LVM_GETSUBITEMRECT, 2, reinterpret_cast<LPARAM>(&cell));
        add(grid, POINT{cell.left + 8, cell.top + 8});
        std::printf("%s\n", line.c_str());
        // Output to a pipe is buffered in blocks, so without the flush the test would wait for a
        // line that has not left the process.
        std::fflush(stdout);
    }

    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override
    {
        if (dwEventId != kGridCellEvent || !dwValue)
        {
            return false;
        }
        // The value is a pointer to the event's record. Its fields are turned into text at once,
        // so no later state request depends on how long the record lives.
        const auto& event = *reinterpret_cast<const GridCellEvent*>(dwValue);
        m_strGridCell = std::to_string(event.nRow) + "," + std::to_string(event.nColumn) + "," +
                        std::to_string(event.nKey);
        return true;
    }

    bool OnUserMessage(UINT message, WPARAM, LPARAM) override
    {
        if (message != kStateMessage)
        {
            return false;
        }
        HWND list = Hosted(m_pList);
        HWND tree = Hosted(m_pTree);
        // Stays -1 when no row is selected; with several selected the last one would be reported.
        int selected = -1;
        std::string checks;
        for (int i = 0; i < 4; ++i)
        {
            ListItemData data{i, 0, 0, 0, 1, 0};
            CORVANA_MUST(m_pList->SetProperty(kListGetCheck, &data, 0));
            // Bit 0 of the returned state is the check, here and for the tree below. Rows 1 and 2
            // checked give "12".
            if (data.dwState & 1)
            {
                checks += std::to_string(i);
            }
            // The selection is separate from the focus, so row 2 is still reported after the focus
            // has gone to the tree.
            if (SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_SELECTED))
            {
                selected = i;
            }
        }
        std::string treeChecks;
        int index = 0;
        for (HTREEITEM item : {m_hParent, m_hFirst, m_hSecond})
        {
            TreeItemData data{reinterpret_cast<ULONG_PTR>(item), 0, 0, 1, 0};
            CORVANA_MUST(m_pTree->SetProperty(kTreeGetCheck, &data, 0));
            if (data.dwState & 1)
            {
                treeChecks += std::to_string(index);
            }
            ++index;
        }
        // GetFocus knows only the calling thread's focus, which fits because this runs in the
        // window's own message handling. The comparison is with the hosted windows; focus in the
        // grid counts as "other".
        const HWND focus = GetFocus();
        const char* focused = focus == list ? "list" : focus == tree ? "tree" : "other";
        std::printf("state list=%d checks=%s tree=%s grid=%s focus=%s\n", selected,
                    checks.empty() ? "-" : checks.c_str(),
                    treeChecks.empty() ? "-" : treeChecks.c_str(), m_strGridCell.c_str(), focused);
        std::fflush(stdout);
        return true;
    }

    bool OnClose() override
    {
        PostQuitMessage(0);
        return false;
    }

private:
    // The list, tree and grid messages must go to the real control, which is the first child
    // window of its host.
    static HWND Hosted(CBaseControl* host) { return GetWindow(host->GetSafeHwnd(), GW_CHILD); }
    // Inserts an item as the last child of parent, then sets its text in a second call. On the way
    // in value2 holds the position TVI_LAST; afterwards it is read as the new item's handle.
    HTREEITEM Add(HTREEITEM parent, const WCHAR* text)
    {
        TreeItemData insert{reinterpret_cast<ULONG_PTR>(parent),
                            reinterpret_cast<ULONG_PTR>(TVI_LAST), 0, 0, 0};
        CORVANA_MUST(m_pTree->SetProperty(kTreeInsert, &insert, 0));
        TreeItemData label{insert.value2, reinterpret_cast<ULONG_PTR>(text), 0, 0, 0};
        CORVANA_MUST(m_pTree->SetProperty(kTreeSetText, &label, 0));
        return reinterpret_cast<HTREEITEM>(insert.value2);
    }
    // Finds a client point on the wanted part of a row by hit-testing each x along the row's
    // middle, so no layout widths are assumed. The row must exist.
    static POINT ListPoint(HWND list, int row, UINT part)
    {
        RECT rect{LVIR_BOUNDS, 0, 0, 0};
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&rect));
        const LONG y = (rect.top + rect.bottom) / 2;
        LONG first = -1;
        for (LONG x = rect.left; x < rect.right; ++x)
        {
            LVHITTESTINFO hit;
            hit.pt = POINT{x, y};
            SendMessageW(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
            if (hit.flags & part)
            {
                if (first < 0)
                {
                    first = x;
                }
                // A check box is taken at its first hit, 4 pixels further in. A label is followed
                // until more than 20 pixels past its first hit, well inside the text: first hit at
                // 24, result 45.
                if (part == LVHT_ONITEMSTATEICON || x > first + 20)
                {
                    return POINT{part == LVHT_ONITEMSTATEICON ? x + 4 : x, y};
                }
            }
        }
        // Reached when the part was not hit, or when the label's hits end within 20 pixels.
        return POINT{rect.left + 60, y};
    }
    static POINT TreePoint(HWND tree, HTREEITEM item, UINT part)
    {
        // TVM_GETITEMRECT expects the item's handle in the first bytes of the rectangle that it
        // overwrites with the result.
        RECT rect{};
        *reinterpret_cast<HTREEITEM*>(&rect) = item;
        SendMessageW(tree, TVM_GETITEMRECT, FALSE, reinterpret_cast<LPARAM>(&rect));
        const LONG y = (rect.top + rect.bottom) / 2;
        // The item is compared as well as the part, so a hit on a neighbouring item does not
        // count. The result lies 5 pixels inside the part's left edge.
        for (LONG x = 0; x < 160; ++x)
        {
            TVHITTESTINFO hit;
            hit.pt = POINT{x, y};
            SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
            if (hit.hItem == item && (hit.flags & part))
            {
                return POINT{x + 5, y};
            }
        }
        return POINT{rect.left + 10, y};
    }

    static constexpr RECT kRect{0, 0, 360, 260};
    // Binds the grid's event in OnInitWnd and is matched again in OnCtrlEvent.
    static constexpr DWORD kGridCellEvent = 51;
    static constexpr ULONG_PTR kGridBoxKey = 66;
    CResModule* m_pModule;
    CBaseControl* m_pList = nullptr;
    CBaseControl* m_pTree = nullptr;
    CBaseControl* m_pGrid = nullptr;
    std::string m_strGridCell = "-";
    // Set in OnInitWnd and used afterwards to find the click points and to read the checks in the
    // order parent, first, second.
    HTREEITEM m_hParent = nullptr;
    HTREEITEM m_hFirst = nullptr;
    HTREEITEM m_hSecond = nullptr;
};
} // namespace

int main()
{
    return toolkit::testing::RunDemo<OwnerWindow>(
        [](HWND hwnd, const std::string& line)
        {
            if (line == "state")
            {
                // Posting only queues the request; the controls are read and the answer printed
                // when the window handles the message.
                PostMessageW(hwnd, kStateMessage, 0, 0);
            }
        });
}
