/*
 * Checks the shared user-interface measurements: frame sizes, hotkey atoms, font tables, derived
 * layouts, grey conversion and two painting helpers. The Metrics tests read globals that
 * InitUIMetrics fills once for the whole suite, so they must not change them. The grey and
 * painting tests stand apart from that fixture, and the painting test sets up the application
 * itself and works on a small memory bitmap.
 */
#include "app/ui/support/UIMetrics.h"
#include "platform/msg/atoms.h"
#include "platform/ui/application.h"
#include "platform/ui/dc.h"

#include <gtest/gtest.h>

namespace
{
class Metrics : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The application comes first, then the metrics, and both are in place before any test of
        // the suite runs.
        platform::ui::EnsureUiApplication();
        InitUIMetrics();
    }
};

TEST_F(Metrics, FrameValuesAndFaceChoice)
{
    EXPECT_EQ(g_nFrameCx, 4);
    EXPECT_EQ(g_nCaptionCy, 26);
    EXPECT_TRUE(IsUIFontInstalled());
    EXPECT_EQ(g_nFontIndex, 0);
    EXPECT_EQ(g_bWinXP, 0);
    EXPECT_EQ(HOTKEY_CTRL_TAB, platform::msg::GlobalFindAtomW(u"CTRL+TAB"));
    EXPECT_EQ(HOTKEY_CTRL_SHIFT_TAB, platform::msg::GlobalFindAtomW(u"CTRL+SHIFT+TAB"));
    EXPECT_NE(HOTKEY_CTRL_TAB, HOTKEY_CTRL_SHIFT_TAB);
}

TEST_F(Metrics, PointsBecomePixelsAtNinetySixDotsPerInch)
{
    // Pixels are points times 96 / 72, rounded to nearest: 10 points give 13.33 and so 13, while
    // 11 give 14.67 and so 15.
    const std::pair<int, int> cases[] = {{9, 12},  {10, 13}, {11, 15}, {12, 16}, {13, 17}, {14, 19},
                                         {15, 20}, {16, 21}, {18, 24}, {24, 32}, {32, 43}};
    for (auto [points, pixels] : cases)
    {
        EXPECT_EQ(FontPointsToHeight(points), pixels) << points;
    }
}

TEST_F(Metrics, FontPairsDifferOnlyInTheFace)
{
    struct Case
    {
        const LOGFONTW* pair;
        LONG height;
        LONG weight;
    };
    for (Case c : {Case{g_lfRegular9, 12, 400}, Case{g_lfBold10, 13, 700},
                   Case{g_lfRegular12, 16, 400}, Case{g_lfBold18, 24, 700}})
    {
        // Index 0 of a pair is Segoe UI and index 1 Tahoma; g_nFontIndex, 0 above, picks between
        // them.
        EXPECT_EQ(std::u16string(c.pair[0].lfFaceName), u"Segoe UI");
        EXPECT_EQ(std::u16string(c.pair[1].lfFaceName), u"Tahoma");
        for (int i : {0, 1})
        {
            EXPECT_EQ(c.pair[i].lfHeight, c.height);
            EXPECT_EQ(c.pair[i].lfWeight, c.weight);
            EXPECT_EQ(c.pair[i].lfCharSet, DEFAULT_CHARSET);
            EXPECT_EQ(c.pair[i].lfPitchAndFamily, 0x30);
        }
    }
}

TEST_F(Metrics, DerivedLayoutsFollowTheClientSizes)
{
    // The width loses two frames of 4 (484 - 8 = 476), the height a caption of 26 and one frame of
    // 4 (320 - 30 = 290).
    EXPECT_EQ(FixedWindowClientSize(484, 320), (SIZE{476, 290}));
    struct Case
    {
        DerivedLayout which;
        LayoutBox box;
    };
    const Case cases[] = {
        {DerivedLayout::BRProcessProgress, {16, 200, 438, 20}},
        {DerivedLayout::SyncProgress, {16, 200, 438, 20}},
        {DerivedLayout::CheckForDeviceUpdateText, {77, 18, 308, 20}},
        {DerivedLayout::CheckForDeviceUpdateProgress, {16, 86, 369, 20}},
        {DerivedLayout::CheckForDeviceUpdatePanel, {0, 123, 407, 52}},
        {DerivedLayout::DataRefreshPanel, {138, 10, 96, 96}},
        {DerivedLayout::DataRefreshText, {10, 116, 352, 20}},
        {DerivedLayout::DeviceDisconnectedStatic, {372, 6, 46, 89}},
        {DerivedLayout::DeviceSwitchingProgress, {165, 236, 331, 20}},
        {DerivedLayout::SyncHistoryEdit, {0, 0, 462, 318}},
        {DerivedLayout::SyncHistoryButton, {257, 13, 88, 25}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetDerivedLayout(c.which), c.box) << static_cast<int>(c.which);
    }
}

TEST(GrayOfColor, IsTheLumaAtThePercentage)
{
    struct Case
    {
        COLORREF color;
        int percent;
        BYTE grey;
    };
    // Red weighs about 0.299, so 255 becomes 76, and half of white is cut from 127.5 to 127. Above
    // 100 percent only the low byte stays: 280 - 256 = 24.
    for (Case c : {Case{RGB(255, 255, 255), 100, 255}, Case{RGB(255, 0, 0), 100, 76},
                   Case{RGB(255, 255, 255), 50, 127}, Case{RGB(0, 0, 0), 100, 0},
                   Case{RGB(255, 255, 255), 110, 24}})
    {
        EXPECT_EQ(GrayOfColor(c.color, c.percent), RGB(c.grey, c.grey, c.grey));
    }
}

TEST(PaintingHelpers, FilledRectangleAndRoundTrip)
{
    using namespace platform::ui;
    EnsureUiApplication();
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 6, 6);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // The fill colour comes before the border colour. The right and bottom edges are exclusive, so
    // pixel (5, 5) is the last one and belongs to the border.
    ASSERT_TRUE(DrawFilledRect(dc, 0, 0, 6, 6, RGB(0, 255, 0), RGB(255, 0, 0)));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 3, 3), RGB(0, 255, 0));
    EXPECT_FALSE(DrawFilledRect(nullptr, 0, 0, 1, 1, 0, 0));
    RECT all{0, 0, 6, 6};
    EXPECT_TRUE(RoundTripThroughDib(&all, dc));
    EXPECT_EQ(GetPixel(dc, 3, 3), RGB(0, 255, 0));
    // Left equals right, so there is nothing to copy, and that counts as success; a null rectangle
    // does not.
    RECT empty{3, 3, 3, 9};
    EXPECT_TRUE(RoundTripThroughDib(&empty, dc));
    EXPECT_FALSE(RoundTripThroughDib(nullptr, dc));
    // The bitmap must leave the context before it is deleted, since GDI does not delete a bitmap
    // that is still selected.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}
} // namespace
