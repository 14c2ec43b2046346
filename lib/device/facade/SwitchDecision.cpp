/*
 * Finds out from an INI section whether a product must change its USB mode before a target mode
 * can work. DecideSwitch walks the key names of [AUTO_SWITCH], takes the first one that ReadHexId
 * turns into the product's id, and has OffersInterface search that key's value for the number
 * InterfaceOf gives the target mode. ListNamesId uses the same id parsing for semicolon lists.
 * Nothing is kept between calls.
 */
#include "lib/device/facade/SwitchDecision.h"

#include "lib/device/facade/Portprobe.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/config/profile.h"

#include <vector>

namespace Portprobe
{
namespace
{
constexpr DWORD kKeyNamesChars = 5120;
constexpr DWORD kValueChars = 512;

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
    {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f')
    {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F')
    {
        return c - u'A' + 10;
    }
    return -1;
}

// The interface number a target mode looks for; empty: it never needs a switch.
std::u16string_view InterfaceOf(std::int32_t targetMode)
{
    switch (targetMode)
    {
    case DA_MODE_MASS_STORAGE:
        return u"18";
    case DA_MODE_MTP:
        return u"19";
    case DA_MODE_COMPOSITE:
    case DA_MODE_NETWORK:
        return u"2";
    default:
        return {};
    }
}
} // namespace

std::uint32_t ReadHexId(std::u16string_view text)
{
    // Eight hex digits fill 32 bits exactly, so this limit keeps id * 16 below from overflowing.
    if (text.empty() || text.size() > 8)
    {
        return 0;
    }
    std::uint32_t id = 0;
    for (char16_t c : text)
    {
        const int digit = HexDigit(c);
        if (digit < 0)
        {
            break;
        }
        id = id * 16 + static_cast<std::uint32_t>(digit);
    }
    return id;
}

bool ListNamesId(std::u16string_view list, std::uint32_t id)
{
    while (!list.empty())
    {
        const std::size_t end = list.find(u';');
        const std::u16string_view piece = list.substr(0, end);
        // An empty piece would read as 0, so skipping it keeps "2d71;;" from naming id 0.
        if (!piece.empty() && ReadHexId(piece) == id)
        {
            return true;
        }
        if (end == std::u16string_view::npos)
        {
            break;
        }
        list.remove_prefix(end + 1);
    }
    return false;
}

bool OffersInterface(std::u16string_view value, std::u16string_view number)
{
    std::size_t start = 0;
    while (start < value.size())
    {
        while (start < value.size() && (value[start] < u'0' || value[start] > u'9'))
        {
            ++start;
        }
        // Each run of digits is compared whole: in "18,19" a search for "19" rejects "18", skips
        // the comma and matches the second run.
        std::size_t end = start;
        while (end < value.size() && value[end] >= u'0' && value[end] <= u'9')
        {
            ++end;
        }
        if (end > start && value.substr(start, end - start) == number)
        {
            return true;
        }
        start = end;
    }
    return false;
}

SwitchDecision DecideSwitch(const char16_t* iniFile, std::uint32_t productId,
                            std::int32_t targetMode)
{
    SwitchDecision decision;
    std::vector<char16_t> keys(kKeyNamesChars, u'\0');
    // A null key name asks for all the key names, each ended by a null and the list by one more,
    // which is what stops the loop below.
    platform::config::GetPrivateProfileString(u"AUTO_SWITCH", nullptr, u"", keys.data(),
                                              kKeyNamesChars, iniFile);
    for (const char16_t* key = keys.data(); *key;
         key += std::char_traits<char16_t>::length(key) + 1)
    {
        // Comparing numbers rather than text lets "2D71" and "2d71" both match 0x2d71.
        if (ReadHexId(key) != productId)
        {
            continue;
        }
        char16_t value[kValueChars] = {};
        platform::config::GetPrivateProfileString(u"AUTO_SWITCH", key, u"", value, kValueChars,
                                                  iniFile);
        decision.bKnown = true;
        const std::u16string_view number = InterfaceOf(targetMode);
        // A mode without an interface number leaves bNeeded false although the product is known.
        decision.bNeeded = !number.empty() && !OffersInterface(value, number);
        return decision;
    }
    DA_WriteLog(0, u"unsupported device(id): %x", productId);
    return decision;
}
} // namespace Portprobe
