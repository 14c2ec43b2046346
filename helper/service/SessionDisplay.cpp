/*
 * Builds the environment the tray agent is started with, or reports that there is no display yet.
 * The service's own environment is tried first, and the service manager is asked only when that
 * names no display.
 */
#include "helper/service/SessionDisplay.h"

#include "platform/session/manager_environment.h"

#include <algorithm>
#include <string_view>

extern char** environ;

namespace
{
std::string_view NameOf(std::string_view entry)
{
    // Without a "=", find gives npos and the whole entry is the name.
    return entry.substr(0, entry.find('='));
}

// The entry that names the display, if one does.
std::optional<std::string> Display(const std::vector<std::string>& environment)
{
    // The outer loop goes over the names, so WAYLAND_DISPLAY wins wherever it stands in the list.
    for (const std::string_view name : {"WAYLAND_DISPLAY", "DISPLAY"})
    {
        for (const std::string& entry : environment)
        {
            // The value must not be empty: "DISPLAY=" has 8 characters, not more than 7 + 1, and
            // is skipped.
            if (NameOf(entry) == name && entry.size() > NameOf(entry).size() + 1)
            {
                return entry;
            }
        }
    }
    return std::nullopt;
}
} // namespace

std::optional<std::vector<std::string>> SessionEnvironment(std::string* pDisplay)
{
    std::vector<std::string> own;
    for (char** entry = environ; entry && *entry; ++entry)
    {
        own.emplace_back(*entry);
    }
    if (const std::optional<std::string> display = Display(own))
    {
        *pDisplay = *display + " of the service";
        return own;
    }
    const std::optional<std::vector<std::string>> manager =
        platform::session::UserManagerEnvironment();
    const std::optional<std::string> display = manager ? Display(*manager) : std::nullopt;
    if (!display)
    {
        return std::nullopt;
    }
    *pDisplay = *display + " of the service manager";
    // Own entries the manager also names are dropped, so no name is taken from both: LANG=C and
    // PATH=/a with the manager's PATH=/b and DISPLAY=:0 give LANG=C, PATH=/b, DISPLAY=:0.
    std::vector<std::string> merged;
    for (const std::string& entry : own)
    {
        const bool bOverridden =
            std::any_of(manager->begin(), manager->end(),
                        [&](const std::string& theirs) { return NameOf(theirs) == NameOf(entry); });
        if (!bOverridden)
        {
            merged.push_back(entry);
        }
    }
    merged.insert(merged.end(), manager->begin(), manager->end());
    return merged;
}
