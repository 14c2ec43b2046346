// Adding many items to a group: see BM_AddMany.
//
// 200 files of 1 MiB copied PC to PC through a transfer session (create,
// one group, 200 adds, start, wait for every item's end, destroy) against
// `cp` of the same files into a fresh folder, run in turn with the order
// swapped every iteration, on a real disk folder and on tmpfs. The sources
// stay in the file cache and the allocator is warm (one run of each before
// timing); targets are removed between runs. Target: the session costs at
// most 1.2 times `cp`, whose process start is part of its time.
// Folders: CORVANA_BENCH_DIR (default: bench-work in the build tree) and
// CORVANA_BENCH_TMPFS (default /dev/shm).

#include "lib/transfer/tests/ferrymix_harness.h"
#include "testing/bench/alternating.h"
#include "testing/scoped_root.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace
{
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ferrymix_test::CFerrymixHarness;

constexpr int kFiles = 200;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// `wholeSession`: each run creates and destroys its session (the metadata
// service's database is opened each time); else one session, created
// before timing, takes every run, as the album sync engine keeps one.
void BM_PCToPC(benchmark::State& state, corvana::testing::BenchFolder folder, bool wholeSession)
{
    corvana::testing::ScopedRoot root(true);
    CFerrymixHarness harness(root.Root());
    if (!harness.Loaded())
    {
        state.SkipWithError("the transfer library does not load");
        return;
    }
    const stdfs::path work = folder.path / ("ferrymix-" + std::to_string(getpid()));
    const stdfs::path source = work / "source";
    stdfs::create_directories(source);
    const std::string block(1u << 20, 'm');
    for (int i = 0; i < kFiles; ++i)
    {
        std::ofstream(source / ("f" + std::to_string(i) + ".bin"), std::ios::binary) << block;
    }
    const stdfs::path ours = work / "ours";
    const stdfs::path theirs = work / "theirs";
    const TransferSessionInfo info = harness.Info();
    const std::int64_t kept = wholeSession ? 0 : harness.Create(info);

    auto session = [&]()
    {
        stdfs::remove_all(ours);
        harness.ClearEvents();
        const auto start = Clock::now();
        const std::int64_t handle = wholeSession ? harness.Create(info) : kept;
        const std::int64_t group = harness.api.GetGroupID(handle, kFiles);
        for (int i = 0; i < kFiles; ++i)
        {
            TransferItemDesc desc =
                CFerrymixHarness::Desc(0, source / ("f" + std::to_string(i) + ".bin"), ours);
            harness.api.AddItemByGroupID(handle, harness.api.GetItemID(handle), group, &desc, 0,
                                         nullptr);
        }
        harness.api.Start(handle);
        harness.WaitFor(
            [](const auto& events)
            {
                return CFerrymixHarness::Count(events, PCTRANSFER_DONE) +
                           CFerrymixHarness::Count(events, PCTRANSFER_FAILED) >=
                       static_cast<std::size_t>(kFiles);
            });
        if (wholeSession)
        {
            harness.api.Destory(handle);
        }
        return Seconds(start);
    };
    auto cp = [&]()
    {
        stdfs::remove_all(theirs);
        const std::string command = "cp -r '" + source.string() + "' '" + theirs.string() + "'";
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("cp failed");
        }
        return Seconds(start);
    };
    session();
    cp();
    corvana::testing::RunAgainstAnchor(state, session, cp);
    if (CFerrymixHarness::Count(harness.Events(), PCTRANSFER_DONE) !=
        static_cast<std::size_t>(kFiles))
    {
        state.SkipWithError("not every file was copied");
    }
    if (kept != 0)
    {
        harness.api.Destory(kept);
    }
    std::error_code ignored;
    stdfs::remove_all(work, ignored);
}

constexpr int kAdds = 4000;

// Adding many items to a group of a session, as the album sync engine adds
// a pass's files before it starts the session: 2N adds into one group
// against N adds into each of two groups, the same items and the same
// memory either way, so a ratio near 1 means an add costs the same however
// large its group has grown. With the duplicate check each add asks whether
// its group holds its paths already. The groups go (untimed) after each run.
void BM_AddMany(benchmark::State& state, corvana::testing::BenchFolder folder, bool checkDuplicate)
{
    corvana::testing::ScopedRoot root(true);
    CFerrymixHarness harness(root.Root());
    if (!harness.Loaded())
    {
        state.SkipWithError("the transfer library does not load");
        return;
    }
    const stdfs::path work = folder.path / ("ferrymix-add-" + std::to_string(getpid()));
    const stdfs::path source = work / "source";
    stdfs::create_directories(source);
    std::vector<TransferItemDesc> descs;
    for (int i = 0; i < 2 * kAdds; ++i)
    {
        const stdfs::path file = source / ("song" + std::to_string(i) + ".bin");
        std::ofstream(file, std::ios::binary) << 'x';
        descs.push_back(CFerrymixHarness::Desc(0, file, work / "out"));
        descs.back().llSourceSize = 1;
    }
    const std::int64_t handle = harness.Create(harness.Info());
    bool refused = false;
    auto adds = [&](int groups)
    {
        return [&, groups]()
        {
            const int perGroup = 2 * kAdds / groups;
            std::vector<std::int64_t> made;
            const auto start = Clock::now();
            for (int g = 0; g < groups; ++g)
            {
                const std::int64_t group = harness.api.GetGroupID(handle, perGroup);
                made.push_back(group);
                for (int i = g * perGroup; i < (g + 1) * perGroup; ++i)
                {
                    std::int32_t duplicate = 0;
                    refused |= harness.api.AddItemByGroupID(
                                   handle, harness.api.GetItemID(handle), group, &descs[i],
                                   checkDuplicate ? 1 : 0, &duplicate) == 0 ||
                               duplicate != 0;
                }
            }
            const double seconds = Seconds(start);
            for (const std::int64_t group : made)
            {
                harness.api.RemoveGroup(handle, group);
            }
            return seconds;
        };
    };
    adds(2)();
    corvana::testing::RunAgainstAnchor(state, adds(1), adds(2));
    if (refused)
    {
        state.SkipWithError("an add was refused");
    }
    harness.api.Destory(handle);
    std::error_code ignored;
    stdfs::remove_all(work, ignored);
}

int RegisterAll()
{
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        for (const bool whole : {true, false})
        {
            const std::string name = std::string("PCToPC200x1MiB/") +
                                     (whole ? "WholeSession/" : "KeptSession/") + folder.label;
            benchmark::RegisterBenchmark(name.c_str(), BM_PCToPC, folder, whole)
                ->UseManualTime()
                ->Iterations(10)
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        for (const bool check : {false, true})
        {
            const std::string name = "AddMany" + std::to_string(2 * kAdds) + "InOneGroupAgainst2x" +
                                     std::to_string(kAdds) + "/" +
                                     (check ? "DuplicateCheck/" : "NoCheck/") + folder.label;
            benchmark::RegisterBenchmark(name.c_str(), BM_AddMany, folder, check)
                ->UseManualTime()
                ->Iterations(7)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return 0;
}

const int g_registered = RegisterAll();
} // namespace
