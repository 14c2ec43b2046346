// Albums with a media-library side (modes 14 to 16): the album is kept on
// the PC, the device and in a playlist of the media library. Mode 16 copies
// the library playlist to the device; mode 15 syncs all three both ways;
// mode 14 follows the one side that changed since the last sync. The
// library names its entries by their files, so a library entry that is the
// PC file itself is never copied: the library takes it as it is.

#include "lib/albumsync/Tidewell.h"
#include "lib/common/PimValueForms.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/base/case.h"
#include "platform/base/format.h"

#include <algorithm>

namespace
{
// The order matters in DecideLibraryModes, which remembers the first changed side it meets. The
// values also index the per-side arrays of a row.
constexpr int kSides[] = {enumSide_Pc, enumSide_Device, enumSide_3rd};

// An empty id equals nothing, so two sides that both lack the file do not pass for the same
// object. Case is ignored.
bool SameObject(const FileRecord& row, int a, int b)
{
    return !row.astrObjectId[a].empty() &&
           platform::base::EqualsNoCase(row.astrObjectId[a], row.astrObjectId[b]);
}

// Lowercase hex without a prefix: 255 becomes "ff".
std::u16string IdText(UINT64 id)
{
    return platform::base::Format(u"%llx", static_cast<unsigned long long>(id));
}
} // namespace

// Needs the album's paths filled in beforehand, as CreateOrDeleteLibraryAlbum does. The ids choose
// one side, and only that side's path is searched for.
std::int32_t CTidewell::FindLibraryAlbumRow(const AlbumRecord& album, std::u16string* albumId)
{
    // By the PC album, else the device album, else the library playlist.
    const AlbumSyncAlbumRequest& request = album.stRequest;
    const int side = request.IdInPc != 0       ? enumSide_Pc
                     : request.IdInDevice != 0 ? enumSide_Device
                                               : enumSide_3rd;
    const std::u16string& path = side == enumSide_Pc       ? album.strPathOnPc
                                 : side == enumSide_Device ? album.strPathOnDevice
                                                           : album.strPathOn3rd;
    // An empty path does not fall through to the next side. The caller takes the answer as an
    // album without a row, that is, one not synced before.
    if (path.empty())
    {
        return DAERR_TIDEWELL_NOTFOUND;
    }
    return m_rows.FindAlbumRow(request.Type, request.LibraryKind, side, path, albumId);
}

