// The engine behind a proxy that only the user's automatic configuration
// script names (GNOME's setting): the update check and the package
// download go through the proxy the script gives, and where the script
// gives none the system's settings serve: the desktop's manual proxy, with
// its exceptions.

#include "lib/helperbase/UtilityLog.h"
#include "testing/net/desktop_proxy.h"
#include "testing/net/update_server.h"
#include "update/engine/FWLQNLHandler.h"
#include "update/engine/UtilityInetWeb.h"
#include "update/engine/tests/engine_fixture.h"

#include <gtest/gtest.h>

using namespace Firmlift;
using namespace firmlift_test;
using corvana::testing::ClosedPort;
using corvana::testing::LoopbackHttpServer;
using corvana::testing::SimulatedUpdateServer;

namespace
{
// Three loopback servers play the parts: m_server answers as the update server, m_proxy forwards
// to it, and m_pac serves the configuration scripts. Which way the engine took is read from the
// requests m_proxy recorded.
class EngineAutoProxy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The engine's log goes to a file under the test's own root, where the tests search it for
        // the proxy messages.
        UtilityLog::UseEngineOutput(Log());
        Json::Value rules(Json::arrayValue);
        rules.append(LoopbackHttpServer::Reply("/online", 200, "ok"));
        rules.append(LoopbackHttpServer::Reply("/packages/vx200.zip", 200, m_package));
        m_server.Script(rules);
        Json::Value matrices(Json::arrayValue);
        matrices.append(SimulatedUpdateServer::Matrix("plat.4.5", {"acme.xml"}, {"<m/>"}));
        m_server.SetMatrices(matrices);
        Json::Value forward(Json::arrayValue);
        // Forwards to m_server's port whatever port the requested URL names, so an address with a
        // closed port can still be answered through the proxy.
        forward.append(LoopbackHttpServer::Forward(m_server.Port()));
        m_proxy.Script(forward);
        std::filesystem::create_directories(Data() / "Firmwares");
    }

    std::filesystem::path Data() const { return m_root.Root() / "data"; }
    std::filesystem::path Log() const { return m_root.Root() / "FWL.log"; }
    std::string Pac(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_pac.Port()) + path;
    }

    // The update server at `base`: its check, then its package; both
    // results must be the server's answers.
    void CheckAndDownload(const std::string& base)
    {
        // Written on every call, because the base address differs between tests and between the
        // two halves of the manual proxy test.
        WriteEngineSettings(
            {{"EndPointURL", base + "/qnl"}, {"InternetCheckURL", base + "/online"}});
        // The check runs on the same web client as the download below, so both find their proxy in
        // the same way.
        CFWLQNLHandler client(m_web);
        client.SetDataFolder(Data());
        client.SetVorlisVersion("plat.4.5.7");
        // Starts at a value other than the expected 2, so a call that leaves it unset fails the
        // test.
        int code = -1;
        client.ECRequestForMatrix(&code);
        EXPECT_EQ(code, 2);
        std::atomic<std::int64_t> counter{0};
        const std::filesystem::path file = m_root.Root() / "vx200.zip";
        EXPECT_EQ(0,
                  m_web.DownloadBinaryFile(base + "/packages/vx200.zip", file.string(), &counter));
        // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 70000
        // characters.
        EXPECT_TRUE(ReadText(file) == m_package) << "the package's bytes";
    }

    // The targets the proxy was asked for.
    std::vector<std::string> Proxied()
    {
        std::vector<std::string> targets;
        for (const auto& request : m_proxy.Requests())
        {
            targets.push_back(request["method"].asString() + " " + request["target"].asString());
        }
        return targets;
    }

    corvana::testing::ScopedRoot m_root{true};
    // Initialized from m_root, so it has to stay declared after it; it is also destroyed first,
    // while the folder still exists.
    corvana::testing::DesktopProxy m_desktop{m_root.Root() / "desktop"};
    SimulatedUpdateServer m_server;
    LoopbackHttpServer m_proxy;
    LoopbackHttpServer m_pac;
    UtilityInetWeb m_web;
    const std::string m_package = std::string(70000, 'u');
};

