#pragma once

// Contact notes between the address book's rich text (RTF) and the
// phone's plain text, for the contacts sync's codes 13 and 14. Every
// character goes through whole: text out is written with \uN escapes for
// whatever is not ASCII, text in takes \uN escapes as they are and reads
// \'hh bytes in the document's own code page (\ansicpg, Windows-1252 when
// it names none), so no narrow code page stands between the two.
//
// Limits: only the text is kept (no fonts, colours or pictures); a
// paragraph or line break becomes "\r\n" and the last one of the document
// is dropped, so plain text to RTF and back gives the same text.

#include <string>

std::u16string RtfToPlainText(std::u16string_view rtf);
std::u16string PlainTextToRtf(std::u16string_view text);
