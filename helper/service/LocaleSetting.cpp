/*
 * Collects the PC's locale, UTC time, time zone and account name and builds the URL that carries
 * them to the phone's web server. BuildLocaleURL is the entry point: it calls the four getters,
 * encodes each result and appends it as a query parameter. Nothing is sent from here and no state
 * is kept between calls, so each URL reflects the environment, clock and account at that moment. A
 * getter that finds nothing returns a fallback or an empty string, and the URL is built all the
 * same.
 */
#include "helper/service/LocaleSetting.h"

#include "helper/service/ServiceLog.h"
#include "helper/service/UtilityHttpWeb.h"
#include "platform/base/percent_encoding.h"
#include "platform/base/text.h"
#include "platform/base/time_zone.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pwd.h>
#include <unistd.h>

namespace
{
// The marks a query value keeps unescaped (RFC 3986's unreserved ones).
constexpr std::string_view kUnreserved = "-._~";

// Values need this before they join the query: a raw "&" in an account name would start a new
// parameter. The "/" of a zone name becomes "%2F", while the "_" of "en_US" stays as it is.
std::string Encode(const std::string& value)
{
    return platform::base::PercentEncode(value, kUnreserved);
}
} // namespace

// Keys have to equal the Windows standard name character for character, including periods and
// brackets, as JavaTimeZoneOf looks them up exactly. Several names may share a zone (both "Israel
// Standard Time" and "Jerusalem Standard Time" give "Asia/Jerusalem"), so the table cannot be read
// backwards. A key can occur once only; a second entry for the same name would lose one of the two
// zones.
std::map<std::string, std::string> CLocaleSetting::TimeZoneTable()
{
    // The "Etc/GMT" zones carry POSIX signs: UTC-02 is "Etc/GMT+2".
    return {
        {"Afghanistan Standard Time", "Asia/Kabul"},
        {"Alaskan Standard Time", "US/Alaska"},
        {"Arab Standard Time", "Asia/Kuwait"},
        {"Arabian Standard Time", "Asia/Dubai"},
        {"Arabic Standard Time", "Asia/Baghdad"},
        {"Argentina Standard Time", "America/Argentina/Buenos_Aires"},
        {"Armenian Standard Time", "Asia/Yerevan"},
        {"Atlantic Standard Time", "Canada/Atlantic"},
        {"AUS Central Standard Time", "Australia/Darwin"},
        {"AUS Eastern Standard Time", "Australia/Sydney"},
        {"Azerbaijan Standard Time", "Asia/Baku"},
        {"Azores Standard Time", "Atlantic/Azores"},
        {"Bangladesh Standard Time", "Asia/Dhaka"},
        {"Canada Central Standard Time", "America/Regina"},
        {"Cape Verde Standard Time", "Atlantic/Cape_Verde"},
        {"Caucasus Standard Time", "Asia/Yerevan"},
        {"Cen. Australia Standard Time", "Australia/Adelaide"},
        {"Central America Standard Time", "America/Guatemala"},
        {"Central Asia Standard Time", "Asia/Almaty"},
        {"Central Brazilian Standard Time", "America/Cuiaba"},
        {"Central Europe Standard Time", "Europe/Belgrade"},
        {"Central European Standard Time", "Europe/Warsaw"},
        {"Central Pacific Standard Time", "Asia/Magadan"},
        {"Central Standard Time", "America/Chicago"},
        {"Central Standard Time (Mexico)", "America/Mexico_City"},
        {"China Standard Time", "Asia/Shanghai"},
        {"Dateline Standard Time", "Etc/GMT+12"},
        {"E. Africa Standard Time", "Africa/Nairobi"},
        {"E. Australia Standard Time", "Australia/Brisbane"},
        {"E. Europe Standard Time", "Europe/Chisinau"},
        {"E. South America Standard Time", "Brazil/East"},
        {"Eastern Standard Time", "America/New_York"},
        {"Egypt Standard Time", "Africa/Cairo"},
        {"Ekaterinburg Standard Time", "Asia/Yekaterinburg"},
        {"Fiji Standard Time", "Pacific/Fiji"},
        {"FLE Standard Time", "Europe/Helsinki"},
        {"Georgian Standard Time", "Asia/Tbilisi"},
        {"GMT Standard Time", "Europe/London"},
        {"Greenland Standard Time", "America/Godthab"},
        {"Greenwich Standard Time", "Atlantic/Reykjavik"},
        {"GTB Standard Time", "Europe/Bucharest"},
        {"Hawaiian Standard Time", "US/Hawaii"},
        {"India Standard Time", "Asia/Calcutta"},
        {"Iran Standard Time", "Asia/Tehran"},
        {"Israel Standard Time", "Asia/Jerusalem"},
        {"Jordan Standard Time", "Asia/Amman"},
        {"Kamchatka Standard Time", "Asia/Kamchatka"},
        {"Korea Standard Time", "Asia/Seoul"},
        {"Mauritius Standard Time", "Indian/Mauritius"},
        {"Mexico Standard Time", "America/Mexico_City"},
        {"Mexico Standard Time 2", "America/Mazatlan"},
        {"Mid-Atlantic Standard Time", "Atlantic/South_Georgia"},
        {"Middle East Standard Time", "Asia/Beirut"},
        {"Montevideo Standard Time", "America/Montevideo"},
        {"Morocco Standard Time", "Africa/Casablanca"},
        {"Mountain Standard Time", "America/Denver"},
        {"Mountain Standard Time (Mexico)", "America/Mazatlan"},
        {"Myanmar Standard Time", "Asia/Rangoon"},
        {"N. Central Asia Standard Time", "Asia/Novosibirsk"},
        {"Namibia Standard Time", "Africa/Windhoek"},
        {"Nepal Standard Time", "Asia/Katmandu"},
        {"New Zealand Standard Time", "Pacific/Auckland"},
        {"Newfoundland Standard Time", "Canada/Newfoundland"},
        {"North Asia East Standard Time", "Asia/Irkutsk"},
        {"North Asia Standard Time", "Asia/Krasnoyarsk"},
        {"Pacific SA Standard Time", "America/Santiago"},
        {"Pacific Standard Time", "US/Pacific"},
        {"Pacific Standard Time (Mexico)", "Mexico/BajaNorte"},
        {"Pakistan Standard Time", "Asia/Karachi"},
        {"Paraguay Standard Time", "America/Asuncion"},
        {"Romance Standard Time", "Europe/Paris"},
        {"Russian Standard Time", "Europe/Moscow"},
        {"SA Eastern Standard Time", "America/Cayenne"},
        {"SA Pacific Standard Time", "America/Bogota"},
        {"SA Western Standard Time", "America/Manaus"},
        {"Samoa Standard Time", "Pacific/Apia"},
        {"SE Asia Standard Time", "Asia/Bangkok"},
        {"Singapore Standard Time", "Asia/Singapore"},
        {"South Africa Standard Time", "Africa/Harare"},
        {"Sri Lanka Standard Time", "Asia/Colombo"},
        {"Taipei Standard Time", "Asia/Taipei"},
        {"Tasmania Standard Time", "Australia/Hobart"},
        {"Tokyo Standard Time", "Asia/Tokyo"},
        {"Tonga Standard Time", "Pacific/Tongatapu"},
        {"Ulaanbaatar Standard Time", "Asia/Ulaanbaatar"},
        {"US Eastern Standard Time", "US/East-Indiana"},
        {"US Mountain Standard Time", "US/Arizona"},
        {"UTC", "UTC"},
        {"UTC+12", "Etc/GMT-12"},
        {"UTC-02", "Etc/GMT+2"},
        {"UTC-11", "Etc/GMT+11"},
        {"Venezuela Standard Time", "America/Caracas"},
        {"Vladivostok Standard Time", "Asia/Vladivostok"},
        {"W. Australia Standard Time", "Australia/Perth"},
        {"W. Central Africa Standard Time", "Africa/Algiers"},
        {"W. Europe Standard Time", "Europe/Berlin"},
        {"West Asia Standard Time", "Asia/Tashkent"},
        {"West Pacific Standard Time", "Pacific/Guam"},
        {"Yakutsk Standard Time", "Asia/Yakutsk"},
        {"Jerusalem Standard Time", "Asia/Jerusalem"},
        {"Malay Peninsula Standard Time", "Asia/Singapore"},
    };
}

