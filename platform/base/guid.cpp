/*
 * Writes GUIDs as braced text, reads that text back and makes random GUIDs. Each direction has one
 * implementation for both character widths: formatting runs in narrow text and is then widened,
 * while parsing is a template that walks the input against a fixed pattern. Text that does not
 * match gives an empty optional, but a failing random source ends the process.
 */
#include "platform/base/guid.h"

#include "platform/base/format.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>

namespace platform::base
{
namespace
{
constexpr char kPattern[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
constexpr std::size_t kLength = sizeof(kPattern) - 1;

int HexValue(char32_t c)
{
    if (c >= '0' && c <= '9')
    {
        return static_cast<int>(c - '0');
    }
    if (c >= 'a' && c <= 'f')
    {
        return static_cast<int>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F')
    {
        return static_cast<int>(c - 'A' + 10);
    }
    return -1;
}

template <typename Ch>
std::optional<GUID> Parse(std::basic_string_view<Ch> text)
{
    if (text.size() != kLength)
    {
        return std::nullopt;
    }
    BYTE bytes[16];
    std::size_t nibble = 0;
    // The pattern drives the walk: an X takes a hexadecimal digit, any other character must match
    // exactly. Its 32 X's fill all 16 bytes.
    for (std::size_t i = 0; i < kLength; ++i)
    {
        if (kPattern[i] != 'X')
        {
            if (text[i] != Ch(kPattern[i]))
            {
                return std::nullopt;
            }
            continue;
        }
        int value = HexValue(static_cast<char32_t>(text[i]));
        if (value < 0)
        {
            return std::nullopt;
        }
        BYTE& b = bytes[nibble / 2];
        // The high digit comes first: for "7F" the byte becomes 0x07, then (0x07 << 4) | 0xF =
        // 0x7F.
        b = static_cast<BYTE>(nibble % 2 ? (b << 4) | value : value);
        ++nibble;
    }
    GUID guid;
    // The text shows these fields as numbers, most significant byte first, so they are built by
    // shifts; a plain copy would swap their bytes on a little-endian machine.
    guid.Data1 =
        (DWORD(bytes[0]) << 24) | (DWORD(bytes[1]) << 16) | (DWORD(bytes[2]) << 8) | bytes[3];
    guid.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
    std::memcpy(guid.Data4, bytes + 8, 8);
    return guid;
}
} // namespace

std::string GuidToUtf8(const GUID& g)
{
    return Format("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                  g.Data4[6], g.Data4[7]);
}

std::u16string GuidToString(const GUID& guid)
{
    std::string text = GuidToUtf8(guid);
    // Widening unit by unit is enough because the text is pure ASCII.
    return std::u16string(text.begin(), text.end());
}

std::optional<GUID> ParseGuid(std::u16string_view text)
{
    return Parse(text);
}

std::optional<GUID> ParseGuid(std::string_view text)
{
    return Parse(text);
}

GUID CreateGuid()
{
    BYTE bytes[16];
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what it has.
    while (got < sizeof(bytes))
    {
        ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n > 0)
        {
            got += static_cast<std::size_t>(n);
        }
        else if (errno != EINTR)
        {
            std::abort(); // no random source: never hand out a predictable GUID
        }
    }
    GUID guid;
    std::memcpy(&guid, bytes, sizeof(guid));
    // The top four bits hold the version: 0xABCD becomes 0x4BCD. The next line sets the variant in
    // the top two bits, so 0xFF becomes 0xBF.
    guid.Data3 = static_cast<WORD>((guid.Data3 & 0x0FFF) | 0x4000);
    guid.Data4[0] = static_cast<BYTE>((guid.Data4[0] & 0x3F) | 0x80);
    return guid;
}
} // namespace platform::base
