#pragma once

// python3-dbusmock's NetworkManager template on a private system bus of
// its own (testing/dbus_mock.h), for the tests of Internet sharing and of
// what a network's DHCP server announces. A snippet gets `bus`, `nm` (the
// mock's control interface on the manager object), `settings` (the
// settings object) and the template's constants module as `tpl`.

#include "testing/dbus_mock.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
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

    // A wired connection `name`, active, whose DHCPv4 lease has the options
    // (by NetworkManager's names: "wpad" for the proxy configuration
    // script's address); false when the mock refused it.
    bool AddLeasedConnection(const std::string& name,
                             const std::map<std::string, std::string>& options)
    {
        std::string dictionary;
        for (const auto& [option, value] : options)
        {
            dictionary += Quoted(option) + ": dbus.String(" + Quoted(value) + "), ";
        }
        return Python("name = " + Quoted(name) + R"(
device = nm.AddEthernetDevice('dev_' + name, name, tpl.DeviceState.ACTIVATED)
wired = settings.AddConnection({'connection': {'id': name, 'type': '802-3-ethernet', 'interface-name': name}, 'ipv4': {'method': 'auto'}})
active = nm.AddActiveConnection([device], wired, '/', name, tpl.NMActiveConnectionState.NM_ACTIVE_CONNECTION_STATE_ACTIVATED)
lease = '/org/freedesktop/NetworkManager/DHCP4Config/' + name
nm.AddObject(lease, 'org.freedesktop.NetworkManager.DHCP4Config', {'Options': dbus.Dictionary({)" +
                      dictionary + R"(}, signature='sv')}, [])
dbus.Interface(bus.get_object('org.freedesktop.NetworkManager', active), 'org.freedesktop.DBus.Mock').AddProperty('org.freedesktop.NetworkManager.Connection.Active', 'Dhcp4Config', dbus.ObjectPath(lease))
)")
            .Succeeded();
    }

private:
    // A Python string literal of the text.
    static std::string Quoted(const std::string& text)
    {
        std::string quoted = "'";
        for (const char c : text)
        {
            if (c == '\\' || c == '\'')
            {
                quoted += '\\';
            }
            quoted += c;
        }
        return quoted + "'";
    }

    DbusMock m_mock;
};

// The network of a test of proxy discovery: NetworkManager with an active
// connection whose DHCP lease announces the script's address, or, without
// a script, no NetworkManager at all (null). Throws when the mock does not
// come up.
inline std::unique_ptr<NetworkManagerMock>
NetworkAnnouncing(const std::filesystem::path& folder, const std::optional<std::string>& script)
{
    if (!script)
    {
        return nullptr;
    }
    auto nm = std::make_unique<NetworkManagerMock>(folder);
    if (!nm->Started() || !nm->AddLeasedConnection("eth0", {{"wpad", *script}}))
    {
        throw std::runtime_error("NetworkManager's mock announces no script");
    }
    return nm;
}
} // namespace corvana::testing
