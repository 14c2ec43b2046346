// The updater behind a proxy that only a configuration script names, in a
// network of the test program's own: the script's address comes from a
// DHCP lease (NetworkManager's mock), from the "wpad" host or from the
// user's own settings, and the update check and the downloads reach the
// update server only through the proxy the script gives (the server's
// address takes no connection of its own). And behind the manual proxy the
// user set in the desktop's settings window.

#include "helper/updater/FilesUpdate.h"
#include "helper/updater/UtilityHttpWeb.h"
#include "helper/updater/tests/updater_fixture.h"
#include "lib/helperbase/UtilityLog.h"
#include "testing/net/desktop_proxy.h"
#include "testing/net/network_manager_mock.h"
#include "testing/net/private_network.h"

#include <optional>
#include <string_view>

using namespace updater_testing;
using corvana::testing::LoopbackHttpServer;

namespace
{
// Sets up a route that works only through a proxy. The URLs under test start with m_base, a
// loopback address on a closed port, so a direct connection fails, while m_proxy forwards what it
// receives to the fixture's server, which holds the real answers. A successful download therefore
// shows that the proxy was found. A test scripts the server, arranges where the proxy or its
// script is announced, downloads, and then reads the proxy's recorded requests and the log. Both
// Proxied() and TakeLog() consume what they return, so a second call sees only what came after the
// first.
class AutoProxy : public UpdaterTest
{
protected:
    void SetUp() override
    {
        // The tests replace the hosts file's names and one listens on port 80, so they run only in
        // a private network. Skipping here also keeps the test body from running.
        if (!corvana::testing::InPrivateNetwork())
        {
            GTEST_SKIP() << "no network namespace of its own for the test";
        }
        // The tests take lines of the log as evidence of the way chosen, so the log settings are
        // written before Init is called.
        WriteText(File("CorvaHelperConfig.ini"), "[LOGSETTINGS]\nLogLevel=0xFFFFFFFF\n");
        UtilityLog::Init();
        // The forward goes to the server's real port whatever port the URL names; that is how a
        // URL with the closed port still gets an answer.
        Json::Value forward(Json::arrayValue);
        forward.append(LoopbackHttpServer::Forward(server.Port()));
        m_proxy.Script(forward);
        Json::Value scripts(Json::arrayValue);
        scripts.append(LoopbackHttpServer::Reply("/proxy.pac", 200, Script()));
        scripts.append(LoopbackHttpServer::Reply(
            "/direct.pac", 200, "function FindProxyForURL(url, host) { return 'DIRECT'; }"));
        m_pac.Script(scripts);
    }

    // The script that sends the update server's requests to the proxy.
    std::string Script() const
    {
        return "function FindProxyForURL(url, host) {\n"
               "  if (host == '127.0.0.1') return 'PROXY 127.0.0.1:" +
               std::to_string(m_proxy.Port()) + "; DIRECT';\n  return 'DIRECT';\n}\n";
    }
    std::string Pac(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_pac.Port()) + path;
    }

    // A package at the unreachable address: 1 when it arrived whole.
    int DownloadPackage()
    {
        // A package left by an earlier download would compare equal below and pass for a new one.
        std::filesystem::remove(File("package.deb"));
        const int result = UtilityHttpWeb::DownloadBinaryFile(m_base + "/files/package.deb",
                                                              File("package.deb"), nullptr, 0);
        // Checks both directions: a result of 1 needs all 50000 bytes, and any other result must
        // not leave the complete package behind.
        EXPECT_EQ(result == 1, ReadText(File("package.deb")) == m_packageText);
        return result;
    }

    void ServePackage()
    {
        Json::Value rules(Json::arrayValue);
        rules.append(LoopbackHttpServer::Reply("/files/package.deb", 200, m_packageText));
        server.Script(rules);
    }

    // Returns the targets requested through the proxy since the last call. They are absolute URLs,
    // as a client sends them to a proxy, so they compare against m_base plus a path. Reset clears
    // the record, and the forward rule is then scripted again so that the next download can pass.
    std::vector<std::string> Proxied()
    {
        std::vector<std::string> targets;
        for (const auto& request : m_proxy.Requests())
        {
            targets.push_back(request["target"].asString());
        }
        m_proxy.Reset();
        Json::Value forward(Json::arrayValue);
        forward.append(LoopbackHttpServer::Forward(server.Port()));
        m_proxy.Script(forward);
        return targets;
    }

