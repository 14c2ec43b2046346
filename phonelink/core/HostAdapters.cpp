/*
 * Builds one record for each non-loopback network interface from getifaddrs and /sys/class/net,
 * unless a replacement source has been set, which then supplies the whole list. The source is
 * shared between threads under a lock. DHCP state is not part of the listing: ReadDhcpState adds
 * it to a record afterwards, looking it up by the name and index the record already holds.
 */
#include "phonelink/core/HostAdapters.h"

#include "platform/dhcp/dhcp_lease.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <ifaddrs.h>
#include <map>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>

namespace
{
std::mutex g_sourceLock;
HostAdapterSource g_source;

// A file that cannot be opened reads as empty text, which the callers take as no value.
std::string ReadSysNet(const std::string& name, const char* file)
{
    std::ifstream in("/sys/class/net/" + name + "/" + file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text;
}

// Compares the key only at the start of a line, so the same text inside another value does not
// match. From "INTERFACE=wwan0\nDEVTYPE=wwan\n" the key DEVTYPE gives "wwan".
std::string UeventValue(const std::string& uevent, const std::string& key)
{
    const std::string prefix = key + "=";
    for (std::size_t at = 0; at < uevent.size();)
    {
        // A last line without a line feed ends at the text's size; the next start then lies past
        // it and ends the loop.
        const std::size_t end = std::min(uevent.find('\n', at), uevent.size());
        if (uevent.compare(at, prefix.size(), prefix) == 0)
        {
            return uevent.substr(at + prefix.size(), end - at - prefix.size());
        }
        at = end + 1;
    }
    return {};
}

// "0a:1b:..." as the adapter list writes it: "a-1b-...\n".
CString HardwareAddress(const std::string& sysfs)
{
    std::string out;
    // Each step of three skips two digits and the colon. "%x" drops a leading zero, so "0a"
    // becomes "a"; an empty address leaves just the line feed.
    for (std::size_t at = 0; at + 1 < sysfs.size() && sysfs[at] != '\n'; at += 3)
    {
        const unsigned byte =
            static_cast<unsigned>(std::strtoul(sysfs.substr(at, 2).c_str(), nullptr, 16));
        char hex[4];
        std::snprintf(hex, sizeof hex, "%x", byte);
        out += out.empty() ? hex : std::string("-") + hex;
    }
    return CString((out + "\n").c_str());
}

bool SystemAdapters(std::vector<VYXHostAdapterInfo>* adapters)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
    {
        return false;
    }
    std::map<std::string, VYXHostAdapterInfo> byName;
    std::vector<std::string> order;
    for (const ifaddrs* at = list; at; at = at->ifa_next)
    {
        if (!at->ifa_name || (at->ifa_flags & IFF_LOOPBACK))
        {
            continue;
        }
        const std::string name = at->ifa_name;
        // getifaddrs repeats an interface for each of its addresses. The map merges the repeats
        // into one record, while `order` keeps the sequence in which names first appeared, which
        // the map would sort away.
        auto [entry, added] = byName.try_emplace(name);
        if (added)
        {
            order.push_back(name);
            VYXHostAdapterInfo& info = entry->second;
            info.strAdapterName = name.c_str();
            std::string type = UeventValue(ReadSysNet(name, "uevent"), "DEVTYPE");
            std::transform(type.begin(), type.end(), type.begin(), ::toupper);
            // Type "WWAN" on wwan0 gives "WWAN wwan0"; without a type the name stands alone.
            info.strDescription = (type.empty() ? name : type + " " + name).c_str();
            info.strAddress = HardwareAddress(ReadSysNet(name, "address"));
            info.dwIndex = if_nametoindex(name.c_str());
        }
        // ifa_addr may be null. An adapter without an IPv4 address is still listed, with empty
        // lists; address and mask are added together, so equal indexes belong together.
        if (at->ifa_addr && at->ifa_addr->sa_family == AF_INET && at->ifa_netmask)
        {
            char text[INET_ADDRSTRLEN] = {};
            char mask[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(at->ifa_addr)->sin_addr, text,
                      sizeof text);
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(at->ifa_netmask)->sin_addr,
                      mask, sizeof mask);
            entry->second.ipAddresses.push_back(text);
            entry->second.ipMasks.push_back(mask);
        }
    }
    freeifaddrs(list);
    for (const std::string& name : order)
    {
        adapters->push_back(byName[name]);
    }
    return true;
}
} // namespace

bool ListHostAdapters(std::vector<VYXHostAdapterInfo>* adapters)
{
    adapters->clear();
    HostAdapterSource source;
    {
        // Copied under the lock and called outside it, so a source may itself call
        // SetHostAdapterSource without a deadlock.
        std::lock_guard hold(g_sourceLock);
        source = g_source;
    }
    return source ? source(adapters) : SystemAdapters(adapters);
}

void SetHostAdapterSource(HostAdapterSource source)
{
    std::lock_guard hold(g_sourceLock);
    g_source = std::move(source);
}

void ReadDhcpState(VYXHostAdapterInfo* adapter)
{
    const std::optional<platform::dhcp::DhcpLease> lease =
        platform::dhcp::LeaseOf(adapter->strAdapterName.Str(), adapter->dwIndex);
    if (lease)
    {
        adapter->dwDhcpEnabled = lease->enabled ? 1 : 0;
        adapter->strDhcpServer = lease->serverAddress.c_str();
    }
}
