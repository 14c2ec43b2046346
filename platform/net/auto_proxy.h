#pragma once

// WinHTTP's automatic proxy discovery and the proxy settings of the user,
// over what a Linux desktop keeps of them:
// - the configuration script's address is announced by DHCP (option 252,
//   "wpad" among the options of NetworkManager's DHCPv4 leases, read over
//   the system bus) or by DNS (a host named "wpad", whose script is
//   "http://wpad/wpad.dat"), looked for in that order;
// - a script is fetched directly (never through a proxy; status 200, at
//   most 1 MiB) and its FindProxyForURL evaluated by pacparser's JavaScript
//   engine, which gives it the standard helpers (dnsResolve, isInNet,
//   shExpMatch, myIpAddress...) and nothing else: no file, no network but
//   DNS lookups;
// - the user's settings are the desktop's (desktop_proxy_settings.h):
//   GNOME's (org.gnome.system.proxy: mode 'auto' with autoconfig-url, or
//   'manual' with the http, https and socks hosts and ignore-hosts) or
//   KDE's (kioslaverc: ProxyType, the proxies, NoProxyFor, Proxy Config
//   Script); where the desktop names no manual proxy, the proxy
//   environment variables (no_proxy their exceptions).
// Failures set the last error to WinHTTP's code. One script is evaluated
// at a time in the process (the engine keeps one context). Not provided:
// a cache of what was detected (each call looks again), scripts of file://
// addresses, and a time limit on a script that never returns: that one
// holds its caller.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

#include <optional>
#include <string>

// Auto-proxy options.
constexpr DWORD WINHTTP_AUTOPROXY_AUTO_DETECT = 0x00000001;
constexpr DWORD WINHTTP_AUTOPROXY_CONFIG_URL = 0x00000002;
constexpr DWORD WINHTTP_AUTO_DETECT_TYPE_DHCP = 0x00000001;
constexpr DWORD WINHTTP_AUTO_DETECT_TYPE_DNS_A = 0x00000002;

// WinHTTP's error codes of the auto-proxy calls.
constexpr DWORD ERROR_WINHTTP_INVALID_URL = 12005;
constexpr DWORD ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT = 12166;
constexpr DWORD ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT = 12167;
constexpr DWORD ERROR_WINHTTP_SCRIPT_EXECUTION_ERROR = 12177;
constexpr DWORD ERROR_WINHTTP_AUTODETECTION_FAILED = 12180;

CORVANA_PLATFORM_API_BEGIN

namespace platform::net
{
struct AutoProxyOptions
{
    DWORD dwFlags = 0;           // WINHTTP_AUTOPROXY_*
    DWORD dwAutoDetectFlags = 0; // WINHTTP_AUTO_DETECT_TYPE_*, with AUTO_DETECT
    std::string autoConfigUrl;   // with CONFIG_URL
};

// WinHttpGetIEProxyConfigForCurrentUser's four fields.
struct UserProxyConfig
{
    bool fAutoDetect = false;  // automatic configuration without a script's address
    std::string autoConfigUrl; // the script the user named
    // The manual proxy: the desktop's as a list whose entries name their
    // scheme ("http=http://cache:3128;https=http://cache:3128"), which a
    // session opened with it follows; else http_proxy, else https_proxy,
    // else all_proxy.
    std::string proxy;
    std::string proxyBypass; // its exceptions in curl's form ("localhost,.lan")
};

// The way the desktop's manual proxy gives a URL, in curl's form.
struct ManualProxy
{
    std::string proxy;  // empty: the direct way
    std::string bypass; // the hosts that go direct
};

// A script's answer as a transfer uses it: the first entry of "PROXY h:p;
// SOCKS h:p; DIRECT" that names a way a transfer can take.
struct PacProxy
{
    bool valid = false;  // some entry could be used
    bool direct = false; // that entry is DIRECT
    std::string proxy;   // else its proxy in the form InternetOpenW takes ("http://h:p")
};

// WinHttpDetectAutoProxyConfigUrl: the script's address by the sources
// the flags name; false with ERROR_WINHTTP_AUTODETECTION_FAILED when none
// announces one.
bool DetectAutoProxyConfigUrl(DWORD autoDetectFlags, std::string* url);

// WinHttpGetProxyForUrl: the script's answer for the URL (detected first
// when the options ask for it), as the script gave it ("PROXY h:p;
// DIRECT"). False with ERROR_WINHTTP_INVALID_URL (no http or https URL),
// ERROR_WINHTTP_AUTODETECTION_FAILED, ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT,
// ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT (it does not load) or
// ERROR_WINHTTP_SCRIPT_EXECUTION_ERROR (FindProxyForURL is missing or fails).
bool GetProxyForUrl(const std::string& url, const AutoProxyOptions& options, std::string* answer);

// WinHttpGetIEProxyConfigForCurrentUser; false (the fields empty) when the
// desktop's setting could not be read.
bool GetUserProxyConfig(UserProxyConfig* config);

// The system's configured proxy for a URL: the desktop's manual proxy for
// its scheme; nullopt where the desktop names none (its settings are
// automatic, say no proxy, cannot be read, or are of a desktop not read),
// and the transfer takes the proxy environment variables.
std::optional<ManualProxy> GetDesktopProxyForUrl(const std::string& url);

PacProxy ParsePacAnswer(const std::string& answer);
} // namespace platform::net

CORVANA_PLATFORM_API_END
