#pragma once

// The desktop's proxy settings of a test, while the object lives: a GNOME
// desktop (XDG_CURRENT_DESKTOP) whose settings (GSettings'
// org.gnome.system.proxy) lie in a keyfile of the test's tree, written with
// the gsettings tool as a person's settings window would; or, named so, a
// KDE one, whose settings lie in the tree's kioslaverc.
//
//   corvana::testing::DesktopProxy desktop(root.Root() / "desktop");
//   desktop.Set("mode", "auto");
//   desktop.Set("autoconfig-url", "http://127.0.0.1:8000/proxy.pac");
//   desktop.SetManual("http", "127.0.0.1", 3128);
//
//   corvana::testing::DesktopProxy kde(root.Root() / "kde", "KDE");
//   kde.WriteKioslaverc("ProxyType=1\nhttpProxy=http://127.0.0.1 3128\n");

#include "testing/child_process.h"
#include "testing/scoped_variable.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvana::testing
{
class DesktopProxy
{
public:
    explicit DesktopProxy(const std::filesystem::path& folder,
                          const std::string& desktop = "ubuntu:GNOME")
        : m_folder(folder), m_backend("GSETTINGS_BACKEND", "keyfile"),
          m_config("XDG_CONFIG_HOME", folder.string()), m_desktop("XDG_CURRENT_DESKTOP", desktop),
          m_systemConfig("XDG_CONFIG_DIRS", (folder / "system").string())
    {
        std::filesystem::create_directories(folder);
    }

    // A string key of org.gnome.system.proxy; false when gsettings refused it.
    bool Set(const std::string& key, const std::string& value)
    {
        return SetIn("org.gnome.system.proxy", key, Quoted(value));
    }
    // GNOME's manual proxy of a scheme ("http", "https", "socks"); an empty
    // host takes it away.
    bool SetManual(const std::string& scheme, const std::string& host, int port)
    {
        const std::string schema = "org.gnome.system.proxy." + scheme;
        return SetIn(schema, "host", Quoted(host)) && SetIn(schema, "port", std::to_string(port));
    }
    // The hosts GNOME's manual proxy leaves out (ignore-hosts).
    bool SetIgnoredHosts(const std::vector<std::string>& hosts)
    {
        std::string list;
        for (const std::string& host : hosts)
        {
            list += (list.empty() ? "" : ", ") + Quoted(host);
        }
        return SetIn("org.gnome.system.proxy", "ignore-hosts", "@as [" + list + "]");
    }
    // The folder of the user's settings (XDG_CONFIG_HOME); the system's
    // (XDG_CONFIG_DIRS) are its "system" folder.
    const std::filesystem::path& Folder() const { return m_folder; }
    // KDE's settings: these lines as kioslaverc's [Proxy Settings] group.
    void WriteKioslaverc(const std::string& lines) const
    {
        std::ofstream(m_folder / "kioslaverc") << "[Proxy Settings]\n" << lines;
    }

private:
    static std::string Quoted(const std::string& value)
    {
        std::string quoted = "'";
        for (const char c : value)
        {
            if (c == '\'' || c == '\\')
            {
                quoted += '\\';
            }
            quoted += c;
        }
        return quoted + "'";
    }
    static bool SetIn(const std::string& schema, const std::string& key, const std::string& value)
    {
        return RunForOutput({"gsettings", "set", schema, key, value}).Succeeded();
    }

    std::filesystem::path m_folder;
    ScopedVariable m_backend;
    ScopedVariable m_config;
    ScopedVariable m_desktop;
    // No system-wide settings of the machine reach the test.
    ScopedVariable m_systemConfig;
};
} // namespace corvana::testing