// The lookup is case-sensitive: "Pacific Standard Time" gives "US/Pacific", whereas "pacific
// standard time" falls back to "America/Chicago". The table is built anew on each call and the
// zone is returned as a copy, so nothing refers to the local map afterwards.
std::string CLocaleSetting::JavaTimeZoneOf(const std::string& windowsName)
{
    const std::map<std::string, std::string> table = TimeZoneTable();
    const auto found = table.find(windowsName);
    return found == table.end() ? "America/Chicago" : found->second;
}

// The zone name arrives as UTF-16, while the table's keys are narrow strings, so it is converted
// before the lookup. The log line keeps the name as received, which shows what to add to the table
// when the fallback was taken.
std::string CLocaleSetting::GetJavaTimeZone()
{
    const std::string name = platform::base::Utf16ToUtf8(platform::base::GetTimeZoneStandardName());
    LogInfo("CLocaleSetting::GetJavaTimeZone") << "Timezone from Window [" << name.c_str() << "]";
    return JavaTimeZoneOf(name);
}

std::string CLocaleSetting::GetLocale()
{
    std::string value;
    // The order matters: LC_ALL overrides LC_MESSAGES, which overrides LANG, as in POSIX. A
    // variable that is set but empty counts as unset and the next one is tried.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        if (const char* text = std::getenv(name); text && *text)
        {
            value = text;
            break;
        }
    }
    // "en_US.UTF-8@euro": the language before "_", the country up to "." or "@".
    const std::size_t end = value.find_first_of(".@");
    // With no "." or "@" in the value, end is npos and substr keeps the whole text, so "de_DE"
    // passes unchanged.
    value = value.substr(0, end);
    const std::size_t separator = value.find('_');
    const std::string language = value.substr(0, separator);
    // Without a "_" the country stays empty: "fr" gives language "fr" and the result "fr_". The
    // npos test is needed because npos + 1 wraps to 0 and would return the language again as the
    // country.
    const std::string country = separator == std::string::npos ? "" : value.substr(separator + 1);
    // "C" and "POSIX" name no language, so they give the same "_" as an environment with none of
    // the three variables set. "C.UTF-8" ends up here too, its suffix having been cut off above.
    if (language == "C" || language == "POSIX")
    {
        return "_";
    }
    return language + "_" + country;
}

std::string CLocaleSetting::GetUTCTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[96];
    // tm_year counts from 1900 and tm_mon from 0, so 100 and 11 are written as 2000 and 12. The
    // text carries no zone mark; the parameter name "utc" tells the receiver.
    std::snprintf(text, sizeof text, "%4d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string CLocaleSetting::GetAccountName()
{
    // getpwuid returns a pointer to storage that a later call may overwrite, so the name is copied
    // into the returned string at once. The account is that of the process's real user id; a user
    // without an entry gives an empty name.
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_name ? entry->pw_name : "";
}

std::string CLocaleSetting::BuildLocaleURL(const std::string& address)
{
    // The "c", "l", "utc", "tz" and "n" keys are literal text and are not encoded; only the values
    // pass through Encode.
    return PhoneServerUrl(address, "/device/corvaconnect/ics?c=5&l=" + Encode(GetLocale()) +
                                       "&utc=" + Encode(GetUTCTime()) +
                                       "&tz=" + Encode(GetJavaTimeZone()) +
                                       "&n=" + Encode(GetAccountName()));
}
