// WinHTTP's proxy discovery in a network of the test program's own: the
// script's address from a DHCP lease (NetworkManager's mock) or from the
// "wpad" host (the case's hosts file, the script served on its port 80),
// the script run for a URL, and the user's settings as GNOME and KDE keep
// them.

#include "platform/base/last_error.h"
#include "platform/net/auto_proxy.h"
#include "testing/net/desktop_proxy.h"
#include "testing/net/loopback_http_server.h"
#include "testing/net/network_manager_mock.h"
#include "testing/net/private_network.h"
#include "testing/scoped_root.h"
#include "testing/scoped_variable.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace platform::net
{
namespace
{
using corvana::testing::ClosedPort;
using corvana::testing::LoopbackHttpServer;

// With both ways asked, a lease that announces a script wins; the "wpad" host answers when no
// lease does.
constexpr DWORD kDhcpAndDns = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;

// A script as networks serve them: the helpers it calls are the engine's.
constexpr const char* kScript = R"(function FindProxyForURL(url, host) {
  if (isPlainHostName(host) || dnsDomainIs(host, ".lan"))
    return "DIRECT";
  if (shExpMatch(host, "*.corvana.test"))
    return "PROXY 127.0.0.1:3128; DIRECT";
  return "SOCKS5 127.0.0.1:1080";
})";

// Tests that detect a proxy or run a script use this fixture, as they need hosts, leases and a
// port 80 that belong to the test alone. Those that only parse an answer or read a desktop's
// settings are plain TESTs and also run where this one skips.
class ProxyDiscovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test's body from running, so no hosts file is laid out and no
        // port 80 is bound outside a private network.
        if (!corvana::testing::InPrivateNetwork())
        {
            GTEST_SKIP() << "no network namespace of its own for the test";
        }
    }

    // Only the script's address is set, without the detection flag, so a failure in these tests
    // belongs to that script or to the URL asked about, not to the search for a script.
    static AutoProxyOptions ScriptAt(const std::string& url)
    {
        AutoProxyOptions options;
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.autoConfigUrl = url;
        return options;
    }

    // Each test has its own fixture object, and the folders for hosts, NetworkManager and the
    // desktops are all made below this root.
    corvana::testing::ScopedRoot m_root{true};
};

TEST(PacAnswer, IsReadByItsEntries)
{
    corvana::testing::ScopedRoot root;
    struct Case
    {
        const char* answer;
        bool valid;
        bool direct;
        const char* proxy;
    };
    const Case cases[] = {
        {"PROXY cache.example:3128; SOCKS socks.example:1080; DIRECT", true, false,
         "http://cache.example:3128"},
        {"SOCKS socks.example:1080; DIRECT", true, false, "socks4://socks.example:1080"},
        {"socks5 socks.example:1080", true, false, "socks5://socks.example:1080"},
        {"HTTPS secure.example:443", true, false, "https://secure.example:443"},
        {"  direct ", true, true, ""},
        {"PROXY ; DIRECT", true, true, ""},
        {"QUIC fast.example:443; PROXY cache.example:3128", true, false,
         "http://cache.example:3128"},
        {"PROXY longer-than-a-fixed-cut.proxy.example.org:8080", true, false,
         "http://longer-than-a-fixed-cut.proxy.example.org:8080"},
        {"", false, false, ""},
        {"QUIC fast.example:443", false, false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.answer);
        const PacProxy way = ParsePacAnswer(c.answer);
        EXPECT_EQ(c.valid, way.valid);
        EXPECT_EQ(c.direct, way.direct);
        EXPECT_EQ(c.proxy, way.proxy);
    }
}

