// KDE's proxy settings, as its settings window writes them in kioslaverc.

#include "platform/base/case.h"
#include "platform/net/desktop_proxy_settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace platform::net
{
namespace
{
// KDE's proxy types.
constexpr long kManual = 1;
constexpr long kScript = 2;
// Script and detected both come out as automatic; any type other than these three leaves the
// settings at their defaults.
constexpr long kDetected = 3;

// A value of KConfig's files: "\s", "\t", "\n" and "\\" stand for their characters.
std::string Unescaped(std::string_view text)
{
    std::string value;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size())
        {
            value += text[i];
            continue;
        }
        const char c = text[++i];
        // Any other escaped character stands for itself, which also covers the doubled backslash.
        value += c == 's' ? ' ' : c == 't' ? '\t' : c == 'n' ? '\n' : c;
    }
    return value;
}

// The keys of the group [Proxy Settings] of one file, over those given.
void ReadGroup(const std::filesystem::path& file, std::map<std::string, std::string>& keys)
{
    std::ifstream in(file);
    bool inGroup = false;
    std::string line;
    while (std::getline(in, line))
    {
        const std::string_view text = TrimmedText(line);
        if (text.starts_with("["))
        {
            inGroup = text == "[Proxy Settings]";
            continue;
        }
        const std::size_t equals = text.find('=');
        // Lines outside the group, comments and lines without "=" are passed over. The split is at
        // the first "=", so a value may contain more of them.
        if (!inGroup || equals == std::string_view::npos || text.starts_with("#"))
        {
            continue;
        }
        std::string_view key = TrimmedText(text.substr(0, equals));
        // Flags such as "[$e]" follow the key's name.
        key = key.substr(0, key.find('['));
        // Assignment replaces what an earlier file set, so the order of Files decides which value
        // wins; keys a later file lacks keep their earlier value.
        keys[std::string(key)] = Unescaped(TrimmedText(text.substr(equals + 1)));
    }
}

// The files a KDE session reads, the most important last.
std::vector<std::filesystem::path> Files()
{
    std::vector<std::filesystem::path> files;
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string_view rest = dirs && *dirs ? dirs : "/etc/xdg";
    while (!rest.empty())
    {
        // XDG_CONFIG_DIRS names its most important folder first, so the list is taken from the
        // right: "/a:/b" gives /b and then /a. Empty entries are skipped.
        const std::size_t colon = rest.rfind(':');
        const std::string_view last =
            colon == std::string_view::npos ? rest : rest.substr(colon + 1);
        if (!last.empty())
        {
            files.push_back(std::filesystem::path(last) / "kioslaverc");
        }
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(0, colon);
    }
    // The user's own file comes last and so overrides the system ones. The .config folder under
    // HOME is used only when XDG_CONFIG_HOME is unset or empty.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (config && *config)
    {
        files.push_back(std::filesystem::path(config) / "kioslaverc");
    }
    else if (home && *home)
    {
        files.push_back(std::filesystem::path(home) / ".config" / "kioslaverc");
    }
    return files;
}

// A proxy as KDE writes it ("http://cache 3128", "cache:3128",
// "socks://s 1080") in curl's form.
std::string ProxyUrl(std::string_view value, bool socks)
{
    value = TrimmedText(value);
    if (value.empty())
    {
        return {};
    }
    std::string url(value);
    if (const std::size_t space = value.rfind(' '); space != std::string_view::npos)
    {
        const std::string_view port = TrimmedText(value.substr(space + 1));
        url = std::string(TrimmedText(value.substr(0, space))) + (port.empty() ? "" : ":") +
              std::string(port);
    }
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos)
    {
        return (socks ? "socks5h://" : "http://") + url;
    }
    // KDE's SOCKS proxies are SOCKS 5, which name the host to the proxy.
    if (base::EqualsAsciiNoCase(std::string_view(url).substr(0, scheme), "socks"))
    {
        return "socks5h" + url.substr(scheme);
    }
    return url;
}
} // namespace

// Merges the files' keys first and interprets them afterwards, so a type from one file can go with
// proxies from another. A missing key reads as an empty string.
DesktopProxySettings ReadKdeProxySettings()
{
    std::map<std::string, std::string> keys;
    for (const std::filesystem::path& file : Files())
    {
        ReadGroup(file, keys);
    }
    DesktopProxySettings settings;
    // A missing or non-numeric type gives 0, which returns default settings below.
    const long type = std::strtol(keys["ProxyType"].c_str(), nullptr, 10);
    if (type == kScript || type == kDetected)
    {
        settings.automatic = true;
        settings.autoConfigUrl = type == kScript ? keys["Proxy Config Script"] : "";
        return settings;
    }
    if (type != kManual)
    {
        return settings;
    }
    static constexpr struct
    {
        const char* scheme;
        const char* key;
    } kProxies[] = {{"http", "httpProxy"}, {"https", "httpsProxy"}, {"socks", "socksProxy"}};
    for (const auto& proxy : kProxies)
    {
        const std::string url =
            ProxyUrl(keys[proxy.key], std::string_view(proxy.scheme) == "socks");
        if (!url.empty())
        {
            settings.proxy +=
                (settings.proxy.empty() ? "" : ";") + std::string(proxy.scheme) + "=" + url;
        }
    }
    // A reversed list names the hosts that do use the proxy, which a bypass list cannot express,
    // so the bypass stays empty.
    if (base::EqualsAsciiNoCase(keys["ReversedException"], "true"))
    {
        return settings;
    }
    // The view points into the map's own string, which stays unchanged through the loop.
    std::string_view rest = keys["NoProxyFor"];
    while (!rest.empty())
    {
        // For the last entry comma is npos, so substr takes all that is left and rest then becomes
        // empty, ending the loop. Entries that BypassEntry turns into nothing are dropped.
        const std::size_t comma = rest.find(',');
        if (const std::string entry = BypassEntry(rest.substr(0, comma)); !entry.empty())
        {
            settings.bypass += (settings.bypass.empty() ? "" : ",") + entry;
        }
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return settings;
}
} // namespace platform::net
