#pragma once

// The updater's settings in the helper programs' shared settings file; the
// updater only reads it. Besides the proxy and the log level it keeps what the Linux forms of
// the installer runner and the reminders need: the suite's signing key, the
// package installer and the program that runs it with the rights it needs,
// and the maker's update page. Every value is read when it is used, so a
// change applies from the next use on. The key and the two programs decide
// what runs as the administrator: they come from the installed file alone,
// never from the user's copy (a test points them elsewhere through the
// installed file of its own program folder).

#include "lib/helperbase/HelperSettings.h"

#include <filesystem>
#include <string>

std::string GetProxyServer();
std::string GetLogLevelSetting();

// [Settings] SignatureKeyFile: the suite's public OpenPGP key that every
// downloaded installer must be signed with; "corvana-helper.gpg" beside the
// program when not set.
std::filesystem::path GetSignatureKeyFile();
// [Settings] InstallerProgram: the package installer ("/usr/bin/dpkg").
std::string GetInstallerProgram();
// [Settings] ElevationProgram: runs the installer as the administrator
// ("/usr/bin/pkexec").
std::string GetElevationProgram();
// [Settings] UpdatePageUrl: the maker's phone software page.
std::string GetUpdatePageUrl();
