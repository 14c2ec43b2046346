#include "outside/Cachery/CacheDatabase.h"

#include "outside/Cachery/CacheForms.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/fs/user_files.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace Cachery
{
namespace
{
constexpr int kSchemaVersion = 1;
constexpr int kApplicationId = 0x43434442;
constexpr int kBusyTimeoutMs = 5000;
// Room for what one statement allocates per row: its cursors and record.
constexpr int kLookasideSlot = 2048;
constexpr int kLookasideSlots = 256;

constexpr const char kSchema[] =
    "CREATE TABLE tItem(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, parent TEXT NOT NULL,"
    " name TEXT NOT NULL, display TEXT, flags INTEGER NOT NULL, folder INTEGER NOT NULL,"
    " value INTEGER NOT NULL, created INTEGER NOT NULL, modified INTEGER NOT NULL,"
    " size INTEGER NOT NULL, ints BLOB NOT NULL, texts BLOB NOT NULL,"
    " scanned INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX tItemParent ON tItem(parent);"

    "CREATE TABLE tConfig(id INTEGER PRIMARY KEY, value TEXT NOT NULL);";

// Scans, by mode and whether a folder is given. A folder's entries are found
// through the parent index ("+folder" keeps the kind index, which would
// serve the order, from walking every entry of the kind).
constexpr const char* kScans[3][2] = {
    {"SELECT " CACHERY_COLUMNS " FROM tItem WHERE folder = 0 ORDER BY id",
     "SELECT " CACHERY_COLUMNS " FROM tItem WHERE +folder = 0 AND parent = ?1 ORDER BY id"},
    {"SELECT " CACHERY_COLUMNS " FROM tItem WHERE folder = 1 ORDER BY id",
     "SELECT " CACHERY_COLUMNS " FROM tItem WHERE +folder = 1 AND parent = ?1 ORDER BY id"},
    {"SELECT " CACHERY_COLUMNS " FROM tItem WHERE (flags & 2) <> 0 ORDER BY id",
     "SELECT " CACHERY_COLUMNS " FROM tItem WHERE (flags & 2) <> 0 AND parent = ?1 ORDER BY id"},
};

// The log is copied back into the file once it holds 32 MiB, beside the
// writes.
constexpr int kCheckpointPages = 2048;

// A connection that finds the file locked by another writer tries again
// every millisecond for 5 s: a refresh leaves the file free between two of
// its transactions for a few milliseconds only, which SQLite's own wait
// (up to 100 ms between tries) would mostly miss.
int WaitForTheFile(void*, int tries)
{
    if (tries >= kBusyTimeoutMs)
    {
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}
} // namespace

class CCacheScan
{
public:
    sqlite3_stmt* pStatement = nullptr;
    const char* pszSql = nullptr;
    bool bWhole = false; // of every folder
};

std::unique_ptr<CCacheDatabase> CCacheDatabase::Open(const std::filesystem::path& file,
                                                     const WCHAR* filterList)
{
    // A new database is the user's alone (SQLite would make it 0644, and
    // its journals take the database's mode).
    platform::fs::CreatePrivateFile(file);
    sqlite3* db = nullptr;
    // A handle is used by one thread at a time (Cachery.h): SQLite need not
    // lock the connection for every call as well.
    if (sqlite3_open_v2(file.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
    {
        sqlite3_close(db);
        return nullptr;
    }
    // A refresh runs a statement per entry, each allocating its cursors and
    // record anew: slots enough for them keep that off the heap.
    sqlite3_db_config(db, SQLITE_DBCONFIG_LOOKASIDE, nullptr, kLookasideSlot, kLookasideSlots);
    std::unique_ptr<CCacheDatabase> database(new CCacheDatabase(db));
    sqlite3_busy_handler(db, WaitForTheFile, nullptr);
    int tables = -1;
    int version = -1;
    int application = -1;
    {
        CStatementUse count = database->Use("SELECT count(*) FROM sqlite_master");
        if (count.Row())
        {
            tables = static_cast<int>(count.Int(0));
        }
    }
    {
        CStatementUse read = database->Use("PRAGMA user_version");
        if (read.Row())
        {
            version = static_cast<int>(read.Int(0));
        }
    }
    {
        CStatementUse read = database->Use("PRAGMA application_id");
        if (read.Row())
        {
            application = static_cast<int>(read.Int(0));
        }
    }
    if (tables < 0)
    {
        return nullptr; // not a database
    }
    if (tables == 0)
    {
        const std::string create =
            // Larger pages: a tree of many folders is written in fewer frames.
            std::string("PRAGMA page_size=16384; PRAGMA journal_mode=WAL; BEGIN IMMEDIATE;") +
            kSchema + "PRAGMA user_version=" + std::to_string(kSchemaVersion) +
            "; PRAGMA application_id=" + std::to_string(kApplicationId) + "; COMMIT;";
        if (!database->Exec(create.c_str()))
        {
            database->Exec("ROLLBACK");
            return nullptr;
        }
    }
    else if (version != kSchemaVersion || application != kApplicationId)
    {
        return nullptr;
    }
    // A refresh writes many folders in one transaction: room for their
    // pages. The file of a tree of 100,000 files is about 40 MiB: with room
    // for less, the pages the first transaction committed were dropped and
    // the next one read them again.
    if (!database->Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                        " PRAGMA cache_size=-65536") ||
        !database->MapFile(true))
    {
        return nullptr;
    }
    database->m_checkpoint =
        std::make_unique<platform::sqlite::BackgroundCheckpoint>(file, kCheckpointPages);
    database->m_checkpoint->Attach(db);
    if (filterList != nullptr && database->ReadConfig(kCacheConfigExtensions) != filterList &&
        !database->SaveConfig(kCacheConfigExtensions, filterList))
    {
        return nullptr;
    }
    return database;
}

CCacheDatabase::~CCacheDatabase()
{
    // Its connection closes first: this one, closing last, copies the rest of
    // the log back and removes it.
    m_checkpoint.reset();
    for (CCacheScan* scan : m_scans)
    {
        sqlite3_finalize(scan->pStatement);
        delete scan;
    }
    for (auto& [sql, statement] : m_statements)
    {
        sqlite3_finalize(statement);
    }
    for (auto& [sql, statement] : m_idleScans)
    {
        sqlite3_finalize(statement);
    }
    sqlite3_close(m_pDb);
}

bool CCacheDatabase::Prepare(const char* sql, sqlite3_stmt** statement)
{
    return sqlite3_prepare_v3(m_pDb, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) ==
           SQLITE_OK;
}

sqlite3_stmt* CCacheDatabase::Prepared(const char* sql)
{
    auto found = m_statements.find(sql);
    if (found == m_statements.end())
    {
        sqlite3_stmt* statement = nullptr;
        if (!Prepare(sql, &statement))
        {
            sqlite3_finalize(statement);
            return nullptr;
        }
        found = m_statements.emplace(sql, statement).first;
    }
    return found->second;
}

namespace
{
constexpr char kSavepointOpen[] = "SAVEPOINT cachery";
constexpr char kSavepointRelease[] = "RELEASE cachery";
constexpr char kSavepointRollback[] = "ROLLBACK TO cachery";
} // namespace

CSavepoint CCacheDatabase::Savepoint()
{
    return CSavepoint(Prepared(kSavepointOpen), Prepared(kSavepointRelease),
                      Prepared(kSavepointRollback));
}

void CCacheDatabase::Savepoint(std::optional<CSavepoint>& savepoint)
{
    savepoint.emplace(Prepared(kSavepointOpen), Prepared(kSavepointRelease),
                      Prepared(kSavepointRollback));
}

bool CCacheDatabase::Exec(const char* sql)
{
    return sqlite3_exec(m_pDb, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

CacheEntry CCacheDatabase::ReadEntry(const CStatementUse& row)
{
    CacheEntry entry;
    entry.nId = row.Int(0);
    entry.strPath = row.Text(1);
    entry.strName = row.Text(2);
    if (!row.IsNull(3))
    {
        entry.strDisplay = row.Text(3);
    }
    entry.dwFlags = static_cast<DWORD>(row.Int(4));
    entry.bFolder = row.Int(5) != 0;
    entry.nValue = static_cast<INT32>(row.Int(6));
    entry.nCreated = row.Int(7);
    entry.nModified = row.Int(8);
    entry.nSize = row.Int(9);
    entry.strIntegers = row.Blob(10);
    entry.strTexts = row.Blob(11);
    return entry;
}

bool CCacheDatabase::ToRecord(const CacheEntry& entry, CacheItemRecord& record)
{
    using platform::base::CopyWhole;
    std::memset(&record, 0, sizeof record);
    record.dwFlags = entry.dwFlags;
    record.nValue = entry.nValue;
    if (!CopyWhole(record.wszPath, std::u16string_view(entry.strPath)) ||
        !CopyWhole(record.wszName, std::u16string_view(entry.strName)))
    {
        return false;
    }
    record.dwCreatedHigh = static_cast<DWORD>(static_cast<UINT64>(entry.nCreated) >> 32);
    record.dwCreatedLow = static_cast<DWORD>(entry.nCreated);
    record.dwModifiedHigh = static_cast<DWORD>(static_cast<UINT64>(entry.nModified) >> 32);
    record.dwModifiedLow = static_cast<DWORD>(entry.nModified);
    record.dwSizeHigh = static_cast<DWORD>(static_cast<UINT64>(entry.nSize) >> 32);
    record.dwSizeLow = static_cast<DWORD>(entry.nSize);
    std::fill(std::begin(record.anIntegers), std::end(record.anIntegers), -1);
    std::memcpy(record.anIntegers, entry.strIntegers.data(),
                std::min(entry.strIntegers.size(), sizeof record.anIntegers));
    std::u16string texts(entry.strTexts.size() / 2, u'\0');
    std::memcpy(texts.data(), entry.strTexts.data(), texts.size() * 2);
    std::size_t start = 0;
    for (auto& field : record.awszTexts)
    {
        const std::size_t end = texts.find(u'\0', start);
        if (end == std::u16string::npos)
        {
            break;
        }
        if (!CopyWhole(field, std::u16string_view(texts).substr(start, end - start)))
        {
            return false;
        }
        start = end + 1;
    }
    return true;
}

CCacheScan* CCacheDatabase::ScanStart(const WCHAR* folder, INT32 mode)
{
    if (mode < kCacheScanFiles || mode > kCacheScanRoots)
    {
        return nullptr;
    }
    const bool inFolder = folder != nullptr && folder[0] != 0;
    MapFile(true);
    auto scan = std::make_unique<CCacheScan>();
    scan->pszSql = kScans[mode][inFolder ? 1 : 0];
    scan->bWhole = !inFolder;
    // A statement an ended scan left serves again: a refresh lists a
    // folder for every step.
    auto idle = m_idleScans.find(scan->pszSql);
    if (idle != m_idleScans.end())
    {
        scan->pStatement = idle->second;
        m_idleScans.erase(idle);
    }
    else if (!Prepare(scan->pszSql, &scan->pStatement))
    {
        sqlite3_finalize(scan->pStatement);
        return nullptr;
    }
    if (inFolder)
    {
        const std::u16string key = FolderKey(folder);
        sqlite3_bind_text16(scan->pStatement, 1, key.data(),
                            static_cast<int>(key.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
    }
    m_scans.insert(scan.get());
    return scan.release();
}

bool CCacheDatabase::ScanNext(CCacheScan* scan, CacheEntry& entry)
{
    if (m_scans.count(scan) == 0)
    {
        return false;
    }
    CStatementUse row(scan->pStatement, false);
    if (!row.Row())
    {
        return false;
    }
    entry = ReadEntry(row);
    return true;
}

void CCacheDatabase::ScanEnd(CCacheScan* scan)
{
    if (m_scans.erase(scan) != 0)
    {
        sqlite3_reset(scan->pStatement);
        sqlite3_clear_bindings(scan->pStatement);
        if (!m_idleScans.emplace(scan->pszSql, scan->pStatement).second)
        {
            sqlite3_finalize(scan->pStatement);
        }
        // A whole read (a session's load of its files) leaves the session
        // idle: the file's pages it mapped would stay among the program's
        // own until the next refresh.
        if (scan->bWhole && m_scans.empty() && sqlite3_get_autocommit(m_pDb))
        {
            MapFile(false);
        }
        delete scan;
    }
}

bool CCacheDatabase::MapFile(bool mapped)
{
    if (m_bMapped != mapped && Exec(mapped ? "PRAGMA mmap_size=268435456" : "PRAGMA mmap_size=0"))
    {
        m_bMapped = mapped;
    }
    return m_bMapped == mapped;
}
} // namespace Cachery