TEST_F(ProxyDiscovery, ALeaseIsAskedBeforeTheNames)
{
    // The name "wpad" resolves, but this test starts no web server: detection by name gives the
    // address without fetching the script.
    corvana::testing::PrivateHosts hosts(m_root.Root() / "hosts", {"wpad"});
    ASSERT_TRUE(hosts.Bound());
    std::string url;
    EXPECT_TRUE(DetectAutoProxyConfigUrl(WINHTTP_AUTO_DETECT_TYPE_DNS_A, &url));
    EXPECT_EQ(url, "http://wpad/wpad.dat");
    // No NetworkManager: no lease to ask.
    EXPECT_FALSE(DetectAutoProxyConfigUrl(WINHTTP_AUTO_DETECT_TYPE_DHCP, &url));
    EXPECT_EQ(base::GetLastError(), ERROR_WINHTTP_AUTODETECTION_FAILED);
    // The url still held the "wpad" address from the call before, so this shows that a failed
    // detection empties it.
    EXPECT_EQ(url, "");

    corvana::testing::NetworkManagerMock nm(m_root.Root() / "nm");
    ASSERT_TRUE(nm.Started());
    // A lease that announces no script is passed over.
    ASSERT_TRUE(nm.AddLeasedConnection("eth0", {{"ip_address", "192.168.7.20"}}));
    // The host "wpad" is still there, but with the DHCP flag alone it is not consulted.
    EXPECT_FALSE(DetectAutoProxyConfigUrl(WINHTTP_AUTO_DETECT_TYPE_DHCP, &url));
    EXPECT_TRUE(DetectAutoProxyConfigUrl(kDhcpAndDns, &url));
    EXPECT_EQ(url, "http://wpad/wpad.dat");
    // The lease on eth0 stays, so the search has to go on past a lease without a script to one
    // that has it. The "wpad" host also still resolves, which makes the expected address below
    // proof of the order.
    ASSERT_TRUE(nm.AddLeasedConnection(
        "wlan0", {{"ip_address", "10.1.2.3"}, {"wpad", "http://config.corvana.test/proxy.pac"}}));
    EXPECT_TRUE(DetectAutoProxyConfigUrl(kDhcpAndDns, &url));
    EXPECT_EQ(url, "http://config.corvana.test/proxy.pac");
}

TEST_F(ProxyDiscovery, ANetworkThatAnnouncesNothing)
{
    // With no names in the hosts file "wpad" does not resolve, and the lease below has no script
    // either, so both ways come up empty.
    corvana::testing::PrivateHosts hosts(m_root.Root() / "hosts", {});
    ASSERT_TRUE(hosts.Bound());
    corvana::testing::NetworkManagerMock nm(m_root.Root() / "nm");
    ASSERT_TRUE(nm.Started());
    ASSERT_TRUE(nm.AddLeasedConnection("eth0", {{"ip_address", "192.168.7.20"}}));
    // Starts filled, so that the empty string expected below can only come from the call.
    std::string url = "left";
    EXPECT_FALSE(DetectAutoProxyConfigUrl(kDhcpAndDns, &url));
    EXPECT_EQ(base::GetLastError(), ERROR_WINHTTP_AUTODETECTION_FAILED);
    EXPECT_EQ(url, "");
    AutoProxyOptions detect;
    detect.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    detect.dwAutoDetectFlags = kDhcpAndDns;
    std::string answer;
    // The detection runs inside this call, and its error reaches the caller unchanged instead of
    // turning into a download error.
    EXPECT_FALSE(GetProxyForUrl("http://updates.corvana.test/", detect, &answer));
    EXPECT_EQ(base::GetLastError(), ERROR_WINHTTP_AUTODETECTION_FAILED);
}

