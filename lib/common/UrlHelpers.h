#pragma once

// Percent-encoding for URLs and URIs (RFC 3986 escapes: "%" and two
// upper-case hexadecimal digits per UTF-8 byte) and splitting at a separator.
// Text that is not valid UTF-16, or bytes that do not decode as UTF-8, are
// taken with U+FFFD in place of each bad unit rather than failing the call.

#include "platform/base/wintypes.h"

#include <string>

// Escapes every byte outside the letters, digits and "$-_.+!*'(),". With
// keepEscapes, a "%" that starts a valid escape is kept as it is.
std::u16string UrlEncodeComponent(const WCHAR* text, bool keepEscapes);
// The same with the wider set of a whole URI, which also keeps
// "/:@;?&=|#".
std::u16string UrlEncodeUri(const WCHAR* text, bool keepEscapes);
// Replaces every valid escape (either case) by its byte; "+" stays "+"; an
// escaped zero byte ends the text.
std::u16string UrlDecode(const WCHAR* text);
// TRUE for a byte outside the letters, digits and "$%-_.+!*'(),/:@;?&=|#".
BOOL NeedsUrlEscape(BYTE byte);

// Splits the text at the first occurrence of the separator. FALSE, outputs
// untouched, when either is null, the separator is empty or not found.
BOOL SplitAtFirst(const WCHAR* separator, std::u16string& before, const WCHAR* text,
                  std::u16string& after);
