// The backup windows, the device-disconnected window and the About window
// as a person sees them: shown on an X server of the test's own, their
// outer sizes those of the window table, every text fitting its control,
// their button bands in their colour, and a screenshot of each kept in the
// build tree to look at.

#include "app/windows/frame/tests/xvfb_window_run.h"

#include <algorithm>

namespace
{
using feature_windows_test::ShownWhole;
using feature_windows_test::ShownWindow;
using feature_windows_test::ShowOnDisplay;

TEST(FeatureWindowsOnADisplay, ShowTheTablesSizesAndTextsThatFit)
{
    corvana::testing::ScopedRoot root;
    const corvana::testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Running());
    const std::string demo = std::string(CORVANA_TEST_MODULE_DIR) +
                             "/tsy_feature_windows_xvfb_demo/tsy_feature_windows_xvfb_demo";
    // The band is the window's lowest panel; a colour of 0 checks none.
    struct Case
    {
        const char* window;
        int width;
        int height;
        int texts;
        QRgb band;
    };
    const QRgb grey = qRgb(0xE0, 0xDF, 0xDE); // COLORREF 0xDEDFE0
    for (const Case& c : {Case{"br", 500, 340, 12, grey}, Case{"brprocess", 484, 320, 3, grey},
                          Case{"disconnected", 670, 584, 4, 0}, Case{"about", 609, 470, 8, grey}})
    {
        SCOPED_TRACE(c.window);
        const ShownWindow shown =
            ShowOnDisplay(xvfb, root, {demo, c.window}, std::string("feature-window-") + c.window);
        ASSERT_TRUE(ShownWhole(shown));
        EXPECT_EQ(shown.width, c.width);
        EXPECT_EQ(shown.height, c.height);
        EXPECT_GE(shown.texts, c.texts);
        if (c.band != 0)
        {
            // Beside the buttons, which sit at the band's right.
            const auto band = std::max_element(shown.panels.begin(), shown.panels.end(),
                                               [](const QRect& a, const QRect& b)
                                               { return a.bottom() < b.bottom(); });
            ASSERT_NE(band, shown.panels.end());
            const QPoint spot(band->left() + 4, band->center().y());
            EXPECT_EQ(shown.screen.pixel(spot), c.band) << std::hex << shown.screen.pixel(spot);
        }
    }
}
} // namespace