TEST_F(ProxyDiscovery, TheDetectedScriptAnswersForTheUrl)
{
    corvana::testing::PrivateHosts hosts(m_root.Root() / "hosts", {"wpad"});
    ASSERT_TRUE(hosts.Bound());
    LoopbackHttpServer wpad("loopback_http_server.py", 80);
    Json::Value rules(Json::arrayValue);
    rules.append(LoopbackHttpServer::Reply("/wpad.dat", 200, kScript));
    wpad.Script(rules);
    AutoProxyOptions detect;
    detect.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    detect.dwAutoDetectFlags = kDhcpAndDns;
    // One row for each way through kScript. "updates" has no dot and "printer.lan" ends in ".lan",
    // so both go direct; "updates.corvana.test" matches the pattern although its URL has a port,
    // as the host is passed without it; "downloads.example.com" matches nothing and falls to the
    // last return. The answer is the script's whole string, not just its first entry.
    const std::pair<const char*, const char*> cases[] = {
        {"http://updates.corvana.test:8080/suite/latest?version=1.0",
         "PROXY 127.0.0.1:3128; DIRECT"},
        {"https://printer.lan/status", "DIRECT"},
        {"http://updates/", "DIRECT"},
        {"http://downloads.example.com/pkg.zip", "SOCKS5 127.0.0.1:1080"},
    };
    for (const auto& [url, expected] : cases)
    {
        SCOPED_TRACE(url);
        std::string answer;
        EXPECT_TRUE(GetProxyForUrl(url, detect, &answer));
        EXPECT_EQ(answer, expected);
    }
    const Json::Value requests = wpad.Requests();
    // Four URLs make four requests: the script is fetched again for each call. A cache of scripts
    // would change this count.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0]["target"].asString(), "/wpad.dat");
}

TEST_F(ProxyDiscovery, TheScriptGetsTheUrlAndTheHostAsTheyAre)
{
    LoopbackHttpServer server;
    Json::Value rules(Json::arrayValue);
    // The script returns its own arguments, so the answer shows exactly what the engine passed in.
    rules.append(LoopbackHttpServer::Reply(
        "/echo.pac", 200,
        "function FindProxyForURL(url, host) { return 'PROXY ' + host + ':1; ' + url; }"));
    server.Script(rules);
    const std::string script = "http://127.0.0.1:" + std::to_string(server.Port()) + "/echo.pac";
    std::string answer;
    // A quote in the URL cannot end the script's argument.
    EXPECT_TRUE(GetProxyForUrl("http://User@Updates.Corvana.test:8080/p?q='x');x('",
                               ScriptAt(script), &answer));
    // The host keeps its capitals but loses the user and the port, while the url keeps both. Each
    // quote arrives as %27 and the other characters stay: q='x');x(' becomes q=%27x%27);x(%27.
    EXPECT_EQ(answer, "PROXY Updates.Corvana.test:1; "
                      "http://User@Updates.Corvana.test:8080/p?q=%27x%27);x(%27");
}

TEST_F(ProxyDiscovery, AScriptThatCannotServeFails)
{
    LoopbackHttpServer server;
    Json::Value rules(Json::arrayValue);
    // Each script fails at a different stage: one does not parse, one parses but lacks the
    // function, one throws when called. The huge one ends with the working kScript behind a
    // comment line of over 1 MiB, so its length is the only reason to fail.
    const std::pair<const char*, std::string> scripts[] = {
        {"/good.pac", kScript},
        {"/broken.pac", "function FindProxyForURL(url, host) { return "},
        {"/nofunction.pac", "var proxy = 'PROXY 127.0.0.1:3128';"},
        {"/throws.pac", "function FindProxyForURL(url, host) { throw 'no answer'; }"},
        {"/huge.pac", "// " + std::string(1024 * 1024 + 1, 'x') + "\n" + kScript},
    };
    for (const auto& [path, text] : scripts)
    {
        rules.append(LoopbackHttpServer::Reply(path, 200, text));
    }
    server.Script(rules);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    struct Case
    {
        const char* what;
        std::string url;
        std::string script;
        DWORD error;
    };
    // The error tells the stage: a script that could not be had, one that does not compile, or one
    // that failed when run. The last row pairs a good script with an ftp URL, so only the URL can
    // be to blame.
    const Case cases[] = {
        {"a script the server does not have", "http://a.corvana.test/", base + "/missing.pac",
         ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT},
        {"no server", "http://a.corvana.test/",
         "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/proxy.pac",
         ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT},
        {"a script longer than a script is", "http://a.corvana.test/", base + "/huge.pac",
         ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT},
        {"a file", "http://a.corvana.test/", "file:///etc/hosts",
         ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT},
        {"no script", "http://a.corvana.test/", base + "/broken.pac",
         ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT},
        {"no FindProxyForURL", "http://a.corvana.test/", base + "/nofunction.pac",
         ERROR_WINHTTP_SCRIPT_EXECUTION_ERROR},
        {"a script that throws", "http://a.corvana.test/", base + "/throws.pac",
         ERROR_WINHTTP_SCRIPT_EXECUTION_ERROR},
        {"no http URL", "ftp://a.corvana.test/", base + "/good.pac", ERROR_WINHTTP_INVALID_URL},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Filled anew in each round, to show that every failure empties the answer.
        std::string answer = "left";
        EXPECT_FALSE(GetProxyForUrl(c.url, ScriptAt(c.script), &answer));
        EXPECT_EQ(base::GetLastError(), c.error);
        EXPECT_EQ(answer, "");
    }
    // The engine is whole after each of them.
    std::string answer;
    EXPECT_TRUE(GetProxyForUrl("http://a.corvana.test/", ScriptAt(base + "/good.pac"), &answer));
    EXPECT_EQ(answer, "PROXY 127.0.0.1:3128; DIRECT");
}

