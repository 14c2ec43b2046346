/*
 * Keeps what is known of media files in an SQLite database: metadata, stream details, album art
 * and genres, found by path and used only while the stored time and size match the file's. Init
 * opens the database; Close writes what is still queued, then the genres gathered in memory. A
 * save runs Store in a transaction at once or, inside a batch, waits in a queue for the outermost
 * EndBatch. Store writes the detail rows first, then the [tFile] row that holds their keys.
 * Lookups pass through SingleFileRow, which deletes duplicate rows of one path.
 */
#include "lib/metadata/MetadataStorekeep.h"

#include "lib/common/CachePath.h"
#include "lib/common/PathHelpers.h"
#include "lib/common/TextHelpers.h"
#include "lib/metadata/CacheDepth.h"
#include "lib/metadata/MetadataTables.h"
#include "outside/Storekeep/Storekeep.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"

#include <optional>

namespace
{
// The path must come from CStoredPaths::Of, which has already doubled its quotes, because it goes
// into the literal as it is. The column carries its table's name since some callers join [tFile]
// to another table.
std::u16string FileCondition(const std::u16string& storedPath)
{
    return u"[tFile].[filePath] ='" + storedPath + u"'";
}

// Adds the slash only where it is missing: "/data" and "/data/" both give
// "/data/Media/Metadata.db".
std::u16string Joined(const WCHAR* baseFolder, const char16_t* tail)
{
    std::u16string path = baseFolder;
    if (!path.empty() && path.back() != u'/')
    {
        path += u'/';
    }
    return path + tail;
}
} // namespace

// A null or empty base folder leaves both paths unset, and Open then returns FALSE without
// touching a file.
CMetadataStorekeep::CMetadataStorekeep(const WCHAR* baseFolder)
{
    if (baseFolder != nullptr && baseFolder[0] != 0)
    {
        m_strDatabasePath = Joined(baseFolder, u"Media/Metadata.db");
        m_strThumbFolder = Joined(baseFolder, u"ThumbCache/");
    }
}

CMetadataStorekeep::~CMetadataStorekeep()
{
    Close();
}

// Closing first lets Init be called again on an open object: queued saves and genres go to the old
// handle before it is replaced.
BOOL CMetadataStorekeep::Init()
{
    Close();
    if (!m_strDatabasePath.empty())
    {
        WCHAR folder[MAX_PATH];
        SplitPath(m_strDatabasePath.c_str(), nullptr, folder, nullptr);
        CreateFolderTree(folder);
        CreateFolderTree(m_strThumbFolder.c_str());
    }
    // Read before Open, which hands the depth to PrepareSchema for its search of the cached
    // pictures.
    m_nCacheDepth = ReadCacheDepth();
    return Open();
}

BOOL CMetadataStorekeep::Open()
{
    if (m_strDatabasePath.empty())
    {
        return FALSE;
    }
    // A file that is not ours (no database, or someone else's) fails the
    // open and stays as it is.
    m_hDatabase = Storekeep_Open(m_strDatabasePath.c_str());
    if (m_hDatabase < 0)
    {
        return FALSE;
    }
    if (!PrepareSchema(m_hDatabase, m_strThumbFolder, m_nCacheDepth))
    {
        // An open handle always closes.
        static_cast<void>(Storekeep_Close(m_hDatabase));
        // With the handle at -1, the Close that the destructor runs does not close it a second
        // time.
        m_hDatabase = -1;
        return FALSE;
    }
    m_bOpen = TRUE;
    return TRUE;
}

// The order matters: queued saves, then genres, then the handle, since both writes need it open.
// Calling it on a closed object only resets the state.
void CMetadataStorekeep::Close()
{
    if (m_hDatabase >= 0)
    {
        if (!WritePending())
        {
            m_pending.clear(); // read again next time
        }
        // Genres that cannot be stored now are met again in the files that
        // hold them.
        [[maybe_unused]] const bool stored = InTransaction(
            [this]
            {
                bool ok = true;
                for (const std::u16string& genre : m_genres)
                {
                    // StoreGenre stands left of the && so that each genre is tried even after one
                    // has failed. One failure still makes the whole set roll back.
                    ok = StoreGenre(genre.c_str()) && ok;
                }
                return ok;
            });
        // An open handle always closes.
        static_cast<void>(Storekeep_Close(m_hDatabase));
    }
    m_nBatchDepth = 0;
    m_genres.clear();
    m_hDatabase = -1;
    m_bOpen = FALSE;
}

bool CMetadataStorekeep::Execute(const std::u16string& sql, INT64* rowId)
{
    return ExecuteSql(m_hDatabase, sql, rowId);
}

