#pragma once

// How a playlist kind reads and writes its files: a header, one entry per
// media file, a footer. Entries travel as their raw UTF-8 values, so one
// that cannot be shown (a file that is missing, of another type, or named
// in another encoding) can be written back as it was read.

#include "lib/categories/model/ByteStream.h"
#include "lib/categories/model/PlaylistLines.h"

#include <optional>
#include <string>
#include <string_view>

class IPlaylistCodec
{
public:
    virtual ~IPlaylistCodec() = default;
    // Takes the header line when the file has one; otherwise the first line
    // stays for the entries.
    virtual void ReadHeader(CLineReader& reader) const = 0;
    // The value of the next entry; nullopt at the end.
    virtual std::optional<std::string> ReadEntry(CLineReader& reader) const = 0;
    virtual bool WriteHeader(IByteStream& stream) const = 0;
    // index counts the entries written from 0.
    virtual bool WriteEntry(IByteStream& stream, std::string_view value, int index) const = 0;
    virtual bool WriteFooter(IByteStream& stream, int count) const = 0;
    // Whether a value that ReadEntry gave is a note about the file or the
    // next entry rather than an entry; notes are written back as lines.
    virtual bool IsNote(std::string_view /*value*/) const { return false; }
    // Whether a note before the first entry describes the whole file.
    virtual bool IsHeadNote(std::string_view /*value*/) const { return false; }
};

// PLS: "[Playlist]", then "File<n>=<path>" from 1, then
// "NumberOfEntries=<n>" and "Version=2"; every line ends with CR LF and
// paths are UTF-8 without a byte-order mark. Reading takes only the "File"
// lines, in file order, and lets other programs' title and length lines,
// numbering gaps and counts pass.
class CPlsCodec final : public IPlaylistCodec
{
public:
    void ReadHeader(CLineReader& reader) const override;
    std::optional<std::string> ReadEntry(CLineReader& reader) const override;
    bool WriteHeader(IByteStream& stream) const override;
    bool WriteEntry(IByteStream& stream, std::string_view value, int index) const override;
    bool WriteFooter(IByteStream& stream, int count) const override;
};