TEST_F(ProxyDiscovery, TheUsersSettingsAreGnomesAndTheProxyVariables)
{
    corvana::testing::ScopedVariable proxy("http_proxy", "http://cache.corvana.test:3128");
    corvana::testing::ScopedVariable bypass("no_proxy", "localhost,.lan");
    // One object serves all the calls below, so each call must also reset what an earlier one set,
    // such as the script's address once the mode turns manual.
    UserProxyConfig config;
    {
        // The block ends this desktop before the KDE one is made, so that the two do not overlap.
        corvana::testing::DesktopProxy desktop(m_root.Root() / "gnome");
        ASSERT_TRUE(GetUserProxyConfig(&config));
        EXPECT_FALSE(config.fAutoDetect);
        EXPECT_EQ(config.autoConfigUrl, "");
        EXPECT_EQ(config.proxy, "http://cache.corvana.test:3128");
        EXPECT_EQ(config.proxyBypass, "localhost,.lan");
        // Automatic, without a script's address: the network is to announce it.
        ASSERT_TRUE(desktop.Set("mode", "auto"));
        ASSERT_TRUE(GetUserProxyConfig(&config));
        EXPECT_TRUE(config.fAutoDetect);
        EXPECT_EQ(config.autoConfigUrl, "");
        // The mode is still "auto"; having an address is what turns detection off. The apostrophe
        // checks that the value survives being stored and read back.
        ASSERT_TRUE(desktop.Set("autoconfig-url", "http://config.corvana.test/it's.pac"));
        ASSERT_TRUE(GetUserProxyConfig(&config));
        EXPECT_FALSE(config.fAutoDetect);
        EXPECT_EQ(config.autoConfigUrl, "http://config.corvana.test/it's.pac");
        // The script's address is still stored, but the mode decides whether it counts.
        ASSERT_TRUE(desktop.Set("mode", "manual"));
        ASSERT_TRUE(GetUserProxyConfig(&config));
        EXPECT_EQ(config.autoConfigUrl, "");
        EXPECT_FALSE(config.fAutoDetect);
    }
    // Another desktop keeps its settings elsewhere: GNOME's are not its.
    corvana::testing::DesktopProxy desktop(m_root.Root() / "kde", "KDE");
    ASSERT_TRUE(desktop.Set("mode", "auto"));
    ASSERT_TRUE(desktop.Set("autoconfig-url", "http://config.corvana.test/proxy.pac"));
    ASSERT_TRUE(GetUserProxyConfig(&config));
    EXPECT_EQ(config.autoConfigUrl, "");
    EXPECT_EQ(config.proxy, "http://cache.corvana.test:3128");
}

