#pragma once

// Which generation of the operating system the monitor runs on, in the
// numbers GetVersionEx gives. Only the oldest generation needs the disk and
// volume listen plug-ins; this system answers as the newest one, whose
// device watch reports every interface as it comes and goes. Tests choose
// another generation to run the plug-ins.

#include <cstdint>

namespace Plugwatch
{
struct OsVersionInfo
{
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint8_t productType = 0; // 1 workstation
};

// False when the version cannot be had.
using OsVersionQuery = bool (*)(OsVersionInfo* out);

bool QueryOsVersion(OsVersionInfo* out);
// For tests; null restores QueryOsVersion.
void SetOsVersionQuery(OsVersionQuery query);

// Whether the disk and volume listen plug-ins are needed (logged).
bool CheckOSVersion();
} // namespace Plugwatch
