#include "app/windows/sync/TimeLeft.h"

#include <algorithm>

namespace
{
// The pace of one file says little; two files or two seconds say more than
// an assumed speed.
constexpr std::int32_t kFilesForPace = 2;
constexpr double kSecondsForPace = 2.0;
} // namespace

double TimeLeft(const TimeLeftFacts& facts)
{
    if (facts.total > 0 && facts.done >= facts.total)
    {
        return 0;
    }
    const double counted = std::max(0.0, facts.estimate - std::max(0.0, facts.sinceEstimate));
    if (facts.done <= 0 || facts.total <= 0 || facts.sinceStart <= 0 ||
        (facts.done < kFilesForPace && facts.sinceStart < kSecondsForPace))
    {
        return counted;
    }
    return facts.sinceStart / facts.done * (facts.total - facts.done);
}
