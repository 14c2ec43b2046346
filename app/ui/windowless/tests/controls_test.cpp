/*
 * Exercises the windowless base, text, image and check box controls one at a time, calling their
 * mouse, paint and event methods directly with no window behind them. Bare exposes the base
 * class's hover hook and can switch its content drawing off; Sink records which events arrive.
 * Painting goes to an in-memory Canvas, whose Row gives one character a pixel, x where the colour
 * matches and a dot elsewhere. Ownership is checked too: queued events belong to the control,
 * while bitmaps do so only when they are not shared.
 */
#include "app/ui/ownerdrawn/tests/canvas.h"
#include "app/ui/windowless/VImageCtrl.h"
#include "app/ui/windowless/VTextCtrl.h"
#include "platform/ui/application.h"
#include "platform/ui/theme.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
using namespace platform::ui;
using toolkit::testing::Canvas;

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// A base control that draws nothing itself and counts its hover calls.
class Bare : public CVirtualCtrl
{
public:
    using CVirtualCtrl::CVirtualCtrl;
    std::vector<BOOL> hovers;
    // Set to false, it keeps the base's content off the canvas, so that a test sees just what
    // Paint does besides.
    bool drawContent = true;
    DWORD OnHoverChanged(BOOL bHover) override
    {
        hovers.push_back(bHover);
        // A value of its own, so that a test can tell the hook's answer is what OnMouseMessage
        // returns.
        return 0x4;
    }
    void DrawContent(HDC dc) override
    {
        if (drawContent)
        {
            CVirtualCtrl::DrawContent(dc);
        }
    }
};

struct Sink : IVirtualCtrlEventSink
{
    // Kept for comparing identity only; the tests do not read through these pointers after
    // delivery.
    std::vector<IVirtualCtrlEvent*> seen;
    void OnEvent(IVirtualCtrlEvent* pEvent) override { seen.push_back(pEvent); }
};

class WindowlessTest : public ::testing::Test
{
protected:
    void SetUp() override { EnsureUiApplication(); }
    corvana::testing::ScopedRoot m_root;
};

TEST_F(WindowlessTest, HoverFollowsMoveAndLeave)
{
    Bare bare(RECT{0, 0, 10, 10}, 0);
    EXPECT_EQ(bare.OnMouseMessage(WM_MOUSEMOVE, 0, nullptr), 0x4u);
    // A null context must be tolerated; the paint with a real target follows, and after both the
    // hover change counts as shown.
    bare.Paint(nullptr);
    PaintContext none{nullptr, nullptr, 0, nullptr};
    Canvas canvas(10, 10);
    none.target = canvas.Dc();
    bare.Paint(&none);
    EXPECT_FALSE(bare.HoverChanged());
    // The second move changes nothing: the hook is not called, the answer is 0 and no new change
    // is flagged.
    EXPECT_EQ(bare.OnMouseMessage(WM_MOUSEMOVE, 0, nullptr), 0u);
    EXPECT_FALSE(bare.HoverChanged());
    EXPECT_EQ(bare.OnMouseMessage(WM_MOUSELEAVE, 0, nullptr), 0x4u);
    // A leave while not hovered is told again.
    EXPECT_EQ(bare.OnMouseMessage(WM_MOUSELEAVE, 0, nullptr), 0x4u);
    EXPECT_TRUE(bare.HoverChanged());
    EXPECT_EQ(bare.hovers, (std::vector<BOOL>{TRUE, FALSE, FALSE}));
    EXPECT_EQ(bare.OnMouseMessage(WM_LBUTTONDOWN, 0, nullptr), 0u);
    // A value GetKind would not produce by chance, to show that a refusal leaves the caller's
    // variable alone.
    int kind = 42;
    EXPECT_FALSE(bare.GetKind(&kind));
    EXPECT_EQ(kind, 42);
    EXPECT_NE(bare.GetDataDisp(), nullptr);
}

TEST_F(WindowlessTest, PaintReportsTheRectangleAsItsRegion)
{
    Canvas canvas(20, 20);
    Bare bare(RECT{2, 3, 12, 13}, 0);
    // Paint creates the region through this pointer when one is given; the test then owns the
    // handle.
    HRGN region = nullptr;
    PaintContext context{canvas.Dc(), nullptr, 0, &region};
    bare.Paint(&context);
    ASSERT_TRUE(region);
    RECT box{};
    GetRgnBox(region, &box);
    EXPECT_EQ(box, (RECT{2, 3, 12, 13}));
    DeleteObject(region);
    EXPECT_EQ(canvas.At(2, 3), RGB(255, 255, 255));
}

