// What loading a deliverable that uses neither the network nor devices
// (Ledgerline.so, Storekeep.so) costs a fresh process: the time dlopen
// takes (RTLD_NOW, as the suite loads libraries by name) and how much the
// resident set grows, against the anchor of the same kind of process
// loading a trivial shared object. Every run is a new process, the probe (a
// C program that has loaded nothing but the C library), so the platform
// libraries and everything they pull in load within the timing; the files
// are in the page cache after the first run. Subject and anchor run in
// turn, the order swapped every iteration.
//
// The deliverable, the platform libraries and the anchor are copied to a
// folder on the real disk (CORVANA_BENCH_DIR, default bench-work in the
// build tree) and to one on tmpfs (CORVANA_BENCH_TMPFS, default /dev/shm)
// and loaded from there; the system's libraries load from where they are
// installed. Figures: min and median load time in milliseconds and their
// ratios to the anchor's, and the resident growth in kilobytes (min and
// median) of the deliverable and of the anchor. A deliverable of this kind
// should load in under 15 ms and grow the resident set by under 4 MB.

#include "platform/fs/paths.h"
#include "testing/bench/alternating.h"
#include "testing/child_process.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
namespace stdfs = std::filesystem;
using corvana::testing::BenchFolder;

struct Load
{
    double seconds = 0;
    double kilobytes = 0;
};

// One run of the probe on `object`; nothing when it could not load it.
std::optional<Load> LoadInFreshProcess(const stdfs::path& object)
{
    const stdfs::path probe = stdfs::path(CORVANA_TEST_MODULE_DIR) / "load_probe" / "load_probe";
    const auto result = corvana::testing::RunForOutput({probe.string(), object.string()});
    Load load;
    std::istringstream words(result.output);
    if (!result.Succeeded() || !(words >> load.seconds >> load.kilobytes))
    {
        return std::nullopt;
    }
    return load;
}

// The deliverable, the platform libraries beside it and the anchor, in a
// folder of this run's own below `folder`.
stdfs::path CopyObjects(const stdfs::path& folder, const std::string& deliverable)
{
    const stdfs::path programFolder = platform::fs::ExecutableFolder();
    const stdfs::path target = folder / ("corvana-load-bench-" + std::to_string(getpid()));
    stdfs::remove_all(target);
    stdfs::create_directories(target);
    const auto copy = [&](const stdfs::path& file)
    { stdfs::copy_file(file, target / file.filename(), stdfs::copy_options::overwrite_existing); };
    copy(programFolder / deliverable);
    for (const auto& entry : stdfs::directory_iterator(programFolder))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind("libcorvana_", 0) == 0 && entry.path().extension() == ".so")
        {
            copy(entry.path());
        }
    }
    copy(stdfs::path(CORVANA_TEST_MODULE_DIR) / "load_anchor" / "LoadAnchor.so");
    return target;
}

double Min(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

void LoadAgainstAnchor(benchmark::State& state, const BenchFolder& folder,
                       const std::string& deliverable)
{
    const stdfs::path objects = CopyObjects(folder.path, deliverable);
    // The probe finds the platform libraries in the copy, not in the build.
    setenv("LD_LIBRARY_PATH", objects.c_str(), 1);
    std::vector<double> grown;
    std::vector<double> anchorGrown;
    bool failed = false;
    const auto run = [&](const stdfs::path& object, std::vector<double>& growth)
    {
        const auto load = LoadInFreshProcess(object);
        if (!load)
        {
            failed = true;
            return 0.0;
        }
        growth.push_back(load->kilobytes);
        return load->seconds;
    };
    corvana::testing::RunAgainstAnchor(
        state, [&] { return run(objects / deliverable, grown); },
        [&] { return run(objects / "LoadAnchor.so", anchorGrown); });
    unsetenv("LD_LIBRARY_PATH");
    stdfs::remove_all(objects);
    if (failed)
    {
        state.SkipWithError(("the probe could not load " + deliverable).c_str());
        return;
    }
    state.counters["rss_min_kB"] = Min(grown);
    state.counters["rss_median_kB"] = corvana::testing::Median(grown);
    state.counters["anchor_rss_min_kB"] = Min(anchorGrown);
    state.counters["anchor_rss_median_kB"] = corvana::testing::Median(anchorGrown);
}

} // namespace

int main(int argc, char** argv)
{
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        for (const std::string deliverable : {"Ledgerline.so", "Storekeep.so"})
        {
            benchmark::RegisterBenchmark(("Load/" + deliverable + "/" + folder.label).c_str(),
                                         [folder, deliverable](benchmark::State& state)
                                         { LoadAgainstAnchor(state, folder, deliverable); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(100);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
