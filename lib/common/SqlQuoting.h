#pragma once

// Apostrophe doubling for SQL string literals: the result is ready to stand
// between apostrophes in a statement. The destination is zero-filled first;
// a text that does not fit is cut, never between the two apostrophes of a
// pair, so the literal always stays closed.

#include "platform/base/wintypes.h"

// Null, destination untouched, when the source or destination is null, the
// length is 0 or the destination has no room.
WCHAR* EscapeSqlQuotes(WCHAR* destination, const WCHAR* source, int sourceLength,
                       int destinationSize);
// The same with the length of the zero-terminated source.
WCHAR* EscapeSqlQuotes(WCHAR* destination, int destinationSize, const WCHAR* source);
