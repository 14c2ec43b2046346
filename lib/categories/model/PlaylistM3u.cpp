/*
 * Reads and writes playlists whose entries are bare lines, so the codec passes lines through and
 * its header and footer succeed without writing. CPlaylistM3u plugs it into CPlaylists by
 * supplying the extension, the codec and children of its own kind.
 */
#include "lib/categories/model/PlaylistM3u.h"

#include "platform/base/case.h"

void CM3uCodec::ReadHeader(CLineReader& /*reader*/) const {}

std::optional<std::string> CM3uCodec::ReadEntry(CLineReader& reader) const
{
    return reader.ReadLine();
}

bool CM3uCodec::WriteHeader(IByteStream& /*stream*/) const
{
    return true;
}

bool CM3uCodec::WriteEntry(IByteStream& stream, std::string_view value, int /*index*/) const
{
    return WriteLine(stream, value);
}

bool CM3uCodec::WriteFooter(IByteStream& /*stream*/, int /*count*/) const
{
    return true;
}

bool CM3uCodec::IsNote(std::string_view value) const
{
    return !value.empty() && value.front() == '#';
}

bool CM3uCodec::IsHeadNote(std::string_view value) const
{
    constexpr std::string_view kHeader = "#EXTM3U";
    // Compares just the start, in any ASCII case, so a header with attributes after it counts too.
    return value.size() >= kHeader.size() &&
           platform::base::EqualsAsciiNoCase(value.substr(0, kHeader.size()), kHeader);
}

CPlaylistM3u::CPlaylistM3u(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path)
    : CPlaylists(pView, pIndex, path)
{
    SetPlaylistExt(u".m3u");
}

const IPlaylistCodec& CPlaylistM3u::Codec() const
{
    // The codec holds no state, so one instance serves all playlists.
    static const CM3uCodec codec;
    return codec;
}

CPlaylists* CPlaylistM3u::NewChild(std::u16string_view path)
{
    return new CPlaylistM3u(GetView(), GetIndex(), path);
}
