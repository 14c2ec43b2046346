#pragma once

// M3U playlists: one path per line as UTF-8 without a byte-order mark,
// CR LF after every line, no header of its own. Lines beginning with "#"
// (the extended form's "#EXTM3U" header and "#EXTINF" lines, comments)
// are no entries; they are kept and written back beside the entries they
// stand before, so another program's titles and lengths survive an edit.
// Everything else (finding, loading, editing, saving through a temporary
// file, the library) is the PLS kind's.

#include "lib/categories/model/Playlists.h"

class CM3uCodec final : public IPlaylistCodec
{
public:
    void ReadHeader(CLineReader& reader) const override;
    std::optional<std::string> ReadEntry(CLineReader& reader) const override;
    bool WriteHeader(IByteStream& stream) const override;
    bool WriteEntry(IByteStream& stream, std::string_view value, int index) const override;
    bool WriteFooter(IByteStream& stream, int count) const override;
    bool IsNote(std::string_view value) const override;
    bool IsHeadNote(std::string_view value) const override;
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