// The writes must not start a transaction of their own: SQLite refuses a BEGIN inside another.
// Store and StoreGenre therefore use plain Execute and leave the transaction to their callers.
template <typename Writes>
bool CMetadataStorekeep::InTransaction(Writes&& writes)
{
    if (!InWriteTransaction(m_hDatabase, std::forward<Writes>(writes)))
    {
        m_readAhead.clear(); // what it read may have been undone
        return false;
    }
    return true;
}

// Batches nest by count. With two BeginBatch calls the depth is 2; the first EndBatch takes it to
// 1 and writes nothing, the second takes it to 0 and writes the queue.
void CMetadataStorekeep::BeginBatch()
{
    ++m_nBatchDepth;
}

bool CMetadataStorekeep::EndBatch()
{
    // The test for 0 comes first, so an EndBatch without its BeginBatch does not take the depth
    // below zero. True here means that nothing had to be written, not that the queue is stored.
    if (m_nBatchDepth == 0 || --m_nBatchDepth > 0)
    {
        return true;
    }
    const bool stored = WritePending();
    m_pending.clear();
    m_readAhead.clear();
    return stored;
}

// The queue is stored whole or not at all: the first save that fails rolls back those before it.
// It is emptied either way, so a failed batch is not tried again.
bool CMetadataStorekeep::WritePending()
{
    if (m_pending.empty())
    {
        return true;
    }
    const bool stored = InTransaction(
        [this]
        {
            // Oldest first, so that a later save of the same file finds the row the earlier one
            // made and updates or replaces it.
            for (const PendingSave& save : m_pending)
            {
                if (!Store(save))
                {
                    return false;
                }
            }
            return true;
        });
    m_pending.clear();
    return stored;
}

// Keeps the genre in memory until Close stores it. TRUE also covers a name already listed,
// compared without regard to case, so "rock" after "Rock" adds nothing.
BOOL CMetadataStorekeep::AddGenre(const WCHAR* name)
{
    if (name == nullptr || name[0] == 0)
    {
        return FALSE;
    }
    for (const std::u16string& genre : m_genres)
    {
        if (platform::base::EqualsNoCase(genre, name))
        {
            return TRUE;
        }
    }
    m_genres.emplace_back(name);
    return TRUE;
}

BOOL CMetadataStorekeep::StoreGenre(const WCHAR* name)
{
    if (name == nullptr || name[0] == 0)
    {
        return FALSE;
    }
    // The cut to 259 characters comes before the quotes are doubled. Cutting afterwards could
    // split a doubled quote and leave a single one that ends the SQL literal early.
    std::u16string bounded(name, std::min<std::size_t>(platform::base::WideLength(name), 259));
    const std::u16string quoted = Quoted(bounded.c_str());
    const QueryRows found = RunQuery(
        m_hDatabase,
        u"SELECT [GenreID], [GenreName] FROM [tGenre] WHERE ([GenreName] = '" + quoted + u"');");
    if (found.ok && !found.rows.empty())
    {
        return TRUE;
    }
    return Execute(u"INSERT INTO [tGenre]([GenreName]) VALUES('" + quoted + u"');") ? TRUE : FALSE;
}

HRESULT CMetadataStorekeep::GetGenreList(WCHAR* buffer, int size)
{
    if (buffer == nullptr || size <= 0)
    {
        return E_INVALIDARG;
    }
    // The stored genres join the ones in memory once; AddGenre drops those already listed, so
    // names gathered before the first call keep their place at the front.
    if (!m_bGenresMerged)
    {
        m_bGenresMerged = true;
        const QueryRows rows =
            RunQuery(m_hDatabase, u"SELECT [GenreID], [GenreName] FROM [tGenre];");
        for (std::size_t i = 0; rows.ok && i < rows.rows.size(); ++i)
        {
            AddGenre(rows.Text(i, 1));
        }
    }
    // Whole names only: a name cut at the buffer's end would read as a genre
    // of its own.
    std::u16string list;
    for (const std::u16string& genre : m_genres)
    {
        // The 1 is for the semicolon, and >= keeps a place for the terminating null. With size 10,
        // "Rock;" takes 5; "Jazz;" would make 10 and is left out, while size 11 holds both.
        if (list.size() + genre.size() + 1 >= static_cast<std::size_t>(size))
        {
            break;
        }
        list += genre + u";";
    }
    [[maybe_unused]] const bool whole =
        platform::base::CopyWhole(buffer, static_cast<std::size_t>(size), list);
    return S_OK;
}

