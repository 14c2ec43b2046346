#pragma once

// The settings file the helper programs share, "CorvaHelperConfig.ini":
// read from the user's copy once there is one, else the installed file;
// written to the user's copy (made by the first write). Values are read
// into 260 characters; a missing one reads as empty. What only the
// machine's administrator decides (what runs with raised rights, the key
// that vouches for it) is read from the installed file alone: the user's
// copy is writable by every program the user runs.

#include <filesystem>
#include <string>

namespace HelperSettings
{
std::filesystem::path ReadPath();
std::string Read(const char* pszSection, const char* pszKey);
std::string ReadInstalled(const char* pszSection, const char* pszKey);
// False when the user's copy cannot be made or written.
[[nodiscard]] bool Write(const char* pszSection, const char* pszKey, const std::string& value);
} // namespace HelperSettings

// A value of any INI file, read as the shared settings are.
std::string ReadSettingString(const char* pszSection, const char* pszKey,
                              const std::filesystem::path& file);
