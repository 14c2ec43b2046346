#pragma once

// Lines of playlist files. Files are read as UTF-8, or as UTF-16 when they
// begin with its byte-order mark (either order); a UTF-8 byte-order mark
// is skipped. A line ends at a line feed, a carriage return or both;
// tabs are dropped; empty lines are skipped (they do not end the file);
// the last line counts also without a line end. Lines are handed out as
// UTF-8 bytes. Lines are written as their bytes and CR LF; a text that
// holds a line end of its own is never written.

#include "lib/categories/model/ByteStream.h"

#include <optional>
#include <string>
#include <string_view>

class CLineReader
{
public:
    explicit CLineReader(IByteStream& stream) : m_stream(stream) {}

    // The next line that holds something; nullopt at the end or after a
    // read error.
    std::optional<std::string> ReadLine();
    // Hands the line out again at the next ReadLine.
    void Unread(std::string line) { m_pending = std::move(line); }

private:
    enum class Encoding
    {
        Unknown,
        Utf8,
        Utf16Le,
        Utf16Be,
    };
    bool NextByte(BYTE* byte);
    bool NextUnit(char16_t* unit);
    void DetectEncoding();

    IByteStream& m_stream;
    Encoding m_encoding = Encoding::Unknown;
    std::string m_lookahead; // bytes read while detecting, not yet used
    std::optional<std::string> m_pending;
    std::optional<char16_t> m_pendingUnit;
};

// The text after the first "=" with leading blanks and tabs skipped;
// empty when there is no "=".
std::string_view SkipToValue(std::string_view line);
// The text and CR LF; false when a write fails, and without writing when
// the text holds a line end (it would come back as two lines).
[[nodiscard]] bool WriteLine(IByteStream& stream, std::string_view text);
// Whether a path comes back whole from a line of its own: a carriage
// return or a line feed would split it, and readers drop tabs.
bool FitsOnOneLine(std::u16string_view path);
