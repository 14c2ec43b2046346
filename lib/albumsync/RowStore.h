#pragma once

// The album tables as one sync session uses them: the album rows and the
// album-file rows of its profile, read and written through the album
// database's own objects.
//
// Every statement it builds carries only fixed words and numbers it
// formatted itself (album ids, file ids, the profile number, types and
// flags); paths, names and object ids are matched in memory, and the values
// of a written row are quoted by the database server, or, when the store
// knows the row as stored, in the same forms by the store, which then sets
// only the columns that change (a row written again with new times and
// marks leaves the table's indexes alone). A batch writes its
// rows in one transaction: all of them are stored, or, when one fails or the
// process ends first, none. The store's own lock serialises its caches and
// its writes, and a batch holds it until it ends, so another thread's write
// never joins a batch. It keeps two caches while the session lives, each
// brought up to date by the store's own writes: the profile's album rows by
// path, and every album-file row by the file it names on each side (read at
// their first use).

#include "lib/albumsync/CratewareLib.h"
#include "lib/albumsync/FileRecord.h"
#include "platform/com/com_ptr.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// The key of a path on the device as album rows are matched by it: case
// folded, and either separator the same, since the device's folder album
// made by a sync is named from its display path ("/Pictures/Holiday") and
// found again by its storage form (backslashes).
std::u16string DevicePathKey(std::u16string_view path);

// The album-file rows by their file on each side: the rows that share a
// file with a copied one. It holds every row (any profile); finding costs a
// hash of the path, updating a row re-keys it. The rows of one file come in
// the order they were indexed.
class CRowsByFile
{
public:
    // `namesApart`: the rows whose names on the sides differ, which a
    // record cannot hold.
    void Assign(RowList rows, std::set<std::u16string> namesApart = {});
    void Clear();
    // The row of that FileID now reads `record` (added when new).
    void Update(const FileRecord& record);
    // The row of that FileID as stored, when this holds all of it.
    const FileRecord* Stored(const std::u16string& fileId) const;
    void Remove(const std::u16string& fileId);
    // The rows naming `object` on `side` (case-insensitive).
    std::vector<const FileRecord*> Naming(int side, std::u16string_view object) const;

private:
    void Index(FileRecord* record);
    void Unindex(FileRecord* record);
    std::map<std::u16string, std::unique_ptr<FileRecord>> m_rows; // by FileID
    struct Indexed
    {
        FileRecord* record;
        std::uint64_t order;
    };
    std::array<std::unordered_multimap<std::u16string, Indexed>, kSideCount> m_byObject;
    std::uint64_t m_nextOrder = 0;
    std::set<std::u16string> m_namesApart;
};

// The paths an album row names.
struct AlbumRowPaths
{
    std::u16string strAlbumID;
    std::u16string strPathOnPc;
    std::u16string strPathOnDevice;
};

class CRowStore
{
public:
    CRowStore() = default;
    ~CRowStore() { Close(); }
    CRowStore(const CRowStore&) = delete;
    CRowStore& operator=(const CRowStore&) = delete;

    // Opens the database file for the profile (its decimal number, -1 when
    // the id is none): DAERR_TIDEWELL_DBFAILED when any of the database's
    // objects cannot be had or set up.
    [[nodiscard]] std::int32_t Open(const std::u16string& user, const std::u16string& password,
                                    const std::u16string& path, const std::u16string& profileId,
                                    LONG profileNumber);
    void Close();

    // Album-file rows. A query that finds nothing gives DAERR_TIDEWELL_NOTFOUND.
    [[nodiscard]] std::int32_t QueryRows(const std::u16string& condition, RowList& rows);
    [[nodiscard]] std::int32_t AlbumFileRows(const std::u16string& albumId, RowList& rows);
    // The row as stored now (by its FileID).
    [[nodiscard]] std::int32_t StoredRow(const std::u16string& fileId, FileRecord* row);
    // The new FileID is written into the record.
    [[nodiscard]] std::int32_t AddRow(FileRecord& record);
    [[nodiscard]] std::int32_t ModifyRow(const FileRecord& record);
    [[nodiscard]] std::int32_t DeleteRow(const std::u16string& fileId);
    // The rows (any album, any profile) naming `object` on `side`.
    [[nodiscard]] std::vector<FileRecord> RowsNaming(int side, std::u16string_view object);
    // Read again at the next use.
    void ForgetRowsByFile();

    // The rows written between its start and Commit go in one transaction;
    // a batch that ends without Commit (or after a failed write) leaves the
    // rows as they were before it.
    class CBatch
    {
    public:
        explicit CBatch(CRowStore& store);
        ~CBatch();
        CBatch(const CBatch&) = delete;
        CBatch& operator=(const CBatch&) = delete;
        [[nodiscard]] std::int32_t Commit();
        // A write of the batch failed: Commit will undo it.
        bool Failed() const { return m_store.m_bBatchFailed; }

