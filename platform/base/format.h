#pragma once

// printf-style formatting with the Windows C runtime's semantics, for wide
// (UTF-16) and narrow (UTF-8) formats alike:
// - "%s" and "%c" take text of the format's own width, "%S" and "%C" the
//   other width; "%hs"/"%hc" are always narrow, "%ls"/"%lc"/"%ws"/"%wc"
//   always wide. Text of the other width is converted (UTF-8 <-> UTF-16,
//   bad units become U+FFFD). A null string prints "(null)".
// - Integer sizes are those of 32-bit Windows: "%d" and "%ld" take 32 bits,
//   "%lld", "%I64d" and "%jd" 64 bits, "%I", "%zd" and "%td" pointer-sized,
//   "%hd" 16 and "%hhd" 8 bits. Callers pass LONG for "%ld", never long.
// - "%p" prints the pointer as upper-case hexadecimal, zero-filled to the
//   pointer's width, without prefix. The '0' flag also pads "%s" and "%c".
// - Floating point conversions follow the C library ("1e+10", "inf").
// - "%n" consumes its pointer and stores nothing; an unknown conversion
//   prints its letter and consumes no argument.
// A null format gives an empty result.

#include "platform/base/export.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

CORVANA_PLATFORM_API_BEGIN

namespace platform::base
{
std::u16string FormatV(const char16_t* format, va_list args);
std::string FormatV(const char* format, va_list args);
std::u16string Format(const char16_t* format, ...);
std::string Format(const char* format, ...);
// The same appended to `text`, whose room a caller writing many lines
// uses again; what it held is kept.
void FormatAppendV(std::u16string& text, const char16_t* format, va_list args);
void FormatAppendV(std::string& text, const char* format, va_list args);

// Formats into a caller's buffer of `count` units, as _vsnwprintf_s with
// _TRUNCATE does: at most count - 1 units and always a terminator. Returns
// the number of units written without the terminator, or -1 when the
// result was cut (or count is 0, when nothing is written).
int FormatToBufferV(char16_t* buffer, std::size_t count, const char16_t* format, va_list args);
int FormatToBufferV(char* buffer, std::size_t count, const char* format, va_list args);
int FormatToBuffer(char16_t* buffer, std::size_t count, const char16_t* format, ...);
int FormatToBuffer(char* buffer, std::size_t count, const char* format, ...);

// Copies text into a caller's buffer the same way: cut to count - 1 units
// and terminated; -1 when cut or count is 0.
int CopyToBuffer(char16_t* buffer, std::size_t count, std::u16string_view text);
int CopyToBuffer(char* buffer, std::size_t count, std::string_view text);

// Copies the whole text and its terminator into a fixed buffer of `count`
// units, or nothing: a text that does not fit empties the buffer and gives
// false, so a record never carries a cut path or name that looks whole.
[[nodiscard]] bool CopyWhole(char16_t* buffer, std::size_t count, std::u16string_view text);
[[nodiscard]] bool CopyWhole(char* buffer, std::size_t count, std::string_view text);
template <class Ch, std::size_t N>
[[nodiscard]] bool CopyWhole(Ch (&buffer)[N], std::basic_string_view<Ch> text)
{
    return CopyWhole(buffer, N, text);
}

// The text of a fixed, zero-padded field: up to its first zero, or all of it.
template <class Char, std::size_t N>
std::basic_string_view<Char> FieldText(const Char (&field)[N])
{
    return std::basic_string_view<Char>(field, std::find(field, field + N, Char{}) - field);
}
} // namespace platform::base
CORVANA_PLATFORM_API_END
