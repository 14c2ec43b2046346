// The sync window mid-sync as a person sees it: shown on an X server of
// the test's own, its outer size that of the window table, every
// text fitting its control, and a screenshot kept in the build tree.

#include "testing/child_process.h"
#include "testing/scoped_root.h"
#include "testing/xvfb_server.h"

#include <QImage>
#include <gtest/gtest.h>
#include <sstream>

namespace
{
TEST(SyncWindowOnADisplay, ShowsTheTablesSizeAndTextsThatFitMidSync)
{
    corvana::testing::ScopedRoot root;
    const corvana::testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Running());
    const std::filesystem::path runtime = root.Root() / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string demo = std::string(CORVANA_TEST_MODULE_DIR) +
                             "/tsy_sync_window_xvfb_demo/tsy_sync_window_xvfb_demo";
    const std::string shot = std::string(CORVANA_TEST_OUTPUT) + "/sync-window-mid-sync.png";
    std::filesystem::remove(shot);
    const auto result = corvana::testing::RunForOutput(
        xvfb.Command({"QT_QPA_PLATFORM=xcb", "ASAN_OPTIONS=detect_leaks=0",
                      "XDG_RUNTIME_DIR=" + runtime.string(),
                      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root.Root() / "no-bus").string(),
                      "CORVANA_PROGRAM_DIR=" + std::string(CORVANA_BIN_DIR_PATH)},
                     {demo, shot}));
    ASSERT_TRUE(result.Succeeded()) << result.output;
    std::istringstream lines(result.output);
    std::string line;
    int width = 0;
    int height = 0;
    int texts = 0;
    int shotCode = -1;
    int state = -1;
    int pos = -1;
    while (std::getline(lines, line))
    {
        std::sscanf(line.c_str(), "size %d %d", &width, &height);
        std::sscanf(line.c_str(), "texts %d", &texts);
        std::sscanf(line.c_str(), "shot %d", &shotCode);
        std::sscanf(line.c_str(), "state %d pos %d", &state, &pos);
        EXPECT_NE(line.rfind("overflow", 0), 0u) << line;
    }
    EXPECT_EQ(width, 484);
    EXPECT_EQ(height, 320);
    // The title, the status line, the count line and the button.
    EXPECT_GE(texts, 4) << result.output;
    EXPECT_EQ(state, 1);
    EXPECT_EQ(pos, 42);
    EXPECT_EQ(shotCode, 0);
    const QImage screen(QString::fromStdString(shot));
    ASSERT_FALSE(screen.isNull()) << shot;
    EXPECT_EQ(screen.size(), QSize(1024, 768));
}
} // namespace
