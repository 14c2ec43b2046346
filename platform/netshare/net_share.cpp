/*
 * Drives NetworkManager through libnm's asynchronous calls and makes them look blocking to the
 * caller. Open creates a private main context and a client bound to it, and the session owns both
 * until it is destroyed. Its public methods push that context as the thread default, drain waiting
 * events so that libnm's cached objects are current, then read the cache or start an operation
 * through Await. Await and WaitActivated both run the context through WaitFor, which is where the
 * time limit applies.
 */
#include "platform/netshare/net_share.h"

#include <gio/gio.h>
#include <glib.h>
// libnm's error header declares its quarks without C linkage.
extern "C"
{
#include <NetworkManager.h>
}

#include <chrono>
#include <functional>

namespace platform::netshare
{
namespace
{
// libnm's getters return null for an unset property, and building a std::string from null is
// undefined, so null becomes an empty string.
std::string Text(const char* text)
{
    return text ? text : "";
}

// Tries the typed error codes first, then the D-Bus error name. The second step catches a refusal
// that GLib could not map to a registered domain:
// "org.freedesktop.NetworkManager.PermissionDenied", for example, matches by its last part. The
// error must not be null; Failure checks that before calling.
bool IsPermissionError(const GError* error)
{
    if (g_error_matches(error, NM_MANAGER_ERROR, NM_MANAGER_ERROR_PERMISSION_DENIED) ||
        g_error_matches(error, NM_SETTINGS_ERROR, NM_SETTINGS_ERROR_PERMISSION_DENIED) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED))
    {
        return true;
    }
    // Null when the error did not come over D-Bus. Otherwise it is a copy owned here, so both
    // searches have to finish before g_free.
    gchar* remote = g_dbus_error_get_remote_error(error);
    const bool denied =
        remote && (g_strrstr(remote, "PermissionDenied") || g_strrstr(remote, "AccessDenied"));
    g_free(remote);
    return denied;
}

// The client's own main context is the thread default while a call runs, so
// libnm's replies and property updates are taken here and nowhere else.
class ContextScope
{
public:
    explicit ContextScope(GMainContext* context) : m_context(context)
    {
        g_main_context_push_thread_default(m_context);
    }
    ~ContextScope() { g_main_context_pop_thread_default(m_context); }
    // A copy would pop the context a second time; pushes and pops must pair up on the same thread.
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    GMainContext* m_context;
};

class NmSession : public NetShareSession
{
public:
    // Takes over the caller's references to both objects; the destructor gives them back.
    NmSession(GMainContext* context, NMClient* client) : m_context(context), m_client(client) {}
    ~NmSession() override
    {
        {
            // The client is released while its context is still the thread default. The inner
            // block ends before the context is unreferenced, so the pop comes before the session
            // gives up its own reference.
            ContextScope scope(m_context);
            g_object_unref(m_client);
            // Lets the client's pending clean-ups run before the context goes.
            while (g_main_context_iteration(m_context, FALSE))
            {
            }
        }
        g_main_context_unref(m_context);
    }

    std::vector<NetDevice> Devices() override
    {
        ContextScope scope(m_context);
        Settle();
        std::vector<NetDevice> devices;
        // The array and its devices belong to the client. Only copied strings and numbers go into
        // the result, so the result stays valid after later calls and after the session itself.
        const GPtrArray* all = nm_client_get_devices(m_client);
        for (guint i = 0; all && i < all->len; ++i)
        {
            auto* device = static_cast<NMDevice*>(g_ptr_array_index(all, i));
            NetDevice entry;
            entry.interfaceName = Text(nm_device_get_iface(device));
            entry.driver = Text(nm_device_get_driver(device));
            // The raw NetworkManager number is passed on, so it can also be a state that
            // DeviceState does not name, such as 50 (config) between PREPARE and NEED_AUTH.
            entry.state = static_cast<std::uint32_t>(nm_device_get_state(device));
            if (NMActiveConnection* active = nm_device_get_active_connection(device))
            {
                entry.connectionId = Text(nm_active_connection_get_id(active));
            }
            devices.push_back(std::move(entry));
        }
        return devices;
    }

