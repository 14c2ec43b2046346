#pragma once

// Streams over a device object's data, thumbnail or album art, read and
// written in chunks. An open stream holds its device's transfer resource
// (taken on the opening thread, released on close), so streams, thumbnail
// copies and transfers on one device never overlap; the stream keeps its
// device alive. A stream is used and closed on the thread that opened it,
// which holds the resource (a debug build stops a call from another).

#include "lib/device/DeviceTypes.h"
#include "platform/sync/thread_checker.h"
#include "platform/wpd/device.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Portawrap
{
class CWPDDevice;

enum WpdStreamKind : std::int32_t
{
    WpdStream_Data = 1,      // the object's data
    WpdStream_Thumbnail = 2, // its thumbnail, or its representative sample over MTP
    WpdStream_NewThumbnail = 3,
    WpdStream_Seekable = 4, // its data in blocks of MTP partial reads
    WpdStream_AlbumArt = 5,
};

struct WpdStream
{
    std::shared_ptr<CWPDDevice> owner; // set by the export that hands it out
    CWPDDevice* device = nullptr;
    std::unique_ptr<platform::wpd::IDataStream> stream;
    std::uint32_t optimalSize = 0;
    std::uint32_t chunkSize = 0;
    WpdStreamKind kind = WpdStream_Data;
    platform::sync::ThreadChecker thread; // the opener's, which holds the transfer resource
};

// Takes the transfer resource (given back on any failure); `size` is that
// of a new thumbnail. 0 without a stream when the device opened none.
[[nodiscard]] DeviceResult OpenObjectStream(CWPDDevice& device, const std::u16string& objectId,
                                            std::int32_t kind, std::uint64_t size,
                                            std::unique_ptr<WpdStream>& stream);
// Commits a new thumbnail, then releases the stream and the transfer
// resource; the commit's failure is the result.
[[nodiscard]] DeviceResult CloseObjectStream(WpdStream& stream);
[[nodiscard]] DeviceResult StreamRead(WpdStream& stream, std::uint32_t count, void* buffer,
                                      std::uint32_t* read);
[[nodiscard]] DeviceResult StreamWrite(WpdStream& stream, std::uint32_t count, const void* buffer,
                                       std::uint32_t* written);
[[nodiscard]] DeviceResult StreamSeek(WpdStream& stream, std::int64_t offset, std::int32_t origin,
                                      std::uint64_t* position);
} // namespace Portawrap
