// The system parameters the suite asks for.

#include "platform/ui/application.h"
#include "platform/ui/metrics.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <gtest/gtest.h>
#include <string>

namespace platform::ui
{
namespace
{
// Compares the answers with their sources where these can be asked (Qt's style hints,
// GetSystemMetrics) and with fixed values for the fonts, then tries sizes and arguments that must
// be refused.
TEST(SystemParameters, TheWheelLinesAndTheNonClientFonts)
{
    EnsureUiApplication();
    UINT lines = 0;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0));
    EXPECT_EQ(lines, static_cast<UINT>(QGuiApplication::styleHints()->wheelScrollLines()));

    NONCLIENTMETRICSW metrics;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    EXPECT_EQ(std::u16string(metrics.lfMessageFont.lfFaceName), u"Segoe UI");
    // A negative height gives the size of the characters themselves, here 12 pixels, without the
    // internal leading.
    EXPECT_EQ(metrics.lfMessageFont.lfHeight, -12);
    EXPECT_EQ(metrics.lfMessageFont.lfWeight, FW_NORMAL);
    EXPECT_EQ(metrics.lfCaptionFont.lfWeight, FW_BOLD);
    EXPECT_EQ(metrics.iScrollWidth, GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(metrics.iCaptionHeight, GetSystemMetrics(SM_CYSIZE));

    // The record without its last field is answered up to there.
    NONCLIENTMETRICSW shorter;
    // The full record has 504 bytes; 500 leaves out the final int, iPaddedBorderWidth. The 77 put
    // there must survive, proving that nothing is written past the stated size.
    shorter.cbSize = 500;
    shorter.iPaddedBorderWidth = 77;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 500, &shorter, 0));
    EXPECT_EQ(std::u16string(shorter.lfMessageFont.lfFaceName), u"Segoe UI");
    EXPECT_EQ(shorter.iPaddedBorderWidth, 77);

    struct Case
    {
        const char* name;
        UINT size;
        UINT cbSize;
    };
    // The size argument and cbSize must agree and be one of the two accepted lengths; each case
    // breaks one of these rules.
    for (const Case& c : {Case{"no size", 0, sizeof metrics}, Case{"sizes apart", 500, 504},
                          Case{"another size", 400, 400}})
    {
        NONCLIENTMETRICSW wrong;
        wrong.cbSize = c.cbSize;
        EXPECT_FALSE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, c.size, &wrong, 0)) << c.name;
    }
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, nullptr, 0));
    EXPECT_FALSE(SystemParametersInfoW(0x1234, 0, &lines, 0));
    RECT work{};
    EXPECT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_GT(work.right, work.left);
}
} // namespace
} // namespace platform::ui
