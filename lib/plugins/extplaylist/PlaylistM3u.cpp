/*
 * Supplies the M3U text format to the shared playlist classes: a stateless codec reads and writes
 * the lines, and the playlist class hands out that codec and creates children of its own type.
 */
#include "lib/plugins/extplaylist/PlaylistM3u.h"

namespace
{
constexpr std::string_view kHeader = "#EXTM3U";
} // namespace

void CM3uCodec::ReadHeader(CLineReader& reader) const
{
    // Only an exact header line is consumed; any other first line goes back, so a file that starts
    // with a path keeps that entry.
    if (auto line = reader.ReadLine(); line && *line != kHeader)
    {
        reader.Unread(std::move(*line));
    }
}

std::optional<std::string> CM3uCodec::ReadEntry(CLineReader& reader) const
{
    while (auto line = reader.ReadLine())
    {
        if (line->front() != '#')
        {
            return line;
        }
    }
    return std::nullopt;
}

bool CM3uCodec::WriteHeader(IByteStream& stream) const
{
    return WriteLine(stream, kHeader);
}

bool CM3uCodec::WriteEntry(IByteStream& stream, std::string_view value, int /*index*/) const
{
    return WriteLine(stream, value);
}

bool CM3uCodec::WriteFooter(IByteStream& /*stream*/, int /*count*/) const
{
    // The format has no trailer, so there is nothing to write.
    return true;
}

CPlaylistM3u::CPlaylistM3u(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path)
    : CPlaylists(pView, pIndex, path)
{
    SetPlaylistExt(u".m3u");
}

const IPlaylistCodec& CPlaylistM3u::Codec() const
{
    static const CM3uCodec codec;
    return codec;
}

CPlaylists* CPlaylistM3u::NewChild(std::u16string_view path)
{
    return new CPlaylistM3u(GetView(), GetIndex(), path);
}
