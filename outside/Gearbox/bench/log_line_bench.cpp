// Lines of the device access log in the shapes the album engine and the
// transfer library write for every file synced (paths, a direction, ids),
// beside a bare write of a line of the same length to a file of the same
// folder: the ratio is what a line costs beyond its one system call. The
// two run in turn on disk and on tmpfs. For the instructions of a line run
// it under callgrind (--benchmark_filter=tmpfs) and divide DA_WriteLog's
// inclusive count by its calls (600 a round and 6 to open the log).

#include "outside/Gearbox/Gearbox.h"
#include "testing/bench/alternating.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 600; // a run: six lines for each of 100 files

constexpr char16_t kSource[] = u"/home/user/Music/Artist Name/The Album (Deluxe)/07 - A Song.mp3";
constexpr char16_t kTarget[] = u"/Music/Artist Name/The Album (Deluxe)";
constexpr char16_t kAccented[] = u"/home/user/Music/Beyoncé/Lemonade/01 - Pray You Catch Me.flac";

void WriteShapes(int files)
{
    for (int i = 0; i < files; ++i)
    {
        DA_WriteLog(0, u"fnFileCopy - %s -> %s", kSource, kTarget);
        DA_WriteLog(0,
                    u"SyncOperation - Add file to Ferrymix: Direction(%d),llSourceCategoryId(%x), "
                    u"Src -- %s , Dest -- %s(%s) .\r\n",
                    1, 0x1a2b + i, kSource, kTarget, u"07 - A Song.mp3");
        DA_WriteLog(0, u"fnFileCopy - %s -> %s", kAccented, kTarget);
        DA_WriteLog(0, u"fnFileCopy - the rows of %u answers are written again (%x).",
                    static_cast<unsigned>(i), 0u);
        DA_WriteLog(0, u"pfn_NFerrymix_Start(mod) - XferNum: %d, dwSyncedNum: %d", 300, i);
        DA_WriteLog(0, u"FUNCTION: Start of SyncProcess in Traverse thread.");
    }
}

void BM_LogLine(benchmark::State& state, const corvana::testing::BenchFolder& where)
{
    const stdfs::path root = where.path / "gearbox-log-bench";
    std::error_code ignored;
    stdfs::remove_all(root, ignored);
    stdfs::create_directories(root);
    setenv("CORVANA_ROOT", root.c_str(), 1);
    WriteShapes(1); // opens the log and makes its folders

    const int bare =
        open((root / "bare.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // About the length of the lines above with their time and thread.
    const std::string line(130, 'x');
    const auto subject = []
    {
        const auto start = Clock::now();
        WriteShapes(kLines / 6);
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    const auto anchor = [&]
    {
        const auto start = Clock::now();
        for (int i = 0; i < kLines; ++i)
        {
            benchmark::DoNotOptimize(write(bare, line.data(), line.size()));
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    corvana::testing::RunAgainstAnchor(state, subject, anchor, 1e6 / kLines, "us_per_line");
    close(bare);
    unsetenv("CORVANA_ROOT");
    stdfs::remove_all(root, ignored);
}

const bool kRegistered = []
{
    for (const corvana::testing::BenchFolder& where : corvana::testing::BenchFolders())
    {
        benchmark::RegisterBenchmark(("LogLine/" + where.label).c_str(), BM_LogLine, where)
            ->UseManualTime()
            ->Iterations(200)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();
} // namespace
