#pragma once

// Case-insensitive comparison and case conversion of text.
//
// The full forms work on every Unicode letter with the simple (one code
// point to one code point) mappings of the Unicode character database, as
// Windows does for names of files, registry keys and INI entries: "Ä"
// equals "ä", final sigma equals sigma, but "ß" stays distinct from "ss".
// Conversion keeps the length, so it can replace text in place. Unpaired
// surrogates pass through unchanged.
//
// The ASCII forms touch only 'A'-'Z' and 'a'-'z', as _stricmp in the "C"
// locale does; they are for protocol words and file extensions.
//
// Comparisons return <0, 0 or >0 and order by code point after folding.

#include "platform/base/export.h"

#include <string>
#include <string_view>

CORVANA_PLATFORM_API_BEGIN

namespace platform::base
{
int CompareNoCase(std::u16string_view a, std::u16string_view b);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
std::u16string ToLower(std::u16string_view text);
std::u16string ToUpper(std::u16string_view text);
// The case-folded form: equal for exactly the texts CompareNoCase calls equal.
std::u16string FoldCase(std::u16string_view text);

int CompareAsciiNoCase(std::u16string_view a, std::u16string_view b);
int CompareAsciiNoCase(std::string_view a, std::string_view b);
bool EqualsAsciiNoCase(std::u16string_view a, std::u16string_view b);
bool EqualsAsciiNoCase(std::string_view a, std::string_view b);
std::u16string ToLowerAscii(std::u16string_view text);
std::string ToLowerAscii(std::string_view text);
std::u16string ToUpperAscii(std::u16string_view text);
std::string ToUpperAscii(std::string_view text);
} // namespace platform::base
CORVANA_PLATFORM_API_END
