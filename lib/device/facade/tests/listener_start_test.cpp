// The listener's start inside the library: a listener that fails must not
// hold up the session's creation for the whole wait for its window.

#include "lib/device/facade/Session.h"
#include "lib/device/facade/tests/facade_fixture.h"
#include "platform/sync/event.h"

namespace
{
using namespace Portprobe;

class ListenerStart : public corvana::testing::SimulatedDevicesTest
{
protected:
    void SetUp() override
    {
        SimulatedDevicesTest::SetUp();
        LoadDevices("phone.fixture");
        for (HANDLE& event : m_session.m_hEvents)
        {
            // Manual-reset and initially unset: an event stays set once signalled, so a test can
            // still look at it after a wait has seen it.
            event = platform::sync::CreateEvent(TRUE, FALSE);
        }
        // Each wait may really take up to 20 seconds, whatever length was asked for, which leaves
        // the listener's thread time to start.
        m_clock.onWait = [](DWORD) { return DWORD{20000}; };
        m_session.m_pClock = &m_clock;
    }
    void TearDown() override
    {
        // The listener goes first, since it may still use the events that are closed next.
        StopListener(m_session);
        for (HANDLE event : m_session.m_hEvents)
        {
            platform::sync::CloseHandle(event);
        }
        SimulatedDevicesTest::TearDown();
    }

    CDeviceSession m_session;
    TestClock m_clock;
};

TEST_F(ListenerStart, AListenerWithoutAWindowEndsTheWaitForIt)
{
    StartListener(m_session, [](CDeviceSession&) -> DWORD { return 1; });
    // The second handle of the wait ended it, not the ready event, which the next check finds
    // still unset.
    EXPECT_EQ(m_clock.ResultOf(30000), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(platform::sync::WaitForSingleObject(m_session.Event(enumEvent_ListenerReady), 0),
              static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(ListenerStart, AListenerWithItsWindowIsReady)
{
    StartListener(m_session);
    EXPECT_EQ(m_clock.ResultOf(30000), WAIT_OBJECT_0);
    EXPECT_TRUE(m_session.m_hListenerWnd);
}
} // namespace
