#pragma once

#include "outside/Storekeep/ResultSet.h"
#include "outside/Storekeep/StatementCache.h"
#include "platform/base/wintypes.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct sqlite3;

namespace Storekeep
{
// One open database file. Calls on one connection are serialised by its own
// lock; a second connection to the same file waits for a writer (the busy
// timeout) instead of failing at once. A lone statement that Execute or
// Query runs goes through the connection's statement cache, so writes and
// lookups whose texts differ only in their quoted values are prepared once.
class CConnection
{
public:
    static constexpr int kBusyTimeoutMs = 5000;

    // Null when the file cannot be opened or is not a database.
    static std::unique_ptr<CConnection> Open(const std::string& utf8Path);
    ~CConnection();
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    // Runs every statement of the text; several statements outside a
    // transaction run inside a savepoint, so a failure leaves none of them.
    // A text that begins with its own BEGIN runs in that transaction, which a
    // failure rolls back. After a rollback the row id is again that of the
    // last insert that was kept.
    bool Execute(std::u16string_view sql, INT64* rowId);
    // Runs exactly one statement and reads its rows; null on failure.
    std::unique_ptr<CResultSet> Query(std::u16string_view sql);

private:
    explicit CConnection(sqlite3* db) : m_pDb(db), m_statements(db) {}
    bool RunStatements(std::u16string_view sql, INT64* rowId);
    bool RunPlain(const char* sql);
    static void OnRollback(void* connection);
    // After a statement: undoes the row id of a rolled-back transaction and
    // remembers the row id while no transaction is open.
    void NoteTransactionState();

    std::mutex m_lock;
    sqlite3* m_pDb;
    CStatementCache m_statements;
    LiftedStatement m_lifted; // the statement run, its buffers used again
    INT64 m_nCommittedRowId = 0;
    bool m_bRolledBack = false;
};
} // namespace Storekeep