    // The log since the last call.
    std::string TakeLog()
    {
        // Deleting the file after reading keeps one case's lines from satisfying the next one's
        // checks; calling this just before a download discards the older lines.
        const std::string text = ReadText(HelperFiles::Log());
        std::filesystem::remove(HelperFiles::Log());
        return text;
    }

    LoopbackHttpServer m_proxy;
    LoopbackHttpServer m_pac;
    const std::string m_base = "http://127.0.0.1:" + std::to_string(corvana::testing::ClosedPort());
    const std::string m_packageText = std::string(50000, 'd');
};

TEST_F(AutoProxy, TheCheckAndTheDownloadTakeTheProxyOfTheLeasesScript)
{
    // No "wpad" name is given here, so the lease is the source of the script.
    corvana::testing::PrivateHosts hosts(root.Root() / "hosts", {});
    ASSERT_TRUE(hosts.Bound());
    // The mock has to outlive the check and the download, so it is held in a local to the end of
    // the test.
    const auto nm = corvana::testing::NetworkAnnouncing(root.Root() / "nm", Pac("/proxy.pac"));
    // The check: the version file names a newer routing engine, which is
    // put in place.
    WriteInstalled("RoutingEngine.wpx",
                   Scrambled(RoutingEngineXml(3, m_base + "/version.txt", true)));
    // Version 3 is installed and the version file offers 4, so the check goes on to fetch the
    // engine. The package has its own rule here because ServePackage() would replace the whole
    // script.
    Json::Value rules(Json::arrayValue);
    rules.append(Serve(
        "/version.txt",
        Served("version.txt", VersionFile(4, 3, "0.0.0", "1.0.0", "1.2.3", m_base + "/files"))));
    rules.append(Serve("/files/RoutingEngine.wpx",
                       Served("RoutingEngine.wpx",
                              Scrambled(RoutingEngineXml(4, m_base + "/version.txt", true)))));
    rules.append(LoopbackHttpServer::Reply("/files/package.deb", 200, m_packageText));
    server.Script(rules);
    CRoutingEngineVersion versions;
    EXPECT_TRUE(versions.GetAllVersionAndDownloadRoutingEngine());
    EXPECT_EQ(versions.routingVersion, "4");
    EXPECT_EQ(DownloadPackage(), 1);
    // The exact list proves order as well as route: version file, then engine, then package, with
    // no request repeated.
    EXPECT_EQ(Proxied(), (std::vector<std::string>{m_base + "/version.txt",
                                                   m_base + "/files/RoutingEngine.wpx",
                                                   m_base + "/files/package.deb"}));
    const std::string log = TakeLog();
    for (const std::string& line :
         {std::string("Try using the Auto proxy script"), "Found PAC URI: " + Pac("/proxy.pac"),
          "szURL " + m_base + "/files/package.deb"})
    {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

TEST_F(AutoProxy, TheWpadHostsScriptNamesTheWay)
{
    corvana::testing::PrivateHosts hosts(root.Root() / "hosts", {"wpad"});
    ASSERT_TRUE(hosts.Bound());
    LoopbackHttpServer wpad("loopback_http_server.py", 80);
    Json::Value rules(Json::arrayValue);
    rules.append(LoopbackHttpServer::Reply("/wpad.dat", 200, Script()));
    wpad.Script(rules);
    ServePackage();
    EXPECT_EQ(DownloadPackage(), 1);
    EXPECT_EQ(Proxied(), std::vector<std::string>{m_base + "/files/package.deb"});
    EXPECT_NE(TakeLog().find("Found PAC URI: http://wpad/wpad.dat"), std::string::npos);
}

// Runs a table of sources through the same download. The row with the user's own script is the one
// that succeeds: detection still logs 12180, yet one request reaches the proxy.
TEST_F(AutoProxy, WhereNoScriptGivesAWayTheDownloadFails)
{
    corvana::testing::PrivateHosts hosts(root.Root() / "hosts", {});
    ASSERT_TRUE(hosts.Bound());
    corvana::testing::DesktopProxy desktop(root.Root() / "desktop");
    ServePackage();
    struct Case
    {
        const char* what;
        // With nullopt the lease names no script; otherwise this is the script's address.
        std::optional<std::string> announced; // by the lease
        std::string users;                    // the user's own script
        std::string settingsProxy;
        int result;
        // Lines that must be in the log; an empty list asks for none.
        std::vector<std::string> logged;
        std::size_t proxied;
    };
    // A script address on a closed port: discovery succeeds but the fetch fails, which logs 12167
    // where finding no script at all logs 12180.
    const std::string unreachable =
        "http://127.0.0.1:" + std::to_string(corvana::testing::ClosedPort()) + "/proxy.pac";
    const Case cases[] = {
        {"nothing announced",
         std::nullopt,
         "",
         "",
         0,
         {"WinHttpDetectAutoProxyConfigUrl Error 12180", "WinHttpGetProxyForUrl Error 12180"},
         0},
        {"nothing announced, the user's own script",
         std::nullopt,
         Pac("/proxy.pac"),
         "",
         1,
         {"WinHttpDetectAutoProxyConfigUrl Error 12180", "szURL "},
         1},
        {"a script nobody serves",
         unreachable,
         "",
         "",
         0,
         {"WinHttpGetProxyForUrl Error 12167"},
         0},
        {"a script that says DIRECT",
         Pac("/direct.pac"),
         "",
         "",
         0,
         {"Found PAC URI: " + Pac("/direct.pac"), "WinHttpSendRequest in UseAutoProxy Error "},
         0},
        // The settings file's proxy is the manual way: no script is asked.
        {"a proxy in the settings", Pac("/proxy.pac"), "", m_base.substr(7), 0, {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto nm = corvana::testing::NetworkAnnouncing(root.Root() / "nm", c.announced);
        // Both desktop settings are written for each row, so a script address from the row before
        // does not linger.
        ASSERT_TRUE(desktop.Set("mode", c.users.empty() ? "none" : "auto"));
        ASSERT_TRUE(desktop.Set("autoconfig-url", c.users));
        // The log level is repeated because this text stands for the whole settings file, and
        // ProxyServer is written even when empty.
        WriteText(File("CorvaHelperConfig.ini"), "[LOGSETTINGS]\nLogLevel=0xFFFFFFFF\n[Settings]\n"
                                                 "ProxyServer=" +
                                                     c.settingsProxy + "\n");
        TakeLog();
        EXPECT_EQ(DownloadPackage(), c.result);
        EXPECT_EQ(Proxied().size(), c.proxied);
        const std::string log = TakeLog();
        for (const std::string& line : c.logged)
        {
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        }
        // An equality, so it checks both ways: the automatic attempt must be logged when the
        // settings name no proxy and must be absent when they do.
        EXPECT_EQ(log.find("Try using the Auto proxy script") != std::string::npos,
                  c.settingsProxy.empty());
    }
}

// The manual proxy of the desktop's settings, GNOME's or KDE's, carries the
// download where the direct way fails; no script is asked.
TEST_F(AutoProxy, TheDesktopsManualProxyCarriesTheDownload)
{
    corvana::testing::PrivateHosts hosts(root.Root() / "hosts", {});
    ASSERT_TRUE(hosts.Bound());
    ServePackage();
    const std::string port = std::to_string(m_proxy.Port());
    for (const char* desktop : {"GNOME", "KDE"})
    {
        SCOPED_TRACE(desktop);
        // A separate folder per desktop keeps the GNOME settings out of the KDE round.
        corvana::testing::DesktopProxy settings(root.Root() / desktop, desktop);
        if (std::string_view(desktop) == "GNOME")
        {
            ASSERT_TRUE(settings.Set("mode", "manual"));
            ASSERT_TRUE(settings.SetManual("http", "127.0.0.1", m_proxy.Port()));
            ASSERT_TRUE(settings.SetIgnoredHosts({"*.lan"}));
        }
        else
        {
            // In this form a space, not a colon, separates the proxy's address from its port.
            settings.WriteKioslaverc("ProxyType=1\nhttpProxy=http://127.0.0.1 " + port +
                                     "\nNoProxyFor=*.lan\n");
        }
        TakeLog();
        EXPECT_EQ(DownloadPackage(), 1);
        EXPECT_EQ(Proxied(), std::vector<std::string>{m_base + "/files/package.deb"});
        const std::string log = TakeLog();
        EXPECT_NE(log.find("Going to Try using the manual proxy"), std::string::npos) << log;
        EXPECT_EQ(log.find("Try using the Auto proxy script"), std::string::npos) << log;
    }
}
} // namespace
