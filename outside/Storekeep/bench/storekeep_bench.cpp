// Storekeep against the same work through SQLite's C API, the two run in turn
// (order swapped every iteration), on a real disk folder and on tmpfs:
// - Inserts: 10,000 single-row inserts in one transaction, in this process
//   (allocator and caches warm).
// - ColdQuery: a query of 10,000 or 100,000 rows read field by field as
//   UTF-16 text, each run in a fresh child process: allocator and SQLite's
//   page cache cold, the file in the system's file cache (warm).
// - WarmQuery: the same query repeated in this process (everything warm).
// The reported time is Storekeep's; the counters give min and median of
// both and their ratios (Storekeep / SQLite). Storekeep should stay within
// 1.3 times the direct calls.
// Folders: CORVANA_BENCH_DIR (default: bench-work in the build tree) and
// CORVANA_BENCH_TMPFS (default /dev/shm).

#include "outside/Storekeep/Storekeep.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"
#include "testing/bench/alternating.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <sqlite3.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kInsertRows = 10000;
constexpr const char* kChildFlag = "--cold-query";

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::u16string Wide(const stdfs::path& path)
{
    return platform::base::Utf8ToUtf16(path.string());
}

const char16_t* kCreate =
    u"CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, path TEXT, n INTEGER)";
const char16_t* kSelect = u"SELECT id, name, path, n FROM t";

std::u16string Insert(int i)
{
    return platform::base::Utf8ToUtf16("INSERT INTO t (name, path, n) VALUES ('Song " +
                                       std::to_string(i) + "', '/Music/Artist/Album/track" +
                                       std::to_string(i) + ".mp3', " + std::to_string(i) + ")");
}

const std::vector<std::u16string>& InsertStatements()
{
    static const std::vector<std::u16string> statements = []
    {
        std::vector<std::u16string> all;
        for (int i = 0; i < kInsertRows; ++i)
        {
            all.push_back(Insert(i));
        }
        return all;
    }();
    return statements;
}

// The direct form of one Storekeep_Execute.
bool SqliteExecute(sqlite3* db, const std::u16string& sql)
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
    benchmark::DoNotOptimize(sqlite3_last_insert_rowid(db));
    return rc == SQLITE_DONE;
}

void InsertsBench(benchmark::State& state, const stdfs::path& folder)
{
    const stdfs::path work = folder / "storekeep-bench-inserts";
    stdfs::remove_all(work);
    stdfs::create_directories(work);
    const INT store = Storekeep_Open(Wide(work / "storekeep.db").c_str());
    if (Storekeep_Execute(store, kCreate, nullptr) != 0)
    {
        state.SkipWithError("the store's table could not be made");
        // Closing none (-1, when the open failed) is refused harmlessly.
        static_cast<void>(Storekeep_Close(store));
        return;
    }
    sqlite3* raw = nullptr;
    sqlite3_open_v2((work / "sqlite.db").c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                    nullptr);
    SqliteExecute(raw, kCreate);

    const auto storekeep = [store, &state]
    {
        const Clock::time_point start = Clock::now();
        bool done = Storekeep_Execute(store, u"BEGIN TRANSACTION", nullptr) == 0;
        for (const std::u16string& insert : InsertStatements())
        {
            INT64 id = 0;
            benchmark::DoNotOptimize(Storekeep_Execute(store, insert.c_str(), &id));
        }
        done = Storekeep_Execute(store, u"COMMIT", nullptr) == 0 && done;
        const double elapsed = Seconds(start);
        done = Storekeep_Execute(store, u"DELETE FROM t", nullptr) == 0 && done;
        if (!done)
        {
            state.SkipWithError("the store refused its transaction");
        }
        return elapsed;
    };
    const auto sqlite = [raw]
    {
        const Clock::time_point start = Clock::now();
        SqliteExecute(raw, u"BEGIN TRANSACTION");
        for (const std::u16string& insert : InsertStatements())
        {
            benchmark::DoNotOptimize(SqliteExecute(raw, insert));
        }
        SqliteExecute(raw, u"COMMIT");
        const double elapsed = Seconds(start);
        SqliteExecute(raw, u"DELETE FROM t");
        return elapsed;
    };
    corvana::testing::RunAgainstAnchor(state, storekeep, sqlite);
    // An open handle always closes.
    static_cast<void>(Storekeep_Close(store));
    sqlite3_close(raw);
    stdfs::remove_all(work);
}

// A database of the query's rows, made once per folder and size.
stdfs::path QueryDatabase(const stdfs::path& folder, int rows)
{
    const stdfs::path work = folder / "storekeep-bench-query";
    const stdfs::path file = work / ("rows-" + std::to_string(rows) + ".db");
    if (stdfs::exists(file))
    {
        return file;
    }
    stdfs::create_directories(work);
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    SqliteExecute(db, kCreate);
    SqliteExecute(db, u"BEGIN TRANSACTION");
    for (int i = 0; i < rows; ++i)
    {
        SqliteExecute(db, Insert(i));
    }
    SqliteExecute(db, u"COMMIT");
    sqlite3_close(db);
    return file;
}

