// The service's requests to a phone that a direct connection does not
// reach, in a network of the test program's own: the manual proxy the user
// set in the desktop's settings is the next way, and the proxy that the
// script of the network's DHCP lease names the last.

#include "helper/service/ServiceSettings.h"
#include "helper/service/UtilityHttpWeb.h"
#include "lib/helperbase/HelperFiles.h"
#include "lib/helperbase/UtilityLog.h"
#include "platform/fs/atomic_file.h"
#include "testing/net/desktop_proxy.h"
#include "testing/net/loopback_http_server.h"
#include "testing/net/network_manager_mock.h"
#include "testing/net/private_network.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>
#include <optional>

using corvana::testing::LoopbackHttpServer;

namespace
{
TEST(AutoProxy, ThePhoneIsReachedThroughTheProxyTheLeasesScriptNames)
{
    if (!corvana::testing::InPrivateNetwork())
    {
        GTEST_SKIP() << "no network namespace of its own for the test";
    }
    corvana::testing::ScopedRoot root(true);
    corvana::testing::PrivateHosts hosts(root.Root() / "hosts", {});
    ASSERT_TRUE(hosts.Bound());
    ASSERT_TRUE(WriteSettingString("LOGSETTINGS", "LogLevel", "0xFFFFFFFF"));
    UtilityLog::Init();
    LoopbackHttpServer phone;
    Json::Value rules(Json::arrayValue);
    rules.append(LoopbackHttpServer::Reply("/device/corvaconnect/ics?state=1", 200, "ok"));
    phone.Script(rules);
    LoopbackHttpServer proxy;
    Json::Value forward(Json::arrayValue);
    forward.append(LoopbackHttpServer::Forward(phone.Port()));
    proxy.Script(forward);
    LoopbackHttpServer pac;
    Json::Value scripts(Json::arrayValue);
    scripts.append(
        LoopbackHttpServer::Reply("/proxy.pac", 200,
                                  "function FindProxyForURL(url, host) { return 'PROXY 127.0.0.1:" +
                                      std::to_string(proxy.Port()) + "'; }"));
    scripts.append(LoopbackHttpServer::Reply(
        "/direct.pac", 200, "function FindProxyForURL(url, host) { return 'DIRECT'; }"));
    pac.Script(scripts);
    const std::string pacBase = "http://127.0.0.1:" + std::to_string(pac.Port());
    // The phone's address takes no connection of its own.
    const std::string url = "http://127.0.0.1:" + std::to_string(corvana::testing::ClosedPort()) +
                            "/device/corvaconnect/ics?state=1";
    struct Case
    {
        const char* what;
        std::optional<std::string> announced;
        bool answered;
        std::string logged;
        std::size_t proxied;
    };
    const Case cases[] = {
        {"a script that names the proxy", pacBase + "/proxy.pac", true,
         "Found PAC URI: " + pacBase + "/proxy.pac", 1},
        {"nothing announced", std::nullopt, false, "WinHttpDetectAutoProxyConfigUrl Error 12180",
         0},
        {"a script that says DIRECT", pacBase + "/direct.pac", false,
         "WinHttpSendRequest in UseAutoProxy Error 12029", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto nm = corvana::testing::NetworkAnnouncing(root.Root() / "nm", c.announced);
        std::filesystem::remove(HelperFiles::Log());
        proxy.Reset();
        proxy.Script(forward);
        EXPECT_EQ(UtilityHttpWeb::SendHTTPRequestGET(url), c.answered);
        EXPECT_EQ(proxy.Requests().size(), c.proxied);
        const std::string log = platform::fs::ReadFileContent(HelperFiles::Log()).value_or("");
        EXPECT_NE(log.find("User proxy server name is NULL"), std::string::npos) << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
}

TEST(ManualProxy, ThePhoneIsReachedThroughTheDesktopsManualProxy)
{
    if (!corvana::testing::InPrivateNetwork())
    {
        GTEST_SKIP() << "no network namespace of its own for the test";
    }
    corvana::testing::ScopedRoot root(true);
    corvana::testing::PrivateHosts hosts(root.Root() / "hosts", {});
    ASSERT_TRUE(hosts.Bound());
    ASSERT_TRUE(WriteSettingString("LOGSETTINGS", "LogLevel", "0xFFFFFFFF"));
    UtilityLog::Init();
    LoopbackHttpServer phone;
    Json::Value rules(Json::arrayValue);
    rules.append(LoopbackHttpServer::Reply("/device/corvaconnect/ics?state=1", 200, "ok"));
    phone.Script(rules);
    LoopbackHttpServer proxy;
    Json::Value forward(Json::arrayValue);
    forward.append(LoopbackHttpServer::Forward(phone.Port()));
    proxy.Script(forward);
    corvana::testing::DesktopProxy desktop(root.Root() / "desktop");
    ASSERT_TRUE(desktop.Set("mode", "manual"));
    ASSERT_TRUE(desktop.SetManual("http", "127.0.0.1", proxy.Port()));
    const std::string url = "http://127.0.0.1:" + std::to_string(corvana::testing::ClosedPort()) +
                            "/device/corvaconnect/ics?state=1";
    EXPECT_TRUE(UtilityHttpWeb::SendHTTPRequestGET(url));
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0]["target"].asString(), url);
    const std::string log = platform::fs::ReadFileContent(HelperFiles::Log()).value_or("");
    EXPECT_NE(log.find("Proxy connection"), std::string::npos) << log;
    EXPECT_EQ(log.find("User proxy server name is NULL"), std::string::npos) << log;
}
} // namespace
