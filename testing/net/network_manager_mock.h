#pragma once

// A private system bus with python3-dbusmock's NetworkManager template on
// it, for the tests of Internet sharing: dbus-daemon with a configuration of
// its own (any name may be owned, every call is allowed) in a folder of the
// test's tree, DBUS_SYSTEM_BUS_ADDRESS pointed at it while the object lives,
// and the mock started on it. Python steers the mock: a snippet gets `bus`,
// `nm` (the mock's control interface on the manager object), `settings` (the
// settings object) and the template's constants module as `tpl`. The mock
// and the bus are killed when the object goes.

#include "testing/child_process.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace corvana::testing
{
class NetworkManagerMock
{
public:
    explicit NetworkManagerMock(const std::filesystem::path& folder)
    {
        std::filesystem::create_directories(folder);
        const std::filesystem::path config = folder / "system-bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>unix:dir="
            << folder.string()
            << "</listen><policy context=\"default\"><allow send_destination=\"*\"/><allow "
               "receive_sender=\"*\"/>"
               "<allow own=\"*\"/><allow user=\"*\"/></policy></busconfig>\n";
        m_bus.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon", "--nofork",
                                               "--config-file=" + config.string(),
                                               "--print-address=1"});
        const std::optional<std::string> address = m_bus->ReadLine();
        if (!address || address->empty())
        {
            return;
        }
        if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"))
        {
            m_oldAddress = old;
        }
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address->c_str(), 1);
        m_mock.emplace(std::vector<std::string>{"/usr/bin/python3", "-B", "-m", "dbusmock",
                                                "--system", "--template", "networkmanager"});
        m_started = Python("pass").Succeeded();
    }

    ~NetworkManagerMock()
    {
        m_mock.reset();
        m_bus.reset();
        if (m_oldAddress)
        {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", m_oldAddress->c_str(), 1);
        }
        else
        {
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
    }

    NetworkManagerMock(const NetworkManagerMock&) = delete;
    NetworkManagerMock& operator=(const NetworkManagerMock&) = delete;

    // The bus is up and the mock answers.
    bool Started() const { return m_started; }

    // Runs a snippet against the mock (waiting first, up to 20 s, for the
    // mock to own its name); its standard output comes back.
    ProgramOutput Python(const std::string& code)
    {
        const std::string program = R"(import sys, time, dbus
import dbusmock.templates.networkmanager as tpl
bus = dbus.SystemBus()
deadline = time.time() + 20
while not bus.name_has_owner('org.freedesktop.NetworkManager'):
    if time.time() > deadline:
        sys.exit(3)
    time.sleep(0.02)
nm = dbus.Interface(bus.get_object('org.freedesktop.NetworkManager', '/org/freedesktop/NetworkManager'), 'org.freedesktop.DBus.Mock')
settings = dbus.Interface(bus.get_object('org.freedesktop.NetworkManager', '/org/freedesktop/NetworkManager/Settings'), 'org.freedesktop.NetworkManager.Settings')
)" + code + "\n";
        return RunForOutput({"/usr/bin/python3", "-B", "-c", program});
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
    std::optional<SpawnedProgram> m_bus;
    std::optional<SpawnedProgram> m_mock;
    std::optional<std::string> m_oldAddress;
    bool m_started = false;
};
} // namespace corvana::testing
