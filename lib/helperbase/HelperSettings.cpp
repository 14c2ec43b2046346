/*
 * Reads and writes single INI values. Each call asks HelperFiles for the path again and keeps
 * nothing between calls, so a read after the first write can find the user's copy that this write
 * made.
 */
#include "lib/helperbase/HelperSettings.h"

#include "lib/helperbase/HelperFiles.h"
#include "platform/config/profile.h"

std::string ReadSettingString(const char* pszSection, const char* pszKey,
                              const std::filesystem::path& file)
{
    char szValue[MAX_PATH] = {};
    // The empty default makes a missing key and a key with an empty value look the same to the
    // caller.
    platform::config::GetPrivateProfileString(pszSection, pszKey, "", szValue, MAX_PATH,
                                              file.string().c_str());
    return szValue;
}

namespace HelperSettings
{
std::filesystem::path ReadPath()
{
    return HelperFiles::Settings().ReadPath();
}

std::string Read(const char* pszSection, const char* pszKey)
{
    return ReadSettingString(pszSection, pszKey, ReadPath());
}

std::string ReadInstalled(const char* pszSection, const char* pszKey)
{
    return ReadSettingString(pszSection, pszKey, HelperFiles::Settings().Installed());
}

bool Write(const char* pszSection, const char* pszKey, const std::string& value)
{
    const auto file = HelperFiles::Settings().WritePath();
    return file && platform::config::WritePrivateProfileString(pszSection, pszKey, value.c_str(),
                                                               file->string().c_str()) != FALSE;
}
} // namespace HelperSettings
