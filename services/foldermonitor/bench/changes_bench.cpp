// 10,000 file changes reaching the cache database through Sentrybox (the
// watcher, the queue, the handlers), and the replay of 10,000 recorded
// changes, each against a plain loop that makes the same Cachery calls.

#include "platform/fs/paths.h"
#include "services/foldermonitor/ChangeHandling.h"
#include "services/foldermonitor/Monitor.h"
#include "testing/bench/alternating.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <sqlite3.h>
#include <thread>

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kFiles = 10000;
constexpr int kFolders = 100;

// Filled in by main before a benchmark runs; Replay starts the sleeper from this folder.
fs::path g_program;

// Counts the file rows over a read-only connection of its own, so it sees only what has been
// committed. If the open, prepare or step fails, the result stays -1, which is below kFiles and so
// reads as "not there yet" to the callers.
long long Rows(const fs::path& database)
{
    sqlite3* db = nullptr;
    long long count = -1;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        // Online polls while rows are still being written, so a locked database is waited for up
        // to a second before the query fails.
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM tItem WHERE folder = 0", -1, &statement,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
        {
            count = sqlite3_column_int64(statement, 0);
        }
        // Finalizing comes before the close, since sqlite3_close refuses a connection that still
        // has a statement. A statement left null by a failed prepare is fine here.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

// A fresh tree of empty folders and its database, listed for the user.
fs::path Prepare(const fs::path& place, HCACHEDB* handle)
{
    fs::remove_all(place);
    const fs::path tree = place / "tree";
    for (int i = 0; i < kFolders; ++i)
    {
        fs::create_directories(tree / ("album " + std::to_string(i)));
    }
    const fs::path database = place / "NFileCache.cdb";
    const std::u16string file = platform::fs::WideFromPath(database);
    HCACHEDB db = NCacheDBMgt_Create(file.c_str(), u".mp3");
    CacheItemRecord root{};
    // The root goes in as a folder path with its separator. The zeroed record supplies the
    // terminator that std::copy does not write.
    const std::u16string rootPath = platform::fs::WideFromPath(tree) + u"/";
    std::copy(rootPath.begin(), rootPath.end(), root.wszPath);
    (void)NCacheDBMgt_AddItemToCache(db, &root, 3);
    // With a handle, the caller gets the open database and must destroy it, as PlainLoop does.
    // Without one, it is destroyed here and its path registered under HKEY_CURRENT_USER, before
    // the callers start their monitor.
    if (handle)
    {
        *handle = db;
    }
    else
    {
        NCacheDBMgt_Destroy(db);
        (void)NCacheDBMgt_AddCDBPath(HKEY_CURRENT_USER, file.c_str());
    }
    return database;
}

// Spreads the files evenly: 4217 % 100 is 17, so file 4217 is "album 17/song 4217.mp3", and
// consecutive files land in different folders.
fs::path FileOf(const fs::path& place, int i)
{
    return place / "tree" / ("album " + std::to_string(i % kFolders)) /
           ("song " + std::to_string(i) + ".mp3");
}

// The anchor: the files entered one by one, 512 to a transaction; made in
// the loop (as the watched changes are) or before it (as for a replay).
double PlainLoop(const fs::path& place, bool makeInLoop)
{
    HCACHEDB db = nullptr;
    Prepare(place, &db);
    for (int i = 0; i < kFiles && !makeInLoop; ++i)
    {
        std::ofstream(FileOf(place, i)) << "x";
    }
    const auto start = Clock::now();
    for (int i = 0; i < kFiles; ++i)
    {
        // Each multiple of 512 commits the batch before it and begins the next; 0 has nothing to
        // commit. For 10,000 files that makes 20 transactions, the last starting at 9728 with 272
        // files and committed after the loop.
        if (i % 512 == 0)
        {
            if (i > 0)
            {
                (void)NCacheDBMgt_TransactionCommit(db);
            }
            (void)NCacheDBMgt_TransactionBegin(db);
        }
        const fs::path file = FileOf(place, i);
        if (makeInLoop)
        {
            // The temporary stream closes at the end of this statement, so the byte is in the file
            // before ReadFileInfo looks at it.
            std::ofstream(file) << "x";
        }
        CacheItemRecord record{};
        Sentrybox::ReadFileInfo(platform::fs::WideFromPath(file), &record, nullptr);
        std::fill(std::begin(record.anIntegers), std::end(record.anIntegers), -1);
        (void)NCacheDBMgt_AddItemToCache(db, &record, 0);
    }
    (void)NCacheDBMgt_TransactionCommit(db);
    // Taken after the last commit but before the destroy, so closing the database is not measured.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    NCacheDBMgt_Destroy(db);
    return seconds;
}

// The monitor of an INI whose watch list names the sleeper below.
std::unique_ptr<Sentrybox::CDeskward> StartMonitor(const fs::path& place)
{
    const fs::path ini = place / "Keeprun.ini";
    std::ofstream(ini) << "[Sentrybox]\nProcess1=benchsleeper\n";
    auto monitor = std::make_unique<Sentrybox::CDeskward>(platform::fs::WideFromPath(ini));
    if (!monitor->Load())
    {
        return nullptr;
    }
    // One step and a wait for idle, so that start-up work is over before a caller starts its
    // clock.
    monitor->Step();
    monitor->WaitIdle();
    return monitor;
}

// Measures from the first file written until the database holds a row for every file. The end is
// found by polling, so the result includes the last look and up to about one sleep of 2 ms.
double Online(const fs::path& place)
{
    const fs::path database = Prepare(place, nullptr);
    auto monitor = StartMonitor(place);
    const auto start = Clock::now();
    for (int i = 0; i < kFiles; ++i)
    {
        std::ofstream(FileOf(place, i)) << "x";
    }
    while (Rows(database) < kFiles)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Records the changes while the sleeper keeps the module offline, then times only the step that
// replays them and the wait until it is idle.
double Replay(const fs::path& place)
{
    const fs::path database = Prepare(place, nullptr);
    auto monitor = StartMonitor(place);
    // Started through the link, so that it runs under the name in the INI's Process1. The 600
    // seconds only need to outlast the recording, as it is killed below.
    corvana::testing::SpawnedProgram sleeper({(g_program / "benchsleeper").string(), "600"});
    // This step has to see the sleeper before the first file is written, or the changes would go
    // straight to the database instead of being recorded.
    monitor->Step();
    monitor->WaitIdle();
    for (int i = 0; i < kFiles; ++i)
    {
        std::ofstream(FileOf(place, i)) << "x";
    }
    // The pause lets late file notifications reach the monitor; WaitIdle then lets it finish with
    // them before the sleeper goes.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    monitor->WaitIdle();
    // Killed and waited for before the clock starts, so the next step no longer finds the process.
    sleeper.Signal(SIGKILL);
    (void)sleeper.Wait();
    const auto start = Clock::now();
    monitor->Step();
    monitor->WaitIdle();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // A replay that left rows missing returns 0 instead of a time that would look fast.
    return Rows(database) >= kFiles ? seconds : 0;
}
} // namespace

int main(int argc, char** argv)
{
    corvana::testing::ScopedRoot scopedRoot;
    g_program = scopedRoot.Root() / "program";
    fs::create_directories(g_program);
    fs::create_symlink("/bin/sleep", g_program / "benchsleeper");
    std::vector<corvana::testing::BenchFolder> places = corvana::testing::BenchFolders();
    for (auto& place : places)
    {
        // A subfolder of its own, so the clean-up at the end removes only what the benchmarks
        // made.
        place.path /= "sentrybox-bench";
    }
    benchmark::AddCustomContext("changes", "10,000 new files in 100 folders");
    for (const auto& place : places)
    {
        // The lambdas hold place by reference and run later, in RunSpecifiedBenchmarks, so places
        // must not be resized or destroyed before then.
        benchmark::RegisterBenchmark(("Changes10000/" + place.label).c_str(),
                                     [&place](benchmark::State& state)
                                     {
                                         corvana::testing::RunAgainstAnchor(
                                             state, [&] { return Online(place.path / "a"); },
                                             [&] { return PlainLoop(place.path / "b", true); });
                                     })
            ->Iterations(5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Replay10000/" + place.label).c_str(),
                                     [&place](benchmark::State& state)
                                     {
                                         // False, because the files of a replay already exist when
                                         // its clock starts, so the anchor must not count making
                                         // them either.
                                         corvana::testing::RunAgainstAnchor(
                                             state, [&] { return Replay(place.path / "a"); },
                                             [&] { return PlainLoop(place.path / "b", false); });
                                     })
            ->Iterations(5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& place : places)
    {
        fs::remove_all(place.path);
    }
    return 0;
}