    std::vector<NetConnection> ActiveConnections() override
    {
        ContextScope scope(m_context);
        Settle();
        std::vector<NetConnection> connections;
        const GPtrArray* all = nm_client_get_active_connections(m_client);
        for (guint i = 0; all && i < all->len; ++i)
        {
            auto* active = static_cast<NMActiveConnection*>(g_ptr_array_index(all, i));
            NetConnection entry;
            entry.id = Text(nm_active_connection_get_id(active));
            entry.uuid = Text(nm_active_connection_get_uuid(active));
            entry.activated =
                nm_active_connection_get_state(active) == NM_ACTIVE_CONNECTION_STATE_ACTIVATED;
            // Carrying the default route for either IPv4 or IPv6 is enough.
            entry.isDefault = nm_active_connection_get_default(active) ||
                              nm_active_connection_get_default6(active);
            // rfind with position 0 can match only at the start, which makes it a prefix test:
            // "Corvana sharing usb0" gives 0 and counts as shared, "Wired connection 1" gives npos
            // and does not.
            entry.shared = entry.id.rfind(kProfilePrefix, 0) == 0;
            const GPtrArray* devices = nm_active_connection_get_devices(active);
            for (guint j = 0; devices && j < devices->len; ++j)
            {
                entry.interfaces.push_back(Text(
                    nm_device_get_iface(static_cast<NMDevice*>(g_ptr_array_index(devices, j)))));
            }
            connections.push_back(std::move(entry));
        }
        return connections;
    }

    // Goes from device to profile to activation and stops at the first step that fails. A profile
    // that was added stays in place when its activation fails, so the next call finds it by id and
    // reuses it. The error text is written only on failure.
    ShareResult StartSharing(const std::string& interfaceName, std::string* error) override
    {
        ContextScope scope(m_context);
        Settle();
        NMDevice* device = nm_client_get_device_by_iface(m_client, interfaceName.c_str());
        if (!device)
        {
            *error = "no device " + interfaceName;
            return ShareResult::NoDevice;
        }
        const std::string id = kProfilePrefix + interfaceName;
        NMRemoteConnection* profile = nm_client_get_connection_by_id(m_client, id.c_str());
        GError* failure = nullptr;
        if (profile)
        {
            // The lookup returns a borrowed pointer while AddProfile returns an owned one. Taking
            // a reference here makes both branches equal, so the single unref after the activation
            // is right for either.
            g_object_ref(profile);
        }
        else
        {
            profile = AddProfile(id, interfaceName, &failure);
        }
        if (!profile)
        {
            return Failure(failure, error);
        }
        NMActiveConnection* active = nullptr;
        // The lambdas write to this method's locals by reference. That works because Await returns
        // only after the finisher has run or has been replaced by an empty one.
        Await(
            [&](GAsyncReadyCallback done, gpointer data)
            {
                nm_client_activate_connection_async(m_client, NM_CONNECTION(profile), device,
                                                    nullptr, nullptr, done, data);
            },
            [&](GAsyncResult* result)
            { active = nm_client_activate_connection_finish(m_client, result, &failure); });
        g_object_unref(profile);
        if (!active)
        {
            return Failure(failure, error);
        }
        bool up = false;
        // Hands over the reference that the activation returned; active must not be used after
        // this.
        const bool activated = WaitActivated(active, &up);
        if (!activated)
        {
            *error =
                up ? "the sharing connection went down" : "the sharing connection did not come up";
            return ShareResult::Failed;
        }
        return ShareResult::Shared;
    }

