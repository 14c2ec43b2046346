/*
 * Derives port keys and device ids from a simulated USB tree and checks them through the one
 * CVYXDeviceIdMgr instance. The fixture writes a vendor list, points the configuration directory
 * at it and installs the tree as the device backend; a test then picks a mode with Initialize and
 * asks the manager about links that PresentInterfaces lists. Settings and backend must be in place
 * before Initialize, so a test that needs others changes them first.
 */
#include "phonelink/core/CoreIni.h"
#include "phonelink/core/DeviceEvent.h"
#include "phonelink/core/DeviceIdMgr.h"
#include "platform/device/device_queries.h"
#include "platform/device/device_service.h"
#include "platform/device/identity.h"
#include "platform/device/simulated_backend.h"
#include "platform/fs/known_folders.h"
#include "testing/scoped_root.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace dev = platform::device;

namespace
{
// phoneA sits on port 4 of root2; phoneB sits on port 2 of ext, which is itself on port 3 of
// root1. The serials matter, as the helpers below find links by them.
constexpr const char* kHubs = R"(
[hub root1]
vid = 1d6b
pid = 0002
class = 09
serial = 0000:00:14.0
bus = 1
[hub root2]
vid = 1d6b
pid = 0003
class = 09
serial = 0000:00:1a.0
bus = 2
[hub ext]
parent = root1
vid = 05e3
pid = 0608
class = 09
serial = H1
port = 3
[usb phoneA]
parent = root2
vid = e3a6
pid = 2d5e
serial = A
port = 4
[interface phoneA.tcmd]
parent = phoneA
number = 8
class = ff-03-00
name = Corvana Test Command
[usb phoneB]
parent = ext
vid = e3a6
pid = 2d5e
serial = B
port = 2
[interface phoneB.tcmd]
parent = phoneB
number = 8
class = ff-03-00
name = Corvana Test Command
)";

class DeviceIds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root.emplace(true);
        SetConfigDirectory(CString(m_root->Root().string()));
        std::ofstream(m_root->Root() / "VYX.ini") << "[VYX_VIDS]\nVID_0=vid_e3a6\n";
        std::string error;
        m_devices = dev::SimulatedBackend::FromText(kHubs, (m_root->Root() / "v").string(), &error);
        ASSERT_TRUE(m_devices) << error;
        dev::SetBackend(m_devices);
    }
    void TearDown() override
    {
        // The manager goes first, while the backend and the directory it was set up with still
        // exist; the scratch root goes last.
        CVYXDeviceIdMgr::DeleteInstance();
        dev::SetBackend(nullptr);
        SetConfigDirectory(CString());
        m_root.reset();
    }

    static CString Link(const char* classGuid, int index)
    {
        return CString(dev::PresentInterfaces(classGuid).at(static_cast<std::size_t>(index)));
    }
    static CString HubLink(const char* serialText)
    {
        for (const std::string& hub : dev::PresentInterfaces(dev::kClassUsbHub))
        {
            if (CString(hub).Find(serialText) >= 0)
            {
                return CString(hub);
            }
        }
        return CString();
    }
    static CString PhoneLink(char serial)
    {
        for (const std::string& link : dev::PresentInterfaces(dev::kClassPhoneDriver))
        {
            // The marks on both sides make the serial match as a whole part of the link; a bare
            // letter could turn up anywhere in it.
            if (link.find(std::string("#") + serial + "#") != std::string::npos)
            {
                return CString(link);
            }
        }
        return CString();
    }

    std::optional<corvana::testing::ScopedRoot> m_root;
    std::shared_ptr<dev::SimulatedBackend> m_devices;
};

