// The phone locale request: the time-zone table against the system's zone
// database, and the request's query.

#include "helper/service/LocaleSetting.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>
#include <regex>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace
{
// The tz-database zone the CLDR gives a Windows zone (ICU's table), or the
// zone the test names for Windows names the CLDR no longer lists.
std::string ReferenceZone(const std::string& windowsName)
{
    // ICU is asked first; this list is consulted only when ICU gives no zone for the name.
    static const std::map<std::string, std::string> kRetired = {
        {"Armenian Standard Time", "Asia/Yerevan"},
        {"Kamchatka Standard Time", "Asia/Kamchatka"},
        {"Mexico Standard Time", "America/Mexico_City"},
        {"Mexico Standard Time 2", "America/Mazatlan"},
        {"Mid-Atlantic Standard Time", "Etc/GMT+2"},
        {"Jerusalem Standard Time", "Asia/Jerusalem"},
        {"Malay Peninsula Standard Time", "Asia/Singapore"},
    };
    // This ICU's CLDR still names Chihuahua, which left UTC-7 in 2022.
    if (windowsName == "Mountain Standard Time (Mexico)")
    {
        return "America/Mazatlan";
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString id;
    // "001" is the CLDR's world region, so the name resolves to its default zone rather than to
    // one of a particular country. A name that ICU does not know leaves id empty without an error
    // status, hence the length check beside the status check.
    icu::TimeZone::getIDForWindowsID(icu::UnicodeString::fromUTF8(windowsName), "001", id, status);
    std::string zone;
    if (U_SUCCESS(status) && id.length() > 0)
    {
        id.toUTF8String(zone);
        return zone;
    }
    const auto retired = kRetired.find(windowsName);
    // The empty string tells the caller that no reference exists, and the test stops on it.
    return retired == kRetired.end() ? "" : retired->second;
}

TEST(LocaleSetting, EveryMappedZoneHasTheOffsetsOfItsWindowsZone)
{
    std::string pairs;
    for (const auto& [windowsName, zone] : CLocaleSetting::TimeZoneTable())
    {
        const std::string reference = ReferenceZone(windowsName);
        // Stops before an empty zone name can reach the script, where ZoneInfo could not load it.
        ASSERT_FALSE(reference.empty()) << windowsName;
        pairs += windowsName + "|" + zone + "|" + reference + "\n";
    }
    // Winter and summer offsets of both zones, by Python's zoneinfo.
    const auto result = corvana::testing::RunForOutput({"/usr/bin/python3", "-B", "-c", R"(
import sys
from datetime import datetime
from zoneinfo import ZoneInfo
for line in sys.stdin.read().splitlines():
    name, ours, ref = line.split('|')
    offsets = lambda z: [datetime(2025, m, 15, 12, tzinfo=ZoneInfo(z)).utcoffset() for m in (1, 7)]
    if offsets(ours) != offsets(ref):
        print(name, ours, offsets(ours), ref, offsets(ref))
)"},
                                                       corvana::testing::ProgramInput::Text(pairs));
    // The script prints only zones whose January or July offset differs, so empty output means
    // that every pair agrees.
    EXPECT_EQ(result.OrFailed(), "");
    // The loop above cannot notice an entry that has gone missing, so the size is pinned as well.
    EXPECT_EQ(CLocaleSetting::TimeZoneTable().size(), 101u);
}

TEST(LocaleSetting, KnownNamesMapAndUnknownOnesGiveChicago)
{
    EXPECT_EQ(CLocaleSetting::JavaTimeZoneOf("Jerusalem Standard Time"), "Asia/Jerusalem");
    EXPECT_EQ(CLocaleSetting::JavaTimeZoneOf("UTC"), "UTC");
    // Etc zones carry the POSIX sign, which is inverted: two hours behind UTC is written GMT+2.
    EXPECT_EQ(CLocaleSetting::JavaTimeZoneOf("UTC-02"), "Etc/GMT+2");
    EXPECT_EQ(CLocaleSetting::JavaTimeZoneOf("Westeuropäische Normalzeit"), "America/Chicago");
}

TEST(LocaleSetting, TheRequestCarriesEveryValuePercentEncoded)
{
    corvana::testing::ScopedRoot root;
    setenv("LANG", "de_AT.UTF-8", 1);
    setenv("TZ", "Europe/Vienna", 1);
    // LC_ALL and LC_MESSAGES take precedence over LANG, so they have to go for the LANG value
    // above to decide the locale.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("CORVANA_PORTAL_PORT");
    EXPECT_EQ(CLocaleSetting::GetLocale(), "de_AT");
    const std::string url = CLocaleSetting::BuildLocaleURL("192.168.16.2");
    // The clock is set to Vienna, yet the request names Berlin, which keeps the same offsets. The
    // colons of the time must arrive as %3A and the slash of the zone as %2F; the value of n
    // depends on the machine, so only its characters are checked, and it may be empty.
    EXPECT_TRUE(std::regex_match(
        url,
        std::regex(
            R"(http://192\.168\.16\.2:8080/device/corvaconnect/ics\?c=5&l=de_AT)"
            R"(&utc=\d{4}-\d\d-\d\dT\d\d%3A\d\d%3A\d\d&tz=Europe%2FBerlin&n=[A-Za-z0-9._~%-]*)")))
        << url;
    unsetenv("TZ");
    unsetenv("LANG");
}
} // namespace
