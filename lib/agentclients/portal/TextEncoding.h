#pragma once

// The portal client's text conversions: replies arrive as UTF-8 (and the
// status texts in the ANSI code page, which is UTF-8 here), and the values
// that travel in a URL are percent-encoded UTF-8 with letters, digits and
// "-_.!~'" kept. Free functions without state; codes 0 ok, 2 out of
// memory, 6 bad input.

#include <cstdint>
#include <string>

namespace Pixpost
{
int DecodeUtf8Text(const char* utf8, std::u16string& out);
// As DecodeUtf8Text, but a null input is bad input.
int DecodeAnsiText(const char* text, std::u16string& out);
// A new zero-terminated UTF-8 array the caller frees with delete[]; left
// null for an empty text.
int EncodeUtf8Text(const std::u16string& text, char** out);
int AppendUrlByte(std::uint8_t byte, std::string& out);
int UrlEncodeText(const std::u16string& text, std::string& out);
} // namespace Pixpost
