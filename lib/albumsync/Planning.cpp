// Start: the traversed rows become deletions, done at once through the
// category library, and copies, queued as transfer items.

#include "lib/albumsync/Tidewell.h"
#include "lib/common/PimValueForms.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/sync/thread.h"

#include <sys/stat.h>
#include <unordered_map>

std::u16string BelowFolder(const std::u16string& path, const std::u16string& folder);
std::u16string RowName(const std::u16string& relative);

namespace
{
std::u16string FolderPart(const std::u16string& name)
{
    const std::size_t slash = name.find_last_of(u"\\/");
    return slash == std::u16string::npos ? std::u16string() : name.substr(0, slash);
}

std::u16string NamePart(const std::u16string& path)
{
    const std::size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string Joined(const std::u16string& folder, const std::u16string& part)
{
    if (part.empty())
    {
        return folder;
    }
    std::u16string path = folder;
    if (!path.empty() && path.back() != u'\\' && path.back() != u'/')
    {
        path += kSeparator;
    }
    for (char16_t c : part)
    {
        path += c == u'\\' || c == u'/' ? kSeparator : c;
    }
    return path;
}
// The size of a PC file, -1 when it is no regular file (as a failed
// std::filesystem::file_size answers); one stat, the path never split.
INT64 PcFileSize(std::u16string_view path)
{
    struct stat status
    {
    };
    if (::stat(platform::base::Utf16ToUtf8Escaped(path).c_str(), &status) != 0 ||
        !S_ISREG(status.st_mode))
    {
        return -1;
    }
    return static_cast<INT64>(status.st_size);
}

// Operate state 11 of a PC video or podcast (bit 0 of the row's ItemID)
// means "not chosen for the phone": every node starts with it set and the
// main program clears it on the entries the user picks.
bool NotPicked(const AlbumRecord& album, const FileRecord& row)
{
    return (album.stRequest.Type == 2 || album.stRequest.Type == 3) && (row.lItemID & 1) != 0;
}
} // namespace

std::int32_t CTidewell::Start()
{
    if (std::this_thread::get_id() == m_traverseId)
    {
        DA_WriteLog(0, u"FUNCTION: Start of SyncProcess in Traverse thread.");
    }
    else
    {
        DA_WriteLog(0, u"FUNCTION: Start of SyncProcess out of Traverse thread(ThreadId:%u).",
                    platform::sync::GetCurrentThreadId());
    }
    EndAlbumBurst(); // Start without Prepare
    std::unique_lock lock(m_lock);
    m_plan.Clear();
    m_completion.Reset();
    DecideLibraryModes();
    const std::int32_t planned = SyncProcessCountNum();
    if (planned != 0)
    {
        DA_WriteLog(0, u"FUNCTION: SyncProcess END with error: %x.", planned);
        return planned;
    }
    m_plan.NewGroup();
    // The callback takes this lock, so no answer sees the plan before every
    // item is in it, and the all-done mark waits for the last one added.
    const std::vector<std::pair<std::int64_t, TransferDesc*>> items = m_plan.Items();
    std::unordered_map<std::u16string, std::u16string> shownTargets;
    for (int pass = 0; pass < 2 && !Cancelled(); ++pass)
    {
        for (const auto& [itemId, desc] : items)
        {
            if (Cancelled())
            {
                break;
            }
            const bool fromDevice = desc->nSourceSide == enumSide_Device;
            if (fromDevice != (pass == 1))
            {
                continue;
            }
            DeviceFileInfo info{};
            if (fromDevice &&
                m_device.NDevice_GetFileById(m_hDevice, desc->strSource.c_str(), &info) != 0)
            {
                DA_WriteLog(0, u"SyncEngnie, kick which file had been deleted: %s.",
                            desc->strSource.c_str());
                m_plan.Erase(itemId);
                continue;
            }
            SyncOperation(itemId, *desc, shownTargets);
        }
    }
    m_completion.SetAllAdded();
    Raise(DA_EVENT_TIDEWELL_STARTTRANSFER, m_completion.Added());
    const bool done = m_completion.AllAnswered();
    lock.unlock();
    if (done)
    {
        CompleteOnce();
    }
    return 0;
}

std::int32_t CTidewell::SyncProcessCountNum()
{
    DA_WriteLog(0, u"FUNCTION: SyncProcessCountNum.");
    if (m_albums.empty())
    {
        DA_WriteLog(0, u"didn't set sync album");
        Raise(DA_EVENT_TIDEWELL_COMPLETED);
        return DAERR_TIDEWELL_NOALBUM;
    }
    for (auto& album : m_albums)
    {
        if (Cancelled())
        {
            return DAERR_TIDEWELL_CANCELLED;
        }
        const std::int32_t removed = PlanRemovals(*album);
        if (removed != 0)
        {
            return removed;
        }
        // What pass 1 removed from a device playlist is written now, as a
        // sync without copies saves nothing later.
        void* device = SessionOf(*album, enumSide_Device);
        if (ValidCategory(u"NShelver_UpdatePlaylistFile", device, album->stRequest.IdInDevice))
        {
            SaveDevicePlaylist(device, album->stRequest.IdInDevice);
        }
    }
    for (auto& album : m_albums)
    {
        if (Cancelled())
        {
            return DAERR_TIDEWELL_CANCELLED;
        }
        ClearDeviceAutoSave(*album);
        const AlbumSyncAlbumRequest& request = album->stRequest;
        if (request.SyncMode >= 10 && !IsLibraryMode(request.SyncMode))
        {
            DA_WriteLog(0, u"SyncProcessCountNum: SyncMode %d is not synced.", request.SyncMode);
            return DAERR_TIDEWELL_FAILED;
        }
        std::int32_t result = 0;
        if (request.SyncMode == 8 || (request.SyncMode == 9 && request.bImportFile &&
                                      (m_bImportMode || request.CategoryKind == 0)))
        {
            result = PlanCopies(*album, enumSide_Device, enumSide_Pc);
        }
        if (result == 0 && request.SyncMode == 9)
        {
            result = PlanCopies(*album, enumSide_Pc, enumSide_Device);
        }
        if (result == 0 && IsLibraryMode(request.SyncMode))
        {
            result = request.SyncMode == 16 ? PlanLibraryToDevice(*album) : PlanBothWays(*album);
        }
        if (result != 0)
        {
            return result;
        }
    }
    if (!m_plan.Empty())
    {
        return 0;
    }
    // No copies, so no completion saves the playlists: one only reordered
    // on the PC is written here.
    ReorgPlaylistIndex(true);
    for (auto& album : m_albums)
    {
        if (album->stRequest.bDeleteAlbum)
        {
            RemoveDeviceAlbum(*album);
        }
    }
    if (m_pfnCallback == nullptr)
    {
        DA_WriteLog(0, u"TIDEWELL COMPLETED! but CALLBACK is NULL!!!!!!!!!!!!!!\r\n");
    }
    else
    {
        UpdatePhotoRoots();
        (void)m_completion.TakeCompletion();
        WaitForRecordedSecond();
        Raise(DA_EVENT_TIDEWELL_COMPLETED);
        DA_WriteLog(0, u"TIDEWELL COMPLETED!!!!!!!!!!!!!!!\r\n");
    }
    return DAERR_TIDEWELL_NOTRANSFER;
}

std::int32_t CTidewell::PlanRemovals(AlbumRecord& album)
{
    ClearDeviceAutoSave(album);
    RowList* rows = nullptr;
    const std::int32_t result = AlbumRows(album, &rows);
    if (result != 0)
    {
        return result;
    }
    // Rows of files that no side shows any more go, together.
    {
        CRowStore::CBatch batch(m_rows);
        std::erase_if(*rows,
                      [&](const std::unique_ptr<FileRecord>& row)
                      {
                          const bool gone = album.stRequest.Type != 3 &&
                                            row->alTraversed[enumSide_Pc] != 1 &&
                                            row->alTraversed[enumSide_Device] != 1 &&
                                            (!IsLibraryMode(album.stRequest.SyncMode) ||
                                             row->alTraversed[enumSide_3rd] != 1);
                          return gone && m_rows.DeleteRow(row->strFileID) == 0;
                      });
        if (batch.Commit() != 0)
        {
            // The rows are read again: what the database keeps is planned.
            album.bRowsKnown = false;
            const std::int32_t reread = AlbumRows(album, &rows);
            if (reread != 0)
            {
                return reread;
            }
        }
    }
    const std::int32_t mode = album.stRequest.SyncMode;
    if (mode < 8 || mode == 10 || (mode > 13 && !IsLibraryMode(mode)))
    {
        DA_WriteLog(0, u"SyncProcessCountNum: SyncMode %d is not synced.", mode);
        return DAERR_TIDEWELL_FAILED;
    }
    return mode == 9    ? DeleteLeftDeviceFiles(album)
           : mode == 14 ? TrimToChangedSide(album)
           : mode == 16 ? DeleteLeftLibraryFiles(album)
                        : 0;
}

RowList::iterator CTidewell::KeepOrDropRow(RowList& rows, RowList::iterator it, LONG remaining)
{
    // A row whose file the album no longer holds anywhere goes.
    if (remaining != 0)
    {
        if (m_rows.ModifyRow(**it) != 0)
        {
            DA_WriteLog(0, u"SyncProcessCountNum: the row of %s is not written.",
                        (*it)->strName.c_str());
        }
        return it + 1;
    }
    if (m_rows.DeleteRow((*it)->strFileID) != 0)
    {
        // Kept, so the next sync finds it again.
        DA_WriteLog(0, u"SyncProcessCountNum: the row of %s stays.", (*it)->strName.c_str());
        return it + 1;
    }
    return rows.erase(it);
}

bool CTidewell::ConfirmDeviceDelete(const AlbumRecord& album, const std::u16string& object)
{
    // Only folder albums ask: their files go from the phone, not just from a list.
    if (album.stRequest.AlbumStyle != 1 && album.stRequest.AlbumStyle != 3)
    {
        return true;
    }
    AlbumSyncProgress confirm{};
    confirm.lOperation = enumAlbumSyncOperation_DeletedOnDevice;
    if (!platform::base::CopyWhole(confirm.wszSourcePath, MAX_PATH, object))
    {
        // A file the caller cannot be shown is not deleted.
        DA_WriteLog(0, u"SyncProcessCountNum: %s is too long to ask about.", object.c_str());
        return false;
    }
    // The name of a path that fits its buffer fits a buffer of the same size.
    static_cast<void>(DA_SplitPath(confirm.wszSourcePath, nullptr, confirm.wszSourceName, nullptr));
    // The caller names the folder the file left.
    if (!platform::base::CopyWhole(
            confirm.wszTargetName, MAX_PATH,
            Attribute(SessionOf(album, enumSide_Pc), album.stRequest.IdInPc, 1)))
    {
        DA_WriteLog(0, u"SyncProcessCountNum: the folder of %s is too long to name.",
                    object.c_str());
    }
    std::int32_t answer = 1;
    Raise(DA_EVENT_TIDEWELL_CONFIRMDELETE, 0, reinterpret_cast<std::intptr_t>(&confirm),
          reinterpret_cast<std::intptr_t>(&answer));
    return answer != 0;
}

std::int32_t CTidewell::DeleteLeftDeviceFiles(AlbumRecord& album)
{
    RowList* rows = nullptr;
    const std::int32_t result = AlbumRows(album, &rows);
    if (result != 0)
    {
        return result;
    }
    // A file an earlier sync put on the phone and no longer picked leaves
    // the phone whole; one never synced stays there.
    for (auto it = rows->begin(); it != rows->end();)
    {
        std::unique_ptr<FileRecord>& row = *it;
        const LONG source = row->alRepeatNum[enumSide_Pc];
        const LONG device = row->alRepeatNum[enumSide_Device];
        if (Cancelled())
        {
            return DAERR_TIDEWELL_CANCELLED;
        }
        const bool unpicked = NotPicked(album, *row);
        if (row->lSynced != 1 || !(source < device || unpicked) ||
            row->astrObjectId[enumSide_Device].empty())
        {
            ++it;
            continue;
        }
        const LONG surplus = unpicked ? device : device - source;
        // A copy already gone from the phone is not asked about.
        if (surplus > 0 && !ConfirmDeviceDelete(album, row->astrObjectId[enumSide_Device]))
        {
            ++it;
            continue;
        }
        // Why it goes: the user no longer picked it, its PC file is gone,
        // or it left the PC's album.
        const std::u16string& pcFile = row->astrObjectId[enumSide_Pc];
        const bool gone = !pcFile.empty() && PcFileSize(pcFile) < 0;
        // A playlist that still holds the file, with more entries of it on
        // the phone than on the PC, loses those only: none of them was the
        // person's (a sync cut short entered the file twice), nothing is said.
        const bool extraEntries = !unpicked && source > 0;
        const std::int32_t reason = extraEntries              ? enumAlbumSyncRemoval_None
                                    : unpicked                ? enumAlbumSyncRemoval_NotChosen
                                    : gone && MovedOnPc(*row) ? enumAlbumSyncRemoval_MovedOnPc
                                    : gone                    ? enumAlbumSyncRemoval_GoneFromPc
                                                              : enumAlbumSyncRemoval_LeftAlbum;
        // The row keeps what the phone holds now; with nothing left there it
        // goes, so a later traverse finds the PC file as never synced.
        const LONG remaining = device - surplus;
        RemoveDeviceCopies(album, row->astrObjectId[enumSide_Device], surplus, enumSide_Device,
                           reason, remaining == 0);
        row->alRepeatNum[enumSide_Device] = row->alLastNum[enumSide_Device] = remaining;
        row->alLastNum[enumSide_Pc] = source;
        it = KeepOrDropRow(*rows, it, remaining);
    }
    return 0;
}

bool CTidewell::MovedOnPc(const FileRecord& gone) const
{
    // A move keeps a file's name and its time: a file of the sync that has
    // both and is not on the device yet is the same file at its new place.
    const std::u16string name = NamePart(gone.astrObjectId[enumSide_Pc]);
    for (const auto& album : m_albums)
    {
        for (const std::unique_ptr<FileRecord>& row : album->rows)
        {
            // The time first: it passes over nearly every row at once.
            const std::u16string& pc = row->astrObjectId[enumSide_Pc];
            if (DatesEqualToSecond(row->adLastModified[enumSide_Pc],
                                   gone.adSyncAnchor[enumSide_Pc]) &&
                row.get() != &gone && !pc.empty() && row->astrObjectId[enumSide_Device].empty() &&
                platform::base::EqualsNoCase(NamePart(pc), name) && PcFileSize(pc) >= 0)
            {
                return true;
            }
        }
    }
    return false;
}

void CTidewell::RemoveDeviceAlbum(AlbumRecord& album)
{
    void* device = SessionOf(album, enumSide_Device);
    if (device != nullptr &&
        m_category.NShelver_CheckValidID(device, album.stRequest.IdInDevice, 1))
    {
        LogUndone(u"NShelver_RemoveCategory", album.stRequest.IdInDevice,
                  m_category.NShelver_RemoveCategory(device, album.stRequest.IdInDevice));
    }
    if (!album.strAlbumID.empty())
    {
        DeleteAlbumRows(album.strAlbumID);
    }
    album.stRequest.IdInDevice = 0;
    m_bAlbumIdsStale = true;
}

bool CTidewell::SongLeavesWithEntry(const AlbumRecord& album, const std::u16string& albumId,
                                    const std::u16string& object)
{
    if (album.stRequest.CategoryKind == 0 || m_device.NDevice_DeleteFile == nullptr)
    {
        return false;
    }
    // Only a song the sync laid out for the playlist, in its songs' folder.
    const std::u16string location =
        !album.strLocationOnDevice.empty()
            ? album.strLocationOnDevice
            : Attribute(SessionOf(album, enumSide_Device), album.stRequest.IdInDevice, 9);
    if (location.empty() || BelowFolder(object, location).empty())
    {
        return false;
    }
    // Another album holds it when the device has it there, or when its PC
    // side holds the file this album had it from (its copy is due).
    std::vector<std::u16string> sources;
    for (const FileRecord& other : m_rows.RowsNaming(enumSide_Device, object))
    {
        if (other.strAlbumID != albumId && other.alRepeatNum[enumSide_Device] > 0)
        {
            return false;
        }
        if (other.strAlbumID == albumId && !other.astrObjectId[enumSide_Pc].empty())
        {
            sources.push_back(other.astrObjectId[enumSide_Pc]);
        }
    }
    for (const std::u16string& source : sources)
    {
        for (const FileRecord& other : m_rows.RowsNaming(enumSide_Pc, source))
        {
            if (other.strAlbumID != albumId && other.alRepeatNum[enumSide_Pc] > 0)
            {
                return false;
            }
        }
    }
    return true;
}

bool CTidewell::DeleteDeviceFile(const std::u16string& object)
{
    const DeviceResult result = m_device.NDevice_DeleteFile == nullptr
                                    ? DA_E_UNSUPPORTED
                                    : m_device.NDevice_DeleteFile(m_hDevice, object.c_str());
    if (result != 0)
    {
        DA_WriteLog(0, u"Tidewell: the file %s stays on the device (%x).", object.c_str(),
                    static_cast<unsigned>(result));
        return false;
    }
    DA_WriteLog(0, u"Tidewell: the file %s left the device with its last entry.", object.c_str());
    return true;
}

bool CTidewell::FileGoneFromDevice(const std::u16string& object)
{
    DeviceFileInfo info{};
    return m_device.NDevice_GetFileById(m_hDevice, object.c_str(), &info) != 0 ||
           DeleteDeviceFile(object);
}

void CTidewell::ReportDeviceRemoval(const AlbumRecord& album, const std::u16string& object,
                                    std::int32_t reason, bool fileLeft, LONG count)
{
    AlbumSyncProgress progress{};
    progress.lOperation = enumAlbumSyncOperation_DeletedOnDevice;
    progress.lSucceeded = count > 0 ? 1 : 0;
    progress.lDoneCount = 1;
    const bool playlist = album.stRequest.CategoryKind != 0;
    progress.lReserved = reason | (playlist ? enumAlbumSyncRemoval_Playlist : 0) |
                         (playlist && !fileLeft ? enumAlbumSyncRemoval_EntryOnly : 0);
    const std::u16string name =
        album.stRequest.IdInPc != 0
            ? Attribute(SessionOf(album, enumSide_Pc), album.stRequest.IdInPc, 1)
            : Attribute(SessionOf(album, enumSide_Device), album.stRequest.IdInDevice, 1);
    // The record names the file and its album when their texts fit, as
    // every path of it does.
    if (!platform::base::CopyWhole(progress.wszSourcePath, MAX_PATH, object) ||
        !platform::base::CopyWhole(progress.wszTargetName, MAX_PATH, name))
    {
        DA_WriteLog(0, u"NTidewellWrap_NShelver_RemoveMedia: %s is too long to report.",
                    object.c_str());
    }
    // The name of a path that fits its buffer fits a buffer of the same size.
    static_cast<void>(
        DA_SplitPath(progress.wszSourcePath, nullptr, progress.wszSourceName, nullptr));
    WriteReport(progress, album.stRequest.Type, count);
}

void CTidewell::RemoveDeviceCopies(AlbumRecord& album, const std::u16string& object, LONG count,
                                   int side, std::int32_t reason, bool lastLeaves)
{
    void* session = SessionOf(album, side);
    const UINT64 category = IdOf(album, side);
    if (session == nullptr || !m_category.NShelver_CheckValidID(session, category, 1))
    {
        DA_WriteLog(0, u"pfn_NShelver_CheckValidID, invalid id(%x)",
                    static_cast<unsigned>(category));
        return;
    }
    for (LONG copy = 0; copy < count; ++copy)
    {
        const INT32 files = m_category.NShelver_GetNum(session, category, 0);
        for (INT32 i = files - 1; i >= 0; --i)
        {
            const ItemID file = m_category.NShelver_GetItemID(session, category, 0, i);
            if (!platform::base::EqualsNoCase(Attribute(session, file, 3, 0), object))
            {
                continue;
            }
            DA_WriteLog(0, u"NTidewellWrap_NShelver_RemoveMedia:fileid is %s", object.c_str());
            const INT32 removed = m_category.NShelver_RemoveMedia(session, category, file);
            if (side != enumSide_Device)
            {
                AlbumSyncProgress progress{};
                progress.lOperation = enumAlbumSyncOperation_DeletedOnPc;
                progress.lSucceeded = 1;
                progress.lDoneCount = 1;
                if (!platform::base::CopyWhole(progress.wszSourcePath, MAX_PATH, object))
                {
                    DA_WriteLog(0, u"NTidewellWrap_NShelver_RemoveMedia: %s is too long to report.",
                                object.c_str());
                }
                WriteReport(progress, album.stRequest.Type, removed > 0 ? 1 : 0);
                break;
            }
            // When none stays in the album, a folder album's file (the entry
            // is the file itself) leaves the device with it, and a playlist's
            // song when no other album holds it.
            const bool folder = album.stRequest.CategoryKind == 0;
            const bool last = lastLeaves && copy + 1 == count;
            const bool fileLeft = removed > 0 && last &&
                                  (folder ? FileGoneFromDevice(object)
                                          : SongLeavesWithEntry(album, album.strAlbumID, object) &&
                                                DeleteDeviceFile(object));
            if (reason != enumAlbumSyncRemoval_None)
            {
                ReportDeviceRemoval(album, object, reason, fileLeft,
                                    removed > 0 && (fileLeft || !folder || !last) ? 1 : 0);
            }
            break;
        }
    }
}

std::int32_t CTidewell::PlanCopies(AlbumRecord& album, int source, int target)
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
        const bool wanted =
            row->alChangeFlag[source] == 1 || row->alRepeatNum[source] > row->alRepeatNum[target];
        if (!wanted || row->astrObjectId[source].empty())
        {
            continue;
        }
        // Forbidden files, and videos and podcasts not picked for the phone,
        // stay on the PC.
        if (source == enumSide_Pc && (row->lForbidden == 1 || NotPicked(album, *row)))
        {
            continue;
        }
        if (source == enumSide_Device && album.stRequest.SyncMode == 9 &&
            row->alChangeFlag[enumSide_Pc] == 1)
        {
            continue;
        }
        DA_WriteLog(0,
                    u"wszAlbumDBId(%s),pDBAlbumFileInfo->enChangeFlagOnPc(%d),lRepeatNumOnPc(%d),"
                    u"lRepeatNumOnDevice(%d)",
                    album.strAlbumID.c_str(), row->alChangeFlag[enumSide_Pc],
                    row->alRepeatNum[enumSide_Pc], row->alRepeatNum[enumSide_Device]);
        Describe(album, *row, source, target);
    }
    return 0;
}

