// The time left beside the count line: the transfer's estimate counted
// down until files are done, then the pace they were done at.

#include "app/windows/sync/TimeLeft.h"

#include <gtest/gtest.h>

namespace
{
TEST(SyncTimeLeft, KeepsStepWithTheFilesDone)
{
    const struct Case
    {
        const char* name;
        TimeLeftFacts facts;
        double seconds;
    } cases[] = {
        {"no file done: the estimate, counted down", {165, 3, 3, 0, 33}, 162},
        {"an estimate older than itself", {5, 9, 9, 0, 33}, 0},
        {"one file within the first second: still the estimate", {40, 0.5, 0.8, 1, 33}, 39.5},
        {"31 of 33 in 10 s while the estimate says 34 s", {34, 4, 10, 31, 33}, 10.0 / 31 * 2},
        {"half of them in a minute", {20, 1, 60, 10, 20}, 60},
        {"every file done", {34, 0, 10, 33, 33}, 0},
        {"no count yet", {12, 2, 0, 0, 0}, 10},
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(TimeLeft(c.facts), c.seconds, 1e-9) << c.name;
    }
}
} // namespace
