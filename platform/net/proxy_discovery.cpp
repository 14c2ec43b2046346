// Where a network announces its proxy configuration script: DHCP's option
// 252 as NetworkManager keeps it, then DNS.

#include "platform/base/last_error.h"
#include "platform/dhcp/dhcp_lease.h"
#include "platform/net/auto_proxy.h"

#include <netdb.h>

namespace platform::net
{
namespace
{
// The "wpad" option of the active connections' DHCPv4 leases, the primary
// connection's first.
std::string DhcpAnnouncedScript()
{
    std::string url = dhcp::AnnouncedOption("wpad");
    // The option may carry the terminating zero of its wire form.
    while (!url.empty() && (url.back() == '\0' || url.back() == ' '))
    {
        url.pop_back();
    }
    return url;
}

// The standard script address of a network whose names resolve "wpad"
// (the resolver's search domains make it the network's own).
std::string DnsAnnouncedScript()
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo("wpad", nullptr, &hints, &found) != 0)
    {
        return {};
    }
    freeaddrinfo(found);
    return "http://wpad/wpad.dat";
}
} // namespace

bool DetectAutoProxyConfigUrl(DWORD autoDetectFlags, std::string* url)
{
    url->clear();
    if (autoDetectFlags & WINHTTP_AUTO_DETECT_TYPE_DHCP)
    {
        *url = DhcpAnnouncedScript();
    }
    if (url->empty() && (autoDetectFlags & WINHTTP_AUTO_DETECT_TYPE_DNS_A))
    {
        *url = DnsAnnouncedScript();
    }
    if (url->empty())
    {
        base::SetLastError(ERROR_WINHTTP_AUTODETECTION_FAILED);
        return false;
    }
    return true;
}
} // namespace platform::net
