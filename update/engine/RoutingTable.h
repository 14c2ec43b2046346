#pragma once

// "RoutingTable.xml" beside the engine library: which phones the engine
// supports (by their two identification texts) and the update dialogs'
// pixel sizes. Read afresh for every question; a missing or unreadable
// file supports no phone and gives no size.

#include <filesystem>
#include <string>

namespace Firmlift
{
std::filesystem::path GetRoutingTablePath();
std::string ReadRoutingValue(const std::string& expression);
[[nodiscard]] bool IsDeviceSupported(const char* first, const char* second);
// A layout value of the dialogs ("Dialog", "width", ...), from the branch
// of the system the dialogs run on ("non_XP" on this system).
[[nodiscard]] bool GetDialogSizeConfig(const std::string& element, const std::string& key,
                                       int* out);
} // namespace Firmlift