std::u16string CTidewell::TargetFolder(AlbumRecord& album, const FileRecord& row, int target)
{
    // The library keeps what it takes from the device in the PC album.
    if (target == enumSide_3rd)
    {
        return TargetFolder(album, row, enumSide_Pc);
    }
    // The folders below the album keep the source's spelling; the name,
    // lower-cased, only stands in for files from outside the album.
    const int source = target == enumSide_Device ? enumSide_Pc : enumSide_Device;
    std::u16string below;
    if (source == enumSide_Pc)
    {
        // A library album's file may be known by the library only.
        const std::u16string& pc = row.astrObjectId[enumSide_Pc].empty()
                                       ? row.astrObjectId[enumSide_3rd]
                                       : row.astrObjectId[enumSide_Pc];
        // The row's name is the place lower-cased: the folders keep the
        // source's spelling when they are the same place.
        std::u16string place = pc.empty() ? std::u16string() : PcRelativePath(album, pc);
        if (RowName(place) == row.strName)
        {
            below = std::move(place);
        }
    }
    else
    {
        below = BelowFolder(row.astrObjectId[source], album.strLocationOnDevice);
    }
    // A portable device's ids are no paths: the facade shows where they lie.
    if (below.empty() && source == enumSide_Device)
    {
        below = BelowFolder(DisplayPath(row.astrObjectId[source]),
                            DisplayPath(album.strLocationOnDevice));
    }
    std::u16string part = FolderPart(below.empty() ? row.strName : below);
    // A folder album made on the target side lies below that side's library.
    const bool made = album.bFolderMade && (target == enumSide_Device ? album.idRequestedDevice == 0
                                                                      : album.idRequestedPc == 0);
    if (made && !album.strMadeBelow.empty())
    {
        part = part.empty() ? album.strMadeBelow : album.strMadeBelow + u'\\' + part;
    }
    if (target == enumSide_Device)
    {
        if (part.empty())
        {
            return album.strLocationOnDevice;
        }
        // Asked once per folder: the facade makes a missing one.
        if (auto known = album.deviceFolders.find(part); known != album.deviceFolders.end())
        {
            return known->second;
        }
        // A folder that does not fit the request is no target.
        FolderPathRequest request{};
        if (!platform::base::CopyWhole(request.wszBaseFolder, MAX_PATH,
                                       album.strLocationOnDevice) ||
            !platform::base::CopyWhole(request.wszRelativePath, MAX_PATH, part))
        {
            return {};
        }
        if (m_device.NDevice_GetFileProperty(m_hDevice, album.strLocationOnDevice.c_str(), 4,
                                             &request) != 0)
        {
            return {};
        }
        return album.deviceFolders[part] = FieldText(request.wszResult);
    }
    return Joined(std::u16string(album.stRequest.wszAlbumLocationOnPc), part);
}

