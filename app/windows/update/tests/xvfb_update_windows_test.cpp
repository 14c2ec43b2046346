// The two update windows as a person sees them: shown on an X server of
// the test's own while their workers are busy, their outer
// sizes those of the window table, every text fitting its control, and a
// screenshot of each kept in the build tree to look at.

#include "app/windows/frame/tests/xvfb_window_run.h"
#include "testing/net/update_server.h"

#include <fstream>

namespace
{
TEST(UpdateWindowsOnADisplay, ShowTheTablesSizesAndTextsThatFit)
{
    corvana::testing::ScopedRoot root;
    const corvana::testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Running());
    // The program's folder as installed, with the update service's INI
    // file naming a server that is slow to answer.
    const std::filesystem::path program = root.Root() / "program";
    std::filesystem::create_directories(program);
    for (const auto& entry : std::filesystem::directory_iterator(CORVANA_BIN_DIR_PATH))
    {
        std::filesystem::create_symlink(entry.path(), program / entry.path().filename());
    }
    corvana::testing::SimulatedUpdateServer server;
    Json::Value rules(Json::arrayValue);
    Json::Value slow =
        corvana::testing::SimulatedUpdateServer::Reply("/suite/latest?version=3.2.1", 200, "{}");
    slow["delay"] = 10;
    rules.append(slow);
    server.Script(rules);
    // Its own file, not the build's that the link names.
    std::filesystem::remove(program / "Renewgate.ini");
    std::ofstream(program / "Renewgate.ini")
        << "[Server]\nURL=" << server.Url("") << "\nTimeout=30000\nVersion=3.2.1\n";

    const std::string demo = std::string(CORVANA_TEST_MODULE_DIR) +
                             "/tsy_update_windows_xvfb_demo/tsy_update_windows_xvfb_demo";
    struct Case
    {
        const char* window;
        int width;
        int height;
        int texts;
    };
    for (const Case& c : {Case{"check", 484, 320, 2}, Case{"device", 415, 205, 1}})
    {
        SCOPED_TRACE(c.window);
        const feature_windows_test::ShownWindow shown = feature_windows_test::ShowOnDisplay(
            xvfb, root, {demo, c.window}, std::string("update-window-") + c.window,
            program.string());
        ASSERT_TRUE(feature_windows_test::ShownWhole(shown));
        EXPECT_EQ(shown.width, c.width);
        EXPECT_EQ(shown.height, c.height);
        EXPECT_GE(shown.texts, c.texts);
    }
}
} // namespace
