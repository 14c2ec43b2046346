/*
 * Opens, reads, writes, seeks and closes streams on a phone object's resources, and copies
 * thumbnails between phone and PC through them. OpenObjectStream takes the device's transfer
 * resource, picks the source by kind and wraps it in a WpdStream, which the Stream calls then use.
 * CloseObjectStream gives the resource back. The wrapper has no destructor that would do so, so a
 * successful open needs one close on every path. A WpdStream whose inner stream is null counts as
 * closed and is refused by the calls that take it.
 */
#include "lib/device/portable/ObjectStreams.h"

#include "lib/device/TemporaryName.h"
#include "lib/device/portable/MtpDataStream.h"
#include "lib/device/portable/MtpSeekDataStream.h"
#include "lib/device/portable/MtpVendorCommands.h"
#include "lib/device/portable/WPDDevice.h"
#include "lib/device/portable/WpdSupport.h"
#include "platform/fs/paths.h"
#include "platform/fs/writer_temporary.h"
#include "platform/wpd/keys.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace Portawrap
{
namespace wpd = platform::wpd;

namespace
{
// Thumbnail copies move this much at a time.
constexpr std::size_t kThumbnailBuffer = 40960;

// The sample is tried after any failure of the thumbnail resource, so the code a caller sees is
// that of the sample read; the first one is dropped.
[[nodiscard]] HRESULT OpenThumbnailStream(wpd::IPortableDevice& device,
                                          const std::u16string& objectId, ULONG& optimal,
                                          std::unique_ptr<wpd::IDataStream>& stream)
{
    if (SUCCEEDED(device.GetStream(objectId, wpd::WPD_RESOURCE_THUMBNAIL, wpd::STGM_READ, optimal,
                                   stream)))
    {
        return S_OK;
    }
    // Phones without a thumbnail resource give the representative sample.
    std::u16string context;
    if (HRESULT hr = StartSampleRead(device, objectId, optimal, context); FAILED(hr))
    {
        return hr;
    }
    stream = std::make_unique<CMtpDataStream>(device, std::move(context));
    return S_OK;
}

[[nodiscard]] HRESULT CreateThumbnailResource(wpd::IPortableDevice& device,
                                              const std::u16string& objectId, std::uint64_t size,
                                              ULONG& optimal,
                                              std::unique_ptr<wpd::IDataStream>& stream)
{
    wpd::ValueSet attributes;
    attributes.Set(wpd::WPD_OBJECT_ID, objectId);
    // The thumbnail resource is the only one of its property set.
    attributes.Set(wpd::WPD_RESOURCE_ATTRIBUTE_RESOURCE_KEY, wpd::WPD_RESOURCE_THUMBNAIL.fmtid);
    // The phone is told the full size before the first byte is written, so the caller must know it
    // when it opens the stream; SetThumbnail passes the PC file's size.
    attributes.Set(wpd::WPD_RESOURCE_ATTRIBUTE_TOTAL_SIZE, size);
    attributes.Set(wpd::WPD_RESOURCE_ATTRIBUTE_FORMAT, wpd::WPD_OBJECT_FORMAT_EXIF);
    return device.CreateResource(attributes, stream, optimal);
}

// 0x7011 for an object without data or without a read size.
[[nodiscard]] DeviceResult OpenSeekableStream(wpd::IPortableDevice& device,
                                              const std::u16string& objectId, ULONG& optimal,
                                              std::unique_ptr<wpd::IDataStream>& stream)
{
    wpd::ValueSet attributes;
    if (HRESULT hr = device.GetResourceAttributes(objectId, wpd::WPD_RESOURCE_DEFAULT, attributes);
        FAILED(hr))
    {
        return MapHResult(hr);
    }
    // An attribute the phone leaves out counts as 0 and so ends in the same refusal as a real 0
    // below.
    const std::uint64_t size =
        attributes.UInt64(wpd::WPD_RESOURCE_ATTRIBUTE_TOTAL_SIZE).value_or(0);
    const std::uint32_t block =
        attributes.UInt32(wpd::WPD_RESOURCE_ATTRIBUTE_OPTIMAL_READ_BUFFER_SIZE).value_or(0);
    if (size == 0 || block == 0)
    {
        return DA_E_NOTREADY;
    }
    stream = std::make_unique<CMtpSeekDataStream>(device, objectId, size, block);
    // The block size becomes the stream's first chunk size. With a block of 65536, a StreamRead of
    // 100000 bytes asks for 65536 and, once those have come, for 34464.
    optimal = block;
    return DA_S_OK;
}
} // namespace

[[nodiscard]] DeviceResult OpenObjectStream(CWPDDevice& device, const std::u16string& objectId,
                                            std::int32_t kind, std::uint64_t size,
                                            std::unique_ptr<WpdStream>& opened)
{
    if (objectId.empty())
    {
        return DA_E_INVALIDARG;
    }
    // The kinds run from 1 to 5 without a gap, so this range test leaves only WpdStream_Seekable
    // for the default case below.
    if (kind < WpdStream_Data || kind > WpdStream_AlbumArt)
    {
        return DA_E_UNSUPPORTED;
    }
    if (!device.IsOpen())
    {
        return DA_E_NOINTERFACE;
    }
    // Taken after the argument checks, which return without it, and before the first call to the
    // phone. From here each return either follows a release or hands the resource on with the
    // opened stream.
    device.AcquireTransferResource();
    wpd::IPortableDevice& phone = device.Device();
    std::unique_ptr<wpd::IDataStream> stream;
    ULONG optimal = 0;
    DeviceResult result = DA_S_OK;
    switch (kind)
    {
    case WpdStream_Data:
    case WpdStream_AlbumArt:
        result = MapHResult(phone.GetStream(objectId,
                                            kind == WpdStream_Data ? wpd::WPD_RESOURCE_DEFAULT
                                                                   : wpd::WPD_RESOURCE_ALBUM_ART,
                                            wpd::STGM_READ, optimal, stream));
        break;
    case WpdStream_Thumbnail:
        result = MapHResult(OpenThumbnailStream(phone, objectId, optimal, stream));
        break;
    case WpdStream_NewThumbnail:
        result = MapHResult(CreateThumbnailResource(phone, objectId, size, optimal, stream));
        break;
    default:
        result = OpenSeekableStream(phone, objectId, optimal, stream);
        break;
    }
    // A success code without a stream also ends here and is returned as it is, so callers test the
    // pointer as well as the result.
    if (result != DA_S_OK || !stream)
    {
        device.ReleaseTransferResource();
        return result;
    }
    opened = std::make_unique<WpdStream>();
    CORVANA_CHECK_THREAD(opened->thread); // binds it to the opener
    opened->device = &device;
    opened->stream = std::move(stream);
    opened->optimalSize = optimal;
    opened->chunkSize = optimal;
    opened->kind = static_cast<WpdStreamKind>(kind);
    return DA_S_OK;
}

[[nodiscard]] DeviceResult CloseObjectStream(WpdStream& stream)
{
    CORVANA_CHECK_THREAD(stream.thread);
    if (!stream.stream)
    {
        return DA_E_INVALIDARG; // closed already
    }
    // Only a new thumbnail has something to commit; its result is kept while the clean-up goes on,
    // so a failed commit still frees the resource.
    const HRESULT committed =
        stream.kind == WpdStream_NewThumbnail ? stream.stream->Commit() : S_OK;
    // The phone's stream goes first, while the transfer resource is still held. The null pointer
    // left behind makes a second close fail before it could release the resource twice.
    stream.stream.reset();
    stream.device->ReleaseTransferResource();
    return FAILED(committed) ? MapHResult(committed) : DA_S_OK;
}

namespace
{
std::uint32_t Piece(const WpdStream& stream, std::uint32_t left)
{
    // The chunk size wins over the optimal size, and with both at 0 the whole rest goes in one
    // call. A chunk of 16384 splits 40960 bytes into 16384, 16384 and 8192.
    const std::uint32_t chunk = stream.chunkSize ? stream.chunkSize : stream.optimalSize;
    return chunk ? std::min(chunk, left) : left;
}
} // namespace

[[nodiscard]] DeviceResult StreamRead(WpdStream& stream, std::uint32_t count, void* buffer,
                                      std::uint32_t* read)
{
    CORVANA_CHECK_THREAD(stream.thread);
    if (!buffer || count == 0 || !stream.stream)
    {
        return DA_E_INVALIDARG;
    }
    std::uint32_t total = 0;
    // One call to the device may give less than was asked, so the loop goes on until the buffer is
    // full or a read gives nothing. With 60 bytes left and a count of 100, the caller gets DA_S_OK
    // and 60, and the next call gives 0.
    while (total < count)
    {
        ULONG got = 0;
        const HRESULT hr = stream.stream->Read(static_cast<char*>(buffer) + total,
                                               Piece(stream, count - total), &got);
        if (FAILED(hr))
        {
            DebugPrint(u"Portawrap.CWPDDevice.StreamRead: read stream fails, HRESULT(0x%x)\r\n",
                       hr);
            return MapHResult(hr);
        }
        if (got == 0)
        {
            break;
        }
        total += got;
    }
    if (read)
    {
        *read = total;
    }
    return DA_S_OK;
}

[[nodiscard]] DeviceResult StreamWrite(WpdStream& stream, std::uint32_t count, const void* buffer,
                                       std::uint32_t* written)
{
    CORVANA_CHECK_THREAD(stream.thread);
    if (!buffer || count == 0 || !stream.stream)
    {
        return DA_E_INVALIDARG;
    }
    std::uint32_t total = 0;
    while (total < count)
    {
        ULONG put = 0;
        const HRESULT hr = stream.stream->Write(static_cast<const char*>(buffer) + total,
                                                Piece(stream, count - total), &put);
        if (FAILED(hr))
        {
            DebugPrint(u"Portawrap.CWPDDevice.StreamWrite: write stream fails, HRESULT(0x%x)\r\n",
                       hr);
            return MapHResult(hr);
        }
        // A device that takes nothing more ends the loop without an error; the caller learns of it
        // only by comparing `written` with its count, as SetThumbnail does.
        if (put == 0)
        {
            break;
        }
        total += put;
    }
    if (written)
    {
        *written = total;
    }
    return DA_S_OK;
}

[[nodiscard]] DeviceResult StreamSeek(WpdStream& stream, std::int64_t offset, std::int32_t origin,
                                      std::uint64_t* position)
{
    CORVANA_CHECK_THREAD(stream.thread);
    if (!stream.stream)
    {
        return DA_E_INVALIDARG;
    }
    ULONGLONG moved = 0;
    const HRESULT hr = stream.stream->Seek(offset, static_cast<DWORD>(origin), &moved);
    if (FAILED(hr))
    {
        DebugPrint(u"Portawrap.CWPDDevice.StreamSeek: seek stream fails, HRESULT(0x%x)\r\n", hr);
        return MapHResult(hr);
    }
    if (position)
    {
        *position = moved;
    }
    return DA_S_OK;
}

DeviceResult CWPDDevice::SetThumbnail(const std::u16string& objectId, const std::u16string& pcFile)
{
    if (objectId.empty() || pcFile.empty())
    {
        return DA_E_INVALIDARG;
    }
    const std::filesystem::path path = platform::fs::PathFromWide(pcFile);
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    // Both the size and the open file are needed before the phone is touched, so an unreadable
    // file leaves the old thumbnail alone.
    if (error || !in)
    {
        return DA_E_PCREAD;
    }
    if (!m_open)
    {
        return DA_E_NOINTERFACE;
    }
    std::unique_ptr<WpdStream> stream;
    if (DeviceResult r = OpenObjectStream(*this, objectId, WpdStream_NewThumbnail, size, stream);
        r != DA_S_OK || !stream)
    {
        return r;
    }
    std::vector<char> buffer(kThumbnailBuffer);
    DeviceResult result = DA_S_OK;
    for (;;)
    {
        // The last read comes up short and sets the fail and end bits, not the bad bit, so its
        // bytes still go out. A file of 100000 bytes gives 40960, 40960, 18080 and then 0, which
        // ends the loop.
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::uint32_t>(in.gcount());
        if (in.bad())
        {
            result = DA_E_NOTHING;
            break;
        }
        if (got == 0)
        {
            break;
        }
        std::uint32_t put = 0;
        result = StreamWrite(*stream, got, buffer.data(), &put);
        if (result == DA_S_OK && put < got)
        {
            result = DA_E_NOTHING;
        }
        if (result != DA_S_OK)
        {
            break;
        }
    }
    if (result != DA_S_OK)
    {
        // Nothing half-written becomes the thumbnail.
        stream->stream->Revert();
        // With this kind CloseObjectStream skips the commit and only frees the stream and the
        // transfer resource.
        stream->kind = WpdStream_Data;
    }
    // The new thumbnail is the phone's only once its commit went through.
    const DeviceResult closed = CloseObjectStream(*stream);
    return result != DA_S_OK ? result : closed;
}

DeviceResult CWPDDevice::GetThumbnail(const std::u16string& objectId, const std::u16string& pcFile)
{
    if (objectId.empty() || pcFile.empty())
    {
        return DA_E_INVALIDARG;
    }
    if (!m_open)
    {
        return DA_E_NOINTERFACE;
    }
    std::unique_ptr<WpdStream> stream;
    if (DeviceResult r = OpenObjectStream(*this, objectId, WpdStream_Thumbnail, 0, stream);
        r != DA_S_OK || !stream)
    {
        return r;
    }
    // The PC file takes its name only once the thumbnail is whole.
    const std::filesystem::path target = platform::fs::PathFromWide(pcFile);
    platform::fs::CWriterTemporary file;
    // The temporary file is made in the target's own folder, so the rename below stays within one
    // file system and replaces the target in one step.
    if (file.Open(target.parent_path(), DeviceNames::TemporaryPrefix(target), 0644) != 0)
    {
        (void)CloseObjectStream(*stream); // a read stream has nothing to commit
        return DA_E_PCWRITE;
    }
    std::vector<char> buffer(kThumbnailBuffer);
    DeviceResult result = DA_S_OK;
    for (;;)
    {
        std::uint32_t got = 0;
        result =
            StreamRead(*stream, static_cast<std::uint32_t>(buffer.size()), buffer.data(), &got);
        if (result != DA_S_OK || got == 0)
        {
            break;
        }
        // A short write counts as a failure too, since the rest of the piece would be missing from
        // the file.
        if (::write(file.Descriptor(), buffer.data(), got) != static_cast<ssize_t>(got))
        {
            result = DA_E_NOTHING;
            break;
        }
    }
    (void)CloseObjectStream(*stream); // a read stream has nothing to commit
    // The order matters: the file gets a name, is closed, and only then takes the target's name.
    // The first step that fails skips the others, and an older target stays as it was.
    if (result == DA_S_OK && (file.GiveName() != 0 || file.Close() != 0 ||
                              std::rename(file.Name()->c_str(), target.c_str()) != 0))
    {
        result = DA_E_NOTHING;
    }
    if (result == DA_S_OK)
    {
        file.Published();
    }
    return result;
}
} // namespace Portawrap
