/*
 * Keeps log lines and one login account in an SQLite file. Open creates the tables, checks the
 * account and prepares two INSERT statements, one for a single line and one for a full block.
 * Write reuses them inside one transaction, and the destructor finalizes them before closing the
 * connection. Calls share these statements and their bindings, so an object serves one thread at a
 * time.
 */
#include "outside/Tallybook/LogDatabase.h"

#include "platform/fs/user_files.h"

#include <sqlite3.h>
#include <string>

namespace Tallybook
{
namespace
{
// Runs at each open; IF NOT EXISTS leaves existing tables and their rows alone.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS Log (id INTEGER PRIMARY KEY AUTOINCREMENT, time TEXT NOT NULL,"
    " process INTEGER NOT NULL, code INTEGER NOT NULL,"
    " category INTEGER NOT NULL, severity INTEGER NOT NULL, line TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS Account (userName TEXT NOT NULL, salt BLOB NOT NULL,"
    " hash BLOB NOT NULL, iterations INTEGER NOT NULL);";

// Must equal the number of placeholders per row in InsertOf and of binds per line in Insert.
constexpr int kColumns = 6;

// The INSERT of that many lines, in their order (so their ids are too).
std::string InsertOf(std::size_t lines)
{
    std::string sql = "INSERT INTO Log (time, process, code, category, severity, line) VALUES ";
    for (std::size_t i = 0; i < lines; ++i)
    {
        // Two lines give two groups, with parameters 1 to 6 for the first and 7 to 12 for the
        // second.
        sql += i == 0 ? "(?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?)";
    }
    return sql;
}

// The caller owns the resulting statement and must finalize it.
bool Prepare(sqlite3* db, const std::string& sql, sqlite3_stmt** statement)
{
    return sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), statement, nullptr) ==
           SQLITE_OK;
}

// Finalizes its statement at the end of the scope. A failed prepare leaves Get() null, so callers
// test it before use.
class CStatement
{
public:
    CStatement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_p, nullptr); }
    ~CStatement() { sqlite3_finalize(m_p); }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;
    sqlite3_stmt* Get() const { return m_p; }

private:
    sqlite3_stmt* m_p = nullptr;
};

// Copies the bytes, since SQLite's pointer is valid only until the statement moves on or is
// finalized. An empty blob comes as null with length 0 and gives an empty vector.
std::vector<unsigned char> Blob(sqlite3_stmt* statement, int column)
{
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
    return std::vector<unsigned char>(bytes, bytes + sqlite3_column_bytes(statement, column));
}
} // namespace

