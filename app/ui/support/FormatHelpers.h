#pragma once

// Texts made from values: printf-style formatting into a wide string, the
// text of a file size, and the parsing of a fixed-position date text.

#include "platform/base/time.h"

#include <string>

// The printf-style result (Windows semantics: "%s" is wide); empty for a
// null format. No length limit.
std::u16string FormatString(const WCHAR* format, ...);

// "%.1f" of the size in the largest unit (B, KB, MB, GB) in which it is
// strictly above 1, into a caller buffer of 260 characters. False for a
// null buffer or a negative size.
[[nodiscard]] bool FormatFileSize(WCHAR* text, LONGLONG bytes);

// Reads "YYYY-MM-DD hh:mm:ss..." (at least 20 characters) by position into
// the year to second of out; the other members are left alone. No range
// check. False for null arguments or a shorter text.
[[nodiscard]] bool ParseDateTimeText(const WCHAR* text, SYSTEMTIME* out);
