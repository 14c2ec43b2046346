// Streams and thumbnails of the current device's objects.

#include "lib/device/portable/ObjectStreams.h"
#include "lib/device/portable/Portawrap.h"
#include "lib/device/portable/PortawrapInternal.h"
#include "platform/logging/export_guard.h"
#include "platform/wpd/keys.h"

using namespace Portawrap;
namespace wpd = platform::wpd;

namespace
{
// Hands an opened stream to the client, which keeps the device alive with it.
[[nodiscard]] DeviceResult HandOut(std::shared_ptr<CWPDDevice> device,
                                   std::unique_ptr<WpdStream> stream, void** handle,
                                   std::uint32_t* optimalSize)
{
    // A null stream counts as success with a null handle, so a client has to look at the handle as
    // well as the result. Both callers have already refused a null handle pointer, which is why it
    // is written here unchecked.
    if (!stream)
    {
        *handle = nullptr;
        return DA_S_OK;
    }
    // The owner is set while this function still holds the sole pointer to the stream, so no other
    // thread can find a stream in the table that lacks its device.
    stream->owner = std::move(device);
    // The size is read now because the next line moves the stream out and leaves the unique_ptr
    // null.
    const std::uint32_t size = stream->optimalSize;
    std::shared_ptr<WpdStream> shared(std::move(stream));
    *handle = Streams().Add(shared);
    // Without a handle the client has no way to close the stream, so it is closed here and the
    // failure is reported as lack of memory.
    if (!*handle)
    {
        (void)CloseObjectStream(*shared); // an opened stream has nothing to commit
        return DA_E_OUTOFMEMORY;
    }
    // The size is optional for the client and is written only once a handle exists; on the other
    // paths the caller's variable keeps its value.
    if (optimalSize)
    {
        *optimalSize = size;
    }
    return DA_S_OK;
}

// The object a StreamCreateEx mode names, and the stream kind it opens.
[[nodiscard]] DeviceResult StreamTarget(CWPDDevice& device, const WCHAR* reference,
                                        std::int32_t mode, std::u16string& objectId,
                                        std::int32_t& kind)
{
    // Modes 1 to 4 open the referenced object itself and differ only in the stream kind. Modes 5
    // and 6 both open album art but look for an album first: mode 5 by the reference as given,
    // mode 6 through a song, so the id returned is the album's and not the song's.
    switch (mode)
    {
    case 1:
    case 2:
    case 3:
    case 4:
        kind = mode == 1   ? WpdStream_Data
               : mode == 2 ? WpdStream_Thumbnail
               : mode == 3 ? WpdStream_Seekable
                           : WpdStream_AlbumArt;
        return Resolve(device, reference, objectId);
    case 5:
        kind = WpdStream_AlbumArt;
        // The reference goes to the album search without passing through Resolve, so null is
        // refused here.
        return reference ? device.FindAlbum(reference, objectId) : DA_E_INVALIDARG;
    case 6:
    {
        kind = WpdStream_AlbumArt;
        std::u16string song;
        // The song is resolved into its own variable, so objectId is not filled with the song's id
        // if the album search then fails.
        if (DeviceResult r = Resolve(device, reference, song); r != DA_S_OK)
        {
            return r;
        }
        return device.FindAlbumOfObject(song, objectId);
    }
    default:
        return DA_E_UNSUPPORTED;
    }
}
} // namespace

DeviceResult NWPD_StreamCreate(WpdHandle handle, const WCHAR* puid, void** stream,
                               std::uint32_t* optimalSize)
{
    return platform::logging::GuardExport(
        "NWPD_StreamCreate", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            // This pointer keeps the device alive during the call and is moved into the stream at
            // the end, so the stream outlives a change of the current device.
            auto device = CurrentOf(handle);
            if (!device || !stream)
            {
                return DA_E_INVALIDARG;
            }
            std::u16string id;
            if (DeviceResult r = Resolve(*device, puid, id); r != DA_S_OK)
            {
                return r;
            }
            Values values;
            if (HRESULT hr = device->Cached().GetValues(id, values); FAILED(hr))
            {
                return MapHResult(hr);
            }
            // An object that reports no content type becomes GUID_NULL, matches neither type below
            // and goes on to be opened.
            const GUID content = values->Guid(wpd::WPD_OBJECT_CONTENT_TYPE).value_or(GUID_NULL);
            // Audio and video are refused before any stream is opened. NWPD_StreamCreateEx makes
            // no such check itself, so its modes 1 and 3 pass such objects on to OpenObjectStream.
            if (content == wpd::WPD_CONTENT_TYPE_AUDIO || content == wpd::WPD_CONTENT_TYPE_VIDEO)
            {
                return DA_E_UNSUPPORTED;
            }
            std::unique_ptr<WpdStream> opened;
            if (DeviceResult r = OpenObjectStream(*device, id, WpdStream_Seekable, 0, opened);
                r != DA_S_OK)
            {
                return r;
            }
            return HandOut(std::move(device), std::move(opened), stream, optimalSize);
        });
}

