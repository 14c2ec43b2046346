/*
 * Checks how the facade's listener turns broadcast messages and device-tree changes into session
 * events, and how network requests and update checks depend on them. A test opens a session,
 * broadcasts an arrival or removal, and waits for the matching event before it calls the API. The
 * wait is needed because the messages are handled apart from the test's own flow. The fake phone
 * SDK and the fake Firmstub supply the answers and record what reached them, while the test clock
 * decides how long a requested wait really lasts.
 */
#include "lib/device/facade/tests/facade_fixture.h"
#include "platform/fs/paths.h"
#include "platform/sync/event.h"
#include "testing/child_process.h"
#include "testing/wait_until.h"

namespace
{
using namespace Portprobe;
using namespace std::chrono_literals;
using corvana::testing::WaitUntil;

class Listener : public FacadeTest
{
protected:
    // Returning from a broadcast does not mean that it was handled, so callers wait for its
    // effect.
    static void Arrive(WPARAM id, LPARAM kind) { Broadcast(u"WM_VYX_DEVICE_ARRIVAL", id, kind); }
    static void Remove(WPARAM id, LPARAM kind) { Broadcast(u"WM_VYX_DEVICE_REMOVAL", id, kind); }
    // The waits for the network interface may end by its arrival.
    void AllowNetworkWait(DWORD ms)
    {
        // Only the 120000 ms wait gets real time; waits of other lengths are given 0 ms.
        clock.onWait = [ms](DWORD requested) { return requested == 120000 ? ms : DWORD{0}; };
    }
    // A phone the SDK knows under that connection id.
    void Connect(std::uint32_t id, std::u16string_view imei)
    {
        DeviceInfo record{};
        Put(record.wszSerialNumber, imei);
        record.ulProductID = kProductId;
        std::lock_guard guard(phone->lock);
        phone->connections[id] = record;
    }
    std::size_t WenkEvents()
    {
        // The lock is needed because the listener may append an event while the test is counting.
        std::lock_guard guard(firmstub->lock);
        return firmstub->wenkEvents.size();
    }
    // Runs a second process of the session that broadcasts one message.
    static void BroadcastFromPeer(const char* name, const char* id, const char* kind)
    {
        corvana::testing::SpawnedProgram peer(
            {(platform::fs::ExecutableFolder() / "session_bus_peer").string(), "post", name, id,
             kind});
        ASSERT_TRUE(peer.Started());
        // The exit code is checked so that a message that was never sent is not mistaken for a
        // listener that missed it.
        ASSERT_EQ(peer.Wait(), 0);
    }
};

TEST_F(Listener, BroadcastsOfAnotherProcessReachTheListener)
{
    Open();
    phone->texts[2] = u"192.168.137.2";
    BroadcastFromPeer("WM_VYX_DEVICE_ARRIVAL", "7", "18");
    ASSERT_TRUE(WaitSet(State().Event(enumEvent_MassStorageArrived)));
    EXPECT_EQ(State().m_ulConnectionId, 7u);

    BroadcastFromPeer("WM_VYX_DEVICE_ARRIVAL", "7", "2");
    // The peer's message may still be on its way when the property is asked for, so the request
    // gets up to 20 seconds. The result WAIT_OBJECT_0 below shows that the arrival ended the wait.
    AllowNetworkWait(20000);
    WCHAR address[64] = {};
    ASSERT_EQ(api.NDevice_GetProperty(m_session, nullptr, 2, address, 0), 0);
    EXPECT_EQ(Text(address), u"192.168.137.2");
    EXPECT_EQ(clock.ResultOf(120000), WAIT_OBJECT_0);

    // Once the test-command interface went, the request waits again; with
    // no test-command connection either it fails.
    BroadcastFromPeer("WM_VYX_DEVICE_REMOVAL", "7", "2");
    ASSERT_TRUE(WaitUntil([&] { return !IsSet(State().Event(enumEvent_NetworkReady)); }));
    AllowNetworkWait(0);
    // Any answer but 0 stands for no test-command connection. After the same timeout the request
    // fails with 5 and succeeds with 0, so the timeout alone does not decide.
    phone->testCommandAnswer = 5;
    EXPECT_EQ(api.NDevice_GetProperty(m_session, nullptr, 2, address, 0), DA_E_NONETWORK);
    EXPECT_TRUE(Logged("Wait WENK interface Time out!"));
    phone->testCommandAnswer = 0;
    EXPECT_EQ(api.NDevice_GetProperty(m_session, nullptr, 2, address, 0), 0);
}

TEST_F(Listener, InterfaceArrivalsAndRemovalsSetAndResetTheirEvents)
{
    // Maps each interface number to the event it sets: 18 to mass storage, 19 to MTP, 20 to PTP,
    // 28 to a volume and 2 to the network.
    Open();
    struct Case
    {
        LPARAM kind;
        SessionEvent event;
    } arrivals[] = {{18, enumEvent_MassStorageArrived},
                    {19, enumEvent_MtpArrived},
                    {20, enumEvent_PtpArrived},
                    {28, enumEvent_VolumeArrived},
                    {2, enumEvent_NetworkReady}};
    for (const Case& c : arrivals)
    {
        Arrive(kConnection, c.kind);
        EXPECT_TRUE(WaitSet(State().Event(c.event))) << c.kind;
    }
    Broadcast(u"WM_VYX_MDMDEVICE_ARRIVAL", 9, 19);
    // The session follows the latest arrival, so its connection id becomes 9 although the
    // interfaces before it came under kConnection.
    ASSERT_TRUE(WaitUntil([&] { return State().m_ulConnectionId == 9u; }));

    // Removing interface 2 must clear the network and MTP events but leave mass storage set. The
    // two plain checks rely on the wait before them: once the network event is seen cleared, the
    // rest of that removal must have taken effect.
    Remove(kConnection, 2);
    ASSERT_TRUE(WaitUntil([&] { return !IsSet(State().Event(enumEvent_NetworkReady)); }));
    EXPECT_FALSE(IsSet(State().Event(enumEvent_MtpArrived)));
    EXPECT_TRUE(IsSet(State().Event(enumEvent_MassStorageArrived)));
    // Once interface 18 is gone, the volume and PTP events must be clear too.
    Remove(kConnection, 18);
    ASSERT_TRUE(WaitUntil([&] { return !IsSet(State().Event(enumEvent_MassStorageArrived)); }));
    EXPECT_FALSE(IsSet(State().Event(enumEvent_VolumeArrived)));
    EXPECT_FALSE(IsSet(State().Event(enumEvent_PtpArrived)));
}

TEST_F(Listener, AVolumeOfTheDeviceTreeIsAVolumeArrival)
{
    Open();
    ASSERT_TRUE(m_devices->Remove("phone.internal"));
    // Cleared after the removal, so that only the arrival that follows can set it.
    platform::sync::ResetEvent(State().Event(enumEvent_VolumeArrived));
    ASSERT_TRUE(m_devices->Arrive("phone.internal"));
    EXPECT_TRUE(WaitSet(State().Event(enumEvent_VolumeArrived)));
}

TEST_F(Listener, AnUpdateCheckTellsFirmstubOfThePhonesNetworkInterface)
{
    Open();
    phone->texts[2] = u"192.168.137.2";
    Connect(9, u"IMEI-9");
    firmstub->availabilityResult = 0x1234;
    Arrive(kConnection, 2);
    ASSERT_TRUE(WaitSet(State().Event(enumEvent_NetworkReady)));
    std::vector<std::int32_t> statesDuringCheck;
    // Runs inside the fake's availability check, so the broadcasts reach the listener while the
    // session is in its checking state. Waiting for the count after each one fixes the order of
    // the three recorded events.
    firmstub->duringCheck = [&]
    {
        statesDuringCheck.push_back(State().m_lUpdateState);
        Arrive(9, 2);
        ASSERT_TRUE(WaitUntil([&] { return WenkEvents() == 1; }));
        Remove(9, 2);
        ASSERT_TRUE(WaitUntil([&] { return WenkEvents() == 2; }));
        // The phone that left is forgotten: a later removal under its
        // connection id is the phone under update.
        Remove(9, 2);
        ASSERT_TRUE(WaitUntil([&] { return WenkEvents() == 3; }));
    };
    const DeviceInfo device = MassStorageRecord();
    EXPECT_EQ(api.NDevice_FWLUpdate(m_session, &device, 0), 0x1234);
    EXPECT_EQ(statesDuringCheck, std::vector<std::int32_t>{kUpdateStateChecking});
    EXPECT_EQ(State().m_lUpdateState, 0);
    // Auto-switching is set for the check and turned off afterwards, in that order.
    EXPECT_EQ(phone->autoSwitch, (std::vector<int>{CRV_AUTOSWITCH_CONFIG8, CRV_AUTOSWITCH_OFF}));
    EXPECT_EQ(firmstub->lastAddress, u"192.168.137.2");
    ASSERT_EQ(firmstub->wenkEvents.size(), 3u);
    EXPECT_EQ(firmstub->wenkEvents[0].imei, u"IMEI-9");
    EXPECT_EQ(firmstub->wenkEvents[0].address, u"192.168.137.2");
    EXPECT_EQ(firmstub->wenkEvents[0].arrived, 1);
    EXPECT_EQ(firmstub->wenkEvents[1].imei, u"IMEI-9");
    EXPECT_EQ(firmstub->wenkEvents[1].address, u"-");
    EXPECT_EQ(firmstub->wenkEvents[1].arrived, 0);
    // Connection 9 was forgotten with the second event, so the third carries the serial number of
    // the record given to NDevice_FWLUpdate instead of IMEI-9.
    EXPECT_EQ(firmstub->wenkEvents[2].imei, u"A1B2C3D4E5");
    EXPECT_TRUE(Logged("resume device connection monitor after mode switch"));

    // Outside a check Firmstub hears nothing.
    Arrive(9, 2);
    Remove(9, 2);
    // This last arrival is a marker: once its event is set, the two messages sent before it have
    // been handled too, and a count still at 3 proves that neither reached Firmstub.
    Arrive(kConnection, 19);
    ASSERT_TRUE(WaitSet(State().Event(enumEvent_MtpArrived)));
    EXPECT_EQ(WenkEvents(), 3u);
}

TEST_F(Listener, UpdateCallsCheckTheirRecord)
{
    Open();
    phone->texts[0] = u"RW512;1.0.2";
    firmstub->requestAnswer = TRUE;
    DeviceInfo device = MassStorageRecord();
    EXPECT_TRUE(api.NDevice_CheckUpdateRequest(m_session, &device, 0));
    EXPECT_EQ(firmstub->lastPhoneText, u"RW512;1.0.2");
    EXPECT_EQ(phone->propertyConnections.back(), 7u); // DeviceId_KZR read as a number

    firmstub->lastPhoneText.clear();
    DeviceInfo noProduct = device;
    // Each bad record lacks one thing only, the product id or the serial number, so both checks
    // are tried on their own.
    noProduct.ulProductID = 0;
    DeviceInfo noImei = device;
    Put(noImei.wszSerialNumber, u"");
    for (const DeviceInfo* bad : {&noProduct, &noImei})
    {
        EXPECT_FALSE(api.NDevice_CheckUpdateRequest(m_session, bad, 0));
        // A refused record also returns 0, so the result alone proves nothing; the count of checks
        // below shows that Firmstub was not asked.
        EXPECT_EQ(api.NDevice_FWLUpdate(m_session, bad, 0), 0);
    }
    EXPECT_FALSE(api.NDevice_CheckUpdateRequest(nullptr, &device, 0));
    EXPECT_TRUE(firmstub->lastPhoneText.empty());
    EXPECT_EQ(firmstub->checks, 0);
    EXPECT_TRUE(Logged("NDevice_CheckUpdateRequest: invalid parameter"));
}

TEST_F(Listener, AnUpdateWithoutTheNetworkInterfaceIsNotStarted)
{
    Open();
    phone->testCommandAnswer = 1;
    const DeviceInfo device = MassStorageRecord();
    EXPECT_EQ(api.NDevice_FWLUpdate(m_session, &device, 0), DA_E_NONETWORK);
    EXPECT_EQ(firmstub->checks, 0);
    // The request fails before auto-switching is touched and before the monitor is paused, so
    // there is nothing to undo.
    EXPECT_TRUE(phone->autoSwitch.empty());
    EXPECT_FALSE(Logged("pause device connection monitor"));
}
} // namespace
