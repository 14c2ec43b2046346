// Album setup: the album record of one request, the album on the side that
// lacks it (or its removal where its source went), and its album row.
// Rows are looked up among the profile's rows of the album's kind, matched
// in memory, so no path ever stands in a statement.

#include "lib/albumsync/Tidewell.h"
#include "lib/common/PimValueForms.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/com/bstr.h"

#include <algorithm>
#include <map>

using platform::com::Bstr;

std::int32_t CTidewell::AddAlbum(const AlbumSyncAlbumRequest& request)
{
    auto album = std::make_unique<AlbumRecord>();
    album->stRequest = request;
    if (request.pDateFrom != nullptr)
    {
        album->stDateFrom = *request.pDateFrom;
        album->bHasDateFrom = true;
    }
    if (request.pDateTo != nullptr)
    {
        album->stDateTo = *request.pDateTo;
        album->bHasDateTo = true;
    }
    album->stRequest.pDateFrom = nullptr;
    album->stRequest.pDateTo = nullptr;
    album->idRequestedPc = request.IdInPc;
    album->idRequestedDevice = request.IdInDevice;
    album->idRequested3rd = request.IdIn3rd;

    const std::int32_t mode = request.SyncMode;
    if (mode < 2 || mode > 16 || mode == 11)
    {
        return DAERR_TIDEWELL_FAILED;
    }
    // Albums with a library side are checked by their own rule, which makes
    // or removes what a side lacks.
    const bool library = IsLibraryMode(mode);
    if (!library && request.IdInPc == 0 && request.IdInDevice == 0)
    {
        return DAERR_TIDEWELL_FAILED;
    }
    for (int side : {enumSide_Pc, enumSide_Device})
    {
        void* session = SessionOf(*album, side);
        const UINT64 id = IdOf(*album, side);
        if (!library && id != 0 &&
            (session == nullptr || !m_category.NShelver_CheckValidID(session, id, 1) ||
             Attribute(session, id, 3).empty()))
        {
            DA_WriteLog(0, u"CheckAlbumIdIsValid: invalid id(%x)", static_cast<unsigned>(id));
            return DAERR_TIDEWELL_FAILED;
        }
    }
    DA_WriteLog(0,
                u"AddAlbumToSync - IdInPc:0x%x, IdInDevice:0x%x, IdIn3rd:0x%x - SyncMode:%d, "
                u"CategoryKind:%d, bDeleteAlbum:%d, bDeleteFile:%d, bImportFile:%d, valid: %d",
                static_cast<unsigned>(request.IdInPc), static_cast<unsigned>(request.IdInDevice),
                static_cast<unsigned>(request.IdIn3rd), mode, request.CategoryKind,
                request.bDeleteAlbum, request.bDeleteFile, request.bImportFile, 1);
    if (AlbumRecord* existing = FindAddedAlbum(request))
    {
        MergeRequest(*existing, request);
        DA_WriteLog(0, u"the album had existed! - IdInPc:0x%x, IdInDevice:0x%x",
                    static_cast<unsigned>(request.IdInPc),
                    static_cast<unsigned>(request.IdInDevice));
        return 0;
    }
    ForcePhotoSync(*album);
    std::int32_t result = CreateOrDeleteAlbum(*album);
    if (result == DAERR_TIDEWELL_NOALBUM)
    {
        return 0;
    }
    if (result == 0)
    {
        FollowPcName(*album);
        result = SetAlbumIdAndLocation(*album);
    }
    if (result == 0)
    {
        result = SetAlbum(*album);
    }
    if (result != 0)
    {
        DA_WriteLog(0, u"AddAlbumToSync Failed! - IdInPc:0x%x, IdInDevice:0x%x - ErrorCode:%d",
                    static_cast<unsigned>(request.IdInPc),
                    static_cast<unsigned>(request.IdInDevice), result);
        return result;
    }
    DA_WriteLog(0, u"the pushed Album:%s - SyncMode:%d", album->strPathOnPc.c_str(),
                album->stRequest.SyncMode);
    m_albumsByIds.try_emplace({album->stRequest.IdInPc, album->stRequest.IdInDevice}, album.get());
    m_albums.push_back(std::move(album));
    return 0;
}

