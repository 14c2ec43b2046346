#pragma once

// What the module's D-Bus clients share: a connection of their own to a
// bus address (freed with the object), and a call that waits a bounded
// time for its reply.

#include <gio/gio.h>
#include <string>

namespace platform::session::detail
{
constexpr int kCallTimeoutMs = 5000;

class BusConnection
{
public:
    // A message bus connection, or with bPeer a direct one to the service
    // (no bus in between, as systemd's own socket is).
    BusConnection(const std::string& address, bool bPeer);
    ~BusConnection();
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    GDBusConnection* Get() const { return m_connection; }
    bool IsPeer() const { return m_bPeer; }
    const std::string& Failure() const { return m_failure; }

    // A method's reply of the given type, null with the failure in
    // `failure` when there is none. The caller unrefs what it gets.
    GVariant* Call(const char* busName, const char* path, const char* interface, const char* method,
                   GVariant* parameters, const GVariantType* replyType, std::string* failure) const;
    // A property's value, as Call gives it.
    GVariant* GetProperty(const char* busName, const char* path, const char* interface,
                          const char* property, std::string* failure) const;

private:
    GDBusConnection* m_connection = nullptr;
    bool m_bPeer;
    std::string m_failure;
};

// Takes a GError's message and frees it.
std::string TakeMessage(GError* error);
} // namespace platform::session::detail
