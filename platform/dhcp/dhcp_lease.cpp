/*
 * Tells how an interface gets its IPv4 address by asking NetworkManager, networkd's lease file and
 * dhclient's files in turn, stopping at the first that knows it. NetworkManager queries share one
 * path: a client is created asynchronously on a main context of its own, awaited with a deadline,
 * handed to the function that reads from it, and released before the call returns. No state is
 * kept between calls.
 */
#include "platform/dhcp/dhcp_lease.h"

#include <gio/gio.h>
#include <glib.h>
// libnm's error header declares its quarks without C linkage.
extern "C"
{
#include <NetworkManager.h>
}

#include <chrono>
#include <fstream>
#include <vector>

namespace platform::dhcp
{
namespace
{
// Shared by the waiting code and the callback. `done` is separate from `client` because a failed
// creation also ends, with a null client.
struct Creation
{
    NMClient* client = nullptr;
    bool done = false;
};

// Called from within an iteration of the context in Await, thus on the waiting thread, so the
// record needs no lock.
void Created(GObject*, GAsyncResult* result, gpointer data)
{
    auto* creation = static_cast<Creation*>(data);
    creation->client = nm_client_new_finish(result, nullptr);
    creation->done = true;
}

// Runs `context` until the creation is done or the deadline has passed.
bool Await(GMainContext* context, const Creation& creation,
           std::chrono::steady_clock::time_point deadline)
{
    while (!creation.done && std::chrono::steady_clock::now() < deadline)
    {
        // Does not block, so the deadline is checked again even if no event arrives; the short
        // sleep below keeps the loop from spinning.
        if (!g_main_context_iteration(context, FALSE))
        {
            g_usleep(1000);
        }
    }
    return creation.done;
}

// Nullopt sends LeaseOf on to the next source, while a managed device with a fixed address gives a
// lease with `enabled` false and ends the search.
std::optional<DhcpLease> LeaseOfDevice(NMClient* client, const std::string& interfaceName)
{
    if (!nm_client_get_nm_running(client))
    {
        return std::nullopt;
    }
    NMDevice* device = nm_client_get_device_by_iface(client, interfaceName.c_str());
    if (!device || !nm_device_get_managed(device))
    {
        return std::nullopt;
    }
    DhcpLease lease;
    NMActiveConnection* active = nm_device_get_active_connection(device);
    // Any link from device to method may be missing, so each step passes a null on.
    NMRemoteConnection* profile = active ? nm_active_connection_get_connection(active) : nullptr;
    NMSettingIPConfig* ipv4 =
        profile ? nm_connection_get_setting_ip4_config(NM_CONNECTION(profile)) : nullptr;
    const char* method = ipv4 ? nm_setting_ip_config_get_method(ipv4) : nullptr;
    NMDhcpConfig* config = nm_device_get_dhcp4_config(device);
    // A profile the user may not read still shows its DHCP options.
    lease.enabled =
        config != nullptr || (method && g_strcmp0(method, NM_SETTING_IP4_CONFIG_METHOD_AUTO) == 0);
    const char* server =
        config ? nm_dhcp_config_get_one_option(config, "dhcp_server_identifier") : nullptr;
    // A std::string must not be built from null. The copy also outlives the client, which owns the
    // option's text.
    lease.serverAddress = server ? server : "";
    return lease;
}
// The option of the active connections' DHCPv4 leases, the primary
// connection's first.
std::string OptionOfActiveLeases(NMClient* client, const char* option)
{
    if (!nm_client_get_nm_running(client))
    {
        return {};
    }
    std::vector<NMActiveConnection*> active;
    if (NMActiveConnection* primary = nm_client_get_primary_connection(client))
    {
        // The primary connection turns up again in the full list; that only repeats a lookup that
        // found nothing.
        active.push_back(primary);
    }
    const GPtrArray* all = nm_client_get_active_connections(client);
    for (guint i = 0; all && i < all->len; ++i)
    {
        active.push_back(NM_ACTIVE_CONNECTION(all->pdata[i]));
    }
    for (NMActiveConnection* connection : active)
    {
        NMDhcpConfig* config = nm_active_connection_get_dhcp4_config(connection);
        const char* value = config ? nm_dhcp_config_get_one_option(config, option) : nullptr;
        // An empty value counts as not announced, and the next connection is asked.
        if (value && *value)
        {
            return value;
        }
    }
    return {};
}

// Runs `use` on a client of NetworkManager made for this call, when one
// could be made within kWaitMs.
template <typename Use>
void WithNetworkManager(Use use)
{
    // With a context of its own, the wait runs only this call's events. It must be the thread's
    // default before the creation starts, because asynchronous calls deliver their callbacks to
    // the context that is default at that moment.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    auto* creation = new Creation;
    nm_client_new_async(cancellable, &Created, creation);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    if (!Await(context, *creation, deadline))
    {
        // The cancelled creation still ends through its callback.
        g_cancellable_cancel(cancellable);
        Await(context, *creation, std::chrono::steady_clock::now() + std::chrono::seconds(1));
    }
    // Null when the creation failed or did not end in time; `use` is then not called and the
    // caller's result stays empty.
    if (creation->client)
    {
        use(creation->client);
        g_object_unref(creation->client);
    }
    // A creation that never ended keeps its record (leaked on purpose), so
    // a late callback writes nothing freed.
    if (creation->done)
    {
        delete creation;
    }
    // Lets the client's pending clean-ups run before the context goes.
    while (g_main_context_iteration(context, FALSE))
    {
    }
    g_object_unref(cancellable);
    // The pop must come on the thread that pushed, and before this function gives up its
    // reference.
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

} // namespace

std::optional<DhcpLease> NetworkManagerLease(const std::string& interfaceName)
{
    std::optional<DhcpLease> lease;
    WithNetworkManager([&](NMClient* client) { lease = LeaseOfDevice(client, interfaceName); });
    return lease;
}

std::string AnnouncedOption(const char* option)
{
    std::string value;
    WithNetworkManager([&](NMClient* client) { value = OptionOfActiveLeases(client, option); });
    return value;
}

std::optional<DhcpLease> NetworkdLease(const std::filesystem::path& leaseFolder,
                                       unsigned interfaceIndex)
{
    std::ifstream file(leaseFolder / std::to_string(interfaceIndex));
    if (interfaceIndex == 0 || !file)
    {
        return std::nullopt;
    }
    DhcpLease lease;
    // The file's existence is taken as the sign of DHCP, so a lease without a server line still
    // counts as enabled.
    lease.enabled = true;
    constexpr std::string_view kServer = "SERVER_ADDRESS=";
    for (std::string line; std::getline(file, line);)
    {
        if (line.rfind(kServer, 0) == 0)
        {
            lease.serverAddress = line.substr(kServer.size());
        }
    }
    return lease;
}

// The order matters: a lease file is not consulted for an interface that NetworkManager manages,
// even when that has a fixed address.
std::optional<DhcpLease> LeaseOf(const std::string& interfaceName, unsigned interfaceIndex)
{
    if (std::optional<DhcpLease> managed = NetworkManagerLease(interfaceName))
    {
        return managed;
    }
    if (std::optional<DhcpLease> networkd = NetworkdLease(kNetworkdLeaseFolder, interfaceIndex))
    {
        return networkd;
    }
    return DhclientLease(kDhclientLeaseFolder, interfaceName);
}
} // namespace platform::dhcp
