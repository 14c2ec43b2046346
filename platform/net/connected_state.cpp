// InternetGetConnectedState: whether any network interface is up and running.

#include "platform/net/wininet.h"

#include <ifaddrs.h>
#include <net/if.h>

namespace platform::net
{
BOOL InternetGetConnectedState(DWORD* flags, DWORD)
{
    // Cleared before anything can fail, so a caller that gave flags reads 0 after an error or when
    // nothing is up.
    if (flags)
    {
        *flags = 0;
    }
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
    {
        return FALSE;
    }
    bool connected = false;
    for (const ifaddrs* entry = interfaces; entry && !connected; entry = entry->ifa_next)
    {
        // Both bits must be set: an interface that is up without IFF_RUNNING does not count.
        connected = (entry->ifa_flags & (IFF_UP | IFF_RUNNING)) == (IFF_UP | IFF_RUNNING);
    }
    freeifaddrs(interfaces);
    if (connected && flags)
    {
        *flags = INTERNET_CONNECTION_LAN;
    }
    return connected ? TRUE : FALSE;
}
} // namespace platform::net
