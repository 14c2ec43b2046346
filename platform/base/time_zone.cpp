#include "platform/base/time_zone.h"

#include "platform/base/text.h"

#include <cstdlib>
#include <filesystem>
#include <unicode/ucal.h>

namespace platform::base
{
namespace
{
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
    UErrorCode status = U_ZERO_ERROR;
    UChar canonical[128];
    const int32_t canonicalLength = ucal_getCanonicalTimeZoneID(
        zone.c_str(), static_cast<int32_t>(zone.size()), canonical, 128, nullptr, &status);
    const UChar* id = U_SUCCESS(status) ? canonical : zone.c_str();
    const int32_t idLength =
        U_SUCCESS(status) ? canonicalLength : static_cast<int32_t>(zone.size());
    status = U_ZERO_ERROR;
    UChar windows[128];
    const int32_t length = ucal_getWindowsTimeZoneID(id, idLength, windows, 128, &status);
    if (U_FAILURE(status) || length <= 0)
    {
        return zone;
    }
    return std::u16string(windows, static_cast<std::size_t>(length));
}
} // namespace platform::base
