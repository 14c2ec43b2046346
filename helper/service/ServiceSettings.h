#pragma once

// The service's settings in "CorvaHelperConfig.ini" beside the program
// (the tray agent keeps its own keys in the same file). Flags count as true
// when their text holds a "1" anywhere and are written as "1" or "0".
// Unreadable settings give their defaults.

#include <filesystem>
#include <string>

std::filesystem::path GetSettingsPath();
// The profile text (read into 260 characters), empty when missing.
std::string ReadSettingString(const char* pszSection, const char* pszKey,
                              const std::filesystem::path& file);
[[nodiscard]] bool WriteSettingString(const char* pszSection, const char* pszKey,
                                      const std::string& value);

bool IsFirstTimeStartup();
[[nodiscard]] bool SetFirstTimeStartup(bool bValue);
bool IsFirstTimeStartup4TS();
[[nodiscard]] bool SetFirstTimeStartup4TS(bool bValue);
std::string GetProxyServer();
[[nodiscard]] bool SetProxyServer(const std::string& name);
std::string GetLogLevelText();
