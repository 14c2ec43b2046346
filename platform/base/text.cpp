/*
 * Converts between UTF-8 and UTF-16 one code point at a time, with a shortcut for runs of ASCII.
 * The public converters choose a Bad policy as a template argument and end up in ToUtf16 or
 * WriteUtf8, which copy the leading ASCII and then loop: decode, apply the policy on failure,
 * append. A failed decode consumes exactly one byte or unit, and the policies rest on that, since
 * one bad unit then gives one replacement or one escape.
 */
#include "platform/base/text.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace platform::base
{
namespace
{
constexpr char32_t kReplacement = 0xFFFD;
constexpr char16_t kEscapeBase = 0xDC00; // + the byte, for bytes 0x80 to 0xFF

// What a converter does with input it cannot decode.
enum class Bad
{
    Refuse,
    Replace,
    // Keeps the byte as a lone surrogate: 0xE9 becomes 0xDCE9, and WriteUtf8 subtracts the base
    // again.
    Escape,
};

// Decodes one code point from UTF-8 at text[pos]; returns false when the
// sequence is malformed (pos then moves past the first byte only).
bool DecodeUtf8(std::string_view text, std::size_t& pos, char32_t& cp)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    if (lead < 0x80)
    {
        cp = lead;
        ++pos;
        return true;
    }
    int extra;
    // The smallest value that needs this length; a smaller result is an overlong form.
    char32_t min;
    if ((lead & 0xE0) == 0xC0)
    {
        extra = 1;
        cp = lead & 0x1F;
        min = 0x80;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        extra = 2;
        cp = lead & 0x0F;
        min = 0x800;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        extra = 3;
        cp = lead & 0x07;
        min = 0x10000;
    }
    else
    {
        // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot start a sequence.
        ++pos;
        return false;
    }
    // Tested first so that the loop cannot read past the end. With E2 82 as the last bytes, 2 are
    // left and extra is 2, so the sequence is truncated.
    if (text.size() - pos <= static_cast<std::size_t>(extra))
    {
        ++pos;
        return false;
    }
    for (int i = 1; i <= extra; ++i)
    {
        unsigned char c = byte(pos + i);
        if ((c & 0xC0) != 0x80)
        {
            // Only the lead is given up, so the byte that broke the sequence is decoded afresh: in
            // C3 41 the letter A survives.
            ++pos;
            return false;
        }
        // C3 A9 leaves 0x03 from the lead, then (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (c & 0x3F);
    }
    // C0 80 yields 0, below its minimum of 0x80. Encoded surrogates are refused too, so a valid
    // sequence never decodes to a unit that looks like an escape.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    {
        ++pos;
        return false;
    }
    pos += extra + 1;
    return true;
}

// Decodes one code point from UTF-16; false for a lone surrogate.
bool DecodeUtf16(std::u16string_view text, std::size_t& pos, char32_t& cp)
{
    // Consumed before it is judged, so after a failure the following unit still gets its own turn.
    char16_t unit = text[pos++];
    if (unit < 0xD800 || unit > 0xDFFF)
    {
        cp = unit;
        return true;
    }
    // pos is at the next unit by now, so the bound has to be tested before that unit is read.
    if (unit >= 0xDC00 || pos >= text.size() || text[pos] < 0xDC00 || text[pos] > 0xDFFF)
    {
        return false;
    }
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[pos++] - 0xDC00);
    return true;
}

