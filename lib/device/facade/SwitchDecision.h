#pragma once

// What decides a mode switch: the session's product-id lists and the
// interfaces "modeswitch.ini" says a product offers in each configuration.

#include "platform/base/wintypes.h"

#include <cstdint>
#include <string_view>

namespace Portprobe
{
// A USB id in hexadecimal (up to 8 digits, no prefix, read up to the first
// character that is not a digit); 0 for an empty or longer text.
std::uint32_t ReadHexId(std::u16string_view text);
// Whether the list ("2d71;2d73;..." : every id, the last one too, whether or
// not a ";" follows it) names the id.
bool ListNamesId(std::u16string_view list, std::uint32_t id);
// Whether an INI value ("18,19") names the interface number as a whole
// number: "2" is not in "20" nor in "28".
bool OffersInterface(std::u16string_view value, std::u16string_view number);

struct SwitchDecision
{
    bool bKnown = false;  // the product has a key in [AUTO_SWITCH]
    bool bNeeded = false; // its value lacks the target's interface
};
// Reads [AUTO_SWITCH] of the INI file for the product and target mode.
SwitchDecision DecideSwitch(const char16_t* iniFile, std::uint32_t productId,
                            std::int32_t targetMode);
} // namespace Portprobe
