#pragma once

// The tests' fixture over the sync driver: each test has its own root, with
// the music folder, the phone and the database below it.

#include "lib/albumsync/tests/sync_driver.h"

#include <gtest/gtest.h>

namespace tidewell_test
{
class TidewellTest : public ::testing::Test, protected CSyncDriver
{
protected:
    void SetUp() override { ASSERT_EQ(Open(m_root.Root() / "sync"), ""); }
    void TearDown() override
    {
        if (HasFailure())
        {
            std::printf("%s\n", LogTail().c_str()); // the engine's log tells why
        }
        Close();
    }

    // A whole sync whose properties were all taken.
    Sync Run(std::int32_t mode, const std::vector<std::u16string>& names,
             const RunOptions& options = RunOptions())
    {
        Sync sync = CSyncDriver::Run(mode, names, options);
        EXPECT_TRUE(sync.handle);
        for (std::int32_t result : sync.setResults)
        {
            EXPECT_EQ(result, 0);
        }
        EXPECT_TRUE(sync.completed || !options.wait);
        return sync;
    }

    AlbumSyncReport Report(HTidewell handle, std::int32_t kind)
    {
        AlbumSyncReport report{};
        EXPECT_EQ(api.NTidewell_GetProperty(handle, enumTidewellQuery_Report, &kind, &report), 0);
        return report;
    }

    corvana::testing::ScopedRoot m_root;
};
} // namespace tidewell_test