template <typename Row>
bool CMetadataStorekeep::SingleFileRow(const std::u16string& sql, Row&& onRow)
{
    return SingleFileRow(RunQuery(m_hDatabase, sql), std::forward<Row>(onRow));
}

// Gives the row to the callback only when it is the single one, and returns the callback's answer.
// Several rows for one path cannot be told apart, so they are all deleted and the lookup counts as
// a miss. Column 0 of the query must be the fileID, by which DeleteFileRows deletes.
template <typename Row>
bool CMetadataStorekeep::SingleFileRow(const QueryRows& rows, Row&& onRow)
{
    if (!rows.ok || rows.rows.empty())
    {
        return false;
    }
    if (rows.rows.size() > 1)
    {
        // Rows a delete leaves are met, and deleted, by the next lookup.
        [[maybe_unused]] const bool deleted = DeleteFileRows(rows);
        return false;
    }
    return onRow(rows, 0);
}

namespace
{
// Callers read these by position: LoadMetadata takes the time from 1, the size from 2 and the
// metadata key from 5. A new column belongs at the end with the count raised, because the joined
// metadata columns start at index kLookupColumnCount.
constexpr const char16_t* kLookupColumns =
    u"[tFile].[fileID], [tFile].[fileModifyTime], [tFile].[fileSizeL], [tFile].[mediaType], "
    u"[tFile].[isDRM], [tFile].[metadataInfoID], [tFile].[setMetadata]";
constexpr std::size_t kLookupColumnCount = 7;
} // namespace

// Fetches the file rows of many paths with one query, for the LoadMetadata calls that follow in
// the batch. Outside a batch it only empties the map, as EndBatch is what drops leftover entries.
void CMetadataStorekeep::ReadAhead(const std::vector<std::u16string>& paths)
{
    m_readAhead.clear();
    if (m_nBatchDepth == 0 || paths.empty())
    {
        return;
    }
    std::u16string list;
    for (const std::u16string& path : paths)
    {
        const std::u16string stored = m_paths.Of(path.c_str());
        // Each path gets an entry that is ok but has no rows, so a file unknown to the database is
        // answered from the map without a query. A path given twice, or two spellings with one
        // stored form, enters the list once.
        if (m_readAhead.try_emplace(stored).second)
        {
            m_readAhead[stored].ok = true;
            list += (list.empty() ? u"'" : u", '") + stored + u"'";
        }
    }
    const QueryRows rows =
        RunQuery(m_hDatabase, u"SELECT [filePath], " + std::u16string(kLookupColumns) +
                                  u" FROM [tFile] WHERE [tFile].[filePath] IN (" + list + u");");
    if (!rows.ok)
    {
        m_readAhead.clear();
        return;
    }
    for (const std::vector<Field>& row : rows.rows)
    {
        // The map's keys have their quotes doubled and the column's text does not, so it is quoted
        // again to match: a row for "Don't.mp3" belongs to the key "Don''t.mp3".
        const auto found = m_readAhead.find(row[0] ? Quoted(row[0]->c_str()) : u"");
        if (found != m_readAhead.end())
        {
            // The path in front is dropped, which puts the fileID back at 0 and the other columns
            // where kLookupColumns has them.
            found->second.rows.emplace_back(row.begin() + 1, row.end());
        }
    }
}

// Called before a file is saved: the row read ahead would describe the file as it was before the
// write.
void CMetadataStorekeep::ForgetReadAhead(const WCHAR* path)
{
    if (path != nullptr && !m_readAhead.empty())
    {
        m_readAhead.erase(m_paths.Of(path));
    }
}

QueryRows CMetadataStorekeep::LookupRows(const std::u16string& storedPath)
{
    if (const auto found = m_readAhead.find(storedPath); found != m_readAhead.end())
    {
        // Moved out of the map, so the caller's rows stay valid when DeleteRow clears the map
        // while duplicates are being deleted.
        QueryRows rows = std::move(found->second);
        m_readAhead.erase(found); // read once: the file's row is written next
        return rows;
    }
    return RunQuery(m_hDatabase, u"SELECT " + std::u16string(kLookupColumns) +
                                     u" FROM [tFile] WHERE (" + FileCondition(storedPath) + u");");
}

