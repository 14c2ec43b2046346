#pragma once

// Benchmark support: how a subject's time grows with the size of its work,
// beside its anchor's. A benchmark run at several sizes in one process
// reports, at each size after the first of its series, "growth_min" and
// "growth_median" (its min and median time over those at the series'
// previous size), "anchor_growth_min" and "anchor_growth_median" (the
// anchor's), and "size_factor" (the sizes' ratio). A cost linear in the
// size grows as size_factor. Call after RunAgainstAnchor, whose min and
// median counters it reads.

#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <utility>

namespace corvana::testing
{
// `perItem`: the benchmark reports time per item of work (per line, per
// file), so a time is scaled back to the whole work before comparing.
inline void ReportGrowth(benchmark::State& state, const std::string& series, double size,
                         bool perItem = false, const std::string& unitName = "ms")
{
    // Whole-work times at a series' last size, by counter name.
    struct Times
    {
        double size = 0;
        std::map<std::string, double> byCounter;
    };
    static std::map<std::string, Times> last;
    static const char* const kCounters[] = {"min", "median", "anchor_min", "anchor_median"};
    Times now{size, {}};
    for (const char* name : kCounters)
    {
        const auto counter = state.counters.find(std::string(name) + "_" + unitName);
        now.byCounter[name] =
            counter == state.counters.end() ? 0.0 : counter->second.value * (perItem ? size : 1.0);
    }
    const auto previous = last.find(series);
    if (previous != last.end() && previous->second.size > 0)
    {
        const auto ratio = [&](const char* name)
        {
            const double before = previous->second.byCounter[name];
            return before > 0 ? now.byCounter[name] / before : 0.0;
        };
        state.counters["size_factor"] = size / previous->second.size;
        state.counters["growth_min"] = ratio("min");
        state.counters["growth_median"] = ratio("median");
        state.counters["anchor_growth_min"] = ratio("anchor_min");
        state.counters["anchor_growth_median"] = ratio("anchor_median");
    }
    last[series] = std::move(now);
}
} // namespace corvana::testing
