#pragma once

// The service's settings in the helper programs' shared settings file
// (the tray agent keeps its own keys in the same file). Flags count as true
// when their text holds a "1" anywhere and are written as "1" or "0".
// Unreadable settings give their defaults.

#include "lib/helperbase/HelperSettings.h"

#include <string>

[[nodiscard]] inline bool WriteSettingString(const char* pszSection, const char* pszKey,
                                             const std::string& value)
{
    return HelperSettings::Write(pszSection, pszKey, value);
}

bool IsFirstTimeStartup();
[[nodiscard]] bool SetFirstTimeStartup(bool bValue);
bool IsFirstTimeStartup4TS();
[[nodiscard]] bool SetFirstTimeStartup4TS(bool bValue);
std::string GetProxyServer();
[[nodiscard]] bool SetProxyServer(const std::string& name);
std::string GetLogLevelText();
