#include "app/shell/main/DelayTimeout.h"

#include "app/ui/support/FolderHelpers.h"
#include "platform/base/format.h"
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

// Whether the character cannot stand as itself at that place of a key:
// it would end the key or the line, make the line a comment or a section,
// or be trimmed away; "%" is the escape itself.
bool NeedsEscape(std::u16string_view serial, std::size_t at)
{
    const char16_t ch = serial[at];
    const bool edge = at == 0 || at + 1 == serial.size();
    return ch == u'=' || ch == u'%' || ch < 0x20 || ch == 0x7F ||
           (at == 0 && (ch == u';' || ch == u'[')) || (edge && (ch == u' ' || ch == u'\t'));
}

// The serial's key in the file, one to one: a serial that can stand as a
// key is its own key; any other has each such character as "%XX". Keys of
// the second kind always hold "%" and those of the first never do.
std::u16string KeyOf(std::u16string_view serial)
{
    bool plain = true;
    for (std::size_t at = 0; at < serial.size(); ++at)
    {
        plain = plain && !NeedsEscape(serial, at);
    }
    if (plain)
    {
        return std::u16string(serial);
    }
    std::u16string key;
    for (std::size_t at = 0; at < serial.size(); ++at)
    {
        if (NeedsEscape(serial, at))
        {
            key += platform::base::Format(u"%%%02X", static_cast<unsigned>(serial[at]));
        }
        else
        {
            key += serial[at];
        }
    }
    return key;
}

UINT SeenValue(const DelayFiles& files, const std::u16string& serial)
{
    return platform::config::GetPrivateProfileInt(u"IMEI", KeyOf(serial).c_str(), 0,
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
    return platform::config::WritePrivateProfileString(u"IMEI", KeyOf(serial).c_str(), u"2",
                                                       Wide(files.delayTimeout).c_str()) != FALSE;
}