// The LEFT JOIN keeps a file row whose metadata row is gone, with nulls in the metadata columns.
// Duplicate file rows are thus still seen, and ReadJoinedMetadata can tell that the metadata is
// missing.
QueryRows CMetadataStorekeep::LookupWithMetadata(const std::u16string& storedPath)
{
    // The metadata key is the table's primary key: a file row meets one
    // metadata row at most, so the rows stand for the file rows.
    return RunQuery(m_hDatabase, u"SELECT " + std::u16string(kLookupColumns) + u", " +
                                     KeyAndColumns(kMetadataTable) +
                                     u" FROM [tFile] LEFT JOIN [tMetadata] ON [tMetadata].[" +
                                     kMetadataTable.key + u"] = [tFile].[metadataInfoID] WHERE (" +
                                     FileCondition(storedPath) + u");");
}

bool CMetadataStorekeep::ReadJoinedMetadata(const std::vector<Field>& row, MetadataRecord* record)
{
    if (row.size() != kLookupColumnCount + kMetadataTable.columns.size() + 1 ||
        !row[kLookupColumnCount])
    {
        return false; // no metadata row under the file's key
    }
    std::vector<const WCHAR*> fields;
    // Starts at the metadata key, so ReadColumns gets the same layout as from ReadMetadataRow: the
    // key first, then the table's columns. The pointers lead into the row and hold only while it
    // lives.
    for (std::size_t c = kLookupColumnCount; c < row.size(); ++c)
    {
        fields.push_back(row[c] ? row[c]->c_str() : nullptr);
    }
    ReadColumns(kMetadataTable, fields.data(), record);
    return true;
}

// DeleteRow stands left of the && so that each row is tried even when an earlier delete failed.
bool CMetadataStorekeep::DeleteFileRows(const QueryRows& rows)
{
    bool deleted = true;
    for (std::size_t i = 0; i < rows.rows.size(); ++i)
    {
        deleted = DeleteRow(u"fileID", u"tFile", rows.Int(i, 0)) && deleted;
    }
    return deleted;
}

// Gives the id of the one fresh row, to be updated; 0 when the caller is to insert a row; -1 when
// old rows could not be deleted. Both callers run it inside their write transaction, so deleted
// rows come back if a later write fails.
INT CMetadataStorekeep::FindFile(const WCHAR* path, const FILETIME& time, UINT64 size)
{
    const QueryRows rows = RunQuery(
        m_hDatabase, u"SELECT [fileID], [fileModifyTime], [fileSizeL] FROM [tFile] WHERE (" +
                         FileCondition(m_paths.Of(path)) + u");");
    if (!rows.ok || rows.rows.empty())
    {
        return 0;
    }
    if (rows.rows.size() == 1 && IsFreshRow(rows.Text(0, 1), rows.Text(0, 2), time, size))
    {
        return rows.Int(0, 0);
    }
    // A stale row, or several of one path: they go before the file's row is
    // written, or the file would end with two.
    return DeleteFileRows(rows) ? 0 : -1;
}

// Saves a record, stream details or both; a part that is null or of another version is left out,
// and with neither part it fails. Without the general details, the image, audio and video
// arguments are ignored. In a batch TRUE means queued, and a failed write shows in EndBatch's
// result.
BOOL CMetadataStorekeep::SaveMetadata(MetadataRecord* record, const WCHAR* path,
                                      const FILETIME& time, UINT64 size,
                                      const GeneralStreamInfo* general,
                                      const ImageStreamInfo* image,
                                      const std::vector<AudioStreamInfo>* audio,
                                      const std::vector<VideoStreamInfo>* video)
{
    PendingSave save;
    save.withRecord =
        record != nullptr && record->mediaType != 0 && record->version == MEDIA_RECORD_VERSION;
    save.withStreams = general != nullptr && general->version == MEDIA_RECORD_VERSION;
    if (path == nullptr || (!save.withRecord && !save.withStreams))
    {
        return FALSE;
    }
    save.path = path;
    save.storedPath = m_paths.Of(path);
    save.time = time;
    save.size = size;
    if (save.withRecord)
    {
        // Texts longer than their columns are cut in the record itself.
        for (const ColumnSpec& column : kMetadataTable.columns)
        {
            if (column.kind == ColumnKind::Text)
            {
                // The offset counts bytes, the capacity characters. A null in the last place cuts
                // a longer text, and leaves a shorter one, which ends before it, as it was.
                reinterpret_cast<WCHAR*>(reinterpret_cast<BYTE*>(record) +
                                         column.offset)[column.capacity - 1] = 0;
            }
        }
        // After the cut above, so that the genre list gets the same text as the row.
        AddGenre(record->genre);
        save.record = *record;
    }
    if (save.withStreams)
    {
        save.general = *general;
        // Without an image a default record stands in, and its version decides in Store whether it
        // gets a row.
        save.image = image != nullptr ? *image : ImageStreamInfo{};
        if (audio != nullptr)
        {
            // The file row has a fixed number of key columns for each kind of stream, so streams
            // beyond kMaxStreamRecords are dropped.
            save.audio.assign(audio->begin(),
                              audio->begin() + std::min<std::ptrdiff_t>(
                                                   static_cast<std::ptrdiff_t>(audio->size()),
                                                   kMaxStreamRecords));
        }
        if (video != nullptr)
        {
            save.video.assign(video->begin(),
                              video->begin() + std::min<std::ptrdiff_t>(
                                                   static_cast<std::ptrdiff_t>(video->size()),
                                                   kMaxStreamRecords));
        }
    }
    ForgetReadAhead(path);
    if (m_nBatchDepth > 0)
    {
        m_pending.push_back(std::move(save));
        return TRUE;
    }
    return InTransaction([&] { return Store(save); }) ? TRUE : FALSE;
}

