// Proxy lists and exceptions in the forms the transfers take.

#include "platform/base/case.h"
#include "platform/net/desktop_proxy_settings.h"

#include <algorithm>
#include <cctype>

namespace platform::net
{
namespace
{
// The scheme an entry names before "=": letters only, so that a proxy's
// own address ("http://user:pa=ss@cache") is never taken for one.
bool IsSchemeName(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isalpha(c) != 0; });
}
} // namespace

std::string ProxyForScheme(std::string_view list, std::string_view scheme)
{
    std::string own;
    std::string unnamed;
    std::string socks;
    std::size_t start = 0;
    while (start < list.size())
    {
        const std::size_t end = list.find_first_of("; \t", start);
        const std::string_view entry = list.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? list.size() : end + 1;
        const std::size_t equals = entry.find('=');
        const bool named =
            equals != std::string_view::npos && IsSchemeName(entry.substr(0, equals));
        const std::string_view value = named ? entry.substr(equals + 1) : entry;
        if (value.empty())
        {
            continue;
        }
        if (!named)
        {
            unnamed = unnamed.empty() ? std::string(value) : unnamed;
        }
        else if (base::EqualsAsciiNoCase(entry.substr(0, equals), scheme))
        {
            own = own.empty() ? std::string(value) : own;
        }
        else if (base::EqualsAsciiNoCase(entry.substr(0, equals), "socks") && socks.empty())
        {
            socks = value.find("://") == std::string_view::npos ? "socks4://" + std::string(value)
                                                                : std::string(value);
        }
    }
    return !own.empty() ? own : !unnamed.empty() ? unnamed : socks;
}

std::string_view TrimmedText(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    {
        text.remove_suffix(1);
    }
    return text;
}

std::string BypassEntry(std::string_view pattern)
{
    pattern = TrimmedText(pattern);
    // curl takes a domain's name for the domain and every host in it.
    if (pattern.starts_with("*."))
    {
        pattern.remove_prefix(1);
    }
    return std::string(pattern);
}

std::string Authority(std::string_view host, long port)
{
    std::string authority(host);
    if (authority.find(':') != std::string::npos && !authority.starts_with("["))
    {
        authority = "[" + authority + "]";
    }
    if (port > 0)
    {
        authority += ":" + std::to_string(port);
    }
    return authority;
}
} // namespace platform::net
