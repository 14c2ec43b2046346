#pragma once

// Wide text is UTF-16 (char16_t); it becomes UTF-8 only at the operating
// system's boundary. The strict converters refuse malformed input (a lone
// surrogate, an overlong or truncated sequence) instead of guessing; the
// lenient ones replace each bad unit with U+FFFD, for text that must be
// shown or logged whatever it holds.

#include "platform/base/export.h"

#include <optional>
#include <string>
#include <string_view>

CORVANA_PLATFORM_API_BEGIN

namespace platform::base
{
std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view utf8);
std::optional<std::string> Utf16ToUtf8Strict(std::u16string_view utf16);
// The same into `out`, whose room is used again (a caller converting many
// texts keeps one buffer); false, with `out` unspecified, where the strict
// converter gives none.
bool Utf16ToUtf8StrictInto(std::u16string_view utf16, std::string& out);

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// The lenient UTF-8 form appended to `out`, which keeps what it holds: a
// line is put together in one buffer used again, its prefix first.
void Utf16ToUtf8Into(std::u16string_view utf16, std::string& out);

// For names the system gives as bytes (file names): nothing is lost. Each
// byte 0x80-0xFF that is not valid UTF-8 becomes the lone surrogate
// U+DC00 + byte and turns back into that byte; other lone surrogates become
// U+FFFD.
std::u16string Utf8ToUtf16Escaped(std::string_view utf8);
std::string Utf16ToUtf8Escaped(std::u16string_view utf16);

// Length of a zero-terminated wide string; 0 for null.
std::size_t WideLength(const char16_t* text);
} // namespace platform::base
CORVANA_PLATFORM_API_END
