// The traverse thread: each album's categories on the PC and the device
// become file records, merged with the album's rows by name.

#include "lib/albumsync/Tidewell.h"
#include "lib/common/PimValueForms.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/time.h"
#include "platform/com/creation.h"
#include "platform/fs/paths.h"
#include "platform/logging/export_guard.h"
#include "platform/sync/thread.h"

#include <filesystem>
#include <optional>

namespace
{
// About as many rows as a transaction of the traverse holds (whole albums).
constexpr std::size_t kRowsPerBatch = 2000;

// A record loaded from the database, as no side has been traversed yet.
void MarkUnseen(FileRecord& record)
{
    record.alTraversed = {};
    record.alChangeFlag = {};
    record.alRepeatNum = {};
    record.bUnseen = true;
}

// A record loaded from the database before this traversal touched it,
// keeping the row as stored to tell whether it changed.
void MarkLoaded(FileRecord& record)
{
    record.pStored = std::make_shared<const FileRecord>(record);
    MarkUnseen(record);
}

bool ValidTime(const SYSTEMTIME& t)
{
    return t.wYear <= 3000 && t.wMonth <= 12 && t.wDay <= 31 && t.wHour <= 24 && t.wMinute <= 60 &&
           t.wSecond <= 60;
}

// (year - 1900) x 400 + the days before the month + the day.
long DateKey(const SYSTEMTIME& t)
{
    static constexpr int kBefore[] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
    const bool leap = (t.wYear % 400 == 0) || (t.wYear % 4 == 0 && t.wYear % 100 != 0);
    const int month = t.wMonth >= 1 && t.wMonth <= 12 ? t.wMonth : 1;
    long days = kBefore[month - 1];
    if (!leap && month > 2)
    {
        --days;
    }
    return (static_cast<long>(t.wYear) - 1900) * 400 + days + t.wDay;
}

std::u16string WithoutExtension(const std::u16string& path)
{
    const std::size_t dot = path.rfind(u'.');
    const std::size_t slash = path.find_last_of(u"\\/");
    return dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)
               ? path
               : path.substr(0, dot);
}

} // namespace

// A file's name in the album rows: its path below the album, without its
// extension, lower-cased.
std::u16string RowName(const std::u16string& relative)
{
    return platform::base::ToLower(WithoutExtension(relative));
}

// The part of `path` after `folder` and its separator; empty when outside.
std::u16string BelowFolder(const std::u16string& path, const std::u16string& folder)
{
    // Most paths spell their album's folder as the album does: compared
    // as they are before any case is folded.
    const std::u16string_view head = std::u16string_view(path).substr(0, folder.size());
    if (folder.empty() || path.size() <= folder.size() ||
        (head != folder && !platform::base::EqualsNoCase(head, folder)))
    {
        return {};
    }
    std::size_t start = folder.size();
    if (folder.back() != u'\\' && folder.back() != u'/')
    {
        if (path[start] != u'\\' && path[start] != u'/')
        {
            return {};
        }
        ++start;
    }
    return path.substr(start);
}

void CTidewell::TraverseThread()
{
    {
        std::lock_guard guard(m_traverseLock); // until Prepare recorded the thread
    }
    // The album database's objects are called from here directly: the
    // platform's COM has no apartments to marshal between, and each object
    // locks itself.
    platform::com::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    m_dwStartTick = platform::base::GetTickCount();
    DA_WriteLog(0, u"SyncInit Start(ThreadId:%u)", platform::sync::GetCurrentThreadId());
    // A thread's exception would end the process: it ends the traverse.
    std::int32_t result = platform::logging::GuardExport("TraverseThread", DAERR_TIDEWELL_FAILED,
                                                         [&] { return TraverseAlbums(); });
    {
        std::lock_guard guard(m_traverseLock);
        m_bTraverseRunning = false;
    }
    m_traverseDone.notify_all();
    platform::logging::GuardExport(
        "TraverseThread",
        [&]
        {
            if (Cancelled())
            {
                DA_WriteLog(0, u"TraverseThread: Traverse is finished because user canceled.");
                m_plan.DestroySession();
                Raise(DA_EVENT_TIDEWELL_CANCELCOMPLETED);
            }
            else
            {
                DA_WriteLog(0, u"TraverseThread: Traverse is finished and send completed message.");
                Raise(DA_EVENT_TIDEWELL_PREPARECOMPLETED, 0,
                      reinterpret_cast<std::intptr_t>(&result));
            }
        });
    platform::com::CoUninitialize();
}

