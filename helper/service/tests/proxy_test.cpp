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
#include <string>
#include <vector>

using corvana::testing::LoopbackHttpServer;

namespace
{
// The phone, and a proxy that reaches it; the phone's address in the URL
// takes no connection of its own.
class ServiceProxy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!corvana::testing::InPrivateNetwork())
        {
            // A skip in SetUp also keeps the test body from running, so the tests never touch the
            // machine's real network settings.
            GTEST_SKIP() << "no network namespace of its own for the test";
        }
        // Created here and not as a plain member, so that it comes into being only after the
        // private network is confirmed.
        m_hosts.emplace(m_root.Root() / "hosts", std::vector<std::string>{});
        ASSERT_TRUE(m_hosts->Bound());
        ASSERT_TRUE(WriteSettingString("LOGSETTINGS", "LogLevel", "0xFFFFFFFF"));
        UtilityLog::Init();
        Json::Value rules(Json::arrayValue);
        // The phone answers this path and query, which must stay the same as the end of m_url.
        rules.append(LoopbackHttpServer::Reply("/device/corvaconnect/ics?state=1", 200, "ok"));
        m_phone.Script(rules);
        ForwardToThePhone();
    }

    // Starts the proxy afresh: Reset drops the requests seen so far, so that each case counts its
    // own, and the forwarding rule is then scripted again.
    void ForwardToThePhone()
    {
        m_proxy.Reset();
        Json::Value forward(Json::arrayValue);
        forward.append(LoopbackHttpServer::Forward(m_phone.Port()));
        m_proxy.Script(forward);
    }

    static std::string Log()
    {
        return platform::fs::ReadFileContent(HelperFiles::Log()).value_or("");
    }

    // Declared first, since m_hosts keeps its file inside this root; members are destroyed in
    // reverse order, so the root goes last.
    corvana::testing::ScopedRoot m_root{true};
    std::optional<corvana::testing::PrivateHosts> m_hosts;
    LoopbackHttpServer m_phone;
    LoopbackHttpServer m_proxy;
    // Nothing listens on this port, so the direct attempt fails and the service has to look for a
    // proxy. The proxy forwards to the phone's real port instead.
    const std::string m_url = "http://127.0.0.1:" + std::to_string(corvana::testing::ClosedPort()) +
                              "/device/corvaconnect/ics?state=1";
};

TEST_F(ServiceProxy, ThePhoneIsReachedThroughTheProxyTheLeasesScriptNames)
{
    LoopbackHttpServer pac;
    Json::Value scripts(Json::arrayValue);
    // The script is built once with the proxy's port, so it relies on that port staying the same
    // when the proxy is reset for each case.
    scripts.append(
        LoopbackHttpServer::Reply("/proxy.pac", 200,
                                  "function FindProxyForURL(url, host) { return 'PROXY 127.0.0.1:" +
                                      std::to_string(m_proxy.Port()) + "'; }"));
    scripts.append(LoopbackHttpServer::Reply(
        "/direct.pac", 200, "function FindProxyForURL(url, host) { return 'DIRECT'; }"));
    pac.Script(scripts);
    const std::string pacBase = "http://127.0.0.1:" + std::to_string(pac.Port());
    struct Case
    {
        const char* what;
        // Without a value, the network announces no script at all.
        std::optional<std::string> announced;
        bool answered;
        std::string logged;
        std::size_t proxied;
    };
    // Only the first case can succeed. Without an announcement there is no script to follow, and
    // DIRECT leads back to the closed port, so in both the proxy must see no request; the logged
    // text tells the two failures apart.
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
        // Lives for one round of the loop, so an announcement does not reach into the next case.
        const auto nm = corvana::testing::NetworkAnnouncing(m_root.Root() / "nm", c.announced);
        // The old log is removed so that the texts found below come from this case's request.
        std::filesystem::remove(HelperFiles::Log());
        ForwardToThePhone();
        EXPECT_EQ(UtilityHttpWeb::SendHTTPRequestGET(m_url), c.answered);
        EXPECT_EQ(m_proxy.Requests().size(), c.proxied);
        const std::string log = Log();
        // Expected in all cases, since no manual proxy is set here: the service must have looked
        // for the user's proxy before it turned to the script.
        EXPECT_NE(log.find("User proxy server name is NULL"), std::string::npos) << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
}

TEST_F(ServiceProxy, ThePhoneIsReachedThroughTheDesktopsManualProxy)
{
    corvana::testing::DesktopProxy desktop(m_root.Root() / "desktop");
    // The manual mode is set along with the address below, and no network announcement is made, so
    // the desktop's settings are the only source of a proxy.
    ASSERT_TRUE(desktop.Set("mode", "manual"));
    ASSERT_TRUE(desktop.SetManual("http", "127.0.0.1", m_proxy.Port()));
    EXPECT_TRUE(UtilityHttpWeb::SendHTTPRequestGET(m_url));
    ASSERT_EQ(m_proxy.Requests().size(), 1u);
    // A client sends a proxy the absolute URL as its target, so the proxy must see the phone's
    // whole address and not just the path.
    EXPECT_EQ(m_proxy.Requests()[0]["target"].asString(), m_url);
    const std::string log = Log();
    EXPECT_NE(log.find("Proxy connection"), std::string::npos) << log;
    // This message marks a missing manual proxy, so its absence shows that the desktop's setting
    // was found.
    EXPECT_EQ(log.find("User proxy server name is NULL"), std::string::npos) << log;
}
} // namespace
