#pragma once

// What the installer actions see of the installation that runs them: its
// properties (names to texts) and its trace. The runner program fills the
// properties from its arguments and reports the ones the actions set.
// One session per installation, used on one thread.

#include "platform/base/wintypes.h"

#include <map>
#include <set>
#include <string>

class InstallerSession
{
public:
    // False when the installation has no such property.
    bool GetProperty(const std::string& name, std::string* value) const;
    // Set by an action (reported back) or given by the installation (not).
    void SetProperty(const std::string& name, const std::string& value);
    void GiveProperty(const std::string& name, const std::string& value);

    // The properties the actions set, in name order.
    std::map<std::string, std::string> ChangedProperties() const;

private:
    std::map<std::string, std::string> m_properties;
    std::set<std::string> m_changed;
};

// The installer handle of the actions: the session, or null for none.
using MSIHANDLE = InstallerSession*;

// Standard results of the actions.
constexpr UINT kActionSuccess = 0;
constexpr UINT kActionUserExit = 1602;
constexpr UINT kActionFailure = 1603;

// A line of the actions' trace (the debug output).
void Trace(const std::string& text);

// The property's text: 0, -1 without a handle, -3 when the installation
// has no such property (the text is then empty).
[[nodiscard]] int GetMsiProperty(MSIHANDLE handle, const char* name, std::string* text);
