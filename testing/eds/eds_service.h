#pragma once

// The desktop's address-book service (Evolution Data Server) for tests
// that need it: its source registry and address-book factory, started once
// per test program on the program's own session bus, with their data,
// configuration and cache folders (and the test program's, which the
// service's client library reads) in a private tree of their own, removed
// at exit. The bus comes from the test's ctest entry, which runs the
// program under dbus-run-session (corvana_test LAUNCHER); a program started
// without one has no service, and its cases skip.
//
// Every case shares the one service: a case clears what it needs (the
// default address book's contacts) before it starts.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace corvana::testing
{
class EdsService
{
public:
    // The running service, started on the first call; null (with the reason)
    // when this system cannot run it.
    static EdsService* Get(std::string* why)
    {
        static std::once_flag once;
        static EdsService* service = nullptr;
        static std::string reason;
        std::call_once(once,
                       []
                       {
                           auto* started = new EdsService();
                           if (started->Inherit())
                           {
                               service = started; // the parent's: it stops it
                               return;
                           }
                           if (started->Start(&reason))
                           {
                               service = started;
                               std::atexit([] { service->Stop(); });
                           }
                           else
                           {
                               started->Stop();
                               delete started;
                           }
                       });
        if (!service && why)
        {
            *why = reason;
        }
        return service;
    }

    // The folder the service keeps its data in ($XDG_DATA_HOME).
    const std::filesystem::path& DataHome() const { return m_dataHome; }

private:
    // Named for the test's own child processes (a program it starts that
    // runs cases too), which use its service instead of starting another
    // on the same bus.
    static constexpr const char* kInherited = "CORVANA_TEST_EDS_ROOT";

    bool Inherit()
    {
        const char* root = std::getenv(kInherited);
        if (!root || !*root)
        {
            return false;
        }
        m_dataHome = std::filesystem::path(root) / "data";
        return true;
    }

    static constexpr const char* kFolders[] = {"/usr/libexec", "/usr/lib/evolution",
                                               "/usr/libexec/evolution-data-server"};

    static std::filesystem::path Find(const char* program)
    {
        for (const char* folder : kFolders)
        {
            std::filesystem::path path = std::filesystem::path(folder) / program;
            if (access(path.c_str(), X_OK) == 0)
            {
                return path;
            }
        }
        return {};
    }

    static bool NameOwned(const char* name)
    {
        const std::string command =
            std::string("dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                        "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:") +
            name + " 2>/dev/null | grep -q 'boolean true'";
        return std::system(command.c_str()) == 0;
    }

    bool Spawn(const std::vector<std::string>& args)
    {
        std::vector<char*> argv;
        for (const std::string& arg : args)
        {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        pid_t child = 0;
        if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        {
            return false;
        }
        m_children.push_back(child);
        return true;
    }

    bool Start(std::string* why)
    {
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!bus || !*bus)
        {
            *why = "no session bus: the test runs under dbus-run-session (as its ctest entry does)";
            return false;
        }
        const std::filesystem::path registry = Find("evolution-source-registry");
        const std::filesystem::path factory = Find("evolution-addressbook-factory");
        if (registry.empty() || factory.empty())
        {
            *why = "Evolution Data Server is not installed (scripts/setup installs it)";
            return false;
        }
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvana-eds-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
        {
            *why = "cannot make the service's folder";
            return false;
        }
        m_root = pattern;
        m_dataHome = m_root / "data";
        for (const char* folder : {"data", "config", "cache", "state", "runtime", "home"})
        {
            std::filesystem::create_directories(m_root / folder);
        }
        std::filesystem::permissions(m_root / "runtime", std::filesystem::perms::owner_all);
        // The service and the test's own client library read the same folders.
        setenv("XDG_DATA_HOME", m_dataHome.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (m_root / "cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (m_root / "runtime").c_str(), 1);
        setenv("XDG_STATE_HOME", (m_root / "state").c_str(), 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        // What the bus starts on its own (the secret store the service asks
        // for passwords, the settings store) gets the same private folders,
        // never the home the test program was started with.
        const std::string activation =
            "dbus-update-activation-environment XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME "
            "XDG_STATE_HOME XDG_RUNTIME_DIR GSETTINGS_BACKEND HOME='" +
            (m_root / "home").string() + "' >/dev/null 2>&1";
        if (std::system(activation.c_str()) != 0)
        {
            *why = "cannot set the session bus's activation environment";
            return false;
        }
        setenv(kInherited, m_root.c_str(), 1);
        // One after the other: a factory that asked for the registry before
        // it was there would have the bus start one with the bus's folders.
        const std::pair<std::vector<std::string>, const char*> programs[] = {
            {{registry.string()}, "org.gnome.evolution.dataserver.Sources5"},
            {{factory.string(), "--backend-per-process=0", "--keep-running"},
             "org.gnome.evolution.dataserver.AddressBook10"},
        };
        for (const auto& [args, name] : programs)
        {
            if (!Spawn(args))
            {
                *why = "cannot start " + args[0];
                return false;
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!NameOwned(name))
            {
                if (std::chrono::steady_clock::now() > deadline)
                {
                    *why = std::string(name) + " did not come up on the session bus";
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        return true;
    }

    void Stop()
    {
        for (pid_t child : m_children)
        {
            kill(child, SIGTERM);
        }
        for (pid_t child : m_children)
        {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR)
            {
            }
        }
        m_children.clear();
        if (!m_root.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(m_root, ignored);
        }
    }

    std::filesystem::path m_root;
    std::filesystem::path m_dataHome;
    std::vector<pid_t> m_children;
};
} // namespace corvana::testing
