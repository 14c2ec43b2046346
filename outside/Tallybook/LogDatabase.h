#pragma once

#include "outside/Tallybook/LogAccount.h"
#include "platform/base/wintypes.h"

#include <memory>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace Tallybook
{
// One open log database: a table Log of lines with the writer's process,
// the local time and the caller's three numbers, and a table Account
// that guards it. Lines are bound as parameters, never pasted into SQL, so
// any text is stored as it stands. Not locked: CLogBook serialises calls.
class CLogDatabase
{
public:
    static constexpr int kBusyTimeoutMs = 2000;

    // Null when the file cannot be opened, the schema cannot be made, or the
    // account refuses the name and password.
    static std::unique_ptr<CLogDatabase>
    Open(const std::string& utf8Path, const std::string& userName, const std::string& password);
    ~CLogDatabase();
    CLogDatabase(const CLogDatabase&) = delete;
    CLogDatabase& operator=(const CLogDatabase&) = delete;

    bool Write(INT code, std::u16string_view line, INT category, INT severity);

private:
    explicit CLogDatabase(sqlite3* db) : m_pDb(db) {}
    bool CreateSchema();
    bool CheckAccount(const std::string& userName, const std::string& password);

    sqlite3* m_pDb;
    sqlite3_stmt* m_pInsert = nullptr;
};
} // namespace Tallybook
