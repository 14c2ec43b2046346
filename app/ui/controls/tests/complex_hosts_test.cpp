/*
 * Tests the controls that host another control inside a holder window, then the grey pixel
 * function and the cell description builders. For the hosts, a test calls HostTest::MakeHost;
 * creating the host leads to FakeHosting::MakeHosted, which puts a recording FakeControl into the
 * holder window. The fake writes what it is told into the Journal owned by the fixture, and the
 * assertions read it there, even after the fake has deleted itself. Hosts made in one test share
 * that Journal, so a test that needs a fresh record assigns an empty one first.
 */
#include "app/ui/controls/CNComplexControl.h"
#include "app/ui/controls/CellDescBuilders.h"
#include "app/ui/controls/tests/control_host.h"
#include "platform/ui/dc.h"
#include "platform/ui/input.h"

#include <memory>
#include <optional>

namespace
{
using namespace platform::ui;
using toolkit::testing::ControlEvent;
using toolkit::testing::ControlTest;

// What a hosted control was told, kept by the test past the control's end.
struct Journal
{
    // Set by a test before MakeHost; MakeHosted then returns null, though the kind is still
    // recorded.
    bool refuse = false;
    DWORD kind = 0;
    // Empty until a fake's Create has run, so a control that was never created differs from one
    // created with zeros.
    std::optional<ControlCreateInfo> info;
    // The pointer itself, not a copy: the first test reads through it after MakeHost has returned,
    // so its target must still be alive then.
    const void* extra = nullptr;
    struct Data
    {
        DWORD id;
        // Good for comparing addresses; the target may be gone once the call is over, which is why
        // firstWord is copied out.
        const void* pointer;
        DWORD firstWord; // read while the call lasted
    };
    std::vector<Data> data;
    // Source and code of each OnEventBound call in call order, repeats included.
    std::vector<std::pair<DWORD, DWORD>> bound;
    ICtrlEventSink* sink = nullptr;
    HWND hwnd = nullptr;
    bool released = false;

    // The first word of the last SetData of the id.
    std::optional<DWORD> Last(DWORD id) const
    {
        // Searches from the newest entry back, so the later of two values wins. An id that was not
        // set gives nullopt rather than 0, because 0 is a value tests expect, for instance after
        // Enable(FALSE).
        for (auto it = data.rbegin(); it != data.rend(); ++it)
        {
            if (it->id == id)
            {
                return it->firstWord;
            }
        }
        return std::nullopt;
    }
};

// An owner-drawn control that paints itself red and writes down what its
// host does with it.
class FakeControl final : public IControl, public WindowObject
{
public:
    explicit FakeControl(Journal& journal) : m_journal(journal) {}

    // Records its arguments before making the window, so info and extra are filled even if
    // CreateEx fails, while hwnd is set on success alone. The rectangle comes as edges and
    // CreateEx takes sizes: 0, 0, 120, 80 gives a window 120 wide and 80 high.
    BOOL Create(HWND hHost, const ControlCreateInfo* pInfo, void* pExtra) override
    {
        m_journal.info = *pInfo;
        m_journal.extra = pExtra;
        if (!CreateEx(0, nullptr, u"", static_cast<DWORD>(WS_CHILD | WS_VISIBLE), pInfo->left,
                      pInfo->top, pInfo->right - pInfo->left, pInfo->bottom - pInfo->top, hHost,
                      static_cast<int>(pInfo->dwCtrlId)))
        {
            return FALSE;
        }
        m_journal.hwnd = m_hWnd;
        return TRUE;
    }
    void Release() override
    {
        // Written before the delete, as no member may be touched afterwards. The window is
        // destroyed while the object that handles its messages still exists.
        m_journal.released = true;
        DestroyWindow();
        delete this;
    }
    HWND GetHwnd() override { return m_hWnd; }
    int AccessData(int nQuery, DWORD dwId, void* pData) override
    {
        // Query 0 writes and any other number reads.
        return nQuery == 0 ? SetData(dwId, pData) : QueryData(dwId, pData);
    }
    int SetEventSink(ICtrlEventSink* pSink) override
    {
        // Kept so that a test can play the hosted control and raise events through the sink
        // itself.
        m_journal.sink = pSink;
        return 0;
    }
    int OnEventBound(DWORD dwSource, DWORD dwCode) override
    {
        m_journal.bound.emplace_back(dwSource, dwCode);
        return 0;
    }
    LPCWSTR GetWndClassName() override { return u""; }
    DWORD GetDefaultStyle(BOOL, BOOL) override { return 0; }
    BOOL ModifyStyle(BOOL, DWORD, DWORD) override { return FALSE; }
    int QueryData(DWORD, void*) override { return 0; }
    int SetData(DWORD dwId, void* pData) override
    {
        // The pixel function id carries a function's address, which must not be read as data, and
        // a null pointer has no word to read; both are recorded as 0. Any other id must point at
        // one readable DWORD at least.
        const bool words = pData && dwId != kDataPixelFunction;
        m_journal.data.push_back({dwId, pData, words ? *static_cast<const DWORD*>(pData) : 0});
        // An id whose data has an out field: the control answers into it.
        if (dwId == kAnswerId && pData)
        {
            // The caller's buffer must hold two DWORDs: {3, 0} comes back as {3, 77}. The Journal
            // has already taken the 3.
            static_cast<DWORD*>(pData)[1] = 77;
        }
        return 0;
    }
    void OnCreateStage(BOOL, void*) override {}

