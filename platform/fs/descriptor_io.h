#pragma once

// Writing to an open file descriptor: every byte, however the kernel splits it.

#include "platform/base/export.h"

#include <string_view>

CORVANA_PLATFORM_API_BEGIN

namespace platform::fs
{
// Writes all of the bytes, going on after short writes and interrupts;
// false with errno set when a write fails.
bool WriteWhole(int fd, std::string_view bytes);
} // namespace platform::fs
CORVANA_PLATFORM_API_END
