// The libmtp device's properties: values of objects read and set, their
// attributes, bulk listings, functional objects, and the content types and
// formats the phone supports.

#include "platform/wpd/mtp_device.h"

namespace platform::wpd::mtp
{
// The keys come from the values AllValues finds for this very object, so the list differs between
// the device, a storage and a file, and a firmware version the phone leaves empty is not listed.
// AllValues takes m_lock itself.
HRESULT MtpDevice::GetSupportedProperties(std::u16string_view objectId, KeyList& keys)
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

HRESULT MtpDevice::GetValues(std::u16string_view objectId, const KeyList& keys, ValueSet& values)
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
        // A key the object lacks still gets an entry, holding HR_NOT_SUPPORTED as its value, and
        // the call as a whole stays S_OK. Callers have to look at the single values to see what is
        // missing.
        values.Set(key, value ? *value : Value{ErrorValue{HR_NOT_SUPPORTED}});
    }
    return S_OK;
}

// Tries each key by itself and records its outcome in results, so one refused key does not stop
// those after it. S_FALSE tells the caller to look there. Only object ids of the "o" form are
// accepted, so the device and the storages are turned away as invalid handles.
HRESULT MtpDevice::SetValues(std::u16string_view objectId, const ValueSet& values,
                             ValueSet& results)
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
        // Stays the answer for a key none of the branches below handles, and for a handled key
        // whose value has the wrong type, such as a number given as a file name.
        HRESULT hr = E_ACCESSDENIED;
        const std::u16string* text = std::get_if<std::u16string>(&value);
        if (key == WPD_OBJECT_ORIGINAL_FILE_NAME && text)
        {
            // Not const, because libmtp takes the file name as a plain char pointer.
            std::string name = base::Utf16ToUtf8(*text);
            hr = LIBMTP_Set_Object_Filename(m_device, *handle, name.data()) == 0
                     ? S_OK
                     : HR_MTP_INVALID_OBJECT_PROP_VALUE;
            if (SUCCEEDED(hr))
            {
                // ObjectValues reports the name from m_objects, so the cached entry has to follow
                // a rename the phone accepted; after a refused one it keeps the old name.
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
        // Compared with S_OK rather than tested with SUCCEEDED, so an S_FALSE for one key makes
        // the whole call S_FALSE too.
        all = all && hr == S_OK;
    }
    return all ? S_OK : S_FALSE;
}

// The object id is not looked at: the answer depends on the key alone and is given without asking
// the phone, even when no device is open.
HRESULT MtpDevice::GetPropertyAttributes(std::u16string_view, const PROPERTYKEY& key,
                                         ValueSet& attributes)
{
    attributes = ValueSet();
    attributes.Set(WPD_PROPERTY_ATTRIBUTE_CAN_READ, true);
    attributes.Set(WPD_PROPERTY_ATTRIBUTE_CAN_WRITE, key == WPD_OBJECT_ORIGINAL_FILE_NAME ||
                                                         key == WPD_OBJECT_NAME ||
                                                         key == WPD_OBJECT_REFERENCES);
    attributes.Set(WPD_PROPERTY_ATTRIBUTE_CAN_DELETE, false);
    return S_OK;
}