TEST_F(EngineAutoProxy, TheCheckAndTheDownloadTakeTheProxyTheScriptNames)
{
    Json::Value rules(Json::arrayValue);
    rules.append(LoopbackHttpServer::Reply("/proxy.pac", 200,
                                           "function FindProxyForURL(url, host) {\n"
                                           "  if (shExpMatch(url, 'http://127.0.0.1:*'))\n"
                                           "    return 'PROXY 127.0.0.1:" +
                                               std::to_string(m_proxy.Port()) +
                                               "; DIRECT';\n"
                                               "  return 'DIRECT';\n}\n"));
    m_pac.Script(rules);
    ASSERT_TRUE(m_desktop.Set("mode", "auto"));
    ASSERT_TRUE(m_desktop.Set("autoconfig-url", Pac("/proxy.pac")));
    // The update server's address takes no connection: only the proxy reaches it.
    const std::string base = "http://127.0.0.1:" + std::to_string(ClosedPort());
    CheckAndDownload(base);
    // The order is that of CheckAndDownload: the online test, the query, then the package.
    // Fetching the script itself is not in the list, since m_pac is asked without the proxy.
    EXPECT_EQ(Proxied(),
              (std::vector<std::string>{"GET " + base + "/online", "POST " + base + "/qnl",
                                        "GET " + base + "/packages/vx200.zip"}));
    const std::string log = ReadText(Log());
    EXPECT_NE(log.find("PROXY_TYPE_AUTO_PROXY_URL"), std::string::npos);
    EXPECT_NE(
        log.find("Proxy server: PROXY 127.0.0.1:" + std::to_string(m_proxy.Port()) + "; DIRECT"),
        std::string::npos)
        << log;
}

// Each case leaves the engine without a proxy from the script, and the check and the download must
// still succeed.
TEST_F(EngineAutoProxy, WithoutTheScriptsProxyTheSystemsSettingsServe)
{
    Json::Value rules(Json::arrayValue);
    rules.append(LoopbackHttpServer::Reply(
        "/direct.pac", 200, "function FindProxyForURL(url, host) { return 'DIRECT'; }"));
    rules.append(LoopbackHttpServer::Reply("/broken.pac", 200, "function FindProxyForURL("));
    rules.append(LoopbackHttpServer::Reply(
        "/short.pac", 200, "function FindProxyForURL(url, host) { return 'PROXY'; }"));
    m_pac.Script(rules);
    struct Case
    {
        const char* what;
        const char* mode;
        std::string script;
        std::string logged;
    };
    // The cases walk the ways out of the proxy lookup: no script named, a script that fails to
    // load, an answer too short to use, and a plain DIRECT, which is a valid answer and selects a
    // direct connection. An empty last field means that no log text is checked.
    const Case cases[] = {
        {"no automatic configuration", "none", "", ""},
        {"automatic, with no script named", "auto", "", "PROXY_TYPE_AUTO_DETECT"},
        {"a script nobody serves", "auto",
         "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/proxy.pac",
         "InternetInitializeAutoProxyDll error: 12167"},
        {"a script that says DIRECT", "auto", Pac("/direct.pac"), "Proxy server: DIRECT"},
        {"a script that does not load", "auto", Pac("/broken.pac"),
         "InternetInitializeAutoProxyDll error: 12166"},
        {"an answer that names no way", "auto", Pac("/short.pac"), "szProxy: PROXY"},
    };
    // The server's real port this time, because nothing stands between it and the engine.
    const std::string base = "http://127.0.0.1:" + std::to_string(m_server.Port());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Starts each case with no log, so a message left by an earlier case cannot satisfy the
        // search below.
        std::filesystem::remove(Log());
        ASSERT_TRUE(m_desktop.Set("mode", c.mode));
        // With mode "auto" an empty address leads to the auto-detect branch, which only logs.
        ASSERT_TRUE(m_desktop.Set("autoconfig-url", c.script));
        CheckAndDownload(base);
        // The downloads would also succeed through m_proxy, as it forwards to the same server;
        // only its empty list shows that the engine went direct.
        EXPECT_TRUE(Proxied().empty());
        if (!c.logged.empty())
        {
            const std::string log = ReadText(Log());
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
    }
}

// No script is named here, so the request keeps its default proxy choice and the desktop's manual
// proxy applies.
TEST_F(EngineAutoProxy, TheSystemsSettingsAreTheDesktopsManualProxy)
{
    ASSERT_TRUE(m_desktop.Set("mode", "manual"));
    ASSERT_TRUE(m_desktop.SetManual("http", "127.0.0.1", m_proxy.Port()));
    ASSERT_TRUE(m_desktop.SetIgnoredHosts({"*.lan"}));
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort());
    CheckAndDownload(closed);
    EXPECT_EQ(Proxied(),
              (std::vector<std::string>{"GET " + closed + "/online", "POST " + closed + "/qnl",
                                        "GET " + closed + "/packages/vx200.zip"}));
    // A host of the exceptions is asked directly.
    m_proxy.Reset();
    ASSERT_TRUE(m_desktop.SetIgnoredHosts({"127.0.0.0/8"}));
    CheckAndDownload("http://127.0.0.1:" + std::to_string(m_server.Port()));
    // Holds only because the proxy was reset after the first half, whose three requests would
    // otherwise still be listed.
    EXPECT_TRUE(Proxied().empty());
}
} // namespace