AlbumRecord* CTidewell::FindAddedAlbum(const AlbumSyncAlbumRequest& request)
{
    if (m_bAlbumIdsStale)
    {
        // The first album in list order keeps a pair of ids two now share.
        m_albumsByIds.clear();
        for (const auto& album : m_albums)
        {
            m_albumsByIds.try_emplace({album->stRequest.IdInPc, album->stRequest.IdInDevice},
                                      album.get());
        }
        m_bAlbumIdsStale = false;
    }
    const auto found = m_albumsByIds.find({request.IdInPc, request.IdInDevice});
    return found != m_albumsByIds.end() ? found->second : nullptr;
}

std::int32_t CTidewell::CreateOrDeleteAlbum(AlbumRecord& album)
{
    AlbumSyncAlbumRequest& request = album.stRequest;
    if (IsLibraryMode(request.SyncMode))
    {
        return CreateOrDeleteLibraryAlbum(album);
    }
    if ((request.IdInPc != 0) == (request.IdInDevice != 0))
    {
        return 0;
    }
    void* pc = SessionOf(album, enumSide_Pc);
    void* device = SessionOf(album, enumSide_Device);
    album.strPathOnPc = Attribute(pc, request.IdInPc, 3);
    album.strDeviceFolder = Attribute(device, request.IdInDevice, 3);
    album.strPathOnDevice =
        album.strDeviceFolder.empty() ? std::u16string() : StorageForm(album.strDeviceFolder);
    std::u16string albumId;
    const bool exists = FindAlbumRow(album, &albumId) == 0;
    // The PC album is the master of these modes (and a missing device album
    // is made for 12 and 13 too); the device album of the others.
    const std::int32_t mode = request.SyncMode;
    const bool pcIsMaster =
        mode == 2 || mode == 4 || mode == 6 || mode == 9 || mode == 12 || mode == 13;
    const int present = request.IdInPc != 0 ? enumSide_Pc : enumSide_Device;
    if ((present == enumSide_Pc) == pcIsMaster)
    {
        return MakeCounterpart(album, present == enumSide_Pc ? enumSide_Device : enumSide_Pc);
    }
    if (present == enumSide_Device)
    {
        return DeleteDeviceAlbum(album, exists, albumId);
    }
    // The device album went: the PC album goes too, once it was synced.
    if (!exists)
    {
        return 0;
    }
    RemoveAlbumFiles(album, present);
    if (ValidCategory(u"NShelver_CheckOperateState", pc, request.IdInPc) &&
        m_category.NShelver_CheckOperateState(pc, request.IdInPc, 6))
    {
        LogUndone(u"NShelver_RemoveCategory", request.IdInPc,
                  m_category.NShelver_RemoveCategory(pc, request.IdInPc));
    }
    DeleteAlbumRows(albumId);
    return DAERR_TIDEWELL_NOALBUM;
}

std::int32_t CTidewell::MakeCounterpart(AlbumRecord& album, int missing)
{
    AlbumSyncAlbumRequest& request = album.stRequest;
    const int present = missing == enumSide_Pc ? enumSide_Device : enumSide_Pc;
    // Modes 12 and 13 make the device album as a playlist or a category only.
    const bool folderAlbum = request.CategoryKind == 0 &&
                             (request.AlbumStyle == 1 || request.AlbumStyle == 3) &&
                             request.SyncMode != 12 && request.SyncMode != 13;
    if (folderAlbum)
    {
        CreateActualAlbum(album, missing);
        return 0;
    }
    void* session = SessionOf(album, missing);
    void* source = SessionOf(album, present);
    const std::u16string name = NewAlbumName(album, Attribute(source, IdOf(album, present), 1));
    ItemID created = 0;
    if (request.CategoryKind != 0)
    {
        // An album of a media library is a playlist of that library.
        created = session != nullptr && m_category.NShelver_CreateExtrenPlaylist != nullptr
                      ? m_category.NShelver_CreateExtrenPlaylist(session, 0, name.c_str())
                      : 0;
    }
    else if (session != nullptr)
    {
        INT32 folderMode = 1;
        LogUndone(u"NShelver_OperateParam", 6,
                  SUCCEEDED(m_category.NShelver_OperateParam(session, 6, &folderMode)));
        created = m_category.NShelver_NewCategory(session, m_category.NShelver_GetRootID(session),
                                                  name.c_str());
    }
    if (created == 0)
    {
        RaiseAlbumError(album,
                        session != nullptr && m_category.NShelver_GetLastError(session) == 5
                            ? DAERR_TIDEWELL_NAMETOOLONG
                            : DAERR_TIDEWELL_CREATEFAILED,
                        name);
        return DAERR_TIDEWELL_CREATEFAILED;
    }
    (missing == enumSide_Pc ? request.IdInPc : request.IdInDevice) = created;
    if (missing == enumSide_Pc && request.CategoryKind == 0)
    {
        CopyOperateStates(source, IdOf(album, present), session, created);
    }
    return 0;
}

