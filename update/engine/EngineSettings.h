#pragma once

// The engine's settings: "FWLConfig.ini" beside the engine library, section
// "Settings", read again at every call so that a changed file counts at the
// next read. A missing file, section or key reads as the empty text; numbers
// are the leading decimal integer of the text (0 without one). Values are
// read into 260-character buffers: a longer value is cut to 259 characters.
//
// Besides the shipped keys the file names, as the deployment chooses, the
// package server's account ("DownloadUser", default "xgnPjqp", and
// "DownloadPassword") and the public address whose answer tells that the
// Internet is reachable ("InternetCheckURL").

#include <filesystem>
#include <string>

namespace Firmlift
{
// The folder of the engine library: the program folder, where the suite
// installs its libraries beside the programs.
std::filesystem::path EngineFolder();
// The data folder: "FWL" in the user's data folder (platform::fs::UserFolder).
std::filesystem::path DataFolder();

std::filesystem::path GetFWLConfigPath();
std::string ReadFWLConfigString(const char* key);

std::string GetEndPointURL();
long GetDefaultCheckCycle();
std::string GetFWLVersion();
int GetOfflineMode();
std::string GetLogBaseURL();
std::string GetSupportPageURL();
int GetTestDialogID();
std::string GetDownloadUser();
std::string GetDownloadPassword();
std::string GetInternetCheckURL();
// Whether the settings name an update server and a way to tell that the
// Internet is reachable; the packager or the administrator sets both.
bool IsUpdateServerSet();

// The phone agent's port: 21931, or CORVANA_AGENT_PORT where a test runs
// its own agent.
unsigned AgentPort();

// The leading decimal integer of a text, as the C library's atol reads it.
long LeadingNumber(const std::string& text);
} // namespace Firmlift