    static constexpr DWORD kAnswerId = 12;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_ERASEBKGND)
        {
            // Fills the whole client area, so a rendered picture shows exactly where the hosted
            // control lies. Returning 1 reports the background as erased.
            RECT client;
            GetClientRect(m_hWnd, &client);
            HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
            FillRect(reinterpret_cast<HDC>(wParam), &client, red);
            DeleteObject(red);
            return 1;
        }
        return WindowObject::WindowProc(message, wParam, lParam);
    }

private:
    Journal& m_journal;
};

// A host whose owner-drawn control is the fake one.
template <class Host>
class FakeHosting : public Host
{
public:
    explicit FakeHosting(Journal& journal) : m_journal(journal) {}

protected:
    // Stands in for the host's own factory step. The kind is noted before refuse is looked at. On
    // success the host receives the raw pointer and ends it through Release; when Create fails,
    // the fake is released here, since the null result leaves the host nothing to release.
    IControl* MakeHosted(DWORD dwKind, HWND hHost, const ControlCreateInfo& info,
                         void* pExtra) override
    {
        m_journal.kind = dwKind;
        if (m_journal.refuse)
        {
            return nullptr;
        }
        auto* control = new FakeControl(m_journal);
        if (!control->Create(hHost, &info, pExtra))
        {
            control->Release();
            return nullptr;
        }
        return control;
    }

private:
    Journal& m_journal;
};

// Keeps its hosts itself, because they are FakeHosting objects that do not come from CreateCtrl.
// They are not entered in m_host.controls either, so the owner window does not route WM_COMMAND to
// them.
class HostTest : public ControlTest
{
public:
    // Public: a test takes its address as &HostTest::MakeHost, which clang
    // refuses for a protected member.
    template <class Host>
    CNComplexControlBase* MakeHost(const ComplexCtrlCreateParams* record = &kRecord)
    {
        auto host = std::make_unique<FakeHosting<Host>>(m_journal);
        if (!host->Create(m_host.m_hWnd, record))
        {
            // Destroy comes before the unique_ptr deletes the object, the same order as in
            // TearDown.
            host->Destroy();
            return nullptr;
        }
        m_hosts.push_back(std::move(host));
        return m_hosts.back().get();
    }

protected:
    void TearDown() override
    {
        // Hosts go before the base class destroys their parent window, and while m_journal still
        // exists, because releasing a fake writes to it. A host that a test has already destroyed
        // gets a second Destroy here, so Destroy must stand being repeated.
        for (auto& host : m_hosts)
        {
            host->Destroy();
        }
        m_hosts.clear();
        ControlTest::TearDown();
    }

    // Places the host at 10, 10 in the owner, 120 by 80, with control id 7 and row height 24. The
    // sizes and pixel positions expected below are worked out from these numbers.
    static constexpr ComplexCtrlCreateParams kRecord{10, 10, 120, 80, 7, 24};
    Journal m_journal;
    std::vector<std::unique_ptr<CNComplexControlBase>> m_hosts;
};