// Settles which sides of the album exist before planning. If a side is missing, a stored row
// decides what that means: with a row the side went since an earlier sync, without one it has yet
// to be made. Mode 16 has its own rules, as it needs only the library and the device.
std::int32_t CTidewell::CreateOrDeleteLibraryAlbum(AlbumRecord& album)
{
    AlbumSyncAlbumRequest& request = album.stRequest;
    if (request.IdInPc != 0 && request.IdInDevice != 0 && request.IdIn3rd != 0)
    {
        return 0;
    }
    void* library = SessionOf(album, enumSide_3rd);
    if (library == nullptr)
    {
        // Without the library nothing tells a playlist that went from one
        // never given: nothing is made or removed.
        DA_WriteLog(0, u"CreateOrDeleteAlbum: no media library for type %d", request.Type);
        return DAERR_TIDEWELL_FAILED;
    }
    void* pc = SessionOf(album, enumSide_Pc);
    void* device = SessionOf(album, enumSide_Device);
    // The three paths have to be read before the row lookup below, which searches by them. The
    // device folder is kept as the session gives it, and once more in storage form for the lookup.
    album.strPathOnPc = Attribute(pc, request.IdInPc, 3);
    album.strDeviceFolder = Attribute(device, request.IdInDevice, 3);
    album.strPathOnDevice =
        album.strDeviceFolder.empty() ? std::u16string() : StorageForm(album.strDeviceFolder);
    album.strPathOn3rd = Attribute(library, request.IdIn3rd, 3);
    std::u16string albumId;
    const std::int32_t lookup = FindLibraryAlbumRow(album, &albumId);
    // Any other failure leaves open whether the album was synced before, so it ends here, before
    // something is created or removed on a guess.
    if (lookup != 0 && lookup != DAERR_TIDEWELL_NOTFOUND)
    {
        return lookup;
    }
    if (lookup == 0)
    {
        // Reaching this point means at least one id is 0, so a stored row proves that the album
        // once had a side it now lacks.
        album.strAlbumID = albumId;
        album.bSideGone = true;
    }
    std::u16string name;
    // The first side with a name wins, library before PC before device. Sides created below all
    // get this one name.
    for (int side : {enumSide_3rd, enumSide_Pc, enumSide_Device})
    {
        if (name.empty())
        {
            name = Attribute(SessionOf(album, side), IdOf(album, side), 1);
        }
    }
    const auto createFailed = [&]
    {
        RaiseAlbumError(album, DAERR_TIDEWELL_CREATEFAILED, name);
        return DAERR_TIDEWELL_CREATEFAILED;
    };
    if (request.SyncMode == 16)
    {
        if (request.IdIn3rd == 0)
        {
            // The library playlist went: so does the device album.
            RemoveLoadedAlbumFiles(album, enumSide_Device);
            // The files go before the category, because they are found through it. The category
            // itself is removed only if its operate state allows it.
            if (m_category.NShelver_CheckOperateState(device, request.IdInDevice, 6))
            {
                LogUndone(u"NShelver_RemoveCategory", request.IdInDevice,
                          m_category.NShelver_RemoveCategory(device, request.IdInDevice));
            }
            // albumId is filled only when the lookup succeeded; otherwise there are no rows to
            // delete.
            if (lookup == 0)
            {
                DeleteAlbumRows(albumId);
            }
            return DAERR_TIDEWELL_NOALBUM;
        }
        // Unlike the other modes, mode 16 makes a missing device playlist again even when a row
        // shows that it existed, since the library alone decides here.
        if (request.IdInDevice == 0)
        {
            request.IdInDevice = m_category.NShelver_CreateExtrenPlaylist(device, 0, name.c_str());
            if (request.IdInDevice == 0)
            {
                return createFailed();
            }
        }
        return 0;
    }
    // A side that went since the last sync is not made again: the album is
    // on its way out everywhere (planning decides).
    if (album.bSideGone)
    {
        // Success with an id still 0, so the steps that follow must cope with a missing side.
        return 0;
    }
    for (int side : {enumSide_3rd, enumSide_Pc, enumSide_Device})
    {
        // A reference, so the id of a category created below lands in the request itself.
        UINT64& id = side == enumSide_Pc       ? request.IdInPc
                     : side == enumSide_Device ? request.IdInDevice
                                               : request.IdIn3rd;
        void* session = SessionOf(album, side);
        if (id != 0 || session == nullptr)
        {
            continue;
        }
        INT32 param = 1;
        LogUndone(u"NShelver_OperateParam", 6,
                  SUCCEEDED(m_category.NShelver_OperateParam(session, 6, &param)));
        id = m_category.NShelver_NewCategory(session, m_category.NShelver_GetRootID(session),
                                             name.c_str());
        // The device is last in the loop, so a nonzero device id here belongs to an album that
        // existed before this call, and its operate states can be handed to the new PC album.
        if (id != 0 && side == enumSide_Pc && request.IdInDevice != 0)
        {
            CopyOperateStates(device, request.IdInDevice, session, id);
        }
    }
    // A side without a session was skipped above and still has id 0, so it counts as a failed
    // creation. Sides made before that keep their new ids.
    return request.IdInPc == 0 || request.IdInDevice == 0 || request.IdIn3rd == 0 ? createFailed()
                                                                                  : 0;
}

void CTidewell::RemoveLoadedAlbumFiles(AlbumRecord& album, int side)
{
    // At setup the album may not be loaded yet: its files are listed first.
    void* session = SessionOf(album, side);
    if (session != nullptr && m_category.NShelver_CheckValidID(session, IdOf(album, side), 1))
    {
        m_category.NShelver_Update(session, IdOf(album, side), 0);
    }
    RemoveAlbumFiles(album, side);
}

