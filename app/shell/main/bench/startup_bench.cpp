// What a start of the program costs: the time from starting TSY to its
// main window showing the phone's pages, with 10,000 or 100,000 tracks in
// the PC's music folder (the media player's library, to which the profile
// links the music, holds them too) and 2,000 on the simulated phone (the
// pages are filled on the load-data thread), and the memory the process
// holds then.
//
// StartUp/<tracks>/<folder>: each run is a process of its own
// (tsy_startup_probe tsy: TSY on the simulated phone, its data below the
// bench folder, the profile made by an untimed first start, so the runs
// are the user's later starts), timed from its spawn to the moment
// UpdateUI has filled the pages. The floor is the toolkit's bare window
// showing the same two track counts read by a plain directory walk
// (tsy_startup_probe floor), started and timed the same way. Both run in
// turn, the order swapped every iteration; ratio_* say how many times the
// floor a start costs, rss_mb, peak_mb and floor_rss_mb the resident
// memory and its high-water mark at that moment (the largest of the runs).
// Until the pages are whole (the media player's lists, read behind the
// first pages, are in): whole_min_ms and whole_median_ms, their paired
// ratios to the floor whole_pair_ratio_min and whole_pair_ratio_median,
// and whole_rss_mb and whole_peak_mb, the memory then. The part after the
// first window: min_after_ms and median_after_ms, and from 10,000 to
// 100,000 tracks its growth_min and growth_median beside the floor's
// anchor_growth_min and anchor_growth_median (growth.h).
//
// Folders: a real disk folder, CORVANA_BENCH_DIR (default "bench-work" in
// the build tree), and tmpfs (CORVANA_BENCH_TMPFS, default /dev/shm); the
// tracks are made once per folder and kept for later runs.

#include "platform/fs/paths.h"
#include "testing/bench/alternating.h"
#include "testing/bench/growth.h"
#include "testing/child_process.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
namespace stdfs = std::filesystem;
constexpr int kPhoneTracks = 2000;

long long MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// One moment of a start: its time from the spawn and the memory then.
struct StartPoint
{
    double seconds = -1;
    double residentMb = 0;
    double peakMb = 0;
};

struct StartRun
{
    StartPoint ready;
    StartPoint whole;
    bool ok = false;
    double seconds() const { return ready.seconds; }
};

