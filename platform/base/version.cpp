/*
 * Compares dotted version texts part by part and pads their parts. NextPart cuts both inputs at
 * the dots, CompareDottedVersions lets the first differing part decide, and the rule settles what
 * happens to parts that are not plain numbers.
 */
#include "platform/base/version.h"

#include <algorithm>

namespace platform::base
{
namespace
{
// An empty part, as in 1..2, does not count as a number.
bool AllDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string_view LeadingDigits(std::string_view part)
{
    // A part of blanks alone gives npos, which min turns into the full length. A part such as 12b3
    // yields 12.
    part.remove_prefix(std::min(part.find_first_not_of(" \t"), part.size()));
    return part.substr(0, std::min(part.find_first_not_of("0123456789"), part.size()));
}

// Digits by value: leading zeros dropped, then the longer is larger.
int CompareNumbers(std::string_view left, std::string_view right)
{
    // Nothing is converted to an integer, so no length overflows: 010 against 9 becomes 10 against
    // 9, and the longer wins. Empty and all-zero parts are equal.
    left.remove_prefix(std::min(left.find_first_not_of('0'), left.size()));
    right.remove_prefix(std::min(right.find_first_not_of('0'), right.size()));
    if (left.size() != right.size())
    {
        return left.size() < right.size() ? -1 : 1;
    }
    const int order = left.compare(right);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// The next part and the rest after its dot; an exhausted version gives "0".
std::string_view NextPart(std::string_view* rest, bool* exhausted)
{
    if (*exhausted)
    {
        // Makes 1.2 equal to 1.2.0.
        return "0";
    }
    const std::size_t dot = rest->find('.');
    const std::string_view part = rest->substr(0, dot);
    if (dot == std::string_view::npos)
    {
        *exhausted = true;
    }
    else
    {
        rest->remove_prefix(dot + 1);
    }
    return part;
}
} // namespace

std::optional<int> CompareDottedVersions(std::string_view a, std::string_view b, VersionText rule)
{
    bool aDone = false;
    bool bDone = false;
    while (!aDone || !bDone)
    {
        const std::string_view x = NextPart(&a, &aDone);
        const std::string_view y = NextPart(&b, &bDone);
        int order = 0;
        if (rule == VersionText::LeadingDigits)
        {
            order = CompareNumbers(LeadingDigits(x), LeadingDigits(y));
        }
        else if (AllDigits(x) && AllDigits(y))
        {
            order = CompareNumbers(x, y);
        }
        else if (rule == VersionText::NotComparable)
        {
            // Reached only if the earlier parts were equal: 2.x against 1.x is already decided by
            // 2 and 1.
            return std::nullopt;
        }
        else
        {
            const int text = x.compare(y);
            order = text < 0 ? -1 : (text > 0 ? 1 : 0);
        }
        if (order != 0)
        {
            return order;
        }
    }
    return 0;
}

std::string PadVersionParts(std::string_view version)
{
    std::string padded;
    bool exhausted = false;
    while (!exhausted)
    {
        const std::string_view part = NextPart(&version, &exhausted);
        // 1.2.10 becomes 01.02.10; an empty part stays empty.
        padded.append(part.size() == 1 ? "0" : "").append(part);
        if (!exhausted)
        {
            padded += '.';
        }
    }
    return padded;
}
} // namespace platform::base