TEST_F(DeviceIds, HubsAreNamedByTheirTreeAndPortsByTheirHub)
{
    ASSERT_EQ(CVYXDeviceIdMgr::Initialize(0x10), 0);
    CVYXDeviceIdMgr* ids = CVYXDeviceIdMgr::GetInstance();
    const CString root1 = ids->GetHubTID(HubLink("0000:00:14.0"));
    const CString root2 = ids->GetHubTID(HubLink("0000:00:1a.0"));
    ASSERT_FALSE(root1.IsEmpty());
    ASSERT_FALSE(root2.IsEmpty());
    // Only the distance between the two roots is checked, not the number the first one gets.
    EXPECT_EQ(std::atoi(root2) - std::atoi(root1), 1); // in enumeration order
    EXPECT_EQ(ids->GetHubTID(HubLink("H1")), root1 + ".3");

    CString key;
    ASSERT_TRUE(ids->GetTIDKey(PhoneLink('A'), &key));
    EXPECT_EQ(key, root2 + ".4");
    ASSERT_TRUE(ids->GetTIDKey(PhoneLink('B'), &key));
    EXPECT_EQ(key, root1 + ".3.2");

    VYXDeviceEvent event;
    event.strName = PhoneLink('A');
    event.wDeviceId = 42;
    EXPECT_EQ(ids->AllocUSBDeviceID(&event), 42); // mode 0x10: the event's id

    // The tree still holds the hub, so its link is found; the empty answer comes from the manager
    // having dropped it. phoneB's key runs through that hub and is lost with it.
    ids->AddRemoveUSBHub(HubLink("H1"), TRUE);
    EXPECT_TRUE(ids->GetHubTID(HubLink("H1")).IsEmpty());
    EXPECT_FALSE(ids->GetTIDKey(PhoneLink('B'), &key));
}

TEST_F(DeviceIds, AnotherVendorsDeviceGetsNoKey)
{
    // Opening the file truncates it, so vid_e3a6 is off the list before Initialize runs.
    std::ofstream(m_root->Root() / "VYX.ini") << "[VYX_VIDS]\nVID_0=vid_1111\n";
    ASSERT_EQ(CVYXDeviceIdMgr::Initialize(0x10), 0);
    CString key;
    EXPECT_FALSE(CVYXDeviceIdMgr::GetInstance()->GetTIDKey(PhoneLink('A'), &key));
}

TEST_F(DeviceIds, TheSdkFileFixesRootPortIdsAndDeeperPortsGetFreeOnes)
{
    EXPECT_EQ(CVYXDeviceIdMgr::Initialize(2), 180); // no file
    CVYXDeviceIdMgr::DeleteInstance();

    const auto programs =
        platform::fs::GetKnownFolder(platform::fs::KnownFolder::ProgramFiles, true);
    ASSERT_TRUE(programs);
    const auto folder = *programs / "Common Files" / "Corvana Shared" / "KZRSDK";
    std::filesystem::create_directories(folder);
    // The roots become 0 and 5, so phoneA on port 4 of the second is 5.4 and gets 7. The entries
    // take 7 and 1, which leaves 0 for phoneB.
    std::ofstream(folder / "USBConnectivityConfig.ini")
        << "[HISTORY]\nwhen=2026-12-01\n[ROOT_TID]\npci\\0000:00:14.0=0\npci\\0000:00:1a.0=5\n"
           "[PORTS]\n5.4=7,front\n0.3=1,\n";
    ASSERT_EQ(CVYXDeviceIdMgr::Initialize(2), 0);
    CVYXDeviceIdMgr* ids = CVYXDeviceIdMgr::GetInstance();
    VYXDeviceEvent event;
    event.strName = PhoneLink('A');
    EXPECT_EQ(ids->AllocUSBDeviceID(&event), 7);
    event.strName = PhoneLink('B'); // 0.3.2: the lowest id no entry holds
    EXPECT_EQ(ids->AllocUSBDeviceID(&event), 0);
    EXPECT_EQ(ids->AllocUSBDeviceID(&event), 0); // kept for the port
}

TEST_F(DeviceIds, AMachineWithoutHubsStartsWithNone)
{
    dev::SetBackend(dev::SimulatedBackend::FromText("", (m_root->Root() / "v").string()));
    EXPECT_EQ(CVYXDeviceIdMgr::Initialize(0x20), 0);
}
} // namespace
