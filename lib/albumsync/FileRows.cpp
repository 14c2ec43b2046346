// The album-file rows as file records. Conditions hold only numbers the
// engine formats itself; the values of a written row are quoted by the
// database server.

#include "lib/albumsync/Tidewell.h"
#include "lib/common/PimValueForms.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"

using platform::com::Bstr;

namespace
{
// Copies the characters, so a record stays valid after the array its row came from is destroyed.
std::u16string Text(BSTR text)
{
    return std::u16string(TextOf(text));
}

// The per-side columns of a row beside the record's arrays of them.
template <class T>
struct SideColumns
{
    // Points to a whole array in the record, while the other member points to three separate
    // columns of the row.
    std::array<T, kSideCount> FileRecord::*record;
    std::array<T DBAlbumFileInfo::*, kSideCount> row;
};
// The columns must stand in AlbumSide order: PC, device, third. All three have the same type, so a
// swapped pair would compile and store one side's dates under another.
constexpr SideColumns<DATE> kDateColumns[] = {
    {&FileRecord::adLastModified,
     {&DBAlbumFileInfo::dtFileLastModifiedOnPc, &DBAlbumFileInfo::dtFileLastModifiedOnDevice,
      &DBAlbumFileInfo::dtFileLastModifiedOn3rd}},
    {&FileRecord::adSyncAnchor,
     {&DBAlbumFileInfo::dtSyncAnchorOnPc, &DBAlbumFileInfo::dtSyncAnchorOnDevice,
      &DBAlbumFileInfo::dtSyncAnchorOn3rd}},
};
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

// For alChangeFlag and side 1, this copies enChangeFlagOnDevice into alChangeFlag[1].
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

// Uses the same tables in the opposite direction, so a column added to a table is both read and
// written.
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
    // Only the PC name is read, since RowOfRecord writes one name to all three name columns.
    record.strName = Text(row.bstrNameOnPc);
    record.astrObjectId = {Text(row.bstrObjectIdOnPc), Text(row.bstrObjectIdOnDevice),
                           Text(row.bstrObjectIdOn3rd)};
    SidesToRecord(kDateColumns, row, record);
    SidesToRecord(kNumberColumns, row, record);
    record.lSynced = row.bSynced;
    // The record's lItemID is kept in this column, and RowOfRecord must write it back to the same
    // one.
    record.lItemID = row.lAddtionalInsertTimes;
    record.lForbidden = row.bForbiddenFlag;
}

// The row of a record; its texts live in the Bstr members.
struct RowOfRecord
{
    // The row borrows raw pointers from the Bstr members, so this object must live until the
    // database call returns. bstrFileID stays null; callers that address an existing row pass its
    // ID separately.
    explicit RowOfRecord(const FileRecord& r)
        : album(r.strAlbumID), name(r.strName), pc(r.astrObjectId[0]), device(r.astrObjectId[1]),
          third(r.astrObjectId[2])
    {
        row.bstrAlbumID = album.Get();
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

// Appends to rows without clearing them, so the caller empties the list first if it wants only
// this result. No match is reported as DAERR_TIDEWELL_NOTFOUND, distinct from a failed query.
std::int32_t CTidewell::QueryRows(const std::u16string& condition,
                                  std::vector<std::unique_ptr<FileRecord>>& rows)
{
    Bstr sql(condition);
    ULONG count = 0;
    SAFEARRAY* array = nullptr;
    // Only S_OK counts as success; another success code such as S_FALSE is also treated as a
    // failed query.
    if (m_pAlbumFile->GetDBAlbumFileInfos(sql.Get(), &count, &array) != S_OK)
    {
        return DAERR_TIDEWELL_QUERYFAILED;
    }
    const auto* records = array ? static_cast<const DBAlbumFileInfo*>(array->pvData) : nullptr;
    for (ULONG i = 0; records != nullptr && i < count; ++i)
    {
        auto record = std::make_unique<FileRecord>();
        RowToRecord(records[i], *record);
        rows.push_back(std::move(record));
    }
    // Must come after the loop, because the rows and their texts are read in place from this
    // array.
    platform::com::SafeArrayDestroy(array);
    return count == 0 ? DAERR_TIDEWELL_NOTFOUND : 0;
}

// On success the record takes the ID the database assigned, which ModifyRow and DeleteRow need
// later. On failure its strFileID is left as it was.
std::int32_t CTidewell::AddRow(FileRecord& record)
{
    RowOfRecord row(record);
    Bstr id;
    const HRESULT hr = m_pAlbumFile->AddDBAlbumFileInfo(&row.row, id.Receive());
    if (hr == S_OK)
    {
        record.strFileID = std::u16string(id.View());
    }
    return HRESULT2DAERR(hr);
}

// Sends the full set of columns, not just the changed ones, so the record must hold current values
// in every field.
std::int32_t CTidewell::ModifyRow(const FileRecord& record)
{
    RowOfRecord row(record);
    Bstr id(record.strFileID);
    return HRESULT2DAERR(m_pAlbumFile->ModifyDBAlbumFileInfoByID(id.Get(), &row.row));
}

std::int32_t CTidewell::DeleteRow(const std::u16string& fileId)
{
    // A record without an ID was not given one by AddRow or a query, so there is no row to delete
    // and this counts as success.
    if (fileId.empty())
    {
        return 0;
    }
    Bstr id(fileId);
    return m_pAlbumFile->DeleteDBAlbumFileInfoByID(id.Get()) == S_OK ? 0 : DAERR_TIDEWELL_FAILED;
}

std::u16string AlbumFileCondition(const std::u16string& albumId);

// Loads an album's rows on first use and then serves them from the album. The caller gets a
// pointer to the album's own list, so changes made through it are seen by later callers, and it is
// valid only while the album exists.
std::int32_t CTidewell::AlbumRows(AlbumRecord& album,
                                  std::vector<std::unique_ptr<FileRecord>>** rows)
{
    *rows = &album.rows;
    if (album.bRowsKnown)
    {
        return 0;
    }
    // QueryRows appends, so anything left in the list would otherwise appear next to the loaded
    // rows.
    album.rows.clear();
    const std::int32_t result = QueryRows(AlbumFileCondition(album.strAlbumID), album.rows);
    // An album with no rows counts as known, returns 0 and is not queried again. Any other error
    // leaves the flag false, so the next call tries the query once more.
    album.bRowsKnown = result == 0 || result == DAERR_TIDEWELL_NOTFOUND;
    return album.bRowsKnown ? 0 : result;
}