// Removes files and categories side by side, then the rows, then the ids. The ids are needed until
// the loop is done, so they are cleared last.
void CTidewell::DeleteLibraryAlbumEverywhere(AlbumRecord& album)
{
    static constexpr struct
    {
        int side;
        const char16_t* trying;
        const char16_t* failed;
    } kCategories[] = {
        {enumSide_Device,
         u"CreateOrDeleteAlbum: Try to delete Category(IdOnDevice:%s) on device!!!",
         u"CreateOrDeleteAlbum: Couldn't remove Category(IdOnDevice:%s) on device!!!"},
        {enumSide_Pc, u"CreateOrDeleteAlbum: Try to delete Category(IdOnDevice:%s) on pc!!!",
         u"CreateOrDeleteAlbum: Couldn't remove Category(IdOnDevice:%s) on pc!!!"},
        {enumSide_3rd, u"CreateOrDeleteAlbum: Try to delete Category(IdOnDevice:%s) on 3rd!!!",
         u"CreateOrDeleteAlbum: Couldn't remove Category(IdOnDevice:%s) on 3rd!!!"},
    };
    for (const auto& category : kCategories)
    {
        void* session = SessionOf(album, category.side);
        const UINT64 id = IdOf(album, category.side);
        // The side whose loss led here has id 0 and is passed over.
        if (session == nullptr || id == 0)
        {
            continue;
        }
        // The library's entries go with its playlist; the files it names
        // are the PC's and the device's.
        if (category.side != enumSide_3rd)
        {
            RemoveLoadedAlbumFiles(album, category.side);
        }
        DA_WriteLog(0, category.trying, IdText(id).c_str());
        // A refusal or failure is only logged, and the remaining sides are still worked through.
        if (!m_category.NShelver_CheckOperateState(session, id, 6) ||
            !m_category.NShelver_RemoveCategory(session, id))
        {
            DA_WriteLog(0, category.failed, IdText(id).c_str());
        }
    }
    DeleteAlbumRows(album.strAlbumID);
    album.rows.clear();
    // The empty list is marked as known, so it stands as the album's rows.
    album.bRowsKnown = true;
    album.stRequest.IdInPc = album.stRequest.IdInDevice = album.stRequest.IdIn3rd = 0;
    m_bAlbumIdsStale = true;
}

// Turns a requested mode 14 or 15 into the one that fits what changed: exactly one changed side
// gives 14 with that side in nChangedSide, and none or several give 15. TrimToChangedSide and
// PlanBothWays build on the result.
void CTidewell::DecideLibraryModes()
{
    for (auto& album : m_albums)
    {
        AlbumSyncAlbumRequest& request = album->stRequest;
        if (request.SyncMode != 14 && request.SyncMode != 15)
        {
            continue;
        }
        RowList* rows = nullptr;
        // A new album, a requested full sync or unreadable rows offer no earlier state to compare
        // with, so all sides are merged.
        if (!album->bExisted || request.bFullSyncWith3rd || AlbumRows(*album, &rows) != 0)
        {
            request.SyncMode = 15;
            continue;
        }
        // A side changed when a file's time or its number of copies did. A
        // side whose album went is the change the album is removed for, not
        // one to copy from.
        int changed = 0;
        int first = -1;
        for (int side : kSides)
        {
            const bool gone = album->bSideGone && IdOf(*album, side) == 0;
            // One row is enough to mark the side. A file with 2 copies now and 1 at the last sync
            // differs even if its time did not change.
            const bool differs =
                std::any_of(rows->begin(), rows->end(),
                            [&](const std::unique_ptr<FileRecord>& row) {
                                return row->alChangeFlag[side] == 1 ||
                                       row->alRepeatNum[side] != row->alLastNum[side];
                            });
            if (differs && !gone)
            {
                // Only the first hit is kept. If device and library both changed, `changed` ends
                // at 2 and `first` stays the device, which then serves just the log line.
                first = changed++ == 0 ? side : first;
            }
        }
        if (album->bSideGone)
        {
            // The flag gets a narrower meaning here: it stays set only if no remaining side
            // changed, and the album is then deleted everywhere. If one did change, the album
            // survives in mode 15, and PlanBothWays skips the side whose id is 0.
            album->bSideGone = changed == 0;
            request.SyncMode = changed == 0 ? 14 : 15;
            continue;
        }
        request.SyncMode = changed == 1 ? 14 : 15;
        album->nChangedSide = changed == 1 ? first : enumSide_Pc;
        DA_WriteLog(0, u"SyncProcess: library album %s syncs in mode %d (changed side %d).",
                    album->strAlbumID.c_str(), request.SyncMode, first);
    }
}

