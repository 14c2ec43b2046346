#include "helper/service/ServiceSettings.h"

#include "lib/helperbase/HelperFiles.h"
#include "platform/config/profile.h"

namespace
{
constexpr const char* kSettings = "Settings";

bool IsFlag(const std::string& text)
{
    return text.find('1') != std::string::npos;
}
} // namespace

std::filesystem::path GetSettingsPath()
{
    return HelperFiles::Settings().ReadPath();
}

std::string ReadSettingString(const char* pszSection, const char* pszKey,
                              const std::filesystem::path& file)
{
    char szValue[MAX_PATH] = {};
    platform::config::GetPrivateProfileString(pszSection, pszKey, "", szValue, MAX_PATH,
                                              file.string().c_str());
    return szValue;
}

bool WriteSettingString(const char* pszSection, const char* pszKey, const std::string& value)
{
    const auto file = HelperFiles::Settings().WritePath();
    return file && platform::config::WritePrivateProfileString(pszSection, pszKey, value.c_str(),
                                                               file->string().c_str()) != FALSE;
}

bool IsFirstTimeStartup()
{
    return IsFlag(ReadSettingString(kSettings, "FirstTimeStartup", GetSettingsPath()));
}

bool SetFirstTimeStartup(bool bValue)
{
    return WriteSettingString(kSettings, "FirstTimeStartup", bValue ? "1" : "0");
}

bool IsFirstTimeStartup4TS()
{
    return IsFlag(ReadSettingString(kSettings, "FirstTimeStartup4TS", GetSettingsPath()));
}

bool SetFirstTimeStartup4TS(bool bValue)
{
    return WriteSettingString(kSettings, "FirstTimeStartup4TS", bValue ? "1" : "0");
}

std::string GetProxyServer()
{
    return ReadSettingString(kSettings, "ProxyServer", GetSettingsPath());
}

bool SetProxyServer(const std::string& name)
{
    return name.empty() || WriteSettingString(kSettings, "ProxyServer", name);
}

std::string GetLogLevelText()
{
    return ReadSettingString("LOGSETTINGS", "LogLevel", GetSettingsPath());
}
