#pragma once

// The tray agent's settings and small helpers: the helper programs' shared
// settings file (flags stored as text count as set when they hold a
// "1" anywhere and are written "1" or "0"; the launch choice per phone in
// [LaunchApp]), the routing document "RoutingEngine.wpx", the localised
// texts of "lang.xml", the running-program tests and the registry reads
// the launchers and dialogs share. Nothing here keeps state; every read
// goes to the file again.

#include <filesystem>
#include <string>
#include <vector>

std::filesystem::path GetModuleFolder();
std::filesystem::path GetTempFolder();
std::filesystem::path GetRoutingEnginePath();
std::filesystem::path GetLangFilePath();

std::string ReadIniString(const char* pszSection, const char* pszKey);
void WriteIniString(const char* pszSection, const char* pszKey, const std::string& value);

bool GetTSYDoNotAskAgain();
void SetTSYDoNotAskAgain(bool bValue);
bool GetDVKDoNotAskAgain();
void SetDVKDoNotAskAgain(bool bValue);
bool GetFirefoxProxy();
void SetFirefoxProxy(bool bValue);
bool GetTOVSavedStatus();
void SetTOVSavedStatus(bool bValue);
std::string GetIniProxyServer();
// The stored choice of the phone (0 when none or not a number); an empty
// key is never written.
int ReadLaunchApp(const std::string& phoneKey);
void WriteLaunchApp(const std::string& phoneKey, int nChoice);

// The routing document's media-manager web site and the maker's program names.
std::string GetKRVWebsiteURL();
std::vector<std::string> GetCorvaAppList();

// The text of the key for the user's language ("de-de", then "de", then
// "en"); empty when none has it or the file is missing.
std::string GetLocalizedString(const std::string& key);
// The user's language and country as the locale names them ("de", "DE"),
// empty when unknown.
std::string GetUserLanguageName();
std::string GetUserCountryName();

// A running process of this user whose program name equals the name, or
// begins with it with bPrefix, ignoring letter case.
bool IsProcessRunning(const std::string& name, bool bPrefix);
// One of the maker's PC programs runs: a listed program, or one of the
// tools that hold their named mutexes.
bool IsCorvaAppRunning();

// A REG_SZ value of HKEY_LOCAL_MACHINE, empty when missing.
std::string ReadMachineString(const char* pszKey, const char* pszValue, bool b64BitView = false);
// HKEY_LOCAL_MACHINE "SOFTWARE\Corvana\CorvaConnect" "Version".
std::string GetCorvaConnectVersion();

// The phone's portal page address: port 8080, or CORVANA_PORTAL_PORT where
// tests serve the portal from a loopback server.
std::string PortalUrl(const std::string& address, const std::string& path);
