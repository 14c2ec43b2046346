#pragma once

// A local date and time as text in the forms of the process's time locale
// (LC_TIME, as setlocale set it): the locale's date form, and its time form
// without the seconds, as Windows' short date and short time forms give
// them to the user.

#include "platform/base/export.h"
#include "platform/base/time.h"

#include <string>
#include <string_view>

CORVANA_PLATFORM_API_BEGIN

namespace platform::base
{
std::u16string FormatShortDate(const SYSTEMTIME& time);
std::u16string FormatShortTime(const SYSTEMTIME& time);

// The time in a strftime form; empty for a record out of range.
std::u16string FormatTimeByForm(const SYSTEMTIME& time, const std::string& form);
// A strftime time form without its seconds field (and the separator before
// it); %T, %r and %X are written out first, %r as the 12-hour form given.
std::string TimeFormWithoutSeconds(std::string_view form, std::string_view twelveHourForm);
} // namespace platform::base
CORVANA_PLATFORM_API_END