TEST_F(HostTest, EachHostMakesItsKindInsideTheHolderWithItsExtra)
{
    struct Case
    {
        // A pointer to a MakeHost instance, which lets one loop create three different host
        // classes.
        CNComplexControlBase* (HostTest::*make)(const ComplexCtrlCreateParams*);
        DWORD type;
        DWORD kind;
        bool rowHeight;
    };
    const Case cases[] = {{&HostTest::MakeHost<CNGrid>, 19, 1, true},
                          {&HostTest::MakeHost<CNListEx>, 20, 2, true},
                          {&HostTest::MakeHost<CNTreeEx>, 22, 3, false}};
    for (const Case& c : cases)
    {
        // Assigning in place keeps the references of earlier fakes valid. Those hosts stay alive
        // until TearDown and still write to this same Journal if they are told anything.
        m_journal = Journal{};
        CNComplexControlBase* host = (this->*c.make)(&kRecord);
        ASSERT_NE(host, nullptr) << c.type;
        EXPECT_EQ(host->GetCtrlType(), c.type);
        EXPECT_EQ(m_journal.kind, c.kind);
        ASSERT_TRUE(m_journal.info);
        // The rectangle is in the holder's coordinates, so it starts at 0, 0 and not at the
        // record's 10, 10. The id 7 is handed on to the hosted control.
        EXPECT_EQ(std::tie(m_journal.info->left, m_journal.info->top, m_journal.info->right,
                           m_journal.info->bottom, m_journal.info->dwCtrlId),
                  std::make_tuple(0, 0, 120, 80, 7u));
        if (c.rowHeight)
        {
            ASSERT_NE(m_journal.extra, nullptr);
            EXPECT_EQ(*static_cast<const DWORD*>(m_journal.extra), 24u);
        }
        else
        {
            EXPECT_EQ(m_journal.extra, nullptr);
        }
        EXPECT_EQ(m_journal.sink, static_cast<ICtrlEventSink*>(host));
        // The chain of windows is owner, then host, then hosted control.
        EXPECT_EQ(GetParent(m_journal.hwnd), host->GetSafeHwnd());
        EXPECT_EQ(GetParent(host->GetSafeHwnd()), m_host.m_hWnd);
        // The grey of the host and the toolkit's font come with it.
        ASSERT_GE(m_journal.data.size(), 2u);
        // The indexes check the order as well: first the pixel function, then the font.
        EXPECT_EQ(m_journal.data[0].id, kDataPixelFunction);
        EXPECT_EQ(m_journal.data[0].pointer, reinterpret_cast<const void*>(&HostGrayPixel));
        EXPECT_EQ(m_journal.data[1].id, kDataFont);
    }
}

TEST_F(HostTest, WithoutARecordOrAControlThereIsNoHost)
{
    EXPECT_EQ(MakeHost<CNGrid>(nullptr), nullptr);
    m_journal.refuse = true;
    EXPECT_EQ(MakeHost<CNListEx>(), nullptr);
    // The product's own factory hosts the real controls.
    const struct
    {
        DWORD type;
        std::u16string className;
    } kinds[] = {{enumCtrlType_Grid, u"SysListView32"},
                 {enumCtrlType_ListEx, u"SysListView32"},
                 {enumCtrlType_TreeEx, u"SysTreeView32"}};
    for (const auto& kind : kinds)
    {
        CBaseControl* host = Make(kind.type, &kRecord);
        ASSERT_NE(host, nullptr) << kind.type;
        // The holder's first child is the hosted control's window. These hosts come from
        // CreateCtrl, so no fake is involved and the Journal says nothing about them.
        HWND hosted = GetWindow(host->GetSafeHwnd(), GW_CHILD);
        ASSERT_NE(hosted, nullptr);
        WCHAR name[32] = {};
        GetClassNameW(hosted, name, 32);
        EXPECT_EQ(std::u16string(name), kind.className);
    }
}

TEST_F(HostTest, ALaterBindingReplacesTheEarlierAndEventsReachTheOwner)
{
    CNComplexControlBase* host = MakeHost<CNListEx>();
    ASSERT_NE(host, nullptr);
    // Both calls succeed and both are told to the hosted control as source 1, code 3, but the
    // event id 10 gives way to 11. A button does the reverse and keeps its first binding.
    EXPECT_TRUE(host->BindNotifyEvent(3, 10, 0));
    EXPECT_TRUE(host->BindNotifyEvent(3, 11, 0));
    EXPECT_EQ(m_journal.bound, (std::vector<std::pair<DWORD, DWORD>>{{1, 3}, {1, 3}}));
    CtrlItemEvent item{5, 1};
    // The test acts as the hosted control here. The owner must receive event 11 with the address
    // of item as its value.
    m_journal.sink->OnCtrlEvent(1, 3, &item);
    m_journal.sink->OnCtrlEvent(1, 4, &item); // not bound: dropped
    EXPECT_EQ(m_host.events, (std::vector<ControlEvent>{{11, reinterpret_cast<LPARAM>(&item)}}));
    EXPECT_EQ(host->OnParentMessage(WM_COMMAND, 0, 0), 0u);
}

