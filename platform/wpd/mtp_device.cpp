// One phone over libmtp: the IPortableDevice requests as libmtp calls, each
// under the device's lock. What the listings brought is kept per handle, so
// a child's properties need no request of their own.

#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/wpd/formats.h"
#include "platform/wpd/keys.h"
#include "platform/wpd/mtp_internal.h"
#include "platform/wpd/object_ids.h"
#include "platform/wpd/vendor_commands.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace platform::wpd
{
namespace
{
struct TypeRow
{
    LIBMTP_filetype_t type;
    WORD code;
};

// libmtp's file types and the MTP format codes behind them.
constexpr TypeRow kTypes[] = {
    {LIBMTP_FILETYPE_FOLDER, 0x3001},  {LIBMTP_FILETYPE_WAV, 0x3008},
    {LIBMTP_FILETYPE_MP3, 0x3009},     {LIBMTP_FILETYPE_WMA, 0xB901},
    {LIBMTP_FILETYPE_OGG, 0xB902},     {LIBMTP_FILETYPE_AAC, 0xB903},
    {LIBMTP_FILETYPE_FLAC, 0xB906},    {LIBMTP_FILETYPE_MP2, 0xB983},
    {LIBMTP_FILETYPE_MP4, 0xB982},     {LIBMTP_FILETYPE_AVI, 0x300A},
    {LIBMTP_FILETYPE_MPEG, 0x300B},    {LIBMTP_FILETYPE_ASF, 0x300C},
    {LIBMTP_FILETYPE_WMV, 0xB981},     {LIBMTP_FILETYPE_JPEG, 0x3801},
    {LIBMTP_FILETYPE_TIFF, 0x380D},    {LIBMTP_FILETYPE_BMP, 0x3804},
    {LIBMTP_FILETYPE_GIF, 0x3807},     {LIBMTP_FILETYPE_PNG, 0x380B},
    {LIBMTP_FILETYPE_TEXT, 0x3004},    {LIBMTP_FILETYPE_HTML, 0x3005},
    {LIBMTP_FILETYPE_ALBUM, 0xBA03},   {LIBMTP_FILETYPE_PLAYLIST, 0xBA05},
    {LIBMTP_FILETYPE_UNKNOWN, 0x3000},
};

WORD CodeOf(LIBMTP_filetype_t type)
{
    for (const TypeRow& row : kTypes)
    {
        if (row.type == type)
        {
            return row.code;
        }
    }
    return 0x3000;
}

LIBMTP_filetype_t TypeOf(const GUID& format)
{
    const WORD code = MtpFormatCode(format);
    for (const TypeRow& row : kTypes)
    {
        if (row.code == code)
        {
            return row.type;
        }
    }
    return LIBMTP_FILETYPE_UNKNOWN;
}

double DateOf(time_t when)
{
    FILETIME utc = base::FileTimeFromTimespec(timespec{when, 0});
    FILETIME local{};
    SYSTEMTIME time{};
    DATE date = 0;
    if (!base::FileTimeToLocalFileTime(utc, &local) || !base::FileTimeToSystemTime(local, &time))
    {
        return 0;
    }
    time.wMilliseconds = 0;
    base::SystemTimeToVariantTime(time, &date);
    return date;
}

struct ObjectInfo
{
    std::uint32_t parent = 0; // 0: the storage's root
    std::uint32_t storage = 0;
    std::u16string name;
    std::uint64_t size = 0;
    time_t modified = 0;
    LIBMTP_filetype_t type = LIBMTP_FILETYPE_UNKNOWN;
};

// A stream over a temporary file: the object's data read at open, or the
// data to send on Commit.
class FileStream : public IDataStream
{
public:
    using Send = std::function<HRESULT(int fd, std::uint64_t size, std::u16string& id)>;
    FileStream(std::FILE* file, Send send) : m_file(file), m_send(std::move(send)) {}
    ~FileStream() override { std::fclose(m_file); }

    HRESULT Read(void* buffer, ULONG size, ULONG* read) override
    {
        const std::size_t n = std::fread(buffer, 1, size, m_file);
        if (read)
        {
            *read = static_cast<ULONG>(n);
        }
        return std::ferror(m_file) ? HR_READ_FAULT : S_OK;
    }
    HRESULT Write(const void* buffer, ULONG size, ULONG* written) override
    {
        if (!m_send)
        {
            return E_ACCESSDENIED;
        }
        const std::size_t n = std::fwrite(buffer, 1, size, m_file);
        if (written)
        {
            *written = static_cast<ULONG>(n);
        }
        return n == size ? S_OK : static_cast<HRESULT>(0x8007001D);
    }
    HRESULT Seek(LONGLONG offset, DWORD origin, ULONGLONG* position) override
    {
        if (m_send || std::fseek(m_file, offset, static_cast<int>(origin)) != 0)
        {
            return E_INVALIDARG;
        }
        if (position)
        {
            *position = static_cast<ULONGLONG>(std::ftell(m_file));
        }
        return S_OK;
    }
    HRESULT Commit() override
    {
        if (!m_send || m_committed)
        {
            return S_OK;
        }
        const long size = std::ftell(m_file);
        std::fflush(m_file);
        std::rewind(m_file);
        HRESULT hr = m_send(fileno(m_file), static_cast<std::uint64_t>(size), m_id);
        m_committed = SUCCEEDED(hr);
        return hr;
    }
    HRESULT Revert() override
    {
        m_send = nullptr;
        return S_OK;
    }
    HRESULT GetObjectID(std::u16string& id) override
    {
        id = m_id;
        return m_id.empty() ? E_UNEXPECTED : S_OK;
    }

private:
    std::FILE* m_file;
    Send m_send;
    bool m_committed = false;
    std::u16string m_id;
};

class IdList : public IObjectIdEnum
{
public:
    explicit IdList(Strings ids) : m_ids(std::move(ids)) {}
    HRESULT Next(ULONG count, Strings& ids) override
    {
        ids.clear();
        while (ids.size() < count && m_next < m_ids.size())
        {
            ids.push_back(m_ids[m_next++]);
        }
        return ids.size() == count ? S_OK : S_FALSE;
    }

private:
    Strings m_ids;
    std::size_t m_next = 0;
};

class MtpDevice : public IPortableDevice
{
public:
    explicit MtpDevice(std::shared_ptr<MtpDeviceList> list) : m_list(std::move(list)) {}
    ~MtpDevice() override { Close(); }

    HRESULT Open(std::u16string_view deviceId, const ValueSet&) override
    {
        LIBMTP_raw_device_t raw{};
        {
            std::lock_guard guard(m_list->lock);
            auto it = m_list->devices.find(std::u16string(deviceId));
            if (it == m_list->devices.end())
            {
                return HR_DEVICE_NOT_CONNECTED;
            }
            raw = it->second;
        }
        std::lock_guard guard(m_lock);
        m_device = LIBMTP_Open_Raw_Device_Uncached(&raw);
        if (!m_device)
        {
            return HR_DEVICE_NOT_CONNECTED;
        }
        m_deviceId = deviceId;
        LIBMTP_Get_Storage(m_device, LIBMTP_STORAGE_SORTBY_NOTSORTED);
        m_vendor = std::make_unique<VendorCommands>(
            [this](std::uint32_t handle, std::uint64_t offset, std::uint64_t count, Bytes& data)
            {
                unsigned char* bytes = nullptr;
                unsigned int size = 0;
                const auto wanted =
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0xFFFFFFFFu));
                if (LIBMTP_GetPartialObject(m_device, handle, offset, wanted, &bytes, &size) != 0)
                {
                    return MtpError(m_device);
                }
                data.assign(bytes, bytes + size);
                std::free(bytes);
                return S_OK;
            },
            [this](std::uint32_t handle, Bytes& sample)
            {
                LIBMTP_filesampledata_t* data = LIBMTP_new_filesampledata_t();
                HRESULT hr = LIBMTP_Get_Representative_Sample(m_device, handle, data) == 0
                                 ? S_OK
                                 : MtpError(m_device);
                if (SUCCEEDED(hr) && data->data)
                {
                    sample.assign(data->data, data->data + data->size);
                }
                LIBMTP_destroy_filesampledata_t(data);
                return hr;
            },
            kOptimal);
        return S_OK;
    }

    HRESULT Close() override
    {
        StopEvents();
        std::lock_guard guard(m_lock);
        if (m_device)
        {
            LIBMTP_Release_Device(m_device);
            m_device = nullptr;
        }
        m_objects.clear();
        return S_OK;
    }

    HRESULT EnumObjects(std::u16string_view parentId, std::unique_ptr<IObjectIdEnum>& ids) override
    {
        std::vector<ChildValues> children;
        Strings list;
        if (parentId == kDeviceObjectId)
        {
            std::lock_guard guard(m_lock);
            if (!m_device)
            {
                return E_WPD_DEVICE_NOT_OPEN;
            }
            for (auto* s = m_device->storage; s; s = s->next)
            {
                list.push_back(StorageObjectId(s->id));
            }
        }
        else
        {
            if (HRESULT hr = List(parentId, nullptr, &list); FAILED(hr))
            {
                return hr;
            }
        }
        ids = std::make_unique<IdList>(std::move(list));
        return S_OK;
    }

    HRESULT CreateObjectWithPropertiesOnly(const ValueSet& values,
                                           std::u16string& objectId) override
    {
        std::lock_guard guard(m_lock);
        std::uint32_t parent = 0, storage = 0;
        if (HRESULT hr = Placement(values, parent, storage); FAILED(hr))
        {
            return hr;
        }
        const std::string name =
            base::Utf16ToUtf8(values.String(WPD_OBJECT_ORIGINAL_FILE_NAME).value_or(u""));
        const GUID content = values.Guid(WPD_OBJECT_CONTENT_TYPE).value_or(GUID_NULL);
        const GUID format = values.Guid(WPD_OBJECT_FORMAT).value_or(GUID_NULL);
        std::uint32_t handle = 0;
        if (content == WPD_CONTENT_TYPE_FOLDER)
        {
            std::string copy = name;
            handle = LIBMTP_Create_Folder(m_device, copy.data(), parent, storage);
        }
        else if (format == WPD_OBJECT_FORMAT_ABSTRACT_AV_PLAYLIST)
        {
            LIBMTP_playlist_t* playlist = LIBMTP_new_playlist_t();
            playlist->name = strdup(name.c_str());
            playlist->parent_id = parent;
            playlist->storage_id = storage;
            if (LIBMTP_Create_New_Playlist(m_device, playlist) == 0)
            {
                handle = playlist->playlist_id;
            }
            LIBMTP_destroy_playlist_t(playlist);
        }
        else if (format == WPD_OBJECT_FORMAT_ABSTRACT_AUDIO_ALBUM)
        {
            LIBMTP_album_t* album = LIBMTP_new_album_t();
            album->name = strdup(name.c_str());
            album->parent_id = parent;
            album->storage_id = storage;
            if (LIBMTP_Create_New_Album(m_device, album) == 0)
            {
                handle = album->album_id;
            }
            LIBMTP_destroy_album_t(album);
        }
        else
        {
            return HR_NOT_SUPPORTED;
        }
        if (handle == 0)
        {
            return MtpError(m_device);
        }
        Remember(handle, parent, storage, base::Utf8ToUtf16(name), 0, time(nullptr),
                 content == WPD_CONTENT_TYPE_FOLDER ? LIBMTP_FILETYPE_FOLDER : TypeOf(format));
        objectId = HandleObjectId(handle);
        return S_OK;
    }

    HRESULT CreateObjectWithPropertiesAndData(const ValueSet& values,
                                              std::unique_ptr<IDataStream>& stream,
                                              ULONG& optimal) override
    {
        std::uint32_t parent = 0, storage = 0;
        {
            std::lock_guard guard(m_lock);
            if (HRESULT hr = Placement(values, parent, storage); FAILED(hr))
            {
                return hr;
            }
        }
        std::FILE* file = std::tmpfile();
        if (!file)
        {
            return E_OUTOFMEMORY;
        }
        const std::u16string name = values.String(WPD_OBJECT_ORIGINAL_FILE_NAME).value_or(u"");
        const LIBMTP_filetype_t type = TypeOf(values.Guid(WPD_OBJECT_FORMAT).value_or(GUID_NULL));
        optimal = kOptimal;
        stream = std::make_unique<FileStream>(
            file,
            [this, parent, storage, name, type](int fd, std::uint64_t size, std::u16string& id)
            {
                std::lock_guard guard(m_lock);
                if (!m_device)
                {
                    return E_WPD_DEVICE_NOT_OPEN;
                }
                LIBMTP_file_t* info = LIBMTP_new_file_t();
                const std::string utf8 = base::Utf16ToUtf8(name);
                info->filename = strdup(utf8.c_str());
                info->filesize = size;
                info->filetype = type;
                info->parent_id = parent;
                info->storage_id = storage;
                const int failed =
                    LIBMTP_Send_File_From_File_Descriptor(m_device, fd, info, nullptr, nullptr);
                const std::uint32_t handle = info->item_id;
                LIBMTP_destroy_file_t(info);
                if (failed != 0)
                {
                    return MtpError(m_device);
                }
                Remember(handle, parent, storage, name, size, time(nullptr), type);
                id = HandleObjectId(handle);
                return S_OK;
            });
        return S_OK;
    }

    HRESULT Delete(DWORD, const Strings& objectIds, std::vector<HRESULT>& results) override
    {
        std::lock_guard guard(m_lock);
        if (!m_device)
        {
            return E_WPD_DEVICE_NOT_OPEN;
        }
        results.clear();
        bool all = true;
        for (const std::u16string& id : objectIds)
        {
            const auto handle = ParseHandleObjectId(id);
            HRESULT hr = !handle                                        ? HR_NOT_FOUND
                         : LIBMTP_Delete_Object(m_device, *handle) == 0 ? S_OK
                                                                        : MtpError(m_device);
            if (SUCCEEDED(hr))
            {
                m_objects.erase(*handle);
            }
            results.push_back(hr);
            all = all && hr == S_OK;
        }
        return all ? S_OK : S_FALSE;
    }

    HRESULT GetObjectIDsFromPersistentUniqueIDs(const Strings& puids, Strings& ids) override
    {
        ids.clear();
        for (const std::u16string& puid : puids)
        {
            ids.push_back(Resolve(puid));
        }
        return S_OK;
    }

    HRESULT GetSupportedProperties(std::u16string_view objectId, KeyList& keys) override
    {
        ValueSet values;
        if (HRESULT hr = AllValues(objectId, values); FAILED(hr))
        {
            return hr;
        }
        keys.clear();
        for (const auto& [key, value] : values.Items())
        {
            keys.push_back(key);
        }
        return S_OK;
    }

    HRESULT GetValues(std::u16string_view objectId, const KeyList& keys, ValueSet& values) override
    {
        ValueSet all;
        if (HRESULT hr = AllValues(objectId, all); FAILED(hr))
        {
            return hr;
        }
        values = ValueSet();
        for (const PROPERTYKEY& key : keys)
        {
            const Value* value = all.Find(key);
            values.Set(key, value ? *value : Value{ErrorValue{HR_NOT_SUPPORTED}});
        }
        return S_OK;
    }

    HRESULT SetValues(std::u16string_view objectId, const ValueSet& values,
                      ValueSet& results) override
    {
        std::lock_guard guard(m_lock);
        const auto handle = ParseHandleObjectId(objectId);
        if (!m_device || !handle)
        {
            return m_device ? HR_MTP_INVALID_OBJECT_HANDLE : E_WPD_DEVICE_NOT_OPEN;
        }
        results = ValueSet();
        bool all = true;
        for (const auto& [key, value] : values.Items())
        {
            HRESULT hr = E_ACCESSDENIED;
            const std::u16string* text = std::get_if<std::u16string>(&value);
            if (key == WPD_OBJECT_ORIGINAL_FILE_NAME && text)
            {
                std::string name = base::Utf16ToUtf8(*text);
                hr = LIBMTP_Set_Object_Filename(m_device, *handle, name.data()) == 0
                         ? S_OK
                         : HR_MTP_INVALID_OBJECT_PROP_VALUE;
                if (SUCCEEDED(hr))
                {
                    m_objects[*handle].name = *text;
                }
            }
            else if ((key == WPD_OBJECT_NAME || key == WPD_MUSIC_ALBUM) && text)
            {
                const std::string name = base::Utf16ToUtf8(*text);
                hr = LIBMTP_Set_Object_String(m_device, *handle,
                                              key == WPD_OBJECT_NAME ? LIBMTP_PROPERTY_Name
                                                                     : LIBMTP_PROPERTY_AlbumName,
                                              name.c_str()) == 0
                         ? S_OK
                         : MtpError(m_device);
            }
            else if (key == WPD_OBJECT_REFERENCES && std::holds_alternative<Strings>(value))
            {
                hr = SetReferences(*handle, std::get<Strings>(value));
            }
            results.Set(key, ErrorValue{hr});
            all = all && hr == S_OK;
        }
        return all ? S_OK : S_FALSE;
    }

    HRESULT GetPropertyAttributes(std::u16string_view, const PROPERTYKEY& key,
                                  ValueSet& attributes) override
    {
        attributes = ValueSet();
        attributes.Set(WPD_PROPERTY_ATTRIBUTE_CAN_READ, true);
        attributes.Set(WPD_PROPERTY_ATTRIBUTE_CAN_WRITE, key == WPD_OBJECT_ORIGINAL_FILE_NAME ||
                                                             key == WPD_OBJECT_NAME ||
                                                             key == WPD_OBJECT_REFERENCES);
        attributes.Set(WPD_PROPERTY_ATTRIBUTE_CAN_DELETE, false);
        return S_OK;
    }

    bool OffersBulkProperties() override { return true; }

    HRESULT GetChildrenValues(std::u16string_view parentId, const ListingProgress& progress,
                              std::vector<ChildValues>& children) override
    {
        Strings ids;
        if (progress && !progress(0))
        {
            return HR_CANCELLED;
        }
        if (HRESULT hr = List(parentId, &children, &ids); FAILED(hr))
        {
            return hr;
        }
        if (progress && !progress(children.size()))
        {
            return HR_CANCELLED;
        }
        return S_OK;
    }

    HRESULT GetStream(std::u16string_view objectId, const PROPERTYKEY& resource, DWORD mode,
                      ULONG& optimal, std::unique_ptr<IDataStream>& stream) override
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
            if (LIBMTP_Get_File_To_File_Descriptor(m_device, *handle, fileno(file), nullptr,
                                                   nullptr) != 0)
            {
                hr = MtpError(m_device);
            }
        }
        else if (resource == WPD_RESOURCE_THUMBNAIL || resource == WPD_RESOURCE_ALBUM_ART)
        {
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
            std::fclose(file);
            return hr;
        }
        std::rewind(file);
        optimal = kOptimal;
        stream = std::make_unique<FileStream>(file, nullptr);
        return S_OK;
    }

    HRESULT GetResourceAttributes(std::u16string_view objectId, const PROPERTYKEY& resource,
                                  ValueSet& attributes) override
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
        attributes.Set(WPD_RESOURCE_ATTRIBUTE_TOTAL_SIZE,
                       values.UInt64(WPD_OBJECT_SIZE).value_or(0));
        attributes.Set(WPD_RESOURCE_ATTRIBUTE_OPTIMAL_READ_BUFFER_SIZE, kOptimal);
        return S_OK;
    }

    HRESULT CreateResource(const ValueSet& attributes, std::unique_ptr<IDataStream>& stream,
                           ULONG& optimal) override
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
                sample->data = static_cast<char*>(std::malloc(size ? size : 1));
                const bool read = sample->data &&
                                  ::pread(fd, sample->data, size, 0) == static_cast<ssize_t>(size);
                HRESULT hr =
                    read && LIBMTP_Send_Representative_Sample(m_device, target, sample) == 0
                        ? S_OK
                        : MtpError(m_device);
                LIBMTP_destroy_filesampledata_t(sample);
                id = HandleObjectId(target);
                return hr;
            });
        return S_OK;
    }

    HRESULT GetFunctionalObjects(const GUID& category, Strings& objectIds) override
    {
        std::lock_guard guard(m_lock);
        if (!m_device)
        {
            return E_WPD_DEVICE_NOT_OPEN;
        }
        objectIds.clear();
        if (category == WPD_FUNCTIONAL_CATEGORY_STORAGE)
        {
            LIBMTP_Get_Storage(m_device, LIBMTP_STORAGE_SORTBY_NOTSORTED);
            for (auto* s = m_device->storage; s; s = s->next)
            {
                objectIds.push_back(StorageObjectId(s->id));
            }
        }
        else if (category == WPD_FUNCTIONAL_CATEGORY_DEVICE)
        {
            objectIds.emplace_back(kDeviceObjectId);
        }
        return S_OK;
    }

    HRESULT GetSupportedContentTypes(const GUID& category, std::vector<GUID>& types) override
    {
        std::map<GUID, std::vector<GUID>> formats;
        if (HRESULT hr = Formats(formats); FAILED(hr))
        {
            return hr;
        }
        types.clear();
        if (category == WPD_FUNCTIONAL_CATEGORY_STORAGE)
        {
            for (const auto& [type, list] : formats)
            {
                types.push_back(type);
            }
        }
        return S_OK;
    }

    HRESULT GetSupportedFormats(const GUID& contentType, std::vector<GUID>& result) override
    {
        std::map<GUID, std::vector<GUID>> formats;
        if (HRESULT hr = Formats(formats); FAILED(hr))
        {
            return hr;
        }
        result = formats[contentType];
        return S_OK;
    }

    HRESULT GetSupportedFormatProperties(const GUID&, KeyList& keys) override
    {
        keys = {WPD_OBJECT_ID,           WPD_OBJECT_PARENT_ID,
                WPD_OBJECT_NAME,         WPD_OBJECT_ORIGINAL_FILE_NAME,
                WPD_OBJECT_SIZE,         WPD_OBJECT_FORMAT,
                WPD_OBJECT_DATE_MODIFIED};
        return S_OK;
    }

    HRESULT Advise(EventSink sink, std::u16string& cookie) override
    {
        std::lock_guard guard(m_lock);
        if (!m_device)
        {
            return E_WPD_DEVICE_NOT_OPEN;
        }
        if (m_sink)
        {
            return HR_ALREADY_EXISTS; // one receiver per device object
        }
        m_sink = std::move(sink);
        cookie = u"{libmtp-events}";
        m_stopEvents = false;
        m_events = std::thread([this] { EventLoop(); });
        return S_OK;
    }

    HRESULT Unadvise(std::u16string_view) override
    {
        StopEvents();
        return S_OK;
    }

    HRESULT SendCommand(const ValueSet& parameters, ValueSet& results) override
    {
        std::lock_guard guard(m_lock);
        if (!m_device)
        {
            return E_WPD_DEVICE_NOT_OPEN;
        }
        return m_vendor->Send(parameters, results);
    }

