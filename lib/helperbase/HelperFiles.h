#pragma once

// Where the helper programs (service, tray agent, updater) keep their
// files. The installed defaults ("CorvaHelperConfig.ini", the routing
// engine "RoutingEngine.wpx", the language file "lang.xml") stay read-only
// beside the programs; what a user's helper programs write goes to that
// user's folders: the first write of a settings change or an updated file
// makes the user's own copy, which the programs read from then on; the
// device list is the user's alone; the log lies in the user's state
// folder and the updater's downloads in the user's cache folder.

#include "platform/fs/user_files.h"

#include <filesystem>

namespace HelperFiles
{
// The installed file and the user's copy of each.
platform::fs::CUserCopy Settings();
platform::fs::CUserCopy RoutingEngine();
platform::fs::CUserCopy Language();

// "RegisteredDeviceList.txt" in the user's data folder.
std::filesystem::path RegisteredDeviceList();
// "CorvaHelper.log" in the user's state folder.
std::filesystem::path Log();
// The updater's downloads, in the user's cache folder ("downloads", made
// private when missing); empty when it cannot be made.
std::filesystem::path Downloads();
} // namespace HelperFiles
