// The phone's playlists: abstract playlist objects in the folder
// "Playlists" of the first storage, whose items are the object ids of
// WPD_OBJECT_REFERENCES, with a cache of the items of each playlist read
// or written so far.

#include "lib/device/portable/WPDDevice.h"
#include "lib/device/portable/WpdSupport.h"
#include "platform/wpd/keys.h"

namespace Portawrap
{
namespace wpd = platform::wpd;

// Creates, renames, deletes, reads and rewrites playlists on the phone, and mirrors their items in
// m_playlists under m_playlistLock. The phone is asked or changed first, and the mirror follows
// once that has succeeded. Each entry holds the items twice: a list that keeps order and repeats,
// and a set for quick membership tests. PlaylistItemAt looks at the mirror alone, so a playlist
// has to be read or written before its items can be fetched by index.
constexpr DeviceResult DA_E_PLAYLISTEXISTS = 0x7015;

DeviceResult CWPDDevice::PlaylistsFolder(std::u16string& folderId)
{
    std::u16string storage;
    if (DeviceResult r = GetFirstStorage(storage); r != DA_S_OK)
    {
        return r;
    }
    return FindOrCreateFolder(storage, u"Playlists", folderId);
}

DeviceResult CWPDDevice::CreatePlaylist(const std::u16string& fullName, std::u16string& objectId)
{
    std::u16string folder;
    if (DeviceResult r = PlaylistsFolder(folder); r != DA_S_OK)
    {
        return r;
    }
    // The search goes by display name, so the text is passed without ".pla". Only DA_E_NOTFOUND
    // shows the name to be free; any other failure stops the creation, as it could otherwise
    // produce a duplicate.
    const DeviceResult search = SearchObject(fullName, folder, false, nullptr, nullptr, nullptr);
    if (search == DA_S_OK)
    {
        return DA_E_PLAYLISTEXISTS;
    }
    if (search != DA_E_NOTFOUND)
    {
        return search;
    }
    WpdObjectRecord record;
    record.name = fullName;
    record.fileName = fullName + u".pla";
    record.content = wpd::WPD_CONTENT_TYPE_PLAYLIST;
    record.format = wpd::WPD_OBJECT_FORMAT_ABSTRACT_AV_PLAYLIST;
    if (DeviceResult r = CreateObject(record, folder, &objectId); r != DA_S_OK)
    {
        return r;
    }
    std::lock_guard guard(m_playlistLock);
    // The empty entry marks the new playlist as known with no items, so PlaylistItemAt refuses
    // every index until items are written or read.
    m_playlists[objectId] = PlaylistItems();
    return DA_S_OK;
}

DeviceResult CWPDDevice::RenamePlaylist(const std::u16string& objectId,
                                        const std::u16string& fullName)
{
    std::u16string folder, other;
    if (DeviceResult r = PlaylistsFolder(folder); r != DA_S_OK)
    {
        return r;
    }
    const DeviceResult search = SearchObject(fullName, folder, false, &other, nullptr, nullptr);
    // A playlist may take another spelling of its own name.
    if (search == DA_S_OK && other != objectId)
    {
        return DA_E_PLAYLISTEXISTS;
    }
    if (search != DA_S_OK && search != DA_E_NOTFOUND)
    {
        return search;
    }
    // Both forms follow the pattern of CreatePlaylist: for "Mix" the file name is "Mix.pla" and
    // the display name stays "Mix".
    return Rename(objectId, fullName + u".pla", &fullName);
}

DeviceResult CWPDDevice::DeletePlaylist(const std::u16string& objectId)
{
    // The entry is dropped only after the phone has deleted the object; a refused deletion leaves
    // the cached items usable.
    if (DeviceResult r = DeleteObject(objectId, false); r != DA_S_OK)
    {
        return r;
    }
    std::lock_guard guard(m_playlistLock);
    m_playlists.erase(objectId);
    return DA_S_OK;
}

DeviceResult CWPDDevice::ReadPlaylistItems(const std::u16string& objectId, std::size_t& count)
{
    if (!m_open)
    {
        return DA_E_NOINTERFACE;
    }
    // Asked of the phone itself: another program may have changed the items.
    wpd::ValueSet values;
    if (HRESULT hr = m_device->GetValues(objectId, {wpd::WPD_OBJECT_REFERENCES}, values);
        FAILED(hr))
    {
        return MapHResult(hr);
    }
    auto items = values.StringList(wpd::WPD_OBJECT_REFERENCES);
    // A missing reference list is an error, while a list that is present but empty succeeds with a
    // count of 0.
    if (!items)
    {
        return DA_E_NOTREADY;
    }
    count = items->size();
    std::lock_guard guard(m_playlistLock);
    PlaylistItems& entry = m_playlists[objectId];
    // The set has to be built before the list is moved out on the next line; in the other order it
    // would be filled from strings already emptied.
    entry.set = std::set<std::u16string>(items->begin(), items->end());
    entry.list = std::move(*items);
    return DA_S_OK;
}

DeviceResult CWPDDevice::PlaylistItemAt(const std::u16string& objectId, std::size_t index,
                                        std::u16string& itemId)
{
    std::lock_guard guard(m_playlistLock);
    auto it = m_playlists.find(objectId);
    // With three items, index 2 is the last one accepted. An unknown playlist and an index past
    // the end give the same error, so the caller can't tell them apart.
    if (it == m_playlists.end() || index >= it->second.list.size())
    {
        return DA_E_INVALIDARG;
    }
    itemId = it->second.list[index];
    return DA_S_OK;
}

namespace
{
// One write of the playlist's items; its outcome for the references.
[[nodiscard]] DeviceResult WriteReferences(CWPDDeviceCachedImpl& cached,
                                           const std::u16string& objectId,
                                           const wpd::Strings& items)
{
    wpd::ValueSet values, results;
    values.Set(wpd::WPD_OBJECT_REFERENCES, items);
    const HRESULT hr = cached.SetValues(objectId, values, results);
    if (FAILED(hr))
    {
        return MapHResult(hr);
    }
    // The call as a whole can succeed while this one property is refused, so its own error is
    // looked at as well. When the results hold no entry for it, the success code of the call
    // stands.
    const HRESULT item = results.Error(wpd::WPD_OBJECT_REFERENCES).value_or(hr);
    return FAILED(item) ? MapHResult(item) : DA_S_OK;
}
} // namespace

DeviceResult CWPDDevice::WritePlaylistItems(const std::u16string& objectId,
                                            const wpd::Strings& items)
{
    if (!m_open)
    {
        return DA_E_NOINTERFACE;
    }
    if (DeviceResult r = WriteReferences(*m_cached, objectId, items); r != DA_S_OK)
    {
        return r;
    }
    std::lock_guard guard(m_playlistLock);
    PlaylistItems& entry = m_playlists[objectId];
    entry.list = items;
    entry.set = std::set<std::u16string>(items.begin(), items.end());
    return DA_S_OK;
}

// Replaces an object id in the playlists held in the cache; a playlist that was never read or
// written is not touched. For example, the list a, b, a with a changed to c becomes c, b, c, and
// its set becomes b, c. WriteReferences is used because WritePlaylistItems would take
// m_playlistLock a second time while it is held here.
void CWPDDevice::RepointPlaylistItems(const std::u16string& oldId, const std::u16string& newId)
{
    if (!m_open)
    {
        return;
    }
    std::lock_guard guard(m_playlistLock);
    for (auto it = m_playlists.begin(); it != m_playlists.end();)
    {
        PlaylistItems& entry = it->second;
        if (!entry.set.count(oldId))
        {
            ++it;
            continue;
        }
        std::replace(entry.list.begin(), entry.list.end(), oldId, newId);
        entry.set.erase(oldId);
        entry.set.insert(newId);
        // A phone that refuses the new references keeps its own: the cache
        // forgets the playlist, which is then read from the phone again.
        it = WriteReferences(*m_cached, it->first, entry.list) == DA_S_OK ? std::next(it)
                                                                          : m_playlists.erase(it);
    }
}
} // namespace Portawrap
