#pragma once

// One open cache database: the connection, its prepared statements, open
// scans and what the current refresh pass has covered in this session.
//
// Guarantees: every change of one call is one SQLite statement or one
// savepoint, so a failed call leaves the file as it was; the file is in WAL
// mode with normal synchronisation, so a crash keeps a sound database that
// may miss the last transactions (it is a cache); the log is copied back
// into the file beside the writes, on a thread of its own. A file that is
// not a cache database of this library is refused and left untouched.
// Not guaranteed: use from two threads at once (callers serialise a handle).
// Cost: one index probe per lookup, a row written only when it changes; a
// refresh step reads back the folder's direct entries that its transaction
// found in the file (none for a folder new to it).

#include "outside/Cachery/CacheSeenIds.h"
#include "outside/Cachery/CacheStatement.h"
#include "outside/Cachery/Cachery.h"
#include "platform/sqlite/background_checkpoint.h"

#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Cachery
{
class CCacheScan;

// An entry as stored.
struct CacheEntry
{
    INT64 nId = 0;
    std::u16string strPath;
    std::u16string strName;
    std::optional<std::u16string> strDisplay;
    DWORD dwFlags = 0;
    bool bFolder = false;
    INT32 nValue = 0;
    INT64 nCreated = 0;
    INT64 nModified = 0;
    INT64 nSize = 0;
    std::string strIntegers; // 16 little-endian 32-bit values; empty: none set
    std::string strTexts;    // 16 UTF-16 texts, each ending with a 0 unit; empty: none set
};

// What a record asks to store, in the stored forms.
struct Wanted
{
    INT64 nCreated;
    INT64 nModified;
    INT64 nSize;
    std::string strIntegers;
    std::string strTexts;
};

class CCacheDatabase
{
public:
    static std::unique_ptr<CCacheDatabase> Open(const std::filesystem::path& file,
                                                const WCHAR* filterList);
    ~CCacheDatabase();
    CCacheDatabase(const CCacheDatabase&) = delete;
    CCacheDatabase& operator=(const CCacheDatabase&) = delete;

    CCacheScan* ScanStart(const WCHAR* folder, INT32 mode);
    // False at the end; the entry otherwise.
    bool ScanNext(CCacheScan* scan, CacheEntry& entry);
    void ScanEnd(CCacheScan* scan);

    // A stored entry, found by its path with or without a trailing separator.
    std::optional<CacheEntry> Find(std::u16string_view path);
    [[nodiscard]] INT32 SetProperties(std::u16string_view path, CacheItemRecord& record);
    [[nodiscard]] INT32 Rename(std::u16string_view path, std::u16string_view newPath);
    [[nodiscard]] INT32 Remove(std::u16string_view path, bool filesOnly);
    [[nodiscard]] INT32 RemoveForRefresh(std::u16string_view path, INT32 mode);
    [[nodiscard]] INT32 Enter(const CacheItemRecord& record, DWORD flags, bool withProperties,
                              bool display);
    [[nodiscard]] INT32 Clear();

    bool FindOld(WCHAR* path, INT32 mode);
    [[nodiscard]] INT32 RemoveOld(std::u16string_view folder);
    [[nodiscard]] INT32 MarkScanned(std::u16string_view folder, INT64 pass);

    std::optional<std::u16string> ReadConfig(INT32 id);
    bool SaveConfig(INT32 id, std::u16string_view text);

    bool Begin();
    bool Commit();
    void Rollback();

    // False when a text of the entry does not fit its field whole: a cut
    // path would name another entry.
    [[nodiscard]] static bool ToRecord(const CacheEntry& entry, CacheItemRecord& record);

private:
    explicit CCacheDatabase(sqlite3* db) : m_pDb(db) {}
    bool Prepare(const char* sql, sqlite3_stmt** statement);
    // The statement of the text, prepared once per connection.
    sqlite3_stmt* Prepared(const char* sql);
    CStatementUse Use(const char* sql) { return CStatementUse(Prepared(sql)); }
    CSavepoint Savepoint();
    void Savepoint(std::optional<CSavepoint>& savepoint);
    bool Exec(const char* sql);
    // The file read through a mapping (the refresh's reads of its pages)
    // or not; false when it could not be set.
    bool MapFile(bool mapped);
    INT64 CurrentPass();
    std::vector<std::pair<INT64, std::u16string>> OldFiles(INT64 pass);
    void ForgetPass();
    void ForgetSeen();
    [[nodiscard]] INT32 RemoveEntry(const CacheEntry& entry);
    // Inserts the entry with the statement; false when no row was added
    // (an error, or a stored path the statement leaves as it is).
    bool Insert(const char* sql, std::u16string_view path, bool folder, DWORD rootMark,
                bool display, std::u16string_view fieldText, const CacheItemRecord& record,
                const Wanted& wanted);
    static CacheEntry ReadEntry(const CStatementUse& row);

    sqlite3* m_pDb;
    bool m_bMapped = false;
    std::unique_ptr<platform::sqlite::BackgroundCheckpoint> m_checkpoint;
    std::unordered_map<const char*, sqlite3_stmt*> m_statements;
    std::set<CCacheScan*> m_scans;
    // Statements of ended scans, one per text, kept for the next scan.
    std::unordered_map<const char*, sqlite3_stmt*> m_idleScans;
    std::optional<INT64> m_nPass;
    // Entries looked up or written since the last transaction began: the
    // refresh step's "seen" set, which it needs for no row of its own.
    CSeenIds m_seen;
    // Every entry whose id is above it was entered since the seen set began,
    // and so is in it (the largest id then; within a transaction only).
    INT64 m_nSeenAbove = std::numeric_limits<INT64>::max();
    // The entry the last lookup in the open transaction found: a refresh
    // writes the entry it has just looked up. Forgotten by every change
    // that is not its own update, and when the transaction ends.
    std::optional<CacheEntry> m_lastFound;
    // The folder whose old entries went in this transaction.
    std::u16string m_strRefreshedFolder;
    INT64 m_nFolderCursor = 0;
    INT64 m_nFileCursor = 0;
    // The pass's old files (id, path) in id order, found within the open
    // transaction; forgotten when it ends.
    std::optional<std::vector<std::pair<INT64, std::u16string>>> m_oldFiles;
};
} // namespace Cachery
