/*
 * Draws cell descriptions, clip scopes and pixel rewrites into small canvases and compares the
 * resulting pixels with expected ones. Most checks read a row as text, where x stands for a pixel
 * of the asked colour and a dot for anything else, so a shape that is off by one column or row
 * shows up directly. Rectangles have exclusive right and bottom sides throughout, and the expected
 * rows depend on that. Frame splitting, grey conversion and window rectangles are checked on plain
 * values without a canvas.
 */
#include "app/ui/ownerdrawn/CGrayScaleController.h"
#include "app/ui/ownerdrawn/CellDescPaint.h"
#include "app/ui/ownerdrawn/DCSaver.h"
#include "app/ui/ownerdrawn/tests/canvas.h"
#include "app/ui/windowless/PixelFunctions.h"
#include "platform/ui/application.h"
#include "platform/ui/window_object.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
using namespace platform::ui;
using toolkit::testing::Canvas;

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);

class PaintingTest : public ::testing::Test
{
protected:
    void SetUp() override { EnsureUiApplication(); }
    // The test framework builds a new fixture for each test, so this member is constructed before
    // SetUp runs and destroyed after the test body.
    corvana::testing::ScopedRoot m_root;
};

// A description made of parts the test writes; freed with the object.
struct Desc
{
    // The vector starts zeroed, so a test sets only the fields it cares about. Both counts are
    // written here because layer() finds its place from dwPointCount.
    Desc(DWORD points, DWORD layers) : bytes(CellDescSize(points, layers))
    {
        desc()->header.dwPointCount = points;
        desc()->header.dwLayerCount = layers;
        for (DWORD i = 0; i < points; ++i)
        {
            desc()->parts[i].point.dwKind = kCellPartPoint;
        }
    }
    CellDesc* desc() { return reinterpret_cast<CellDesc*>(bytes.data()); }
    CellDescPoint& point(DWORD i) { return desc()->parts[i].point; }
    // Points and layers share one array, points first: with 3 points, layer(0) is parts[3].
    CellDescLayer& layer(DWORD i) { return desc()->parts[desc()->header.dwPointCount + i].layer; }
    std::vector<BYTE> bytes;
};

