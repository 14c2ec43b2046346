#pragma once

// Portable devices (WPD over MTP) in the shapes the portable-device library
// calls: a backend lists the attached devices and makes device objects; an
// opened device answers content, property, resource, capability, event and
// MTP vendor-extension requests with HRESULTs as WPD does. Two backends
// stand behind it: libmtp on a real machine (mtp_backend.h) and a simulated
// phone in tests (simulated_backend.h).
//
// Object ids: storages are "s%X" and other objects "o%X" with the MTP
// handle in hexadecimal; the device object is "DEVICE". Persistent unique
// ids (WPD_OBJECT_PERSISTENT_UNIQUE_ID) stay the same across sessions: a
// backend gives the device's own persistent identifier where it can read
// one, else an id derived from the storage and the object's path
// (object_ids.h), which changes when the object is renamed or moved.

#include "platform/base/export.h"
#include "platform/wpd/values.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

CORVANA_PLATFORM_API_BEGIN
namespace platform::wpd
{
// A stream over an object's data or one of its resources (IStream with
// IPortableDeviceDataStream). A stream that creates an object makes it on
// Commit; one that is destroyed without Commit leaves nothing.
class IDataStream
{
public:
    virtual ~IDataStream() = default;
    virtual HRESULT Read(void* buffer, ULONG size, ULONG* read) = 0;
    virtual HRESULT Write(const void* buffer, ULONG size, ULONG* written) = 0;
    // Origins 0 set, 1 current, 2 end; E_NOTIMPL where the stream cannot seek.
    virtual HRESULT Seek(LONGLONG offset, DWORD origin, ULONGLONG* position) = 0;
    virtual HRESULT Commit() = 0;
    virtual HRESULT Revert() = 0;
    // The id of the object a creating stream made, after Commit.
    virtual HRESULT GetObjectID(std::u16string& id) = 0;
};

// Object ids in batches: S_OK when `count` ids came, S_FALSE for fewer
// (the listing's end), a failure when the device failed.
class IObjectIdEnum
{
public:
    virtual ~IObjectIdEnum() = default;
    virtual HRESULT Next(ULONG count, Strings& ids) = 0;
};

// Told how many children a long listing has read so far; false stops it
// (the listing then fails with HR_CANCELLED).
using ListingProgress = std::function<bool(std::size_t listed)>;

struct ChildValues
{
    std::u16string id;
    ValueSet values; // every property the object supports
};

// Receives the device's events (WPD_EVENT_PARAMETER_EVENT_ID and the
// object's WPD_OBJECT_ID, WPD_OBJECT_PARENT_ID, WPD_OBJECT_PERSISTENT_UNIQUE_ID)
// on a thread of the backend.
using EventSink = std::function<void(const ValueSet& parameters)>;

class IPortableDevice
{
public:
    virtual ~IPortableDevice() = default;

    virtual HRESULT Open(std::u16string_view deviceId, const ValueSet& clientInfo) = 0;
    virtual HRESULT Close() = 0;

    // Content.
    virtual HRESULT EnumObjects(std::u16string_view parentId,
                                std::unique_ptr<IObjectIdEnum>& ids) = 0;
    virtual HRESULT CreateObjectWithPropertiesOnly(const ValueSet& values,
                                                   std::u16string& objectId) = 0;
    // The object exists once the stream is committed.
    virtual HRESULT CreateObjectWithPropertiesAndData(const ValueSet& values,
                                                      std::unique_ptr<IDataStream>& stream,
                                                      ULONG& optimalBufferSize) = 0;
    // One result per id; S_FALSE when some failed.
    virtual HRESULT Delete(DWORD options, const Strings& objectIds,
                           std::vector<HRESULT>& results) = 0;
    // An empty id for each unknown PUID.
    virtual HRESULT GetObjectIDsFromPersistentUniqueIDs(const Strings& puids, Strings& ids) = 0;

    // Properties. GetValues answers every asked key, those it cannot give
    // as ErrorValue; SetValues reports each key's outcome as an ErrorValue
    // and answers S_FALSE when some failed.
    virtual HRESULT GetSupportedProperties(std::u16string_view objectId, KeyList& keys) = 0;
    virtual HRESULT GetValues(std::u16string_view objectId, const KeyList& keys,
                              ValueSet& values) = 0;
    virtual HRESULT SetValues(std::u16string_view objectId, const ValueSet& values,
                              ValueSet& results) = 0;
    virtual HRESULT GetPropertyAttributes(std::u16string_view objectId, const PROPERTYKEY& key,
                                          ValueSet& attributes) = 0;
    // Every property of every child of a folder (IPortableDevicePropertiesBulk):
    // one request where the device offers it (OffersBulkProperties), one
    // per child otherwise; progress is reported while it runs.
    virtual bool OffersBulkProperties() = 0;
    virtual HRESULT GetChildrenValues(std::u16string_view parentId, const ListingProgress& progress,
                                      std::vector<ChildValues>& children) = 0;

    // Resources.
    virtual HRESULT GetStream(std::u16string_view objectId, const PROPERTYKEY& resource, DWORD mode,
                              ULONG& optimalBufferSize, std::unique_ptr<IDataStream>& stream) = 0;
    virtual HRESULT GetResourceAttributes(std::u16string_view objectId, const PROPERTYKEY& resource,
                                          ValueSet& attributes) = 0;
    // Attributes: WPD_OBJECT_ID, WPD_RESOURCE_ATTRIBUTE_RESOURCE_KEY,
    // WPD_RESOURCE_ATTRIBUTE_TOTAL_SIZE, WPD_RESOURCE_ATTRIBUTE_FORMAT.
    virtual HRESULT CreateResource(const ValueSet& attributes, std::unique_ptr<IDataStream>& stream,
                                   ULONG& optimalBufferSize) = 0;

    // Capabilities.
    virtual HRESULT GetFunctionalObjects(const GUID& category, Strings& objectIds) = 0;
    virtual HRESULT GetSupportedContentTypes(const GUID& category, std::vector<GUID>& types) = 0;
    virtual HRESULT GetSupportedFormats(const GUID& contentType, std::vector<GUID>& formats) = 0;
    virtual HRESULT GetSupportedFormatProperties(const GUID& format, KeyList& keys) = 0;

    // Events.
    virtual HRESULT Advise(EventSink sink, std::u16string& cookie) = 0;
    virtual HRESULT Unadvise(std::u16string_view cookie) = 0;

    // Commands: the MTP vendor extension (vendor_commands.h).
    virtual HRESULT SendCommand(const ValueSet& parameters, ValueSet& results) = 0;
};

class IBackend
{
public:
    virtual ~IBackend() = default;
    // Whether portable devices can be reached at all on this machine.
    virtual bool RuntimeInstalled() = 0;
    virtual HRESULT RefreshDeviceList() = 0;
    // The ids of the attached devices as of the last refresh.
    virtual Strings Devices() = 0;
    // A device object that is not open yet.
    virtual std::unique_ptr<IPortableDevice> CreateDevice() = 0;
};

// Null restores the default (libmtp) backend.
void SetBackend(std::shared_ptr<IBackend> backend);
std::shared_ptr<IBackend> Backend();
} // namespace platform::wpd
CORVANA_PLATFORM_API_END
