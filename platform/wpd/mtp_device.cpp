// One phone over libmtp: the IPortableDevice requests as libmtp calls, each
// under the device's lock. What the listings brought is kept per handle, so
// a child's properties need no request of their own.

#include "platform/wpd/mtp_device.h"

namespace platform::wpd::mtp
{
// The entry is copied out under the list's lock, which is released before m_lock is taken, so the
// two are not held together while the phone is being opened. An id that is not in the list and a
// phone that libmtp cannot open give the same error.
HRESULT MtpDevice::Open(std::u16string_view deviceId, const ValueSet&)
{
    MtpRawDevice found;
    {
        std::lock_guard guard(m_list->lock);
        auto it = m_list->devices.find(std::u16string(deviceId));
        if (it == m_list->devices.end())
        {
            return HR_DEVICE_NOT_CONNECTED;
        }
        found = it->second;
    }
    std::lock_guard guard(m_lock);
    m_device = LIBMTP_Open_Raw_Device_Uncached(&found.raw);
    if (!m_device)
    {
        return HR_DEVICE_NOT_CONNECTED;
    }
    m_deviceId = deviceId;
    std::string why;
    // A channel that could not be opened does not fail Open: the null pointer and its reason go on
    // to PersistentIds.
    std::unique_ptr<IPtpChannel> channel = OpenUsbfsChannel(found.node, found.descriptors, why);
    m_ids = std::make_unique<PersistentIds>(std::move(channel), m_deviceId, why);
    // Fills m_device->storage, which EnumObjects and ResolveOwn walk later without asking the
    // phone again.
    LIBMTP_Get_Storage(m_device, LIBMTP_STORAGE_SORTBY_NOTSORTED);
    // The two callbacks read m_device at the time of the call and take no lock themselves, so
    // whoever runs a vendor command must hold m_lock.
    m_vendor = std::make_unique<VendorCommands>(
        [this](std::uint32_t handle, std::uint64_t offset, std::uint64_t count, Bytes& data)
        {
            unsigned char* bytes = nullptr;
            unsigned int size = 0;
            // libmtp takes a 32-bit count, so a larger request is capped instead of wrapping:
            // 0x100000000 becomes 0xFFFFFFFF, where a plain cast would ask for 0 bytes. The caller
            // sees the real length in data.
            const auto wanted =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0xFFFFFFFFu));
            if (LIBMTP_GetPartialObject(m_device, handle, offset, wanted, &bytes, &size) != 0)
            {
                return MtpError(m_device);
            }
            data.assign(bytes, bytes + size);
            // libmtp allocates the buffer with malloc and leaves it to the caller, hence free once
            // the bytes are copied.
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

// May be called again on a closed device, as the destructor does after an explicit Close: m_device
// is null by then and is not released twice. Events are stopped before m_lock is taken, not under
// it.
HRESULT MtpDevice::Close()
{
    StopEvents();
    std::lock_guard guard(m_lock);
    m_ids.reset(); // its channel borrows libmtp's file of the device
    if (m_device)
    {
        LIBMTP_Release_Device(m_device);
        m_device = nullptr;
    }
    // The entries are keyed by handles of the session that has just ended, and a later Open must
    // not find them.
    m_objects.clear();
    return S_OK;
}

// The children of the device object are its storages, taken from the list that Open loaded; any
// other parent goes through List, which takes the lock itself. The enumerator owns a finished
// list, so stepping through it makes no request.
HRESULT MtpDevice::EnumObjects(std::u16string_view parentId, std::unique_ptr<IObjectIdEnum>& ids)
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
    ids = std::make_unique<ObjectIdList>(std::move(list));
    return S_OK;
}

// Makes objects that need no data: folders, known by their content type, and empty playlists and
// albums, known by their format. Everything else is refused here and has to come with data. In
// each branch a handle that stays 0 means failure.
HRESULT MtpDevice::CreateObjectWithPropertiesOnly(const ValueSet& values, std::u16string& objectId)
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
        // LIBMTP_Create_Folder takes a writable char*, so it gets its own copy; the name itself is
        // still needed for Remember below.
        std::string copy = name;
        handle = LIBMTP_Create_Folder(m_device, copy.data(), parent, storage);
    }
    else if (format == WPD_OBJECT_FORMAT_ABSTRACT_AV_PLAYLIST)
    {
        LIBMTP_playlist_t* playlist = LIBMTP_new_playlist_t();
        // The name must come from strdup, because LIBMTP_destroy_playlist_t frees it together with
        // the struct.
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
    // The new object is entered at once, so that its first use as a parent needs no metadata
    // request. A folder is typed by its content type, as the caller may have given no format.
    Remember(handle, parent, storage, base::Utf8ToUtf16(name), 0, time(nullptr),
             content == WPD_CONTENT_TYPE_FOLDER ? LIBMTP_FILETYPE_FOLDER : TypeOf(format));
    objectId = HandleObjectId(handle);
    return S_OK;
}

