/*
 * Gives the updater its settings, one entry per function and read anew on each call, with a
 * default in place of an empty value where one is defined.
 */
#include "helper/updater/UpdaterSettings.h"

#include "platform/fs/paths.h"

namespace
{
constexpr const char* kSettings = "Settings";

// Only emptiness is tested; a value of a single blank is returned as it is.
std::string Or(std::string value, const char* pszDefault)
{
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
    const std::string value = HelperSettings::ReadInstalled(kSettings, "SignatureKeyFile");
    // A configured value is taken as written: a relative path does not get the program folder put
    // before it.
    return value.empty() ? platform::fs::ProgramFolder() / "corvana-helper.gpg"
                         : std::filesystem::path(value);
}

std::string GetInstallerProgram()
{
    return Or(HelperSettings::ReadInstalled(kSettings, "InstallerProgram"), "/usr/bin/dpkg");
}

std::string GetElevationProgram()
{
    return Or(HelperSettings::ReadInstalled(kSettings, "ElevationProgram"), "/usr/bin/pkexec");
}

std::string GetUpdatePageUrl()
{
    return Or(HelperSettings::Read(kSettings, "UpdatePageUrl"),
              "https://www.corvana.com/support/phone-software");
}
