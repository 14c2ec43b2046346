#pragma once

// Benchmark support: how a subject's time grows with the size of its work,
// beside its anchor's. A benchmark run at several sizes in one process
// reports, at each size after the first of its series, "growth_min" and
// "growth_median" (its min and median time over those at the series'
// previous size), "anchor_growth_min" and "anchor_growth_median" (the
// anchor's), and "size_factor" (the sizes' ratio). A cost linear in the
// size grows as size_factor. Call after RunAgainstAnchor, whose min and
// median counters it reads.
//
// A subject with a fixed cost (opening a database, setting a session up)
// grows more slowly than its work does, and so can hide a per-item cost
// that grows faster. ReportFixedCost records the times of a tiny size of
// the series as that cost; each later size then also reports the growth
// with it taken off both times, "net_growth_min", "net_growth_median" and
// the anchor's "anchor_net_growth_min" and "anchor_net_growth_median": a
// per-item cost that is linear grows there as size_factor.

#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <utility>

namespace corvana::testing
{
namespace growth_detail
{
// Whole-work times at one size, by counter name.
struct Times
{
    double size = 0;
    std::map<std::string, double> byCounter;
};
inline const char* const kCounters[] = {"min", "median", "anchor_min", "anchor_median"};

inline Times TimesOf(benchmark::State& state, double size, bool perItem,
                     const std::string& unitName)
{
    Times now{size, {}};
    for (const char* name : kCounters)
    {
        const auto counter = state.counters.find(std::string(name) + "_" + unitName);
        now.byCounter[name] =
            counter == state.counters.end() ? 0.0 : counter->second.value * (perItem ? size : 1.0);
    }
    return now;
}
// A series' last size, and its fixed cost when one was recorded.
inline std::map<std::string, Times>& Last()
{
    static std::map<std::string, Times> last;
    return last;
}
inline std::map<std::string, Times>& Fixed()
{
    static std::map<std::string, Times> fixed;
    return fixed;
}
} // namespace growth_detail

// `perItem`: the benchmark reports time per item of work (per line, per
// file), so a time is scaled back to the whole work before comparing.
inline void ReportGrowth(benchmark::State& state, const std::string& series, double size,
                         bool perItem = false, const std::string& unitName = "ms")
{
    using namespace growth_detail;
    Times now = TimesOf(state, size, perItem, unitName);
    const auto previous = Last().find(series);
    if (previous != Last().end() && previous->second.size > 0)
    {
        const auto fixed = Fixed().find(series);
        const auto ratio = [&](const char* name, double base)
        {
            const double before = previous->second.byCounter[name] - base;
            return before > 0 ? (now.byCounter[name] - base) / before : 0.0;
        };
        // Each growth counter, its net form and the time it compares.
        static const char* const kGrowths[][3] = {
            {"growth_min", "net_growth_min", "min"},
            {"growth_median", "net_growth_median", "median"},
            {"anchor_growth_min", "anchor_net_growth_min", "anchor_min"},
            {"anchor_growth_median", "anchor_net_growth_median", "anchor_median"},
        };
        state.counters["size_factor"] = size / previous->second.size;
        for (const auto& [growth, net, timed] : kGrowths)
        {
            state.counters[growth] = ratio(timed, 0.0);
            if (fixed != Fixed().end())
            {
                state.counters[net] = ratio(timed, fixed->second.byCounter[timed]);
            }
        }
    }
    Last()[series] = std::move(now);
}

// The times of a tiny size of `series` as its fixed cost; call instead of
// ReportGrowth for that size, before the sizes that grow.
inline void ReportFixedCost(benchmark::State& state, const std::string& series, double size,
                            bool perItem = false, const std::string& unitName = "ms")
{
    growth_detail::Fixed()[series] = growth_detail::TimesOf(state, size, perItem, unitName);
}
} // namespace corvana::testing