std::unique_ptr<CLogDatabase> CLogDatabase::Open(const std::string& utf8Path,
                                                 const std::string& userName,
                                                 const std::string& password)
{
    // The log tells what the user did: a new database is the user's alone.
    platform::fs::CreatePrivateFile(utf8Path);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(utf8Path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
    {
        // SQLite usually hands out a handle even when opening fails, and it still has to be
        // closed.
        sqlite3_close(db);
        return nullptr;
    }
    // Owns the connection from here on, so a refusal below closes it along with whatever was
    // prepared.
    std::unique_ptr<CLogDatabase> database(new CLogDatabase(db));
    // Set before the first statement, so that a lock held by another process is waited for instead
    // of failing at once.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // The order matters: preparing an INSERT fails unless its table already exists.
    if (!database->CreateSchema() || !database->CheckAccount(userName, password) ||
        !Prepare(db, InsertOf(1), &database->m_pInsert) ||
        !Prepare(db, InsertOf(kLinesPerInsert), &database->m_pInsertMany))
    {
        return nullptr;
    }
    return database;
}

CLogDatabase::~CLogDatabase()
{
    // Either statement may still be null after a refused Open; finalizing null does nothing.
    sqlite3_finalize(m_pInsert);
    sqlite3_finalize(m_pInsertMany);
    sqlite3_close_v2(m_pDb);
}

bool CLogDatabase::CreateSchema()
{
    return sqlite3_exec(m_pDb, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Checks the login against the stored account or, when the table is empty, makes this login the
// account. BEGIN IMMEDIATE takes the write lock before the read, so a second process waits and
// then finds the first one's row.
bool CLogDatabase::CheckAccount(const std::string& userName, const std::string& password)
{
    // Two processes opening a new database at once must agree on one account.
    if (sqlite3_exec(m_pDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
    {
        return false;
    }
    // Stays false on every path but a match or a stored new account, so a read error refuses. The
    // inner scope finalizes both statements before the transaction ends.
    bool admitted = false;
    {
        CStatement read(m_pDb, "SELECT userName, salt, hash, iterations FROM Account LIMIT 1");
        const int rc = read.Get() == nullptr ? SQLITE_ERROR : sqlite3_step(read.Get());
        if (rc == SQLITE_ROW)
        {
            CLogAccount account;
            account.userName = reinterpret_cast<const char*>(sqlite3_column_text(read.Get(), 0));
            account.salt = Blob(read.Get(), 1);
            account.hash = Blob(read.Get(), 2);
            account.iterations = sqlite3_column_int(read.Get(), 3);
            admitted = account.Admits(userName, password);
        }
        else if (rc == SQLITE_DONE)
        {
            const std::optional<CLogAccount> account = CLogAccount::Create(userName, password);
            CStatement write(
                m_pDb,
                "INSERT INTO Account (userName, salt, hash, iterations) VALUES (?, ?, ?, ?)");
            if (account && write.Get() != nullptr)
            {
                sqlite3_bind_text(write.Get(), 1, account->userName.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_blob(write.Get(), 2, account->salt.data(),
                                  static_cast<int>(account->salt.size()), SQLITE_TRANSIENT);
                sqlite3_bind_blob(write.Get(), 3, account->hash.data(),
                                  static_cast<int>(account->hash.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int(write.Get(), 4, account->iterations);
                admitted = sqlite3_step(write.Get()) == SQLITE_DONE;
            }
        }
    }
    sqlite3_exec(m_pDb, admitted ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    return admitted;
}

// The count must be the number of rows the statement was built for.
bool CLogDatabase::Insert(sqlite3_stmt* statement, const CLogLine* lines, std::size_t count)
{
    sqlite3_reset(statement);
    for (std::size_t i = 0; i < count; ++i)
    {
        const CLogLine& line = lines[i];
        // SQLite numbers parameters from 1: the line at index 2 has first = 12 and fills 13 to 18.
        const int first = static_cast<int>(i) * kColumns;
        // SQLITE_STATIC makes SQLite use the caller's buffer without copying, so the lines must
        // stay unchanged until the step is done.
        sqlite3_bind_text(statement, first + 1, line.time.data(),
                          static_cast<int>(line.time.size()), SQLITE_STATIC);
        sqlite3_bind_int64(statement, first + 2, line.process);
        sqlite3_bind_int(statement, first + 3, line.code);
        sqlite3_bind_int(statement, first + 4, line.category);
        sqlite3_bind_int(statement, first + 5, line.severity);
        sqlite3_bind_text16(statement, first + 6, line.text.data(),
                            static_cast<int>(line.text.size() * sizeof(char16_t)), SQLITE_STATIC);
    }
    const bool ok = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_reset(statement);
    // Drops the pointers into the lines, which the caller may free after this returns.
    sqlite3_clear_bindings(statement);
    return ok;
}

bool CLogDatabase::Write(const std::vector<CLogLine>& lines)
{
    // One commit for all: the lines waiting are written at the cost of one.
    const bool together =
        sqlite3_exec(m_pDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    // Without a transaction the inserts still run, and each statement then commits by itself.
    bool ok = true;
    std::size_t next = 0;
    // Were kLinesPerInsert 50, 120 lines would take two block inserts and leave 20 for the loop
    // below. The subtraction cannot wrap, because next advances only while a full block remains.
    for (; lines.size() - next >= kLinesPerInsert; next += kLinesPerInsert)
    {
        if (!Insert(m_pInsertMany, &lines[next], kLinesPerInsert))
        {
            // A failed INSERT leaves none of its rows behind, so repeating the block line by line
            // stores no duplicates and loses only the lines that fail themselves.
            for (std::size_t i = next; i < next + kLinesPerInsert; ++i)
            {
                // Insert stands left of && so that it runs even after an earlier failure.
                ok = Insert(m_pInsert, &lines[i], 1) && ok;
            }
        }
    }
    for (; next < lines.size(); ++next)
    {
        ok = Insert(m_pInsert, &lines[next], 1) && ok;
    }
    if (together && sqlite3_exec(m_pDb, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    {
        // A failed COMMIT can leave the transaction open, and the next BEGIN would then fail.
        sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
        ok = false;
    }
    return ok;
}
} // namespace Tallybook