    bool StopSharing(const std::string& interfaceName, std::string* error) override
    {
        ContextScope scope(m_context);
        Settle();
        const std::string id = kProfilePrefix + interfaceName;
        NMRemoteConnection* profile = nm_client_get_connection_by_id(m_client, id.c_str());
        if (!profile)
        {
            return true;
        }
        // The waits below process NetworkManager's signals, which can drop the profile from the
        // client's cache. This reference keeps it valid until the deletion has ended.
        g_object_ref(profile);
        GError* failure = nullptr;
        const GPtrArray* all = nm_client_get_active_connections(m_client);
        // The matches are collected and referenced before the first wait, because the client's own
        // array can change while Await runs the context.
        std::vector<NMActiveConnection*> ours;
        for (guint i = 0; all && i < all->len; ++i)
        {
            auto* active = static_cast<NMActiveConnection*>(g_ptr_array_index(all, i));
            // Comparing the id as well catches an activation whose profile pointer is null or is
            // another object with the same name.
            if (nm_active_connection_get_connection(active) == profile ||
                Text(nm_active_connection_get_id(active)) == id)
            {
                ours.push_back(NM_ACTIVE_CONNECTION(g_object_ref(active)));
            }
        }
        bool ok = true;
        for (NMActiveConnection* active : ours)
        {
            Await([&](GAsyncReadyCallback done, gpointer data)
                  { nm_client_deactivate_connection_async(m_client, active, nullptr, done, data); },
                  [&](GAsyncResult* result)
                  {
                      // A refused deactivation makes the final result false but does not stop the
                      // loop or the deletion that follows.
                      if (!nm_client_deactivate_connection_finish(m_client, result, &failure))
                      {
                          ok = false;
                      }
                  });
            g_object_unref(active);
        }
        bool deleted = false;
        Await([&](GAsyncReadyCallback done, gpointer data)
              { nm_remote_connection_delete_async(profile, nullptr, done, data); },
              [&](GAsyncResult* result)
              {
                  GError* deleteFailure = nullptr;
                  deleted = nm_remote_connection_delete_finish(profile, result, &deleteFailure);
                  // The first failure is the one reported. If a deactivation has already left its
                  // error, the deletion's error is freed here instead of replacing it.
                  if (!deleted && !failure)
                  {
                      failure = deleteFailure;
                  }
                  else if (deleteFailure)
                  {
                      g_error_free(deleteFailure);
                  }
              });
        g_object_unref(profile);
        if (failure)
        {
            *error = failure->message;
            g_error_free(failure);
        }
        else if (!deleted)
        {
            *error = "NetworkManager did not answer";
        }
        return deleted && ok;
    }

    bool ResetConnection(const std::string& interfaceName, unsigned pauseMs,
                         std::string* error) override
    {
        ContextScope scope(m_context);
        Settle();
        NMDevice* device = nm_client_get_device_by_iface(m_client, interfaceName.c_str());
        // Device, active connection and profile are looked up in a chain, and a gap at any point
        // ends in the same "no active connection" error.
        NMActiveConnection* current = device ? nm_device_get_active_connection(device) : nullptr;
        NMRemoteConnection* profile =
            current ? nm_active_connection_get_connection(current) : nullptr;
        if (!profile)
        {
            *error = "no active connection on " + interfaceName;
            return false;
        }
        // Taking the connection down can remove it from the client's cache, and the device and
        // profile are needed again after the pause, so all three are held across the waits.
        g_object_ref(device);
        g_object_ref(profile);
        g_object_ref(current);
        GError* failure = nullptr;
        bool down = false;
        Await([&](GAsyncReadyCallback done, gpointer data)
              { nm_client_deactivate_connection_async(m_client, current, nullptr, done, data); },
              [&](GAsyncResult* result)
              { down = nm_client_deactivate_connection_finish(m_client, result, &failure); });
        g_object_unref(current);
        NMActiveConnection* active = nullptr;
        if (down)
        {
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(pauseMs);
            // WaitFor serves as a timer here and keeps handling NetworkManager's signals during
            // the pause. Its own limit still applies: a pauseMs of 3000 waits about 3 s, while
            // 30000 ends at kWaitMs, after 20 s.
            WaitFor([&] { return std::chrono::steady_clock::now() >= until; });
            Await(
                [&](GAsyncReadyCallback done, gpointer data)
                {
                    nm_client_activate_connection_async(m_client, NM_CONNECTION(profile), device,
                                                        nullptr, nullptr, done, data);
                },
                [&](GAsyncResult* result)
                { active = nm_client_activate_connection_finish(m_client, result, &failure); });
        }
        g_object_unref(profile);
        g_object_unref(device);
        // Still null when the deactivation failed, when the activation was refused and when either
        // got no answer. In the last case failure is null too, and Failure supplies the text.
        if (!active)
        {
            // Only the reason is wanted here, not its kind.
            static_cast<void>(Failure(failure, error));
            return false;
        }
        const bool activated = WaitActivated(active);
        if (!activated)
        {
            *error = "the connection did not come up again";
        }
        return activated;
    }

