// Questions about the phone's objects: single objects, searches and
// scans of a folder, storages, folder paths and device paths.

#include "lib/device/portable/ObjectScan.h"
#include "lib/device/portable/WPDDevice.h"
#include "lib/device/portable/WpdSupport.h"
#include "platform/base/format.h"
#include "platform/wpd/keys.h"

#include <cstdio>
#include <set>

namespace Portawrap
{
namespace wpd = platform::wpd;

// Answers questions by reading object properties and turning a failed HRESULT into a DeviceResult.
// Objects, folders and scans are read through m_cached, whereas the storage questions go straight
// to m_device. PathToObjectId walks down from the device with one SearchObject per path component,
// and GetFolderPath climbs up through the parent ids. A listing takes two steps: StartScan stores
// the ids of the children, then ScanNext reads them one by one until it returns DA_E_NOTHING.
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
    FillFileInfo(*values, info);
    return DA_S_OK;
}

DeviceResult CWPDDevice::GetParentId(const std::u16string& objectId, std::u16string& parentId)
{
    if (objectId.empty())
    {
        return DA_E_INVALIDARG;
    }
    if (!m_open)
    {
        return DA_E_NOTHING;
    }
    Values values;
    if (HRESULT hr = m_cached->GetValues(objectId, values); FAILED(hr))
    {
        return MapHResult(hr);
    }
    auto parent = values->String(wpd::WPD_OBJECT_PARENT_ID);
    if (!parent)
    {
        return DA_E_NOTREADY;
    }
    parentId = *parent;
    return DA_S_OK;
}

// Looks for a direct child of the folder by display name or by file name. Each of the three output
// pointers may be null, and they are written only after the child's values have been read, so a
// failed search leaves them as they were.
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
    // S_FALSE is a success code and so passes the FAILED test above. It means the folder was
    // searched and holds no such child, which is the answer CreatePlaylist and RenamePlaylist take
    // as a free name.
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

// The first storage is whichever one the device lists first. Albums and playlists both start from
// it, so their folders depend on that order staying the same.
DeviceResult CWPDDevice::GetFirstStorage(std::u16string& storageId)
{
    std::vector<std::u16string> storages;
    if (DeviceResult r = LoadStorageList(storages); r != DA_S_OK)
    {
        return r;
    }
    // LoadStorageList counts an empty list as success, so the case has to be caught here before
    // front() is called.
    if (storages.empty())
    {
        return DA_E_INVALIDARG;
    }
    storageId = storages.front();
    return DA_S_OK;
}

// Only a failed read makes this fail. A property the storage does not report becomes 0 or empty
// text, and a missing name is replaced by the persistent id.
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
    // Takes the hexadecimal number after the "s" and derives the unit from its part above the low
    // 16 bits: "s20001" gives 0x20001 / 0x10000 = 2, less 1, hence "Lun1". With an id of another
    // form the field is left as the caller passed it.
    if (std::sscanf(id.c_str(), "s%x", &number) == 1)
    {
        const std::u16string lun =
            platform::base::Format(u"Lun%d", static_cast<int>(number / 0x10000) - 1);
        lun.copy(drive.wszModelOrLun, std::min<std::size_t>(lun.size(), 63));
    }
    const std::u16string serial = values.String(wpd::WPD_STORAGE_SERIAL_NUMBER).value_or(u"");
    // At most 63 characters are copied, and copy() adds no terminator. The caller therefore has to
    // pass a zeroed structure for this text and the unit text above to end properly.
    serial.copy(drive.wszVolumeSerial, std::min<std::size_t>(serial.size(), 63));
    return DA_S_OK;
}

// Either pointer may be null when that figure is not wanted. A value the storage does not report
// is given as 0, so 0 free bytes can mean full or unknown.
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
    // An object with a functional category is itself a functional object: a storage is its own
    // answer, and any other category is refused. An object without one is answered by the
    // container it names.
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

