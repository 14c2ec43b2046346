/*
 * Reads and writes the album and album-file rows of the sync database and answers lookups by
 * object or path from memory. Open must succeed before anything reads or writes rows. Reads turn
 * database rows into FileRecords; writes turn records back into rows and, once the database has
 * taken them, bring the loaded caches up to date. Writes made inside a CBatch or a burst share one
 * transaction, begun by the first write and ended by the outermost holder. When that transaction
 * is undone the caches are dropped as well, since they already show the writes. One lock covers
 * the store, and nested calls take it again on the same thread.
 */
#include "lib/albumsync/RowStore.h"

#include "lib/albumsync/CratewareColumns.h"
#include "lib/albumsync/TidewellRecords.h"
#include "lib/common/PimValueForms.h"
#include "lib/common/RowStatements.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/com/bstr.h"
#include "platform/com/creation.h"
#include "platform/com/safearray.h"

#include <algorithm>
#include <charconv>

using platform::com::Bstr;

namespace
{
constexpr DWORD kClassContext = 0x17;
// The stored form of the album-file names; older forms kept extensions.
constexpr int kNamesVersionMajor = 1;
// CheckVersion writes the same version as the text "1.2". If these numbers are raised without that
// text, the migration runs again at each check.
constexpr int kNamesVersionMinor = 2;
// Every column a row's write sets: the key is not written.
constexpr tablegen::TableColumns kFileWrittenColumns = std::span(kFileColumns).subspan(1);

// Makes a copy, because the BSTR belongs to an array that is destroyed once its rows are read.
std::u16string Text(BSTR text)
{
    return std::u16string(TextOf(text));
}

// Accepts 1 to 11 digits and nothing else, no sign or space. Ids that pass can be put between
// quotes in a condition, since a digit cannot end the quoted text.
bool IsNumber(std::u16string_view text)
{
    return !text.empty() && text.size() < 12 &&
           std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// "major.minor" as two numbers; nothing for another text.
bool ParseVersion(std::u16string_view text, int* major, int* minor)
{
    std::string narrow(text.begin(), text.end());
    const char* end = narrow.data() + narrow.size();
    // from_chars stops at the first character that is no digit. For "1.2" that is the dot, and the
    // second call then has to reach the end of the text, so "1", "1." and "1.2.3" all fail.
    auto first = std::from_chars(narrow.data(), end, *major);
    if (first.ec != std::errc() || first.ptr == end || *first.ptr != '.')
    {
        return false;
    }
    auto second = std::from_chars(first.ptr + 1, end, *minor);
    return second.ec == std::errc() && second.ptr == end;
}

// Compares as numbers, not as text: "1.10" is current because 10 >= 2, "2.0" because its major is
// higher, "1.1" is not. Text that does not parse counts as old and so leads to the migration.
bool VersionIsCurrent(std::u16string_view text)
{
    int major = 0;
    int minor = 0;
    if (!ParseVersion(text, &major, &minor))
    {
        return false;
    }
    return major > kNamesVersionMajor ||
           (major == kNamesVersionMajor && minor >= kNamesVersionMinor);
}

// The album rows a condition of numbers finds; the array goes with it.
struct AlbumRowArray
{
    AlbumRowArray() = default;
    // A copy would destroy the same array a second time.
    AlbumRowArray(const AlbumRowArray&) = delete;
    AlbumRowArray& operator=(const AlbumRowArray&) = delete;
    ~AlbumRowArray() { platform::com::SafeArrayDestroy(array); }
    SAFEARRAY* array = nullptr;
    ULONG count = 0;
    const DBAlbumInfo* Rows() const
    {
        return array ? static_cast<const DBAlbumInfo*>(array->pvData) : nullptr;
    }
};

// The per-side columns of a row beside the record's arrays of them.
template <class T>
struct SideColumns
{
    // The two members pair one array of the record with three columns of the row. The index is the
    // side: 0 is the PC, 1 the device, 2 the third side, so the columns below must be listed in
    // that order.
    std::array<T, kSideCount> FileRecord::*record;
    std::array<T DBAlbumFileInfo::*, kSideCount> row;
};
constexpr SideColumns<DATE> kDateColumns[] = {
    {&FileRecord::adLastModified,
     {&DBAlbumFileInfo::dtFileLastModifiedOnPc, &DBAlbumFileInfo::dtFileLastModifiedOnDevice,
      &DBAlbumFileInfo::dtFileLastModifiedOn3rd}},
    {&FileRecord::adSyncAnchor,
     {&DBAlbumFileInfo::dtSyncAnchorOnPc, &DBAlbumFileInfo::dtSyncAnchorOnDevice,
      &DBAlbumFileInfo::dtSyncAnchorOn3rd}},
};
// SidesToRecord and SidesToRow both walk these tables, so a per-side column added here is carried
// in both directions at once.
constexpr SideColumns<LONG> kNumberColumns[] = {
    {&FileRecord::alChangeFlag,
     {&DBAlbumFileInfo::enChangeFlagOnPc, &DBAlbumFileInfo::enChangeFlagOnDevice,
      &DBAlbumFileInfo::enChangeFlagOn3rd}},
    {&FileRecord::alTraversed,
     {&DBAlbumFileInfo::bTraversedFlagOnPc, &DBAlbumFileInfo::bTraversedFlagOnDevice,
      &DBAlbumFileInfo::bTraversedFlagOn3rd}},
    {&FileRecord::alRepeatNum,
     {&DBAlbumFileInfo::lRepeatNumOnPc, &DBAlbumFileInfo::lRepeatNumOnDevice,
      &DBAlbumFileInfo::lRepeatNumOn3rd}},
    {&FileRecord::alLastNum,
     {&DBAlbumFileInfo::lLastNumOnPc, &DBAlbumFileInfo::lLastNumOnDevice,
      &DBAlbumFileInfo::lLastNumOn3rd}},
};

template <class T, std::size_t N>
void SidesToRecord(const SideColumns<T> (&columns)[N], const DBAlbumFileInfo& row,
                   FileRecord& record)
{
    for (const SideColumns<T>& column : columns)
    {
        for (int side = 0; side < kSideCount; ++side)
        {
            (record.*column.record)[side] = row.*column.row[side];
        }
    }
}

template <class T, std::size_t N>
void SidesToRow(const SideColumns<T> (&columns)[N], const FileRecord& record, DBAlbumFileInfo& row)
{
    for (const SideColumns<T>& column : columns)
    {
        for (int side = 0; side < kSideCount; ++side)
        {
            row.*column.row[side] = (record.*column.record)[side];
        }
    }
}

void RowToRecord(const DBAlbumFileInfo& row, FileRecord& record)
{
    record.strFileID = Text(row.bstrFileID);
    record.strAlbumID = Text(row.bstrAlbumID);
    // Only the PC name is kept. ReadRows notes the rows whose other names differ, because the
    // record can no longer show it.
    record.strName = Text(row.bstrNameOnPc);
    record.astrObjectId = {Text(row.bstrObjectIdOnPc), Text(row.bstrObjectIdOnDevice),
                           Text(row.bstrObjectIdOn3rd)};
    SidesToRecord(kDateColumns, row, record);
    SidesToRecord(kNumberColumns, row, record);
    record.lSynced = row.bSynced;
    // The record's lItemID is kept in the lAddtionalInsertTimes column; RowOfRecord writes it back
    // to the same place.
    record.lItemID = row.lAddtionalInsertTimes;
    record.lForbidden = row.bForbiddenFlag;
}

// A record keeps one name; a row read may hold others on the other sides.
bool SameNames(const DBAlbumFileInfo& row)
{
    return TextOf(row.bstrNameOnDevice) == TextOf(row.bstrNameOnPc) &&
           TextOf(row.bstrNameOn3rd) == TextOf(row.bstrNameOnPc);
}

// The row of a record; its texts live in the Bstr members.
struct RowOfRecord
{
    // The row only points at the texts held by the Bstr members, so this object has to outlive
    // each call that is given the row. The file id is left out: callers pass the key separately.
    explicit RowOfRecord(const FileRecord& r)
        : album(r.strAlbumID), name(r.strName), pc(r.astrObjectId[0]), device(r.astrObjectId[1]),
          third(r.astrObjectId[2])
    {
        row.bstrAlbumID = album.Get();
        // One text serves all three sides, so writing a full row makes its names equal.
        row.bstrNameOnPc = row.bstrNameOnDevice = row.bstrNameOn3rd = name.Get();
        row.bstrObjectIdOnPc = pc.Get();
        row.bstrObjectIdOnDevice = device.Get();
        row.bstrObjectIdOn3rd = third.Get();
        SidesToRow(kDateColumns, r, row);
        SidesToRow(kNumberColumns, r, row);
        row.bSynced = r.lSynced;
        row.lAddtionalInsertTimes = r.lItemID;
        row.bForbiddenFlag = r.lForbidden;
    }
    Bstr album, name, pc, device, third;
    DBAlbumFileInfo row{};
};
} // namespace

// Album "12" gives [tFile].AlbumID = '12', while an id with a letter or a quote in it is replaced
// by -1 and never reaches the condition.
std::u16string AlbumFileCondition(const std::u16string& albumId)
{
    // An album id that is not a number names no row.
    return u"[tFile].AlbumID = '" + (IsNumber(albumId) ? albumId : std::u16string(u"-1")) + u"'";
}

// ---- Rows by file ----

void CRowsByFile::Assign(RowList rows, std::set<std::u16string> namesApart)
{
    // Has to come before the next line, as Clear also empties m_namesApart.
    Clear();
    m_namesApart = std::move(namesApart);
    for (auto& index : m_byObject)
    {
        index.reserve(rows.size());
    }
    for (auto& row : rows)
    {
        FileRecord* record = row.get();
        // If two rows have the same file id the first one stays. The second is not indexed, since
        // its record is gone once the emplace is refused.
        if (m_rows.emplace(record->strFileID, std::move(row)).second)
        {
            Index(record);
        }
    }
}

void CRowsByFile::Clear()
{
    // The object indexes hold plain pointers to the records owned by m_rows, so the two are
    // emptied together.
    m_rows.clear();
    m_namesApart.clear();
    for (auto& index : m_byObject)
    {
        index.clear();
    }
}

// Takes over a record that has just been written, new or known. The object indexes are rebuilt for
// it only if one of its object ids changed; a record without a file id is ignored.
void CRowsByFile::Update(const FileRecord& record)
{
    if (record.strFileID.empty())
    {
        return;
    }
    // The write gave the row one name on every side.
    m_namesApart.erase(record.strFileID);
    // For an id not seen before this creates an empty slot, which the code below fills with a new
    // record.
    auto& slot = m_rows[record.strFileID];
    if (slot && slot->astrObjectId == record.astrObjectId)
    {
        // Same files, same keys: most answers change only times and marks.
        *slot = record;
        // The assignment copied the caller's pStored too; the copy kept here holds none.
        slot->pStored.reset();
        return;
    }
    if (slot)
    {
        // Must run before the slot is overwritten: Unindex finds the entries through the old
        // object ids, and would leave them behind under their old keys if it saw the new ones.
        Unindex(slot.get());
        *slot = record;
    }
    else
    {
        slot = std::make_unique<FileRecord>(record);
    }
    slot->pStored.reset();
    Index(slot.get());
}

// Returns null for a row whose names differ between the sides, even though it is known. With "a"
// on the PC and "b" on the device the record says only "a", so comparing against it would find no
// change and leave "b" in the database. ModifyRow writes the full row in that case.
const FileRecord* CRowsByFile::Stored(const std::u16string& fileId) const
{
    const auto found = m_rows.find(fileId);
    return found == m_rows.end() || m_namesApart.contains(fileId) ? nullptr : found->second.get();
}

void CRowsByFile::Remove(const std::u16string& fileId)
{
    m_namesApart.erase(fileId);
    auto found = m_rows.find(fileId);
    if (found != m_rows.end())
    {
        Unindex(found->second.get());
        m_rows.erase(found);
    }
}

// Finds the rows naming an object on one side, without regard to case, in the order they were
// indexed. The pointers lead into the index and hold only until a row is removed or the index is
// cleared. An empty object finds nothing, as empty ids are not indexed.
std::vector<const FileRecord*> CRowsByFile::Naming(int side, std::u16string_view object) const
{
    std::vector<const FileRecord*> rows;
    if (object.empty())
    {
        return rows;
    }
    const auto [first, last] = m_byObject[side].equal_range(platform::base::FoldCase(object));
    std::vector<Indexed> found;
    for (auto it = first; it != last; ++it)
    {
        found.push_back(it->second);
    }
    // The order within equal keys is not relied on; the numbers given by Index decide, so a caller
    // that takes the first match gets the same row each time.
    std::sort(found.begin(), found.end(),
              [](const Indexed& a, const Indexed& b) { return a.order < b.order; });
    for (const Indexed& entry : found)
    {
        rows.push_back(entry.record);
    }
    return rows;
}

void CRowsByFile::Index(FileRecord* record)
{
    for (int side = 0; side < kSideCount; ++side)
    {
        if (!record->astrObjectId[side].empty())
        {
            // The number keeps growing, so a row that is indexed again after its object ids
            // changed comes behind the others with the same key.
            m_byObject[side].emplace(platform::base::FoldCase(record->astrObjectId[side]),
                                     Indexed{record, m_nextOrder++});
        }
    }
}

void CRowsByFile::Unindex(FileRecord* record)
{
    for (int side = 0; side < kSideCount; ++side)
    {
        const auto [first, last] =
            m_byObject[side].equal_range(platform::base::FoldCase(record->astrObjectId[side]));
        for (auto it = first; it != last;)
        {
            // Several rows can name the same object, so only the entry pointing to this very
            // record goes. erase returns the next iterator, which keeps the walk valid.
            it = it->second.record == record ? m_byObject[side].erase(it) : std::next(it);
        }
    }
}

// ---- Opening and closing ----

std::int32_t CRowStore::Open(const std::u16string& user, const std::u16string& password,
                             const std::u16string& path, const std::u16string& profileId,
                             LONG profileNumber)
{
    // A failed Open leaves in place whatever it had set up so far. The two open flags tell Close
    // which handles it still has to close.
    std::lock_guard guard(m_lock);
    m_strProfileID = profileId;
    m_lProfileNumber = profileNumber;
    Bstr bstrUser(user), bstrPassword(password), bstrPath(path), profile(profileId);
    if (platform::com::CoCreateInstance(CLSID_MMManagement, nullptr, kClassContext,
                                        IMMManagement::iid, m_pManagement.ReceiveVoid()) != S_OK ||
        m_pManagement->OpenMMDatabase(bstrUser.Get(), bstrPassword.Get(), bstrPath.Get()) != S_OK)
    {
        return DAERR_TIDEWELL_DBFAILED;
    }
    m_bManagementOpen = true;
    GUID album = IAlbum::iid;
    GUID file = IAlbumFile::iid;
    // The profile is selected before the album objects are asked for, and both objects then get
    // the same profile id. A missing pointer counts as failure even when the call returned S_OK.
    if (m_pManagement->SelectProfile(profile.Get()) != S_OK ||
        m_pManagement->GetAccessInterface(&album, m_pAlbum.ReceiveVoid()) != S_OK ||
        m_pManagement->GetAccessInterface(&file, m_pAlbumFile.ReceiveVoid()) != S_OK || !m_pAlbum ||
        !m_pAlbumFile || m_pAlbum->SetProfileID(profile.Get()) != S_OK ||
        m_pAlbumFile->SetProfileID(profile.Get()) != S_OK)
    {
        DA_WriteLog(0, u"Tidewell: the album database's objects cannot be set up.");
        return DAERR_TIDEWELL_DBFAILED;
    }
    if (platform::com::CoCreateInstance(CLSID_CratewareAccess, nullptr, kClassContext,
                                        ICratewareAccess::iid, m_pAccess.ReceiveVoid()) != S_OK ||
        m_pAccess->OpenMMDatabase(bstrUser.Get(), bstrPassword.Get(), bstrPath.Get()) != S_OK)
    {
        DA_WriteLog(0, u"Tidewell: the album database's file has no second handle.");
        return DAERR_TIDEWELL_DBFAILED;
    }
    m_bAccessOpen = true;
    // A sync's batches write thousands of rows; folding the log back into
    // the file after every 1,000 pages costs a sync of the disk each time
    // and copies the same index pages again and again, so this handle lets
    // the log grow further before it does.
    Bstr checkpoint(std::u16string(u"PRAGMA wal_autocheckpoint = 8192;"));
    // The answer is ignored on purpose: without this setting the writes are slower, but they still
    // work.
    static_cast<void>(m_pAccess->ExecuteSQL(checkpoint.Get(), nullptr));
    // Both objects get the handle that RunStatement uses for BEGIN, COMMIT and ROLLBACK, so the
    // rows they write belong to the batch opened there.
    if (m_pAlbum->SetCratewareAccess(m_pAccess.Get()) != S_OK ||
        m_pAlbumFile->SetCratewareAccess(m_pAccess.Get()) != S_OK)
    {
        return DAERR_TIDEWELL_DBFAILED;
    }
    return 0;
}

void CRowStore::Close()
{
    std::lock_guard guard(m_lock);
    // Works after a partly failed Open and when called twice: only handles marked open are closed,
    // and the flags are cleared before the pointers are released.
    if (m_bAccessOpen && m_pAccess->CloseMMDatabase() != S_OK)
    {
        DA_WriteLog(0, u"Tidewell: the album database's file did not close.");
    }
    if (m_bManagementOpen && m_pManagement->CloseMMDatabase() != S_OK)
    {
        DA_WriteLog(0, u"Tidewell: the album database did not close.");
    }
    m_bAccessOpen = m_bManagementOpen = false;
    m_pAlbum.Reset();
    m_pAlbumFile.Reset();
    m_pAccess.Reset();
    m_pManagement.Reset();
}

// ---- Album-file rows ----

std::int32_t CRowStore::QueryRows(const std::u16string& condition, RowList& rows)
{
    return ReadRows(condition, rows, nullptr);
}

// Appends to rows without clearing them. When namesApart is given, it collects the ids of rows
// whose names differ between the sides.
std::int32_t CRowStore::ReadRows(const std::u16string& condition, RowList& rows,
                                 std::set<std::u16string>* namesApart)
{
    std::lock_guard guard(m_lock);
    Bstr sql(condition);
    ULONG count = 0;
    SAFEARRAY* array = nullptr;
    if (m_pAlbumFile->GetDBAlbumFileInfos(sql.Get(), &count, &array) != S_OK)
    {
        return DAERR_TIDEWELL_QUERYFAILED;
    }
    const auto* records = array ? static_cast<const DBAlbumFileInfo*>(array->pvData) : nullptr;
    rows.reserve(rows.size() + count);
    for (ULONG i = 0; records != nullptr && i < count; ++i)
    {
        auto record = std::make_unique<FileRecord>();
        RowToRecord(records[i], *record);
        if (namesApart && !SameNames(records[i]))
        {
            namesApart->insert(record->strFileID);
        }
        rows.push_back(std::move(record));
    }
    platform::com::SafeArrayDestroy(array);
    // No rows is reported as DAERR_TIDEWELL_NOTFOUND, so a caller for whom an empty result is fine
    // has to let that code pass, as RowsByFile and CheckVersion do.
    return count == 0 ? DAERR_TIDEWELL_NOTFOUND : 0;
}

std::int32_t CRowStore::AlbumFileRows(const std::u16string& albumId, RowList& rows)
{
    return QueryRows(AlbumFileCondition(albumId), rows);
}

std::int32_t CRowStore::StoredRow(const std::u16string& fileId, FileRecord* row)
{
    // An id that is not a number is answered without asking the database, which keeps other text
    // out of the condition.
    if (!IsNumber(fileId))
    {
        return DAERR_TIDEWELL_NOTFOUND;
    }
    RowList stored;
    const std::int32_t result = QueryRows(u"[tFile].FileID = '" + fileId + u"'", stored);
    if (result == 0)
    {
        *row = std::move(*stored.front());
    }
    return result;
}

void CRowStore::BeginWrite()
{
    // The transaction starts with the first write, not with the batch, so a batch that only reads
    // never takes the write lock. Outside a batch this does nothing and each write stands alone.
    if (m_nBatchDepth > 0 && !m_bBatchBegun)
    {
        m_bBatchBegun = true;
        // The write lock is taken at once, so a writer of another process
        // makes the batch wait, not fail halfway.
        m_bBatchFailed = RunStatement(u"BEGIN IMMEDIATE;") != S_OK;
    }
}

// Turns a result into an error code and remembers the failure for the batch. One failed write is
// enough for CommitOuter to undo the whole batch; anything but S_OK counts as failed.
std::int32_t CRowStore::Written(HRESULT hr)
{
    if (hr != S_OK && m_nBatchDepth > 0)
    {
        m_bBatchFailed = true;
    }
    return HRESULT2DAERR(hr);
}

std::int32_t CRowStore::AddRow(FileRecord& record)
{
    std::lock_guard guard(m_lock);
    BeginWrite();
    RowOfRecord row(record);
    Bstr id;
    const HRESULT hr = m_pAlbumFile->AddDBAlbumFileInfo(&row.row, id.Receive());
    if (hr == S_OK)
    {
        // The database gives out the id, and the caller's record receives it. If the index is not
        // loaded yet nothing is added to it, as the later load reads this row too.
        record.strFileID = std::u16string(id.View());
        if (m_bRowsByFileLoaded)
        {
            m_rowsByFile.Update(record);
        }
    }
    return Written(hr);
}

std::int32_t CRowStore::ModifyRow(const FileRecord& record)
{
    std::lock_guard guard(m_lock);
    BeginWrite();
    RowOfRecord row(record);
    // With a trusted stored copy only the changed columns are written; otherwise the full row goes
    // out. The pointer leads into the index, so it must not be used after the Update below, which
    // overwrites that record.
    const FileRecord* stored =
        m_bRowsByFileLoaded ? m_rowsByFile.Stored(record.strFileID) : nullptr;
    const HRESULT hr =
        stored ? WriteChangedColumns(row.row, *stored, record.strFileID)
               : m_pAlbumFile->ModifyDBAlbumFileInfoByID(Bstr(record.strFileID).Get(), &row.row);
    if (hr == S_OK && m_bRowsByFileLoaded)
    {
        m_rowsByFile.Update(record);
    }
    return Written(hr);
}

HRESULT CRowStore::WriteChangedColumns(const DBAlbumFileInfo& row, const FileRecord& stored,
                                       const std::u16string& fileId)
{
    // Both records are turned into rows the same way, so the comparison runs column by column on
    // the stored form. If only one sync time moved, the statement sets that single column.
    const RowOfRecord before(stored);
    std::vector<tablegen::TableColumn> changed;
    changed.reserve(kFileWrittenColumns.size());
    for (const tablegen::TableColumn& column : kFileWrittenColumns)
    {
        if (!SameColumnValue(&row, &before.row, column))
        {
            changed.push_back(column);
        }
    }
    // Nothing to write counts as success; an update without columns would not be a valid
    // statement.
    if (changed.empty())
    {
        return S_OK;
    }
    return RunStatement(RowUpdateStatement(u"tFile", &row, changed, u"FileID", fileId));
}

std::int32_t CRowStore::DeleteRow(const std::u16string& fileId)
{
    // A record that was never stored has no id, so there is nothing to delete and that is no
    // error.
    if (fileId.empty())
    {
        return 0;
    }
    std::lock_guard guard(m_lock);
    BeginWrite();
    Bstr id(fileId);
    const HRESULT hr = m_pAlbumFile->DeleteDBAlbumFileInfoByID(id.Get());
    if (hr == S_OK && m_bRowsByFileLoaded)
    {
        m_rowsByFile.Remove(fileId);
    }
    return Written(hr) == 0 ? 0 : DAERR_TIDEWELL_FAILED;
}

// Loads the index on first use and returns it. It takes no lock itself: RowsNaming holds the lock
// while it uses the result.
CRowsByFile& CRowStore::RowsByFile()
{
    if (!m_bRowsByFileLoaded)
    {
        // Every row; the statement names no path or id.
        RowList rows;
        std::set<std::u16string> namesApart;
        const std::int32_t result = ReadRows(u"[tFile].FileID != ''", rows, &namesApart);
        // An empty table gives DAERR_TIDEWELL_NOTFOUND, which is an ordinary empty index.
        if (result != 0 && result != DAERR_TIDEWELL_NOTFOUND)
        {
            DA_WriteLog(0, u"Tidewell: the album-file rows cannot be read (%x).", result);
        }
        m_rowsByFile.Assign(std::move(rows), std::move(namesApart));
        m_bRowsByFileLoaded = true;
    }
    return m_rowsByFile;
}

std::vector<FileRecord> CRowStore::RowsNaming(int side, std::u16string_view object)
{
    std::lock_guard guard(m_lock);
    std::vector<FileRecord> rows;
    for (const FileRecord* row : RowsByFile().Naming(side, object))
    {
        // The rows are copied so that the caller can keep them after the lock is released, while
        // other writes change the index.
        rows.push_back(*row);
    }
    return rows;
}

void CRowStore::ForgetRowsByFile()
{
    std::lock_guard guard(m_lock);
    m_rowsByFile.Clear();
    m_bRowsByFileLoaded = false;
}

void CRowStore::ForgetCaches()
{
    // Takes no lock: it runs from the end of a batch or burst, where the lock is already held.
    m_rowsByFile.Clear();
    m_bRowsByFileLoaded = false;
    m_albumRows.clear();
}

// ---- Batches ----

HRESULT CRowStore::RunStatement(std::u16string_view sql)
{
    Bstr statement(sql);
    return m_pAccess ? m_pAccess->ExecuteSQL(statement.Get(), nullptr) : E_POINTER;
}

// The batch holds the store's lock for its whole life, so other threads wait until it is over.
// Writes inside it lock again on the same thread, which m_lock has to allow.
CRowStore::CBatch::CBatch(CRowStore& store) : m_store(store), m_guard(store.m_lock)
{
    // Only the batch that raises the depth from 0 is the outer one. During a burst the depth is
    // already 1, so a batch started then is an inner one and leaves the commit to the burst.
    m_bOuter = m_store.m_nBatchDepth++ == 0;
    if (m_bOuter)
    {
        m_store.m_bBatchBegun = m_store.m_bBatchFailed = false;
    }
}

CRowStore::CBatch::~CBatch()
{
    // An outer batch that ends without Commit, by an early return for example, is rolled back if a
    // write had begun it. An inner batch undoes nothing itself; its writes share the fate of the
    // outer one.
    if (!m_bEnded && m_bOuter && m_store.m_bBatchBegun)
    {
        if (m_store.RunStatement(u"ROLLBACK;") != S_OK)
        {
            DA_WriteLog(0, u"Tidewell: a batch of rows was not undone.");
        }
        m_store.ForgetCaches();
    }
    if (m_bOuter)
    {
        m_store.m_bBatchBegun = false;
    }
    --m_store.m_nBatchDepth;
}

std::int32_t CRowStore::CBatch::Commit()
{
    if (!m_bOuter)
    {
        // An inner batch commits nothing. It only reports whether a write has failed so far, and
        // the outer commit can still fail later.
        return m_store.m_bBatchFailed ? DAERR_TIDEWELL_QUERYFAILED : 0;
    }
    // Set even if the commit fails, because CommitOuter does its own rollback and the destructor
    // must not send a second one.
    m_bEnded = true;
    return m_store.CommitOuter();
}

std::int32_t CRowStore::CommitOuter()
{
    if (!m_bBatchBegun)
    {
        return 0;
    }
    // After a failed write COMMIT is not even tried. A COMMIT that fails itself also ends in the
    // rollback below.
    if (!m_bBatchFailed && RunStatement(u"COMMIT;") == S_OK)
    {
        return 0;
    }
    DA_WriteLog(0, u"Tidewell: a batch of rows failed and is undone.");
    if (RunStatement(u"ROLLBACK;") != S_OK)
    {
        DA_WriteLog(0, u"Tidewell: no batch of rows was open to undo.");
    }
    // The caches were changed along with each write and now show rows the rollback took back, so
    // they are read anew when next needed.
    ForgetCaches();
    m_bBatchFailed = false;
    return DAERR_TIDEWELL_QUERYFAILED;
}

// A burst is a batch that spans separate calls: it raises the depth but keeps the lock only for a
// moment, so writes from other callers join it between calls. A second call during a burst changes
// nothing.
void CRowStore::BeginBurst()
{
    std::lock_guard guard(m_lock);
    if (m_bBurst)
    {
        return;
    }
    m_bBurst = true;
    if (m_nBatchDepth++ == 0)
    {
        m_bBatchBegun = m_bBatchFailed = false;
    }
}

std::int32_t CRowStore::EndBurst()
{
    std::lock_guard guard(m_lock);
    if (!m_bBurst)
    {
        return 0;
    }
    m_bBurst = false;
    // If the burst began inside a batch, the depth is still above 0 here and that batch commits
    // the writes. The 0 returned then says nothing about their success.
    if (--m_nBatchDepth > 0)
    {
        return 0; // it joined a batch, which ends it
    }
    const std::int32_t committed = CommitOuter();
    m_bBatchBegun = false;
    return committed;
}

bool CRowStore::InBurst()
{
    std::lock_guard guard(m_lock);
    return m_bBurst;
}

// Tells during a burst that a write or its BEGIN has failed, so a caller can know before EndBurst
// that the burst will be undone.
bool CRowStore::BurstFailed()
{
    std::lock_guard guard(m_lock);
    return m_bBurst && m_bBatchFailed;
}

// ---- Album rows ----

std::int32_t CRowStore::LoadAlbumRows(std::int32_t type)
{
    // One query fills the caches of all three library kinds of this type, 0, 6 and 7, and the flag
    // of this one speaks for them all.
    AlbumRowCache& cache = m_albumRows[type];
    if (cache.bLoaded)
    {
        return 0;
    }
    const auto loaded = [&]
    {
        cache.bLoaded = m_albumRows[RowCacheKey(type, 6)].bLoaded =
            m_albumRows[RowCacheKey(type, 7)].bLoaded = true;
    };
    // Without a valid profile number there are no rows to ask for; the empty caches count as
    // loaded and lookups find nothing.
    if (m_lProfileNumber < 0)
    {
        loaded();
        return 0;
    }
    Bstr sql(platform::base::Format(u"[tAlbum].ProfileID = '%d' and [tAlbum].Type = '%d' ",
                                    static_cast<int>(m_lProfileNumber), type));
    AlbumRowArray rows;
    if (m_pAlbum->GetAlbumByPath(sql.Get(), nullptr, &rows.count, &rows.array) != S_OK)
    {
        return DAERR_TIDEWELL_QUERYFAILED;
    }
    // In row order, so the last of equal paths wins.
    for (ULONG i = 0; i < rows.count; ++i)
    {
        const DBAlbumInfo& row = rows.Rows()[i];
        const std::u16string_view filter = TextOf(row.bstrFilter);
        // The row's filter text decides which cache it goes to, so the same path can belong to one
        // album per library kind.
        const std::int32_t libraryKind = platform::base::EqualsNoCase(filter, u"iTunes") ? 6
                                         : platform::base::EqualsNoCase(filter, u"WMP")  ? 7
                                                                                         : 0;
        RememberAlbumRow(type, libraryKind, row, Text(row.bstrAlbumID));
    }
    // Reached only after a successful query, so after a failure the next lookup tries again.
    loaded();
    return 0;
}

// Device paths come with either slash: "Music/Rock" and "music\Rock" give the same key. Storing
// and looking up must both go through here.
std::u16string DevicePathKey(std::u16string_view path)
{
    std::u16string key = platform::base::FoldCase(path);
    std::replace(key.begin(), key.end(), u'/', u'\\');
    return key;
}

void CRowStore::RememberAlbumRow(std::int32_t type, std::int32_t libraryKind,
                                 const DBAlbumInfo& row, const std::u16string& albumId)
{
    AlbumRowCache& cache = m_albumRows[RowCacheKey(type, libraryKind)];
    cache.byPc[platform::base::FoldCase(TextOf(row.bstrPathOnPc))] = albumId;
    cache.byDevice[DevicePathKey(TextOf(row.bstrPathOnDevice))] = albumId;
    cache.by3rd[platform::base::FoldCase(TextOf(row.bstrPathOn3rd))] = albumId;
}

std::int32_t CRowStore::FindAlbumRow(std::int32_t type, std::int32_t libraryKind, int side,
                                     const std::u16string& path, std::u16string* albumId)
{
    std::lock_guard guard(m_lock);
    const std::int32_t loaded = LoadAlbumRows(type);
    if (loaded != 0)
    {
        return loaded;
    }
    const AlbumRowCache& cache = m_albumRows[RowCacheKey(type, libraryKind)];
    const auto& paths = side == enumSide_Pc       ? cache.byPc
                        : side == enumSide_Device ? cache.byDevice
                                                  : cache.by3rd;
    // The key has to be built as RememberAlbumRow built it: slashes are evened out for the device
    // side only.
    const auto found =
        paths.find(side == enumSide_Device ? DevicePathKey(path) : platform::base::FoldCase(path));
    if (found == paths.end())
    {
        return DAERR_TIDEWELL_NOTFOUND;
    }
    *albumId = found->second;
    return 0;
}

std::int32_t CRowStore::AddAlbumRow(DBAlbumInfo& row, std::int32_t libraryKind,
                                    std::u16string* albumId)
{
    std::lock_guard guard(m_lock);
    BeginWrite();
    Bstr id;
    const HRESULT hr = m_pAlbum->AddAlbum(&row, id.Receive());
    if (hr == S_OK)
    {
        *albumId = std::u16string(id.View());
        // The new row can be found at once. If the type is not loaded yet its flag stays unset,
        // and the later load reads this row again with the others.
        RememberAlbumRow(row.enType, libraryKind, row, *albumId);
    }
    return Written(hr);
}

std::int32_t CRowStore::ModifyAlbumRow(const std::u16string& albumId, DBAlbumInfo& row)
{
    std::lock_guard guard(m_lock);
    BeginWrite();
    Bstr id(albumId);
    return Written(m_pAlbum->ModifyAlbum(id.Get(), &row));
}

// Deletes an album together with its file rows. The batch makes both deletions stand or fall
// together, and an id that is not a number is refused before anything changes.
std::int32_t CRowStore::DeleteAlbumRows(const std::u16string& albumId)
{
    if (!IsNumber(albumId))
    {
        return DAERR_TIDEWELL_FAILED;
    }
    CBatch batch(*this);
    for (auto& [type, cache] : m_albumRows)
    {
        for (auto* paths : {&cache.byPc, &cache.byDevice, &cache.by3rd})
        {
            // The caches are keyed by path, so each one is searched for entries leading to this
            // id. If the batch is undone they are dropped and read again.
            std::erase_if(*paths, [&](const auto& entry) { return entry.second == albumId; });
        }
    }
    BeginWrite();
    Bstr id(albumId);
    const std::int32_t files = Written(m_pAlbumFile->DeleteDBAlbumFileInfoByAlbumID(id.Get()));
    const std::int32_t album = Written(m_pAlbum->DeleteAlbum(id.Get()));
    if (m_bRowsByFileLoaded)
    {
        // The index is keyed by file and object, not by album, so it is dropped as a whole instead
        // of searching it for the album's rows.
        ForgetRowsByFile();
    }
    const std::int32_t committed = batch.Commit();
    // The first error wins. If the file rows fail but the album row is deleted, the caller gets
    // the file error, and the deletion is undone with the batch.
    return files != 0 ? files : album != 0 ? album : committed;
}

// Reads the rows from the database each time, past the path caches, and appends them to the list.
// Without a valid profile number the list stays as it is and the call succeeds.
std::int32_t CRowStore::AlbumRowsOf(std::int32_t type, std::vector<AlbumRowPaths>& rows)
{
    std::lock_guard guard(m_lock);
    if (m_lProfileNumber < 0)
    {
        return 0;
    }
    Bstr sql(platform::base::Format(u"[tAlbum].ProfileID = '%d' and [tAlbum].Type = '%d' ",
                                    static_cast<int>(m_lProfileNumber), type));
    AlbumRowArray found;
    if (m_pAlbum->GetAlbumByPath(sql.Get(), nullptr, &found.count, &found.array) != S_OK)
    {
        return DAERR_TIDEWELL_QUERYFAILED;
    }
    for (ULONG i = 0; i < found.count; ++i)
    {
        const DBAlbumInfo& row = found.Rows()[i];
        rows.push_back({Text(row.bstrAlbumID), Text(row.bstrPathOnPc), Text(row.bstrPathOnDevice)});
    }
    return 0;
}

void CRowStore::CheckVersion()
{
    std::lock_guard guard(m_lock);
    // The version is kept in an album row of its own, marked by 999 as profile and type, with the
    // version text in its filter column.
    Bstr condition(u"[tAlbum].ProfileID = '999' and [tAlbum].Name = 'VersionControl' and "
                   u"[tAlbum].Type= '999'");
    AlbumRowArray rows;
    if (m_pAlbum->GetAlbumByPath(condition.Get(), nullptr, &rows.count, &rows.array) != S_OK)
    {
        return;
    }
    // If there are several such rows the last one counts. The pointer leads into the array, which
    // has to live until ModifyAlbum below has used the row's id.
    const DBAlbumInfo* version = rows.count ? &rows.Rows()[rows.count - 1] : nullptr;
    if (version != nullptr && VersionIsCurrent(TextOf(version->bstrFilter)))
    {
        return;
    }
    // Older names kept their extension: cut it where the object id ends
    // with the name's file part. The rows and the version row that says so
    // are written together.
    CBatch batch(*this);
    RowList files;
    const std::int32_t read =
        QueryRows(u"[tFile].NameOnPc !='' or [tFile].NameOnDevice !='' ", files);
    if (read != 0 && read != DAERR_TIDEWELL_NOTFOUND)
    {
        DA_WriteLog(0, u"CDBUpdate:UpdateTable: the rows cannot be read (%x).", read);
        // Nothing has been written yet, so the batch ends without a transaction and the version
        // stays old.
        return;
    }
    for (auto& file : files)
    {
        const std::u16string name = platform::base::ToLower(file->strName);
        const std::size_t slash = name.find_last_of(u"\\/");
        const std::u16string part = slash == std::u16string::npos ? name : name.substr(slash + 1);
        // The position is found in the lowered name but used to cut the original one, so ToLower
        // must keep the length. The dot has to come after the last slash, or a folder's dot would
        // be taken for the extension.
        const std::size_t dot = name.rfind(u'.');
        for (int side : {enumSide_Pc, enumSide_Device})
        {
            // Name "Rock\Song.mp3" has the part "song.mp3"; object "D:\Music\Song.mp3" ends with
            // it, so the name becomes "Rock\Song". Name "Dr. No" with object "Dr. No.mp3" stays,
            // as the object does not end with "dr. no": its dot starts no extension.
            const std::u16string object = platform::base::ToLower(file->astrObjectId[side]);
            if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash) &&
                object.size() >= part.size() && object.ends_with(part))
            {
                file->strName = file->strName.substr(0, dot);
                // A failed row does not stop the loop, but it marks the batch as failed, so the
                // commit below undoes all cuts and the version row too.
                if (ModifyRow(*file) != 0)
                {
                    DA_WriteLog(0, u"CDBUpdate:UpdateTable: row %s is not written.",
                                file->strFileID.c_str());
                }
                // One matching side is enough; going on would cut and write the same row again for
                // the device.
                break;
            }
        }
    }
    Bstr profile(u"999"), name(u"VersionControl"), empty(u""), filter(u"1.2");
    DBAlbumInfo row{};
    row.bstrProfileID = profile.Get();
    row.bstrName = name.Get();
    row.bstrPathOnPc = row.bstrPathOnDevice = row.bstrPathOn3rd = empty.Get();
    row.bstrLocationOnPc = row.bstrLocationOnDevice = row.bstrLocationOn3rd = empty.Get();
    row.bstrFilter = filter.Get();
    row.enType = 999;
    row.dtSyncAnchor = GetCurrentDate();
    Bstr id;
    // Migrated: the row says so, so the next Create does not migrate again.
    const std::int32_t marked =
        Written(version == nullptr ? m_pAlbum->AddAlbum(&row, id.Receive())
                                   : m_pAlbum->ModifyAlbum(version->bstrAlbumID, &row));
    // If the version row failed, Commit is not called and the batch's destructor rolls back.
    // Either way the old version remains, and the next check starts the migration over.
    if (marked != 0 || batch.Commit() != 0)
    {
        DA_WriteLog(0, u"CDBUpdate:UpdateTable: the names stay as they were (%x).", marked);
    }
}