std::int32_t CTidewell::TraverseAlbums()
{
    std::int32_t result = LoadRows();
    // The rows of several albums share a transaction, each album's whole in
    // one: a sync that ends halfway leaves them as they were. What each
    // album wrote is kept until the commit, so that when a later album's
    // rows fail and the transaction is undone, the albums before it are
    // written again.
    std::optional<CRowStore::CBatch> batch;
    std::vector<std::pair<AlbumRecord*, std::vector<WrittenRow>>> batched;
    std::size_t batchedRows = 0;
    const auto commit = [&]
    {
        const std::int32_t committed = batch ? batch->Commit() : 0;
        if (committed != 0)
        {
            // What the database holds is read again for planning.
            DA_WriteLog(0, u"TraverseThread: the rows of %u albums are not written (%x).",
                        static_cast<unsigned>(batched.size()), committed);
            for (auto& [album, written] : batched)
            {
                album->rows.clear();
                album->bRowsKnown = false;
            }
        }
        batch.reset();
        batched.clear();
        batchedRows = 0;
        return committed;
    };
    for (std::size_t i = 0; result == 0 && i < m_albums.size() && !Cancelled(); ++i)
    {
        AlbumRecord& album = *m_albums[i];
        result = SyncOperationReset(album);
        const std::int32_t mode = album.stRequest.SyncMode;
        const bool library = IsLibraryMode(mode);
        const bool pc = mode != 5;
        const bool device = mode != 4 && (mode < 11 || library);
        for (int side : {enumSide_3rd, enumSide_Pc, enumSide_Device})
        {
            const bool wanted = side == enumSide_3rd ? library : side == enumSide_Pc ? pc : device;
            if (result == 0 && !Cancelled() && wanted)
            {
                result = TraverseSide(album, side);
            }
        }
        if (!batch)
        {
            batch.emplace(m_rows);
        }
        std::vector<WrittenRow> written;
        batchedRows += WriteAlbumRows(album, written);
        if (batch->Failed())
        {
            // The album keeps none of this traverse's rows.
            DA_WriteLog(0, u"TraverseThread: the rows of album %s are not written.",
                        album.strAlbumID.c_str());
            batch.reset();
            album.rows.clear();
            album.bRowsKnown = false;
            result = result != 0 ? result : DAERR_TIDEWELL_QUERYFAILED;
            if (!batched.empty())
            {
                batch.emplace(m_rows);
                RewriteRows(batched);
            }
        }
        else
        {
            batched.emplace_back(&album, std::move(written));
        }
        if (result != 0)
        {
            // Planning reads what the database holds of an album that failed.
            album.rows.clear();
            album.bRowsKnown = false;
        }
        m_albumIndex.Clear();
        m_albumStorage.clear();
        if (batchedRows >= kRowsPerBatch || result != 0)
        {
            const std::int32_t committed = commit();
            result = result != 0 ? result : committed;
        }
    }
    const std::int32_t committed = commit();
    m_rowsOfAlbums.clear();
    return result != 0 ? result : committed;
}

