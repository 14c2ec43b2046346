// After the copies, each device playlist takes the order of its PC
// playlist and names each of its files as often as the PC playlist does:
// the device items are found through the album's rows, which name both
// copies of a file.

#include "lib/albumsync/Tidewell.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/base/case.h"

#include <algorithm>

void CTidewell::ReorgPlaylistIndex(bool saveReordered)
{
    for (const auto& album : m_albums)
    {
        if (Cancelled())
        {
            return;
        }
        const AlbumSyncAlbumRequest& request = album->stRequest;
        if (request.IdInPc != 0 && request.IdInDevice != 0 && request.AlbumStyle != 1 &&
            request.AlbumStyle != 3 && request.CategoryKind != 0)
        {
            if (OrderDevicePlaylist(*album) && saveReordered)
            {
                SaveDevicePlaylist(SessionOf(*album, enumSide_Device), request.IdInDevice);
            }
        }
    }
}

bool CTidewell::OrderDevicePlaylist(const AlbumRecord& album)
{
    void* pc = SessionOf(album, enumSide_Pc);
    void* device = SessionOf(album, enumSide_Device);
    const ItemID pcList = album.stRequest.IdInPc;
    const ItemID deviceList = album.stRequest.IdInDevice;
    if (pc == nullptr || device == nullptr)
    {
        return false;
    }
    if (!m_category.NShelver_CheckValidID(pc, pcList, 1))
    {
        DA_WriteLog(0, u"NTidewellWrap_NShelver_GetNum, invalid id(%x)",
                    static_cast<unsigned>(pcList));
        return false;
    }
    if (!m_category.NShelver_CheckValidID(device, deviceList, 1))
    {
        DA_WriteLog(0, u"NTidewellWrap_NShelver_UpdateOrder, invalid id(%x)",
                    static_cast<unsigned>(deviceList));
        return false;
    }
    struct DeviceItem
    {
        ItemID id;
        std::u16string path;
        bool used = false;
    };
    std::vector<DeviceItem> items;
    const INT32 onDevice = m_category.NShelver_GetNum(device, deviceList, 0);
    for (INT32 i = 0; i < onDevice; ++i)
    {
        const ItemID id = m_category.NShelver_GetItemID(device, deviceList, 0, i);
        items.push_back({id, Attribute(device, id, 3, 0)});
    }
    std::vector<ItemID> order;
    // The device files the PC playlist names, each entry of them it has.
    std::vector<std::u16string> named;
    const INT32 onPc = m_category.NShelver_GetNum(pc, pcList, 0);
    for (INT32 i = 0; i < onPc && !Cancelled(); ++i)
    {
        const ItemID file = m_category.NShelver_GetItemID(pc, pcList, 0, i);
        const std::u16string path = Attribute(pc, file, 3, 0);
        if (path.empty())
        {
            DA_WriteLog(0, u"TraverseCategory - file: %s Invalid file time", path.c_str());
            continue;
        }
        std::u16string object;
        for (const FileRecord& row : m_rows.RowsNaming(enumSide_Pc, path))
        {
            if (row.strAlbumID == album.strAlbumID)
            {
                object = row.astrObjectId[enumSide_Device];
                break;
            }
        }
        auto found = object.empty()
                         ? items.end()
                         : std::find_if(items.begin(), items.end(),
                                        [&](const DeviceItem& item) {
                                            return !item.used &&
                                                   platform::base::EqualsNoCase(item.path, object);
                                        });
        if (!object.empty())
        {
            named.push_back(object);
        }
        if (found == items.end())
        {
            DA_WriteLog(0, u"Wrong MapResult!(idOnPc:%s; idOnDevice:%s; lNumOnDevice:%d)",
                        path.c_str(), object.c_str(), onDevice);
            continue;
        }
        found->used = true;
        order.push_back(found->id);
    }
    // The category library takes only a whole order: what the PC playlist
    // does not name (files added on the phone) keeps its place behind. An
    // entry more of a file it names is none of the person's: a sync cut
    // short (or an older version) entered the file twice, and it goes.
    bool removed = false;
    for (const DeviceItem& item : items)
    {
        if (item.used)
        {
            continue;
        }
        if (std::none_of(named.begin(), named.end(),
                         [&](const std::u16string& object)
                         { return platform::base::EqualsNoCase(item.path, object); }))
        {
            order.push_back(item.id);
            continue;
        }
        const bool gone = m_category.NShelver_RemoveMedia(device, deviceList, item.id) > 0;
        LogUndone(u"NShelver_RemoveMedia", deviceList, gone);
        removed = removed || gone;
    }
    bool same = !removed;
    for (std::size_t i = 0; i < items.size() && same; ++i)
    {
        same = order[i] == items[i].id;
    }
    if (order.empty() || same)
    {
        return removed;
    }
    const bool ordered = m_category.NShelver_UpdateOrder(device, deviceList, order.data(),
                                                         static_cast<INT32>(order.size()));
    LogUndone(u"NShelver_UpdateOrder", deviceList, ordered);
    return ordered;
}
