#include "platform/device/settle.h"

#include <gtest/gtest.h>

namespace platform::device
{
namespace
{
// Nothing is set up on the test machine's behalf: udev's queue empties (or
// there is no udev at all) well before the deadline.
TEST(Settle, AnIdleSystemHasSettled)
{
    EXPECT_TRUE(WaitNoPendingInstallEvents(20000));
}
} // namespace
} // namespace platform::device
