#pragma once

#include "outside/Tallybook/LogAccount.h"
#include "platform/base/wintypes.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace Tallybook
{
// One line as WriteLog was given it, stamped when it was given.
struct CLogLine
{
    std::string time; // local, "YYYY-MM-DD HH:MM:SS.mmm"
    INT64 process;
    INT code;
    INT category;
    INT severity;
    std::u16string text;
};

// One open log database: a table Log of lines with the writer's process,
// the local time and the caller's three numbers, and a table Account
// that guards it. Lines are bound as parameters, never pasted into SQL, so
// any text is stored as it stands. Not locked: CLogBook serialises calls.
class CLogDatabase
{
public:
    static constexpr int kBusyTimeoutMs = 2000;
    // Lines stored by one INSERT: a statement's own cost (its start, the
    // table's sequence update) is shared by that many lines.
    static constexpr std::size_t kLinesPerInsert = 64;

    // Null when the file cannot be opened, the schema cannot be made, or the
    // account refuses the name and password.
    static std::unique_ptr<CLogDatabase>
    Open(const std::string& utf8Path, const std::string& userName, const std::string& password);
    ~CLogDatabase();
    CLogDatabase(const CLogDatabase&) = delete;
    CLogDatabase& operator=(const CLogDatabase&) = delete;

    // Stores the lines in order, in one transaction when the database can
    // be locked for it, else without; a statement that fails leaves its
    // lines to be stored one by one, so only a line that cannot be stored
    // is lost. False when a line was lost.
    bool Write(const std::vector<CLogLine>& lines);

private:
    explicit CLogDatabase(sqlite3* db) : m_pDb(db) {}
    bool CreateSchema();
    bool CheckAccount(const std::string& userName, const std::string& password);
    bool Insert(sqlite3_stmt* statement, const CLogLine* lines, std::size_t count);

    sqlite3* m_pDb;
    sqlite3_stmt* m_pInsert = nullptr;     // one line
    sqlite3_stmt* m_pInsertMany = nullptr; // kLinesPerInsert lines
};
} // namespace Tallybook