std::int32_t CTidewell::DeleteDeviceAlbum(AlbumRecord& album, bool exists,
                                          const std::u16string& albumId)
{
    DA_WriteLog(0, u"CreateOrDeleteAlbum:delete album on device. idOnDevice(%s),dbid(%s)",
                album.strDeviceFolder.c_str(), albumId.c_str());
    // A device album that was never synced is the user's own: it stays.
    if (!exists)
    {
        return DAERR_TIDEWELL_NOALBUM;
    }
    void* device = SessionOf(album, enumSide_Device);
    const ItemID id = album.stRequest.IdInDevice;
    // Its songs that another album keeps stay on the device.
    album.strAlbumID = albumId;
    ClearDeviceAutoSave(album);
    RemoveAlbumFiles(album, enumSide_Device);
    const bool removed = ValidCategory(u"NShelver_CheckOperateState", device, id) &&
                         m_category.NShelver_CheckOperateState(device, id, 6) &&
                         m_category.NShelver_RemoveCategory(device, id);
    if (!removed)
    {
        DA_WriteLog(0, u"CreateOrDeleteAlbum: Couldn't remove Category(IdOnDevice:%s) on device!!!",
                    album.strDeviceFolder.c_str());
    }
    DeleteAlbumRows(albumId);
    return DAERR_TIDEWELL_NOALBUM;
}

void CTidewell::RaiseAlbumError(const AlbumRecord& album, std::int32_t code,
                                const std::u16string& path)
{
    AlbumSyncNotice notice{};
    notice.lResult = code;
    // The notice carries a path of the length of every path, or none.
    if (!platform::base::CopyWhole(notice.wszPath, MAX_PATH, path))
    {
        DA_WriteLog(0, u"AddAlbumToSync: the album %s is too long to name.", path.c_str());
    }
    notice.lOrigin = 2;
    Raise(DA_EVENT_TIDEWELL_ALBUMERROR, album.stRequest.Type,
          reinterpret_cast<std::intptr_t>(&notice));
}

void CTidewell::ClearDeviceAutoSave(const AlbumRecord& album)
{
    void* device = SessionOf(album, enumSide_Device);
    if (device == nullptr)
    {
        return;
    }
    const BYTE off = 0;
    // The auto-save flag answers 1 whether it was set or not: nothing to check.
    static_cast<void>(m_category.NShelver_SetItemAttribute(
        device, m_category.NShelver_GetRootID(device), 10, &off));
}

bool CTidewell::ValidCategory(const char16_t* call, void* session, ItemID id) const
{
    if (session != nullptr && m_category.NShelver_CheckValidID(session, id, 1))
    {
        return true;
    }
    DA_WriteLog(0, u"NTidewellWrap_%s, invalid id(%x)", call, static_cast<unsigned>(id));
    return false;
}

void CTidewell::LogUndone(const char16_t* call, ItemID id, bool done) const
{
    if (!done)
    {
        DA_WriteLog(0, u"NTidewellWrap_%s failed, id(%x)", call, static_cast<unsigned>(id));
    }
}