TEST_F(PaintingTest, FramePiecesSplitTheRingAroundTheInnerRectangle)
{
    const RECT outer{0, 0, 100, 50};
    const RECT inner{10, 5, 90, 40};
    // In the codes the high digit picks the row (1 top, 2 bottom, 4 between) and the low digit the
    // column (1 left, 2 right, 4 between). 0x88 stands for the whole outer rectangle, and 0x03
    // fits no piece and gives an empty one.
    const struct
    {
        UINT code;
        RECT piece;
    } cases[] = {
        {0x11, {0, 0, 10, 5}},     {0x21, {0, 40, 10, 50}},  {0x12, {90, 0, 100, 5}},
        {0x22, {90, 40, 100, 50}}, {0x41, {0, 5, 10, 40}},   {0x42, {90, 5, 100, 40}},
        {0x14, {10, 0, 90, 5}},    {0x24, {10, 40, 90, 50}}, {0x88, {0, 0, 100, 50}},
        {0x03, {0, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(FramePieceRect(outer, inner, c.code), c.piece) << std::hex << c.code;
    }
}

TEST_F(PaintingTest, SolidLayerCoversTheWholeRectangleWithoutBackground)
{
    Canvas canvas(20, 10);
    CellDesc* solid = MakeSolidCellDesc(kRed);
    // A background that differs from the layer would show up as a gap in the red rows if the layer
    // did not cover everything.
    solid->header.clrBackground = kBlue;
    const RECT rect{2, 2, 12, 8};
    PaintCellDesc(solid, canvas.Dc(), &rect);
    // The description is one block of bytes that the caller owns, so it is released as a byte
    // array and not as a CellDesc.
    delete[] reinterpret_cast<BYTE*>(solid);
    EXPECT_EQ(canvas.Row(1, kRed), "....................");
    EXPECT_EQ(canvas.Row(2, kRed), "..xxxxxxxxxx........");
    EXPECT_EQ(canvas.Row(7, kRed), "..xxxxxxxxxx........");
    EXPECT_EQ(canvas.Row(8, kRed), "....................");
}

TEST_F(PaintingTest, EdgesOfACornerShapeStayInsideTheRectangle)
{
    Canvas canvas(12, 8);
    Desc d(4, 0);
    d.desc()->header.dwBorderWidth = 1;
    d.desc()->header.clrBackground = kBlue;
    const INT corners[4][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    for (DWORD i = 0; i < 4; ++i)
    {
        d.point(i).dwPositionFlags = kCellPositionPercent;
        d.point(i).nXPercent = corners[i][0];
        d.point(i).nYPercent = corners[i][1];
        d.point(i).dwEdge = 1;
        d.point(i).clrEdge = kRed;
    }
    // The rectangle covers columns 1 to 10 and rows 1 to 6, so a corner at 100 percent has to land
    // on column 10 and row 6. Rows 0 and 7 would catch an edge drawn one pixel too far.
    const RECT rect{1, 1, 11, 7};
    PaintCellDesc(d.desc(), canvas.Dc(), &rect);
    EXPECT_EQ(canvas.Row(0, kRed), "............");
    EXPECT_EQ(canvas.Row(1, kRed), ".xxxxxxxxxx.");
    // Between the top and bottom edges only the two side edges are red; the inside is not.
    EXPECT_EQ(canvas.Row(3, kRed), ".x........x.");
    EXPECT_EQ(canvas.Row(6, kRed), ".xxxxxxxxxx.");
    EXPECT_EQ(canvas.Row(7, kRed), "............");
}

TEST_F(PaintingTest, BackgroundShowsOnlyWhereTheShapeLeavesTheRectangle)
{
    Canvas canvas(10, 10);
    // A triangle over the upper right half; a layer fills it red.
    Desc d(3, 1);
    d.desc()->header.clrBackground = kBlue;
    const INT corners[3][2] = {{0, 0}, {100, 0}, {100, 100}};
    for (DWORD i = 0; i < 3; ++i)
    {
        d.point(i).dwPositionFlags = kCellPositionPercent;
        d.point(i).nXPercent = corners[i][0];
        d.point(i).nYPercent = corners[i][1];
    }
    d.layer(0).dwPositionFlags = kCellPositionPercent;
    d.layer(0).nRight = d.layer(0).nBottom = 100;
    d.layer(0).dwFillKind = 1;
    d.layer(0).dwColorOrDirection = kRed;
    const RECT rect{0, 0, 10, 10};
    PaintCellDesc(d.desc(), canvas.Dc(), &rect);
    // Both sample points lie well away from the diagonal from (0, 0) to (10, 10), so the result
    // does not depend on which side owns the diagonal's own pixels.
    EXPECT_EQ(canvas.At(8, 1), kRed);
    EXPECT_EQ(canvas.At(1, 8), kBlue);
}

TEST_F(PaintingTest, PercentPointsTruncateAndGradientsRunByDirection)
{
    // A layer from 50 percent to the right edge of a 101-pixel rectangle
    // starts at left + 50.
    Canvas canvas(101, 10);
    Desc d(0, 1);
    d.layer(0).dwPositionFlags = kCellPositionPercent;
    d.layer(0).nLeft = 50;
    d.layer(0).nRight = d.layer(0).nBottom = 100;
    d.layer(0).dwFillKind = 1;
    d.layer(0).dwColorOrDirection = kRed;
    d.desc()->header.clrBackground = RGB(255, 255, 255);
    const RECT rect{0, 0, 101, 10};
    PaintCellDesc(d.desc(), canvas.Dc(), &rect);
    // 50 percent of 101 is 50.5. Column 49 must still be background and column 50 already red, so
    // a start rounded up to 51 would fail.
    EXPECT_NE(canvas.At(49, 5), kRed);
    EXPECT_EQ(canvas.At(50, 5), kRed);

    for (DWORD direction : {0u, 1u})
    {
        Canvas square(40, 40);
        Desc g(0, 1);
        g.layer(0).dwPositionFlags = kCellPositionPercent;
        g.layer(0).nRight = g.layer(0).nBottom = 100;
        g.layer(0).dwFillKind = 2;
        g.layer(0).dwColorOrDirection = direction;
        g.layer(0).clrStart = RGB(0, 0, 0);
        g.layer(0).clrEnd = RGB(255, 0, 0);
        const RECT all{0, 0, 40, 40};
        PaintCellDesc(g.desc(), square.Dc(), &all);
        // Direction 0 runs from left to right and 1 from top to bottom. The third sample stays at
        // the start of the run but far along the other axis, so it must be as dark as the first; a
        // diagonal gradient would fail there. The limits leave room for rounding: one pixel in
        // from the start is about 6 of 255.
        const COLORREF first = direction ? square.At(20, 1) : square.At(1, 20);
        const COLORREF last = direction ? square.At(20, 38) : square.At(38, 20);
        const COLORREF across = direction ? square.At(38, 1) : square.At(1, 38);
        EXPECT_LT(GetRValue(first), 30) << direction;
        EXPECT_GT(GetRValue(last), 220) << direction;
        EXPECT_LT(GetRValue(across), 30) << direction;
    }
}

TEST_F(PaintingTest, LimitScopeClipsMovesTheOriginAndRestores)
{
    Canvas canvas(20, 10);
    {
        HRGN hole = CreateRectRgn(6, 2, 8, 8);
        CLimitRectDCSaver saver(canvas.Dc(), RECT{4, 2, 14, 8}, hole);
        // The region is deleted while the scope is still open, so the saver must not need the
        // handle after its construction.
        DeleteObject(hole);
        canvas.Fill(RECT{0, 0, 20, 20}, kRed);
    }
    // The origin has moved to (4, 2), so the fill would reach far past the limit without the clip.
    // Columns 4 to 13 remain, less the hole at 6 and 7, which is given in canvas coordinates and
    // not relative to the moved origin.
    EXPECT_EQ(canvas.Row(4, kRed), "....xx..xxxxxx......");
    EXPECT_EQ(canvas.Row(1, kRed), "....................");
    // Restored: no clip and the origin back at the corner.
    canvas.Fill(RECT{0, 0, 1, 1}, kGreen);
    // With the clip or the moved origin still in force, the one-pixel fill would have missed this
    // corner.
    EXPECT_EQ(canvas.At(0, 0), kGreen);
    EXPECT_EQ(canvas.At(19, 9), RGB(255, 255, 255));
}

TEST_F(PaintingTest, GreyPixelIsDarkerThanTheColours)
{
    // The values fit weights of 0.30, 0.59 and 0.11 scaled by 0.8: red gives 255 * 0.30 * 0.8 =
    // 61.2, so 61. The three pure colours add up to 203 while white must give 204, so the fraction
    // may be dropped only after the channels are summed.
    const struct
    {
        COLORREF in;
        BYTE grey;
    } cases[] = {{RGB(255, 255, 255), 204}, {kRed, 61}, {kGreen, 120}, {kBlue, 22}, {0, 0}};
    for (const auto& c : cases)
    {
        BYTE r = GetRValue(c.in), g = GetGValue(c.in), b = GetBValue(c.in);
        GrayPixel(&r, &g, &b);
        EXPECT_EQ(r, c.grey);
        EXPECT_EQ(g, c.grey);
        EXPECT_EQ(b, c.grey);
    }
}

TEST_F(PaintingTest, PixelFunctionRewritesOnlyTheRectangle)
{
    Canvas canvas(10, 6);
    canvas.Fill(RECT{0, 0, 10, 6}, kRed);
    auto black = [](BYTE* r, BYTE* g, BYTE* b) -> BYTE { return *r = *g = *b = 0; };
    const RECT rect{2, 1, 5, 4};
    EXPECT_TRUE(ApplyPixelFunction(&rect, nullptr, canvas.Dc(), black));
    EXPECT_EQ(canvas.Row(0, 0), "..........");
    EXPECT_EQ(canvas.Row(1, 0), "..xxx.....");
    EXPECT_EQ(canvas.Row(3, 0), "..xxx.....");
    EXPECT_EQ(canvas.Row(4, 0), "..........");
    // An empty rectangle touches nothing; a missing target fails.
    const RECT empty{3, 3, 3, 9};
    // Only the width is zero here; the height is 6 and runs past the canvas. One empty side is
    // enough for a successful call that does nothing.
    EXPECT_TRUE(ApplyPixelFunction(&empty, nullptr, canvas.Dc(), black));
    EXPECT_EQ(canvas.At(3, 4), kRed);
    EXPECT_FALSE(ApplyPixelFunction(&rect, nullptr, nullptr, black));
    // A null rectangle is a failure and does not mean the whole canvas.
    EXPECT_FALSE(ApplyPixelFunction(nullptr, nullptr, canvas.Dc(), black));
}

TEST_F(PaintingTest, WindowAndClientRectsOfAFramelessWindowAreEqual)
{
    HWND hwnd = CreateWindowExW(0, WindowObject::PlainClassName(), u"", WS_POPUP, 10, 10, 40, 30,
                                nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(hwnd);
    RECT window{}, client{};
    EXPECT_TRUE(GetWindowAndClientRects(hwnd, &window, &client));
    // The window stands at (10, 10) on the screen, yet the expected rectangle starts at zero: both
    // results are relative to the window's own corner.
    EXPECT_EQ(window, (RECT{0, 0, 40, 30}));
    EXPECT_EQ(client, window);
    EXPECT_FALSE(GetWindowAndClientRects(nullptr, &window, &client));
    DestroyWindow(hwnd);
}
} // namespace