// Must run inside a transaction: when it returns false, detail rows may already have been
// inserted, and only the rollback removes them.
bool CMetadataStorekeep::Store(const PendingSave& save)
{
    const INT fileId = FindFile(save.path.c_str(), save.time, save.size);
    if (fileId < 0)
    {
        return false;
    }
    // The columns of the file row, named once for its insert and its update.
    std::vector<std::pair<std::u16string, INT>> columns;
    if (save.withRecord)
    {
        INT64 metadataId = 0;
        if (!Execute(InsertStatement(kMetadataTable, &save.record), &metadataId) || metadataId <= 0)
        {
            return false;
        }
        columns.insert(columns.end(), {{u"isDRM", save.record.isDRM},
                                       {u"mediaType", save.record.mediaType},
                                       {u"metadataInfoID", static_cast<INT>(metadataId)},
                                       {u"setMetadata", 1}});
    }
    if (save.withStreams)
    {
        bool ok = true;
        // Inserts one detail row and gives its key, or 0 for a record of another version, which is
        // skipped without counting as a failure. After the first failed insert, ok keeps the later
        // ones from running.
        const auto insert = [this, &ok](const TableSpec& table, const void* row, INT version)
        {
            INT64 id = 0;
            if (version != MEDIA_RECORD_VERSION)
            {
                return 0;
            }
            ok = ok && Execute(InsertStatement(table, row), &id);
            return static_cast<INT>(id);
        };
        columns.emplace_back(u"generalInfoID",
                             insert(kGeneralInfoTable, &save.general, save.general.version));
        // Both loops name every key column, used or not, and count from 1: index 0 is
        // videoStream1InfoID. An unused one gets 0, which clears an older key when the row is
        // updated.
        for (int i = 0; i < kMaxStreamRecords; ++i)
        {
            const bool used = static_cast<std::size_t>(i) < save.video.size();
            columns.emplace_back(
                platform::base::Format(u"videoStream%dInfoID", i + 1),
                used ? insert(kVideoStreamTable, &save.video[i], save.video[i].version) : 0);
        }
        for (int i = 0; i < kMaxStreamRecords; ++i)
        {
            const bool used = static_cast<std::size_t>(i) < save.audio.size();
            columns.emplace_back(
                platform::base::Format(u"audioStream%dInfoID", i + 1),
                used ? insert(kAudioStreamTable, &save.audio[i], save.audio[i].version) : 0);
        }
        columns.emplace_back(u"imageStreamInfoID",
                             insert(kImageStreamTable, &save.image, save.image.version));
        columns.emplace_back(u"setStreamInfo", 1);
        if (!ok)
        {
            return false;
        }
    }
    if (fileId == 0)
    {
        std::u16string names = u"[filePath], [fileModifyTime], [fileSizeL]";
        std::u16string values =
            u"'" + save.storedPath + u"', '" + TimeText(save.time) +
            platform::base::Format(u"', '%llu'", static_cast<unsigned long long>(save.size));
        for (const auto& [name, value] : columns)
        {
            if (value != 0) // an unused key stays NULL, read as 0
            {
                names += u", [" + name + u"]";
                values += platform::base::Format(u", '%d'", value);
            }
        }
        return Execute(u"INSERT INTO [tFile](" + names + u") VALUES(" + values + u");");
    }
    // Only the columns of the saved parts are named, so saving streams keeps the row's metadata
    // and album art. Zeros are written here: a file that had two audio streams and now has one
    // gets audioStream2InfoID = '0'. The list is not empty, since SaveMetadata refuses a save with
    // neither part.
    std::u16string sets;
    for (const auto& [name, value] : columns)
    {
        sets += (sets.empty() ? u"[" : u", [") + name + platform::base::Format(u"] ='%d'", value);
    }
    return Execute(u"UPDATE [tFile] SET " + sets +
                   platform::base::Format(u" WHERE [tFile].[fileID] = '%d';", fileId));
}

