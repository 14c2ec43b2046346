// What a process pays to read a registry key of many values after another
// process changed the store: the file is read and parsed again on the next
// query. A key of 16,000 values is set against sixteen keys of 1,000, on the
// real disk and on tmpfs (testing/bench's folders).
//
// Each iteration gives the store file a new time stamp outside the timing,
// then times one query, which reloads the whole file. The file's pages are
// in the page cache and the allocator is warm (the same process loads the
// same tree again): this is the parse, not the disk. Repetitions run
// interleaved at random; the closing lines give the ratio 16,000 /
// (16 x 1,000) of the repetitions' minimum times and of their medians.

#include "platform/config/registry.h"
#include "testing/bench/alternating.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
namespace stdfs = std::filesystem;
namespace config = platform::config;

constexpr int kSmall = 1000;
constexpr int kLarge = 16000;

struct Medium
{
    std::string name;
    stdfs::path folder;
};

std::vector<Medium> Media()
{
    std::vector<Medium> media;
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        media.push_back({folder.label, folder.path / "registry-bench"});
    }
    return media;
}

// A store root whose user hive holds Software\Bench with `count` DWORD
// values, written as the store's own text.
stdfs::path MakeStore(const stdfs::path& folder, int count)
{
    const stdfs::path root = folder / std::to_string(count);
    stdfs::create_directories(root / "registry");
    std::ofstream file(root / "registry" / "user.reg", std::ios::binary | std::ios::trunc);
    file << "CORVANA-REGISTRY 1\n[HKEY_CURRENT_USER]\n[HKEY_CURRENT_USER\\Software]\n"
            "[HKEY_CURRENT_USER\\Software\\Bench]\n";
    char line[64];
    for (int i = 0; i < count; ++i)
    {
        std::snprintf(line, sizeof(line), "\"Setting %05d\"=4:%02x%02x0000\n", i, i & 0xFF,
                      (i >> 8) & 0xFF);
        file << line;
    }
    return root;
}

void BM_LoadKey(benchmark::State& state, const Medium& medium, int count)
{
    const stdfs::path root = MakeStore(medium.folder, count);
    const stdfs::path file = root / "registry" / "user.reg";
    setenv("CORVANA_ROOT", root.c_str(), 1);
    HKEY key = nullptr;
    if (config::RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Bench", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
    {
        state.SkipWithError("the store does not open");
        return;
    }
    long long stamp = 1'000'000'000;
    for (auto _ : state)
    {
        state.PauseTiming();
        ++stamp; // another writer's change, as the reader sees it
        const timespec times[2] = {{stamp, 0}, {stamp, 0}};
        utimensat(AT_FDCWD, file.c_str(), times, 0);
        state.ResumeTiming();
        DWORD value = 0;
        DWORD size = sizeof(value);
        if (config::RegQueryValueEx(key, u"setting 00000", nullptr, nullptr,
                                    reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
        {
            state.SkipWithError("the value does not read");
        }
    }
    config::RegCloseKey(key);
    state.counters["values"] = count;
}

// Collects each repetition's time per iteration to print the ratios.
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
            {
                m_times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
            }
        }
    }

    void PrintRatios(const std::vector<Medium>& media)
    {
        for (const Medium& medium : media)
        {
            auto& small = m_times[Name(medium, kSmall)];
            auto& large = m_times[Name(medium, kLarge)];
            if (small.empty() || large.empty())
            {
                continue;
            }
            const double anchor = double(kLarge / kSmall);
            std::printf("%s: %d values / (%d x %d values) over %zu repetitions: min %.2f, "
                        "median %.2f\n",
                        medium.name.c_str(), kLarge, kLarge / kSmall, kSmall,
                        std::min(small.size(), large.size()), Min(large) / (anchor * Min(small)),
                        Median(large) / (anchor * Median(small)));
        }
    }

    static double Min(const std::vector<double>& times)
    {
        return *std::min_element(times.begin(), times.end());
    }
    static double Median(std::vector<double> times)
    {
        std::sort(times.begin(), times.end());
        const std::size_t n = times.size();
        return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    }

    static std::string Name(const Medium& medium, int count)
    {
        return std::string("LoadKey/") + medium.name + "/" + std::to_string(count);
    }

private:
    std::map<std::string, std::vector<double>> m_times;
};
} // namespace

int main(int argc, char** argv)
{
    // Repetitions interleaved at random unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=9";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    const auto given = [&](const char* flag)
    {
        return std::any_of(args.begin(), args.end(),
                           [&](const char* arg) { return std::string(arg).find(flag) == 0; });
    };
    if (!given("--benchmark_repetitions"))
    {
        args.push_back(repetitions.data());
    }
    if (!given("--benchmark_enable_random_interleaving"))
    {
        args.push_back(interleave.data());
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    const std::vector<Medium> media = Media();
    for (const Medium& medium : media)
    {
        for (int values : {kSmall, kLarge})
        {
            benchmark::RegisterBenchmark(CRatioReporter::Name(medium, values).c_str(), BM_LoadKey,
                                         medium, values)
                ->Unit(benchmark::kMillisecond);
        }
    }
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(media);
    for (const Medium& medium : media)
    {
        std::error_code ignored;
        stdfs::remove_all(medium.folder, ignored);
    }
    benchmark::Shutdown();
    return 0;
}
