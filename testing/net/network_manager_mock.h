#pragma once

// python3-dbusmock's NetworkManager template on a private system bus of
// its own (testing/dbus_mock.h), for the tests of Internet sharing and of
// the DHCP leases of networks (a phone's USB network, what a network's
// DHCP server announces). A snippet gets `bus`, `nm` (the mock's control
// interface on the manager object), `settings` (the settings object) and
// the template's constants module as `tpl`.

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

    // An Ethernet-style device (a phone's USB network) with an active
    // connection whose IPv4 method is `method` ("auto": DHCP), waiting for
    // its address.
    bool AddDevice(const std::string& interfaceName, const std::string& method)
    {
        return Python("name, method = " + Quoted(interfaceName) + ", " + Quoted(method) + R"(
dev = nm.AddEthernetDevice(name, name, tpl.DeviceState.IP_CONFIG)
conn = settings.AddConnection({'connection': {'id': name, 'type': '802-3-ethernet', 'interface-name': name}, 'ipv4': {'method': method}})
nm.AddActiveConnection([dev], conn, '/', name, tpl.NMActiveConnectionState.NM_ACTIVE_CONNECTION_STATE_ACTIVATED)
)")
            .Succeeded();
    }

    // The device's DHCP client holds a lease with these options (by
    // NetworkManager's names: "dhcp_server_identifier" for its server,
    // "wpad" for the proxy configuration script's address): the device's
    // DHCP4Config and its active connection's name it.
    bool GiveLease(const std::string& interfaceName,
                   const std::map<std::string, std::string>& options)
    {
        std::string dictionary;
        for (const auto& [option, value] : options)
        {
            dictionary +=
                Quoted(option) + ": dbus.String(" + Quoted(value) + ", variant_level=1), ";
        }
        return Python("name = " + Quoted(interfaceName) + R"(
props = 'org.freedesktop.DBus.Properties'
config = '/org/freedesktop/NetworkManager/DHCP4Config/' + name
nm.AddObject(config, 'org.freedesktop.NetworkManager.DHCP4Config', {'Options': dbus.Dictionary({)" +
                      dictionary + R"(}, signature='sv')}, [])
path = '/org/freedesktop/NetworkManager/Devices/' + name
dbus.Interface(bus.get_object('org.freedesktop.NetworkManager', path), 'org.freedesktop.DBus.Mock').AddProperty('org.freedesktop.NetworkManager.Device', 'Dhcp4Config', dbus.ObjectPath(config))
active = bus.get_object('org.freedesktop.NetworkManager', path).Get('org.freedesktop.NetworkManager.Device', 'ActiveConnection', dbus_interface=props)
dbus.Interface(bus.get_object('org.freedesktop.NetworkManager', active), 'org.freedesktop.DBus.Mock').AddProperty('org.freedesktop.NetworkManager.Connection.Active', 'Dhcp4Config', dbus.ObjectPath(config))
)")
            .Succeeded();
    }

    // A device on DHCP that holds its lease (see GiveLease).
    bool AddLeasedConnection(const std::string& interfaceName,
                             const std::map<std::string, std::string>& options)
    {
        return AddDevice(interfaceName, "auto") && GiveLease(interfaceName, options);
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
