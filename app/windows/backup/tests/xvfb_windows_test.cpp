// The backup windows and the device-disconnected window as a person sees
// them: shown on an X server of the test's own, their outer sizes those of
// the window table, every text fitting its control, the backup windows'
// button bands in their colour, and a screenshot of each kept in the build
// tree to look at.

#include "testing/child_process.h"
#include "testing/scoped_root.h"
#include "testing/xvfb_server.h"

#include <QImage>
#include <QRect>
#include <gtest/gtest.h>
#include <sstream>

namespace
{
TEST(FeatureWindowsOnADisplay, ShowTheTablesSizesAndTextsThatFit)
{
    corvana::testing::ScopedRoot root;
    const corvana::testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Running());
    const std::filesystem::path runtime = root.Root() / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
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
                          Case{"disconnected", 670, 584, 4, 0}})
    {
        const std::string shot =
            std::string(CORVANA_TEST_OUTPUT) + "/feature-window-" + c.window + ".png";
        std::filesystem::remove(shot);
        const auto result = corvana::testing::RunForOutput(
            xvfb.Command({"QT_QPA_PLATFORM=xcb", "ASAN_OPTIONS=detect_leaks=0",
                          "XDG_RUNTIME_DIR=" + runtime.string(),
                          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root.Root() / "no-bus").string(),
                          "CORVANA_PROGRAM_DIR=" + std::string(CORVANA_BIN_DIR_PATH)},
                         {demo, c.window, shot}));
        ASSERT_TRUE(result.Succeeded()) << c.window << ": " << result.output;
        std::istringstream lines(result.output);
        std::string line;
        int width = 0;
        int height = 0;
        int texts = 0;
        int shotCode = -1;
        QRect band;
        while (std::getline(lines, line))
        {
            int left = 0;
            int top = 0;
            int right = 0;
            int bottom = 0;
            if (std::sscanf(line.c_str(), "panel %d %d %d %d", &left, &top, &right, &bottom) == 4 &&
                bottom > band.bottom())
            {
                band = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
            }
            std::sscanf(line.c_str(), "size %d %d", &width, &height);
            std::sscanf(line.c_str(), "texts %d", &texts);
            std::sscanf(line.c_str(), "shot %d", &shotCode);
            EXPECT_NE(line.rfind("overflow", 0), 0u) << c.window << ": " << line;
        }
        EXPECT_EQ(width, c.width) << c.window;
        EXPECT_EQ(height, c.height) << c.window;
        EXPECT_GE(texts, c.texts) << c.window;
        EXPECT_EQ(shotCode, 0) << c.window;
        const QImage screen(QString::fromStdString(shot));
        ASSERT_FALSE(screen.isNull()) << shot;
        EXPECT_EQ(screen.size(), QSize(1024, 768));
        if (c.band != 0)
        {
            // Beside the buttons, which sit at the band's right.
            ASSERT_FALSE(band.isEmpty()) << c.window;
            const QPoint spot(band.left() + 4, band.center().y());
            EXPECT_EQ(screen.pixel(spot), c.band)
                << c.window << ": " << std::hex << screen.pixel(spot);
        }
    }
}
} // namespace
