#pragma once

// python3-dbusmock's NetworkManager template on a private system bus of
// its own (testing/dbus_mock.h), for the tests of Internet sharing. A
// snippet gets `bus`, `nm` (the mock's control interface on the manager
// object), `settings` (the settings object) and the template's constants
// module as `tpl`.

#include "testing/dbus_mock.h"

#include <filesystem>
#include <string>

namespace corvana::testing
{
class NetworkManagerMock
{
public:
    explicit NetworkManagerMock(const std::filesystem::path& folder)
        : m_mock(folder, DbusMock::Bus::System, "networkmanager", "org.freedesktop.NetworkManager",
                 "/org/freedesktop/NetworkManager")
    {
    }

    NetworkManagerMock(const NetworkManagerMock&) = delete;
    NetworkManagerMock& operator=(const NetworkManagerMock&) = delete;

    // The bus is up and the mock answers.
    bool Started() const { return m_mock.Started(); }

    // Runs a snippet against the mock; its standard output comes back.
    ProgramOutput Python(const std::string& code)
    {
        return m_mock.Python(R"(nm = mock
settings = dbus.Interface(bus.get_object('org.freedesktop.NetworkManager', '/org/freedesktop/NetworkManager/Settings'), 'org.freedesktop.NetworkManager.Settings')
)" + code);
    }

    // The ids of the active connections, sorted, as Python prints a list.
    std::string ActiveConnectionIds()
    {
        return Python(R"(
props = 'org.freedesktop.DBus.Properties'
manager = bus.get_object('org.freedesktop.NetworkManager', '/org/freedesktop/NetworkManager')
paths = manager.Get('org.freedesktop.NetworkManager', 'ActiveConnections', dbus_interface=props)
print(sorted(str(bus.get_object('org.freedesktop.NetworkManager', p).Get('org.freedesktop.NetworkManager.Connection.Active', 'Id', dbus_interface=props)) for p in paths))
)")
            .OrFailed();
    }

private:
    DbusMock m_mock;
};
} // namespace corvana::testing