private:
    static constexpr ULONG kOptimal = 256 * 1024;

    void Remember(std::uint32_t handle, std::uint32_t parent, std::uint32_t storage,
                  std::u16string name, std::uint64_t size, time_t modified, LIBMTP_filetype_t type)
    {
        m_objects[handle] = ObjectInfo{parent, storage, std::move(name), size, modified, type};
    }

    // Parent handle (0 for a storage's root) and storage of a new object.
    HRESULT Placement(const ValueSet& values, std::uint32_t& parent, std::uint32_t& storage)
    {
        if (!m_device)
        {
            return E_WPD_DEVICE_NOT_OPEN;
        }
        const std::u16string parentId = values.String(WPD_OBJECT_PARENT_ID).value_or(u"");
        if (auto root = ParseStorageObjectId(parentId))
        {
            parent = 0;
            storage = *root;
            return S_OK;
        }
        auto handle = ParseHandleObjectId(parentId);
        if (!handle || !Known(*handle))
        {
            return HR_MTP_INVALID_PARENT;
        }
        parent = *handle;
        storage = m_objects[*handle].storage;
        return S_OK;
    }

    bool Known(std::uint32_t handle)
    {
        if (m_objects.count(handle))
        {
            return true;
        }
        LIBMTP_file_t* file = LIBMTP_Get_Filemetadata(m_device, handle);
        if (!file)
        {
            return false;
        }
        Remember(handle, file->parent_id, file->storage_id,
                 base::Utf8ToUtf16(file->filename ? file->filename : ""), file->filesize,
                 file->modificationdate, file->filetype);
        LIBMTP_destroy_file_t(file);
        return true;
    }

    // One folder's children (and, when asked, their properties).
    HRESULT List(std::u16string_view parentId, std::vector<ChildValues>* children, Strings* ids)
    {
        std::lock_guard guard(m_lock);
        if (!m_device)
        {
            return E_WPD_DEVICE_NOT_OPEN;
        }
        std::uint32_t storage = 0, folder = 0;
        if (auto root = ParseStorageObjectId(parentId))
        {
            storage = *root;
            folder = LIBMTP_FILES_AND_FOLDERS_ROOT;
        }
        else if (auto handle = ParseHandleObjectId(parentId); handle && Known(*handle))
        {
            storage = m_objects[*handle].storage;
            folder = *handle;
        }
        else
        {
            return HR_MTP_INVALID_OBJECT_HANDLE;
        }
        LIBMTP_file_t* files = LIBMTP_Get_Files_And_Folders(m_device, storage, folder);
        if (!files)
        {
            const HRESULT hr = MtpError(m_device);
            if (hr != HR_GEN_FAILURE)
            {
                return hr; // an empty folder lists as nothing, without an error
            }
        }
        while (files)
        {
            LIBMTP_file_t* next = files->next;
            Remember(files->item_id, files->parent_id, files->storage_id,
                     base::Utf8ToUtf16(files->filename ? files->filename : ""), files->filesize,
                     files->modificationdate, files->filetype);
            ids->push_back(HandleObjectId(files->item_id));
            if (children)
            {
                ChildValues child{ids->back(), {}};
                ObjectValues(files->item_id, child.values);
                children->push_back(std::move(child));
            }
            LIBMTP_destroy_file_t(files);
            files = next;
        }
        return S_OK;
    }

    std::vector<std::u16string> PathOf(std::uint32_t handle)
    {
        std::vector<std::u16string> names;
        for (int depth = 0; handle != 0 && depth < 64 && Known(handle); ++depth)
        {
            names.insert(names.begin(), m_objects[handle].name);
            handle = m_objects[handle].parent;
        }
        return names;
    }

    void ObjectValues(std::uint32_t handle, ValueSet& values)
    {
        const ObjectInfo info = m_objects[handle];
        const GUID format = MtpFormat(CodeOf(info.type));
        values.Set(WPD_OBJECT_ID, HandleObjectId(handle));
        values.Set(WPD_OBJECT_PARENT_ID,
                   info.parent == 0 ? StorageObjectId(info.storage) : HandleObjectId(info.parent));
        values.Set(WPD_OBJECT_NAME, info.name);
        values.Set(WPD_OBJECT_ORIGINAL_FILE_NAME, info.name);
        values.Set(WPD_OBJECT_PERSISTENT_UNIQUE_ID,
                   DerivedPersistentId(info.storage, PathOf(handle)));
        values.Set(WPD_OBJECT_FORMAT, format);
        values.Set(WPD_OBJECT_CONTENT_TYPE, ContentTypeOfFormat(format));
        values.Set(WPD_OBJECT_SIZE, info.size);
        values.Set(WPD_OBJECT_DATE_MODIFIED, DateValue{DateOf(info.modified)});
        values.Set(WPD_OBJECT_CONTAINER_FUNCTIONAL_OBJECT_ID, StorageObjectId(info.storage));
        values.Set(WPD_OBJECT_CAN_DELETE, true);
    }

    HRESULT AllValues(std::u16string_view objectId, ValueSet& values)
    {
        std::lock_guard guard(m_lock);
        if (!m_device)
        {
            return E_WPD_DEVICE_NOT_OPEN;
        }
        values = ValueSet();
        if (objectId == kDeviceObjectId)
        {
            auto text = [](char* owned)
            {
                std::u16string result = base::Utf8ToUtf16(owned ? owned : "");
                std::free(owned);
                return result;
            };
            values.Set(WPD_OBJECT_ID, std::u16string(kDeviceObjectId));
            values.Set(WPD_OBJECT_PERSISTENT_UNIQUE_ID, std::u16string(kDeviceObjectId));
            values.Set(WPD_OBJECT_CONTENT_TYPE, WPD_CONTENT_TYPE_FUNCTIONAL_OBJECT);
            values.Set(WPD_FUNCTIONAL_OBJECT_CATEGORY, WPD_FUNCTIONAL_CATEGORY_DEVICE);
            values.Set(WPD_DEVICE_PROTOCOL, std::u16string(u"MTP: 1.0"));
            values.Set(WPD_DEVICE_MANUFACTURER, text(LIBMTP_Get_Manufacturername(m_device)));
            values.Set(WPD_DEVICE_MODEL, text(LIBMTP_Get_Modelname(m_device)));
            values.Set(WPD_DEVICE_SERIAL_NUMBER, text(LIBMTP_Get_Serialnumber(m_device)));
            const std::u16string friendly = text(LIBMTP_Get_Friendlyname(m_device));
            values.Set(WPD_DEVICE_FRIENDLY_NAME, friendly);
            values.Set(WPD_OBJECT_NAME, friendly);
            return S_OK;
        }
        if (auto storage = ParseStorageObjectId(objectId))
        {
            for (auto* s = m_device->storage; s; s = s->next)
            {
                if (s->id != *storage)
                {
                    continue;
                }
                values.Set(WPD_OBJECT_ID, StorageObjectId(s->id));
                values.Set(WPD_OBJECT_PARENT_ID, std::u16string(kDeviceObjectId));
                values.Set(WPD_OBJECT_NAME,
                           base::Utf8ToUtf16(s->StorageDescription ? s->StorageDescription : ""));
                values.Set(WPD_OBJECT_PERSISTENT_UNIQUE_ID, DerivedPersistentId(s->id, {}));
                values.Set(WPD_OBJECT_CONTENT_TYPE, WPD_CONTENT_TYPE_FUNCTIONAL_OBJECT);
                values.Set(WPD_FUNCTIONAL_OBJECT_CATEGORY, WPD_FUNCTIONAL_CATEGORY_STORAGE);
                values.Set(WPD_STORAGE_TYPE, static_cast<std::uint32_t>(s->StorageType));
                values.Set(WPD_STORAGE_CAPACITY, s->MaxCapacity);
                values.Set(WPD_STORAGE_FREE_SPACE_IN_BYTES, s->FreeSpaceInBytes);
                values.Set(WPD_STORAGE_SERIAL_NUMBER,
                           base::Utf8ToUtf16(s->VolumeIdentifier ? s->VolumeIdentifier : ""));
                values.Set(WPD_STORAGE_DESCRIPTION,
                           base::Utf8ToUtf16(s->StorageDescription ? s->StorageDescription : ""));
                return S_OK;
            }
            return HR_MTP_INVALID_OBJECT_HANDLE;
        }
        auto handle = ParseHandleObjectId(objectId);
        if (!handle || !Known(*handle))
        {
            return HR_MTP_INVALID_OBJECT_HANDLE;
        }
        ObjectValues(*handle, values);
        return S_OK;
    }

    // A derived persistent id walked down its path, one folder listing a step.
    std::u16string Resolve(const std::u16string& puid)
    {
        if (puid == kDeviceObjectId)
        {
            return puid;
        }
        auto path = ParseDerivedPersistentId(puid);
        if (!path)
        {
            return {};
        }
        std::u16string current = StorageObjectId(path->storageId);
        for (const std::u16string& name : path->names)
        {
            Strings ids;
            if (FAILED(List(current, nullptr, &ids)))
            {
                return {};
            }
            std::u16string found;
            std::lock_guard guard(m_lock);
            for (const std::u16string& id : ids)
            {
                if (m_objects[*ParseHandleObjectId(id)].name == name)
                {
                    found = id;
                    break;
                }
            }
            if (found.empty())
            {
                return {};
            }
            current = found;
        }
        return current;
    }

    HRESULT SetReferences(std::uint32_t handle, const Strings& items)
    {
        LIBMTP_playlist_t* playlist = LIBMTP_Get_Playlist(m_device, handle);
        if (!playlist)
        {
            return MtpError(m_device);
        }
        std::free(playlist->tracks);
        playlist->tracks =
            static_cast<std::uint32_t*>(std::malloc(sizeof(std::uint32_t) * (items.size() + 1)));
        playlist->no_tracks = 0;
        for (const std::u16string& item : items)
        {
            if (auto track = ParseHandleObjectId(item))
            {
                playlist->tracks[playlist->no_tracks++] = *track;
            }
        }
        const HRESULT hr =
            LIBMTP_Update_Playlist(m_device, playlist) == 0 ? S_OK : MtpError(m_device);
        LIBMTP_destroy_playlist_t(playlist);
        return hr;
    }

    HRESULT Formats(std::map<GUID, std::vector<GUID>>& formats)
    {
        std::lock_guard guard(m_lock);
        if (!m_device)
        {
            return E_WPD_DEVICE_NOT_OPEN;
        }
        std::uint16_t* types = nullptr;
        std::uint16_t count = 0;
        if (LIBMTP_Get_Supported_Filetypes(m_device, &types, &count) != 0)
        {
            return MtpError(m_device);
        }
        formats[WPD_CONTENT_TYPE_FOLDER].push_back(WPD_OBJECT_FORMAT_PROPERTIES_ONLY);
        for (std::uint16_t i = 0; i < count; ++i)
        {
            const GUID format = MtpFormat(CodeOf(static_cast<LIBMTP_filetype_t>(types[i])));
            formats[ContentTypeOfFormat(format)].push_back(format);
        }
        std::free(types);
        return S_OK;
    }

    static void OnMtpEvent(int ret, LIBMTP_event_t event, uint32_t param, void* self)
    {
        static_cast<MtpDevice*>(self)->Deliver(ret, event, param);
    }

    void Deliver(int ret, LIBMTP_event_t event, uint32_t param)
    {
        m_armed = false;
        if (ret != LIBMTP_HANDLER_RETURN_OK)
        {
            return;
        }
        ValueSet values;
        {
            std::lock_guard guard(m_lock);
            if (event == LIBMTP_EVENT_OBJECT_ADDED)
            {
                values.Set(WPD_EVENT_PARAMETER_EVENT_ID, WPD_EVENT_OBJECT_ADDED);
                if (m_device && Known(param))
                {
                    ObjectValues(param, values);
                }
            }
            else if (event == LIBMTP_EVENT_OBJECT_REMOVED)
            {
                values.Set(WPD_EVENT_PARAMETER_EVENT_ID, WPD_EVENT_OBJECT_REMOVED);
                values.Set(WPD_OBJECT_ID, HandleObjectId(param));
                m_objects.erase(param);
            }
            else
            {
                return;
            }
            values.Set(WPD_EVENT_PARAMETER_EVENT_ID, event == LIBMTP_EVENT_OBJECT_ADDED
                                                         ? WPD_EVENT_OBJECT_ADDED
                                                         : WPD_EVENT_OBJECT_REMOVED);
            values.Set(WPD_EVENT_PARAMETER_PNP_DEVICE_ID, m_deviceId);
        }
        if (m_sink)
        {
            m_sink(values);
        }
    }

    void EventLoop()
    {
        while (!m_stopEvents)
        {
            if (!m_armed)
            {
                m_armed = LIBMTP_Read_Event_Async(m_device, &MtpDevice::OnMtpEvent, this) == 0;
                if (!m_armed)
                {
                    return;
                }
            }
            timeval wait{0, 200000};
            int completed = 0;
            LIBMTP_Handle_Events_Timeout_Completed(&wait, &completed);
        }
    }

    void StopEvents()
    {
        m_stopEvents = true;
        if (m_events.joinable())
        {
            m_events.join();
        }
        m_sink = nullptr;
    }

    std::shared_ptr<MtpDeviceList> m_list;
    std::recursive_mutex m_lock;
    LIBMTP_mtpdevice_t* m_device = nullptr;
    std::u16string m_deviceId;
    std::map<std::uint32_t, ObjectInfo> m_objects;
    std::unique_ptr<VendorCommands> m_vendor;
    EventSink m_sink;
    std::thread m_events;
    std::atomic<bool> m_stopEvents{false};
    std::atomic<bool> m_armed{false};
};
} // namespace

std::unique_ptr<IPortableDevice> MakeMtpDevice(std::shared_ptr<MtpDeviceList> list)
{
    return std::make_unique<MtpDevice>(std::move(list));
}
} // namespace platform::wpd
