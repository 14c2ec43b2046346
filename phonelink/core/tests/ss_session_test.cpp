/*
 * Checks on a simulated USB tree that holding a phone's selective-suspend interface turns the
 * device's power control from "on" to "auto", and that giving the interface up turns it back. The
 * fixture writes the vendor list, loads the tree and looks up the interface path that the tests
 * share. Two tests call a VYXSSSession directly; the third sends arrival and removal events
 * through DeviceChange and finds the session in the manager.
 */
#include "phonelink/core/CoreIni.h"
#include "phonelink/core/DeviceChange.h"
#include "phonelink/core/DeviceIdMgr.h"
#include "phonelink/core/InterfaceHandles.h"
#include "phonelink/core/SSSession.h"
#include "phonelink/core/SessionMgr.h"
#include "platform/device/device_queries.h"
#include "platform/device/identity.h"
#include "platform/device/usb_io.h"
#include "testing/device/phone_fixtures.h"
#include "testing/device/simulated_devices.h"

#include <fstream>
#include <gtest/gtest.h>

namespace dev = platform::device;

namespace
{
// The interface answers nothing; it only has to be there to be held.
class Idle : public dev::IUsbInterfaceIo
{
public:
    dev::UsbTransferResult Control(const dev::UsbSetupPacket&, std::uint8_t*, unsigned) override
    {
        return {dev::UsbTransferStatus::Stalled, 0};
    }
    dev::UsbTransferResult Bulk(std::uint8_t, std::uint8_t*, std::size_t, unsigned) override
    {
        return {dev::UsbTransferStatus::Stalled, 0};
    }
};

// The phone's vid must match VID_0 in the VYX.ini that SetUp writes. Interface number 1 of
// phone.ss is the value the first test finds in m_descriptor[0].
const std::string kTree = corvana::testing::RootHubFixture() +
                          "[usb phone]\nparent = root\nvid = e3a6\npid = 2d6a\nserial = S1\n"
                          "port = 2\n"
                          "[interface phone.tcmd]\nparent = phone\nnumber = 0\n"
                          "class = ff-03-00\nname = Corvana Test Command\n"
                          "[interface phone.ss]\nparent = phone\nnumber = 1\n"
                          "class = ff-00-00\nname = Corvana Selective Suspend Interface\n";

class SelectiveSuspend : public corvana::testing::SimulatedDevicesTest
{
protected:
    void SetUp() override
    {
        SimulatedDevicesTest::SetUp();
        SetConfigDirectory(CString(Root().c_str()));
        std::ofstream(Root() + "/VYX.ini") << "[VYX_VIDS]\nVID_0=vid_e3a6\n";
        LoadDevices(kTree, true);
        Devices().AttachUsbFunction("phone.ss", std::make_shared<Idle>());
        // The lookup needs the loaded tree, so it comes last. at(0) throws when the class has no
        // interface present, which fails the test here instead of handing on an empty path.
        m_path = dev::PresentInterfaces(dev::kClassSelectiveSuspend).at(0);
    }
    void TearDown() override
    {
        SetConfigDirectory(CString());
        SimulatedDevicesTest::TearDown();
    }

    // A device without a power control reads as "none", so a comparison with "auto" or "on" fails
    // with readable text.
    std::string Power() { return dev::GetUsbPowerControl(m_path).value_or("none"); }

    std::string m_path;
};

TEST_F(SelectiveSuspend, AHeldInterfaceLetsTheDeviceSuspendUntilItIsClosed)
{
    VYXSSSession session;
    ASSERT_EQ(session.AddInterface(m_path.c_str(), "first"), VYX_INTF_SELECTIVE_SUSPEND);
    CInterface record;
    ASSERT_EQ(session.GetInterfaceByPath(m_path.c_str(), record), VYX_OK);
    EXPECT_TRUE(LookupHandle(record.m_hHandle));
    EXPECT_EQ(record.m_descriptor[0], 1); // interface number
    EXPECT_EQ(Power(), "auto");

    // A second arrival renames the interface and opens nothing more.
    EXPECT_EQ(session.AddInterface(m_path.c_str(), "second"), VYX_INTF_SELECTIVE_SUSPEND);
    EXPECT_EQ(session.GetInterfaceCount(), 1);
    ASSERT_EQ(session.GetInterfaceByPath(m_path.c_str(), record), VYX_OK);
    EXPECT_EQ(record.m_strName, CString("second"));

    EXPECT_EQ(session.CloseInterfaceByName("no such interface"), VYX_INTERFACE_NOT_FOUND);
    EXPECT_EQ(Power(), "auto");
    const int handle = record.m_hHandle;
    // The name given on the second arrival is the one that counts, and capitals still match
    // "second".
    EXPECT_EQ(session.CloseInterfaceByName("SECOND"), VYX_OK);
    EXPECT_FALSE(LookupHandle(handle));
    EXPECT_EQ(Power(), "on");
    EXPECT_EQ(session.GetInterfaceCount(), 1); // closed, still listed

    int kind = -1;
    // The path in capitals still finds the entry. Success is reported as the interface kind, not
    // as VYX_OK.
    EXPECT_EQ(session.RemoveInterface(CString(m_path.c_str()).MakeUpper(), &kind),
              VYX_INTF_SELECTIVE_SUSPEND);
    EXPECT_EQ(session.GetInterfaceCount(), 0);
}

TEST_F(SelectiveSuspend, AnInterfaceThatCannotBeHeldLeavesThePowerControlAlone)
{
    // Replaces the Idle that SetUp attached: the interface stays in the tree and keeps its path,
    // but has no function behind it to hold.
    Devices().AttachUsbFunction("phone.ss", nullptr);
    VYXSSSession session;
    EXPECT_EQ(session.AddInterface(m_path.c_str(), "Corvana Selective Suspend Interface"), 0);
    EXPECT_EQ(session.GetInterfaceCount(), 0);
    EXPECT_EQ(Power(), "on");
}

TEST_F(SelectiveSuspend, TheArrivalMakesASessionAndTheRemovalGivesThePowerControlBack)
{
    ASSERT_EQ(CVYXSessionMgr::Initialize(VYX_SCAN_NONE, 0x10000000, 0x20, FALSE), 0);
    CVYXSessionMgr* manager = CVYXSessionMgr::GetInstance();
    VYXDeviceEvent arrival;
    arrival.dwEvent = kDeviceArrival;
    arrival.dwDeviceType = kDeviceTypeInterface;
    arrival.strName = m_path.c_str();
    arrival.strClass = std::string(dev::kClassSelectiveSuspend).c_str();
    EXPECT_EQ(DeviceChange::HandleDeviceNotification(&arrival), 1);
    auto at = manager->GetDeviceIterator(CString(m_path.c_str()));
    ASSERT_TRUE(at && at->IsValid());
    EXPECT_EQ(at->GetSession()->GetSessionType(), enumSessionType_SelectiveSuspend);
    EXPECT_EQ(Power(), "auto");
    // Let go of the iterator first, so that the test keeps no hold on the manager's entry while
    // the removal is handled.
    at.reset();

    VYXDeviceEvent removal = arrival;
    removal.dwEvent = kDeviceRemoval;
    EXPECT_EQ(DeviceChange::HandleDeviceNotification(&removal), 1);
    EXPECT_EQ(Power(), "on");
    // Both instances outlive a single test, so they are taken down here to keep their state out of
    // the next one.
    CVYXSessionMgr::UnInitialize();
    CVYXDeviceIdMgr::DeleteInstance();
}
} // namespace
