// The phone's albums: ".alb" objects in the folder "Albums" of the first
// storage, known by name once the device is open (their album art is
// opened by name or through a song of the album).

#include "lib/device/portable/ObjectScan.h"
#include "lib/device/portable/WPDDevice.h"
#include "lib/device/portable/WpdSupport.h"
#include "platform/wpd/keys.h"

namespace Portawrap
{
namespace wpd = platform::wpd;

// Builds m_albums, a map from album name to object id, in one scan of the album folder. FindAlbum
// answers from that map alone, so LoadAlbums has to run before a lookup can succeed.
// FindAlbumOfObject goes from a song to its album by reading the song's album text and passing it
// to FindAlbum.
DeviceResult CWPDDevice::LoadAlbums()
{
    std::u16string storage, folder;
    if (DeviceResult r = GetFirstStorage(storage); r != DA_S_OK)
    {
        return r;
    }
    if (DeviceResult r = FindOrCreateFolder(storage, u"Albums", folder); r != DA_S_OK)
    {
        return r;
    }
    WpdScan scan;
    if (StartScan(folder, nullptr, CScanMatcher::kFiles, scan) != DA_S_OK)
    {
        return DA_E_NOTHING;
    }
    constexpr std::u16string_view kAlbum = u".alb";
    DeviceFileInfo info{};
    WpdObjectRecord record;
    while (ScanNext(scan, info, &record) == DA_S_OK)
    {
        if (record.format == wpd::WPD_OBJECT_FORMAT_ABSTRACT_AUDIO_ALBUM &&
            EndsWith(record.fileName, kAlbum))
        {
            // The key is the file name without its extension, so "Blue.alb" is found as "Blue".
            // The EndsWith test above keeps the subtraction from going below zero. If two objects
            // give the same key, the one scanned later replaces the earlier.
            m_albums[record.fileName.substr(0, record.fileName.size() - kAlbum.size())] =
                record.objectId;
        }
    }
    return DA_S_OK;
}

DeviceResult CWPDDevice::FindAlbum(const std::u16string& name, std::u16string& albumId) const
{
    auto it = m_albums.find(name);
    if (it == m_albums.end())
    {
        return DA_E_NOTHING;
    }
    albumId = it->second;
    return DA_S_OK;
}

DeviceResult CWPDDevice::FindAlbumOfObject(const std::u16string& objectId, std::u16string& albumId)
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
    // An object that reports no content type compares unequal too and is refused like any other
    // object that is not audio.
    if (values->Guid(wpd::WPD_OBJECT_CONTENT_TYPE) != wpd::WPD_CONTENT_TYPE_AUDIO)
    {
        return DA_E_NOTHING;
    }
    const auto album = values->String(wpd::WPD_MUSIC_ALBUM);
    return album ? FindAlbum(*album, albumId) : DA_E_NOTHING;
}
} // namespace Portawrap
