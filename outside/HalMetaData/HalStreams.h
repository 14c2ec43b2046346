#pragma once

// The caller's IStream as the readers want it: TagLib's stream interface
// (read-only) and an FFmpeg I/O context; and the stream's whole content.

#include "outside/FFmpegSupport/FFmpegPointers.h"
#include "platform/com/stream.h"

#include <string>
#include <taglib/tbytevector.h>
#include <taglib/tiostream.h>
#include <vector>

namespace HalMetaData
{
class CTagLibStream : public TagLib::IOStream
{
public:
    // The name gives TagLib the file's extension; may be empty.
    CTagLibStream(IStream* stream, std::string name);

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return m_pStream != nullptr; }
    void seek(long offset, Position p) override;
    void clear() override {}
    long tell() const override;
    long length() override;
    void truncate(long) override {}

private:
    IStream* m_pStream;
    std::string m_strName;
};

// The file name the stream reports (UTF-8), empty when it has none.
std::string StreamName(IStream* stream);
// The whole content from the start; false when a read fails.
bool ReadWhole(IStream* stream, std::vector<unsigned char>& content);
// The first bytes of the stream, which is left at its start.
std::vector<unsigned char> ReadHead(IStream* stream, std::size_t count);

// An FFmpeg I/O context reading the stream; null when none can be made.
ffmpeg::IoPtr NewAvio(IStream* stream);
} // namespace HalMetaData
