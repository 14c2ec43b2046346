// The user's proxy settings: the desktop's (GNOME's, KDE's), and the proxy
// environment variables where the desktop names no manual proxy.

#include "platform/base/case.h"
#include "platform/base/last_error.h"
#include "platform/net/auto_proxy.h"
#include "platform/net/desktop_proxy_settings.h"

#include <cstdlib>
#include <initializer_list>
#include <string_view>

namespace platform::net
{
namespace
{
// Returns the first variable in list order that has a value; one that is set but empty counts as
// unset.
std::string Variable(std::initializer_list<const char*> names)
{
    for (const char* name : names)
    {
        if (const char* value = std::getenv(name); value && *value)
        {
            return value;
        }
    }
    return {};
}

// Whether the session's desktop is this one (XDG_CURRENT_DESKTOP names
// one or more, as "ubuntu:GNOME").
bool OnDesktop(std::string_view name)
{
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    std::string_view rest = desktops ? desktops : "";
    while (!rest.empty())
    {
        const std::size_t colon = rest.find(':');
        // Without a colon, substr(0, npos) takes the whole rest. "ubuntu:GNOME" compares "ubuntu",
        // then "GNOME"; an entry must match in full, apart from case.
        if (base::EqualsAsciiNoCase(rest.substr(0, colon), name))
        {
            return true;
        }
        // The npos case must end the loop here, since npos + 1 wraps to 0 and would scan the same
        // text forever.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;
}
} // namespace

// The settings are cleared first, so a result of Other leaves them empty and GetUserProxyConfig
// turns to the environment.
DesktopRead ReadDesktopProxySettings(DesktopProxySettings* settings)
{
    *settings = DesktopProxySettings{};
    if (OnDesktop("GNOME"))
    {
        return ReadGnomeProxySettings(settings) ? DesktopRead::Read : DesktopRead::Unreadable;
    }
    if (OnDesktop("KDE"))
    {
        *settings = ReadKdeProxySettings();
        return DesktopRead::Read;
    }
    return DesktopRead::Other;
}

bool GetUserProxyConfig(UserProxyConfig* config)
{
    *config = UserProxyConfig{};
    DesktopProxySettings desktop;
    const DesktopRead read = ReadDesktopProxySettings(&desktop);
    // A desktop that is recognised but unreadable fails the call instead of falling back to the
    // variables.
    if (read == DesktopRead::Unreadable)
    {
        base::SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (!desktop.proxy.empty())
    {
        config->proxy = desktop.proxy;
        config->proxyBypass = desktop.bypass;
    }
    else
    {
        // One value serves all schemes, and the order decides: http_proxy wins over https_proxy,
        // and lower case over upper case.
        config->proxy = Variable(
            {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
        config->proxyBypass = Variable({"no_proxy", "NO_PROXY"});
    }
    if (desktop.automatic)
    {
        config->autoConfigUrl = desktop.autoConfigUrl;
        // Automatic mode without a script URL means detection; a manual or environment proxy found
        // above is kept beside it.
        config->fAutoDetect = config->autoConfigUrl.empty();
    }
    return true;
}

std::optional<ManualProxy> GetDesktopProxyForUrl(const std::string& url)
{
    DesktopProxySettings desktop;
    const std::size_t colon = url.find("://");
    // Only settings read from the desktop count here, never the environment variables.
    if (colon == std::string::npos || ReadDesktopProxySettings(&desktop) != DesktopRead::Read ||
        desktop.automatic || desktop.proxy.empty())
    {
        return std::nullopt;
    }
    return ManualProxy{ProxyForScheme(desktop.proxy, url.substr(0, colon)), desktop.bypass};
}
} // namespace platform::net