// Builds the path from its end: "a.mp3" first, then "Music\a.mp3", until the storage is reached.
// The storage's own name is left out, so the result is not a path that PathToObjectId can take
// back. The storage itself gives a single backslash.
DeviceResult CWPDDevice::GetFolderPath(std::u16string& path, const std::u16string& objectId)
{
    if (!m_open)
    {
        return DA_E_NOTHING;
    }
    path.clear();
    std::u16string current = objectId;
    std::set<std::u16string> visited;
    while (!current.empty())
    {
        // A phone whose parents lead round in a circle has no path to give.
        if (!visited.insert(current).second)
        {
            DebugPrint(u"Portawrap.CWPDDevice.GetFolderPath: parent loop at OID(%s)\r\n",
                       current.c_str());
            path.clear();
            return DA_E_NOTREADY;
        }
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
        // An object without a file name ends the climb, and the part gathered so far is returned
        // as a success; the same holds for a missing parent below.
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

// An empty path yields the device object itself, with isStorage false and no search made. The
// outputs are set only when every component has been found.
DeviceResult CWPDDevice::PathToObjectId(const std::u16string& path, std::u16string& objectId,
                                        bool& isStorage)
{
    std::u16string current(wpd::kDeviceObjectId);
    std::size_t components = 0;
    const std::u16string normal = NormalizeDevicePath(path);
    for (std::size_t start = 0; start < normal.size();)
    {
        std::size_t end = normal.find(u'\\', start);
        end = end == std::u16string::npos ? normal.size() : end;
        // Storages go by their names, everything below them by file names.
        std::u16string child;
        // For "Card\Music" the first round takes positions 0 to 4 and looks for "Card" by name
        // under the device. The second takes 5 to 10 and looks for "Music" by file name under the
        // card. Then start is 11, past the length of 10, and the loop ends with two components, so
        // this is no storage.
        if (DeviceResult r = SearchObject(normal.substr(start, end - start), current,
                                          components != 0, &child, nullptr, nullptr);
            r != DA_S_OK)
        {
            return r;
        }
        current = child;
        ++components;
        start = end + 1;
    }
    objectId = current;
    isStorage = components == 1;
    return DA_S_OK;
}

DeviceResult CWPDDevice::StartScan(const std::u16string& folderId, const WCHAR* filter,
                                   std::int32_t flags, WpdScan& scan)
{
    if (folderId.empty() || !m_open)
    {
        return DA_E_NOTHING;
    }
    IdSet children;
    if (FAILED(m_cached->ListChildren(folderId, children)))
    {
        return DA_E_NOTHING;
    }
    scan.folderId = folderId;
    // The ids are copied, so children added to the folder later do not appear in this scan.
    // StartScan does not take scan.lock and has to be finished before another thread calls
    // ScanNext on the same scan.
    scan.children.assign(children.begin(), children.end());
    scan.next = 0;
    scan.matcher = CScanMatcher(flags, filter ? filter : u"");
    return DA_S_OK;
}

// Returns the next matching child, reading past those that do not match, so one call may read many
// objects. DA_E_NOTHING stands for the end of the listing, or for a device that is not open; this
// is why a read error that maps to it is changed to another code.
DeviceResult CWPDDevice::ScanNext(WpdScan& scan, DeviceFileInfo& info, WpdObjectRecord* record)
{
    if (!m_open)
    {
        return DA_E_NOTHING;
    }
    std::lock_guard guard(scan.lock);
    while (scan.next < scan.children.size())
    {
        Values values;
        // The position moves on before the outcome is known, so a child that fails is passed over
        // by the next call instead of being tried forever. The lock covers this step, and two
        // callers sharing a scan get different children.
        const HRESULT hr = m_cached->GetValues(scan.children[scan.next++], values);
        if (FAILED(hr))
        {
            // A child that cannot be read is no end of the listing.
            const DeviceResult code = MapHResult(hr);
            return code == DA_E_NOTHING ? DA_E_NOTREADY : code;
        }
        if (scan.matcher.Match(*values))
        {
            FillFileInfo(*values, info);
            if (record)
            {
                *record = RecordOf(*values);
            }
            return DA_S_OK;
        }
    }
    return DA_E_NOTHING;
}
} // namespace Portawrap