TEST_F(WindowlessTest, HoverMaskCopiesTheBackgroundInsideTheInsetFrame)
{
    Canvas target(12, 12);
    Canvas background(12, 12);
    target.Fill(RECT{0, 0, 12, 12}, kRed);
    background.Fill(RECT{0, 0, 12, 12}, kBlue);
    Bare bare(RECT{0, 0, 12, 12}, 0);
    bare.m_bHoverEffect = TRUE;
    bare.m_rcInset = RECT{2, 2, 2, 2};
    bare.drawContent = false;
    // The control must be hovered before it is painted, since the effect under test belongs to the
    // hover state.
    bare.OnMouseMessage(WM_MOUSEMOVE, 0, nullptr);
    PaintContext context{target.Dc(), background.Dc(), 0, nullptr};
    bare.Paint(&context);
    // Row 0 lies in the top inset, so the target's red is untouched there.
    EXPECT_EQ(target.Row(0, kRed), "xxxxxxxxxxxx");
    // Insets of 2 on a width of 12 leave columns 2 to 9, eight pixels of background blue.
    EXPECT_EQ(target.Row(5, kBlue), "..xxxxxxxx..");
}

TEST_F(WindowlessTest, EventsAreDeliveredInOrderOrDroppedWithoutASink)
{
    Sink sink;
    Bare bare(RECT{0, 0, 5, 5}, 0);
    auto* first = new CVirtualCtrlEvent(&bare);
    auto* second = new CVirtualCtrlEvent(&bare);
    bare.QueueEvent(first);
    // A null event is ignored, so the count below is 2, not 3.
    bare.QueueEvent(nullptr);
    bare.QueueEvent(second);
    EXPECT_EQ(bare.QueuedEvents(), 2u);
    // The sink is set after the events were queued: it is looked up when they are flushed.
    bare.m_pSink = &sink;
    bare.FlushEvents();
    EXPECT_EQ(sink.seen, (std::vector<IVirtualCtrlEvent*>{first, second}));
    // The first flush emptied the queue, so nothing is delivered twice.
    bare.FlushEvents();
    EXPECT_EQ(sink.seen.size(), 2u);
    bare.m_pSink = nullptr;
    bare.QueueEvent(new CVirtualCtrlEvent(&bare));
    bare.FlushEvents(); // released unseen
    EXPECT_EQ(bare.QueuedEvents(), 0u);
    // Events left in the queue go with the control.
    bare.QueueEvent(new CVirtualCtrlEvent(&bare));
}

TEST_F(WindowlessTest, TextIsCentredTransparentAndDrawsAmpersands)
{
    const COLORREF red = kRed;
    LOGFONTW font;
    font.lfHeight = -12;
    CVTextCtrl text(RECT{0, 0, 60, 20}, 0, u"&&", &red, nullptr, &font, 0);
    EXPECT_EQ(text.m_uFormat, 0x8025u);
    int kind = 0;
    EXPECT_TRUE(text.GetKind(&kind));
    EXPECT_EQ(kind, 1);
    Canvas canvas(60, 20);
    // Region and box both start non-empty, so the empty result below has to come from GetRegion:
    // transparent text claims no area.
    HRGN region = CreateRectRgn(0, 0, 1, 1);
    text.GetRegion(region, canvas.Dc());
    RECT box{1, 1, 1, 1};
    GetRgnBox(region, &box);
    EXPECT_EQ(box, (RECT{}));

    PaintContext context{canvas.Dc(), nullptr, 0, nullptr};
    text.Paint(&context);
    // Both start outside the canvas, so a blank one leaves right at -1 and fails the assertion
    // below.
    int left = 60, right = -1;
    for (int y = 0; y < 20; ++y)
    {
        // Smoothed text: every pixel that is not white is ink.
        const std::string row = canvas.Row(y, RGB(255, 255, 255));
        if (row.find('.') != std::string::npos)
        {
            left = std::min<int>(left, static_cast<int>(row.find('.')));
            right = std::max<int>(right, static_cast<int>(row.rfind('.')));
        }
    }
    // Stops here when blank, as the margins computed next would mean nothing.
    ASSERT_GE(right, 0) << "nothing drawn";
    // Two ampersands, centred: about as much room on either side.
    EXPECT_LT(std::abs(left - (59 - right)), 4);
    // DrawText's prefix handling would turn the pair into one ampersand; the ink must be wider
    // than that.
    EXPECT_GT(right - left, 8);

    // Opaque without fill: the measured extent centred in the rectangle.
    text.m_bTransparent = FALSE;
    text.GetRegion(region, canvas.Dc());
    GetRgnBox(region, &box);
    // Equal margins make the two edges add up to the width: 22 and 38, for example, give 60.
    EXPECT_EQ(box.left + box.right, 60);
    EXPECT_GT(box.right - box.left, 0);
    EXPECT_EQ(box.top + box.bottom, 20);
    // With the fill on, the region grows from the text's extent to the whole rectangle.
    text.m_bFillBackground = TRUE;
    text.GetRegion(region, canvas.Dc());
    GetRgnBox(region, &box);
    EXPECT_EQ(box, (RECT{0, 0, 60, 20}));
    DeleteObject(region);
}

