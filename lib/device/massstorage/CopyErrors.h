#pragma once

#include "lib/device/DeviceTypes.h"

#include <string_view>

namespace Bulkvault
{
constexpr DWORD ERROR_REQUEST_ABORTED_CODE = 1235;

// The result code of a failed copy's Windows error. An error that may mean
// the phone went away (file not found, access denied) becomes 0x7011 when
// the device-side volume no longer answers.
[[nodiscard]] DeviceResult CopyErrorCode(DWORD error, std::u16string_view deviceSidePath);
// The Windows error a copy reports for an errno value.
DWORD CopyErrorFromErrno(int err);
} // namespace Bulkvault
