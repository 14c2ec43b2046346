#pragma once

// The phone locale request: the PC's language, the UTC time, the PC's time
// zone as a tz-database name and the account name, in one GET to the
// phone's web server. Every value is percent-encoded into the query.

#include <map>
#include <string>

class CLocaleSetting
{
public:
    static std::string BuildLocaleURL(const std::string& address);
    // language "_" country of the session's locale ("_" alone when unknown).
    static std::string GetLocale();
    // "YYYY-MM-DDTHH:MM:SS" of the current UTC time.
    static std::string GetUTCTime();
    // The tz-database zone of the PC's Windows zone name; "America/Chicago"
    // for a name the table does not know.
    static std::string GetJavaTimeZone();
    static std::string JavaTimeZoneOf(const std::string& windowsName);
    static std::string GetAccountName();

    // Windows standard zone name -> tz-database zone.
    static std::map<std::string, std::string> TimeZoneTable();
};
