// The two update windows as a person sees them: shown on an X server of
// the test's own while their workers are busy, their outer
// sizes those of the window table, every text fitting its control, and a
// screenshot of each kept in the build tree to look at.

#include "testing/child_process.h"
#include "testing/net/update_server.h"
#include "testing/scoped_root.h"
#include "testing/xvfb_server.h"

#include <QImage>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace
{
TEST(UpdateWindowsOnADisplay, ShowTheTablesSizesAndTextsThatFit)
{
    corvana::testing::ScopedRoot root;
    const corvana::testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Running());
    const std::filesystem::path runtime = root.Root() / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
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
        const std::string shot =
            std::string(CORVANA_TEST_OUTPUT) + "/update-window-" + c.window + ".png";
        std::filesystem::remove(shot);
        const auto result = corvana::testing::RunForOutput(
            xvfb.Command({"QT_QPA_PLATFORM=xcb", "ASAN_OPTIONS=detect_leaks=0",
                          "XDG_RUNTIME_DIR=" + runtime.string(),
                          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root.Root() / "no-bus").string(),
                          "CORVANA_PROGRAM_DIR=" + program.string()},
                         {demo, c.window, shot}));
        ASSERT_TRUE(result.Succeeded()) << c.window << ": " << result.output;
        std::istringstream lines(result.output);
        std::string line;
        int width = 0;
        int height = 0;
        int texts = 0;
        int shotCode = -1;
        while (std::getline(lines, line))
        {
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
    }
}
} // namespace