void CTidewell::Describe(AlbumRecord& album, const FileRecord& row, int source, int target)
{
    auto desc = std::make_unique<TransferDesc>();
    desc->pAlbum = &album;
    desc->stRow = row;
    desc->nSourceSide = source;
    desc->nTargetSide = target;
    desc->strSource = row.astrObjectId[source];
    const Counterpart counterpart = source == enumSide_Pc && target == enumSide_Device
                                        ? DeviceCounterpart(album, row, &desc->strTargetFolder)
                                        : Counterpart::kNone;
    if (counterpart == Counterpart::kPresent)
    {
        EnterPresentCopies(album, row);
    }
    if (counterpart == Counterpart::kPresent ||
        (source == enumSide_Device && target == enumSide_Pc && !ImportKeepsPcName(album, row)))
    {
        DA_WriteLog(0, u"%s,bRealNeedSync:false!", desc->strSource.c_str());
        return;
    }
    if (counterpart == Counterpart::kNone)
    {
        desc->strTargetFolder = TargetFolder(album, row, target);
    }
    if (desc->strTargetFolder.empty())
    {
        DA_WriteLog(0, u"ConstructTransferItem: Couldn't find right Parent ID of item.");
        return;
    }
    if (source != enumSide_Device)
    {
        desc->llSize = PcFileSize(desc->strSource);
    }
    else
    {
        DeviceFileInfo info{};
        if (m_device.NDevice_GetFileById(m_hDevice, desc->strSource.c_str(), &info) == 0)
        {
            desc->llSize = (static_cast<INT64>(info.ulSizeHigh) << 32) | info.ulSizeLow;
        }
    }
    desc->lCopies = std::max<LONG>(0, row.alRepeatNum[source] - row.alRepeatNum[target]);
    const std::int32_t mode = album.stRequest.SyncMode;
    // Albums with a library side never remove a source.
    desc->bRemoveSource =
        source != enumSide_Pc && !IsLibraryMode(mode) &&
        (album.stRequest.bDeleteAlbum ||
         ((mode == 8 || mode == 9) && row.lSynced == 0 && album.stRequest.bDeleteFile));
    const AlbumSyncReportIndex missed = source == enumSide_Device
                                            ? enumAlbumSyncReport_MissedToPc
                                            : enumAlbumSyncReport_MissedToDevice;
    // One item per source and target folder; further rows join its list.
    if (m_plan.Add(std::move(desc)))
    {
        m_completion.Count(album.stRequest.Type, missed, 1);
    }
    else
    {
        DA_WriteLog(0, u"ConstructTransferItem: the transfer library gives no item for %s.",
                    row.astrObjectId[source].c_str());
    }
}

