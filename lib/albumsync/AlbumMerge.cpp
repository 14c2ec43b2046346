// Requests that meet an album already set up in this session, and what a
// new album takes over from the one it stands for.

#include "lib/albumsync/Tidewell.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/base/format.h"

#include <algorithm>

void CTidewell::MergeRequest(AlbumRecord& album, const AlbumSyncAlbumRequest& request)
{
    // A folder album asked for once to sync and once to import does both.
    if (album.stRequest.AlbumStyle != 3)
    {
        return;
    }
    album.stRequest.SyncMode = 9;
    album.stRequest.bImportFile = 1;
    // Imports land in the newer request's folder; one that names none keeps
    // the folder setup found, as the import needs one.
    const std::u16string location = FieldText(request.wszAlbumLocationOnPc);
    if (!location.empty())
    {
        WCHAR copy[MAX_PATH] = {};
        if (platform::base::CopyWhole(copy, MAX_PATH, location))
        {
            std::copy(std::begin(copy), std::end(copy), album.stRequest.wszAlbumLocationOnPc);
        }
        else
        {
            DA_WriteLog(0, u"AddAlbumToSync: the import folder of the request has no end.");
        }
    }
}

void CTidewell::ForcePhotoSync(AlbumRecord& album)
{
    AlbumSyncAlbumRequest& request = album.stRequest;
    if (request.Type != 0 || request.SyncMode != 8 || request.IdInPc == 0 || !m_bPhotoSync)
    {
        return;
    }
    request.SyncMode = 9;
    request.bImportFile = 1;
    DA_WriteLog(0, u"force mode to OneWayPc2DeviceEx.");
}

void CTidewell::CopyOperateStates(void* from, ItemID album, void* to, ItemID created)
{
    // The states a user set on the device's album (whether it may be
    // removed, renamed, edited) hold for its PC album too.
    for (INT32 bit = 0; bit <= 11; ++bit)
    {
        LogUndone(
            u"NShelver_SetOperateState", created,
            m_category.NShelver_SetOperateState(
                to, created, bit, m_category.NShelver_CheckOperateState(from, album, bit) ? 1 : 0));
    }
}

std::u16string CTidewell::NewAlbumName(const AlbumRecord& album, const std::u16string& name) const
{
    // What was last imported keeps the name the caller gave it on the device.
    const AlbumSyncAlbumRequest& request = album.stRequest;
    const CategorySides* music = SidesOf(1);
    const bool importCategory = request.Type == 1 && music != nullptr &&
                                music->stInfo.idImportCategory != 0 &&
                                request.IdInPc == music->stInfo.idImportCategory;
    if ((request.SyncMode == 12 || request.SyncMode == 13) && importCategory &&
        !m_strLastImportedName.empty())
    {
        return m_strLastImportedName;
    }
    return name;
}
