#include "outside/Storekeep/Connection.h"

#include "platform/base/case.h"
#include "platform/base/last_error.h"
#include "platform/fs/user_files.h"

#include <sqlite3.h>

namespace Storekeep
{
namespace
{
// Prepares the first statement of the text; the rest is returned in tail.
// A text of whitespace or comments only gives no statement.
struct Prepared
{
    sqlite3_stmt* statement = nullptr;
    std::u16string_view tail;
    bool ok = false;

    Prepared(sqlite3* db, std::u16string_view sql)
    {
        const void* end = nullptr;
        ok = sqlite3_prepare16_v2(db, sql.data(), static_cast<int>(sql.size() * sizeof(char16_t)),
                                  &statement, &end) == SQLITE_OK;
        if (ok)
        {
            const auto* rest = static_cast<const char16_t*>(end);
            tail = sql.substr(static_cast<std::size_t>(rest - sql.data()));
        }
    }
    ~Prepared() { sqlite3_finalize(statement); }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
};

// Whether anything but blanks and semicolons follows.
bool HoldsMore(std::u16string_view text)
{
    return text.find_first_not_of(u" \t\r\n;") != std::u16string_view::npos;
}

// Whether the text holds a further statement (or something that is none),
// found by preparing it, which runs nothing.
bool HoldsStatement(sqlite3* db, std::u16string_view text)
{
    while (HoldsMore(text))
    {
        Prepared prepared(db, text);
        if (!prepared.ok || prepared.statement != nullptr)
        {
            return true;
        }
        text = prepared.tail;
    }
    return false;
}

// Whether the statement opens a transaction (BEGIN ...), after any blanks
// and comments.
bool BeginsTransaction(std::u16string_view text)
{
    for (;;)
    {
        const std::size_t start = text.find_first_not_of(u" \t\r\n");
        if (start == std::u16string_view::npos)
        {
            return false;
        }
        text.remove_prefix(start);
        if (text.starts_with(u"--"))
        {
            const std::size_t end = text.find(u'\n');
            text.remove_prefix(end == std::u16string_view::npos ? text.size() : end);
        }
        else if (text.starts_with(u"/*"))
        {
            const std::size_t end = text.find(u"*/", 2);
            text.remove_prefix(end == std::u16string_view::npos ? text.size() : end + 2);
        }
        else
        {
            break;
        }
    }
    const std::size_t wordEnd =
        text.find_first_not_of(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_");
    return platform::base::EqualsAsciiNoCase(text.substr(0, wordEnd), u"BEGIN");
}

// The calling thread's last error after a call that SQLite refused with
// that code: what kind of trouble the file is in.
void NoteFailure(int code)
{
    DWORD error = ERROR_INVALID_DATA;
    switch (code & 0xFF)
    {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        error = ERROR_FILE_CORRUPT;
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        error = ERROR_LOCK_VIOLATION;
        break;
    case SQLITE_FULL:
        error = ERROR_DISK_FULL;
        break;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
        error = ERROR_ACCESS_DENIED;
        break;
    case SQLITE_IOERR:
        error = ERROR_READ_FAULT;
        break;
    default:
        break;
    }
    platform::base::SetLastError(error);
}

bool StepToEnd(sqlite3_stmt* statement)
{
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
    {
    }
    return rc == SQLITE_DONE;
}
} // namespace

std::unique_ptr<CConnection> CConnection::Open(const std::string& utf8Path)
{
    // A new database is the user's alone (SQLite would make it 0644, and
    // its journals take the database's mode).
    if (!utf8Path.empty() && utf8Path != ":memory:" && !utf8Path.starts_with("file:"))
    {
        platform::fs::CreatePrivateFile(utf8Path);
    }
    sqlite3* db = nullptr;
    // The connection's own lock serialises every call on it, so SQLite's
    // per-call mutex is not needed.
    const int opened =
        sqlite3_open_v2(utf8Path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (opened != SQLITE_OK)
    {
        NoteFailure(opened);
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<CConnection> connection(new CConnection(db));
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_rollback_hook(db, &CConnection::OnRollback, connection.get());
    // SQLite opens lazily; reading the schema refuses a file that is no database.
    if (!connection->RunPlain("SELECT count(*) FROM sqlite_master"))
    {
        NoteFailure(sqlite3_errcode(db));
        return nullptr;
    }
    return connection;
}

CConnection::~CConnection()
{
    m_statements.Clear();
    sqlite3_close_v2(m_pDb);
}

bool CConnection::RunPlain(const char* sql)
{
    return sqlite3_exec(m_pDb, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool CConnection::Execute(std::u16string_view sql, INT64* rowId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return RunStatements(sql, rowId);
}

void CConnection::OnRollback(void* connection)
{
    static_cast<CConnection*>(connection)->m_bRolledBack = true;
}

void CConnection::NoteTransactionState()
{
    if (m_bRolledBack)
    {
        sqlite3_set_last_insert_rowid(m_pDb, m_nCommittedRowId);
        m_bRolledBack = false;
    }
    if (sqlite3_get_autocommit(m_pDb))
    {
        m_nCommittedRowId = sqlite3_last_insert_rowid(m_pDb);
    }
}

bool CConnection::RunStatements(std::u16string_view sql, INT64* rowId)
{
    const bool outsideTransaction = sqlite3_get_autocommit(m_pDb) != 0;
    NoteTransactionState();
    if (LiftLiterals(sql, m_lifted))
    {
        if (const CStatementCache::CLease kept = m_statements.Acquire(m_lifted))
        {
            const bool ok = StepToEnd(kept.Get());
            if (!ok)
            {
                NoteFailure(sqlite3_errcode(m_pDb));
            }
            NoteTransactionState();
            if (ok && rowId != nullptr)
            {
                *rowId = sqlite3_last_insert_rowid(m_pDb);
            }
            return ok;
        }
    }
    bool ran = false;
    bool guarded = false;
    bool ok = true;
    int failure = SQLITE_ERROR; // what refused the text, before any rollback
    while (ok && HoldsMore(sql))
    {
        Prepared prepared(m_pDb, sql);
        if (!prepared.ok)
        {
            failure = sqlite3_errcode(m_pDb);
            ok = false;
            break;
        }
        const std::u16string_view statement = sql.substr(0, sql.size() - prepared.tail.size());
        sql = prepared.tail;
        if (prepared.statement == nullptr)
        {
            continue; // a comment
        }
        // A text that opens its own transaction runs in it, as written.
        if (!ran && HoldsMore(sql) && outsideTransaction && !BeginsTransaction(statement))
        {
            guarded = RunPlain("SAVEPOINT storekeep_batch");
            ok = guarded;
        }
        ok = ok && StepToEnd(prepared.statement);
        if (!ok)
        {
            failure = sqlite3_errcode(m_pDb);
        }
        NoteTransactionState();
        ran = true;
    }
    ok = ok && ran;
    if (!ok)
    {
        NoteFailure(failure);
    }
    if (guarded)
    {
        if (!ok)
        {
            RunPlain("ROLLBACK TO storekeep_batch");
            sqlite3_set_last_insert_rowid(m_pDb, m_nCommittedRowId);
        }
        RunPlain("RELEASE storekeep_batch");
    }
    else if (!ok && outsideTransaction && !sqlite3_get_autocommit(m_pDb))
    {
        // The text's own transaction, left open by the failure.
        RunPlain("ROLLBACK");
        NoteTransactionState();
    }
    if (ok && rowId != nullptr)
    {
        *rowId = sqlite3_last_insert_rowid(m_pDb);
    }
    return ok;
}

std::unique_ptr<CResultSet> CConnection::Query(std::u16string_view sql)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::unique_ptr<CResultSet> rows;
    if (LiftLiterals(sql, m_lifted))
    {
        if (const CStatementCache::CLease kept = m_statements.Acquire(m_lifted))
        {
            rows = CResultSet::Read(kept.Get());
            if (rows == nullptr)
            {
                NoteFailure(sqlite3_errcode(m_pDb));
            }
            return rows;
        }
    }
    Prepared prepared(m_pDb, sql);
    if (!prepared.ok || prepared.statement == nullptr || HoldsStatement(m_pDb, prepared.tail))
    {
        NoteFailure(prepared.ok ? SQLITE_ERROR : sqlite3_errcode(m_pDb));
        return nullptr;
    }
    rows = CResultSet::Read(prepared.statement);
    if (rows == nullptr)
    {
        NoteFailure(sqlite3_errcode(m_pDb));
    }
    return rows;
}
} // namespace Storekeep
