// The caller's cost of one Error line of the logging library (which always
// reaches the log database) against appending the same line to a file the
// way the file output does (open, write, close). The two run in turn, the
// order swapped every iteration, 100 lines an iteration, on a real disk
// folder and on tmpfs; caches and allocator warm. The reported time and the
// counters are microseconds per line; an Error line should cost its caller
// at most 500 us. The lines still queued for the database are written when
// logging shuts down after each benchmark, outside the timing.
// Folders: CORVANA_BENCH_DIR (default: bench-work in the build tree) and
// CORVANA_BENCH_TMPFS (default /dev/shm).

#include "platform/logging/ledgerline_client.h"
#include "testing/bench/alternating.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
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
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
