/*
 * Converts persistent ids between hexadecimal text and two signed 32-bit halves; the formatted
 * text always parses back to the same id.
 */
#include "tools/itunes/PersistentId.h"

#include "platform/base/format.h"

#include <cstdint>

std::optional<PersistentId> ParsePersistentId(std::u16string_view text)
{
    // Sixteen digits of four bits fill the 64-bit value exactly, so the shift below never pushes a
    // digit out.
    if (text.empty() || text.size() > 16)
    {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char16_t c : text)
    {
        unsigned digit = 0;
        if (c >= u'0' && c <= u'9')
        {
            digit = c - u'0';
        }
        else if (c >= u'a' && c <= u'f')
        {
            digit = c - u'a' + 10;
        }
        else if (c >= u'A' && c <= u'F')
        {
            digit = c - u'A' + 10;
        }
        else
        {
            return std::nullopt;
        }
        value = value << 4 | digit;
    }
    // "00000A1B0000FF02" gives high 0xA1B and low 0xFF02.
    return PersistentId{static_cast<LONG>(static_cast<std::uint32_t>(value >> 32)),
                        static_cast<LONG>(static_cast<std::uint32_t>(value))};
}

std::u16string FormatPersistentId(PersistentId id)
{
    return platform::base::Format(u"%08lX%08lX", id.high, id.low);
}
