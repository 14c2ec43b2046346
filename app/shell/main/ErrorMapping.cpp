/*
 * Turns an error's source, code and detail into a message text, and a phone model into the id of
 * its picture. For errors, FindErrorMessage picks a string id from fixed tables, and
 * GetErrorMessage loads that string and fills in the phone's name where the message takes it. For
 * pictures, SupportedDeviceEntry turns the model into its supported-list entry, and PhonePictureId
 * looks that entry up in an ini file. Nothing here reports failure as an error: texts stay as the
 * caller set them, and pictures fall back to the default.
 */
#include "app/shell/main/ErrorMapping.h"

#include "app/settings/ProfileMgt.h"
#include "app/ui/support/Placeholders.h"
#include "app/ui/support/ResModule.h"
#include "platform/base/text.h"
#include "platform/config/profile.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace
{
using Entry = std::pair<INT32, UINT>;

// Each pair is an error code and the id of its string.
constexpr Entry kCommon[] = {{1, 357}, {2, 358}, {3, 402}, {4, 359}, {5, 360}};
constexpr Entry kPCTransfer[] = {{12949, 361}, {12950, 362}, {12951, 363}, {12952, 403},
                                 {12953, 365}, {12954, 364}, {12955, 366}, {12956, 367},
                                 {12957, 369}, {12958, 368}, {12959, 401}, {12960, 400}};
// Ids may recur across tables: 0x7007 shares 358 with common code 2, and 0x701E shares 368 with
// transfer code 12958. Disk full is not listed, because its text depends on the detail too.
constexpr Entry kDeviceTransfer[] = {
    {0x7001, 370}, {0x7003, 372}, {0x7004, 373}, {0x7005, 374}, {0x7006, 375}, {0x7007, 358},
    {0x7009, 376}, {0x700B, 377}, {0x700C, 378}, {0x700D, 379}, {0x700E, 380}, {0x7011, 382},
    {0x7012, 383}, {0x7013, 384}, {0x7014, 386}, {0x7017, 385}, {0x7018, 387}, {0x701B, 388},
    {0x701C, 389}, {0x701D, 390}, {0x701E, 368}, {0x7020, 392}, {0x7021, 393}, {0x7022, 395},
    {0x7024, 394}, {0x7027, 396}};
constexpr INT32 kDiskFullCode = 0x700F;
constexpr std::size_t kDeviceNameChars = 128;
constexpr std::size_t kMessageChars = 1024;

// A linear search that returns the first match, so the tables need no sorting, but a code entered
// twice would only ever give its first id.
template <std::size_t N>
std::optional<UINT> Find(const Entry (&table)[N], INT32 code)
{
    const auto* found = std::find_if(std::begin(table), std::end(table),
                                     [code](const Entry& entry) { return entry.first == code; });
    return found == std::end(table) ? std::nullopt : std::optional<UINT>(found->second);
}
} // namespace

// No value means there is no message for this combination. The flag in the result says whether the
// string is to be formatted with the phone's name.
std::optional<ErrorMessageId> FindErrorMessage(INT32 source, INT32 code, INT32 detail)
{
    switch (source)
    {
    case enumErrorSource_Common:
        if (const auto id = Find(kCommon, code))
        {
            return ErrorMessageId{*id, false};
        }
        return std::nullopt;
    case enumErrorSource_PCTransfer:
        if (const auto id = Find(kPCTransfer, code))
        {
            return ErrorMessageId{*id, false};
        }
        return std::nullopt;
    case enumErrorSource_DeviceTransfer:
        if (code == kDiskFullCode)
        {
            // Detail 3 or 5 gives 365, the string PC transfer code 12953 uses as well; 2 or 4
            // gives 381. Other details have no message.
            if (detail == 3 || detail == 5)
            {
                return ErrorMessageId{365, true};
            }
            if (detail == 2 || detail == 4)
            {
                return ErrorMessageId{381, true};
            }
            return std::nullopt;
        }
        if (const auto id = Find(kDeviceTransfer, code))
        {
            // Of this table, only 0x7011 (string 382) and 0x701B (string 388) take the phone's
            // name.
            return ErrorMessageId{*id, code == 0x7011 || code == 0x701B};
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Whenever no message can be made, *text is left untouched, so callers put their fallback text
// there first.
void GetErrorMessage(CResModule* resources, INT32 source, INT32 code, INT32 detail,
                     const std::u16string& deviceName, std::u16string* text)
{
    const std::optional<ErrorMessageId> message = FindErrorMessage(source, code, detail);
    if (!message || text == nullptr)
    {
        return;
    }
    const std::optional<std::u16string> loaded = LoadWholeString(resources, message->id);
    if (!loaded || loaded->empty())
    {
        return;
    }
    if (!message->withDeviceName)
    {
        *text = *loaded;
        return;
    }
    // A damaged string's own conversions never read what was not passed; a
    // message that does not name the phone (one the PC side shares) is
    // taken as it is.
    auto formatted = FormatResourceText(*loaded, {deviceName.substr(0, kDeviceNameChars)});
    if (!formatted)
    {
        formatted = FormatResourceText(*loaded, {});
    }
    if (formatted)
    {
        // Cuts the message to at most 1023 characters; the min keeps resize from padding a shorter
        // one.
        formatted->resize(std::min(formatted->size(), kMessageChars - 1));
        *text = *formatted;
    }
}

// Result 3, for example, loads string 402. A result without an entry, or a string that cannot be
// loaded, leaves the general sentence set here.
std::u16string SyncResultStatus(CResModule* resources, INT32 result)
{
    std::u16string text = u"The sync ended with an error.";
    GetErrorMessage(resources, enumErrorSource_Common, result, 0, {}, &text);
    return text;
}

// The default picture stands for an empty entry, a missing file and an entry the file does not
// list. The error_code overload keeps a failed file check from throwing.
UINT PhonePictureId(const std::filesystem::path& phoneIconIni, const std::u16string& entry)
{
    std::error_code ec;
    if (entry.empty() || !std::filesystem::is_regular_file(phoneIconIni, ec))
    {
        return kDefaultPhonePicture;
    }
    return platform::config::GetPrivateProfileInt(
        u"Mapping", entry.substr(0, 128).c_str(), static_cast<INT>(kDefaultPhonePicture),
        platform::base::Utf8ToUtf16(phoneIconIni.string()).c_str());
}

// Empty means the model is not supported. The buffer starts zeroed, so it reads as an empty string
// if nothing is written to it.
std::u16string SupportedDeviceEntry(const std::u16string& model)
{
    WCHAR entry[128] = {};
    if (model.empty() || !CProfileMgt::GetInstance()->IsSupportedDevice(model.c_str(), entry))
    {
        return {};
    }
    return entry;
}

// An unsupported model becomes an empty entry and so ends with the default picture, without the
// ini file being read.
UINT PhonePictureIdForModel(const std::filesystem::path& phoneIconIni, const std::u16string& model)
{
    return PhonePictureId(phoneIconIni, SupportedDeviceEntry(model));
}