// One query read to its end; the characters read, so that nothing is skipped.
std::size_t StorekeepQuery(INT db)
{
    INT rows = 0;
    INT columns = 0;
    INT64 set = 0;
    // No characters tell the caller the query failed.
    if (Storekeep_Query(db, kSelect, &rows, &columns, &set) != 0)
    {
        return 0;
    }
    std::size_t characters = 0;
    for (INT r = 0; r < rows; ++r)
    {
        for (INT c = 0; c < columns; ++c)
        {
            characters += std::char_traits<char16_t>::length(Storekeep_GetFieldValue(db, &set, c));
        }
        if (Storekeep_NextRow(db, &set) != 0)
        {
            break;
        }
    }
    // The set is this handle's own: freeing it cannot be refused.
    static_cast<void>(Storekeep_FreeResultset(db, &set));
    return characters;
}

std::size_t SqliteQuery(sqlite3* db)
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
    return characters;
}

// Both contenders open the file and read its schema before the clock starts.
struct OpenDatabases
{
    INT store = -1;
    sqlite3* raw = nullptr;

    OpenDatabases(const stdfs::path& file, bool storekeep, bool sqlite)
    {
        if (storekeep)
        {
            store = Storekeep_Open(Wide(file).c_str());
        }
        if (sqlite)
        {
            sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        }
    }
    ~OpenDatabases()
    {
        // Closing none (-1, for the anchor's side) is refused harmlessly.
        static_cast<void>(Storekeep_Close(store));
        sqlite3_close(raw);
    }
};

// The child's side: one query in this fresh process; prints its seconds.
int RunColdQuery(const std::string& contender, const char* file)
{
    const bool storekeep = contender == "storekeep";
    OpenDatabases open(file, storekeep, !storekeep);
    const Clock::time_point start = Clock::now();
    const std::size_t characters = storekeep ? StorekeepQuery(open.store) : SqliteQuery(open.raw);
    const double elapsed = Seconds(start);
    std::printf("%.9f %zu\n", elapsed, characters);
    return characters > 0 ? 0 : 1;
}

// The parent's side: the seconds the child measured, or -1.
double ColdQueryInChild(const char* contender, const stdfs::path& file)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
    {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    const std::string self = platform::fs::ExecutablePath().string();
    std::vector<std::string> args = {self, kChildFlag, contender, file.string()};
    std::vector<char*> argv;
    for (std::string& arg : args)
    {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string out;
    char buffer[256];
    ssize_t got = 0;
    while (spawned == 0 && (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
    {
        out.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
    {
        return -1;
    }
    return std::strtod(out.c_str(), nullptr);
}

void ColdQueryBench(benchmark::State& state, const stdfs::path& folder)
{
    const stdfs::path file = QueryDatabase(folder, static_cast<int>(state.range(0)));
    bool failed = false;
    const auto run = [&](const char* contender)
    {
        const double seconds = ColdQueryInChild(contender, file);
        failed = failed || seconds < 0;
        return seconds < 0 ? 0 : seconds;
    };
    corvana::testing::RunAgainstAnchor(
        state, [&] { return run("storekeep"); }, [&] { return run("sqlite"); });
    if (failed)
    {
        state.SkipWithError("a child query failed");
    }
}

void WarmQueryBench(benchmark::State& state, const stdfs::path& folder)
{
    const stdfs::path file = QueryDatabase(folder, static_cast<int>(state.range(0)));
    OpenDatabases open(file, true, true);
    const auto timed = [](auto query)
    {
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(query());
        return Seconds(start);
    };
    corvana::testing::RunAgainstAnchor(
        state, [&] { return timed([&] { return StorekeepQuery(open.store); }); },
        [&] { return timed([&] { return SqliteQuery(open.raw); }); });
}

void RegisterAll()
{
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        const stdfs::path path = folder.path;
        benchmark::RegisterBenchmark(("Inserts/" + folder.label).c_str(),
                                     [path](benchmark::State& state) { InsertsBench(state, path); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(10);
        benchmark::RegisterBenchmark(("ColdQuery/" + folder.label).c_str(),
                                     [path](benchmark::State& state)
                                     { ColdQueryBench(state, path); })
            ->Arg(10000)
            ->Arg(100000)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(20);
        benchmark::RegisterBenchmark(("WarmQuery/" + folder.label).c_str(),
                                     [path](benchmark::State& state)
                                     { WarmQueryBench(state, path); })
            ->Arg(10000)
            ->Arg(100000)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(20);
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], kChildFlag) == 0)
    {
        return RunColdQuery(argv[2], argv[3]);
    }
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The query files stay between runs of one folder; remove them now.
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        stdfs::remove_all(folder.path / "storekeep-bench-query");
    }
    return 0;
}
