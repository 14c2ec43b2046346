#include "lib/device/portable/WPDDevice.h"

#include "lib/device/portable/WpdSupport.h"
#include "platform/base/format.h"
#include "platform/wpd/keys.h"

namespace Portawrap
{
namespace wpd = platform::wpd;

CWPDDevice::CWPDDevice() = default;

CWPDDevice::~CWPDDevice()
{
    Close();
}

DeviceResult CWPDDevice::Open(const std::u16string& deviceId)
{
    if (deviceId.empty())
    {
        return DA_E_INVALIDARG;
    }
    m_device = wpd::Backend()->CreateDevice();
    if (!m_device)
    {
        return DA_E_NOINTERFACE;
    }
    m_cached = std::make_unique<CWPDDeviceCachedImpl>(*m_device);
    wpd::ValueSet client;
    client.Set(wpd::WPD_CLIENT_NAME, std::u16string(u"TSY"));
    client.Set(wpd::WPD_CLIENT_MAJOR_VERSION, std::uint32_t{1});
    client.Set(wpd::WPD_CLIENT_MINOR_VERSION, std::uint32_t{0});
    client.Set(wpd::WPD_CLIENT_REVISION, std::uint32_t{1});
    if (HRESULT hr = m_device->Open(deviceId, client); FAILED(hr))
    {
        return MapHResult(hr);
    }
    m_deviceId = deviceId;
    m_open = true;
    std::vector<GUID> types;
    if (SUCCEEDED(m_device->GetSupportedContentTypes(wpd::WPD_FUNCTIONAL_CATEGORY_STORAGE, types)))
    {
        for (const GUID& type : types)
        {
            std::vector<GUID> formats;
            if (type != GUID_NULL && SUCCEEDED(m_device->GetSupportedFormats(type, formats)))
            {
                for (const GUID& format : formats)
                {
                    m_formats[format] = type;
                }
            }
        }
    }
    CWPDDeviceCachedImpl* cached = m_cached.get();
    if (FAILED(m_device->Advise(
            [cached](const wpd::ValueSet& event) { cached->OnObjectChange(event); }, m_cookie)))
    {
        m_cookie.clear(); // the caches then follow only the library's own changes
    }
    LoadStorageList(m_storages);
    return DA_S_OK;
}

void CWPDDevice::Close()
{
    if (m_device && m_open)
    {
        if (!m_cookie.empty())
        {
            m_device->Unadvise(m_cookie);
        }
        m_device->Close();
    }
    m_open = false;
    m_cookie.clear();
}

std::optional<std::u16string> CWPDDevice::PUID2OID(const std::u16string& puid)
{
    auto id = m_open ? m_cached->ObjectIdFromPUID(puid) : std::nullopt;
    if (!id)
    {
        DebugPrint(u"Portawrap.CWPDDevice.PUID2OID: transform PUID(%s) fails\r\n", puid.c_str());
    }
    return id;
}

std::optional<std::u16string> CWPDDevice::OID2PUID(const std::u16string& objectId)
{
    auto puid = m_open ? m_cached->PUIDOfObject(objectId) : std::nullopt;
    if (!puid || puid->empty() || puid->size() >= 260)
    {
        DebugPrint(u"Portawrap.CWPDDevice.OID2PUID: transform OID(%s) fails\r\n", objectId.c_str());
        return std::nullopt;
    }
    return puid;
}

DeviceResult CWPDDevice::GetSerialNumber(std::u16string& serial)
{
    if (!m_open)
    {
        return DA_E_NOINTERFACE;
    }
    wpd::ValueSet values;
    if (HRESULT hr = m_device->GetValues(std::u16string(wpd::kDeviceObjectId),
                                         {wpd::WPD_DEVICE_SERIAL_NUMBER}, values);
        FAILED(hr))
    {
        return MapHResult(hr);
    }
    auto text = values.String(wpd::WPD_DEVICE_SERIAL_NUMBER);
    if (!text)
    {
        return DA_E_NOTREADY;
    }
    serial = *text;
    return DA_S_OK;
}

DeviceResult CWPDDevice::CreateFolder(const std::u16string& name, const std::u16string& parentId,
                                      std::u16string& newId)
{
    if (name.empty() || parentId.empty())
    {
        return DA_E_INVALIDARG;
    }
    if (!m_open)
    {
        return DA_E_NOTHING;
    }
    wpd::ValueSet values;
    values.Set(wpd::WPD_OBJECT_PARENT_ID, parentId);
    values.Set(wpd::WPD_OBJECT_NAME, name);
    values.Set(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME, name);
    values.Set(wpd::WPD_OBJECT_CONTENT_TYPE, wpd::WPD_CONTENT_TYPE_FOLDER);
    return MapHResult(m_cached->CreateObjectWithPropertiesOnly(values, newId));
}

DeviceResult CWPDDevice::Rename(const std::u16string& objectId, const std::u16string& newFileName)
{
    if (objectId.empty() || newFileName.empty())
    {
        return DA_E_INVALIDARG;
    }
    if (!m_open)
    {
        return DA_E_NOTHING;
    }
    wpd::ValueSet values;
    values.Set(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME, newFileName);
    wpd::ValueSet results;
    const HRESULT hr = m_cached->SetValues(objectId, values, results);
    if (hr == S_OK)
    {
        return DA_S_OK;
    }
    if (hr == S_FALSE)
    {
        const auto item = results.Error(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME);
        return item == S_OK                                    ? DA_S_OK
               : item == wpd::HR_MTP_INVALID_OBJECT_PROP_VALUE ? DA_E_EXISTS
                                                               : DA_E_NOTREADY;
    }
    return FAILED(hr) ? MapHResult(hr) : DA_E_NOTREADY;
}

DeviceResult CWPDDevice::DeleteObject(const std::u16string& objectId, bool recursive)
{
    if (objectId.empty())
    {
        return DA_E_INVALIDARG;
    }
    if (!m_open)
    {
        return DA_E_NOTHING;
    }
    HRESULT item = S_OK;
    const HRESULT hr = m_cached->Delete(objectId, recursive, item);
    if (hr == S_OK)
    {
        return DA_S_OK;
    }
    if (hr == S_FALSE)
    {
        // Already gone is as good as deleted.
        return item == wpd::HR_NOT_FOUND || item == wpd::HR_MTP_INVALID_OBJECT_HANDLE
                   ? DA_S_OK
                   : DA_E_NOTREADY;
    }
    return FAILED(hr) ? MapHResult(hr) : DA_E_NOTREADY;
}

DeviceResult CWPDDevice::GetFileById(DeviceFileInfo& info, const std::u16string& objectId)
{
    if (!m_open)
    {
        return DA_E_NOTHING;
    }
    Values values;
    if (HRESULT hr = m_cached->GetValues(objectId, values); FAILED(hr))
    {
        return MapHResult(hr);
    }
    info.lIsFolder = values->Guid(wpd::WPD_OBJECT_CONTENT_TYPE) == wpd::WPD_CONTENT_TYPE_FOLDER;
    CopyId(values->String(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME).value_or(u""), info.wszName);
    CopyId(values->String(wpd::WPD_OBJECT_PERSISTENT_UNIQUE_ID).value_or(u""), info.wszFullPath);
    const std::uint64_t size = values->UInt64(wpd::WPD_OBJECT_SIZE).value_or(0);
    info.ulSizeHigh = static_cast<std::uint32_t>(size >> 32);
    info.ulSizeLow = static_cast<std::uint32_t>(size);
    const auto drm = values->Bool(wpd::WPD_OBJECT_IS_DRM_PROTECTED);
    info.lDrmState = !drm ? 0 : *drm ? 1 : 2;
    info.dLastWriteTime = values->Date(wpd::WPD_OBJECT_DATE_MODIFIED).value_or(0);
    info.dCreationTime = values->Date(wpd::WPD_OBJECT_DATE_CREATED).value_or(0);
    return DA_S_OK;
}

DeviceResult CWPDDevice::SearchObject(const std::u16string& name, const std::u16string& folderId,
                                      bool byFileName, std::u16string* objectId,
                                      std::u16string* puid, std::uint64_t* size)
{
    if (name.empty() || folderId.empty())
    {
        return DA_E_INVALIDARG;
    }
    if (!m_open)
    {
        return DA_E_NOTHING;
    }
    std::u16string found;
    const HRESULT hr = m_cached->FindChild(folderId, name, byFileName, found);
    if (FAILED(hr))
    {
        // A folder that could not be read is no proof that the name is free.
        const DeviceResult code = MapHResult(hr);
        return code == DA_E_NOTFOUND ? DA_E_NOTREADY : code;
    }
    if (hr == S_FALSE)
    {
        return DA_E_NOTFOUND;
    }
    Values values;
    if (HRESULT read = m_cached->GetValues(found, values); FAILED(read))
    {
        return MapHResult(read);
    }
    if (objectId)
    {
        *objectId = found;
    }
    if (puid)
    {
        *puid = values->String(wpd::WPD_OBJECT_PERSISTENT_UNIQUE_ID).value_or(u"");
    }
    if (size)
    {
        *size = values->UInt64(wpd::WPD_OBJECT_SIZE).value_or(0);
    }
    return DA_S_OK;
}

DeviceResult CWPDDevice::LoadStorageList(std::vector<std::u16string>& storages)
{
    if (!m_open)
    {
        return DA_E_NOINTERFACE;
    }
    wpd::Strings ids;
    if (HRESULT hr = m_device->GetFunctionalObjects(wpd::WPD_FUNCTIONAL_CATEGORY_STORAGE, ids);
        FAILED(hr))
    {
        return MapHResult(hr);
    }
    storages.assign(ids.begin(), ids.end());
    return DA_S_OK;
}

DeviceResult CWPDDevice::GetStorageEntry(DriveInfo& drive, const std::u16string& storageId)
{
    if (!m_open)
    {
        return DA_E_NOINTERFACE;
    }
    wpd::ValueSet values;
    if (HRESULT hr = m_device->GetValues(
            storageId,
            {wpd::WPD_OBJECT_ID, wpd::WPD_OBJECT_NAME, wpd::WPD_OBJECT_PERSISTENT_UNIQUE_ID,
             wpd::WPD_STORAGE_CAPACITY, wpd::WPD_STORAGE_TYPE, wpd::WPD_STORAGE_FREE_SPACE_IN_BYTES,
             wpd::WPD_STORAGE_SERIAL_NUMBER},
            values);
        FAILED(hr))
    {
        return MapHResult(hr);
    }
    const std::u16string puid = values.String(wpd::WPD_OBJECT_PERSISTENT_UNIQUE_ID).value_or(u"");
    drive.i64Capacity =
        static_cast<std::int64_t>(values.UInt64(wpd::WPD_STORAGE_CAPACITY).value_or(0));
    drive.lReserved1 = static_cast<std::int32_t>(values.UInt32(wpd::WPD_STORAGE_TYPE).value_or(0));
    CopyId(values.String(wpd::WPD_OBJECT_NAME).value_or(puid), drive.wszDriveRoot);
    CopyId(puid, drive.wszDriveId);
    unsigned number = 0;
    const std::string id(storageId.begin(), storageId.end());
    if (std::sscanf(id.c_str(), "s%x", &number) == 1)
    {
        const std::u16string lun =
            platform::base::Format(u"Lun%d", static_cast<int>(number / 0x10000) - 1);
        lun.copy(drive.wszModelOrLun, std::min<std::size_t>(lun.size(), 63));
    }
    const std::u16string serial = values.String(wpd::WPD_STORAGE_SERIAL_NUMBER).value_or(u"");
    serial.copy(drive.wszVolumeSerial, std::min<std::size_t>(serial.size(), 63));
    return DA_S_OK;
}

DeviceResult CWPDDevice::GetStorageSpace(std::uint64_t* capacity, std::uint64_t* freeBytes,
                                         const std::u16string& storageId)
{
    if (storageId.empty())
    {
        return DA_E_INVALIDARG;
    }
    if (!m_open)
    {
        return DA_E_NOINTERFACE;
    }
    wpd::ValueSet values;
    if (HRESULT hr = m_device->GetValues(
            storageId, {wpd::WPD_STORAGE_CAPACITY, wpd::WPD_STORAGE_FREE_SPACE_IN_BYTES}, values);
        FAILED(hr))
    {
        return MapHResult(hr);
    }
    if (capacity)
    {
        *capacity = values.UInt64(wpd::WPD_STORAGE_CAPACITY).value_or(0);
    }
    if (freeBytes)
    {
        *freeBytes = values.UInt64(wpd::WPD_STORAGE_FREE_SPACE_IN_BYTES).value_or(0);
    }
    return DA_S_OK;
}

DeviceResult CWPDDevice::FindStorageOf(const std::u16string& objectId, std::u16string& storageId)
{
    if (!m_open)
    {
        return DA_E_NOINTERFACE;
    }
    wpd::ValueSet values;
    if (HRESULT hr = m_device->GetValues(
            objectId,
            {wpd::WPD_OBJECT_CONTAINER_FUNCTIONAL_OBJECT_ID, wpd::WPD_FUNCTIONAL_OBJECT_CATEGORY},
            values);
        FAILED(hr))
    {
        return MapHResult(hr);
    }
    if (auto category = values.Guid(wpd::WPD_FUNCTIONAL_OBJECT_CATEGORY))
    {
        if (*category != wpd::WPD_FUNCTIONAL_CATEGORY_STORAGE)
        {
            return DA_E_NOTREADY;
        }
        storageId = objectId;
        return DA_S_OK;
    }
    auto container = values.String(wpd::WPD_OBJECT_CONTAINER_FUNCTIONAL_OBJECT_ID);
    if (!container)
    {
        return DA_E_NOTREADY;
    }
    storageId = *container;
    return DA_S_OK;
}

DeviceResult CWPDDevice::GetFolderPath(std::u16string& path, const std::u16string& objectId)
{
    if (!m_open)
    {
        return DA_E_NOTHING;
    }
    path.clear();
    std::u16string current = objectId;
    while (!current.empty())
    {
        Values values;
        if (HRESULT hr = m_cached->GetValues(current, values); FAILED(hr))
        {
            return MapHResult(hr);
        }
        if (values->Guid(wpd::WPD_FUNCTIONAL_OBJECT_CATEGORY) ==
            wpd::WPD_FUNCTIONAL_CATEGORY_STORAGE)
        {
            if (path.empty())
            {
                path = u"\\";
            }
            break;
        }
        auto name = values->String(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME);
        if (!name)
        {
            break;
        }
        path = path.empty() ? *name : *name + u"\\" + path;
        auto parent = values->String(wpd::WPD_OBJECT_PARENT_ID);
        if (!parent)
        {
            break;
        }
        current = *parent;
    }
    return DA_S_OK;
}
} // namespace Portawrap
