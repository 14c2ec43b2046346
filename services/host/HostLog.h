#pragma once

// The host's own log, "DeviceMonitorServer.log" in the user's state folder: UTF-16LE
// lines without byte-order mark, each the UTC time of day, the message and
// "\r\n". A line that cannot be written is lost; the host goes on.

#include <filesystem>
#include <string_view>

namespace Keeprun
{
std::filesystem::path HostLogPath();
void HostLog(std::u16string_view message);
} // namespace Keeprun
