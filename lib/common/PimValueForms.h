#pragma once

// The forms in which record fields are written into SQL text and read back
// from result fields:
//   text    written with every apostrophe doubled; read as a new BSTR
//   number  32-bit decimal; read as the text's leading number (as _wtol)
//   flag    written "1" for non-zero, "0" for zero; read as 1 only for 1
//   date    written "%04d-%02d-%02d %02d:%02d:%02d" to the whole second;
//           read with "%d-%d-%d %d:%d:%d" through DateFromParts
// A text value ends at its first zero character, as every text of the
// database does. Dates the store sets itself are the current UTC time.

#include "platform/com/variant.h"

#include <string>
#include <string_view>

// The text of a BSTR up to its first zero character; empty for null.
std::u16string_view TextOf(BSTR text);

void AppendEscapedText(std::u16string& sql, std::u16string_view text);
std::u16string LongToText(LONG value);
// LongToText's text, appended.
void AppendLongText(std::u16string& text, LONG value);
const char16_t* BoolToText(LONG value);
std::u16string DateToText(DATE date);
// DateToText's text, appended.
void AppendDateText(std::u16string& text, DATE date);

// A field read back; a null field reads as the default (for texts, as an
// empty string when the default is null too, so that no text is missing).
BSTR FieldToBstr(const WCHAR* field);
LONG FieldToLong(const WCHAR* field, LONG fallback = 0);
LONG FieldToBool(const WCHAR* field, LONG fallback = 0);
// The default also for a text whose month is not 1 to 12.
DATE FieldToDate(const WCHAR* field, DATE fallback = 0);
// The date as its stored form reads back (FieldToDate of its DateToText),
// without writing the text.
DATE DateAsStored(DATE date);

// The OLE date of calendar parts, without range checks: a day 31 of a
// 30-day month runs on into the next month.
DATE DateFromParts(LONG year, LONG month, LONG day, LONG hour, LONG minute, LONG second);
// Whether two dates are stored as the same second: every compare "to the
// second" goes through the stored form, so it agrees with what was written.
bool DatesEqualToSecond(DATE a, DATE b);
// The current UTC time to the second.
DATE GetCurrentDate();