TEST_F(WindowlessTest, ImageIndexesAreNeverReused)
{
    CVImageCtrl image(RECT{0, 0, 8, 8}, 0, FALSE);
    EXPECT_TRUE(image.RestoresBackground());
    // A refused null uses up no index: the next bitmap still gets 0.
    EXPECT_EQ(image.AddBitmap(nullptr), -1);
    EXPECT_EQ(image.AddBitmap(CreateBitmap(4, 4, 1, 32, nullptr)), 0);
    EXPECT_EQ(image.AddBitmap(CreateBitmap(4, 4, 1, 32, nullptr)), 1);
    // Adding a bitmap does not select it.
    EXPECT_EQ(image.GetCurrentImage(), -1);
    image.SelectImage(0);
    EXPECT_FALSE(image.RestoresBackground());
    EXPECT_TRUE(image.RemoveImage(0));
    EXPECT_FALSE(image.RemoveImage(0));
    // Removing the selected image also drops the selection, so the background has to be restored
    // again.
    EXPECT_EQ(image.GetCurrentImage(), -1);
    EXPECT_TRUE(image.RestoresBackground());
    // One image is left, yet the new index is 2: indexes count additions, so one a caller still
    // holds cannot come to mean another picture.
    EXPECT_EQ(image.AddBitmap(CreateBitmap(4, 4, 1, 32, nullptr)), 2);
    // An index with no image counts as showing nothing.
    image.SelectImage(77);
    EXPECT_TRUE(image.RestoresBackground());
}

TEST_F(WindowlessTest, SharedImagesSurviveRemovalOwnedOnesDoNot)
{
    for (BOOL shared : {TRUE, FALSE})
    {
        HBITMAP bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
        {
            CVImageCtrl image(RECT{0, 0, 8, 8}, 0, shared);
            image.AddBitmap(bitmap);
            // The control also goes out of scope before the handle is checked, so neither the
            // removal nor the destructor may delete a shared bitmap.
            image.RemoveAllImages();
        }
        // GetObjectType gives 0 for a deleted handle.
        EXPECT_EQ(GetObjectType(bitmap) == OBJ_BITMAP, shared == TRUE);
        if (shared)
        {
            DeleteObject(bitmap);
        }
    }
}

TEST_F(WindowlessTest, BitmapStretchesOverTheRectangle)
{
    Canvas source(2, 2);
    source.Fill(RECT{0, 0, 2, 2}, kRed);
    Canvas canvas(10, 10);
    CVImageCtrl image(RECT{1, 1, 9, 9}, 0, TRUE);
    HBITMAP bitmap = CreateCompatibleBitmap(source.Dc(), 2, 2);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    BitBlt(dc, 0, 0, 2, 2, source.Dc(), 0, 0, SRCCOPY);
    // A bitmap can be selected into one DC at a time, so it has to leave this one before the
    // control can draw it.
    SelectObject(dc, old);
    DeleteDC(dc);
    image.SelectImage(image.AddBitmap(bitmap));
    PaintContext context{canvas.Dc(), nullptr, 0, nullptr};
    image.Paint(&context);
    // The rectangle runs from 1 to 9, so the 2 pixel picture covers columns 1 to 8 and leaves both
    // border columns white.
    EXPECT_EQ(canvas.Row(5, kRed), ".xxxxxxxx.");
    // The control was made with shared images, so the bitmap is still the test's to delete.
    DeleteObject(bitmap);
}

