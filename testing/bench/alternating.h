#pragma once

// Benchmark support: a subject timed against an anchor doing the same work,
// the two run in turn with the order swapped every iteration (so neither
// always meets the caches the other left), reported as min and median of
// each and as their ratios: of the mins, of the medians, and the min and the
// median of the ratio within each iteration. And the folders a benchmark
// writes in: one on the real disk and one on tmpfs, named by the file system
// found there.

#include "platform/fs/paths.h"
#include "testing/scoped_root.h"
#include "testing/scoped_variable.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/vfs.h>
#include <vector>

namespace corvana::testing
{
// One timed run of a contender, in seconds.
using TimedRun = std::function<double()>;

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Register with UseManualTime(): the reported time is the subject's.
inline void RunAgainstAnchor(benchmark::State& state, const TimedRun& subject,
                             const TimedRun& anchor, double unit = 1e3,
                             const std::string& unitName = "ms")
{
    std::vector<double> mine;
    std::vector<double> theirs;
    for (auto _ : state)
    {
        double own = 0;
        if (state.iterations() % 2 == 0)
        {
            own = subject();
            theirs.push_back(anchor());
        }
        else
        {
            theirs.push_back(anchor());
            own = subject();
        }
        mine.push_back(own);
        state.SetIterationTime(own);
    }
    if (mine.empty())
    {
        return;
    }
    const double minMine = *std::min_element(mine.begin(), mine.end());
    const double minTheirs = *std::min_element(theirs.begin(), theirs.end());
    state.counters["min_" + unitName] = minMine * unit;
    state.counters["median_" + unitName] = Median(mine) * unit;
    state.counters["anchor_min_" + unitName] = minTheirs * unit;
    state.counters["anchor_median_" + unitName] = Median(theirs) * unit;
    std::vector<double> pairs;
    for (std::size_t i = 0; i < mine.size(); ++i)
    {
        pairs.push_back(theirs[i] > 0 ? mine[i] / theirs[i] : 0);
    }
    state.counters["ratio_min"] = minTheirs > 0 ? minMine / minTheirs : 0;
    state.counters["ratio_median"] = Median(theirs) > 0 ? Median(mine) / Median(theirs) : 0;
    // The two runs of an iteration meet the same load on the machine.
    state.counters["pair_ratio_min"] = *std::min_element(pairs.begin(), pairs.end());
    state.counters["pair_ratio_median"] = Median(pairs);
}

struct BenchFolder
{
    std::string label; // "disk(ext4)", "tmpfs"
    std::filesystem::path path;
};

inline std::string FileSystemName(const std::filesystem::path& folder)
{
    struct statfs info
    {
    };
    if (statfs(folder.c_str(), &info) != 0)
    {
        return "unknown";
    }
    switch (static_cast<unsigned long>(info.f_type))
    {
    case 0x01021994UL:
        return "tmpfs";
    case 0xEF53UL:
        return "ext4";
    case 0x9123683EUL:
        return "btrfs";
    case 0x58465342UL:
        return "xfs";
    case 0x794C7630UL:
        return "overlayfs";
    default:
        return "other";
    }
}

// CORVANA_BENCH_DIR (default: "bench-work" in the build tree, beside the
// program folder) and CORVANA_BENCH_TMPFS (default /dev/shm). The folders
// are created; the caller works in a subfolder of its own.
inline std::vector<BenchFolder> BenchFolders()
{
    std::vector<BenchFolder> folders;
    const char* disk = std::getenv("CORVANA_BENCH_DIR");
    const char* tmpfs = std::getenv("CORVANA_BENCH_TMPFS");
    for (const auto& [kind, path] :
         {std::pair<std::string, std::filesystem::path>{
              "disk", disk ? std::filesystem::path(disk)
                           : platform::fs::ExecutableFolder().parent_path() / "bench-work"},
          std::pair<std::string, std::filesystem::path>{"tmpfs", tmpfs ? tmpfs : "/dev/shm"}})
    {
        std::error_code ignored;
        std::filesystem::create_directories(path, ignored);
        folders.push_back(
            {kind + "(" + FileSystemName(path) + ")", std::filesystem::absolute(path)});
    }
    return folders;
}

// For its lifetime, the scoped roots and the temporary folder (TMPDIR) lie
// in a benchmark's folder, a tmpfs too: a test's trees go to a disk instead.
class TreesOnTheMediumMeasured
{
public:
    explicit TreesOnTheMediumMeasured(const std::filesystem::path& folder)
        : m_temporary("TMPDIR", folder.string())
    {
        g_measuredMedium = folder;
    }
    ~TreesOnTheMediumMeasured() { g_measuredMedium.clear(); }
    TreesOnTheMediumMeasured(const TreesOnTheMediumMeasured&) = delete;
    TreesOnTheMediumMeasured& operator=(const TreesOnTheMediumMeasured&) = delete;

private:
    ScopedVariable m_temporary;
};
} // namespace corvana::testing
