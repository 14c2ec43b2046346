#pragma once

// Benchmark support: how a subject's time grows with the size of its work,
// beside its anchor's. A benchmark run at several sizes in one process
// reports, at each size after the first of its series, "growth" (its
// median time over the median at the series' previous size) and
// "anchor_growth" (the anchor's), with "size_factor" (the sizes' ratio).
// A cost linear in the size grows as size_factor. Call after
// RunAgainstAnchor, whose median counters it reads.

#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <utility>

namespace corvana::testing
{
// `perItem`: the benchmark reports time per item of work (per line, per
// file), so a median is scaled back to the whole work before comparing.
inline void ReportGrowth(benchmark::State& state, const std::string& series, double size,
                         bool perItem = false, const std::string& unitName = "ms")
{
    // Whole-work medians of each series' last size: subject, anchor.
    static std::map<std::string, std::pair<double, std::pair<double, double>>> last;
    const auto median = [&state](const std::string& name)
    {
        const auto counter = state.counters.find(name);
        return counter == state.counters.end() ? 0.0 : counter->second.value;
    };
    const double scale = perItem ? size : 1.0;
    const double mine = median("median_" + unitName) * scale;
    const double theirs = median("anchor_median_" + unitName) * scale;
    const auto previous = last.find(series);
    if (previous != last.end() && previous->second.first > 0 && previous->second.second.first > 0 &&
        previous->second.second.second > 0)
    {
        state.counters["size_factor"] = size / previous->second.first;
        state.counters["growth"] = mine / previous->second.second.first;
        state.counters["anchor_growth"] = theirs / previous->second.second.second;
    }
    last[series] = {size, {mine, theirs}};
}
} // namespace corvana::testing
