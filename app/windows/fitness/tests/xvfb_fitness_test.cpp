// The fitness device's Wi-Fi window and two wizard pages as a person sees
// them: each shown on an X server of the test's own with the
// networks a loopback agent reports, its outer size that of the window
// table, every text fitting its control, the wizard pages' separator lines
// drawn, and a screenshot kept in the build tree.

#include "app/windows/frame/tests/xvfb_window_run.h"
#include "testing/net/loopback_http_server.h"
#include "testing/net/phone_services.h"

#include <algorithm>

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
    // The simulated phone's fitness agent; the programs shown are told its port.
    corvana::testing::PhoneServices phone(corvana::testing::PhoneServices::kAgent);
    LoopbackHttpServer& agent = phone.Agent();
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
        const feature_windows_test::ShownWindow shown = feature_windows_test::ShowOnDisplay(
            xvfb, root, {demo, window.mode}, std::string("fitness-") + window.mode,
            CORVANA_BIN_DIR_PATH, {"CORVANA_AGENT_PORT=" + std::to_string(agent.Port())});
        ASSERT_TRUE(feature_windows_test::ShownWhole(shown));
        EXPECT_EQ(shown.width, window.width);
        EXPECT_EQ(shown.height, window.height);
        EXPECT_GE(shown.texts, window.texts) << shown.output;
        EXPECT_EQ(SeparatorRows(shown.screen), window.separators);
    }
}
} // namespace
