// The back ends' process-wide counts, taken and dropped from many threads.

#include "server/addressbook/MapiHelper.h"
#include "server/addressbook/VCardFolder.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
// Runs a helper's Init and Uninit in pairs on eight threads at once and checks that its
// process-wide count ends where it began. A separate test calls Uninit with no Init before it and
// expects the count to stay at zero.
template <class Helper>
void Hammer()
{
    // Compared with the starting count, not with zero, so references held elsewhere do not matter.
    const auto before = Helper::RefCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back(
            []
            {
                for (int i = 0; i < 500; ++i)
                {
                    (void)Helper::Init();
                    Helper::Uninit();
                }
            });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(Helper::RefCount(), before);
}

TEST(Loaders, CountsStayBalancedAcrossThreads)
{
    corvana::testing::ScopedRoot root;
    Hammer<CMapiHelper>();
    Hammer<CWABHelper>();
}

TEST(Loaders, AnUnpairedReleaseIsRefused)
{
    corvana::testing::ScopedRoot root;
    ASSERT_EQ(CMapiHelper::RefCount(), 0u);
    CMapiHelper::Uninit();
    EXPECT_EQ(CMapiHelper::RefCount(), 0u) << "the count never wraps below zero";
}
} // namespace
