/*
 * Turns an INI file's bytes into UTF-16 text and back. DecodeIni picks the form from a byte order
 * mark, or without one from a zero second byte, and notes form, mark and line ends in an
 * IniEncoding; a failed conversion gives nullopt. EncodeIni writes the form and mark that record
 * names but leaves line ends alone, so the text must already carry them.
 */
#include "platform/config/ini_encoding.h"

#include "platform/base/text.h"

namespace platform::config
{
namespace
{
std::optional<std::u16string> DecodeUtf16(std::string_view bytes, bool bigEndian)
{
    if (bytes.size() % 2 != 0)
    {
        return std::nullopt;
    }
    std::u16string text(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // For little endian 41 00, hi is byte 1 and lo byte 0, giving 0x0041. Without the unsigned
        // cast a byte such as 0xE9 could sign-extend into the upper half.
        auto hi = static_cast<unsigned char>(bytes[2 * i + (bigEndian ? 0 : 1)]);
        auto lo = static_cast<unsigned char>(bytes[2 * i + (bigEndian ? 1 : 0)]);
        text[i] = static_cast<char16_t>((hi << 8) | lo);
    }
    if (!base::Utf16ToUtf8Strict(text)) // refuses lone surrogates
    {
        return std::nullopt;
    }
    return text;
}

std::u16string_view DetectLineEnd(std::u16string_view text)
{
    // The first line end decides for the whole text; without one the answer is "\r\n".
    std::size_t lf = text.find(u'\n');
    if (lf == std::u16string_view::npos || (lf > 0 && text[lf - 1] == u'\r'))
    {
        return u"\r\n";
    }
    return u"\n";
}
} // namespace

std::optional<DecodedIni> DecodeIni(std::string_view bytes)
{
    DecodedIni decoded;
    IniEncoding& encoding = decoded.encoding;
    const auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    std::optional<std::u16string> text;
    if (starts("\xFF\xFE"))
    {
        encoding = {IniEncoding::Form::Utf16Le, true};
        text = DecodeUtf16(bytes.substr(2), false);
    }
    else if (starts("\xFE\xFF"))
    {
        encoding = {IniEncoding::Form::Utf16Be, true};
        text = DecodeUtf16(bytes.substr(2), true);
    }
    else if (starts("\xEF\xBB\xBF"))
    {
        encoding = {IniEncoding::Form::Utf8, true};
        text = base::Utf8ToUtf16Strict(bytes.substr(3));
    }
    else if (bytes.size() >= 2 && bytes[0] != '\0' && bytes[1] == '\0')
    {
        // An ASCII character such as '[' is 5B 00 in this form, so a text starting with one is
        // recognised without a mark.
        encoding = {IniEncoding::Form::Utf16Le, false};
        text = DecodeUtf16(bytes, false);
    }
    else
    {
        text = base::Utf8ToUtf16Strict(bytes);
    }
    if (!text)
    {
        return std::nullopt;
    }
    encoding.lineEnd = DetectLineEnd(*text);
    // An empty text counts as having a final line end.
    encoding.finalLineEnd = text->empty() || text->back() == u'\n';
    decoded.text = std::move(*text);
    return decoded;
}

std::string EncodeIni(std::u16string_view text, const IniEncoding& encoding)
{
    std::string bytes;
    if (encoding.form == IniEncoding::Form::Utf8)
    {
        if (encoding.byteOrderMark)
        {
            bytes = "\xEF\xBB\xBF";
        }
        return bytes + base::Utf16ToUtf8(text);
    }
    const bool bigEndian = encoding.form == IniEncoding::Form::Utf16Be;
    if (encoding.byteOrderMark)
    {
        bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    }
    for (char16_t unit : text)
    {
        char hi = static_cast<char>(unit >> 8);
        char lo = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return bytes;
}
} // namespace platform::config
