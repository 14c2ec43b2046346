#pragma once

// Benchmark support: the peak resident memory of one timed run, beside its
// time. The process's high-water mark is set back to what it holds now
// before the run ("5" written to /proc/self/clear_refs), so the peak read
// after it is the run's own, on top of what the process held as the run
// began (the contenders of one benchmark share that base). Where the mark
// cannot be set back, the peak is the process's since it started.

#include <benchmark/benchmark.h>
#include <fstream>
#include <string>
#include <vector>

namespace corvana::testing
{
// One run's peak and what the process held as it began, in MiB.
struct PeakMemory
{
    double peak = 0;
    double start = 0;
};

// A field of /proc/self/status ("VmHWM:", "VmRSS:") in MiB; 0 when it
// cannot be read.
inline double ProcessMemoryMiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key)
    {
        if (key == field)
        {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

// A timed run that records its peak memory in `peaks`.
template <typename Run>
auto WithPeakMemory(Run run, std::vector<PeakMemory>& peaks)
{
    return [run, &peaks]
    {
        std::ofstream("/proc/self/clear_refs") << "5";
        const double start = ProcessMemoryMiB("VmRSS:");
        const double seconds = run();
        peaks.push_back({ProcessMemoryMiB("VmHWM:"), start});
        return seconds;
    };
}

// "<prefix>peak_mib": the highest peak of the runs; "<prefix>peak_added_mib":
// the most a run took above what the process held as it began.
inline void ReportPeakMemory(benchmark::State& state, const std::vector<PeakMemory>& peaks,
                             const std::string& prefix = "")
{
    double highest = 0;
    double added = 0;
    for (const PeakMemory& run : peaks)
    {
        highest = run.peak > highest ? run.peak : highest;
        added = run.peak - run.start > added ? run.peak - run.start : added;
    }
    state.counters[prefix + "peak_mib"] = highest;
    state.counters[prefix + "peak_added_mib"] = added;
}
} // namespace corvana::testing
