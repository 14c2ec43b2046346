#pragma once

// M3U playlists (".m3u"): an optional "#EXTM3U" header, then one media
// path per line. Reading passes over every "#" line; writing puts the
// header and the paths, so the extended title lines ("#EXTINF") of a file
// that is edited here are not written back.

#include "lib/categories/PlaylistCodec.h"
#include "lib/categories/Playlists.h"

class CM3uCodec final : public IPlaylistCodec
{
public:
    void ReadHeader(CLineReader& reader) const override;
    std::optional<std::string> ReadEntry(CLineReader& reader) const override;
    bool WriteHeader(IByteStream& stream) const override;
    bool WriteEntry(IByteStream& stream, std::string_view value, int index) const override;
    bool WriteFooter(IByteStream& stream, int count) const override;
};

class CPlaylistM3u final : public CPlaylists
{
public:
    CPlaylistM3u(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path);

protected:
    const IPlaylistCodec& Codec() const override;
    CPlaylists* NewChild(std::u16string_view path) override;
    bool ChildTakesExtension() const override { return false; }
};