    // Reads the profiles, not the active connections, so an interface whose sharing failed to come
    // up is listed as well. The name is what follows the prefix: "Corvana sharing usb0" gives
    // "usb0".
    std::vector<std::string> SharedInterfaces() override
    {
        ContextScope scope(m_context);
        Settle();
        std::vector<std::string> interfaces;
        const GPtrArray* all = nm_client_get_connections(m_client);
        const std::string prefix = kProfilePrefix;
        for (guint i = 0; all && i < all->len; ++i)
        {
            auto* connection = NM_CONNECTION(g_ptr_array_index(all, i));
            const std::string id = Text(nm_connection_get_id(connection));
            if (id.rfind(prefix, 0) == 0)
            {
                interfaces.push_back(id.substr(prefix.size()));
            }
        }
        return interfaces;
    }

private:
    using Starter = std::function<void(GAsyncReadyCallback, gpointer)>;
    using Finisher = std::function<void(GAsyncResult*)>;

    // Lives on the heap because libnm holds its address until the reply arrives, which may be
    // after Await has returned.
    struct Pending
    {
        Finisher finish;
        bool done = false;
    };

    static void Done(GObject*, GAsyncResult* result, gpointer data)
    {
        auto* pending = static_cast<Pending*>(data);
        // The finisher runs before the flag is set, so once Await sees done the results are in
        // place and the record can be deleted.
        pending->finish(result);
        pending->done = true;
    }

    // Runs one asynchronous call to its end. A call that outlives the wait
    // keeps its record alive (leaked on purpose) so its late reply is harmless.
    void Await(const Starter& start, Finisher finish)
    {
        auto* pending = new Pending{std::move(finish)};
        start(&NmSession::Done, pending);
        if (WaitFor([&] { return pending->done; }))
        {
            delete pending;
        }
        else
        {
            // The caller's finisher refers to locals that are gone once Await returns, so a late
            // reply must not reach it. The caller sees the timeout as a result still null or false
            // with no GError.
            pending->finish = [](GAsyncResult*) {};
        }
    }

    // Waits until the connection is up or down again and lets it go; up (when
    // asked) is false when it did neither in time.
    bool WaitActivated(NMActiveConnection* active, bool* up = nullptr)
    {
        // Only the two end states stop the wait; activating and deactivating let it go on. The
        // state is libnm's cached value, which changes as WaitFor runs the context.
        const bool settled = WaitFor(
            [&]
            {
                const NMActiveConnectionState state = nm_active_connection_get_state(active);
                return state == NM_ACTIVE_CONNECTION_STATE_ACTIVATED ||
                       state == NM_ACTIVE_CONNECTION_STATE_DEACTIVATED;
            });
        const bool activated = settled && nm_active_connection_get_state(active) ==
                                              NM_ACTIVE_CONNECTION_STATE_ACTIVATED;
        g_object_unref(active);
        if (up != nullptr)
        {
            *up = settled;
        }
        return activated;
    }

    // The condition is tested before the deadline, so one that already holds succeeds without any
    // wait. The steady clock keeps the limit independent of changes to the system time.
    bool WaitFor(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (!condition())
        {
            if (std::chrono::steady_clock::now() >= deadline)
            {
                return false;
            }
            // Sleeps only when there was nothing to dispatch, so a backlog of messages is worked
            // off without delay. With 2 ms a sleep, an unanswered call makes at most about 10000
            // rounds of sleep in its 20 s.
            if (!g_main_context_iteration(m_context, FALSE))
            {
                g_usleep(2000);
            }
        }
        return true;
    }

