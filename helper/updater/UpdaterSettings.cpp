#include "helper/updater/UpdaterSettings.h"

#include "platform/fs/paths.h"

namespace
{
constexpr const char* kSettings = "Settings";

std::string SettingOr(const char* pszKey, const char* pszDefault)
{
    std::string value = HelperSettings::Read(kSettings, pszKey);
    return value.empty() ? pszDefault : value;
}
} // namespace

std::string GetProxyServer()
{
    return HelperSettings::Read(kSettings, "ProxyServer");
}

std::string GetLogLevelSetting()
{
    return HelperSettings::Read("LOGSETTINGS", "LogLevel");
}

std::filesystem::path GetSignatureKeyFile()
{
    const std::string value = HelperSettings::Read(kSettings, "SignatureKeyFile");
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
