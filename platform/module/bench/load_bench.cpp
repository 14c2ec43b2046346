// What loading one deliverable costs a fresh process: the time dlopen takes
// (RTLD_NOW, as the suite loads libraries by name), how much the resident
// set grows and how many shared objects come with it, against the floor of
// the same kind of process loading a bare shared object that links only
// the C++ runtime. Every run is a new process, the probe (a C program that
// has loaded nothing but the C library), so the platform libraries and
// everything they pull in load within the timing; the files are in the page
// cache after the first run. Subject and floor run in turn, the order
// swapped every iteration.
//
// The deliverables: Ledgerline.so, Storekeep.so and Tagwell.so use neither
// the network nor devices, and should load in under 15 ms and grow the
// resident set by under 4 MB; Shelver.so (the category library, which maps
// drive letters through the core library) and Hostchat.so, which brings
// the network library, show what a larger library and that part cost the
// processes that use them.
//
// The deliverable, the suite's libraries it links and the floor are copied
// to a folder on the real disk (CORVANA_BENCH_DIR, default bench-work in the
// build tree) and to one on tmpfs (CORVANA_BENCH_TMPFS, default /dev/shm)
// and loaded from there; the system's libraries load from where they are
// installed. Figures: min and median load time in milliseconds and their
// ratios to the floor's, the resident growth in kilobytes (min and median)
// of the deliverable and of the floor, and the objects each brought in.
//
// And what loading a plug-in for the process instead of per holder saves
// (LoadAndFree, below).

#include "platform/fs/paths.h"
#include "platform/module/pinned_library.h"
#include "testing/bench/alternating.h"
#include "testing/child_process.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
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
    int objects = 0;
};

// One run of the probe on `object`; nothing when it could not load it.
std::optional<Load> LoadInFreshProcess(const stdfs::path& object)
{
    const stdfs::path probe = stdfs::path(CORVANA_TEST_MODULE_DIR) / "load_probe" / "load_probe";
    const auto result = corvana::testing::RunForOutput({probe.string(), object.string()});
    Load load;
    std::istringstream words(result.output);
    if (!result.Succeeded() || !(words >> load.seconds >> load.kilobytes >> load.objects))
    {
        return std::nullopt;
    }
    return load;
}

// The deliverable, the suite's libraries it links (as ldd finds them in
// the program folder) and the floor, in a folder of this run's own below
// `folder`.
stdfs::path CopyObjects(const stdfs::path& folder, const std::string& deliverable)
{
    const stdfs::path programFolder = platform::fs::ExecutableFolder();
    const stdfs::path target = folder / ("corvana-load-bench-" + std::to_string(getpid()));
    stdfs::remove_all(target);
    stdfs::create_directories(target);
    const auto copy = [&](const stdfs::path& file)
    { stdfs::copy_file(file, target / file.filename(), stdfs::copy_options::overwrite_existing); };
    copy(programFolder / deliverable);
    std::istringstream lines(
        corvana::testing::RunForOutput({"ldd", (programFolder / deliverable).string()}).output);
    for (std::string line; std::getline(lines, line);)
    {
        // "\tlibcorvana_platform.so => /.../bin/libcorvana_platform.so (0x...)"
        const std::size_t arrow = line.find(" => ");
        const std::size_t end = line.rfind(" (");
        if (arrow != std::string::npos && end != std::string::npos && end > arrow + 4)
        {
            const stdfs::path file = line.substr(arrow + 4, end - arrow - 4);
            if (file.parent_path() == programFolder)
            {
                copy(file);
            }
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
    int brought = 0;
    int anchorBrought = 0;
    bool failed = false;
    const auto run = [&](const stdfs::path& object, std::vector<double>& growth, int& count)
    {
        const auto load = LoadInFreshProcess(object);
        if (!load)
        {
            failed = true;
            return 0.0;
        }
        growth.push_back(load->kilobytes);
        count = load->objects;
        return load->seconds;
    };
    corvana::testing::RunAgainstAnchor(
        state, [&] { return run(objects / deliverable, grown, brought); },
        [&] { return run(objects / "LoadAnchor.so", anchorGrown, anchorBrought); });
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
    state.counters["objects"] = brought;
    state.counters["anchor_objects"] = anchorBrought;
}

// What a holder's load and free of a plug-in costs a process that runs the
// suite (the platform library loaded): pinned, as the metadata service and
// the thumbnail library load their plug-ins, against a plain load, which
// maps and relocates the plug-in again each time its last holder has freed
// it. Each contender loads a copy of the file of its own, so they never
// share the loaded object; the outside libraries both copies link (Qt,
// TagLib) stay loaded with the pinned one, so the plain figure is the
// plug-in's own, and a process where nothing else holds them pays for
// those too. Reported per load and free, in milliseconds.
void LoadAndFree(benchmark::State& state, const BenchFolder& folder, const std::string& plugin)
{
    constexpr int kCycles = 10;
    const stdfs::path target = folder.path / ("corvana-reload-bench-" + std::to_string(getpid()));
    stdfs::remove_all(target);
    for (const char* kind : {"pinned", "plain"})
    {
        stdfs::create_directories(target / kind);
        stdfs::copy_file(platform::fs::ExecutableFolder() / plugin, target / kind / plugin);
    }
    bool failed = false;
    const auto cycles = [&](bool pinned)
    {
        const std::string file = (target / (pinned ? "pinned" : "plain") / plugin).string();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCycles; ++i)
        {
            HMODULE module = pinned ? platform::module::LoadPinnedLibrary(file)
                                    : platform::module::LoadLibrary(file);
            failed = failed || module == nullptr;
            platform::module::FreeLibrary(module);
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
               kCycles;
    };
    corvana::testing::RunAgainstAnchor(
        state, [&] { return cycles(true); }, [&] { return cycles(false); });
    stdfs::remove_all(target);
    if (failed)
    {
        state.SkipWithError(("could not load " + plugin).c_str());
    }
}
} // namespace

int main(int argc, char** argv)
{
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        for (const std::string deliverable :
             {"Ledgerline.so", "Storekeep.so", "Tagwell.so", "Shelver.so", "Hostchat.so"})
        {
            benchmark::RegisterBenchmark(("Load/" + deliverable + "/" + folder.label).c_str(),
                                         [folder, deliverable](benchmark::State& state)
                                         { LoadAgainstAnchor(state, folder, deliverable); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(100);
        }
    }
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        for (const std::string plugin : {"Cardsift_win.so", "Cardsift_wpd.so", "Snapwright.so"})
        {
            benchmark::RegisterBenchmark(("LoadAndFree/" + plugin + "/" + folder.label).c_str(),
                                         [folder, plugin](benchmark::State& state)
                                         { LoadAndFree(state, folder, plugin); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(10);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
