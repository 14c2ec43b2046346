/*
 * Reads the entries of a PLS playlist as raw values and writes them back as numbered lines between
 * a header and a footer.
 */
#include "lib/categories/model/PlaylistCodec.h"

#include "platform/base/case.h"

void CPlsCodec::ReadHeader(CLineReader& reader) const
{
    if (auto line = reader.ReadLine();
        line && !platform::base::EqualsAsciiNoCase(*line, "[Playlist]"))
    {
        // No header: the first line is an entry (or whatever it is) of its own.
        reader.Unread(std::move(*line));
    }
}

std::optional<std::string> CPlsCodec::ReadEntry(CLineReader& reader) const
{
    // Passes over every line that does not start with File in any letter case; what follows those
    // four letters is not checked.
    while (auto line = reader.ReadLine())
    {
        if (line->size() >= 4 && platform::base::EqualsAsciiNoCase(line->substr(0, 4), "File"))
        {
            return std::string(SkipToValue(*line));
        }
    }
    return std::nullopt;
}

bool CPlsCodec::WriteHeader(IByteStream& stream) const
{
    return WriteLine(stream, "[Playlist]");
}

// The caller counts from 0 and the file from 1, so index 0 is written as File1.
bool CPlsCodec::WriteEntry(IByteStream& stream, std::string_view value, int index) const
{
    return WriteLine(stream, "File" + std::to_string(index + 1) + "=" + std::string(value));
}

bool CPlsCodec::WriteFooter(IByteStream& stream, int count) const
{
    return WriteLine(stream, "NumberOfEntries=" + std::to_string(count)) &&
           WriteLine(stream, "Version=2");
}
