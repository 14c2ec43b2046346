#pragma once

// Telling the phone the PC's local time and time zone: a GET of
// "http://<address>:8080/device/corvaconnect?c=5&utc=...&tz=..." tried as
// often as the caller allows, with pauses after a failed try (short) and
// after each attempt (long).

#include "lib/agentclients/portal/Pixpost.h"

#include <chrono>
#include <string>

namespace Pixpost
{
struct PixpostTryPauses
{
    std::chrono::milliseconds retry{2000};
    std::chrono::milliseconds attempt{10000};
};

// The URL of one try, from the local time and the zone's Windows name.
std::u16string TimeInfoUrl(const std::u16string& address);
// 1 when a try succeeded; 0 after every try failed, and at once for an
// empty address or a negative count.
std::int32_t SendInitInfo(const WCHAR* address, std::int32_t attempts, std::int32_t retries,
                          const PixpostTryPauses& pauses);
} // namespace Pixpost