HRESULT MtpDevice::GetChildrenValues(std::u16string_view parentId, const ListingProgress& progress,
                                     std::vector<ChildValues>& children)
{
    Strings ids;
    // Progress is asked twice, with 0 before the listing and with the number of children after it.
    // List gets no progress callback, so a cancel made while it runs takes effect when it returns,
    // and children may then already be filled.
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

HRESULT MtpDevice::GetFunctionalObjects(const GUID& category, Strings& objectIds)
{
    std::lock_guard guard(m_lock);
    if (!m_device)
    {
        return E_WPD_DEVICE_NOT_OPEN;
    }
    objectIds.clear();
    if (category == WPD_FUNCTIONAL_CATEGORY_STORAGE)
    {
        // Has libmtp read the storages again into m_device->storage, the list the loop walks and
        // from which AllValues takes its figures.
        LIBMTP_Get_Storage(m_device, LIBMTP_STORAGE_SORTBY_NOTSORTED);
        for (auto* s = m_device->storage; s; s = s->next)
        {
            objectIds.push_back(StorageObjectId(s->id));
        }
    }
    else if (category == WPD_FUNCTIONAL_CATEGORY_DEVICE)
    {
        // The device is its own single functional object of this category. A category other than
        // these two leaves the list empty and is no error.
        objectIds.emplace_back(kDeviceObjectId);
    }
    return S_OK;
}

HRESULT MtpDevice::GetSupportedContentTypes(const GUID& category, std::vector<GUID>& types)
{
    std::map<GUID, std::vector<GUID>> formats;
    if (HRESULT hr = Formats(formats); FAILED(hr))
    {
        return hr;
    }
    types.clear();
    // Content lives in storages, so another category gets an empty list with S_OK. The types are
    // the keys of the map, so none appears twice.
    if (category == WPD_FUNCTIONAL_CATEGORY_STORAGE)
    {
        for (const auto& [type, list] : formats)
        {
            types.push_back(type);
        }
    }
    return S_OK;
}

HRESULT MtpDevice::GetSupportedFormats(const GUID& contentType, std::vector<GUID>& result)
{
    std::map<GUID, std::vector<GUID>> formats;
    if (HRESULT hr = Formats(formats); FAILED(hr))
    {
        return hr;
    }
    // The map is local, so the entry that operator[] creates for an unsupported type does no harm;
    // the caller gets an empty list and S_OK.
    result = formats[contentType];
    return S_OK;
}

// One fixed list whatever the format, and ObjectValues sets a value for each key in it.
HRESULT MtpDevice::GetSupportedFormatProperties(const GUID&, KeyList& keys)
{
    keys = {WPD_OBJECT_ID,           WPD_OBJECT_PARENT_ID,
            WPD_OBJECT_NAME,         WPD_OBJECT_ORIGINAL_FILE_NAME,
            WPD_OBJECT_SIZE,         WPD_OBJECT_FORMAT,
            WPD_OBJECT_DATE_MODIFIED};
    return S_OK;
}

// Fills in the values from the cached entry. The caller holds m_lock and has checked the handle
// with Known, because operator[] would otherwise create an empty entry and describe an object that
// does not exist.
void MtpDevice::ObjectValues(std::uint32_t handle, ValueSet& values)
{
    const ObjectInfo info = m_objects[handle];
    const GUID format = MtpFormat(CodeOf(info.type));
    values.Set(WPD_OBJECT_ID, HandleObjectId(handle));
    // Parent 0 marks an object at the root of its storage, whose parent is then the storage: with
    // storage 0x10001 the value is "s10001", while a parent of 0x2A gives "o2A".
    values.Set(WPD_OBJECT_PARENT_ID,
               info.parent == 0 ? StorageObjectId(info.storage) : HandleObjectId(info.parent));
    values.Set(WPD_OBJECT_NAME, info.name);
    values.Set(WPD_OBJECT_ORIGINAL_FILE_NAME, info.name);
    values.Set(WPD_OBJECT_PERSISTENT_UNIQUE_ID, PersistentIdOf(handle));
    values.Set(WPD_OBJECT_FORMAT, format);
    values.Set(WPD_OBJECT_CONTENT_TYPE, ContentTypeOfFormat(format));
    values.Set(WPD_OBJECT_SIZE, info.size);
    values.Set(WPD_OBJECT_DATE_MODIFIED, DateValue{DateOf(info.modified)});
    values.Set(WPD_OBJECT_CONTAINER_FUNCTIONAL_OBJECT_ID, StorageObjectId(info.storage));
    values.Set(WPD_OBJECT_CAN_DELETE, true);
}

Value MtpDevice::PersistentIdOf(std::uint32_t handle)
{
    std::u16string puid;
    const HRESULT hr = m_ids->Of(handle, puid);
    // S_FALSE has to be tested before SUCCEEDED, which it also passes; otherwise an object without
    // an id of its own would be given an empty string. Other failures are stored as the property's
    // value, so the object's remaining values still reach the caller.
    if (hr == S_FALSE)
    {
        return DerivedPersistentId(m_objects[handle].storage, PathOf(handle));
    }
    return SUCCEEDED(hr) ? Value{puid} : Value{ErrorValue{hr}};
}

// Tells the three kinds of object apart by the form of the id: the fixed device id, "s" for a
// storage, "o" for an object. It takes m_lock for the whole run, which ObjectValues relies on.
HRESULT MtpDevice::AllValues(std::u16string_view objectId, ValueSet& values)
{
    std::lock_guard guard(m_lock);
    if (!m_device)
    {
        return E_WPD_DEVICE_NOT_OPEN;
    }
    values = ValueSet();
    if (objectId == kDeviceObjectId)
    {
        // libmtp hands over strings the caller must free, and null when it has none; this copies
        // the text, frees the original and turns null into an empty string.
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
        // The DeviceVersion of the phone's MTP device info: its software.
        if (const std::u16string version = text(LIBMTP_Get_Deviceversion(m_device));
            !version.empty())
        {
            values.Set(WPD_DEVICE_FIRMWARE_VERSION, version);
        }
        const std::u16string friendly = text(LIBMTP_Get_Friendlyname(m_device));
        values.Set(WPD_DEVICE_FRIENDLY_NAME, friendly);
        values.Set(WPD_OBJECT_NAME, friendly);
        return S_OK;
    }
    if (auto storage = ParseStorageObjectId(objectId))
    {
        // Capacity and free space are those libmtp read last; no new request is made here. An id
        // that matches no storage in the list ends in the invalid handle error after the loop.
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
            // A storage has no path names, so its id is just the braced number, such as
            // "{00010001}".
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

// Groups the formats of the phone's file types by content type. It takes m_lock itself, so its
// callers do not hold it.
HRESULT MtpDevice::Formats(std::map<GUID, std::vector<GUID>>& formats)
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
    // Folders are entered by hand, so the type is present whatever file types the phone reports.
    formats[WPD_CONTENT_TYPE_FOLDER].push_back(WPD_OBJECT_FORMAT_PROPERTIES_ONLY);
    for (std::uint16_t i = 0; i < count; ++i)
    {
        const GUID format = MtpFormat(CodeOf(static_cast<LIBMTP_filetype_t>(types[i])));
        formats[ContentTypeOfFormat(format)].push_back(format);
    }
    // libmtp allocates the array and leaves it to the caller to free.
    std::free(types);
    return S_OK;
}
} // namespace platform::wpd::mtp
