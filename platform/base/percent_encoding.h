#pragma once

// Percent-encoding of bytes, as URLs and the freedesktop ".trashinfo" files
// carry text: letters and digits stay, so do the marks the caller names,
// every other byte becomes "%XX" in upper-case hex.

#include "platform/base/export.h"

#include <string>
#include <string_view>

CORVANA_PLATFORM_API_BEGIN

namespace platform::base
{
std::string PercentEncode(std::string_view bytes, std::string_view keptMarks = {});
} // namespace platform::base

CORVANA_PLATFORM_API_END
