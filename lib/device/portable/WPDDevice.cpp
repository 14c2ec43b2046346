/*
 * Opens a portable device and carries out object requests on it: creating, renaming and deleting
 * objects, and reading and writing their properties, with HRESULTs turned into DeviceResult codes.
 * Open has to succeed first, because it raises m_open, which guards the use of m_device and
 * m_cached. Changes and record reads pass through m_cached so that its copies follow them, while
 * the serial number and GetMetadata are asked of m_device directly. CreateFolderPath walks down
 * through FindOrCreateFolder, which joins a search with CreateFolder. Close withdraws the event
 * registration before it closes the device.
 */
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
    // The event callback holds a bare pointer to the object in m_cached, so the registration has
    // to be gone before the members are destroyed.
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
    // The cache layer works on *m_device, so a new device needs a new cache layer; an older one
    // would refer to the replaced object.
    m_cached = std::make_unique<CWPDDeviceCachedImpl>(*m_device);
    wpd::ValueSet client;
    client.Set(wpd::WPD_CLIENT_NAME, std::u16string(u"TSY"));
    client.Set(wpd::WPD_CLIENT_MAJOR_VERSION, std::uint32_t{1});
    client.Set(wpd::WPD_CLIENT_MINOR_VERSION, std::uint32_t{0});
    client.Set(wpd::WPD_CLIENT_REVISION, std::uint32_t{1});
    // After a failure both pointers are set but m_open has not been raised, which is why other
    // methods test the flag and not the pointers.
    if (HRESULT hr = m_device->Open(deviceId, client); FAILED(hr))
    {
        return MapHResult(hr);
    }
    m_deviceId = deviceId;
    // Raised before SetEventAdvise, which registers nothing while the flag is false.
    m_open = true;
    m_formats.Build(*m_device);
    SetEventAdvise(true);
    (void)LoadAlbums(); // a phone without albums works as well
    return DA_S_OK;
}

void CWPDDevice::Close()
{
    if (m_device && m_open)
    {
        // Withdrawn while the device is still open, since Unadvise is a request to it.
        SetEventAdvise(false);
        m_device->Close();
    }
    m_open = false;
    {
        std::lock_guard guard(m_playlistLock);
        m_playlists.clear();
    }
    m_albums.clear();
    m_formats.Clear();
}

void CWPDDevice::SetEventAdvise(bool on)
{
    if (on && !m_registered && m_device && m_open)
    {
        // The caches then follow the phone's own changes too; without
        // events they follow only this library's.
        CWPDDeviceCachedImpl* cached = m_cached.get();
        std::u16string cookie;
        if (SUCCEEDED(m_device->Advise(
                [cached](const wpd::ValueSet& event) { cached->OnObjectChange(event); }, cookie)) &&
            !cookie.empty())
        {
            // The cookie identifies the registration to Unadvise, so m_registered goes up only
            // together with a cookie that is not empty.
            m_cookie = cookie;
            m_registered = true;
        }
    }
    else if (!on && m_registered)
    {
        m_device->Unadvise(m_cookie);
        m_cookie.clear();
        m_registered = false;
    }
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
    // The longest PUID passed on has 259 characters; one of 260 or more is treated like a missing
    // one.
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

DeviceResult CWPDDevice::ReadObjectRecord(const std::u16string& objectId, WpdObjectRecord& record)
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
    record = RecordOf(*values);
    return DA_S_OK;
}

DeviceResult CWPDDevice::CreateObject(const WpdObjectRecord& record, const std::u16string& parentId,
                                      std::u16string* newId)
{
    if (parentId.empty())
    {
        return DA_E_INVALIDARG;
    }
    if (!m_open)
    {
        return DA_E_NOTHING;
    }
    wpd::ValueSet values;
    values.Set(wpd::WPD_OBJECT_PARENT_ID, parentId);
    values.Set(wpd::WPD_OBJECT_NAME, record.name);
    values.Set(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME, record.fileName);
    values.Set(wpd::WPD_OBJECT_CONTENT_TYPE, record.content);
    values.Set(wpd::WPD_OBJECT_FORMAT, record.format);
    values.Set(wpd::WPD_OBJECT_SIZE, std::uint64_t{0});
    std::u16string id;
    if (HRESULT hr = m_cached->CreateObjectWithPropertiesOnly(values, id); FAILED(hr))
    {
        return MapHResult(hr);
    }
    if (newId)
    {
        *newId = id;
    }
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
    // Going through m_cached records the new folder under its parent, so a later search there can
    // see it without a new listing.
    return MapHResult(m_cached->CreateObjectWithPropertiesOnly(values, newId));
}

