#pragma once

// What the desktops keep of the user's proxy settings, read as their
// settings windows write them: GNOME's GSettings (org.gnome.system.proxy
// and its http, https and socks children, read with the gsettings tool) and
// KDE's kioslaverc ([Proxy Settings]; the system's files of
// XDG_CONFIG_DIRS first, the user's own over them). The desktop is the
// session's (XDG_CURRENT_DESKTOP).
//
// A manual proxy is a WinINet proxy list whose entries name their scheme
// ("http=http://cache:3128;https=http://cache:3128;socks=socks5h://s:1080"),
// as each desktop takes them: GNOME sends https through the http proxy when
// it names no https one. The exceptions are in curl's form
// ("localhost,.lan,127.0.0.0/8"). Not read: the proxies' passwords, and
// KDE's reversed exceptions (a proxy for the listed hosts only), under
// which every host takes the proxy.

#include <string>
#include <string_view>

namespace platform::net
{
struct DesktopProxySettings
{
    bool automatic = false;    // a configuration script gives the proxy
    std::string autoConfigUrl; // its address; empty: the network is to announce it
    std::string proxy;         // else the manual proxy list; empty: none
    std::string bypass;        // the manual proxy's exceptions
};

enum class DesktopRead
{
    Other, // a desktop whose settings are not read
    Read,
    Unreadable, // GNOME's settings could not be read
};

DesktopRead ReadDesktopProxySettings(DesktopProxySettings* settings);

// The desktops' own readers, for ReadDesktopProxySettings.
bool ReadGnomeProxySettings(DesktopProxySettings* settings);
DesktopProxySettings ReadKdeProxySettings();

// The entry of a proxy list that serves a URL's scheme, in curl's form: the
// one for the scheme, else one that names none, else a "socks=" one (SOCKS
// 4 where it names no protocol, as WinINet's); empty when none does (the
// direct way). Entries are separated by ";" or blanks; a list of one
// proxy ("cache:3128", "http://cache:3128") serves every scheme.
std::string ProxyForScheme(std::string_view list, std::string_view scheme);
// A host pattern of the desktops as curl's exceptions take it: "*.lan"
// becomes ".lan"; empty for an empty pattern.
std::string BypassEntry(std::string_view pattern);
// The text without the blanks around it.
std::string_view TrimmedText(std::string_view text);
// "host:port" (IPv6 addresses in brackets); the host alone without a port.
std::string Authority(std::string_view host, long port);
} // namespace platform::net