void CTidewell::FollowPcName(AlbumRecord& album)
{
    AlbumSyncAlbumRequest& request = album.stRequest;
    const std::int32_t mode = request.SyncMode;
    const bool pcIsMaster = mode == 2 || mode == 4 || mode == 6 || mode == 9;
    if (request.CategoryKind == 0 || request.IdInPc == 0 || request.IdInDevice == 0 ||
        !pcIsMaster || m_category.NShelver_CreateExtrenPlaylist == nullptr)
    {
        return;
    }
    void* pc = SessionOf(album, enumSide_Pc);
    void* device = SessionOf(album, enumSide_Device);
    const ItemID old = request.IdInDevice;
    const std::u16string oldName = Attribute(device, old, 1);
    const std::u16string name = NewAlbumName(album, Attribute(pc, request.IdInPc, 1));
    if (name.empty() || oldName.empty() || name == oldName)
    {
        return;
    }
    // The row is found by the device path the playlist has before it.
    album.strDeviceFolder = Attribute(device, old, 3);
    album.strPathOnDevice = StorageForm(album.strDeviceFolder);
    std::u16string row;
    const bool found = FindAlbumRow(album, &row) == 0;
    // The device's playlists take no new name: the new list takes the
    // old one's songs (which stay, as a list holds them) and the old goes.
    const ItemID created = m_category.NShelver_CreateExtrenPlaylist(device, 0, name.c_str());
    bool moved = created != 0;
    m_category.NShelver_Update(device, old, 0);
    const INT32 count = moved ? m_category.NShelver_GetNum(device, old, 0) : 0;
    for (INT32 i = 0; i < count && moved; ++i)
    {
        const std::u16string song =
            Attribute(device, m_category.NShelver_GetItemID(device, old, 0, i), 3, 0);
        moved =
            !song.empty() && m_category.NShelver_InsertMedia(device, created, song.c_str()) != 0;
    }
    const bool removed = moved && m_category.NShelver_CheckOperateState(device, old, 6) &&
                         m_category.NShelver_RemoveCategory(device, old);
    if (!removed)
    {
        DA_WriteLog(0, u"FollowPcName: the playlist %s keeps its name on the device.",
                    oldName.c_str());
        if (created != 0)
        {
            LogUndone(u"NShelver_RemoveCategory", created,
                      m_category.NShelver_RemoveCategory(device, created));
        }
        return;
    }
    DA_WriteLog(0, u"FollowPcName: the playlist %s is %s on the device now.", oldName.c_str(),
                name.c_str());
    request.IdInDevice = created;
    SaveDevicePlaylist(device, created);
    if (found)
    {
        album.strRenamedRow = row;
    }
}

std::int32_t CTidewell::SetAlbumIdAndLocation(AlbumRecord& album)
{
    AlbumSyncAlbumRequest& request = album.stRequest;
    // A library album that lost a side is read as far as it goes: it is
    // deleted everywhere, or synced from the sides it kept.
    if ((request.IdInPc == 0 || request.IdInDevice == 0) && !album.bSideGone)
    {
        DA_WriteLog(0, u"SetAlbumIdAndLocation: invalid category id");
        return DAERR_TIDEWELL_FAILED;
    }
    void* pc = SessionOf(album, enumSide_Pc);
    void* device = SessionOf(album, enumSide_Device);
    // Folder albums (style 3): an album without a name, and every video and
    // podcast album; a nameless photo album is one only when both sides
    // were asked for.
    const bool named = !Attribute(pc, request.IdInPc, 1).empty();
    if (!named && request.Type == 0)
    {
        request.AlbumStyle = album.idRequestedPc != 0 && album.idRequestedDevice != 0 ? 3 : 1;
        m_bPhotoSync = m_bPhotoSync || request.SyncMode == 9;
    }
    else if (!named || request.Type == 2 || request.Type == 3)
    {
        request.AlbumStyle = 3;
    }
    album.strDeviceFolder = Attribute(device, request.IdInDevice, 3);
    // A folder album made on one side keeps the folder it was given there,
    // not that of the whole library standing for it.
    if (!album.bFolderMade || album.strPathOnPc.empty())
    {
        album.strPathOnPc = Attribute(pc, request.IdInPc, 3);
    }
    if (!album.bFolderMade || album.strPathOnDevice.empty())
    {
        album.strPathOnDevice = StorageForm(album.strDeviceFolder);
    }
    // A playlist's files lie in the folder its category is located in, not
    // below the playlist itself.
    const auto location = [&](void* session, ItemID album)
    {
        const std::u16string folder =
            request.CategoryKind != 0 ? Attribute(session, album, 9) : std::u16string();
        return folder.empty() ? Attribute(session, album, 3) : folder;
    };
    album.strLocationOnPc = location(pc, request.IdInPc);
    album.strLocationOnDevice = location(device, request.IdInDevice);
    if (pc != nullptr && m_category.NShelver_GetRootID != nullptr)
    {
        const ItemID root = m_category.NShelver_GetRootID(pc);
        album.strLibraryOnPc = Attribute(pc, root, 9);
        if (album.strLibraryOnPc.empty())
        {
            album.strLibraryOnPc = Attribute(pc, root, 3);
        }
    }
    if (request.wszAlbumLocationOnPc[0] == 0 &&
        !platform::base::CopyWhole(request.wszAlbumLocationOnPc, MAX_PATH, album.strLocationOnPc))
    {
        DA_WriteLog(0, u"SetAlbumIdAndLocation: the album's folder is too long.");
        return DAERR_TIDEWELL_NAMETOOLONG;
    }
    if (IsLibraryMode(request.SyncMode))
    {
        void* library = SessionOf(album, enumSide_3rd);
        album.strPathOn3rd = Attribute(library, request.IdIn3rd, 3);
        album.strLocationOn3rd = Attribute(library, request.IdIn3rd, 9);
    }
    const bool incomplete = album.strPathOnPc.empty() || album.strDeviceFolder.empty();
    return incomplete && !album.bSideGone ? DAERR_TIDEWELL_FAILED : 0;
}

