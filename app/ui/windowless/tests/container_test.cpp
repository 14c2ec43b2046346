/*
 * Drives CVContainerCtrl without a window: the tests hand it mouse messages and paint contexts
 * directly and read back what its children wrote down. Probe children append to one log shared
 * through the fixture, so a single vector shows both who was called and in what order, while
 * ScopeSink keeps the id and value pairs of delivered events. A mouse message fills the
 * container's paint and event sets; Paint and FlushEvents empty them, so checks on the sets must
 * come before those calls.
 */
#include "app/ui/ownerdrawn/tests/canvas.h"
#include "app/ui/windowless/VContainerCtrl.h"
#include "app/ui/windowless/VImageCtrl.h"
#include "platform/ui/application.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using namespace platform::ui;
using toolkit::testing::Canvas;

// A child that writes down the messages it gets and paints.
class Probe : public CVirtualCtrl
{
public:
    Probe(const RECT& rect, std::string name, std::vector<std::string>& log, DWORD answer = 0x2)
        : CVirtualCtrl(rect, 0), m_name(std::move(name)), m_log(log), m_answer(answer)
    {
    }
    DWORD OnMouseMessage(UINT message, WPARAM, const POINT*) override
    {
        // Anything other than a leave is logged as a move, a button press included.
        m_log.push_back(m_name + (message == WM_MOUSELEAVE ? " leave" : " move"));
        return m_answer;
    }
    void Paint(const PaintContext* pContext) override
    {
        m_log.push_back(m_name + " paint");
        CVirtualCtrl::Paint(pContext);
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    DWORD m_answer;
};

// Writes down the scopes of the events it is given.
struct ScopeSink : IVirtualCtrlEventSink
{
    std::vector<std::vector<std::pair<INT, INT>>> events;
    void OnEvent(IVirtualCtrlEvent* pEvent) override
    {
        std::vector<std::pair<INT, INT>> pairs;
        IScopes* scopes = pEvent->GetScopes();
        // The pairs are copied out so that the checks after FlushEvents do not depend on the event
        // still existing.
        for (INT i = 0; i < scopes->GetCount(); ++i)
        {
            pairs.emplace_back(scopes->GetIdAt(i), scopes->GetValueAt(i));
        }
        events.push_back(pairs);
    }
};

class ContainerTest : public ::testing::Test
{
protected:
    void SetUp() override { EnsureUiApplication(); }
    DWORD Mouse(UINT message, LONG x, LONG y)
    {
        const POINT point{x, y};
        return m_container.OnMouseMessage(message, 0, &point);
    }
    // Declared first, so it is constructed before the container and destroyed after it.
    corvana::testing::ScopedRoot m_root;
    CVContainerCtrl m_container{RECT{0, 0, 25, 25}};
    std::vector<std::string> m_log;
};

TEST_F(ContainerTest, TheLowerIdWinsAndMovingOnSendsLeaveFirst)
{
    m_container.AddChild(10, new Probe(RECT{0, 0, 10, 10}, "A", m_log));
    m_container.AddChild(20, new Probe(RECT{5, 0, 20, 10}, "B", m_log));
    // x = 7 lies in both rectangles (0 to 10 and 5 to 20), so the id has to decide: 10 beats 20.
    EXPECT_EQ(Mouse(WM_MOUSEMOVE, 7, 5), 0x2u);
    EXPECT_EQ(m_log, (std::vector<std::string>{"A move"}));
    m_log.clear();
    // The right edge is exclusive: x = 10 has left A and hits B alone.
    EXPECT_EQ(Mouse(WM_MOUSEMOVE, 10, 5), 0x2u);
    EXPECT_EQ(m_log, (std::vector<std::string>{"A leave", "B move"}));
    // The sets and HoverChild hold child positions (0 and 1), not the ids 10 and 20.
    EXPECT_EQ(m_container.RepaintSet(kVPaintSet), (std::set<INT>{0, 1}));
    EXPECT_EQ(m_container.HoverChild(), 1);

    // A leave reaches only the hover child.
    m_log.clear();
    // The point (0, 0) lies inside A, yet B is told: a leave goes by the remembered hover child,
    // not by a hit test.
    Mouse(WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(m_log, (std::vector<std::string>{"B leave"}));
    EXPECT_EQ(m_container.HoverChild(), -1);
}

TEST_F(ContainerTest, ACheckBoxClickRepaintsOnlyItAndDeliversOneKeyedEvent)
{
    ScopeSink sink;
    m_container.m_pSink = &sink;
    m_container.AddChild(1, new Probe(RECT{0, 0, 5, 5}, "T", m_log, 0));
    m_container.AddChild(42, new CVButtonCtrl(RECT{10, 10, 20, 20}, 0, 3, nullptr, 0, 0, TRUE));
    EXPECT_EQ(Mouse(WM_LBUTTONDOWN, 12, 12), 0xBu);
    // The check box is the second child, so its position is 1; its key 42 turns up later, in the
    // event's scopes.
    EXPECT_EQ(m_container.RepaintSet(kVPaintSet), (std::set<INT>{1}));
    EXPECT_EQ(m_container.EventSet(), (std::set<INT>{1}));

    Canvas canvas(25, 25);
    // kVPaintSet limits painting to the children in the paint set; the 0 passed in the test below
    // paints them all.
    PaintContext context{canvas.Dc(), nullptr, kVPaintSet, nullptr};
    m_container.Paint(&context);
    EXPECT_TRUE(m_log.empty()); // the text was not repainted
    EXPECT_TRUE(m_container.RepaintSet(kVPaintSet).empty());

    m_container.FlushEvents();
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0], (std::vector<std::pair<INT, INT>>{{1, 42}}));
    EXPECT_TRUE(m_container.EventSet().empty());
    m_container.FlushEvents();
    EXPECT_EQ(sink.events.size(), 1u);
}

