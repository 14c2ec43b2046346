/*
 * Drives the device service with a simulated phone that comes and goes, and checks what
 * subscribers are told and what queries return. The test fixture takes the phone away before it
 * subscribes, so a test starts with no notifications recorded. Tests change the simulated devices
 * and read the recorded notifications straight after the call, on the same thread and without a
 * lock, so delivery has to be complete when the call returns. One test instead plugs on a second
 * thread while the main thread keeps querying.
 */
#include "platform/device/device_queries.h"
#include "platform/device/device_service.h"
#include "platform/device/identity.h"
#include "testing/device/simulated_devices.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace platform::device
{
namespace
{
using Kind = DeviceNotification::Kind;

class Notifications : public corvana::testing::SimulatedDevicesTest
{
protected:
    void SetUp() override
    {
        SimulatedDevicesTest::SetUp();
        LoadDevices("phone.fixture");
        // Removed before subscribing, so this departure is not recorded and a test's first Arrive
        // is a real change.
        Devices().Remove("phone");
        m_subscription = Subscribe([this](const DeviceNotification& n) { m_seen.push_back(n); });
    }

    void TearDown() override
    {
        Unsubscribe(m_subscription);
        SimulatedDevicesTest::TearDown();
    }

    // The kinds and classes seen, as "kind class-prefix" words.
    std::vector<std::string> Seen()
    {
        std::vector<std::string> out;
        for (const DeviceNotification& n : m_seen)
        {
            // Indexed by the numeric value of the kind, so the order here must follow the
            // enumerators of DeviceNotification::Kind.
            const char* kinds[] = {"arrive", "remove", "volume+", "volume-", "handle"};
            // Nine characters are the brace and the first eight hex digits, as in "{53F56307"; a
            // volume event has an empty class and leaves "volume+ " with its trailing blank.
            out.push_back(std::string(kinds[static_cast<int>(n.kind)]) + " " +
                          n.classGuid.substr(0, 9));
        }
        m_seen.clear();
        return out;
    }

    std::vector<DeviceNotification> m_seen;
    int m_subscription = 0;
};

TEST_F(Notifications, ComeParentFirstOnArrivalAndChildFirstOnRemoval)
{
    Devices().Arrive("phone");
    const std::vector<std::string> arrival = {
        "arrive {A5DCBF10", "arrive {53F56307", "arrive {53F5630D", "arrive {53F56307",
        "arrive {53F5630D", "arrive {6AC27878", "arrive {2C7089AA", "arrive {AD498944",
        "volume+ ",         "volume+ "};
    EXPECT_EQ(Seen(), arrival);

    Devices().Remove("phone");
    const std::vector<std::string> removal = {
        "volume- ",         "volume- ",         "remove {AD498944", "remove {2C7089AA",
        "remove {6AC27878", "remove {53F5630D", "remove {53F56307", "remove {53F5630D",
        "remove {53F56307", "remove {A5DCBF10"};
    EXPECT_EQ(Seen(), removal);
}

TEST_F(Notifications, ReportMediaChangesAsHandleEventsOfTheDisk)
{
    Devices().Arrive("phone");
    Seen();
    // One handle event is the whole report: no interface or volume removal goes with it.
    Devices().SetMedia("phone.lun1", false);
    ASSERT_EQ(m_seen.size(), 1u);
    EXPECT_EQ(m_seen[0].kind, Kind::HandleEvent);
    EXPECT_EQ(m_seen[0].eventGuid, kEventMediaRemoval);
    EXPECT_EQ(ParseInterfacePath(m_seen[0].path)->classGuid, kClassDisk);
    Seen();
    Devices().SetMedia("phone.lun1", true);
    ASSERT_EQ(m_seen.size(), 1u);
    EXPECT_EQ(m_seen[0].eventGuid, kEventMediaArrival);
}

TEST_F(Notifications, NameTheDriveLetterOfAVolume)
{
    Devices().Arrive("phone");
    Seen();
    Devices().SetMounted("phone.lun1", false);
    ASSERT_EQ(m_seen.size(), 1u);
    EXPECT_EQ(m_seen[0].kind, Kind::VolumeRemoval);
    const std::uint32_t mask = m_seen[0].unitMask;
    // Clearing the lowest set bit must leave nothing, so two letters can't share the mask: 16 & 15
    // is 0, but 24 & 23 is 16.
    EXPECT_EQ(mask & (mask - 1), 0u);
    Seen();
    Devices().SetMounted("phone.lun1", true);
    ASSERT_EQ(m_seen.size(), 1u);
    EXPECT_EQ(m_seen[0].unitMask, mask);
}

// The tree is kept and changed as devices come and go: a query made while a
// phone is plugged and unplugged sees the phone whole or not at all, and a
// sink sees the tree its notification tells of.
TEST_F(Notifications, KeepQueriesWholeWhileDevicesComeAndGo)
{
    constexpr int kCycles = 150;
    const std::string phone = "USB\\VID_1A2B&PID_3C4D\\A1B2C3D4E5";
    const std::string usbPath = MakeInterfacePath(phone, kClassUsbDevice);
    std::atomic<int> sinkMismatches{0};
    const int checker = Subscribe(
        [&](const DeviceNotification& n)
        {
            if (n.kind == Kind::InterfaceArrival || n.kind == Kind::InterfaceRemoval)
            {
                // The sink takes a snapshot from inside the notification, so the tree must already
                // be updated and delivery must not hold a lock that Snapshot needs.
                const bool present = Snapshot().FindByInterface(n.path) != nullptr;
                sinkMismatches += present != (n.kind == Kind::InterfaceArrival);
            }
        });
    std::atomic<bool> done{false};
    std::thread plugging(
        [&]
        {
            for (int i = 0; i < kCycles; ++i)
            {
                Devices().Arrive("phone");
                Devices().Remove("phone");
            }
            // Ends with the phone plugged in, which gives the checks after the loop a fixed
            // answer.
            Devices().Arrive("phone");
            done = true;
        });
    int queries = 0;
    int halfTrees = 0;
    while (!done || queries == 0)
    {
        const DeviceTree tree = Snapshot();
        const bool present = tree.Find(phone) != nullptr;
        const std::size_t disks = tree.InterfacesOfClass(kClassDisk).size();
        const std::size_t below = present ? tree.Descendants(phone).size() : 0;
        // The phone adds two disks to the computer's one, and ten nodes lie below it when it is
        // whole.
        halfTrees += disks != (present ? 3u : 1u) || (present && below != 10u);
        // This query is separate from the snapshot above, so the phone may have left in between:
        // no answer is fine, a wrong owner is not.
        const auto owner = InstanceOfInterface(kClassUsbDevice, usbPath);
        halfTrees += owner.has_value() && *owner != phone;
        ++queries;
    }
    // Joined first, because the sink refers to locals and its count is final only when plugging
    // has ended.
    plugging.join();
    Unsubscribe(checker);
    EXPECT_EQ(halfTrees, 0) << "of " << queries << " queries";
    EXPECT_EQ(sinkMismatches, 0);
    EXPECT_EQ(InstanceOfInterface(kClassUsbDevice, usbPath), phone);
    EXPECT_EQ(PresentInterfaces(kClassDisk).size(), 3u);
}

TEST_F(Notifications, KeepInstalledInterfacesAfterTheyLeave)
{
    Devices().Arrive("phone");
    Devices().Remove("phone");
    // Known interfaces outlast their device, while the snapshot is back to the computer's own
    // disk.
    EXPECT_EQ(KnownInterfaces(kClassDisk).size(), 3u);
    EXPECT_EQ(Snapshot().InterfacesOfClass(kClassDisk).size(), 1u);
}
} // namespace
} // namespace platform::device