std::int32_t CTidewell::LoadRows()
{
    CORVANA_CHECK_THREAD(m_traverseThread);
    m_syncedPc.Clear();
    m_syncedDevice.Clear();
    m_syncedStorage.clear();
    m_syncedLibrary.clear();
    m_rowsOfAlbums.clear();
    // Every row at once, rather than each album's by a scan of its own.
    RowList rows;
    const std::int32_t result = m_rows.QueryRows(u"[tFile].FileID != ''", rows);
    if (result != 0 && result != DAERR_TIDEWELL_NOTFOUND)
    {
        return result;
    }
    std::vector<FileRecord*> pc;
    std::vector<FileRecord*> device;
    for (auto& row : rows)
    {
        if (row->lSynced == 1)
        {
            auto synced = std::make_unique<FileRecord>(*row);
            MarkUnseen(*synced);
            if (!synced->astrObjectId[enumSide_Pc].empty() &&
                (synced->lItemID >> 4) == m_lProfileNumber)
            {
                pc.push_back(synced.get());
            }
            if (!synced->astrObjectId[enumSide_Device].empty())
            {
                device.push_back(synced.get());
            }
            m_syncedLibrary[platform::base::FoldCase(synced->astrObjectId[enumSide_3rd])].push_back(
                synced.get());
            m_syncedStorage.push_back(std::move(synced));
        }
        m_rowsOfAlbums[row->strAlbumID].push_back(std::move(row));
    }
    // An album without rows has none to read again.
    for (const auto& album : m_albums)
    {
        m_rowsOfAlbums.try_emplace(album->strAlbumID);
    }
    m_syncedPc.Assign(pc);
    m_syncedDevice.Assign(device);
    return 0;
}

std::int32_t CTidewell::SyncOperationReset(AlbumRecord& album)
{
    CORVANA_CHECK_THREAD(m_traverseThread);
    DA_WriteLog(0, u"\r\nSyncOperationReset: free record array.");
    m_albumIndex.Clear();
    m_albumStorage.clear();
    // The album's rows as read before the traverse; an album met a second
    // time (two requests of one row) reads what the first one wrote.
    RowList rows;
    const auto loaded = m_rowsOfAlbums.find(album.strAlbumID);
    if (loaded != m_rowsOfAlbums.end())
    {
        rows = std::move(loaded->second);
        m_rowsOfAlbums.erase(loaded);
    }
    else
    {
        const std::int32_t result = m_rows.AlbumFileRows(album.strAlbumID, rows);
        if (result != 0 && result != DAERR_TIDEWELL_NOTFOUND)
        {
            return result;
        }
    }
    m_albumIndex.Reserve(rows.size());
    m_albumStorage.reserve(rows.size());
    for (auto& row : rows)
    {
        if (Cancelled())
        {
            return DAERR_TIDEWELL_CANCELLED;
        }
        if (row->strName.starts_with(u"DeviceRoot"))
        {
            row->strName = m_strImportFolder + row->strName.substr(10);
        }
        MarkLoaded(*row);
        m_albumIndex.Insert(row.get());
        m_albumStorage.push_back(std::move(row));
    }
    return 0;
}

std::int32_t CTidewell::TraverseSide(AlbumRecord& album, int side)
{
    CORVANA_CHECK_THREAD(m_traverseThread);
    const CategorySides* sides = SidesOf(album.stRequest.Type);
    const std::int32_t kind = album.stRequest.Type;
    // Only music has a library side; the other library kinds have no module.
    if (sides == nullptr || (side == enumSide_3rd && (kind == 0 || kind == 2)))
    {
        return DAERR_TIDEWELL_FAILED;
    }
    const AlbumSyncCategoryInfo& info = sides->stInfo;
    if (!m_category.Bind(side == enumSide_Device ? info.hDeviceModule
                         : side == enumSide_Pc   ? info.hPcModule
                                                 : info.h3rdModule))
    {
        return DAERR_TIDEWELL_NOFUNCTION;
    }
    CRecordIndex found{[](const FileRecord& r) -> const std::u16string& { return r.strName; }};
    RowList storage;
    const std::int32_t result =
        TraverseCategory(SessionOf(album, side), IdOf(album, side), album, side, found, storage);
    m_albumIndex.Reserve(m_albumStorage.size() + storage.size());
    Merge(found, side);
    m_albumStorage.reserve(m_albumStorage.size() + storage.size());
    for (auto& record : storage)
    {
        if (record)
        {
            m_albumStorage.push_back(std::move(record));
        }
    }
    return result;
}

