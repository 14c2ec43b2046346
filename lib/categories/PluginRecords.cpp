/*
 * Turns the texts that plug-ins exchange into numbers, flags and view records. ReadPluginMedia
 * asks for one property after another through a single work buffer and parses each text before the
 * next request overwrites it. ParseNumber does the strict parsing under both the split decimal
 * numbers and the hexadecimal ids.
 */
#include "lib/categories/PluginRecords.h"

#include "lib/categories/BufferText.h"
#include "lib/categories/PluginLibrary.h"
#include "platform/base/case.h"
#include "platform/base/text.h"

#include <charconv>

namespace
{
constexpr std::size_t kHalfDigits = 20;

struct FlagSuffix
{
    const char16_t* pszSuffix;
    DWORD dwFlags;
};
// The suffixes are lower case because DevicePlaylistFlags lowers the name before it compares.
constexpr FlagSuffix kFlagSuffixes[] = {{u"itunes", 2}, {u"wmp", 4}, {u"podcast", 8}};

// Succeeds only when the whole text is one number in range: "12x" and an empty text both fail.
template <typename Number>
bool ParseNumber(std::u16string_view text, int base, Number* out)
{
    // A collection's read parses a few numbers for each of its items: the
    // digits of one go through a buffer on the stack, a longer text
    // (leading zeros) through one on the heap.
    char shortText[64];
    std::string longText;
    char* ascii = shortText;
    if (text.size() > sizeof shortText)
    {
        longText.resize(text.size());
        ascii = longText.data();
    }
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // Checked before narrowing: U+0131 would otherwise be cut to 0x31 and read as the digit 1.
        if (text[i] > 0x7F)
        {
            return false;
        }
        ascii[i] = static_cast<char>(text[i]);
    }
    const auto [end, error] = std::from_chars(ascii, ascii + text.size(), *out, base);
    return error == std::errc() && end == ascii + text.size() && !text.empty();
}

} // namespace

DWORD DevicePlaylistFlags(std::u16string_view pluginName)
{
    const std::u16string name = platform::base::ToLowerAscii(pluginName);
    for (const FlagSuffix& entry : kFlagSuffixes)
    {
        if (name.ends_with(entry.pszSuffix))
        {
            return entry.dwFlags;
        }
    }
    return 0;
}

std::u16string JoinPluginName(std::u16string_view first, std::u16string_view second)
{
    std::u16string joined = first.empty() ? std::u16string(second)
                                          : std::u16string(first) + u"+" + std::u16string(second);
    if (joined.size() >= MAX_PATH)
    {
        // Leaves room for the terminator in a MAX_PATH buffer.
        joined.resize(MAX_PATH - 1);
    }
    return joined;
}

UINT64 ParseSplitNumber(std::u16string_view text)
{
    // Plug-ins print each half as a signed 32-bit number, so a half with
    // its top bit set comes as a negative one.
    INT64 high = 0;
    INT64 low = 0;
    if (text.size() < kHalfDigits || !ParseNumber(text.substr(0, kHalfDigits), 10, &high) ||
        !ParseNumber(text.substr(kHalfDigits), 10, &low))
    {
        return 0;
    }
    // The masks drop the sign extension. High 1 and low -1 give 0x1FFFFFFFF; without the mask the
    // low half would set all the upper bits.
    return ((static_cast<UINT64>(high) & 0xFFFFFFFFu) << 32) |
           (static_cast<UINT64>(low) & 0xFFFFFFFFu);
}

// No "0x" prefix is accepted: "1F" gives 31, while "0x1F" stops at the x and fails.
bool ParseHexID(std::u16string_view text, UINT64* id)
{
    return ParseNumber(text, 16, id);
}

bool ReadPluginMedia(CPluginLibrary& plugin, UINT64 collection, int index, bool readMark,
                     std::u16string& buffer, PluginMediaRecord& out)
{
    auto property = [&](INT32 id)
    {
        // Emptied first, so a call that writes nothing cannot leave the previous property's text
        // to be read.
        buffer[0] = 0;
        return PLUGIN_CALL(plugin, GetMediaPropertyByIndex, plugin.Instance(), collection, index,
                           id, buffer.data())
                   .value_or(E_FAIL) == 0;
    };
    out = PluginMediaRecord();
    if (!property(1))
    {
        return false;
    }
    out.record.strPath = TextIn(buffer);
    INT64 mark = 0;
    out.bMarked = readMark && property(6) && ParseNumber(TextIn(buffer), 10, &mark) && mark != 0;
    if (property(4))
    {
        out.record.ullModified = ParseSplitNumber(TextIn(buffer));
    }
    if (property(5))
    {
        out.record.ullSize = ParseSplitNumber(TextIn(buffer));
    }
    if (property(0))
    {
        out.record.strName = TextIn(buffer);
    }
    // A missing or unreadable id falls back to the item's index.
    if (!property(7) || !ParseHexID(TextIn(buffer), &out.ullItemID))
    {
        out.ullItemID = static_cast<UINT64>(index);
    }
    // A plug-in that threw in a later property has been unloaded by then, so the partly read item
    // is refused.
    return plugin.IsLoaded();
}
