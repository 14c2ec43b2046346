#include "platform/base/time_zone.h"

#include "platform/base/text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace platform::base
{
namespace
{
// kZoneNames: every zone name ICU knows (aliases included) with the Windows
// name of its zone, sorted by name; taken from ICU when the library is built.
#include "zone_names.inc"

// The IANA name of the zone the C library's local time uses.
std::u16string ProcessZoneId()
{
    if (const char* tz = std::getenv("TZ"); tz && *tz)
    {
        std::string name = tz[0] == ':' ? tz + 1 : tz;
        // A path to a zone file names the zone by its place below zoneinfo.
        const std::size_t below = name.find("zoneinfo/");
        if (below != std::string::npos)
        {
            name = name.substr(below + 9);
        }
        return Utf8ToUtf16(name);
    }
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink("/etc/localtime", error);
    const std::string text = target.string();
    const std::size_t below = text.find("zoneinfo/");
    if (!error && below != std::string::npos)
    {
        return Utf8ToUtf16(text.substr(below + 9));
    }
    return u"UTC";
}
} // namespace

std::u16string GetTimeZoneStandardName()
{
    const std::u16string zone = ProcessZoneId();
    const std::string name = Utf16ToUtf8(zone);
    const ZoneName* end = std::end(kZoneNames);
    const ZoneName* found = std::lower_bound(std::begin(kZoneNames), end, name,
                                             [](const ZoneName& z, const std::string& n)
                                             { return std::strcmp(z.zone, n.c_str()) < 0; });
    if (found == end || name != found->zone)
    {
        return zone;
    }
    return Utf8ToUtf16(found->windows);
}
} // namespace platform::base