std::int32_t CTidewell::TraverseCategory(void* session, ItemID category, AlbumRecord& album,
                                         int side, CRecordIndex& found, RowList& storage)
{
    if (!m_category.NShelver_CheckValidID(session, category, 1))
    {
        DA_WriteLog(0, u"pfn_NShelver_CheckValidID, invalid id(%x)",
                    static_cast<unsigned>(category));
        return 0;
    }
    m_category.NShelver_Update(session, category, 0);
    const INT32 count = m_category.NShelver_GetNum(session, category, 0);
    DA_WriteLog(0, u"TraverseCategory(CategoryID:%x, location:%d) - get file Num is(%d)",
                static_cast<unsigned>(category), side, count);
    storage.reserve(storage.size() + static_cast<std::size_t>(std::max<INT32>(count, 0)));
    found.Reserve(storage.capacity());
    const bool bounded = album.bHasDateFrom || album.bHasDateTo;
    const long lower = album.bHasDateFrom ? DateKey(album.stDateFrom) : 0;
    const long upper = album.bHasDateTo ? DateKey(album.stDateTo) : 120000;
    std::int32_t result = 0;
    for (INT32 i = 0; i < count && !Cancelled(); ++i)
    {
        const ItemID file = m_category.NShelver_GetItemID(session, category, 0, i);
        const std::u16string path = Attribute(session, file, 3, 0);
        if (path.empty())
        {
            DA_WriteLog(0, u"TraverseCategory - file: %s Invalid file id", path.c_str());
            continue;
        }
        const std::int32_t type = album.stRequest.Type;
        const bool marked = side == enumSide_Pc && (type == 2 || type == 3) &&
                            m_category.NShelver_CheckOperateState(session, file, 11);
        // A media library's entries name files, which may have gone since.
        const std::int32_t kind = album.stRequest.CategoryKind;
        std::error_code missing;
        if ((side == enumSide_3rd || (side == enumSide_Pc && (kind == 1 || kind == 2))) &&
            !std::filesystem::is_regular_file(platform::fs::PathFromWide(path), missing))
        {
            DA_WriteLog(0, u"TraverseCategory on 3rd/iTunes/WMP - file: %s Invalid file",
                        path.c_str());
            continue;
        }
        if (side == enumSide_Device)
        {
            DeviceFileInfo info{};
            if (m_device.NDevice_GetFileById(m_hDevice, path.c_str(), &info) != 0)
            {
                DA_WriteLog(0,
                            u"TraverseCategory pfn_NDevice_GetFileById - file: %s Invalid fileinfo",
                            path.c_str());
                continue;
            }
        }
        UINT64 modified = 0;
        SYSTEMTIME time{};
        if (m_category.NShelver_GetItemAttribute(session, file, 6, &modified) != 0 ||
            !platform::base::FileTimeToSystemTime(platform::base::FileTimeFromUInt64(modified),
                                                  &time) ||
            !ValidTime(time))
        {
            DA_WriteLog(0, u"TraverseCategory - file: %s Invalid file modify time", path.c_str());
            continue;
        }
        if (bounded && (DateKey(time) < lower || DateKey(time) > upper))
        {
            DA_WriteLog(0, u"TraverseCategory - file: %s Invalid file filter", path.c_str());
            continue;
        }
        std::u16string name;
        bool synced = false;
        LONG forbidden = 0;
        if (FileName(album, path, side, &name, &synced, &forbidden) != 0)
        {
            AddTraverseFailure(DAERR_TIDEWELL_NAMETOOLONG, album, side, path);
            DA_WriteLog(0, u"TraverseCategory - file: %s Invalid GetOppsitePath", path.c_str());
            continue;
        }
        auto record = std::make_unique<FileRecord>();
        record->strName = synced ? name : RowName(name);
        // Bit 0 keeps the PC file's operate state 11 for videos and podcasts.
        record->lItemID = (m_lProfileNumber << 4) | (marked ? 1 : 0);
        record->strAlbumID = album.strAlbumID;
        record->astrObjectId[side] = path;
        record->adLastModified[side] = DateFromParts(time.wYear, time.wMonth, time.wDay, time.wHour,
                                                     time.wMinute, time.wSecond);
        record->alRepeatNum[side] = 1;
        record->alTraversed[side] = 1;
        record->alChangeFlag[side] = 1;
        if (side == enumSide_Pc)
        {
            record->lForbidden = forbidden;
        }
        if (FileRecord* existing = found.Find(record->strName))
        {
            if (album.stRequest.AlbumStyle == 2)
            {
                existing->alRepeatNum[side] += 1;
            }
            continue;
        }
        found.Insert(record.get());
        storage.push_back(std::move(record));
    }
    if (album.stRequest.bRecursive && !Cancelled())
    {
        const INT32 folders = m_category.NShelver_GetNum(session, category, 1);
        for (INT32 i = 0; i < folders && result == 0 && !Cancelled(); ++i)
        {
            result =
                TraverseCategory(session, m_category.NShelver_GetItemID(session, category, 1, i),
                                 album, side, found, storage);
        }
    }
    return Cancelled() ? DAERR_TIDEWELL_CANCELLED : result;
}