TEST_F(WindowlessTest, CheckBoxTogglesByStyle)
{
    // Each row gives the state after three clicks from 0. Styles 3 and 9 go 1, 0, 1; style 6 steps
    // through 1, 2, 0; style 0 stays at 0 and its answer lacks bit 0x2.
    const struct
    {
        DWORD style;
        std::vector<DWORD> states;
        DWORD clickResult;
    } cases[] = {
        {3, {1, 0, 1}, 0xB},
        {6, {1, 2, 0}, 0xB},
        {9, {1, 0, 1}, 0xB},
        {0, {0, 0, 0}, 0x9},
    };
    for (const auto& c : cases)
    {
        CVButtonCtrl box(RECT{0, 0, 13, 13}, 0, c.style, nullptr, 0, 0, TRUE);
        std::vector<DWORD> states;
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(box.OnMouseMessage(WM_LBUTTONDOWN, 0, nullptr), c.clickResult) << c.style;
            // The low two bits hold the check state; the hot bit lies above them.
            states.push_back(box.m_dwState & 3);
        }
        EXPECT_EQ(states, c.states) << c.style;
        // Every click queues an event, even for style 0, whose state does not move.
        EXPECT_EQ(box.QueuedEvents(), 3u);
    }
    // A box that starts in state 3 stays there: the click is answered as usual but the state does
    // not advance.
    CVButtonCtrl stuck(RECT{0, 0, 13, 13}, 0, 3, nullptr, 3, 3, TRUE);
    EXPECT_EQ(stuck.OnMouseMessage(WM_LBUTTONDOWN, 0, nullptr), 0xBu);
    EXPECT_EQ(stuck.m_dwState & 3, 3u);
}

TEST_F(WindowlessTest, CheckBoxHotBitFollowsTheMouse)
{
    // Twelve slots with one bitmap: empty slots map to -1, and slot 3 gets the first image index,
    // 0.
    HBITMAP images[12] = {};
    images[3] = CreateBitmap(2, 2, 1, 32, nullptr);
    CVButtonCtrl box(RECT{0, 0, 13, 13}, 0, 3, images, 0x201, 0x1, FALSE);
    EXPECT_EQ(box.m_dwImageCount, 12u);
    EXPECT_EQ(box.m_imageIndexes[0], -1);
    EXPECT_EQ(box.m_imageIndexes[3], 0);
    EXPECT_EQ(box.m_dwState, 1u); // the mask keeps the hot bit out
    EXPECT_EQ(box.OnMouseMessage(WM_MOUSEMOVE, 0, nullptr), 0x2u);
    EXPECT_EQ(box.m_dwState & kVStateHot, kVStateHot);
    EXPECT_EQ(box.OnMouseMessage(WM_MOUSELEAVE, 0, nullptr), 0x2u);
    EXPECT_EQ(box.m_dwState & kVStateHot, 0u);
}

TEST_F(WindowlessTest, CheckBoxDrawsThemedStatesOrTheClassicBox)
{
    Canvas canvas(20, 20);
    HTHEME theme = OpenThemeData(nullptr, u"button");
    ASSERT_TRUE(theme);
    // 0x200 is the hot bit, so 0x202 is the mixed state under the mouse. State 3 and style 9 have
    // no themed drawing here.
    const struct
    {
        DWORD style;
        DWORD state;
        int drawn; // 0: nothing
    } cases[] = {
        {3, 0, CBS_UNCHECKEDNORMAL},
        {3, 0x200, CBS_UNCHECKEDHOT},
        {3, 1, CBS_CHECKEDNORMAL},
        {6, 0x202, CBS_MIXEDHOT},
        {6, 2, CBS_MIXEDNORMAL},
        {3, 3, 0},
        {9, 1, 0},
    };
    for (const auto& c : cases)
    {
        // A fresh journal for each case, so that the size check counts this call's parts alone.
        StartThemeJournal();
        DrawCheckBox(c.style, c.state, theme, canvas.Dc(), RECT{2, 2, 15, 15});
        std::vector<ThemePartDrawn> drawn = StopThemeJournal();
        if (!c.drawn)
        {
            EXPECT_TRUE(drawn.empty()) << c.style << " " << c.state;
            continue;
        }
        ASSERT_EQ(drawn.size(), 1u) << c.style << " " << c.state;
        EXPECT_EQ(drawn[0].part, BP_CHECKBOX);
        EXPECT_EQ(drawn[0].state, c.drawn);
    }
    CloseThemeData(theme);
    // Without a theme the classic box is drawn: its frame is dark.
    DrawCheckBox(3, 1, nullptr, canvas.Dc(), RECT{2, 2, 15, 15});
    EXPECT_NE(canvas.At(2, 8), RGB(255, 255, 255));
}
} // namespace
