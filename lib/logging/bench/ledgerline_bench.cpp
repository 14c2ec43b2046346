// The caller's cost of one Error line of the logging library (which always
// reaches the log database) against appending the same line to a file the
// way the file output does (open, write, close). The two run in turn, the
// order swapped every iteration, 100 lines an iteration, on a real disk
// folder and on tmpfs; caches and allocator warm. The reported time and the
// counters are microseconds per line; an Error line should cost its caller
// at most 500 us. The lines still queued for the database are written when
// logging shuts down after each benchmark, outside the timing.
//
// And the log database's writer pace: n lines handed to Tallybook at once
// (WriteLog as fast as a caller can, then UninitLog, which returns when
// every line is stored), at 20,000 lines (within the queue's bound: the
// caller never waits) and 200,000 (several times the bound: the caller goes
// at the writer's pace), against a plain SQLite loop storing the same rows
// in the same table in one transaction. Reported per line in microseconds;
// the growth (testing/bench/growth.h) is that of the whole run from 20,000
// to 200,000 lines, the anchor's beside it.
// Folders: CORVANA_BENCH_DIR (default: bench-work in the build tree) and
// CORVANA_BENCH_TMPFS (default /dev/shm).

#include "outside/Tallybook/Tallybook.h"
#include "platform/base/text.h"
#include "platform/logging/ledgerline_client.h"
#include "platform/module/library.h"
#include "testing/bench/alternating.h"
#include "testing/bench/growth.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

namespace
{
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kLinesPerRun = 100;
constexpr const char16_t* kText =
    u"CDeviceMgt::OnDeviceArrival: the phone did not answer the mode query (error 0x7104)";

double SecondsPerLine(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count() / kLinesPerRun;
}

void AppendToFile(const stdfs::path& file, const std::u16string& line)
{
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0)
    {
        benchmark::DoNotOptimize(write(fd, line.data(), line.size() * sizeof(char16_t)));
        close(fd);
    }
}

void ErrorLines(benchmark::State& state, const stdfs::path& folder)
{
    const stdfs::path work = folder / "ledgerline-bench";
    stdfs::remove_all(work);
    stdfs::create_directories(work / "program");
    // State off: the Error line goes to the log database only.
    std::ofstream(work / "program" / "Ledgerline.ini") << "[Global]\nState=off\n";
    setenv("CORVANA_ROOT", (work / "root").c_str(), 1);
    setenv("CORVANA_PROGRAM_DIR", (work / "program").c_str(), 1);

    Ledgerline::ILogger* logger = Ledgerline::OpenLogger(u"Bench");
    if (logger == nullptr)
    {
        state.SkipWithError("Ledgerline.so could not be loaded");
        return;
    }
    const std::u16string fileLine =
        std::u16string(u"2026-01-01 00:00:00.000\t[1]\tERROR\tBench\t") + kText + u"\r\n";
    const stdfs::path plain = work / "plain.log";
    corvana::testing::RunAgainstAnchor(
        state,
        [logger]
        {
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < kLinesPerRun; ++i)
            {
                logger->Error(u"%s", kText);
            }
            return SecondsPerLine(start);
        },
        [&]
        {
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < kLinesPerRun; ++i)
            {
                AppendToFile(plain, fileLine);
            }
            return SecondsPerLine(start);
        },
        1e6, "us");
    Ledgerline::ReleaseLogger(logger);
    Ledgerline::CloseLogging();
    unsetenv("CORVANA_ROOT");
    unsetenv("CORVANA_PROGRAM_DIR");
    stdfs::remove_all(work);
}
// The rows Tallybook stores, by a plain loop over one connection.
double StoreLikeTallybook(const stdfs::path& file, int lines)
{
    const std::string time = "2026-01-01 00:00:00.000";
    const std::u16string line = std::u16string(u"ERROR\tBench\t") + kText;
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE IF NOT EXISTS Log (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                 " time TEXT NOT NULL, process INTEGER NOT NULL, code INTEGER NOT NULL,"
                 " category INTEGER NOT NULL, severity INTEGER NOT NULL, line TEXT NOT NULL)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO Log (time, process, code, category, severity, line)"
                       " VALUES (?, ?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    const Clock::time_point start = Clock::now();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int i = 0; i < lines; ++i)
    {
        sqlite3_bind_text(insert, 1, time.c_str(), static_cast<int>(time.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 2, getpid());
        sqlite3_bind_int(insert, 3, 0);
        sqlite3_bind_int(insert, 4, 3);
        sqlite3_bind_int(insert, 5, 1);
        sqlite3_bind_text16(insert, 6, line.data(),
                            static_cast<int>(line.size() * sizeof(char16_t)), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return seconds / lines;
}

void WriterPace(benchmark::State& state, const corvana::testing::BenchFolder& folder, int lines)
{
    const stdfs::path work = folder.path / "tallybook-bench";
    stdfs::remove_all(work);
    stdfs::create_directories(work);
    HMODULE library = platform::module::LoadLibrary(u"Tallybook.so");
    const auto initLog = platform::module::GetProc<PFN_Tallybook_InitLog>(library, "InitLog");
    const auto writeLog = platform::module::GetProc<PFN_Tallybook_WriteLog>(library, "WriteLog");
    const auto uninitLog = platform::module::GetProc<PFN_Tallybook_UninitLog>(library, "UninitLog");
    if (initLog == nullptr || writeLog == nullptr || uninitLog == nullptr)
    {
        state.SkipWithError("Tallybook.so could not be loaded");
        return;
    }
    const std::u16string database = platform::base::Utf8ToUtf16((work / "Log.db").string());
    const std::u16string line = std::u16string(u"ERROR\tBench\t") + kText;
    bool refused = false;
    corvana::testing::RunAgainstAnchor(
        state,
        [&]
        {
            // Opening checks the account, which is no part of the pace.
            refused = refused || !initLog(u"username", u"marigold", database.c_str());
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < lines; ++i)
            {
                writeLog(0, line.c_str(), 3, 1);
            }
            uninitLog();
            return std::chrono::duration<double>(Clock::now() - start).count() / lines;
        },
        [&] { return StoreLikeTallybook(work / "plain.db", lines); }, 1e6, "us");
    platform::module::FreeLibrary(library);
    stdfs::remove_all(work);
    if (refused)
    {
        state.SkipWithError("the log database was refused");
        return;
    }
    state.counters["lines"] = lines;
    corvana::testing::ReportGrowth(state, "WriterPace/" + folder.label, lines, true, "us");
}
} // namespace

int main(int argc, char** argv)
{
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        const stdfs::path path = folder.path;
        benchmark::RegisterBenchmark(("ErrorLine/" + folder.label).c_str(),
                                     [path](benchmark::State& state) { ErrorLines(state, path); })
            ->Unit(benchmark::kMicrosecond)
            ->UseManualTime()
            ->Iterations(30);
        for (const int lines : {20000, 200000})
        {
            benchmark::RegisterBenchmark(
                ("WriterPace/" + std::to_string(lines) + "/" + folder.label).c_str(),
                [folder, lines](benchmark::State& state) { WriterPace(state, folder, lines); })
                ->Unit(benchmark::kMicrosecond)
                ->UseManualTime()
                ->Iterations(lines > 20000 ? 5 : 15);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