TEST_F(ContainerTest, PaintingAllCollectsTheChildrensRegions)
{
    m_container.AddChild(1, new Probe(RECT{0, 0, 5, 5}, "A", m_log));
    m_container.AddChild(2, new Probe(RECT{10, 10, 20, 20}, "B", m_log));
    Canvas canvas(25, 25);
    // Starts null: Paint creates the region, and the caller has to delete it.
    HRGN region = nullptr;
    PaintContext context{canvas.Dc(), nullptr, 0, &region};
    m_container.Paint(&context);
    EXPECT_EQ(m_log, (std::vector<std::string>{"A paint", "B paint"}));
    ASSERT_TRUE(region);
    EXPECT_TRUE(PtInRegion(region, 2, 2));
    EXPECT_TRUE(PtInRegion(region, 15, 15));
    EXPECT_FALSE(PtInRegion(region, 7, 7));
    DeleteObject(region);

    m_log.clear();
    // PaintChild takes the key: 2 means B, whose position is 1.
    m_container.PaintChild(&context, 2);
    EXPECT_EQ(m_log, (std::vector<std::string>{"B paint"}));
    DeleteObject(region);
    m_container.PaintChild(&context, 99);
}

TEST_F(ContainerTest, LayoutFlagsAlignChildren)
{
    // The low digit places the child horizontally and the high digit vertically: 1 is the near
    // edge, 2 the far edge, 4 the centre and 8 the full extent. For 0x44 a child 10 wide in 25
    // starts at (25 - 10) / 2 = 7. In 0x03 bits 1 and 2 are set together and the child stays put.
    const struct
    {
        DWORD flags;
        RECT start;
        RECT placed;
    } cases[] = {
        {0x44, {0, 0, 10, 10}, {7, 7, 17, 17}},  {0x88, {3, 3, 13, 13}, {0, 0, 25, 25}},
        {0x03, {3, 3, 13, 13}, {3, 3, 13, 13}},  {0x21, {3, 3, 13, 13}, {0, 15, 10, 25}},
        {0x12, {3, 3, 13, 13}, {15, 0, 25, 10}},
    };
    for (const auto& c : cases)
    {
        CVirtualCtrl child(c.start, c.flags);
        m_container.LayoutChild(&child);
        EXPECT_EQ(child.m_rect, c.placed) << std::hex << c.flags;
    }
}

TEST_F(ContainerTest, OneKeyTwoChildrenAndNestedContainers)
{
    ScopeSink sink;
    m_container.m_pSink = &sink;
    auto* first = new CVButtonCtrl(RECT{0, 0, 5, 5}, 0, 3, nullptr, 0, 0, TRUE);
    auto* second = new CVButtonCtrl(RECT{10, 0, 15, 5}, 0, 3, nullptr, 0, 0, TRUE);
    m_container.AddChild(7, first);
    m_container.AddChild(7, second);
    EXPECT_EQ(m_container.ChildFromKey(7), first);
    EXPECT_EQ(m_container.ChildFromKey(8), nullptr);
    // This click hits the second button, but its event carries the shared key 7, so a sink cannot
    // tell the two apart by key.
    Mouse(WM_LBUTTONDOWN, 12, 2);
    m_container.FlushEvents();
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0], (std::vector<std::pair<INT, INT>>{{1, 7}}));

    auto* inner = new CVContainerCtrl(RECT{0, 10, 25, 25});
    inner->AddChild(5, new CVButtonCtrl(RECT{0, 0, 5, 5}, 0, 3, nullptr, 0, 0, TRUE));
    m_container.AddChild(9, inner);
    const POINT point{1, 1};
    // The press goes straight to the inner container, and its event still reaches the sink that
    // was set on the outer one alone.
    inner->OnMouseMessage(WM_LBUTTONDOWN, 0, &point);
    inner->FlushEvents();
    ASSERT_EQ(sink.events.size(), 2u);
    EXPECT_EQ(sink.events[1], (std::vector<std::pair<INT, INT>>{{1, 5}, {1, 5}}));
}

TEST_F(ContainerTest, AnEmptyContainerHasAnEmptyRegionAndNoKind)
{
    // Starts non-empty, so that NULLREGION proves GetRegion cleared it.
    HRGN region = CreateRectRgn(0, 0, 5, 5);
    m_container.GetRegion(region, nullptr);
    RECT box{1, 1, 1, 1};
    EXPECT_EQ(GetRgnBox(region, &box), NULLREGION);
    DeleteObject(region);
    int kind = 9;
    EXPECT_FALSE(m_container.GetKind(&kind));
    EXPECT_FALSE(m_container.AddChild(1, nullptr));
    EXPECT_EQ(m_container.ForEachChild(nullptr, nullptr, nullptr), -1);
}
} // namespace