// The manual proxy a person sets in the desktop's settings window, with
// its exceptions; the proxy variables serve only where the desktop names
// none.
TEST(UserProxy, TheManualProxyIsTheDesktops)
{
    corvana::testing::ScopedRoot root;
    // The host differs from those the rows configure, so an expected "env.corvana.test" shows that
    // the variables answered and not the desktop.
    corvana::testing::ScopedVariable proxy("http_proxy", "http://env.corvana.test:3128");
    corvana::testing::ScopedVariable bypass("no_proxy", "localhost");
    using Desktop = corvana::testing::DesktopProxy;
    struct Case
    {
        const char* what;
        const char* desktop;
        // Returns nothing because gtest's ASSERT macros, used inside the lambdas, need a void
        // function.
        std::function<void(Desktop&)> set;
        std::string proxy;
        std::string bypass;
        std::string autoConfigUrl;
        bool autoDetect;
    };
    // A GNOME proxy set for http alone also serves https, hence two entries from one setting.
    const std::string gnomeCache = "http=http://cache.corvana.test:3128;"
                                   "https=http://cache.corvana.test:3128";
    const Case cases[] = {
        {"GNOME, one proxy for the web", "GNOME",
         [](Desktop& d)
         {
             ASSERT_TRUE(d.SetManual("http", "cache.corvana.test", 3128));
             ASSERT_TRUE(d.SetIgnoredHosts({"localhost", "*.lan", "10.0.0.0/8"}));
         },
         gnomeCache, "localhost,.lan,10.0.0.0/8", "", false},
        {"GNOME, a proxy of each kind", "GNOME",
         [](Desktop& d)
         {
             ASSERT_TRUE(d.SetManual("http", "a.corvana.test", 1));
             ASSERT_TRUE(d.SetManual("https", "b.corvana.test", 2));
             ASSERT_TRUE(d.SetManual("socks", "c.corvana.test", 3));
             ASSERT_TRUE(d.SetIgnoredHosts({}));
         },
         "http=http://a.corvana.test:1;https=http://b.corvana.test:2;"
         "socks=socks5h://c.corvana.test:3",
         "", "", false},
        {"GNOME, an IPv6 address", "GNOME",
         [](Desktop& d) { ASSERT_TRUE(d.SetManual("http", "fd00::1", 8080)); },
         "http=http://[fd00::1]:8080;https=http://[fd00::1]:8080", "localhost,127.0.0.0/8,::1", "",
         false},
        {"GNOME, manual without a host", "GNOME", [](Desktop&) {}, "http://env.corvana.test:3128",
         "localhost", "", false},
        {"KDE, manual", "KDE",
         [](Desktop& d)
         {
             d.WriteKioslaverc("ProxyType=1\nhttpProxy=http://kcache.corvana.test 3128\n"
                               "httpsProxy=ksecure.corvana.test:8443\n"
                               "socksProxy=socks://ksocks.corvana.test 1080\n"
                               "NoProxyFor=localhost, *.lan\n");
         },
         "http=http://kcache.corvana.test:3128;https=http://ksecure.corvana.test:8443;"
         "socks=socks5h://ksocks.corvana.test:1080",
         "localhost,.lan", "", false},
        {"KDE, the proxy for the listed hosts only", "KDE",
         [](Desktop& d)
         {
             // With the exception reversed, the listed hosts are those that use the proxy. They
             // must not be reported as a bypass list, which would mean the opposite, so the
             // expected bypass is empty.
             d.WriteKioslaverc("ProxyType=1\nhttpProxy=http://kcache.corvana.test:3128\n"
                               "NoProxyFor=intranet.corvana.test\nReversedException=true\n");
         },
         "http=http://kcache.corvana.test:3128", "", "", false},
        {"KDE, the system's settings under the user's", "KDE",
         [](Desktop& d)
         {
             std::filesystem::create_directories(d.Folder() / "system");
             // The user's file sets only NoProxyFor, so the type and the proxy come from this one.
             // The user's list replaces ".corvana.test" and is not joined to it. The unnamed
             // stream closes at the end of the statement, so the file is complete before it is
             // read.
             std::ofstream(d.Folder() / "system" / "kioslaverc")
                 << "[Proxy Settings]\nProxyType=1\nhttpProxy=http://site.corvana.test 80\n"
                    "NoProxyFor=.corvana.test\n";
             d.WriteKioslaverc("NoProxyFor=localhost\n");
         },
         "http=http://site.corvana.test:80", "localhost", "", false},
        {"KDE, a script", "KDE",
         [](Desktop& d) {
             // A script's address does not displace the proxy variables: both are reported side by
             // side.
             d.WriteKioslaverc(
                 "ProxyType=2\nProxy Config Script=http://config.corvana.test/proxy.pac\n");
         },
         "http://env.corvana.test:3128", "localhost", "http://config.corvana.test/proxy.pac",
         false},
        {"KDE, detected", "KDE", [](Desktop& d) { d.WriteKioslaverc("ProxyType=3\n"); },
         "http://env.corvana.test:3128", "localhost", "", true},
        {"KDE, no proxy", "KDE",
         [](Desktop& d)
         { d.WriteKioslaverc("ProxyType=0\nhttpProxy=http://kcache.corvana.test 3128\n"); },
         "http://env.corvana.test:3128", "localhost", "", false},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The counter gives each row a folder of its own, so no row reads settings that an earlier
        // one left.
        Desktop desktop(root.Root() / std::to_string(++n), c.desktop);
        // KDE rows state their mode themselves, as ProxyType in the file they write.
        if (std::string_view(c.desktop) == "GNOME")
        {
            ASSERT_TRUE(desktop.Set("mode", "manual"));
        }
        c.set(desktop);
        UserProxyConfig config;
        ASSERT_TRUE(GetUserProxyConfig(&config));
        EXPECT_EQ(config.proxy, c.proxy);
        EXPECT_EQ(config.proxyBypass, c.bypass);
        EXPECT_EQ(config.autoConfigUrl, c.autoConfigUrl);
        EXPECT_EQ(config.fAutoDetect, c.autoDetect);
    }
}