void AppendUtf16(std::u16string& out, char32_t cp)
{
    // An escape such as 0xDCE9 also takes this branch and is stored as a single unit.
    if (cp < 0x10000)
    {
        out.push_back(static_cast<char16_t>(cp));
        return;
    }
    // At most 20 bits are left, ten for each surrogate.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80)
    {
        out.push_back(static_cast<char>(cp));
    }
    else if (cp < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else if (cp < 0x10000)
    {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// How many units the text begins with that are ASCII: those convert one
// for one, without decoding (paths and names mostly are ASCII whole). Eight
// bytes are looked at together while they can be.
template <typename Ch>
std::size_t AsciiPrefix(std::basic_string_view<Ch> text)
{
    // A set bit means that some unit is 0x80 or more; the 16-bit mask tests bits 7 to 15 of each
    // unit.
    constexpr std::uint64_t kHighBits =
        sizeof(Ch) == 1 ? 0x8080808080808080ULL : 0xFF80FF80FF80FF80ULL;
    constexpr std::size_t kPerWord = sizeof(std::uint64_t) / sizeof(Ch);
    std::size_t n = 0;
    for (std::uint64_t word = 0; n + kPerWord <= text.size(); n += kPerWord)
    {
        // Copied because the text need not be aligned for a 64-bit read.
        std::memcpy(&word, text.data() + n, sizeof(word));
        if ((word & kHighBits) != 0)
        {
            break;
        }
    }
    // Finds the exact end inside the word that stopped the loop, and covers a tail shorter than a
    // word. Where char is signed, 0xC3 would be negative and pass as ASCII without the cast.
    while (n < text.size() && static_cast<std::make_unsigned_t<Ch>>(text[n]) < 0x80)
    {
        ++n;
    }
    return n;
}

// Appends ASCII units one for one.
template <typename To, typename From>
void AppendAscii(std::basic_string<To>& out, std::basic_string_view<From> ascii)
{
    const std::size_t at = out.size();
    out.resize(at + ascii.size());
    // Taken after the resize, which may move the buffer.
    To* to = out.data() + at;
    const From* from = ascii.data();
    for (std::size_t i = 0; i < ascii.size(); ++i)
    {
        to[i] = static_cast<To>(from[i]);
    }
}

template <Bad Handling>
std::optional<std::u16string> ToUtf16(std::string_view utf8)
{
    std::u16string out;
    // Enough for any input: one to three bytes give one unit, four give two, and a bad byte gives
    // one.
    out.reserve(utf8.size());
    const std::size_t ascii = AsciiPrefix(utf8);
    AppendAscii(out, utf8.substr(0, ascii));
    for (std::size_t pos = ascii; pos < utf8.size();)
    {
        char32_t cp;
        const std::size_t start = pos;
        if (!DecodeUtf8(utf8, pos, cp))
        {
            if constexpr (Handling == Bad::Refuse)
            {
                return std::nullopt;
            }
            // Only bytes from 0x80 up can fail to decode, so escapes lie in 0xDC80 to 0xDCFF.
            cp = Handling == Bad::Escape ? kEscapeBase + static_cast<unsigned char>(utf8[start])
                                         : kReplacement;
        }
        AppendUtf16(out, cp);
    }
    return out;
}

// The UTF-8 form appended to `out`; false, with `out` partly written, for
// a bad unit that is refused. Runs of ASCII between other characters are
// copied whole too (a path with one accented letter is mostly ASCII).
template <Bad Handling>
bool WriteUtf8(std::u16string_view utf16, std::string& out)
{
    const std::size_t ascii = AsciiPrefix(utf16);
    // One unit takes three bytes at most; a surrogate pair takes four for its two units.
    out.reserve(out.size() + ascii + (utf16.size() - ascii) * 3);
    AppendAscii(out, utf16.substr(0, ascii));
    for (std::size_t pos = ascii; pos < utf16.size();)
    {
        char32_t cp;
        const std::size_t start = pos;
        if (!DecodeUtf16(utf16, pos, cp))
        {
            if constexpr (Handling == Bad::Refuse)
            {
                return false;
            }
            const char16_t unit = utf16[start];
            // Only units that the escaping direction can produce turn back into bytes; a lone
            // 0xDC41 becomes U+FFFD, not the letter A.
            if (Handling == Bad::Escape && unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF)
            {
                // Written raw, since AppendUtf8 would encode 0xE9 as the two bytes C3 A9.
                out.push_back(static_cast<char>(unit - kEscapeBase));
                continue;
            }
            cp = kReplacement;
        }
        AppendUtf8(out, cp);
        const std::u16string_view rest = utf16.substr(pos);
        const std::size_t run = AsciiPrefix(rest);
        AppendAscii(out, rest.substr(0, run));
        pos += run;
    }
    return true;
}

template <Bad Handling>
std::optional<std::string> ToUtf8(std::u16string_view utf16)
{
    std::string out;
    if (!WriteUtf8<Handling>(utf16, out))
    {
        return std::nullopt;
    }
    return out;
}
} // namespace

std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view utf8)
{
    return ToUtf16<Bad::Refuse>(utf8);
}

std::optional<std::string> Utf16ToUtf8Strict(std::u16string_view utf16)
{
    return ToUtf8<Bad::Refuse>(utf16);
}

bool Utf16ToUtf8StrictInto(std::u16string_view utf16, std::string& out)
{
    // WriteUtf8 appends, so earlier text must go first.
    out.clear();
    return WriteUtf8<Bad::Refuse>(utf16, out);
}

std::u16string Utf8ToUtf16(std::string_view utf8)
{
    // Only Bad::Refuse can yield an empty optional, so the dereference here and in the other
    // lenient and escaping converters has a value.
    return *ToUtf16<Bad::Replace>(utf8);
}

std::string Utf16ToUtf8(std::u16string_view utf16)
{
    return *ToUtf8<Bad::Replace>(utf16);
}

void Utf16ToUtf8Into(std::u16string_view utf16, std::string& out)
{
    // The result is true whatever the input, because Replace has no failing path.
    WriteUtf8<Bad::Replace>(utf16, out);
}

std::u16string Utf8ToUtf16Escaped(std::string_view utf8)
{
    return *ToUtf16<Bad::Escape>(utf8);
}

std::string Utf16ToUtf8Escaped(std::u16string_view utf16)
{
    return *ToUtf8<Bad::Escape>(utf16);
}

std::size_t WideLength(const char16_t* text)
{
    return text ? std::char_traits<char16_t>::length(text) : 0;
}
} // namespace platform::base
