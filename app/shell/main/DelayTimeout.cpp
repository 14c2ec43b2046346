#include "app/shell/main/DelayTimeout.h"

#include "app/ui/support/FolderHelpers.h"
#include "platform/base/text.h"
#include "platform/config/profile.h"

namespace
{
constexpr int kFirstConnectionSeconds = 120;
constexpr int kDefaultSeconds = 15;
constexpr INT kSeen = 2;

std::u16string Wide(const std::filesystem::path& path)
{
    return platform::base::Utf8ToUtf16(path.string());
}

UINT SeenValue(const DelayFiles& files, const std::u16string& serial)
{
    return platform::config::GetPrivateProfileInt(u"IMEI", serial.c_str(), 0,
                                                  Wide(files.delayTimeout).c_str());
}
} // namespace

DelayFiles ProgramDelayFiles()
{
    DelayFiles files;
    WCHAR folder[MAX_PATH] = {};
    if (CreateZoriDataFolder(folder))
    {
        files.delayTimeout =
            std::filesystem::path(platform::base::Utf16ToUtf8(folder)) / "DelayTimeout.ini";
    }
    if (GetModuleDir(folder))
    {
        files.phoneIcons =
            std::filesystem::path(platform::base::Utf16ToUtf8(folder)) / "PhoneIcon.ini";
    }
    return files;
}

int DeviceDelayTimeoutSeconds(const DelayFiles& files, const std::u16string& serial,
                              const std::u16string& entry, bool* firstConnection)
{
    *firstConnection = false;
    if (serial.empty() || files.delayTimeout.empty())
    {
        return kDefaultSeconds;
    }
    if (SeenValue(files, serial) < static_cast<UINT>(kSeen))
    {
        *firstConnection = true;
        return kFirstConnectionSeconds;
    }
    std::error_code ec;
    if (!entry.empty() && !files.phoneIcons.empty() &&
        std::filesystem::exists(files.phoneIcons, ec))
    {
        const INT delay = static_cast<INT>(platform::config::GetPrivateProfileInt(
            entry.c_str(), u"Delay", 0, Wide(files.phoneIcons).c_str()));
        if (delay > 0)
        {
            return delay;
        }
    }
    return kDefaultSeconds;
}

bool MarkDeviceSeen(const DelayFiles& files, const std::u16string& serial)
{
    if (serial.empty() || files.delayTimeout.empty())
    {
        return false;
    }
    if (SeenValue(files, serial) >= static_cast<UINT>(kSeen))
    {
        return true;
    }
    return platform::config::WritePrivateProfileString(u"IMEI", serial.c_str(), u"2",
                                                       Wide(files.delayTimeout).c_str()) != FALSE;
}
