// Where a network announces its proxy configuration script: DHCP's option
// 252 as NetworkManager keeps it, then DNS.

#include "platform/base/last_error.h"
#include "platform/net/auto_proxy.h"

#include <gio/gio.h>
#include <netdb.h>
#include <vector>

namespace platform::net
{
namespace
{
constexpr const char* kNetworkManager = "org.freedesktop.NetworkManager";
constexpr const char* kManagerPath = "/org/freedesktop/NetworkManager";
constexpr int kCallTimeoutMs = 3000;

// A connection of our own to the system bus, closed with the object: the
// process's shared one would keep the address it was first made for.
class SystemBus
{
public:
    SystemBus()
    {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
        if (!address)
        {
            return;
        }
        const auto flags =
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        m_connection =
            g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
        g_free(address);
    }
    ~SystemBus()
    {
        if (m_connection)
        {
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
        }
    }
    SystemBus(const SystemBus&) = delete;
    SystemBus& operator=(const SystemBus&) = delete;

    // A property of a NetworkManager object, null when there is none; the
    // caller unrefs it.
    GVariant* Property(const char* path, const char* interface, const char* name) const
    {
        if (!m_connection)
        {
            return nullptr;
        }
        GVariant* reply = g_dbus_connection_call_sync(
            m_connection, kNetworkManager, path, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
            kCallTimeoutMs, nullptr, nullptr);
        if (!reply)
        {
            return nullptr;
        }
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }

    std::vector<std::string> Paths(const char* path, const char* interface, const char* name) const
    {
        std::vector<std::string> paths;
        GVariant* value = Property(path, interface, name);
        if (!value)
        {
            return paths;
        }
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        {
            paths.emplace_back(g_variant_get_string(value, nullptr));
        }
        else if (g_variant_is_of_type(value, G_VARIANT_TYPE("ao")))
        {
            GVariantIter iter;
            g_variant_iter_init(&iter, value);
            const gchar* item = nullptr;
            while (g_variant_iter_next(&iter, "&o", &item))
            {
                paths.emplace_back(item);
            }
        }
        g_variant_unref(value);
        return paths;
    }

private:
    GDBusConnection* m_connection = nullptr;
};

// The "wpad" option of the active connections' DHCPv4 leases, the primary
// connection's first.
std::string DhcpAnnouncedScript()
{
    const SystemBus bus;
    std::vector<std::string> active = bus.Paths(kManagerPath, kNetworkManager, "PrimaryConnection");
    for (const std::string& path : bus.Paths(kManagerPath, kNetworkManager, "ActiveConnections"))
    {
        active.push_back(path);
    }
    for (const std::string& connection : active)
    {
        for (const std::string& lease :
             bus.Paths(connection.c_str(), "org.freedesktop.NetworkManager.Connection.Active",
                       "Dhcp4Config"))
        {
            if (lease == "/")
            {
                continue;
            }
            GVariant* options = bus.Property(
                lease.c_str(), "org.freedesktop.NetworkManager.DHCP4Config", "Options");
            if (!options)
            {
                continue;
            }
            std::string url;
            const gchar* text = nullptr;
            if (g_variant_is_of_type(options, G_VARIANT_TYPE_VARDICT) &&
                g_variant_lookup(options, "wpad", "&s", &text) && text)
            {
                url = text;
            }
            g_variant_unref(options);
            // The option may carry the terminating zero of its wire form.
            while (!url.empty() && (url.back() == '\0' || url.back() == ' '))
            {
                url.pop_back();
            }
            if (!url.empty())
            {
                return url;
            }
        }
    }
    return {};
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
