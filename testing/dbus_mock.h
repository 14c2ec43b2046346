#pragma once

// A private D-Bus bus with one of python3-dbusmock's templates on it, for
// the tests of the suite's clients of system services (NetworkManager,
// logind) and of the user's service manager: dbus-daemon with a
// configuration of its own (any name may be owned, every call is allowed,
// any user may connect) in a folder of the test's tree (its socket in a
// short folder, testing/short_folder.h), the bus's address
// variable (DBUS_SYSTEM_BUS_ADDRESS or DBUS_SESSION_BUS_ADDRESS) pointed at
// it while the object lives, and the mock started on it. Python steers the
// mock: a snippet gets `bus`, `mock` (the mock's control interface on the
// template's main object) and the template's module as `tpl`. The mock and
// the bus are killed when the object goes.

#include "testing/child_process.h"
#include "testing/scoped_variable.h"
#include "testing/short_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvana::testing
{
class DbusMock
{
public:
    enum class Bus
    {
        System,
        Session,
    };

    // The template by its module name ("logind"), the name and object path
    // it serves (the mock is up once the name has an owner).
    DbusMock(const std::filesystem::path& folder, Bus bus, std::string templateName,
             std::string busName, std::string mainObject, const std::vector<uid_t>& users = {})
        : m_system(bus == Bus::System), m_template(std::move(templateName)),
          m_busName(std::move(busName)), m_mainObject(std::move(mainObject)),
          m_sockets(folder / "socket", kLongestSocketFolder)
    {
        std::filesystem::create_directories(folder);
        const std::filesystem::path config = folder / "bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>"
            << (m_system ? "system" : "session")
            << "</type><listen>unix:dir=" << m_sockets.Path().string()
            << "</listen><policy context=\"default\"><allow "
               "send_destination=\"*\"/><allow receive_sender=\"*\"/>"
               "<allow own=\"*\"/><allow user=\"*\"/></policy></busconfig>\n";
        std::vector<std::string> environment;
        if (!users.empty())
        {
            environment = {"LD_PRELOAD=libnss_wrapper.so",
                           "NSS_WRAPPER_PASSWD=" + Accounts(folder / "passwd", "/etc/passwd", users,
                                                            ":x:%:%::/nonexistent:/bin/false"),
                           "NSS_WRAPPER_GROUP=" +
                               Accounts(folder / "group", "/etc/group", users, ":x:%:")};
        }
        m_bus.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon", "--nofork",
                                               "--config-file=" + config.string(),
                                               "--print-address=1"},
                      environment);
        const std::optional<std::string> address = m_bus->ReadLine();
        if (!address || address->empty())
        {
            return;
        }
        m_address = *address;
        m_variable.emplace(Variable(), m_address);
        m_mock.emplace(std::vector<std::string>{"/usr/bin/python3", "-B", "-m", "dbusmock",
                                                m_system ? "--system" : "--session", "--template",
                                                m_template});
        m_started = Python("pass").Succeeded();
    }

    ~DbusMock()
    {
        m_mock.reset();
        m_bus.reset();
    }

    DbusMock(const DbusMock&) = delete;
    DbusMock& operator=(const DbusMock&) = delete;

    static const char* VariableOf(Bus bus)
    {
        return bus == Bus::System ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS";
    }

    // The bus is up and the mock answers.
    bool Started() const { return m_started; }
    const std::string& Address() const { return m_address; }

    // Runs a snippet against the mock (waiting first, up to 20 s, for the
    // mock to own its name); its standard output comes back.
    ProgramOutput Python(const std::string& code) const
    {
        const std::string program =
            "import sys, time, dbus\nimport dbusmock.templates." + m_template +
            " as tpl\nbus = dbus." + (m_system ? "SystemBus" : "SessionBus") +
            "()\ndeadline = time.time() + 20\n"
            "while not bus.name_has_owner('" +
            m_busName +
            "'):\n"
            "    if time.time() > deadline:\n"
            "        sys.exit(3)\n"
            "    time.sleep(0.02)\n"
            "mock = dbus.Interface(bus.get_object('" +
            m_busName + "', '" + m_mainObject + "'), 'org.freedesktop.DBus.Mock')\n" + code + "\n";
        return RunForOutput({"/usr/bin/python3", "-B", "-c", program});
    }

private:
    // The machine's file with a line for each user after it ("%" in the
    // line's tail stands for the uid); its path.
    static std::string Accounts(const std::filesystem::path& file,
                                const std::filesystem::path& machine,
                                const std::vector<uid_t>& users, const std::string& tail)
    {
        std::ofstream out(file);
        out << std::ifstream(machine).rdbuf();
        for (const uid_t uid : users)
        {
            std::string line = "user" + std::to_string(uid) + tail;
            for (std::size_t at = line.find('%'); at != std::string::npos; at = line.find('%'))
            {
                line.replace(at, 1, std::to_string(uid));
            }
            out << line << "\n";
        }
        return file.string();
    }

    const char* Variable() const { return VariableOf(m_system ? Bus::System : Bus::Session); }

    bool m_system;
    std::string m_template;
    std::string m_busName;
    std::string m_mainObject;
    // dbus-daemon's socket file ("dbus-" and ten characters) fits its address.
    static constexpr std::size_t kLongestSocketFolder = 80;
    ShortFolder m_sockets;
    std::optional<SpawnedProgram> m_bus;
    std::optional<SpawnedProgram> m_mock;
    std::string m_address;
    std::optional<ScopedVariable> m_variable;
    bool m_started = false;
};
// No bus of that kind while the object lives (its address names a socket
// that is not there): a program that asks a system service where there is
// one runs as on a machine without it, whatever this machine has.
class NoBus
{
public:
    NoBus(DbusMock::Bus bus, const std::filesystem::path& folder)
        : m_variable(DbusMock::VariableOf(bus), "unix:path=" + (folder / "no-bus").string())
    {
    }

private:
    ScopedVariable m_variable;
};
} // namespace corvana::testing