    // Takes the property changes that have arrived meanwhile.
    void Settle()
    {
        // Never blocks: it ends as soon as nothing is ready, so messages still on their way are
        // left for a later call.
        while (g_main_context_iteration(m_context, FALSE))
        {
        }
    }

    // Returns a reference the caller must release, or null. With null, *failure holds
    // NetworkManager's reason, or stays null when no answer came in time.
    NMRemoteConnection* AddProfile(const std::string& id, const std::string& interfaceName,
                                   GError** failure)
    {
        NMConnection* connection = nm_simple_connection_new();
        NMSetting* base = nm_setting_connection_new();
        gchar* uuid = nm_utils_uuid_generate();
        // Autoconnect is off so that NetworkManager does not bring the profile up by itself; only
        // an explicit activation does. The closing nullptr ends the variable argument list.
        g_object_set(base, NM_SETTING_CONNECTION_ID, id.c_str(), NM_SETTING_CONNECTION_UUID, uuid,
                     NM_SETTING_CONNECTION_TYPE, NM_SETTING_WIRED_SETTING_NAME,
                     NM_SETTING_CONNECTION_INTERFACE_NAME, interfaceName.c_str(),
                     NM_SETTING_CONNECTION_AUTOCONNECT, FALSE, nullptr);
        g_free(uuid);
        // The connection takes ownership of each setting added to it, so none of them is
        // unreferenced here.
        nm_connection_add_setting(connection, base);
        nm_connection_add_setting(connection, nm_setting_wired_new());
        NMSetting* ip4 = nm_setting_ip4_config_new();
        g_object_set(ip4, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP4_CONFIG_METHOD_SHARED,
                     nullptr);
        nm_connection_add_setting(connection, ip4);
        NMSetting* ip6 = nm_setting_ip6_config_new();
        g_object_set(ip6, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP6_CONFIG_METHOD_IGNORE,
                     nullptr);
        nm_connection_add_setting(connection, ip6);
        NMRemoteConnection* profile = nullptr;
        // The FALSE argument is what keeps the profile in memory instead of saving it to disk.
        Await([&](GAsyncReadyCallback done, gpointer data)
              { nm_client_add_connection_async(m_client, connection, FALSE, nullptr, done, data); },
              [&](GAsyncResult* result)
              { profile = nm_client_add_connection_finish(m_client, result, failure); });
        g_object_unref(connection);
        return profile;
    }

    // Consumes the error: it is classified and its message copied before it is freed, so callers
    // must not touch it afterwards. A null error stands for a call that ran out of time.
    static ShareResult Failure(GError* failure, std::string* error)
    {
        if (!failure)
        {
            *error = "NetworkManager did not answer";
            return ShareResult::Failed;
        }
        const ShareResult result =
            IsPermissionError(failure) ? ShareResult::AccessDenied : ShareResult::Failed;
        *error = failure->message;
        g_error_free(failure);
        return result;
    }

    GMainContext* m_context;
    NMClient* m_client;
};
} // namespace

// On failure *error is written without a check, so it must point to a string. Each failing path
// leaves client null and shares the one exit that releases the context.
std::unique_ptr<NetShareSession> NetShareSession::Open(std::string* error)
{
    GMainContext* context = g_main_context_new();
    NMClient* client = nullptr;
    {
        ContextScope scope(context);
        GError* failure = nullptr;
        // The client binds to the thread-default context at creation, so the scope has to be
        // active by now. It can be created even when the NetworkManager service is absent, which
        // is why that is tested separately.
        client = nm_client_new(nullptr, &failure);
        if (!client)
        {
            *error = failure ? failure->message : "no NetworkManager client";
            if (failure)
            {
                g_error_free(failure);
            }
        }
        else if (!nm_client_get_nm_running(client))
        {
            *error = "NetworkManager is not running";
            g_object_unref(client);
            client = nullptr;
        }
    }
    if (!client)
    {
        g_main_context_unref(context);
        return nullptr;
    }
    return std::make_unique<NmSession>(context, client);
}
} // namespace platform::netshare
