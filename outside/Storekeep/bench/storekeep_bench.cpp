// Storekeep against the same work through the SQLite C API: 10,000 inserts
// in one transaction, and a 10,000-row query read field by field as text.
// The stand-in should cost no more than 1.3 times the direct calls.

#include "outside/Storekeep/Storekeep.h"
#include "platform/base/text.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace
{
constexpr int kRows = 10000;

class CScratchFile
{
public:
    explicit CScratchFile(const char* name)
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "storekeep-bench-XXXXXX").string();
        m_folder = mkdtemp(pattern.data());
        m_path = (m_folder / name).string();
    }
    ~CScratchFile() { std::filesystem::remove_all(m_folder); }
    const std::string& Path() const { return m_path; }

private:
    std::filesystem::path m_folder;
    std::string m_path;
};

const char16_t* kCreate =
    u"CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, path TEXT, n INTEGER)";

const std::vector<std::u16string>& Inserts()
{
    static const std::vector<std::u16string> statements = []
    {
        std::vector<std::u16string> all;
        for (int i = 0; i < kRows; ++i)
        {
            all.push_back(platform::base::Utf8ToUtf16(
                "INSERT INTO t (name, path, n) VALUES ('Song " + std::to_string(i) +
                "', '/Music/Artist/Album/track" + std::to_string(i) + ".mp3', " +
                std::to_string(i) + ")"));
        }
        return all;
    }();
    return statements;
}

// The direct form of one Storekeep_Execute.
bool SqliteExecute(sqlite3* db, const std::u16string& sql, sqlite3_int64* rowId)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare16_v2(db, sql.c_str(), static_cast<int>(sql.size() * 2), &statement,
                             nullptr) != SQLITE_OK)
    {
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
    {
    }
    sqlite3_finalize(statement);
    *rowId = sqlite3_last_insert_rowid(db);
    return rc == SQLITE_DONE;
}

void StorekeepInserts(benchmark::State& state)
{
    CScratchFile file("inserts.db");
    const INT db = Storekeep_Open(platform::base::Utf8ToUtf16(file.Path()).c_str());
    Storekeep_Execute(db, kCreate, nullptr);
    for (auto _ : state)
    {
        Storekeep_Execute(db, u"BEGIN TRANSACTION", nullptr);
        for (const std::u16string& insert : Inserts())
        {
            INT64 id = 0;
            benchmark::DoNotOptimize(Storekeep_Execute(db, insert.c_str(), &id));
        }
        Storekeep_Execute(db, u"COMMIT", nullptr);
        state.PauseTiming();
        Storekeep_Execute(db, u"DELETE FROM t", nullptr);
        state.ResumeTiming();
    }
    Storekeep_Close(db);
}

void SqliteInserts(benchmark::State& state)
{
    CScratchFile file("inserts.db");
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.Path().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_int64 id = 0;
    SqliteExecute(db, kCreate, &id);
    for (auto _ : state)
    {
        SqliteExecute(db, u"BEGIN TRANSACTION", &id);
        for (const std::u16string& insert : Inserts())
        {
            benchmark::DoNotOptimize(SqliteExecute(db, insert, &id));
        }
        SqliteExecute(db, u"COMMIT", &id);
        state.PauseTiming();
        SqliteExecute(db, u"DELETE FROM t", &id);
        state.ResumeTiming();
    }
    sqlite3_close(db);
}

void Fill(const std::string& path)
{
    const INT db = Storekeep_Open(platform::base::Utf8ToUtf16(path).c_str());
    Storekeep_Execute(db, kCreate, nullptr);
    Storekeep_Execute(db, u"BEGIN TRANSACTION", nullptr);
    for (const std::u16string& insert : Inserts())
    {
        Storekeep_Execute(db, insert.c_str(), nullptr);
    }
    Storekeep_Execute(db, u"COMMIT", nullptr);
    Storekeep_Close(db);
}

const char16_t* kSelect = u"SELECT id, name, path, n FROM t";

void StorekeepQuery(benchmark::State& state)
{
    CScratchFile file("query.db");
    Fill(file.Path());
    const INT db = Storekeep_Open(platform::base::Utf8ToUtf16(file.Path()).c_str());
    for (auto _ : state)
    {
        INT rows = 0;
        INT columns = 0;
        INT64 set = 0;
        Storekeep_Query(db, kSelect, &rows, &columns, &set);
        std::size_t characters = 0;
        for (INT r = 0; r < rows; ++r)
        {
            for (INT c = 0; c < columns; ++c)
            {
                characters +=
                    std::char_traits<char16_t>::length(Storekeep_GetFieldValue(db, &set, c));
            }
            Storekeep_NextRow(db, &set);
        }
        Storekeep_FreeResultset(db, &set);
        benchmark::DoNotOptimize(characters);
    }
    Storekeep_Close(db);
}

void SqliteQuery(benchmark::State& state)
{
    CScratchFile file("query.db");
    Fill(file.Path());
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.Path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    for (auto _ : state)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare16_v2(db, kSelect, -1, &statement, nullptr);
        const int columns = sqlite3_column_count(statement);
        std::size_t characters = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
        {
            for (int c = 0; c < columns; ++c)
            {
                characters += std::char_traits<char16_t>::length(
                    static_cast<const char16_t*>(sqlite3_column_text16(statement, c)));
            }
        }
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(characters);
    }
    sqlite3_close(db);
}
} // namespace

BENCHMARK(StorekeepInserts)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteInserts)->Unit(benchmark::kMillisecond);
BENCHMARK(StorekeepQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteQuery)->Unit(benchmark::kMillisecond);