// The removing half of mode 14: the other sides lose the copies they have beyond the changed
// side's number. Copies they lack are left to planning. DecideLibraryModes must have set
// nChangedSide and bSideGone before.
std::int32_t CTidewell::TrimToChangedSide(AlbumRecord& album)
{
    if (album.bSideGone)
    {
        DeleteLibraryAlbumEverywhere(album);
        return 0;
    }
    RowList* rows = nullptr;
    const std::int32_t result = AlbumRows(album, &rows);
    if (result != 0)
    {
        return result;
    }
    const int changed = album.nChangedSide;
    for (auto it = rows->begin(); it != rows->end();)
    {
        if (Cancelled())
        {
            return DAERR_TIDEWELL_CANCELLED;
        }
        FileRecord& row = **it;
        const LONG keep = row.alRepeatNum[changed];
        // The changed side never exceeds its own number, so only the other two can fail this test.
        if (std::none_of(std::begin(kSides), std::end(kSides),
                         [&](int side) { return row.alRepeatNum[side] > keep; }))
        {
            ++it;
            continue;
        }
        for (int side : kSides)
        {
            // With 1 copy on the changed PC, 3 on the device and 2 in the library, 2 are removed
            // from the device and 1 from the library.
            if (side != changed && row.alRepeatNum[side] > keep && !row.astrObjectId[side].empty())
            {
                RemoveDeviceCopies(album, row.astrObjectId[side], row.alRepeatNum[side] - keep,
                                   side, enumAlbumSyncRemoval_LeftAlbum, false);
            }
        }
        row.alRepeatNum.fill(keep);
        // Both numbers are set alike because DecideLibraryModes reads a difference between them as
        // a change.
        row.alLastNum.fill(keep);
        // The row may be gone after this call, so the loop goes on from the returned iterator and
        // `row` must not be used any more.
        it = KeepOrDropRow(*rows, it, keep);
    }
    return 0;
}

// The removing half of mode 16: the device loses the copies it has beyond the library's number.
// The PC side plays no part.
std::int32_t CTidewell::DeleteLeftLibraryFiles(AlbumRecord& album)
{
    RowList* rows = nullptr;
    const std::int32_t result = AlbumRows(album, &rows);
    if (result != 0)
    {
        return result;
    }
    for (auto it = rows->begin(); it != rows->end();)
    {
        if (Cancelled())
        {
            return DAERR_TIDEWELL_CANCELLED;
        }
        FileRecord& row = **it;
        const LONG source = row.alRepeatNum[enumSide_3rd];
        const LONG device = row.alRepeatNum[enumSide_Device];
        const std::u16string& object = row.astrObjectId[enumSide_Device];
        if (source >= device || object.empty())
        {
            ++it;
            continue;
        }
        // A refused deletion leaves the numbers untouched, so the surplus stays visible in the
        // row.
        if (!ConfirmDeviceDelete(album, object))
        {
            ++it;
            continue;
        }
        // With 1 entry in the library and 3 copies on the device, 2 are removed. With 0 in the
        // library all of them go.
        RemoveDeviceCopies(album, object, device - source, enumSide_Device,
                           enumAlbumSyncRemoval_LeftAlbum, false);
        // The library's current number is `source` already. With these three set to it as well,
        // neither side shows a changed number of copies afterwards.
        row.alRepeatNum[enumSide_Device] = row.alLastNum[enumSide_Device] =
            row.alLastNum[enumSide_3rd] = source;
        it = KeepOrDropRow(*rows, it, source);
    }
    return 0;
}

