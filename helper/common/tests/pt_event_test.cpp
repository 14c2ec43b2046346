/*
 * Checks that an event wrapper starts unsignalled, honours the reset kind it was built with and
 * closes its handle on destruction, using zero-timeout waits that never block.
 */
#include "helper/common/PTEvent.h"
#include "platform/sync/event.h"
#include "platform/sync/wait.h"

#include <gtest/gtest.h>

namespace
{
using platform::sync::SetEvent;
using platform::sync::WaitForSingleObject;

TEST(PTEvent, StartsUnsignalledWithTheResetKindAsked)
{
    struct Case
    {
        bool manualReset;
        DWORD secondWait;
    };
    for (const Case& c : {Case{true, WAIT_OBJECT_0}, Case{false, WAIT_TIMEOUT}})
    {
        CPTEvent event(c.manualReset);
        ASSERT_NE(event.GetHandle(), nullptr);
        EXPECT_EQ(WaitForSingleObject(event.GetHandle(), 0), WAIT_TIMEOUT);
        ASSERT_TRUE(SetEvent(event.GetHandle()));
        EXPECT_EQ(WaitForSingleObject(event.GetHandle(), 0), WAIT_OBJECT_0);
        // The wait before this one consumed the signal of an auto-reset event, while a
        // manual-reset event stays signalled until it is reset.
        EXPECT_EQ(WaitForSingleObject(event.GetHandle(), 0), c.secondWait) << c.manualReset;
    }
}

TEST(PTEvent, DestructionClosesTheHandle)
{
    HANDLE hEvent;
    {
        CPTEvent event(true);
        hEvent = event.GetHandle();
    }
    EXPECT_EQ(WaitForSingleObject(hEvent, 0), WAIT_FAILED);
}
} // namespace
