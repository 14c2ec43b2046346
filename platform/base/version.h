#pragma once

// Dotted versions ("1.2.100") compare part by part as numbers, a missing part
// counting as 0: 1.3.0 is newer than 1.2.100 and 1.2 equals 1.2.0. Numbers
// compare by value whatever their length. What a part that is not a number
// means depends on where the version came from, so the caller says.

#include "platform/base/export.h"

#include <optional>
#include <string>
#include <string_view>

CORVANA_PLATFORM_API_BEGIN

namespace platform::base
{
enum class VersionText
{
    LeadingDigits,  // a part counts as its leading digits ("7b" is 7, "beta" is 0)
    ComparedAsText, // two parts that are not both numbers compare as text
    NotComparable,  // any part that is not a number makes the versions not comparable
};

// -1, 0 or 1 as a is older than, equal to or newer than b; nothing when a
// part is not a number under VersionText::NotComparable.
std::optional<int> CompareDottedVersions(std::string_view a, std::string_view b, VersionText rule);

// The version with a 0 before every part of one character, the way the
// drivers' and the helper's versions are written for the update server and
// their logs: "1.2.10" is "01.02.10". Other parts stay as they are.
std::string PadVersionParts(std::string_view version);
} // namespace platform::base
CORVANA_PLATFORM_API_END
