/*
 * Adapts a COM IStream to the two libraries that parse media from it: CTagLibStream presents it to
 * TagLib, and NewAvio wraps it in an FFmpeg I/O context through the ReadPacket and SeekPacket
 * callbacks. The adapters keep no position of their own; the IStream's one seek pointer is shared
 * by its users, which is why ReadWhole, ReadHead and NewAvio first go to the start. The stream
 * pointer is borrowed without AddRef, so the caller keeps the stream alive while an adapter is in
 * use.
 */
#include "outside/HalMetaData/HalStreams.h"

#include "platform/base/text.h"
#include "platform/com/creation.h"

#include <algorithm>

extern "C"
{
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace HalMetaData
{
CTagLibStream::CTagLibStream(IStream* stream, std::string name)
    : m_pStream(stream), m_strName(std::move(name))
{
}

TagLib::FileName CTagLibStream::name() const
{
    return m_strName.c_str();
}

TagLib::ByteVector CTagLibStream::readBlock(unsigned long length)
{
    // A block asked for is what the file's own fields claim: never more than
    // the stream still holds is set aside for it, so an atom that claims
    // gigabytes in a file of kilobytes costs what the file has.
    const long position = tell();
    const long size = this->length();
    const unsigned long left = size > position ? static_cast<unsigned long>(size - position) : 0;
    TagLib::ByteVector block(static_cast<unsigned int>(std::min(length, left)), 0);
    ULONG read = 0;
    if (block.isEmpty() || FAILED(m_pStream->Read(block.data(), block.size(), &read)))
    {
        // A failed read drops the whole block, so TagLib gets an empty vector rather than filler
        // zeros passed off as content.
        read = 0;
    }
    block.resize(read);
    return block;
}

void CTagLibStream::seek(long offset, Position p)
{
    // The position kind is the array index, so the entries follow TagLib's order: Beginning,
    // Current, End.
    static constexpr DWORD kOrigin[] = {STREAM_SEEK_SET, STREAM_SEEK_CUR, STREAM_SEEK_END};
    m_pStream->Seek(offset, kOrigin[p], nullptr);
}

long CTagLibStream::tell() const
{
    ULONGLONG position = 0;
    m_pStream->Seek(0, STREAM_SEEK_CUR, &position);
    return static_cast<long>(position);
}

long CTagLibStream::length()
{
    STATSTG stat{};
    return SUCCEEDED(m_pStream->Stat(&stat, STATFLAG_NONAME)) ? static_cast<long>(stat.cbSize) : 0;
}

std::string StreamName(IStream* stream)
{
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_DEFAULT)) || stat.pwcsName == nullptr)
    {
        return {};
    }
    std::string name = platform::base::Utf16ToUtf8(stat.pwcsName);
    platform::com::CoTaskMemFree(stat.pwcsName);
    return name;
}

bool ReadWhole(IStream* stream, std::vector<unsigned char>& content)
{
    content.clear();
    if (FAILED(stream->Seek(0, STREAM_SEEK_SET, nullptr)))
    {
        return false;
    }
    unsigned char block[65536];
    for (;;)
    {
        ULONG read = 0;
        const HRESULT hr = stream->Read(block, sizeof(block), &read);
        // What arrived is kept before the result is looked at, so a short last block delivered
        // with an error is not lost.
        content.insert(content.end(), block, block + read);
        if (FAILED(hr) || read == 0)
        {
            // A stream that knows its size fails a read at the end.
            return SUCCEEDED(hr) || !content.empty();
        }
    }
}

std::vector<unsigned char> ReadHead(IStream* stream, std::size_t count)
{
    std::vector<unsigned char> head(count);
    ULONG read = 0;
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    if (FAILED(stream->Read(head.data(), static_cast<ULONG>(count), &read)))
    {
        read = 0;
    }
    head.resize(read);
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    return head;
}

namespace
{
int ReadPacket(void* opaque, std::uint8_t* buffer, int size)
{
    ULONG read = 0;
    const HRESULT hr = static_cast<IStream*>(opaque)->Read(buffer, static_cast<ULONG>(size), &read);
    // Bytes that did arrive are handed over even beside a failure code; with none, a failed read
    // ends the input just as the real end does.
    return read > 0 ? static_cast<int>(read) : (FAILED(hr) || read == 0 ? AVERROR_EOF : 0);
}

std::int64_t SeekPacket(void* opaque, std::int64_t offset, int whence)
{
    auto* stream = static_cast<IStream*>(opaque);
    // FFmpeg asks for the size through the seek callback; this branch answers without moving the
    // position.
    if (whence & AVSEEK_SIZE)
    {
        STATSTG stat{};
        return SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME))
                   ? static_cast<std::int64_t>(stat.cbSize)
                   : -1;
    }
    static constexpr DWORD kOrigin[] = {STREAM_SEEK_SET, STREAM_SEEK_CUR, STREAM_SEEK_END};
    // AVSEEK_FORCE may be set beside the origin; left in, it would put the index outside the
    // table.
    const int origin = whence & ~AVSEEK_FORCE;
    if (origin < 0 || origin > 2)
    {
        return -1;
    }
    ULONGLONG position = 0;
    return SUCCEEDED(stream->Seek(offset, kOrigin[origin], &position))
               ? static_cast<std::int64_t>(position)
               : -1;
}
} // namespace

ffmpeg::IoPtr NewAvio(IStream* stream)
{
    constexpr int kBufferSize = 32768;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (buffer == nullptr)
    {
        return nullptr;
    }
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    ffmpeg::IoPtr context(
        avio_alloc_context(buffer, kBufferSize, 0, stream, &ReadPacket, nullptr, &SeekPacket));
    if (context == nullptr)
    {
        // The context takes over the buffer only when it was made, so here it is still ours to
        // free.
        av_free(buffer);
    }
    return context;
}
} // namespace HalMetaData
