#pragma once

// Texts compared, trimmed and split for the device, settings and profile
// code, and the normal form of phone model names, which arrive with and
// without the maker's name. Spaces are U+0020 only. Comparisons ignore
// case and are false when either text is null.

#include "platform/base/wintypes.h"

#include <string>
#include <vector>

// In place: trailing spaces become terminators. Null gives null.
WCHAR* TrimRightSpaces(WCHAR* text);
// Trims trailing spaces in place and answers where the text without its
// leading spaces starts. Null gives null.
WCHAR* TrimSpaces(WCHAR* text);
// In place: trailing occurrences of ch go.
WCHAR* TrimRightChar(WCHAR* text, WCHAR ch);

bool EqualsNoCase(const WCHAR* a, const WCHAR* b);
bool StartsWithNoCase(const WCHAR* text, const WCHAR* prefix);
bool EndsWithNoCase(const WCHAR* text, const WCHAR* suffix);
// False for an empty text; an empty part is in any other.
bool ContainsNoCase(const WCHAR* text, const WCHAR* part);
// Whether a token of the list (cut at any of the delimiters, not trimmed)
// equals the item; without delimiters, whether the list contains it.
bool IsInList(const WCHAR* list, const WCHAR* item, const WCHAR* delimiters);

// The pieces between commas (or any of the delimiters), trimmed of spaces;
// empty pieces are dropped.
std::vector<std::u16string> SplitCommaList(const WCHAR* text);
std::vector<std::u16string> SplitList(const WCHAR* text, const WCHAR* delimiters);

// A new text (the caller frees it with delete[]): A-Z lowered and every
// "corvana" taken out; null when it cannot be had.
WCHAR* NormalizeModelName(const WCHAR* name);
// The name without its first "corvana " (in any case); the rest keeps its case.
std::u16string StripMakerPrefix(const WCHAR* name);