    private:
        CRowStore& m_store;
        std::unique_lock<std::recursive_mutex> m_guard;
        bool m_bOuter = false;
        bool m_bEnded = false;
    };

    // A batch that spans calls, for the album rows of a burst of album
    // requests: the rows written between BeginBurst and EndBurst go in one
    // transaction, opened by the first of them and left open between the
    // calls, but each call takes the store's lock only for itself, so the
    // caller keeps every other write of its session out of the burst (a
    // batch begun meanwhile joins it). EndBurst commits it, or undoes all
    // of it when a write of it failed or the commit does.
    void BeginBurst();
    [[nodiscard]] std::int32_t EndBurst();
    bool InBurst();
    // A write of the burst failed: EndBurst will undo it.
    bool BurstFailed();

    // Album rows of the profile, by the path they name on `side` (the
    // media libraries' albums apart from the others of their kind).
    [[nodiscard]] std::int32_t FindAlbumRow(std::int32_t type, std::int32_t libraryKind, int side,
                                            const std::u16string& path, std::u16string* albumId);
    [[nodiscard]] std::int32_t AddAlbumRow(DBAlbumInfo& row, std::int32_t libraryKind,
                                           std::u16string* albumId);
    [[nodiscard]] std::int32_t ModifyAlbumRow(const std::u16string& albumId, DBAlbumInfo& row);
    // The album row and all its file rows, in one transaction.
    [[nodiscard]] std::int32_t DeleteAlbumRows(const std::u16string& albumId);
    [[nodiscard]] std::int32_t AlbumRowsOf(std::int32_t type, std::vector<AlbumRowPaths>& rows);
    // Names stored by older versions lose their extension, once.
    void CheckVersion();

private:
    // The profile's album ids by case-folded path, per kind.
    struct AlbumRowCache
    {
        bool bLoaded = false;
        std::unordered_map<std::u16string, std::u16string> byPc, byDevice, by3rd;
    };
    static std::int32_t RowCacheKey(std::int32_t type, std::int32_t libraryKind)
    {
        return libraryKind == 6 || libraryKind == 7 ? type | (libraryKind << 16) : type;
    }
    [[nodiscard]] std::int32_t LoadAlbumRows(std::int32_t type);
    // Rows as QueryRows reads them, noting those whose names differ.
    [[nodiscard]] std::int32_t ReadRows(const std::u16string& condition, RowList& rows,
                                        std::set<std::u16string>* namesApart);
    // Sets only the columns whose value differs from the stored row's, so
    // an index whose columns stay is not rewritten.
    [[nodiscard]] HRESULT WriteChangedColumns(const DBAlbumFileInfo& row, const FileRecord& stored,
                                              const std::u16string& fileId);
    void RememberAlbumRow(std::int32_t type, std::int32_t libraryKind, const DBAlbumInfo& row,
                          const std::u16string& albumId);
    CRowsByFile& RowsByFile();
    // A batch's transaction begins with its first write, so a batch that
    // writes nothing costs nothing.
    void BeginWrite();
    // A write inside a batch that failed spoils the batch.
    std::int32_t Written(HRESULT hr);
    [[nodiscard]] HRESULT RunStatement(std::u16string_view sql);
    // After a transaction was undone the caches may name what is gone.
    void ForgetCaches();
    // The end of the outermost batch or of the burst: its transaction, if
    // one was begun, is committed, or undone when a write of it failed.
    [[nodiscard]] std::int32_t CommitOuter();

    std::recursive_mutex m_lock;
    platform::com::ComPtr<IMMManagement> m_pManagement;
    // The store's own handle on the file: the album and album-file objects
    // run through it, so a batch's transaction covers their statements.
    platform::com::ComPtr<ICratewareAccess> m_pAccess;
    platform::com::ComPtr<IAlbum> m_pAlbum;
    platform::com::ComPtr<IAlbumFile> m_pAlbumFile;
    bool m_bManagementOpen = false;
    bool m_bAccessOpen = false;
    std::u16string m_strProfileID;
    LONG m_lProfileNumber = -1;
    int m_nBatchDepth = 0; // the burst counts as the outermost batch
    bool m_bBurst = false;
    bool m_bBatchBegun = false;
    bool m_bBatchFailed = false;
    std::map<std::int32_t, AlbumRowCache> m_albumRows;
    bool m_bRowsByFileLoaded = false;
    CRowsByFile m_rowsByFile;
};

// "[tFile].AlbumID = '<id>'", or a condition no row meets when the id is
// not a number.
std::u16string AlbumFileCondition(const std::u16string& albumId);