std::u16string CTidewell::PcRelativePath(const AlbumRecord& album, const std::u16string& path)
{
    for (const std::u16string* folder : {&album.strLocationOnPc, &album.strLibraryOnPc})
    {
        if (std::u16string below = BelowFolder(path, *folder); !below.empty())
        {
            return below;
        }
    }
    // Never the PC's own folders on the phone: the file's folder by its name.
    const std::size_t file = path.find_last_of(u"\\/");
    if (file == std::u16string::npos)
    {
        return path;
    }
    const std::size_t folder =
        file == 0 ? std::u16string::npos : path.find_last_of(u"\\/", file - 1);
    const std::size_t start = folder == std::u16string::npos ? 0 : folder + 1;
    return start == file ? path.substr(file + 1) : path.substr(start);
}

std::int32_t CTidewell::FileName(AlbumRecord& album, const std::u16string& path, int side,
                                 std::u16string* name, bool* found, LONG* forbidden)
{
    const CRecordIndex& synced = side == enumSide_Device ? m_syncedDevice : m_syncedPc;
    if (const FileRecord* record = synced.Find(path))
    {
        *name = record->strName;
        *found = true;
        *forbidden = record->lForbidden;
        return 0;
    }
    *found = false;
    const std::u16string& own =
        side == enumSide_Device ? album.strLocationOnDevice : album.strLocationOnPc;
    const std::u16string& other =
        side == enumSide_Device ? album.strLocationOnPc : album.strLocationOnDevice;
    // A portable device's ids are object ids, not paths: a device file lies
    // in its album when the facade shows it below the album's folder.
    const bool onDevice = side == enumSide_Device;
    std::u16string relative;
    if (onDevice)
    {
        const std::u16string shown = DisplayPath(path);
        relative = BelowFolder(shown, DisplayPath(own));
        if (relative.empty())
        {
            // Outside the album's folder: it keeps its own folder path below
            // an import folder on the PC.
            relative = m_strImportFolder + kSeparator + shown;
        }
    }
    else
    {
        relative = PcRelativePath(album, path);
    }
    *name = relative;
    if (name->size() + other.size() + 1 >= MAX_PATH)
    {
        if (m_pfnCallback != nullptr)
        {
            DA_WriteLog(0, u"The target file name length is too long: %s", path.c_str());
            Raise(DA_EVENT_TIDEWELL_NAMETOOLONG);
        }
        return DAERR_TIDEWELL_NAMETOOLONG;
    }
    return 0;
}