std::int32_t CTidewell::FindAlbumRow(const AlbumRecord& album, std::u16string* albumId)
{
    const bool byPc = album.stRequest.IdInPc != 0 && album.strPathOnDevice.empty();
    const std::int32_t found = m_rows.FindAlbumRow(
        album.stRequest.Type, album.stRequest.LibraryKind, byPc ? enumSide_Pc : enumSide_Device,
        byPc ? album.strPathOnPc : album.strPathOnDevice, albumId);
    DA_WriteLog(0, u"GetAlbumEx: find the album(IdOnPc:%s) number in db is:%d.",
                album.strPathOnPc.c_str(), found == 0 ? 1 : 0);
    return found;
}

std::int32_t CTidewell::SetAlbum(AlbumRecord& album)
{
    if (album.bSideGone)
    {
        // Its row was found by the library rule and keeps what it recorded.
        album.bExisted = true;
        return 0;
    }
    std::u16string albumId = album.strRenamedRow;
    const std::int32_t lookup = albumId.empty() ? FindAlbumRow(album, &albumId) : 0;
    if (lookup != 0 && lookup != DAERR_TIDEWELL_NOTFOUND)
    {
        return lookup;
    }
    const bool add = lookup != 0;
    if (!add)
    {
        album.strAlbumID = albumId;
        album.bExisted = true;
    }
    else if (album.strPathOnPc.empty() || album.strLocationOnPc.empty() ||
             album.strLocationOnDevice.empty())
    {
        return DAERR_TIDEWELL_ALBUMINCOMPLETE;
    }
    if (m_burst.size() >= kAlbumRowsPerBurst)
    {
        EndAlbumBurst();
    }
    m_rows.BeginBurst();
    const std::int32_t written = WriteAlbumRow(album, add);
    if (!m_rows.BurstFailed())
    {
        m_burst.push_back({&album, add});
        return written;
    }
    // The burst is undone with the refused row; the albums before it in the
    // burst are written again, each on its own, so they keep their rows.
    DA_WriteLog(0, u"SetAlbum: the row of album %s is not written (%x).", album.strPathOnPc.c_str(),
                written);
    (void)m_rows.EndBurst();
    const std::vector<BurstRow> before = std::move(m_burst);
    m_burst.clear();
    RewriteAlbumRows(before);
    return written != 0 ? written : DAERR_TIDEWELL_QUERYFAILED;
}

