#pragma once

// Conversions between text and numbers, UTF-8 copies, a two-number parser,
// a one-line copy and the local time. Strings are zero-terminated UTF-16;
// copies into fixed buffers are bounded by the size the caller gives.

#include "platform/base/time.h"
#include "platform/base/wintypes.h"

#include <string>
#include <string_view>

// Decimal text of an integer, six significant digits of a double (as a
// stream writes them in the classic locale). Never throws.
std::u16string ToWString(int value);
std::u16string ToWString(long value);
std::u16string ToWString(long long value);
std::u16string ToWString(double value);

// Zero-fills the buffer and writes the value in base 10 when it fits (else
// the buffer stays empty); returns the buffer.
WCHAR* LongToString(LONG value, WCHAR* buffer, int size);
constexpr int kDoubleTextChars = 518;
// Zero-fills the buffer of kDoubleTextChars and writes the value with "%f".
WCHAR* DoubleToString(double value, WCHAR* buffer);
// "1" for a non-zero flag, "0" otherwise.
const WCHAR* BoolToString(BOOL flag);

// Leading blanks and a sign, then decimal digits up to the first other
// character; out-of-range values stop at the LONG limits. Null gives 0, or
// the default in the second form.
LONG StringToLong(const WCHAR* text);
LONG StringToLong(const WCHAR* text, LONG defaultValue);
// A floating-point number as the C library reads one; null gives the default.
double StringToDouble(const WCHAR* text, double defaultValue);

// The first two runs of decimal digits ("3/12" gives 3 and 12); a missing
// run gives 0. Either output may be null.
void ParseTwoNumbers(const WCHAR* text, int* first, int* second);
// 0-15 for a hexadecimal digit of either case, 0 for any other character.
int HexDigitValue(WCHAR c);
// Copies the source without a leading byte-order mark, bounded by the
// destination size, with every line feed, vertical tab and carriage return
// made a space.
void CopyAsOneLine(const WCHAR* source, int destinationSize, WCHAR* destination);

// New zero-terminated copies (delete[] by the caller); malformed units
// become U+FFFD. Null for null text.
char* WideToUtf8(const WCHAR* text);
WCHAR* Utf8ToWide(const char* text);

// The local date and time to the second; wMilliseconds is left as it was.
void GetLocalDateTime(SYSTEMTIME* time);

// Prefix and suffix tests with letter case ignored (the simple Unicode case
// folding of platform/base/case.h).
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix);
bool EndsWithNoCase(std::u16string_view text, std::u16string_view suffix);
