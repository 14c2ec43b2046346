// The file lock that does not wait: it takes a free lock, refuses a held
// one as busy (and holds nothing then), and shares with shared holders.

#include "platform/sync/file_lock.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace
{
using platform::sync::CFileLock;
using Mode = CFileLock::Mode;

TEST(FileLock, ALockThatDoesNotWaitTakesOnlyWhatIsFree)
{
    corvana::testing::ScopedRoot root;
    const std::filesystem::path file = root.Root() / "run.lock";
    struct Case
    {
        Mode held;
        Mode asked;
        bool taken;
    };
    for (const Case& c :
         {Case{Mode::Exclusive, Mode::Exclusive, false}, Case{Mode::Exclusive, Mode::Shared, false},
          Case{Mode::Shared, Mode::Exclusive, false}, Case{Mode::Shared, Mode::Shared, true}})
    {
        CFileLock holder(file, c.held);
        ASSERT_TRUE(holder.IsHeld());
        CFileLock asking(file, c.asked, false, CFileLock::Wait::No);
        EXPECT_EQ(asking.IsHeld(), c.taken);
        EXPECT_EQ(asking.Busy(), !c.taken);
    }
    // Once the holders are gone the lock is free again.
    CFileLock free(file, Mode::Exclusive, false, CFileLock::Wait::No);
    EXPECT_TRUE(free.IsHeld());
    EXPECT_FALSE(free.Busy());
    // A lock file that cannot be made is no busy lock.
    CFileLock nowhere(root.Root() / "missing" / "run.lock", Mode::Exclusive, false,
                      CFileLock::Wait::No);
    EXPECT_FALSE(nowhere.IsHeld());
    EXPECT_FALSE(nowhere.Busy());
}
} // namespace