std::int32_t CTidewell::WriteAlbumRow(AlbumRecord& album, bool add)
{
    const std::int32_t libraryKind = album.stRequest.LibraryKind;
    Bstr profile(m_strProfileID), name(DisplayPath(album.strDeviceFolder)),
        pathOnPc(album.strPathOnPc), pathOnDevice(album.strPathOnDevice),
        pathOn3rd(album.strPathOn3rd), locationOnPc(album.strLocationOnPc),
        locationOnDevice(album.strLocationOnDevice), locationOn3rd(album.strLocationOn3rd),
        filter(libraryKind == 6   ? u"iTunes"
               : libraryKind == 7 ? u"WMP"
                                  : u"NoUse");
    DBAlbumInfo row{};
    row.bstrProfileID = profile.Get();
    row.bstrName = name.Get();
    row.bstrPathOnPc = pathOnPc.Get();
    row.bstrPathOnDevice = pathOnDevice.Get();
    row.bstrPathOn3rd = pathOn3rd.Get();
    row.bstrLocationOnPc = locationOnPc.Get();
    row.bstrLocationOnDevice = locationOnDevice.Get();
    row.bstrLocationOn3rd = locationOn3rd.Get();
    row.bstrFilter = filter.Get();
    row.bRecursive = album.stRequest.bRecursive ? 1 : 0;
    row.enType = album.stRequest.Type;
    row.dtSyncAnchor = GetCurrentDate();
    return add ? m_rows.AddAlbumRow(row, libraryKind, &album.strAlbumID)
               : m_rows.ModifyAlbumRow(album.strAlbumID, row);
}

void CTidewell::EndAlbumBurst()
{
    if (!m_rows.InBurst())
    {
        return;
    }
    const std::int32_t committed = m_rows.EndBurst();
    const std::vector<BurstRow> burst = std::move(m_burst);
    m_burst.clear();
    if (committed != 0)
    {
        DA_WriteLog(0, u"SetAlbum: the rows of %u albums are written again (%x).",
                    static_cast<unsigned>(burst.size()), committed);
        RewriteAlbumRows(burst);
    }
}

void CTidewell::RewriteAlbumRows(const std::vector<BurstRow>& rows)
{
    // Each on its own, outside any burst, so that a row refused again
    // undoes no other.
    // An added row comes back with a new id, which the albums that found
    // it after it was added take too.
    std::map<std::u16string, std::u16string> renamed;
    for (const BurstRow& row : rows)
    {
        AlbumRecord& album = *row.album;
        if (const auto found = renamed.find(album.strAlbumID);
            !row.bAdded && found != renamed.end())
        {
            album.strAlbumID = found->second;
        }
        const std::u16string before = album.strAlbumID;
        const std::int32_t written = WriteAlbumRow(album, row.bAdded);
        if (written == 0)
        {
            if (row.bAdded)
            {
                renamed[before] = album.strAlbumID;
            }
            continue;
        }
        // As a request whose row is refused, it is not synced.
        DA_WriteLog(0, u"SetAlbum Failed! - IdInPc:0x%x, IdInDevice:0x%x - ErrorCode:%d",
                    static_cast<unsigned>(album.stRequest.IdInPc),
                    static_cast<unsigned>(album.stRequest.IdInDevice), written);
        std::erase_if(m_albums, [&](const auto& added) { return added.get() == &album; });
        m_bAlbumIdsStale = true;
    }
}

std::int32_t CTidewell::FolderPaths(void* session, bool device, std::set<std::u16string>& paths)
{
    if (session == nullptr)
    {
        return 0;
    }
    // A root never loaded is loaded now, so its folders are all there.
    const ItemID root = m_category.NShelver_GetRootID(session);
    m_category.NShelver_Update(session, root, 0);
    std::vector<ItemID> folders;
    for (INT32 i = 0; i < m_category.NShelver_GetNum(session, root, 1); ++i)
    {
        const ItemID folder = m_category.NShelver_GetItemID(session, root, 1, i);
        folders.push_back(folder);
        for (INT32 j = 0; j < m_category.NShelver_GetNum(session, folder, 1); ++j)
        {
            folders.push_back(m_category.NShelver_GetItemID(session, folder, 1, j));
        }
    }
    for (ItemID folder : folders)
    {
        if (Cancelled())
        {
            return DAERR_TIDEWELL_CANCELLED;
        }
        const std::u16string path = Attribute(session, folder, 3);
        paths.insert(device ? DevicePathKey(StorageForm(path)) : platform::base::FoldCase(path));
    }
    return 0;
}