// Needs exactly one row, as wide as the table's columns plus the key in front. Several rows under
// one key are deleted and count as none.
bool CMetadataStorekeep::ReadMetadataRow(INT id, MetadataRecord* record)
{
    const QueryRows rows = RunQuery(m_hDatabase, SelectByKey(kMetadataTable, id));
    if (!rows.ok || rows.rows.size() != 1 ||
        rows.rows[0].size() != kMetadataTable.columns.size() + 1)
    {
        if (rows.rows.size() > 1)
        {
            // What a delete leaves is met again by the next lookup.
            [[maybe_unused]] const BOOL deleted =
                DeleteRow(kMetadataTable.key, kMetadataTable.name, id);
        }
        return false;
    }
    std::vector<const WCHAR*> fields;
    for (std::size_t c = 0; c < rows.rows[0].size(); ++c)
    {
        fields.push_back(rows.Text(0, c));
    }
    ReadColumns(kMetadataTable, fields.data(), record);
    return true;
}

// Looks first in the batch's queue, then in the rows read ahead, then in the database. The
// caller's record is changed only on success.
BOOL CMetadataStorekeep::LoadMetadata(MetadataRecord* record, const WCHAR* path,
                                      const FILETIME& time, UINT64 size)
{
    if (record == nullptr || path == nullptr)
    {
        return FALSE;
    }
    // What the batch saved for the file last.
    const std::u16string storedPath = m_paths.Of(path);
    // From the newest back, so the last save of the file counts. Saves with stream details alone
    // are passed over.
    for (auto save = m_pending.rbegin(); save != m_pending.rend(); ++save)
    {
        if (save->withRecord && save->storedPath == storedPath)
        {
            // A queued record for another time or size ends the search, as the database can only
            // hold something older than it.
            if (platform::base::FileTimeToUInt64(save->time) !=
                    platform::base::FileTimeToUInt64(time) ||
                save->size != size)
            {
                return FALSE;
            }
            *record = save->record;
            [[maybe_unused]] const bool whole =
                platform::base::CopyWhole(record->filePath, std::u16string_view(path));
            return TRUE;
        }
    }
    // The file row with its metadata row beside it, in one statement: one
    // read transaction on the connection the threads share. A row read
    // ahead has the file's columns only; its metadata row is read after.
    const bool readAhead = m_readAhead.contains(storedPath);
    // The flag has to be taken before this call, because LookupRows removes the entry it returns.
    const QueryRows rows = readAhead ? LookupRows(storedPath) : LookupWithMetadata(storedPath);
    INT metadataId = 0;
    INT mediaType = 0;
    INT isDRM = 0;
    MetadataRecord read{};
    bool joined = false;
    SingleFileRow(rows,
                  [&](const QueryRows& found, std::size_t row)
                  {
                      // Column 6 tells a row with saved metadata from one made for streams or
                      // album art alone. When either test fails, metadataId stays 0 and the load
                      // fails below.
                      if (IsFreshRow(found.Text(row, 1), found.Text(row, 2), time, size) &&
                          found.Int(row, 6) == 1)
                      {
                          mediaType = found.Int(row, 3);
                          isDRM = found.Int(row, 4);
                          metadataId = found.Int(row, 5);
                          joined = !readAhead && ReadJoinedMetadata(found.rows[row], &read);
                      }
                      return true;
                  });
    // A joined lookup without a metadata row fails at once, since a second query would find none
    // either. Only a row read ahead, which has no metadata columns, needs ReadMetadataRow.
    if (metadataId < 1 || (!joined && (!readAhead || !ReadMetadataRow(metadataId, &read))))
    {
        return FALSE;
    }
    // These two values come from the file row, so they are set after the metadata columns have
    // been read.
    read.mediaType = mediaType;
    read.isDRM = isDRM;
    read.version = MEDIA_RECORD_VERSION;
    // The caller's path, whole or not at all.
    [[maybe_unused]] const bool whole =
        platform::base::CopyWhole(read.filePath, std::u16string_view(path));
    *record = read;
    return TRUE;
}

// With no record passed, a fresh file row keeps its metadata columns and just the stream columns
// change.
BOOL CMetadataStorekeep::SaveStreamInfo(const WCHAR* path, const FILETIME& time, UINT64 size,
                                        const GeneralStreamInfo& general,
                                        const ImageStreamInfo& image,
                                        const std::vector<AudioStreamInfo>& audio,
                                        const std::vector<VideoStreamInfo>& video)
{
    return SaveMetadata(nullptr, path, time, size, &general, &image, &audio, &video);
}