// The probe in a mode, with HOME, the XDG folders and the program's data
// below the root, as scripts/run gives them.
std::vector<std::string> ProbeCommand(const stdfs::path& root, const std::vector<std::string>& args)
{
    std::vector<std::string> command{
        "env",
        "QT_QPA_PLATFORM=offscreen",
        "CORVANA_ROOT=" + root.string(),
        "HOME=" + (root / "home").string(),
        "TMPDIR=" + (root / "tmp").string(),
        "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
        "XDG_CONFIG_HOME=" + (root / "home/.config").string(),
        "XDG_DATA_HOME=" + (root / "home/.local/share").string(),
        "XDG_CACHE_HOME=" + (root / "home/.cache").string(),
        "XDG_STATE_HOME=" + (root / "home/.local/state").string(),
        (platform::fs::ExecutableFolder() / "tsy_startup_probe").string()};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

StartRun Start(const stdfs::path& root, const std::string& mode)
{
    StartRun run;
    const long long started = MonotonicNs();
    const corvana::testing::ProgramOutput result =
        corvana::testing::RunForOutput(ProbeCommand(root, {mode}));
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
    {
        // The libraries' own traces may share the line.
        for (const auto& [word, point] :
             {std::pair<std::string, StartPoint*>{"ready ", &run.ready}, {"whole ", &run.whole}})
        {
            const std::size_t at = line.find(word);
            if (at == std::string::npos)
            {
                continue;
            }
            std::istringstream words(line.substr(at + word.size()));
            long long when = 0;
            long resident = 0;
            long peak = 0;
            if (words >> when >> resident >> peak)
            {
                *point = {static_cast<double>(when - started) / 1e9,
                          static_cast<double>(resident) / 1024.0,
                          static_cast<double>(peak) / 1024.0};
            }
        }
    }
    run.ok = result.Succeeded() && run.ready.seconds >= 0;
    return run;
}

// The tracks and the phone's profile; the failure, empty when all is ready.
std::string Prepare(const stdfs::path& root, int pcTracks)
{
    for (const char* folder : {"home", "tmp", "runtime"})
    {
        stdfs::create_directories(root / folder);
    }
    stdfs::permissions(root / "runtime", stdfs::perms::owner_all, stdfs::perm_options::replace);
    const stdfs::path song = root / "song.mp3";
    if (!stdfs::exists(song) &&
        corvana::testing::RunProgram({"/usr/bin/env", "ffmpeg", "-v", "error", "-y", "-f", "lavfi",
                                      "-i", "sine=frequency=440:duration=1", "-ac", "1", "-c:a",
                                      "libmp3lame", song.string()}) != 0)
    {
        return "ffmpeg could not make the song";
    }
    const corvana::testing::ProgramOutput made = corvana::testing::RunForOutput(
        ProbeCommand(
            root, {"make", std::to_string(pcTracks), std::to_string(kPhoneTracks), song.string()}),
        corvana::testing::ProgramInput(corvana::testing::ProgramErrors::kMerged));
    if (!made.Succeeded())
    {
        return "the tracks could not be made: " + made.output;
    }
    // The first start makes the phone's profile.
    return Start(root, "tsy").ok ? "" : "the program did not show the phone's pages";
}

double Highest(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

double Lowest(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

void StartUp(benchmark::State& state, stdfs::path root, int pcTracks)
{
    if (const std::string failure = Prepare(root, pcTracks); !failure.empty())
    {
        state.SkipWithError(failure.c_str());
        return;
    }
    std::vector<double> resident;
    std::vector<double> peak;
    std::vector<double> whole;
    std::vector<double> wholeResident;
    std::vector<double> wholePeak;
    std::vector<double> afterFirst;
    std::vector<double> floorTimes;
    std::vector<double> wholeRatios;
    std::vector<double> floorResident;
    bool failed = false;
    corvana::testing::RunAgainstAnchor(
        state,
        [&]
        {
            const StartRun own = Start(root, "tsy");
            failed = failed || !own.ok;
            resident.push_back(own.ready.residentMb);
            peak.push_back(own.ready.peakMb);
            if (own.whole.seconds >= 0)
            {
                whole.push_back(own.whole.seconds);
                wholeResident.push_back(own.whole.residentMb);
                wholePeak.push_back(own.whole.peakMb);
                afterFirst.push_back(own.whole.seconds - own.ready.seconds);
            }
            return own.seconds();
        },
        [&]
        {
            const StartRun floor = Start(root, "floor");
            failed = failed || !floor.ok;
            floorResident.push_back(floor.ready.residentMb);
            floorTimes.push_back(floor.seconds());
            return floor.seconds();
        });
    if (failed)
    {
        state.SkipWithError("a start did not reach its pages");
    }
    state.counters["rss_mb"] = Highest(resident);
    state.counters["peak_mb"] = Highest(peak);
    state.counters["floor_rss_mb"] = Highest(floorResident);
    if (whole.size() != floorTimes.size() || whole.empty())
    {
        return;
    }
    for (std::size_t i = 0; i < whole.size(); ++i)
    {
        wholeRatios.push_back(floorTimes[i] > 0 ? whole[i] / floorTimes[i] : 0);
    }
    state.counters["whole_min_ms"] = Lowest(whole) * 1e3;
    state.counters["whole_median_ms"] = corvana::testing::Median(whole) * 1e3;
    state.counters["whole_pair_ratio_min"] = Lowest(wholeRatios);
    state.counters["whole_pair_ratio_median"] = corvana::testing::Median(wholeRatios);
    state.counters["whole_rss_mb"] = Highest(wholeResident);
    state.counters["whole_peak_mb"] = Highest(wholePeak);
    state.counters["min_after_ms"] = Lowest(afterFirst) * 1e3;
    state.counters["median_after_ms"] = corvana::testing::Median(afterFirst) * 1e3;
    state.counters["anchor_min_after_ms"] = Lowest(floorTimes) * 1e3;
    state.counters["anchor_median_after_ms"] = corvana::testing::Median(floorTimes) * 1e3;
    corvana::testing::ReportGrowth(state,
                                   "after the first window in " + root.parent_path().string(),
                                   pcTracks, false, "after_ms");
}

const bool g_registered = []
{
    for (const int tracks : {10000, 100000})
    {
        for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
        {
            // The 10,000 tracks keep their folder of earlier rounds.
            const std::string name = tracks == 10000 ? "tsy-startup" : "tsy-startup-100k";
            benchmark::RegisterBenchmark(
                ("StartUp/" + std::to_string(tracks) + "/" + folder.label).c_str(), &StartUp,
                folder.path / name, tracks)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(6);
        }
    }
    return true;
}();
} // namespace
