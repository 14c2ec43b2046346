#include "platform/sync/file_lock.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace platform::sync
{
namespace
{
// A lock that does not wait is refused while another holds the file and
// taken once it is let go; a shared one does not keep out another shared.
TEST(FileLock, ALockThatDoesNotWaitIsRefusedWhileHeld)
{
    corvana::testing::ScopedRoot root;
    const std::filesystem::path file = root.Root() / "phone.lock";
    {
        const CFileLock held(file, CFileLock::Mode::Exclusive);
        ASSERT_TRUE(held.IsHeld());
        const CFileLock second(file, CFileLock::Mode::Exclusive, false,
                               CFileLock::Waiting::DontWait);
        EXPECT_FALSE(second.IsHeld());
        const CFileLock shared(file, CFileLock::Mode::Shared, false, CFileLock::Waiting::DontWait);
        EXPECT_FALSE(shared.IsHeld());
    }
    const CFileLock after(file, CFileLock::Mode::Exclusive, false, CFileLock::Waiting::DontWait);
    EXPECT_TRUE(after.IsHeld());
}
} // namespace
} // namespace platform::sync