namespace
{
// Reads one stream row into a zeroed record; false when there is not
// exactly one.
template <typename Record>
bool ReadStreamRow(INT handle, const TableSpec& table, INT key, Record* record,
                   CMetadataStorekeep& database)
{
    *record = Record{};
    const QueryRows rows = RunQuery(handle, SelectByKey(table, key));
    if (!rows.ok || rows.rows.size() != 1 || rows.rows[0].size() != table.columns.size() + 1)
    {
        if (rows.rows.size() > 1)
        {
            // What a delete leaves is met again by the next lookup.
            [[maybe_unused]] const BOOL deleted = database.DeleteRow(table.key, table.name, key);
        }
        return false;
    }
    std::vector<const WCHAR*> fields;
    for (std::size_t c = 0; c < rows.rows[0].size(); ++c)
    {
        fields.push_back(rows.Text(0, c));
    }
    ReadColumns(table, fields.data(), record);
    // Store skips records of any other version, so this lets a loaded record be saved again.
    record->version = MEDIA_RECORD_VERSION;
    return true;
}
} // namespace

// S_OK means that one fresh row with stream details was found; a detail row that cannot be read is
// left out without failing the call. Streams are appended to the caller's vectors, which are not
// emptied first.
HRESULT CMetadataStorekeep::LoadStreamInfo(INT* mediaType, GeneralStreamInfo* general,
                                           const WCHAR* path, const FILETIME& time, UINT64 size,
                                           ImageStreamInfo* image,
                                           std::vector<AudioStreamInfo>* audio,
                                           std::vector<VideoStreamInfo>* video)
{
    std::u16string sql = u"SELECT [fileID], [filePath], [fileModifyTime], [fileSizeL], "
                         u"[mediaType], [generalInfoID]";
    // The order fixes the positions read below: six columns come first, then the video keys, the
    // audio keys and the image key.
    for (const char16_t* kind : {u"video", u"audio"})
    {
        for (int i = 1; i <= kMaxStreamRecords; ++i)
        {
            sql += platform::base::Format(u", [%sStream%dInfoID]", kind, i);
        }
    }
    sql += u", [imageStreamInfoID] FROM [tFile] WHERE (" + FileCondition(m_paths.Of(path)) +
           u" AND [tFile].[setStreamInfo] = '1');";
    HRESULT hr = E_FAIL;
    SingleFileRow(
        sql,
        [&](const QueryRows& rows, std::size_t row)
        {
            // The whole file row goes, with its keys to metadata and album art, as they too belong
            // to the file's earlier state. The result stays E_FAIL.
            if (!IsFreshRow(rows.Text(row, 2), rows.Text(row, 3), time, size))
            {
                // A stale row that stays is stale to the next lookup too.
                [[maybe_unused]] const BOOL deleted =
                    DeleteRow(u"fileID", u"tFile", rows.Int(row, 0));
                return true;
            }
            if (mediaType != nullptr)
            {
                *mediaType = rows.Int(row, 4);
            }
            if (general != nullptr && rows.Int(row, 5) > 0)
            {
                ReadStreamRow(m_hDatabase, kGeneralInfoTable, rows.Int(row, 5), general, *this);
            }
            // Video keys stand at 6 to 11, audio keys at 12 to 17 and the image key at 18. These
            // numbers fit six streams of each kind and must change together with
            // kMaxStreamRecords.
            for (std::size_t c = 6; c < 12 && video != nullptr; ++c)
            {
                VideoStreamInfo stream{};
                if (rows.Int(row, c) != 0 &&
                    ReadStreamRow(m_hDatabase, kVideoStreamTable, rows.Int(row, c), &stream, *this))
                {
                    video->push_back(stream);
                }
            }
            for (std::size_t c = 12; c < 18 && audio != nullptr; ++c)
            {
                AudioStreamInfo stream{};
                if (rows.Int(row, c) != 0 &&
                    ReadStreamRow(m_hDatabase, kAudioStreamTable, rows.Int(row, c), &stream, *this))
                {
                    audio->push_back(stream);
                }
            }
            if (image != nullptr && rows.Int(row, 18) != 0)
            {
                ReadStreamRow(m_hDatabase, kImageStreamTable, rows.Int(row, 18), image, *this);
            }
            hr = S_OK;
            return true;
        });
    return hr;
}

