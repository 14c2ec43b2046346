/*
 * Opens a D-Bus connection and makes blocking calls over it, reporting failures as text. A
 * connection that could not be opened keeps its reason and hands it to every later call, so
 * callers need to check only the reply. Property reads go through the same call path and unwrap
 * the value.
 */
#include "platform/session/bus_call.h"

namespace platform::session::detail
{
std::string TakeMessage(GError* error)
{
    std::string message = error && error->message ? error->message : "unknown failure";
    // Clears only this copy of the pointer; the caller's must not be used again.
    g_clear_error(&error);
    return message;
}

BusConnection::BusConnection(const std::string& address, bool bPeer) : m_bPeer(bPeer)
{
    // Without the message bus flag no Hello is sent, which a direct peer would not answer as a bus
    // does.
    const auto flags = static_cast<GDBusConnectionFlags>(
        G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
        (bPeer ? 0 : G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION));
    GError* error = nullptr;
    m_connection =
        g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error);
    if (!m_connection)
    {
        m_failure = address + ": " + TakeMessage(error);
    }
}

BusConnection::~BusConnection()
{
    if (m_connection)
    {
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
}

GVariant* BusConnection::Call(const char* busName, const char* path, const char* interface,
                              const char* method, GVariant* parameters,
                              const GVariantType* replyType, std::string* failure) const
{
    if (!m_connection)
    {
        if (parameters)
        {
            // A sent call consumes a floating variant, so this path does too and callers never
            // free their parameters.
            g_variant_unref(g_variant_ref_sink(parameters));
        }
        *failure = m_failure;
        return nullptr;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        m_connection, m_bPeer ? nullptr : busName, path, interface, method, parameters, replyType,
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply)
    {
        *failure = std::string(interface) + "." + method + ": " + TakeMessage(error);
    }
    return reply;
}

GVariant* BusConnection::GetProperty(const char* busName, const char* path, const char* interface,
                                     const char* property, std::string* failure) const
{
    GVariant* reply =
        Call(busName, path, "org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", interface, property), G_VARIANT_TYPE("(v)"), failure);
    if (!reply)
    {
        *failure += std::string(" (") + property + ")";
        return nullptr;
    }
    GVariant* value = nullptr;
    // Gives a new reference to the inner value, so the outer reply can go.
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}
} // namespace platform::session::detail