// Nothing is sent here. The parent is resolved first, so a bad one fails before the caller writes
// any data; the bytes then gather in a temporary file until Commit runs the callback.
HRESULT MtpDevice::CreateObjectWithPropertiesAndData(const ValueSet& values,
                                                     std::unique_ptr<IDataStream>& stream,
                                                     ULONG& optimal)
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
    // The stream owns the file from here on. Its callback holds a plain pointer to this device, so
    // the device must outlive any Commit.
    stream = std::make_unique<FileStream>(
        file,
        [this, parent, storage, name, type](int fd, std::uint64_t size, std::u16string& id)
        {
            // Commit comes long after this method has released the lock, so the lock is taken anew
            // and the device, which may have been closed meanwhile, is checked again.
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
            // libmtp stores the new handle in info, so it has to be read before info is destroyed.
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

// Each id gets its own result at the same position, and a failure does not stop the rest. With
// three ids of which the second is no object handle, results holds S_OK, HR_NOT_FOUND, S_OK and
// the return value is S_FALSE. An empty list gives S_OK.
HRESULT MtpDevice::Delete(DWORD, const Strings& objectIds, std::vector<HRESULT>& results)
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
            // Both records of the handle go, so that neither Known nor a search by persistent id
            // answers for the deleted object.
            m_objects.erase(*handle);
            m_ids->Forget(*handle);
        }
        results.push_back(hr);
        all = all && hr == S_OK;
    }
    return all ? S_OK : S_FALSE;
}

// Gives one entry per id, in the same order, with an empty string for an id that leads nowhere;
// the call as a whole still succeeds.
HRESULT MtpDevice::GetObjectIDsFromPersistentUniqueIDs(const Strings& puids, Strings& ids)
{
    ids.clear();
    for (const std::u16string& puid : puids)
    {
        ids.push_back(Resolve(puid));
    }
    return S_OK;
}

// Replaces whatever was held for the handle, so a new listing refreshes old entries. The caller
// holds m_lock.
void MtpDevice::Remember(std::uint32_t handle, std::uint32_t parent, std::uint32_t storage,
                         std::u16string name, std::uint64_t size, time_t modified,
                         LIBMTP_filetype_t type)
{
    m_objects[handle] = ObjectInfo{parent, storage, std::move(name), size, modified, type};
}

// A storage as parent gives handle 0 and that storage's id. A folder gives its own handle and the
// storage it lies on, which the caller therefore need not name. The caller holds m_lock.
HRESULT MtpDevice::Placement(const ValueSet& values, std::uint32_t& parent, std::uint32_t& storage)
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
    // Known has just made sure of the entry, so the index operator does not add an empty one.
    storage = m_objects[*handle].storage;
    return S_OK;
}

// Answers from m_objects if it can, else asks the phone for this one object and keeps the answer.
// After true, m_objects holds an entry for the handle, which callers rely on when they index it. A
// failed request is not kept, so the next call asks again.
bool MtpDevice::Known(std::uint32_t handle)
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