// Plans the copies of mode 16, from the library to the device only. The PC values appear just in
// the log line.
std::int32_t CTidewell::PlanLibraryToDevice(AlbumRecord& album)
{
    RowList* rows = nullptr;
    const std::int32_t result = AlbumRows(album, &rows);
    if (result != 0)
    {
        return result;
    }
    for (auto& row : *rows)
    {
        if (Cancelled())
        {
            return DAERR_TIDEWELL_CANCELLED;
        }
        // A change on the device also counts: the library's file is then copied over it, as this
        // mode takes nothing back from the device.
        const bool wanted = row->alChangeFlag[enumSide_3rd] == 1 ||
                            row->alChangeFlag[enumSide_Device] == 1 ||
                            row->alRepeatNum[enumSide_3rd] > row->alRepeatNum[enumSide_Device];
        if (!wanted || row->lForbidden == 1 || row->astrObjectId[enumSide_3rd].empty())
        {
            continue;
        }
        DA_WriteLog(0,
                    u"wszAlbumDBId(%s),pDBAlbumFileInfo->enChangeFlagOnPc(%d),lRepeatNumOnPc(%d),"
                    u"lRepeatNumOnDevice(%d)",
                    album.strAlbumID.c_str(), row->alChangeFlag[enumSide_Pc],
                    row->alRepeatNum[enumSide_Pc], row->alRepeatNum[enumSide_Device]);
        Describe(album, *row, enumSide_3rd, enumSide_Device);
    }
    return 0;
}

std::int32_t CTidewell::PlanBothWays(AlbumRecord& album)
{
    // DecideLibraryModes leaves this pair only for an album that goes everywhere, so there is
    // nothing to copy.
    if (album.bSideGone && album.stRequest.SyncMode == 14)
    {
        return 0;
    }
    RowList* rows = nullptr;
    const std::int32_t result = AlbumRows(album, &rows);
    if (result != 0)
    {
        return result;
    }
    for (auto& pointer : *rows)
    {
        if (Cancelled())
        {
            return DAERR_TIDEWELL_CANCELLED;
        }
        const FileRecord& row = *pointer;
        const auto& flag = row.alChangeFlag;
        const auto& count = row.alRepeatNum;
        const bool flagged = flag[enumSide_Pc] == 1 || flag[enumSide_Device] == 1;
        const bool libraryFlagged = flag[enumSide_3rd] == 1;
        if (!flagged && !libraryFlagged && count[0] == count[1] && count[1] == count[2])
        {
            continue;
        }
        // A changed side is copied to both others (the library first, then
        // the PC); without changes the side with the most copies fills the
        // others up.
        int source = enumSide_Device;
        if (flagged || libraryFlagged)
        {
            // If several sides changed, one wins and the others are overwritten: the library
            // before the PC, the PC before the device.
            source = libraryFlagged           ? enumSide_3rd
                     : flag[enumSide_Pc] == 1 ? enumSide_Pc
                                              : enumSide_Device;
        }
        else if (count[enumSide_3rd] >= count[enumSide_Pc] &&
                 count[enumSide_3rd] >= count[enumSide_Device])
        {
            // Ties go to the library, then the PC. With 2 copies on the PC, 1 on the device and 2
            // in the library, the library is the source and only the device is filled up.
            source = enumSide_3rd;
        }
        else if (count[enumSide_Pc] >= count[enumSide_Device])
        {
            source = enumSide_Pc;
        }
        // No other side steps in for a source without an object; the row waits.
        if (row.astrObjectId[source].empty())
        {
            continue;
        }
        // The PC before the library, so a device file the library takes
        // travels once, into the PC album.
        for (int target : {enumSide_Pc, enumSide_Device, enumSide_3rd})
        {
            // After a change both other sides are targets whatever their numbers, because equal
            // numbers say nothing about the content. Without one, only sides with fewer copies
            // are.
            if (target == source || IdOf(album, target) == 0 ||
                (!flagged && !libraryFlagged && count[target] >= count[source]))
            {
                continue;
            }
            if (target == enumSide_3rd)
            {
                PlanToLibrary(album, row, source);
            }
            else if (!(source == enumSide_3rd && SameObject(row, source, target)))
            {
                // Reached for PC and device targets. A library entry that is the PC file itself is
                // kept out, as the file would be copied onto itself.
                Describe(album, row, source, target);
            }
        }
    }
    return 0;
}

