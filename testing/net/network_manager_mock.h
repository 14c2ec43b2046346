#pragma once

// python3-dbusmock's NetworkManager template on a private system bus of
// its own (testing/dbus_mock.h), for the tests of Internet sharing and of
// the DHCP leases of USB networks. A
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

    // An Ethernet-style device (a phone's USB network) with an active
    // connection whose IPv4 method is `method` ("auto": DHCP).
    bool AddDevice(const std::string& interfaceName, const std::string& method)
    {
        return Python("dev = nm.AddEthernetDevice('" + interfaceName + "', '" + interfaceName +
                      "', tpl.DeviceState.IP_CONFIG)\n"
                      "conn = settings.AddConnection({'connection': {'id': '" +
                      interfaceName + "', 'type': '802-3-ethernet', 'interface-name': '" +
                      interfaceName + "'}, 'ipv4': {'method': '" + method +
                      "'}})\n"
                      "nm.AddActiveConnection([dev], conn, '/', '" +
                      interfaceName +
                      "', tpl.NMActiveConnectionState.NM_ACTIVE_CONNECTION_STATE_ACTIVATED)\n")
            .Succeeded();
    }

    // The device's DHCP client gets its lease from `server`: the device's
    // DHCP4Config names it.
    bool GiveLease(const std::string& interfaceName, const std::string& server)
    {
        const std::string config = "/org/freedesktop/NetworkManager/DHCP4Config/" + interfaceName;
        return Python("nm.AddObject('" + config +
                      "', 'org.freedesktop.NetworkManager.DHCP4Config', {'Options': "
                      "dbus.Dictionary({'dhcp_server_identifier': dbus.String('" +
                      server +
                      "', variant_level=1)}, signature='sv')}, [])\n"
                      "dev = dbus.Interface(bus.get_object('org.freedesktop.NetworkManager', "
                      "'/org/freedesktop/NetworkManager/Devices/" +
                      interfaceName +
                      "'), 'org.freedesktop.DBus.Mock')\n"
                      "dev.AddProperty('org.freedesktop.NetworkManager.Device', 'Dhcp4Config', "
                      "dbus.ObjectPath('" +
                      config + "'))\n")
            .Succeeded();
    }

private:
    DbusMock m_mock;
};
} // namespace corvana::testing
