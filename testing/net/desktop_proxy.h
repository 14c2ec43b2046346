#pragma once

// The desktop's proxy settings of a test, while the object lives: a GNOME
// desktop (XDG_CURRENT_DESKTOP) whose settings (GSettings'
// org.gnome.system.proxy) lie in a keyfile of the test's tree, written with
// the gsettings tool as a person's settings window would.
//
//   corvana::testing::DesktopProxy desktop(root.Root() / "desktop");
//   desktop.Set("mode", "auto");
//   desktop.Set("autoconfig-url", "http://127.0.0.1:8000/proxy.pac");

#include "testing/child_process.h"
#include "testing/scoped_variable.h"

#include <filesystem>
#include <string>

namespace corvana::testing
{
class DesktopProxy
{
public:
    explicit DesktopProxy(const std::filesystem::path& folder,
                          const std::string& desktop = "ubuntu:GNOME")
        : m_backend("GSETTINGS_BACKEND", "keyfile"), m_config("XDG_CONFIG_HOME", folder.string()),
          m_desktop("XDG_CURRENT_DESKTOP", desktop)
    {
        std::filesystem::create_directories(folder);
    }

    // A string key of org.gnome.system.proxy; false when gsettings refused it.
    bool Set(const std::string& key, const std::string& value)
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
        return RunForOutput({"gsettings", "set", "org.gnome.system.proxy", key, quoted + "'"})
            .Succeeded();
    }

private:
    ScopedVariable m_backend;
    ScopedVariable m_config;
    ScopedVariable m_desktop;
};
} // namespace corvana::testing
