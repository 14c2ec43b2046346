#pragma once

// How an INI file's bytes become text and back. A file may be UTF-16
// (little- or big-endian, with a byte-order mark, or little-endian without
// one when its second byte is zero) or UTF-8 (with or without a mark; the
// ANSI files of Windows are UTF-8 here). Decoding is strict: a lone
// surrogate, an odd byte count or a malformed UTF-8 sequence makes the file
// undecodable, so it is never rewritten with its bad bytes lost. A rewrite
// keeps the file's encoding, mark and line ends; a new file is UTF-8
// without a mark and with CR LF line ends.

#include <optional>
#include <string>
#include <string_view>

namespace platform::config
{
struct IniEncoding
{
    enum class Form
    {
        Utf8,
        Utf16Le,
        Utf16Be,
    };
    Form form = Form::Utf8;
    bool byteOrderMark = false;
    std::u16string_view lineEnd = u"\r\n";
    bool finalLineEnd = true;
};

struct DecodedIni
{
    IniEncoding encoding;
    std::u16string text;
};

std::optional<DecodedIni> DecodeIni(std::string_view bytes);
std::string EncodeIni(std::u16string_view text, const IniEncoding& encoding);
} // namespace platform::config