TEST_F(HostTest, PropertiesAreTheHostedControlsDataExceptTheMargins)
{
    CNComplexControlBase* host = MakeHost<CNGrid>();
    ASSERT_NE(host, nullptr);
    // Drops what creation recorded, so that the lookups and the count below see this test's calls
    // alone.
    m_journal.data.clear();
    DWORD query[2] = {3, 0};
    // 77 is written in FakeControl::SetData and not in QueryData, so the host's GetProperty has to
    // end in SetData and the answer has to reach the caller's buffer.
    EXPECT_EQ(host->GetProperty(FakeControl::kAnswerId, query, 0), S_OK);
    EXPECT_EQ(query[1], 77u);
    const DWORD value = 9;
    EXPECT_EQ(host->SetProperty(40, &value, 0), S_OK);
    EXPECT_EQ(m_journal.Last(40), 9u);
    host->Enable(FALSE);
    EXPECT_EQ(m_journal.Last(kDataEnable), 0u);
    // Any non-zero BOOL must arrive as 1: the 5 here, and the 7 given to SetCovered below.
    host->Enable(5);
    EXPECT_EQ(m_journal.Last(kDataEnable), 1u);
    host->SetCovered(7);
    EXPECT_EQ(m_journal.Last(kDataCovered), 1u);
    // The margins belong to the host. A null pointer is accepted for both ids, and the unchanged
    // count shows that the hosted control hears nothing of them.
    const std::size_t told = m_journal.data.size();
    EXPECT_EQ(host->SetProperty(kHostPropMargins, nullptr, 0), S_OK);
    EXPECT_EQ(host->SetProperty(kHostPropMarginColor, nullptr, 0), S_OK);
    EXPECT_EQ(m_journal.data.size(), told);
}

TEST_F(HostTest, MarginsFrameTheHostedControlInTheirColour)
{
    ShowWindow(m_host.m_hWnd, SW_SHOWNA);
    CNComplexControlBase* host = MakeHost<CNTreeEx>();
    ASSERT_NE(host, nullptr);
    const RECT margins{4, 4, 4, 4};
    const COLORREF blue = RGB(0, 0, 255);
    EXPECT_EQ(host->SetProperty(kHostPropMargins, &margins, 0), S_OK);
    EXPECT_EQ(host->SetProperty(kHostPropMarginColor, &blue, 0), S_OK);
    RECT placed;
    GetWindowRect(m_journal.hwnd, &placed);
    POINT origin{placed.left, placed.top};
    // GetWindowRect answers in screen coordinates, so the corner is converted before it is
    // compared with the margins.
    ScreenToClient(host->GetSafeHwnd(), &origin);
    EXPECT_EQ(origin.x, 4);
    EXPECT_EQ(origin.y, 4);
    // 120 - 4 - 4 = 112, and 80 - 4 - 4 = 72 for the height.
    EXPECT_EQ(placed.right - placed.left, 112);
    EXPECT_EQ(placed.bottom - placed.top, 72);
    // In the owner's pixels the host covers x 10 to 129 and y 10 to 89, and the hosted control x
    // 14 to 125 and y 14 to 85. So 13, 50 is in the last column of the left margin and 60, 86 in
    // the first row of the bottom one, while 14, 14 and 125, 85 are opposite corners of the red
    // area.
    const QImage image = Render();
    // The host lies at (10, 10) in the owner, 120 by 80.
    for (QPoint blueAt : {QPoint(10, 10), QPoint(13, 50), QPoint(129, 89), QPoint(60, 86)})
    {
        EXPECT_EQ(image.pixelColor(blueAt), QColor(0, 0, 255)) << blueAt.x() << "," << blueAt.y();
    }
    for (QPoint redAt : {QPoint(14, 14), QPoint(125, 85), QPoint(60, 50)})
    {
        EXPECT_EQ(image.pixelColor(redAt), QColor(255, 0, 0)) << redAt.x() << "," << redAt.y();
    }
    // A new size lays the control out again.
    MoveWindow(host->GetSafeHwnd(), 10, 10, 60, 40, TRUE);
    // The margins survive the resize: 60 - 8 = 52 and 40 - 8 = 32.
    GetWindowRect(m_journal.hwnd, &placed);
    EXPECT_EQ(placed.right - placed.left, 52);
    EXPECT_EQ(placed.bottom - placed.top, 32);
}