std::int32_t CTidewell::ClearRecOfDeletedAlbum(std::int32_t kind)
{
    const CategorySides& sides = m_sides[kind];
    std::set<std::u16string> pcFolders;
    std::set<std::u16string> deviceFolders;
    std::int32_t result = FolderPaths(sides.stInfo.hPcSession, false, pcFolders);
    if (result == 0)
    {
        result = FolderPaths(sides.stInfo.hCategorySessionOnDevice, true, deviceFolders);
    }
    // Sessions that show no folder at all clear nothing: they may not show
    // their source.
    if (result != 0 || m_lProfileNumber < 0 || (pcFolders.empty() && deviceFolders.empty()))
    {
        return result;
    }
    std::vector<AlbumRowPaths> rows;
    result = m_rows.AlbumRowsOf(kind, rows);
    if (result != 0)
    {
        return result;
    }
    for (const AlbumRowPaths& row : rows)
    {
        if (pcFolders.count(platform::base::FoldCase(row.strPathOnPc)) == 0 &&
            deviceFolders.count(DevicePathKey(row.strPathOnDevice)) == 0)
        {
            DA_WriteLog(0,
                        u"ClearRecOfDeletedAlbum: delete invalid record.bstrPathOnPc(%s),"
                        u"bstrPathOnDevice(%s)",
                        row.strPathOnPc.c_str(), row.strPathOnDevice.c_str());
            DeleteAlbumRows(row.strAlbumID);
        }
    }
    return 0;
}

void CTidewell::DeleteAlbumRows(const std::u16string& albumId)
{
    // Not in the album rows' burst: a failure there would undo it too.
    EndAlbumBurst();
    const std::int32_t result = m_rows.DeleteAlbumRows(albumId);
    if (result != 0)
    {
        DA_WriteLog(0, u"Tidewell: the rows of album %s stay (%x).", albumId.c_str(), result);
    }
}

std::int32_t CTidewell::AlbumRows(AlbumRecord& album, RowList** rows)
{
    *rows = &album.rows;
    if (album.bRowsKnown)
    {
        return 0;
    }
    album.rows.clear();
    const std::int32_t result = m_rows.AlbumFileRows(album.strAlbumID, album.rows);
    album.bRowsKnown = result == 0 || result == DAERR_TIDEWELL_NOTFOUND;
    return album.bRowsKnown ? 0 : result;
}

void CTidewell::RemoveAlbumFiles(AlbumRecord& album, int side)
{
    void* session = SessionOf(album, side);
    const UINT64 category = IdOf(album, side);
    if (session == nullptr || !m_category.NShelver_CheckValidID(session, category, 1))
    {
        return;
    }
    // An album nobody opened yet lists no files until it is loaded.
    m_category.NShelver_Update(session, category, 0);
    for (INT32 i = m_category.NShelver_GetNum(session, category, 0) - 1; i >= 0; --i)
    {
        const ItemID file = m_category.NShelver_GetItemID(session, category, 0, i);
        const std::u16string object =
            side == enumSide_Device ? Attribute(session, file, 3, 0) : std::u16string();
        const INT32 removed = m_category.NShelver_RemoveMedia(session, category, file);
        if (side == enumSide_Device)
        {
            // A folder album's file leaves with it; a playlist's song when no
            // other album holds it.
            const bool playlist = album.stRequest.CategoryKind != 0;
            const bool fileLeft =
                removed > 0 &&
                (!playlist || (SongLeavesWithEntry(album, album.strAlbumID, object) &&
                               DeleteDeviceFile(object)));
            ReportDeviceRemoval(album, object, enumAlbumSyncRemoval_NotChosen, fileLeft,
                                removed > 0 ? removed : 0);
            continue;
        }
        AlbumSyncProgress progress{};
        static const char16_t* const kPlaceholders[] = {u"abc.jpg", u"abc.mp3", u"abc.mp4"};
        if (album.stRequest.Type >= 0 && album.stRequest.Type < 3)
        {
            DA_wStrCpy(progress.wszSourceName, kPlaceholders[album.stRequest.Type]);
        }
        progress.lOperation = enumAlbumSyncOperation_DeletedOnPc;
        progress.lSucceeded = 1;
        progress.lDoneCount = 1;
        WriteReport(progress, album.stRequest.Type, removed > 0 ? removed : 0);
    }
}