DeviceResult CWPDDevice::FindOrCreateFolder(const std::u16string& parentId,
                                            const std::u16string& name, std::u16string& id)
{
    if (parentId.empty() || name.empty())
    {
        return DA_E_INVALIDARG;
    }
    const DeviceResult found = SearchObject(name, parentId, true, &id, nullptr, nullptr);
    // Only a definite "none of that name" leads to a new folder. Another error is returned as it
    // is, because creating after a failed read could leave two folders of one name.
    return found == DA_E_NOTFOUND ? CreateFolder(name, parentId, id) : found;
}

DeviceResult CWPDDevice::CreateFolderPath(const std::u16string& baseId,
                                          const std::u16string& relativePath, std::u16string& id)
{
    if (baseId.empty())
    {
        return DA_E_INVALIDARG;
    }
    const std::u16string path = NormalizeDevicePath(relativePath);
    std::u16string current = baseId;
    // For "Music\Rock" the first round takes characters 0 to 4 and moves start to 6. The second
    // finds no separator, takes 10 as the end and moves start to 11, past the size of 10, which
    // ends the loop. An empty path makes no round, so the base itself is the result.
    for (std::size_t start = 0; start < path.size();)
    {
        std::size_t end = path.find(u'\\', start);
        end = end == std::u16string::npos ? path.size() : end;
        std::u16string next;
        if (DeviceResult r = FindOrCreateFolder(current, path.substr(start, end - start), next);
            r != DA_S_OK)
        {
            // Folders made in earlier rounds stay on the device, and id keeps its old value.
            return r;
        }
        current = next;
        start = end + 1;
    }
    id = current;
    return DA_S_OK;
}

DeviceResult CWPDDevice::Rename(const std::u16string& objectId, const std::u16string& newFileName,
                                const std::u16string* newName)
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
    if (newName)
    {
        values.Set(wpd::WPD_OBJECT_NAME, *newName);
    }
    wpd::ValueSet results;
    const HRESULT hr = m_cached->SetValues(objectId, values, results);
    if (hr == S_OK)
    {
        return DA_S_OK;
    }
    if (hr == S_FALSE)
    {
        // S_FALSE means that some property was refused. Only the file name decides the outcome: if
        // it was taken, a refused WPD_OBJECT_NAME still counts as success, and an invalid-value
        // error on the file name is reported as a name already in use.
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

DeviceResult CWPDDevice::GetMetadata(const std::u16string& objectId, WpdPropertyRequest* requests,
                                     std::size_t count)
{
    if (objectId.empty() || !requests || count == 0)
    {
        return DA_E_INVALIDARG;
    }
    if (!m_open)
    {
        // The metadata calls and GetSerialNumber answer DA_E_NOINTERFACE on a closed device, where
        // the object calls above answer DA_E_NOTHING.
        return DA_E_NOINTERFACE;
    }
    wpd::KeyList keys;
    for (std::size_t i = 0; i < count; ++i)
    {
        keys.push_back(requests[i].key);
    }
    // Asked of the phone itself: metadata is read fresh.
    wpd::ValueSet values;
    if (HRESULT hr = m_device->GetValues(objectId, keys, values); FAILED(hr))
    {
        return MapHResult(hr);
    }
    // DA_S_OK from the method says only that the request went through; each property has its own
    // result, which callers must check.
    for (std::size_t i = 0; i < count; ++i)
    {
        WpdPropertyRequest& request = requests[i];
        const wpd::Value* value = values.Find(request.key);
        const bool failed = !value || (std::holds_alternative<wpd::ErrorValue>(*value) &&
                                       FAILED(std::get<wpd::ErrorValue>(*value).hr));
        // Where nothing could be converted the variant is initialised, so the caller does not read
        // an undefined one.
        if (!value || !wpd::ToPropVariant(*value, &request.value))
        {
            wpd::PropVariantInit(&request.value);
        }
        request.result = failed ? DA_E_NOTREADY : DA_S_OK;
    }
    return DA_S_OK;
}

DeviceResult CWPDDevice::SetMetadata(const std::u16string& objectId, WpdPropertyRequest* requests,
                                     std::size_t count)
{
    if (objectId.empty() || !requests || count == 0)
    {
        return DA_E_INVALIDARG;
    }
    if (!m_open)
    {
        return DA_E_NOINTERFACE;
    }
    wpd::ValueSet values;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (auto value = wpd::FromPropVariant(requests[i].value))
        {
            values.Set(requests[i].key, std::move(*value));
        }
    }
    wpd::ValueSet results;
    // Written through m_cached, so the object's cached properties are dropped and its name index
    // entry is revised if the file name is among the keys.
    if (HRESULT hr = m_cached->SetValues(objectId, values, results); FAILED(hr))
    {
        return MapHResult(hr);
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto outcome = results.Error(requests[i].key);
        // A key without an outcome in results is reported as DA_E_NOTREADY, like a refused one.
        requests[i].result = outcome && SUCCEEDED(*outcome) ? DA_S_OK : DA_E_NOTREADY;
    }
    return DA_S_OK;
}
} // namespace Portawrap