TEST_F(HostTest, TheFocusPassesToTheHostedControl)
{
    ShowWindow(m_host.m_hWnd, SW_SHOWNA);
    CNComplexControlBase* host = MakeHost<CNGrid>();
    ASSERT_NE(host, nullptr);
    platform::ui::SetFocus(host->GetSafeHwnd());
    EXPECT_EQ(platform::ui::GetFocus(), m_journal.hwnd);
}

TEST_F(HostTest, TheHostedControlEndsWithTheHostOrItsWindow)
{
    CNComplexControlBase* host = MakeHost<CNGrid>();
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->Destroy());
    EXPECT_TRUE(m_journal.released);
    m_journal = Journal{};
    host = MakeHost<CNListEx>();
    ASSERT_NE(host, nullptr);
    // The second way to end: the window goes without a call to the host's Destroy. The host object
    // itself stays in m_hosts until TearDown.
    DestroyWindow(host->GetSafeHwnd());
    EXPECT_TRUE(m_journal.released);
}

// The expected greys are the 0.299, 0.587 and 0.114 shares of 255 cut to whole numbers, so green's
// 149.7 gives 149 and not 150. White must still reach 255, which the three cut shares, 76 + 149 +
// 29 = 254, would miss.
TEST(HostGrayPixel, UsesTheUsualLumaWeights)
{
    struct Case
    {
        BYTE red, green, blue, grey;
    };
    const Case cases[] = {
        {255, 0, 0, 76}, {0, 255, 0, 149}, {0, 0, 255, 29}, {255, 255, 255, 255}, {0, 0, 0, 0}};
    for (const Case& c : cases)
    {
        // Local copies, because the function writes the grey back through all three pointers.
        BYTE r = c.red, g = c.green, b = c.blue;
        EXPECT_EQ(HostGrayPixel(&r, &g, &b), c.grey);
        EXPECT_EQ(std::tie(r, g, b), std::tie(c.grey, c.grey, c.grey));
    }
}

TEST(CellDescBuilders, PartsAreMarkedAndOnlySevenPointShapesTakeOffsets)
{
    std::unique_ptr<CellDesc, decltype(&FreeCellDesc)> empty(CreateCellDesc(0, 0), FreeCellDesc);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(CellDescSize(0, 0), 84u);
    EXPECT_EQ(empty->header.dwPointCount, 0u);
    EXPECT_EQ(empty->header.dwLayerCount, 0u);
    // Read although both counts are 0, so the block needs room for one part, which stays unmarked.
    EXPECT_EQ(empty->parts[0].dwKind, 0u);

    std::unique_ptr<CellDesc, decltype(&FreeCellDesc)> seven(CreateCellDesc(7, 2), FreeCellDesc);
    ASSERT_NE(seven, nullptr);
    for (int i = 0; i < 9; ++i)
    {
        // Points come first and layers after them: 0 to 6 are points, 7 and 8 are layers.
        EXPECT_EQ(seven->parts[i].dwKind, i < 7 ? kCellPartPoint : kCellPartLayer) << i;
    }
    INT offsets[14];
    for (int i = 0; i < 14; ++i)
    {
        // Gives -30, -20 and so on up to 100, all different, so a swapped or shifted pair shows.
        // Point 0 takes -30 and -20, point 6 takes 90 and 100.
        offsets[i] = i * 10 - 30;
    }
    EXPECT_TRUE(SetCellShapeOffsets(seven.get(), offsets));
    for (int i = 0; i < 7; ++i)
    {
        const CellDescPoint& point = seven->parts[i].point;
        EXPECT_EQ(point.dwPositionFlags, kCellPositionPixels);
        EXPECT_EQ(point.nXOffset, offsets[2 * i]);
        EXPECT_EQ(point.nYOffset, offsets[2 * i + 1]);
    }
    // The layer right behind the seven points must not be written to.
    EXPECT_EQ(seven->parts[7].layer.dwPositionFlags, 0u);

    std::unique_ptr<CellDesc, decltype(&FreeCellDesc)> six(CreateCellDesc(6, 0), FreeCellDesc);
    // Six points are refused before anything is changed, as the flags of the first point show.
    EXPECT_FALSE(SetCellShapeOffsets(six.get(), offsets));
    EXPECT_EQ(six->parts[0].point.dwPositionFlags, 0u);
    EXPECT_FALSE(SetCellShapeOffsets(seven.get(), nullptr));
    EXPECT_FALSE(SetCellShapeOffsets(nullptr, offsets));
    // Counts whose sum does not fit make no description rather than a short one.
    EXPECT_EQ(CreateCellDesc(0xFFFFFFFFu, 1), nullptr);
}
} // namespace