std::int32_t TransferDirectionOf(int source, int target, std::int32_t type,
                                 std::int32_t categoryKind, std::int32_t libraryKind)
{
    const bool wmp = libraryKind == 7;
    if (target == enumSide_Device)
    {
        return enumTransferDirection_PC2Phone;
    }
    if (source == enumSide_Device && target == enumSide_Pc)
    {
        // A music album that is a playlist of a PC library imports into it.
        if (type == 1 && categoryKind == 1)
        {
            return enumTransferDirection_Device2iTunes;
        }
        if (type == 1 && categoryKind == 2)
        {
            return enumTransferDirection_Device2WMP;
        }
        return enumTransferDirection_Phone2PC;
    }
    if (target == enumSide_3rd)
    {
        if (source == enumSide_Device)
        {
            return wmp ? enumTransferDirection_Device2WMP : enumTransferDirection_Device2iTunes;
        }
        return wmp ? enumTransferDirection_TSY2WMP : enumTransferDirection_TSY2iTunes;
    }
    // From the library to the PC.
    return wmp ? enumTransferDirection_PC2PCOperation5 : enumTransferDirection_PC2PCOperation4;
}

bool CTidewell::SyncOperation(std::int64_t itemId, TransferDesc& desc,
                              std::unordered_map<std::u16string, std::u16string>& shownTargets)
{
    const AlbumSyncAlbumRequest& request = desc.pAlbum->stRequest;
    const std::int32_t direction =
        TransferDirectionOf(desc.nSourceSide, desc.nTargetSide, request.Type, request.CategoryKind,
                            request.LibraryKind);
    const bool touchesDevice = direction == enumTransferDirection_PC2Phone ||
                               direction == enumTransferDirection_Phone2PC ||
                               direction == enumTransferDirection_Device2iTunes ||
                               direction == enumTransferDirection_Device2WMP;
    if (touchesDevice && !m_plan.SourceInfoSet())
    {
        SourceInfo* info = nullptr;
        void* device = SessionOf(*desc.pAlbum, enumSide_Device);
        if (device != nullptr && m_category.NShelver_GetSourceInfo(device, &info) == 0 && info)
        {
            m_plan.SetSourceInfo(info);
        }
    }
    TransferItemDesc item{};
    item.lDirection = direction;
    item.lTargetTag = m_alCallerValues[0];
    item.lReserved1 = m_alCallerValues[1];
    item.lReplace = m_alCallerValues[2];
    item.lClipValue1 = m_alCallerValues[3];
    item.llSourceSize = desc.llSize;
    // A path the item cannot hold whole is no copy: the file is failed.
    if (!platform::base::CopyWhole(item.wszSrcFullPath, MAX_PATH, desc.strSource) ||
        !platform::base::CopyWhole(item.wszDesPath, MAX_PATH, desc.strTargetFolder))
    {
        DA_WriteLog(0, u"SyncOperation - path too long for the transfer item: %s -> %s",
                    desc.strSource.c_str(), desc.strTargetFolder.c_str());
        desc.lResult = DAERR_TIDEWELL_NAMETOOLONG;
        return false;
    }
    static const std::u16string kNotShown;
    const std::u16string* shownTarget = &kNotShown;
    if (desc.nTargetSide == enumSide_Device)
    {
        auto [shown, added] = shownTargets.try_emplace(desc.strTargetFolder);
        if (added)
        {
            shown->second = DisplayPath(desc.strTargetFolder);
        }
        shownTarget = &shown->second;
    }
    if (m_plan.Queue(itemId, item) == 0)
    {
        DA_WriteLog(0, u"SyncOperation - Ferrymix refused the file: %s -> %s",
                    desc.strSource.c_str(), desc.strTargetFolder.c_str());
        // The transfer refuses a PC file it cannot read as media (empty or
        // damaged), not the phone: the history says so of the file.
        desc.lResult =
            desc.nSourceSide == enumSide_Pc ? DAERR_TIDEWELL_PCREAD : DAERR_TIDEWELL_FAILED;
        return false;
    }
    DA_WriteLog(0,
                u"SyncOperation - Add file to Ferrymix: Direction(%d),llSourceCategoryId(%x), Src "
                u"-- %s , Dest -- %s(%s) .\r\n",
                direction, static_cast<unsigned>(IdOf(*desc.pAlbum, desc.nSourceSide)),
                desc.strSource.c_str(), desc.strTargetFolder.c_str(), shownTarget->c_str());
    if (m_completion.CountAdded() == 1)
    {
        if (!m_plan.Start())
        {
            DA_WriteLog(0, u"pfn_NFerrymix_Start failed.");
        }
        DA_WriteLog(0, u"pfn_NFerrymix_Start(mod) - XferNum: %d, dwSyncedNum: %d",
                    static_cast<int>(m_plan.Size()), m_completion.Answered());
        DA_WriteLog(0, u"SyncInit Stop: %u ms",
                    static_cast<unsigned>(platform::base::GetTickCount() - m_dwStartTick));
    }
    return true;
}
