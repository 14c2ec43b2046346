// The libmtp device's object data: streams that read an object or send a
// new one, and the attributes of its resources.

#include "platform/wpd/mtp_device.h"

namespace platform::wpd::mtp
{
// The whole object is fetched before the stream is returned, with the lock held all the while.
// Later reads touch just the temporary file, so they need no lock and go on working after Close. A
// closed device is reported before a bad id, and a bad id before a mode other than reading.
HRESULT MtpDevice::GetStream(std::u16string_view objectId, const PROPERTYKEY& resource, DWORD mode,
                             ULONG& optimal, std::unique_ptr<IDataStream>& stream)
{
    std::lock_guard guard(m_lock);
    const auto handle = ParseHandleObjectId(objectId);
    if (!m_device || !handle || mode != STGM_READ)
    {
        return !m_device ? E_WPD_DEVICE_NOT_OPEN
               : !handle ? HR_MTP_INVALID_OBJECT_HANDLE
                         : E_ACCESSDENIED;
    }
    std::FILE* file = std::tmpfile();
    if (!file)
    {
        return E_OUTOFMEMORY;
    }
    HRESULT hr = S_OK;
    if (resource == WPD_RESOURCE_DEFAULT)
    {
        if (LIBMTP_Get_File_To_File_Descriptor(m_device, *handle, fileno(file), nullptr, nullptr) !=
            0)
        {
            hr = MtpError(m_device);
        }
    }
    else if (resource == WPD_RESOURCE_THUMBNAIL || resource == WPD_RESOURCE_ALBUM_ART)
    {
        // Thumbnail and album art are served by the same request. libmtp allocates the image,
        // which is freed once it is in the file.
        unsigned char* data = nullptr;
        unsigned int size = 0;
        if (LIBMTP_Get_Thumbnail(m_device, *handle, &data, &size) == 0 && data)
        {
            std::fwrite(data, 1, size, file);
            std::free(data);
        }
        else
        {
            hr = MtpError(m_device);
        }
    }
    else
    {
        hr = HR_NOT_SUPPORTED;
    }
    if (FAILED(hr))
    {
        // No stream owns the file yet, so a failure has to close it here.
        std::fclose(file);
        return hr;
    }
    // Filling the file left its position at the end, where the first read would find nothing.
    std::rewind(file);
    optimal = kOptimal;
    stream = std::make_unique<FileStream>(file, nullptr);
    return S_OK;
}

// The size comes from the object's properties, without fetching its data, and is 0 if they hold
// none. The attributes are replaced only on success.
HRESULT MtpDevice::GetResourceAttributes(std::u16string_view objectId, const PROPERTYKEY& resource,
                                         ValueSet& attributes)
{
    ValueSet values;
    if (resource != WPD_RESOURCE_DEFAULT)
    {
        return HR_NOT_SUPPORTED;
    }
    if (HRESULT hr = AllValues(objectId, values); FAILED(hr))
    {
        return hr;
    }
    attributes = ValueSet();
    attributes.Set(WPD_RESOURCE_ATTRIBUTE_TOTAL_SIZE, values.UInt64(WPD_OBJECT_SIZE).value_or(0));
    attributes.Set(WPD_RESOURCE_ATTRIBUTE_OPTIMAL_READ_BUFFER_SIZE, kOptimal);
    return S_OK;
}

// Collects an image for an object that already exists and sends it on Commit as that object's
// representative sample. The id must name an object; a storage is refused.
HRESULT MtpDevice::CreateResource(const ValueSet& attributes, std::unique_ptr<IDataStream>& stream,
                                  ULONG& optimal)
{
    const auto handle = ParseHandleObjectId(attributes.String(WPD_OBJECT_ID).value_or(u""));
    if (!handle)
    {
        return HR_MTP_INVALID_OBJECT_HANDLE;
    }
    std::FILE* file = std::tmpfile();
    if (!file)
    {
        return E_OUTOFMEMORY;
    }
    optimal = kOptimal;
    const std::uint32_t target = *handle;
    stream = std::make_unique<FileStream>(
        file,
        [this, target](int fd, std::uint64_t size, std::u16string& id)
        {
            std::lock_guard guard(m_lock);
            LIBMTP_filesampledata_t* sample = LIBMTP_new_filesampledata_t();
            sample->filetype = LIBMTP_FILETYPE_JPEG;
            sample->size = size;
            // malloc may return null for size 0, which would look like a lack of memory, so an
            // empty stream asks for one byte.
            sample->data = static_cast<char*>(std::malloc(size ? size : 1));
            // pread starts at offset 0 wherever the descriptor stands. A short read counts as
            // failure, so a truncated image is not sent.
            const bool read =
                sample->data && ::pread(fd, sample->data, size, 0) == static_cast<ssize_t>(size);
            HRESULT hr = read && LIBMTP_Send_Representative_Sample(m_device, target, sample) == 0
                             ? S_OK
                             : MtpError(m_device);
            LIBMTP_destroy_filesampledata_t(sample);
            // No object is created, so the stream reports the id of the one that received the
            // image.
            id = HandleObjectId(target);
            return hr;
        });
    return S_OK;
}
} // namespace platform::wpd::mtp