DeviceResult NWPD_StreamCreateEx(WpdHandle handle, const WCHAR* reference, void** stream,
                                 std::uint32_t* optimalSize, std::int32_t mode)
{
    return platform::logging::GuardExport(
        "NWPD_StreamCreateEx", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            auto device = CurrentOf(handle);
            if (!device || !stream)
            {
                return DA_E_INVALIDARG;
            }
            std::u16string id;
            std::int32_t kind = 0;
            // The mode is settled before anything is opened: an unknown mode or a reference that
            // leads nowhere returns its own error and leaves the client's handle unwritten.
            if (DeviceResult r = StreamTarget(*device, reference, mode, id, kind); r != DA_S_OK)
            {
                return r;
            }
            std::unique_ptr<WpdStream> opened;
            if (DeviceResult r = OpenObjectStream(*device, id, kind, 0, opened); r != DA_S_OK)
            {
                return r;
            }
            return HandOut(std::move(device), std::move(opened), stream, optimalSize);
        });
}

DeviceResult NWPD_StreamDestory(WpdHandle, void* stream)
{
    return platform::logging::GuardExport(
        "NWPD_StreamDestory", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            // The local pointer keeps the stream alive until the close has returned. Unlike in
            // HandOut, the result of the close goes to the client, since written data may fail to
            // reach the device at this point.
            const std::shared_ptr<WpdStream> open = Streams().Take(stream);
            return open ? CloseObjectStream(*open) : DA_E_INVALIDARG;
        });
}

DeviceResult NWPD_Read(WpdHandle, void* stream, std::uint32_t chunkSize, void* buffer,
                       std::uint32_t count, std::uint32_t* read)
{
    return platform::logging::GuardExport("NWPD_Read", DA_E_NOTHING,
                                          [&]() -> DeviceResult
                                          {
                                              const std::shared_ptr<WpdStream> open =
                                                  Streams().Find(stream);
                                              if (!open)
                                              {
                                                  return DA_E_INVALIDARG;
                                              }
                                              // The chunk size is set anew on each read, so one
                                              // call's choice does not carry over to the next.
                                              // With an optimalSize of 65536, a chunkSize of 0
                                              // reads in chunks of 65536 and a chunkSize of 4096
                                              // in chunks of 4096.
                                              open->chunkSize =
                                                  chunkSize ? chunkSize : open->optimalSize;
                                              return StreamRead(*open, count, buffer, read);
                                          });
}

DeviceResult NWPD_Write(WpdHandle, void* stream, const void* buffer, std::uint32_t count,
                        std::uint32_t* written)
{
    return platform::logging::GuardExport(
        "NWPD_Write", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            const std::shared_ptr<WpdStream> open = Streams().Find(stream);
            return open ? StreamWrite(*open, count, buffer, written) : DA_E_INVALIDARG;
        });
}

DeviceResult NWPD_Seek(WpdHandle, void* stream, LONG low, LONG high, std::int32_t origin,
                       std::uint64_t* position)
{
    return platform::logging::GuardExport(
        "NWPD_Seek", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            const std::shared_ptr<WpdStream> open = Streams().Find(stream);
            if (!open)
            {
                return DA_E_INVALIDARG;
            }
            // Both halves go through uint32 so that a set top bit in low does not spread into the
            // high half. High 0 with low 0x80000000 gives 2147483648, while high -1 with low -16
            // gives -16, so seeking backwards works.
            const auto offset = static_cast<std::int64_t>(
                (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) |
                static_cast<std::uint32_t>(low));
            return StreamSeek(*open, offset, origin, position);
        });
}

DeviceResult NWPD_GetThumbnail(WpdHandle handle, const WCHAR* puid, const WCHAR* pcFile)
{
    return platform::logging::GuardExport("NWPD_GetThumbnail", DA_E_NOTHING,
                                          [&]() -> DeviceResult
                                          {
                                              // The check of pcFile travels as a flag, so OnObject
                                              // deals with the device, the puid and the file
                                              // argument together and the lambda only has to make
                                              // the call.
                                              return OnObject(
                                                  handle, puid, pcFile != nullptr,
                                                  [&](const auto& device, const std::u16string& id)
                                                  { return device->GetThumbnail(id, pcFile); });
                                          });
}

// The file comes before the puid here, the reverse of NWPD_GetThumbnail. Both have the same
// pointer type, so the compiler does not notice a swap.
DeviceResult NWPD_SetThumbnail(WpdHandle handle, const WCHAR* pcFile, const WCHAR* puid)
{
    return platform::logging::GuardExport("NWPD_SetThumbnail", DA_E_NOTHING,
                                          [&]() -> DeviceResult
                                          {
                                              return OnObject(
                                                  handle, puid, pcFile != nullptr,
                                                  [&](const auto& device, const std::u16string& id)
                                                  { return device->SetThumbnail(id, pcFile); });
                                          });
}

DeviceResult NWPD_GetFileThumbnail(WpdHandle)
{
    return platform::logging::GuardExport("NWPD_GetFileThumbnail", DA_E_NOTHING,
                                          [&]() -> DeviceResult { return DA_E_UNSUPPORTED; });
}
