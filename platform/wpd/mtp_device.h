/*
 * Turns portable-device requests into libmtp calls on one phone and holds the state they share.
 * Open sets up the libmtp device, the persistent-id reader and the vendor commands; Close takes
 * them down again and may be repeated. In between, object ids are parsed to MTP handles, and what
 * listings and single lookups bring is cached per handle, so later requests can do without the
 * phone. Object data passes through FileStream, a temporary file that is either filled before the
 * caller reads it or handed to a callback on Commit. The type table and date helper translate
 * between libmtp's values and those of WPD.
 */
#pragma once

// The libmtp device behind IPortableDevice, shared by the files that build
// it: mtp_device.cpp (opening and the object tree), mtp_device_properties.cpp
// (properties, capabilities and format codes), mtp_device_data.cpp (object
// data streams) and mtp_device_events.cpp (events and vendor commands).
// Internal to the module; nothing here is exported.

#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/wpd/formats.h"
#include "platform/wpd/keys.h"
#include "platform/wpd/mtp_internal.h"
#include "platform/wpd/mtp_persistent_ids.h"
#include "platform/wpd/object_id_list.h"
#include "platform/wpd/object_ids.h"
#include "platform/wpd/vendor_commands.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::wpd::mtp
{
// Each type and each code occurs once in the table below, so it can be searched from either side
// and the order of rows does not matter.
struct TypeRow
{
    LIBMTP_filetype_t type;
    WORD code;
};

// libmtp's file types and the MTP format codes behind them.
inline constexpr TypeRow kTypes[] = {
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

// A type without a row gets the same code as LIBMTP_FILETYPE_UNKNOWN, so callers need no error
// case.
inline WORD CodeOf(LIBMTP_filetype_t type)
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

// The way back from CodeOf: a format whose code is 0xB906 gives LIBMTP_FILETYPE_FLAC, and a code
// that has no row gives the unknown type.
inline LIBMTP_filetype_t TypeOf(const GUID& format)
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

// Gives local time as an automation DATE: days since 30 December 1899, with the time of day as the
// fraction. In a zone at UTC, a time_t of 0 becomes 25569.0 and 21600 becomes 25569.25. A time
// that cannot be converted gives 0, which is itself a valid date.
inline double DateOf(time_t when)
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

// What is remembered of one object, keyed by its handle in MtpDevice::m_objects. Following parent
// from entry to entry is how PathOf builds a path.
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
    // Takes over the file. A null send makes the stream read-only; with one, the stream collects
    // data and cannot seek.
    FileStream(std::FILE* file, Send send) : m_file(file), m_send(std::move(send)) {}
    // Closing a file from tmpfile also deletes it, so data that was not committed is gone with the
    // stream.
    ~FileStream() override { std::fclose(m_file); }

    // A short read at the end of the file is no error: with 10 bytes left and 256 asked for, read
    // is 10 and the result S_OK, and the next call gives 0 and S_OK. Callers must look at the
    // count to find the end.
    HRESULT Read(void* buffer, ULONG size, ULONG* read) override
    {
        const std::size_t n = std::fread(buffer, 1, size, m_file);
        if (read)
        {
            *read = static_cast<ULONG>(n);
        }
        return std::ferror(m_file) ? HR_READ_FAULT : S_OK;
    }
    // Refused without a callback, that is on a stream opened for reading and after Revert.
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
    // Refused while there is a callback, since Commit takes the file position as the size of the
    // data. The origin goes straight to fseek, as the STREAM_SEEK values equal SEEK_SET, SEEK_CUR
    // and SEEK_END.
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
    // Sends the collected data once: after a success, further calls return S_OK without sending
    // again. On a stream for reading there is nothing to do, which also counts as success.
    HRESULT Commit() override
    {
        if (!m_send || m_committed)
        {
            return S_OK;
        }
        // The position equals the size because writes only append and Seek is refused. It must be
        // taken before the rewind.
        const long size = std::ftell(m_file);
        // The callback reads through the descriptor and would miss bytes still in the stdio
        // buffer; the rewind then puts the descriptor at the start for it.
        std::fflush(m_file);
        std::rewind(m_file);
        HRESULT hr = m_send(fileno(m_file), static_cast<std::uint64_t>(size), m_id);
        m_committed = SUCCEEDED(hr);
        return hr;
    }
    // Dropping the callback is what cancels the sending: a later Commit returns S_OK without
    // contacting the phone, and Write is refused.
    HRESULT Revert() override
    {
        m_send = nullptr;
        return S_OK;
    }
    // The id comes from the callback, so until Commit has run it there is none to give and the
    // call fails.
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

// One phone, opened and closed through this object. m_lock guards the libmtp device and the cache.
// Helpers such as Remember, Known, Placement, PathOf and SetReferences do not take it and expect
// it to be held, while List, Resolve and ResolveOwn take it themselves.
class MtpDevice : public IPortableDevice
{
public:
    explicit MtpDevice(std::shared_ptr<MtpDeviceList> list) : m_list(std::move(list)) {}
    ~MtpDevice() override { Close(); }

    HRESULT Open(std::u16string_view deviceId, const ValueSet&) override;

    HRESULT Close() override;

    HRESULT EnumObjects(std::u16string_view parentId, std::unique_ptr<IObjectIdEnum>& ids) override;

    HRESULT CreateObjectWithPropertiesOnly(const ValueSet& values,
                                           std::u16string& objectId) override;

    HRESULT CreateObjectWithPropertiesAndData(const ValueSet& values,
                                              std::unique_ptr<IDataStream>& stream,
                                              ULONG& optimal) override;

    HRESULT Delete(DWORD, const Strings& objectIds, std::vector<HRESULT>& results) override;

    HRESULT GetObjectIDsFromPersistentUniqueIDs(const Strings& puids, Strings& ids) override;

    HRESULT GetSupportedProperties(std::u16string_view objectId, KeyList& keys) override;

    HRESULT GetValues(std::u16string_view objectId, const KeyList& keys, ValueSet& values) override;

    HRESULT SetValues(std::u16string_view objectId, const ValueSet& values,
                      ValueSet& results) override;

    HRESULT GetPropertyAttributes(std::u16string_view, const PROPERTYKEY& key,
                                  ValueSet& attributes) override;

    // One listing in List yields the values of all children, so asking for them together is
    // cheaper than asking child by child.
    bool OffersBulkProperties() override { return true; }

    HRESULT GetChildrenValues(std::u16string_view parentId, const ListingProgress& progress,
                              std::vector<ChildValues>& children) override;

    HRESULT GetStream(std::u16string_view objectId, const PROPERTYKEY& resource, DWORD mode,
                      ULONG& optimal, std::unique_ptr<IDataStream>& stream) override;

    HRESULT GetResourceAttributes(std::u16string_view objectId, const PROPERTYKEY& resource,
                                  ValueSet& attributes) override;

    HRESULT CreateResource(const ValueSet& attributes, std::unique_ptr<IDataStream>& stream,
                           ULONG& optimal) override;

    HRESULT GetFunctionalObjects(const GUID& category, Strings& objectIds) override;

    HRESULT GetSupportedContentTypes(const GUID& category, std::vector<GUID>& types) override;

    HRESULT GetSupportedFormats(const GUID& contentType, std::vector<GUID>& result) override;

    HRESULT GetSupportedFormatProperties(const GUID&, KeyList& keys) override;

    HRESULT Advise(EventSink sink, std::u16string& cookie) override;

    HRESULT Unadvise(std::u16string_view) override;

    HRESULT SendCommand(const ValueSet& parameters, ValueSet& results) override;

private:
    // 262144 bytes, the buffer size suggested to callers for every stream and also handed to the
    // vendor commands. It is advice, not a limit: FileStream accepts any size.
    static constexpr ULONG kOptimal = 256 * 1024;

    void Remember(std::uint32_t handle, std::uint32_t parent, std::uint32_t storage,
                  std::u16string name, std::uint64_t size, time_t modified, LIBMTP_filetype_t type);

    // Parent handle (0 for a storage's root) and storage of a new object.
    HRESULT Placement(const ValueSet& values, std::uint32_t& parent, std::uint32_t& storage);

    // Not a plain lookup: on a miss it makes a request to the phone and adds to m_objects.
    bool Known(std::uint32_t handle);

    // One folder's children (and, when asked, their properties).
    HRESULT List(std::u16string_view parentId, std::vector<ChildValues>* children, Strings* ids);

    std::vector<std::u16string> PathOf(std::uint32_t handle);

    void ObjectValues(std::uint32_t handle, ValueSet& values);

    HRESULT AllValues(std::u16string_view objectId, ValueSet& values);

    // A derived persistent id walked down its path, one folder listing a step.
    std::u16string Resolve(const std::u16string& puid);
    // The object with the phone's own persistent id: one it has met, else
    // one the phone lists, else one found by listing every folder.
    std::u16string ResolveOwn(const std::u16string& puid);
    // The object's persistent id as WPD gives it (an error value when the
    // phone could not answer for it now).
    Value PersistentIdOf(std::uint32_t handle);

    HRESULT SetReferences(std::uint32_t handle, const Strings& items);

    HRESULT Formats(std::map<GUID, std::vector<GUID>>& formats);

    // Static, since libmtp's C interface takes a plain function pointer; the object travels along
    // as self.
    static void OnMtpEvent(int ret, LIBMTP_event_t event, uint32_t param, void* self);

    void Deliver(int ret, LIBMTP_event_t event, uint32_t param);

    void EventLoop();

    void StopEvents();

    // Shared with whoever made the device and guarded by its own lock, not by m_lock.
    std::shared_ptr<MtpDeviceList> m_list;
    // Recursive because locked methods call each other: ResolveOwn holds it while List takes it
    // again.
    std::recursive_mutex m_lock;
    // Null whenever the device is not open, which is how requests tell; it must be checked under
    // m_lock, as Close clears it.
    LIBMTP_mtpdevice_t* m_device = nullptr;
    std::u16string m_deviceId;
    // Entries last until Delete or Close, or until a new listing overwrites them, so a value here
    // can be older than the phone's.
    std::map<std::uint32_t, ObjectInfo> m_objects;
    std::unique_ptr<VendorCommands> m_vendor;
    // Holds the channel that borrows libmtp's descriptor, so it has to go before m_device is
    // released.
    std::unique_ptr<PersistentIds> m_ids;
    EventSink m_sink;
    std::thread m_events;
    std::atomic<bool> m_stopEvents{false};
    std::atomic<bool> m_armed{false};
};
} // namespace platform::wpd::mtp
