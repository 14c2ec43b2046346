#pragma once

// The Windows name of the process's time zone, as GetTimeZoneInformation
// gives it in StandardName (for example "W. Europe Standard Time"): the
// zone of TZ (or of /etc/localtime when TZ is unset) mapped to its Windows
// name by the CLDR's table, as ICU gives it when the library is built. A
// zone without a Windows name keeps its own ("Etc/Unknown" style names
// included).

#include "platform/base/export.h"

#include <string>

CORVANA_PLATFORM_API_BEGIN

namespace platform::base
{
std::u16string GetTimeZoneStandardName();
} // namespace platform::base

CORVANA_PLATFORM_API_END
