#pragma once

// The note of the MAPI kind travels as RTF (the main program converts it
// to and from plain text), while the address book keeps plain text, as
// every other vCard reader expects. Both directions keep every character:
// characters outside ASCII are written as \uN escapes, and \uN and \'hh
// (in the document's ANSI code page) are read back.

#include <string>
#include <string_view>

std::u16string PlainToRtf(std::u16string_view text);
// The document's text: paragraphs and line breaks as "\n", tabs as tabs;
// groups of destinations (font and colour tables, \* groups, pictures) skipped.
std::u16string RtfToPlain(std::u16string_view rtf);
// Whether the text is an RTF document.
bool IsRtf(std::u16string_view text);
