/*
 * Turns a byte stream into text lines in three layers, where ReadLine pulls units from NextUnit
 * and that pulls bytes from NextByte. Each layer keeps what was read too early and serves it
 * first: detection bytes, the unit after a lone carriage return, an unread line. The encoding is
 * settled once, by the first ReadLine that has to touch the stream. The writing side refuses texts
 * that would not come back as one line.
 */
#include "lib/categories/model/PlaylistLines.h"

#include "platform/base/text.h"

bool CLineReader::NextByte(BYTE* byte)
{
    if (!m_lookahead.empty())
    {
        *byte = static_cast<BYTE>(m_lookahead.front());
        m_lookahead.erase(m_lookahead.begin());
        return true;
    }
    ULONG read = 0;
    return SUCCEEDED(m_stream.Read(byte, 1, &read)) && read == 1;
}

void CLineReader::DetectEncoding()
{
    m_encoding = Encoding::Utf8;
    BYTE first[3];
    int got = 0;
    while (got < 3 && NextByte(&first[got]))
    {
        ++got;
        // The two-byte marks are tested before a third byte is read, so that byte stays in the
        // stream as the first half of a unit.
        if (got == 2 && first[0] == 0xFF && first[1] == 0xFE)
        {
            m_encoding = Encoding::Utf16Le;
            return;
        }
        if (got == 2 && first[0] == 0xFE && first[1] == 0xFF)
        {
            m_encoding = Encoding::Utf16Be;
            return;
        }
    }
    if (got == 3 && first[0] == 0xEF && first[1] == 0xBB && first[2] == 0xBF)
    {
        return;
    }
    // No mark was found, so the bytes are text and go back; got may be below 3 in a short stream.
    m_lookahead.assign(reinterpret_cast<const char*>(first), static_cast<std::size_t>(got));
}

bool CLineReader::NextUnit(char16_t* unit)
{
    if (m_pendingUnit)
    {
        *unit = *m_pendingUnit;
        m_pendingUnit.reset();
        return true;
    }
    if (m_encoding == Encoding::Utf8)
    {
        BYTE byte = 0;
        if (!NextByte(&byte))
        {
            return false;
        }
        *unit = byte;
        return true;
    }
    BYTE pair[2];
    // A unit needs both bytes; a single byte left at the end is dropped.
    if (!NextByte(&pair[0]) || !NextByte(&pair[1]))
    {
        return false;
    }
    *unit = m_encoding == Encoding::Utf16Le ? static_cast<char16_t>(pair[0] | (pair[1] << 8))
                                            : static_cast<char16_t>((pair[0] << 8) | pair[1]);
    return true;
}

std::optional<std::string> CLineReader::ReadLine()
{
    if (m_pending)
    {
        std::optional<std::string> line = std::move(m_pending);
        m_pending.reset();
        return line;
    }
    if (m_encoding == Encoding::Unknown)
    {
        DetectEncoding();
    }
    for (;;)
    {
        // In UTF-8 mode a unit is one byte, kept as it is.
        std::u16string wide;
        std::string narrow;
        char16_t unit = 0;
        bool any = false;
        while (NextUnit(&unit))
        {
            any = true;
            if (unit == u'\n')
            {
                break;
            }
            // The unit after a carriage return has to be read to see whether it is a line feed.
            // "a\rb" gives "a" and keeps "b" for the next line.
            if (unit == u'\r')
            {
                char16_t next = 0;
                if (NextUnit(&next) && next != u'\n')
                {
                    m_pendingUnit = next;
                }
                break;
            }
            if (unit == u'\t')
            {
                continue;
            }
            if (m_encoding == Encoding::Utf8)
            {
                narrow += static_cast<char>(unit);
            }
            else
            {
                wide += unit;
            }
        }
        // Tells the end of the stream from an empty line, which did read its line end and makes
        // the loop go round again.
        if (!any)
        {
            return std::nullopt;
        }
        std::string line =
            m_encoding == Encoding::Utf8 ? std::move(narrow) : platform::base::Utf16ToUtf8(wide);
        if (!line.empty())
        {
            return line;
        }
    }
}

// Later equals signs belong to the value: "File1= a=b" gives "a=b".
std::string_view SkipToValue(std::string_view line)
{
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
    {
        return {};
    }
    std::string_view value = line.substr(equals + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    {
        value.remove_prefix(1);
    }
    return value;
}

bool WriteLine(IByteStream& stream, std::string_view text)
{
    return text.find_first_of("\r\n") == std::string_view::npos &&
           SUCCEEDED(stream.Write(text.data(), static_cast<ULONG>(text.size()))) &&
           SUCCEEDED(stream.Write("\r\n", 2));
}

bool FitsOnOneLine(std::u16string_view path)
{
    return path.find_first_of(u"\r\n\t") == std::u16string_view::npos;
}
