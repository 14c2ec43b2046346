// The fitness device's Wi-Fi window and two wizard pages as a person sees
// them: each shown on an X server of the test's own with the
// networks a loopback agent reports, its outer size that of the window
// table, every text fitting its control, the wizard pages' separator lines
// drawn, and a screenshot kept in the build tree.

#include "testing/child_process.h"
#include "testing/net/loopback_http_server.h"
#include "testing/scoped_root.h"
#include "testing/xvfb_server.h"

#include <QImage>
#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>

namespace
{
using corvana::testing::LoopbackHttpServer;

std::string ScanReply()
{
    Json::Value reply(Json::objectValue);
    const std::tuple<const char*, const char*, int> networks[] = {
        {"Cafe", "", -60},
        {"OldHome", "[WEP][ESS]", -70},
        {"HomeNet", "[WPA2-PSK-CCMP][ESS]", -82},
        {"Neighbour's network with a long name", "[WPA2-PSK-CCMP]", -95},
    };
    Json::ArrayIndex i = 0;
    for (const auto& [ssid, capability, level] : networks)
    {
        reply["WifiScan"]["SSID"][i] = ssid;
        reply["WifiScan"]["capability"][i] = capability;
        reply["WifiScan"]["level"][i] = level;
        ++i;
    }
    reply["WifiConf"]["SSID"][0] = "\"HomeNet\"";
    reply["WifiConf"]["NID"][0] = 3;
    return Json::writeString(Json::StreamWriterBuilder(), reply);
}

// The screen's rows that hold the wizard pages' separator line (0xE5DED5,
// 724 pixels long).
int SeparatorRows(const QImage& screen)
{
    int rows = 0;
    for (int y = 0; y < screen.height(); ++y)
    {
        int run = 0;
        int longest = 0;
        for (int x = 0; x < screen.width(); ++x)
        {
            run = (screen.pixel(x, y) & 0xFFFFFF) == 0xD5DEE5 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        rows += longest >= 724 ? 1 : 0;
    }
    return rows;
}

TEST(FitnessWindowsOnADisplay, ShowTheTablesSizesAndTextsThatFit)
{
    corvana::testing::ScopedRoot root;
    const corvana::testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Running());
    const std::filesystem::path runtime = root.Root() / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    LoopbackHttpServer agent;
    Json::Value rules(Json::arrayValue);
    rules.append(LoopbackHttpServer::Reply("/vrk/devicestate?c=2", 200, "{\"state\":\"0\"}"));
    rules.append(LoopbackHttpServer::Reply("/vrk/wifiscan", 200, ScanReply()));
    agent.Script(rules);
    const std::string demo = std::string(CORVANA_TEST_MODULE_DIR) +
                             "/tsy_fitness_windows_xvfb_demo/tsy_fitness_windows_xvfb_demo";
    const struct
    {
        const char* mode;
        int width;
        int height;
        int texts;
        int separators;
    } windows[] = {
        {"wifi", 445, 455, 6, 0}, {"signin", 800, 600, 10, 2}, {"setup", 800, 600, 8, 2}};
    for (const auto& window : windows)
    {
        SCOPED_TRACE(window.mode);
        const std::string shot =
            std::string(CORVANA_TEST_OUTPUT) + "/fitness-" + window.mode + ".png";
        std::filesystem::remove(shot);
        const auto result = corvana::testing::RunForOutput(
            xvfb.Command({"QT_QPA_PLATFORM=xcb", "ASAN_OPTIONS=detect_leaks=0",
                          "XDG_RUNTIME_DIR=" + runtime.string(),
                          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root.Root() / "no-bus").string(),
                          "CORVANA_PROGRAM_DIR=" + std::string(CORVANA_BIN_DIR_PATH),
                          "CORVANA_AGENT_PORT=" + std::to_string(agent.Port())},
                         {demo, window.mode, shot}));
        ASSERT_TRUE(result.Succeeded()) << result.output;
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
            EXPECT_NE(line.rfind("overflow", 0), 0u) << line;
        }
        EXPECT_EQ(width, window.width);
        EXPECT_EQ(height, window.height);
        EXPECT_GE(texts, window.texts) << result.output;
        EXPECT_EQ(shotCode, 0);
        const QImage screen(QString::fromStdString(shot));
        ASSERT_FALSE(screen.isNull()) << shot;
        EXPECT_EQ(screen.size(), QSize(1024, 768));
        EXPECT_EQ(SeparatorRows(screen), window.separators);
    }
}
} // namespace