// Has three outcomes: nothing to do, a planned copy when the PC lacks the file, or entries made at
// once for a PC file that exists.
void CTidewell::PlanToLibrary(AlbumRecord& album, const FileRecord& row, int source)
{
    // Never negative: 1 copy at the source and 3 entries in the library give 0, not -2.
    const LONG copies = std::max<LONG>(0, row.alRepeatNum[source] - row.alRepeatNum[enumSide_3rd]);
    // The library's entry names the file that the other copies update.
    if (!row.astrObjectId[enumSide_3rd].empty() && copies == 0)
    {
        return;
    }
    const std::u16string& pc = row.astrObjectId[enumSide_Pc];
    if (pc.empty())
    {
        // Copied into the PC album, where the library finds it.
        Describe(album, row, source, enumSide_3rd);
        return;
    }
    // The library takes the PC file as it is: no copy, only its entries.
    TransferDesc desc;
    desc.pAlbum = &album;
    desc.stRow = row;
    // The PC is the source here even if `source` is the device; that side only determined the
    // number of copies.
    desc.nSourceSide = enumSide_Pc;
    desc.nTargetSide = enumSide_3rd;
    desc.strSource = pc;
    desc.lCopies = copies;
    AlbumSyncProgress record{};
    // All three paths are the same because the file does not move. One that does not fit is given
    // up, since a shortened path would name another file.
    if (!platform::base::CopyWhole(record.wszSourcePath, MAX_PATH, pc) ||
        !platform::base::CopyWhole(record.wszTargetPath, MAX_PATH, pc) ||
        !platform::base::CopyWhole(record.wszWrittenTargetPath, MAX_PATH, pc))
    {
        DA_WriteLog(0, u"SyncProcess: %s is too long for the library.", pc.c_str());
        return;
    }
    // The name of a path that fits its buffer fits a buffer of the same size.
    static_cast<void>(DA_SplitPath(record.wszSourcePath, nullptr, record.wszSourceName, nullptr));
    // Planned and taken off again as done.
    m_completion.Count(album.stRequest.Type, enumAlbumSyncReport_MissedToDevice, 1);
    // Called right here because no transfer follows for this description, which is local and ends
    // with the function.
    UpdateTargetAlbum(desc, &record, true);
    UpdateRowAfterCopy(desc, &record);
}

// Starts from the stored row and lays only this side's object id and the last numbers over it, so
// what was stored for the other sides survives. If no stored row can be read, `row` stays as it
// is.
void CTidewell::ReadBackRow(FileRecord& row, int side)
{
    // Another description of the same file may have recorded its side.
    FileRecord current;
    if (m_rows.StoredRow(row.strFileID, &current) != 0)
    {
        return;
    }
    current.astrObjectId[side] = row.astrObjectId[side];
    current.alLastNum = row.alLastNum;
    current.pStored.reset();
    row = std::move(current);
}

// Tells whether another row with the same library file was already synced at the time `current`.
// In mode 16 the device file must also still have the time which that row recorded.
bool CTidewell::LibrarySyncedBefore(const TransferDesc& desc, DATE current)
{
    const FileRecord& row = desc.stRow;
    DATE deviceTime = 0;
    bool deviceKnown = false;
    if (desc.pAlbum->stRequest.SyncMode == 16)
    {
        DeviceFileInfo info{};
        // Without a device id, or when the device does not answer, the time stays unknown, and
        // mode 16 then cannot report the file as synced.
        deviceKnown = !row.astrObjectId[enumSide_Device].empty() &&
                      m_device.NDevice_GetFileById(
                          m_hDevice, row.astrObjectId[enumSide_Device].c_str(), &info) == 0;
        deviceTime = info.dLastWriteTime;
    }
    // The lookup uses the folded path, so the map must be filled with folded keys too.
    const auto same =
        m_syncedLibrary.find(platform::base::FoldCase(row.astrObjectId[enumSide_3rd]));
    if (same == m_syncedLibrary.end())
    {
        return false;
    }
    for (const FileRecord* earlier : same->second)
    {
        // The row itself is skipped, as it would prove nothing about another one. Times are
        // compared to the second.
        if (earlier->strFileID == row.strFileID ||
            !DatesEqualToSecond(earlier->adSyncAnchor[enumSide_3rd], current))
        {
            continue;
        }
        // The first other row with a matching time decides; later ones are not consulted.
        return desc.pAlbum->stRequest.SyncMode != 16 ||
               (deviceKnown &&
                DatesEqualToSecond(earlier->adLastModified[enumSide_Device], deviceTime));
    }
    return false;
}
