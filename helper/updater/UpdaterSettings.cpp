#include "helper/updater/UpdaterSettings.h"

#include "lib/helperbase/HelperFiles.h"
#include "platform/config/profile.h"
#include "platform/fs/paths.h"

namespace
{
constexpr const char* kSettings = "Settings";

std::string SettingOr(const char* pszKey, const char* pszDefault)
{
    std::string value = ReadSettingString(kSettings, pszKey, GetConfigIniPath());
    return value.empty() ? pszDefault : value;
}
} // namespace

std::filesystem::path GetConfigIniPath()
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

std::string GetProxyServer()
{
    return ReadSettingString(kSettings, "ProxyServer", GetConfigIniPath());
}

std::string GetLogLevelSetting()
{
    return ReadSettingString("LOGSETTINGS", "LogLevel", GetConfigIniPath());
}

std::filesystem::path GetSignatureKeyFile()
{
    const std::string value = ReadSettingString(kSettings, "SignatureKeyFile", GetConfigIniPath());
    return value.empty() ? platform::fs::ProgramFolder() / "corvana-helper.gpg"
                         : std::filesystem::path(value);
}

std::string GetInstallerProgram()
{
    return SettingOr("InstallerProgram", "/usr/bin/dpkg");
}

std::string GetElevationProgram()
{
    return SettingOr("ElevationProgram", "/usr/bin/pkexec");
}

std::string GetUpdatePageUrl()
{
    return SettingOr("UpdatePageUrl", "https://www.corvana.com/support/phone-software");
}