// ids must be given and is appended to, not cleared; children may be null, which spares building
// the properties. With both, each child's id goes into both lists in the phone's order. The lock
// is recursive, so ResolveOwn can call this while holding it.
HRESULT MtpDevice::List(std::u16string_view parentId, std::vector<ChildValues>* children,
                        Strings* ids)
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
    // libmtp returns null both for an empty folder and for a failure, so the error has to tell
    // them apart: HR_GEN_FAILURE is taken as empty and gives S_OK with no ids.
    if (!files)
    {
        const HRESULT hr = MtpError(m_device);
        if (hr != HR_GEN_FAILURE)
        {
            return hr; // an empty folder lists as nothing, without an error
        }
    }
    if (files && children)
    {
        // The children's ids in one request, before their properties are asked.
        m_ids->LearnChildren(folder == LIBMTP_FILES_AND_FOLDERS_ROOT ? 0 : folder);
    }
    while (files)
    {
        // Destroying a node frees its link as well, so next is read first.
        LIBMTP_file_t* next = files->next;
        // The entry has to be in m_objects before ObjectValues is asked for the same handle below.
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

// Climbs from the object to its storage's root, putting each name in front. For handles 12, 7 and
// 3 named a.jpg, Camera and DCIM, with 3 at the root, the result is DCIM, Camera, a.jpg. The limit
// of 64 steps ends the climb even if the phone reports parents that form a loop. A parent that
// cannot be read ends it early, leaving the names found so far.
std::vector<std::u16string> MtpDevice::PathOf(std::uint32_t handle)
{
    std::vector<std::u16string> names;
    for (int depth = 0; handle != 0 && depth < 64 && Known(handle); ++depth)
    {
        names.insert(names.begin(), m_objects[handle].name);
        handle = m_objects[handle].parent;
    }
    return names;
}

// Three forms are told apart: the device object's id, which stands for itself, the phone's own
// ids, and derived ids. A derived id starts at its storage and lists one folder per name, so a
// path of three names costs three listings. A path without names gives the storage itself.
std::u16string MtpDevice::Resolve(const std::u16string& puid)
{
    if (puid == kDeviceObjectId)
    {
        return puid;
    }
    if (ParseOwnPersistentId(puid))
    {
        return ResolveOwn(puid);
    }
    // Derived ids: those of a phone that gives none, or kept from before.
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
        // List has released the lock again, and m_objects must not be read without it. The entries
        // are there because List has just remembered these very ids.
        std::lock_guard guard(m_lock);
        for (const std::u16string& id : ids)
        {
            // Names must match exactly, case included, and the first match in the phone's order
            // wins.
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

// Cheapest way first: ids already met, then a walk through the whole phone, which is skipped once
// KnowAll has been noted. The lock is held throughout, so other requests wait until the walk ends.
std::u16string MtpDevice::ResolveOwn(const std::u16string& puid)
{
    std::lock_guard guard(m_lock);
    if (!m_device)
    {
        return {};
    }
    std::optional<std::uint32_t> handle = m_ids->Find(puid);
    if (!handle && !m_ids->KnowsAll())
    {
        // Every folder's children, storage by storage, until the id turns up.
        Strings folders;
        for (auto* s = m_device->storage; s; s = s->next)
        {
            folders.push_back(StorageObjectId(s->id));
        }
        while (!handle && !folders.empty())
        {
            // Taking from the back makes this a stack: a subfolder just found is searched before
            // the remaining storages. The loop ends after the folder in which the id turns up.
            const std::u16string folder = folders.back();
            folders.pop_back();
            std::vector<ChildValues> children;
            Strings ids;
            // Passing children makes List learn their persistent ids and read their properties,
            // which the comparison below needs.
            if (FAILED(List(folder, &children, &ids)))
            {
                continue;
            }
            for (const ChildValues& child : children)
            {
                // A child without a readable id yields an empty optional, which equals no string.
                if (child.values.String(WPD_OBJECT_PERSISTENT_UNIQUE_ID) == puid)
                {
                    handle = ParseHandleObjectId(child.id);
                }
                if (child.values.Guid(WPD_OBJECT_CONTENT_TYPE) == WPD_CONTENT_TYPE_FOLDER)
                {
                    folders.push_back(child.id);
                }
            }
        }
        // Noted only when the walk ran dry without a match. A walk that ended on a match has left
        // folders unread or may have, so it proves nothing about other ids.
        if (!handle && folders.empty())
        {
            m_ids->KnowAll();
        }
    }
    // An id may be known while its object has no entry yet; Known fetches it, and if that fails
    // the result is empty.
    return handle && Known(*handle) ? HandleObjectId(*handle) : std::u16string();
}

// Replaces the playlist's whole track list, in the order of items. The playlist is read from the
// phone first so that its name and other fields go back unchanged. The caller holds m_lock and has
// checked that the device is open.
HRESULT MtpDevice::SetReferences(std::uint32_t handle, const Strings& items)
{
    LIBMTP_playlist_t* playlist = LIBMTP_Get_Playlist(m_device, handle);
    if (!playlist)
    {
        return MtpError(m_device);
    }
    std::free(playlist->tracks);
    // malloc, because LIBMTP_destroy_playlist_t releases the tracks with free. The extra slot
    // keeps the size above zero for an empty list.
    playlist->tracks =
        static_cast<std::uint32_t*>(std::malloc(sizeof(std::uint32_t) * (items.size() + 1)));
    playlist->no_tracks = 0;
    for (const std::u16string& item : items)
    {
        // Items that are no object handles are left out, so the count grows per accepted item:
        // three items with one storage id among them give no_tracks 2.
        if (auto track = ParseHandleObjectId(item))
        {
            playlist->tracks[playlist->no_tracks++] = *track;
        }
    }
    const HRESULT hr = LIBMTP_Update_Playlist(m_device, playlist) == 0 ? S_OK : MtpError(m_device);
    LIBMTP_destroy_playlist_t(playlist);
    return hr;
}
} // namespace platform::wpd::mtp

namespace platform::wpd
{
// No phone is touched yet; the shared list is searched when Open is called.
std::unique_ptr<IPortableDevice> MakeMtpDevice(std::shared_ptr<MtpDeviceList> list)
{
    return std::make_unique<mtp::MtpDevice>(std::move(list));
}
} // namespace platform::wpd