// The system's configured proxy of a URL is the desktop's for its scheme.
TEST(UserProxy, TheSystemsProxyOfAUrlIsTheDesktopsForItsScheme)
{
    corvana::testing::ScopedRoot root;
    corvana::testing::DesktopProxy desktop(root.Root() / "gnome");
    EXPECT_FALSE(GetDesktopProxyForUrl("http://a.corvana.test/").has_value())
        << "no proxy: the proxy variables serve";
    ASSERT_TRUE(desktop.Set("mode", "manual"));
    ASSERT_TRUE(desktop.SetManual("https", "b.corvana.test", 2));
    ASSERT_TRUE(desktop.SetIgnoredHosts({"*.lan"}));
    struct Case
    {
        const char* url;
        const char* proxy;
    };
    // No value means the desktop has no say; a value with an empty proxy means it has, but names
    // no proxy for this scheme. An https proxy does not serve http, unlike the other way round.
    // The bypass list comes along in both cases.
    for (const Case& c : {Case{"https://a.corvana.test/x", "http://b.corvana.test:2"},
                          Case{"http://a.corvana.test/x", ""}})
    {
        SCOPED_TRACE(c.url);
        const std::optional<ManualProxy> way = GetDesktopProxyForUrl(c.url);
        ASSERT_TRUE(way.has_value());
        EXPECT_EQ(way->proxy, c.proxy);
        EXPECT_EQ(way->bypass, ".lan");
    }
    // With a SOCKS proxy set, the http URL that had none a moment ago now gets this one.
    ASSERT_TRUE(desktop.SetManual("socks", "c.corvana.test", 3));
    EXPECT_EQ(GetDesktopProxyForUrl("http://a.corvana.test/x").value_or(ManualProxy{}).proxy,
              "socks5h://c.corvana.test:3");
    // The manual proxies are still stored, but outside manual mode they are not used.
    ASSERT_TRUE(desktop.Set("mode", "auto"));
    EXPECT_FALSE(GetDesktopProxyForUrl("http://a.corvana.test/").has_value());
}
} // namespace
} // namespace platform::net