void CTidewell::Merge(CRecordIndex& sideIndex, int side)
{
    CORVANA_CHECK_THREAD(m_traverseThread);
    for (FileRecord* r : sideIndex.Records())
    {
        FileRecord* x = m_albumIndex.Find(r->strName);
        if (x == nullptr)
        {
            m_albumIndex.Insert(r);
            continue;
        }
        x->astrObjectId[side] = r->astrObjectId[side];
        x->strAlbumID = r->strAlbumID;
        x->alTraversed[side] = r->alTraversed[side];
        x->alRepeatNum[side] = r->alRepeatNum[side];
        x->adLastModified[side] = r->adLastModified[side];
        if (side == enumSide_Pc)
        {
            x->lItemID = r->lItemID;
        }
        x->alChangeFlag[side] =
            DatesEqualToSecond(x->adSyncAnchor[side], r->adLastModified[side]) ? 0 : 1;
        x->bUnseen = false;
    }
}

void CTidewell::RewriteRows(
    const std::vector<std::pair<AlbumRecord*, std::vector<WrittenRow>>>& albums)
{
    for (const auto& [album, written] : albums)
    {
        for (const WrittenRow& row : written)
        {
            // An added row's id was undone with it: it gets a new one.
            const std::int32_t result =
                row.bAdded ? m_rows.AddRow(*row.record) : m_rows.ModifyRow(*row.record);
            if (result != 0)
            {
                DA_WriteLog(0, u"TraverseThread: the row of %s is not written again (%x).",
                            row.record->strName.c_str(), result);
            }
        }
    }
}

std::size_t CTidewell::WriteAlbumRows(AlbumRecord& album, std::vector<WrittenRow>& rows)
{
    CORVANA_CHECK_THREAD(m_traverseThread);
    // Once per row, after every side was merged: a new row is added, a
    // changed one written, an unchanged one left alone.
    std::size_t written = 0;
    for (FileRecord* record : m_albumIndex.Records())
    {
        std::int32_t result = 0;
        const bool added = record->strFileID.empty();
        if (added)
        {
            result = m_rows.AddRow(*record);
        }
        else if (!record->pStored || !SameRow(*record, *record->pStored))
        {
            result = m_rows.ModifyRow(*record);
        }
        else
        {
            continue;
        }
        ++written;
        rows.push_back({record, added});
        if (result != 0)
        {
            DA_WriteLog(0, u"TraverseThread: the row of %s is not written (%x).",
                        record->strName.c_str(), result);
        }
    }
    // What the album's rows are now, for the planning that follows.
    album.rows.reserve(album.rows.size() + m_albumStorage.size());
    for (auto& record : m_albumStorage)
    {
        if (!record->strFileID.empty())
        {
            record->pStored.reset();
            album.rows.push_back(std::move(record));
        }
    }
    album.bRowsKnown = true;
    return written;
}

void CTidewell::AddTraverseFailure(std::int32_t code, const AlbumRecord& album, int side,
                                   const std::u16string& path)
{
    AlbumSyncFailedFile failure{};
    failure.lResult = code;
    failure.lMediaKind = album.stRequest.Type;
    failure.lSide = side == enumSide_Device ? 3 : 2;
    failure.lCopies = 1;
    const std::u16string shown = side == enumSide_Device ? DisplayPath(path) : path;
    if (!platform::base::CopyWhole(failure.wszFile, MAX_PATH, shown))
    {
        DA_WriteLog(0, u"TraverseCategory - file: %s has no place in the failed files",
                    shown.c_str());
    }
    std::lock_guard guard(m_lock);
    m_completion.AddFailure(failure);
}
