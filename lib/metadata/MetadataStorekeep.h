#pragma once

// The metadata database, "Media/Metadata.db" below the base folder, through
// Storekeep: per media file its metadata record, stream descriptions and the
// link to an extracted cover image, keyed by the file's path as its file
// system compares names (CStoredPaths) and valid while the file's size and
// full last-write time are exactly what was stored. Also the genre list.
//
// Guarantees: only a database of ours (every table one of the schema's)
// whose version is wrong is rebuilt; someone else's file at that place, a
// file that is no database, and a database that cannot be read (another
// connection holding it locked) fail Init and keep every byte. The rebuild
// happens in place, in one transaction, and only when the file still needs
// it once the write lock is held, so of several openers at once only the
// first makes the schema. Saves between BeginBatch and EndBatch are kept
// in memory (lookups of the batch see them) and written at EndBatch in one
// short transaction, which EndBatch reports; the write lock is held only
// for that. The file keeps a write-ahead log, so readers on another
// connection are not blocked by a batch.
// Limits: a failed statement or transaction is not retried; the cache then
// misses next time. Rows that no file row points to any more stay in their
// tables.
// Costs: one indexed lookup per question (one per batch for the files a
// batch reads ahead) and one per saved file, one transaction per batch.

#include "lib/metadata/MetadataRecords.h"
#include "lib/metadata/MetadataSchema.h"
#include "platform/base/time.h"

#include <string>
#include <unordered_map>
#include <vector>

class CMetadataStorekeep
{
public:
    explicit CMetadataStorekeep(const WCHAR* baseFolder);
    virtual ~CMetadataStorekeep();
    CMetadataStorekeep(const CMetadataStorekeep&) = delete;
    CMetadataStorekeep& operator=(const CMetadataStorekeep&) = delete;

    [[nodiscard]] BOOL Init();
    [[nodiscard]] BOOL Open();
    void Close();
    BOOL IsOpen() const { return m_bOpen; }
    const std::u16string& DatabasePath() const { return m_strDatabasePath; }

    // Nested pairs make one batch; the outermost EndBatch writes what the
    // batch saved, in one transaction, and tells whether all of it was
    // stored (true when there was nothing to store).
    void BeginBatch();
    [[nodiscard]] bool EndBatch();
    // Reads the file rows of the paths in one query, for the lookups of
    // LoadMetadata that follow in the batch. A row this connection writes
    // or deletes is read again.
    void ReadAhead(const std::vector<std::u16string>& paths);

    BOOL AddGenre(const WCHAR* name);
    [[nodiscard]] BOOL StoreGenre(const WCHAR* name);
    [[nodiscard]] HRESULT GetGenreList(WCHAR* buffer, int size);

    // The file's row when it is fresh, else 0 (a stale row, or several rows
    // of the path, are deleted); -1 when they could not be deleted.
    INT FindFile(const WCHAR* path, const FILETIME& time, UINT64 size);
    // Stores the record (unless it is null or of no known media type) and,
    // with a general stream record of this version, the stream records, in
    // one row of the file. Inside a batch the save is kept for EndBatch and
    // TRUE means it was taken; outside one it is written at once.
    [[nodiscard]] BOOL SaveMetadata(MetadataRecord* record, const WCHAR* path, const FILETIME& time,
                                    UINT64 size, const GeneralStreamInfo* general = nullptr,
                                    const ImageStreamInfo* image = nullptr,
                                    const std::vector<AudioStreamInfo>* audio = nullptr,
                                    const std::vector<VideoStreamInfo>* video = nullptr);
    // One query: the file's row with its metadata row (or what the batch
    // saved for it).
    [[nodiscard]] BOOL LoadMetadata(MetadataRecord* record, const WCHAR* path, const FILETIME& time,
                                    UINT64 size);
    [[nodiscard]] BOOL SaveStreamInfo(const WCHAR* path, const FILETIME& time, UINT64 size,
                                      const GeneralStreamInfo& general,
                                      const ImageStreamInfo& image,
                                      const std::vector<AudioStreamInfo>& audio,
                                      const std::vector<VideoStreamInfo>& video);
    [[nodiscard]] HRESULT LoadStreamInfo(INT* mediaType, GeneralStreamInfo* general,
                                         const WCHAR* path, const FILETIME& time, UINT64 size,
                                         ImageStreamInfo* image,
                                         std::vector<AudioStreamInfo>* audio,
                                         std::vector<VideoStreamInfo>* video);
    // The row's extraction kind when a fresh entry's image is in the cache
    // (its GUID name then copied out), else 0.
    INT FindAlbumArt(const WCHAR* path, const FILETIME& time, UINT64 size, WCHAR* guid,
                     int guidSize);
    // Records the cached image of a file (extraction kind 3).
    [[nodiscard]] BOOL SaveAlbumArt(const WCHAR* path, const FILETIME& time, UINT64 size,
                                    const WCHAR* guid, const MetadataRecord* metadata);
    [[nodiscard]] BOOL DeleteRow(const WCHAR* keyColumn, const WCHAR* table, INT key);

private:
    // A save of a batch, written at its end.
    struct PendingSave
    {
        std::u16string path;
        std::u16string storedPath; // its key, as lookups compare it
        FILETIME time{};
        UINT64 size = 0;
        bool withRecord = false;
        MetadataRecord record{};
        bool withStreams = false;
        GeneralStreamInfo general{};
        ImageStreamInfo image{};
        std::vector<AudioStreamInfo> audio;
        std::vector<VideoStreamInfo> video;
    };

    [[nodiscard]] bool Execute(const std::u16string& sql, INT64* rowId = nullptr);
    // Runs the writes in one transaction under the write lock; false (and
    // nothing kept) when the lock cannot be had or a write fails.
    template <typename Writes>
    [[nodiscard]] bool InTransaction(Writes&& writes);
    // Writes one save; inside a transaction.
    [[nodiscard]] bool Store(const PendingSave& save);
    [[nodiscard]] bool WritePending();
    [[nodiscard]] bool ReadMetadataRow(INT id, MetadataRecord* record);
    // Deletes every file row of a lookup; false when one could not be.
    [[nodiscard]] bool DeleteFileRows(const QueryRows& rows);
    // Rows of the file's path; deletes them all when there are several.
    template <typename Row>
    bool SingleFileRow(const std::u16string& sql, Row&& onRow);
    template <typename Row>
    bool SingleFileRow(const QueryRows& rows, Row&& onRow);
    // The rows of the lookup query of LoadMetadata for the stored path.
    QueryRows LookupRows(const std::u16string& storedPath);
    // The file's lookup columns and then its metadata row's (key first).
    QueryRows LookupWithMetadata(const std::u16string& storedPath);
    // The metadata columns of a LookupWithMetadata row; false without them.
    [[nodiscard]] bool ReadJoinedMetadata(const std::vector<Field>& row, MetadataRecord* record);
    // Before a write of the file's rows.
    void ForgetReadAhead(const WCHAR* path);

    std::u16string m_strDatabasePath;
    std::u16string m_strThumbFolder;
    INT m_hDatabase = -1;
    BOOL m_bOpen = FALSE;
    int m_nCacheDepth = 2;
    int m_nBatchDepth = 0;
    std::vector<PendingSave> m_pending;
    std::unordered_map<std::u16string, QueryRows> m_readAhead; // by stored path
    std::vector<std::u16string> m_genres;
    bool m_bGenresMerged = false;
    CStoredPaths m_paths;
};