// Gives the stored extractFrom value, or 0 when there is no usable picture: no art row, a stale
// file row, an empty name, or a guid buffer that is too small. A null guid asks for the value
// alone.
INT CMetadataStorekeep::FindAlbumArt(const WCHAR* path, const FILETIME& time, UINT64 size,
                                     WCHAR* guid, int guidSize)
{
    INT extractFrom = 0;
    SingleFileRow(
        u"SELECT [fileID], [filePath], [fileModifyTime], [fileSizeL], [tAlbumArt].[albumArtGUID], "
        u"[tAlbumArt].[extractFrom] FROM [tFile] INNER JOIN [tAlbumArt] WHERE (" +
            FileCondition(m_paths.Of(path)) +
            u" AND [tFile].[albumArtID] = [tAlbumArt].[albumArtID]);",
        [&](const QueryRows& rows, std::size_t row)
        {
            const WCHAR* name = rows.Text(row, 4);
            if (!IsFreshRow(rows.Text(row, 2), rows.Text(row, 3), time, size) || name == nullptr ||
                name[0] == 0)
            {
                return true;
            }
            const std::u16string image =
                BuildCachePath(m_strThumbFolder.c_str(), name, m_nCacheDepth);
            // The row can outlast its picture, as the cache folder's files may be removed
            // separately, so the picture must exist and hold data.
            if (IsFileExist(image.c_str()) && GetFileSize64(image.c_str()) > 0)
            {
                extractFrom = rows.Int(row, 5);
                if (guid != nullptr && guidSize > 0)
                {
                    // A GUID cut to the buffer would name another picture.
                    if (!platform::base::CopyWhole(guid, static_cast<std::size_t>(guidSize),
                                                   std::u16string_view(name)))
                    {
                        extractFrom = 0;
                        return true;
                    }
                }
            }
            return true;
        });
    return extractFrom;
}

// Writes at once, even inside a batch. A queued save of the same file and state later finds this
// row and adds its own columns, leaving the album art in place.
BOOL CMetadataStorekeep::SaveAlbumArt(const WCHAR* path, const FILETIME& time, UINT64 size,
                                      const WCHAR* guid, const MetadataRecord* metadata)
{
    if (path == nullptr || guid == nullptr || guid[0] == 0)
    {
        return FALSE;
    }
    ForgetReadAhead(path);
    const auto writes = [&]
    {
        INT64 artId = 0;
        // The texts are joined on outside Format, so a percent sign in an album or artist name is
        // not read as a format code. The '3' is what FindAlbumArt later returns for this file.
        if (!Execute(u"INSERT INTO [tAlbumArt]([albumArtGUID], [extractFrom], [album], [artist], "
                     u"[trackNumber]) VALUES('" +
                         Quoted(guid) + u"', '3', '" + Quoted(metadata ? metadata->album : u"") +
                         u"', '" + Quoted(metadata ? metadata->artist : u"") +
                         platform::base::Format(u"', '%d');", metadata ? metadata->trackNumber : 0),
                     &artId))
        {
            return false;
        }
        const INT fileId = FindFile(path, time, size);
        if (fileId < 0)
        {
            return false;
        }
        // A fresh row gets just its album art columns changed and keeps its metadata and streams.
        // With 0, no usable row is left and a new one is inserted below.
        if (fileId != 0)
        {
            return Execute(platform::base::Format(
                u"UPDATE [tFile] SET [albumArtID] ='%d', [setAlbumArt] ='1' WHERE "
                u"[tFile].[fileID] = '%d';",
                static_cast<INT>(artId), fileId));
        }
        return Execute(platform::base::Format(
            u"INSERT INTO [tFile]([filePath], [fileModifyTime], [fileSizeL], [albumArtID], "
            u"[setAlbumArt]) VALUES('%s', '%s', '%llu', '%d', '1');",
            m_paths.Of(path).c_str(), TimeText(time).c_str(), static_cast<unsigned long long>(size),
            static_cast<INT>(artId)));
    };
    return InTransaction(writes) ? TRUE : FALSE;
}

// The names go into the SQL as they are, so they must be fixed table and column names, not outside
// text. Deleting a key that has no row is still a success.
BOOL CMetadataStorekeep::DeleteRow(const WCHAR* keyColumn, const WCHAR* table, INT key)
{
    // Rows read ahead may include the deleted one, so the whole map goes and later lookups query
    // the database again.
    if (std::u16string_view(table) == u"tFile")
    {
        m_readAhead.clear(); // the row's path is not known here
    }
    return Execute(platform::base::Format(u"DELETE FROM [%s] WHERE ([%s].[%s]='%d');", table, table,
                                          keyColumn, key))
               ? TRUE
               : FALSE;
}
