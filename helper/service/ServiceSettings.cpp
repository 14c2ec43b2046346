/*
 * Gives the service's settings typed access over HelperSettings; nothing is cached, so each getter
 * reads again.
 */
#include "helper/service/ServiceSettings.h"

namespace
{
constexpr const char* kSettings = "Settings";

bool IsFlag(const std::string& text)
{
    // "1" and "01" are true; "0", "true" and an empty text are false.
    return text.find('1') != std::string::npos;
}
} // namespace

bool IsFirstTimeStartup()
{
    return IsFlag(HelperSettings::Read(kSettings, "FirstTimeStartup"));
}

bool SetFirstTimeStartup(bool bValue)
{
    return WriteSettingString(kSettings, "FirstTimeStartup", bValue ? "1" : "0");
}

bool IsFirstTimeStartup4TS()
{
    return IsFlag(HelperSettings::Read(kSettings, "FirstTimeStartup4TS"));
}

bool SetFirstTimeStartup4TS(bool bValue)
{
    return WriteSettingString(kSettings, "FirstTimeStartup4TS", bValue ? "1" : "0");
}

std::string GetProxyServer()
{
    return HelperSettings::Read(kSettings, "ProxyServer");
}

bool SetProxyServer(const std::string& name)
{
    // An empty name writes nothing yet reports success, so the stored proxy stays; this call
    // cannot clear it.
    return name.empty() || WriteSettingString(kSettings, "ProxyServer", name);
}

std::string GetLogLevelText()
{
    return HelperSettings::Read("LOGSETTINGS", "LogLevel");
}
