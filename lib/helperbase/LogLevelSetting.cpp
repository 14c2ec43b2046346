/*
 * Reads the log level's text from the settings file and, as a separate step left to the caller,
 * turns such a text into a mask through a fixed table.
 */
#include "lib/helperbase/LogLevelSetting.h"

#include "lib/helperbase/HelperFiles.h"
#include "platform/config/profile.h"

#include <utility>

namespace
{
// The texts are matched letter for letter, not parsed as numbers: "0xffffffff" in lower case or
// "0x1" finds no entry and gets kDefaultMask.
constexpr std::pair<std::string_view, DWORD> kLevelMasks[] = {
    {"0x00000001", 0x01}, {"0x00000002", 0x02}, {"0x00000003", 0x03},       {"0x00000004", 0x04},
    {"0x00000008", 0x08}, {"0x00000009", 0x09}, {"0x00000010", 0x10},       {"0x00000020", 0x20},
    {"0x00000040", 0x40}, {"0x00000080", 0x80}, {"0xFFFFFFFF", 0xFFFFFFFF},
};
constexpr DWORD kDefaultMask = 0x01;
} // namespace

DWORD LevelMaskFromText(std::string_view text)
{
    for (const auto& [known, mask] : kLevelMasks)
    {
        if (known == text)
        {
            return mask;
        }
    }
    return kDefaultMask;
}

std::string ReadLogLevelSetting()
{
    // The helper programs read their settings into 260-character buffers.
    char szValue[MAX_PATH] = {};
    const std::string strFile = HelperFiles::Settings().ReadPath().string();
    platform::config::GetPrivateProfileString("LOGSETTINGS", "LogLevel", "", szValue, MAX_PATH,
                                              strFile.c_str());
    return szValue;
}
