/*
 * Percent-encodes and decodes text byte by byte in its UTF-8 form, and splits text at a separator.
 * Both encoders run through Encode and differ only in the marks they leave alone. StartsEscape
 * decides what counts as an escape for encoding and decoding alike, so both agree on a stray "%".
 */
#include "lib/common/UrlHelpers.h"

#include "platform/base/text.h"

#include <string_view>

namespace
{
constexpr std::string_view kComponentMarks = "$-_.+!*'(),";
// The "%" here matters only to NeedsUrlEscape; Encode settles that byte before it looks at the
// marks.
constexpr std::string_view kUriMarks = "$%-_.+!*'(),/:@;?&=|#";

bool IsAlnum(unsigned char b)
{
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
}
bool IsHex(unsigned char b)
{
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
}
// Only for bytes that passed IsHex. Setting bit 0x20 turns an upper-case letter into lower case,
// so "F" and "f" both give 15.
int HexValue(unsigned char b)
{
    return b <= '9' ? b - '0' : (b | 0x20) - 'a' + 10;
}

bool StartsEscape(std::string_view bytes, std::size_t at)
{
    return bytes[at] == '%' && at + 2 < bytes.size() &&
           IsHex(static_cast<unsigned char>(bytes[at + 1])) &&
           IsHex(static_cast<unsigned char>(bytes[at + 2]));
}

std::u16string Encode(const WCHAR* text, bool keepEscapes, std::string_view marks)
{
    if (text == nullptr)
    {
        return {};
    }
    constexpr char16_t kHex[] = u"0123456789ABCDEF";
    const std::string bytes = platform::base::Utf16ToUtf8(text);
    std::u16string out;
    out.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // For "%41%" with keepEscapes the first "%" stays and the last is escaped, giving
        // "%41%25"; without it the result is "%2541%25".
        const bool keep =
            b == '%' ? keepEscapes && StartsEscape(bytes, i)
                     : IsAlnum(b) || marks.find(static_cast<char>(b)) != std::string_view::npos;
        if (keep)
        {
            out += static_cast<char16_t>(b);
        }
        else
        {
            out += u'%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}
} // namespace

std::u16string UrlEncodeComponent(const WCHAR* text, bool keepEscapes)
{
    return Encode(text, keepEscapes, kComponentMarks);
}

std::u16string UrlEncodeUri(const WCHAR* text, bool keepEscapes)
{
    return Encode(text, keepEscapes, kUriMarks);
}

std::u16string UrlDecode(const WCHAR* text)
{
    if (text == nullptr)
    {
        return {};
    }
    const std::string bytes = platform::base::Utf16ToUtf8(text);
    std::string decoded;
    decoded.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        if (StartsEscape(bytes, i))
        {
            // Bytes are gathered first and converted together at the end, since one character may
            // span several escapes: "%C3%A9" is a single letter.
            decoded += static_cast<char>(HexValue(static_cast<unsigned char>(bytes[i + 1])) * 16 +
                                         HexValue(static_cast<unsigned char>(bytes[i + 2])));
            i += 2;
        }
        else
        {
            decoded += bytes[i];
        }
    }
    // Going through c_str() cuts the text at the first zero byte.
    return platform::base::Utf8ToUtf16(std::string_view(decoded.c_str()));
}

BOOL NeedsUrlEscape(BYTE byte)
{
    return IsAlnum(byte) || kUriMarks.find(static_cast<char>(byte)) != std::string_view::npos
               ? FALSE
               : TRUE;
}

// Only the first match counts: "a=b=c" split at "=" gives "a" and "b=c". The text must not lie
// inside before, which is written while the text is still being read.
BOOL SplitAtFirst(const WCHAR* separator, std::u16string& before, const WCHAR* text,
                  std::u16string& after)
{
    if (separator == nullptr || separator[0] == 0 || text == nullptr)
    {
        return FALSE;
    }
    const std::u16string_view whole(text, platform::base::WideLength(text));
    const std::size_t at = whole.find(separator);
    if (at == std::u16string_view::npos)
    {
        return FALSE;
    }
    before = whole.substr(0, at);
    after = whole.substr(at + platform::base::WideLength(separator));
    return TRUE;
}
