/*
 * Replaces the fixed placeholders in interface texts and fills "%s" texts without handing them to
 * a printf-style formatter. The buffer and length functions both go through ReplacePlaceholdersIn,
 * so the length reported matches the text before any cut.
 */
#include "app/ui/support/Placeholders.h"

#include "platform/base/format.h"

#include <array>
#include <string_view>

namespace
{
struct Placeholder
{
    std::u16string_view name;
    std::u16string_view replacement;
};

// Each entry gets its own pass over the whole text, including what earlier entries put in. No
// replacement here contains a placeholder name; a new entry should keep to that, or the order
// starts to matter.
constexpr std::array<Placeholder, 6> kPlaceholders{{
    {u"[CORVA_Q2_MARKET_NAME]", u"STRDX"},
    {u"[CORVA_COMMON_INSTALLER]", u"Pavonne"},
    {u"[STRIDEX_WEBSITE_URL]", u"www.stridex.example.com"},
    {u"[SAMPLE_EMAIL]", u"name@example.com"},
    {u"[WINDOWS_MEDIA_PLAYER]", u"Windows Media Player"},
    {u"[CORVANA_TESSALY_APPLICATION_NAME]", u"CORVANA TESSALY"},
}};
} // namespace

std::u16string ReplacePlaceholdersIn(std::u16string text)
{
    for (const Placeholder& placeholder : kPlaceholders)
    {
        std::size_t at = 0;
        while ((at = text.find(placeholder.name, at)) != std::u16string::npos)
        {
            text.replace(at, placeholder.name.size(), placeholder.replacement);
            // Continuing behind the inserted text keeps the loop finite even if a replacement
            // contained its own name.
            at += placeholder.replacement.size();
        }
    }
    return text;
}

bool ReplacePlaceholders(WCHAR* buffer, int bufferChars)
{
    if (!buffer || buffer[0] == 0)
    {
        return false;
    }
    std::u16string result = ReplacePlaceholdersIn(buffer);
    if (bufferChars > 0)
    {
        platform::base::CopyToBuffer(buffer, static_cast<std::size_t>(bufferChars), result);
    }
    return true;
}

int GetReplacedLength(const WCHAR* text)
{
    if (!text || text[0] == 0)
    {
        return 0;
    }
    return static_cast<int>(ReplacePlaceholdersIn(text).size());
}

std::optional<std::u16string> FormatResourceText(const std::u16string& format,
                                                 const std::vector<std::u16string>& arguments)
{
    std::u16string result;
    std::size_t used = 0;
    for (std::size_t i = 0; i < format.size(); ++i)
    {
        if (format[i] != u'%')
        {
            result += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == u'%')
        {
            result += u'%';
            ++i;
            continue;
        }
        // Refuses a lone "%" at the end, another conversion, or one "%s" too many: "%s of %s" with
        // one argument stops at the second.
        if (i + 1 >= format.size() || format[i + 1] != u's' || used >= arguments.size())
        {
            return std::nullopt;
        }
        result += arguments[used++];
        ++i;
    }
    // Arguments left over are refused as well.
    if (used != arguments.size())
    {
        return std::nullopt;
    }
    return result;
}
