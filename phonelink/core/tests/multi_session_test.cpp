/*
 * Checks how several sessions of one phone act as a single multi-interface session. The first
 * tests fill a CVYXMultiSession with fake members and look at which member answers a call, how
 * answers are combined and how long a removed member lives. The later ones go through the session
 * manager, which turns a listed session into a multi-interface session when a second kind arrives
 * for the same location. The last sends device notifications for a simulated phone, so a real
 * test-command session meets a fake one. The manager and the device backend are shared by the
 * whole process, so the fixture sets them up and clears them around each test.
 */
#include "phonelink/core/CoreIni.h"
#include "phonelink/core/DeviceChange.h"
#include "phonelink/core/DeviceIdMgr.h"
#include "phonelink/core/MultiSession.h"
#include "phonelink/core/SessionMgr.h"
#include "phonelink/core/tests/manager_fixture.h"
#include "platform/device/device_queries.h"
#include "platform/device/device_service.h"
#include "platform/device/identity.h"
#include "platform/device/simulated_backend.h"
#include "testing/device/phone_fixtures.h"
#include "testing/device/phone_link.h"
#include "testing/scoped_root.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace
{
// A member with the interfaces it is given; its reads wait for the test
// when told to, and it says when it is deleted.
class FakeMember : public CVYXDeviceSession
{
public:
    // Every member starts with device id 3, and a test that needs another sets it afterwards. The
    // optional flag belongs to the test and must outlive the member, because the destructor writes
    // to it.
    FakeMember(int sessionType, int transportType, std::atomic<bool>* deleted = nullptr)
        : m_pDeleted(deleted)
    {
        m_nSessionType = sessionType;
        m_nTransportType = transportType;
        m_wDeviceId = 3;
    }
    ~FakeMember() override
    {
        if (m_pDeleted)
        {
            *m_pDeleted = true;
        }
    }

    // Adds a record without opening a port. The handle is a plain number chosen by the test, by
    // which it later recognises the member.
    void Give(const char* path, int handle, int kind, const char* name = "")
    {
        CInterface record;
        record.m_strDevicePath = path;
        record.m_hHandle = handle;
        record.m_nKind = kind;
        record.m_strName = name;
        AppendInterface(record);
    }

    // Returns the handle as the length, so a test can tell which member a call reached. When held,
    // it first reports that it has started and then waits. A promise can be set once, so a member
    // can be held for a single read.
    int ReadData(int handle, int, void*, DWORD* length, DWORD, int) override
    {
        if (m_pHoldRead)
        {
            m_readStarted.set_value();
            m_pHoldRead->wait();
        }
        *length = static_cast<DWORD>(handle);
        // Fails if the member was deleted while the read was waiting, which lets the reading side
        // notice it.
        return m_pDeleted && *m_pDeleted ? VYX_FAILED : VYX_OK;
    }

    // Drops the records without closing their handles: numbers such as 11 or 21 are made up and
    // could be descriptors the process really uses.
    bool CloseAllInterfaces() override
    {
        std::lock_guard hold(m_interfaceLock);
        m_interfaces.RemoveAll();
        return true;
    }

    // Differs from 255, the answer of a multi-interface session without members, so a test can see
    // that a member was asked.
    int GetWRBProtocol() override { return 4; }

    std::shared_future<void>* m_pHoldRead = nullptr;
    std::promise<void> m_readStarted;

private:
    std::atomic<bool>* m_pDeleted;
};

class MultiSession : public ::testing::Test
{
protected:
    corvana::testing::ScopedRoot m_root;
    CVYXMultiSession m_multi;
};

// The second member has no symbolic name, so "0.3.2" can come only from the first. A second member
// of a type already present is refused, and the indexes follow the order of adding.
TEST_F(MultiSession, OneMemberPerTypeAndTheFirstGivesTheIdentity)
{
    auto usb = std::make_shared<FakeMember>(enumSessionType_UsbTestCommand, 1);
    usb->SetSymbolicName("0.3.2");
    EXPECT_FALSE(m_multi.AddSession(nullptr));
    EXPECT_TRUE(m_multi.AddSession(usb));
    EXPECT_FALSE(
        m_multi.AddSession(std::make_shared<FakeMember>(enumSessionType_UsbTestCommand, 1)));
    EXPECT_TRUE(m_multi.AddSession(std::make_shared<FakeMember>(enumSessionType_Wenk, 4)));
    EXPECT_EQ(m_multi.GetSessionType(), enumSessionType_Multi);
    EXPECT_EQ(m_multi.GetDeviceId(), 3);
    EXPECT_EQ(m_multi.GetSymbolicName(), CString("0.3.2"));
    EXPECT_EQ(m_multi.IndexOfMember(usb.get()), 0);
    CVYXMultiSession::Member wenk;
    EXPECT_TRUE(m_multi.GetMemberByType(enumSessionType_Wenk, &wenk));
    EXPECT_EQ(m_multi.IndexOfMember(wenk.get()), 1);
    EXPECT_FALSE(m_multi.GetMemberByType(enumSessionType_Modem, &wenk));
    // The pointer held the Wenk member before the call, so a failed lookup must clear it.
    EXPECT_EQ(wenk, nullptr);
}

TEST_F(MultiSession, AnswersCombineTheMembersOrFallBackToNeutralValues)
{
    // Without members there is nobody to ask, and these are the neutral answers.
    EXPECT_EQ(m_multi.GetWRBProtocol(), 255);
    EXPECT_EQ(m_multi.GetTCMDIndex(), 8);
    EXPECT_EQ(m_multi.GetTransportType(), 0);

    auto usb = std::make_shared<FakeMember>(enumSessionType_UsbTestCommand, 1);
    usb->Give("a", 11, VYX_INTF_TEST_COMMAND, "Corvana Test Command");
    usb->Give("a2", 12, VYX_INTF_MCU_LOGGER);
    usb->Give("a3", 13, VYX_INTF_FLASH);
    auto wenk = std::make_shared<FakeMember>(enumSessionType_Wenk, 4);
    wenk->Give("n", 21, VYX_INTF_DIAG);
    wenk->Give("n", 22, VYX_INTF_GKI_LOGGER);
    // The member with transport type 4 goes in first, yet the answer expected below is 1, the type
    // of the second, so the order of adding does not decide it.
    ASSERT_TRUE(m_multi.AddSession(wenk));
    ASSERT_TRUE(m_multi.AddSession(usb));

    // Three interfaces from one member and two from the other. Those two share the path "n" and
    // still count separately.
    EXPECT_EQ(m_multi.GetInterfaceCount(), 5);
    CArray<CInterface> all;
    EXPECT_EQ(m_multi.GetAllInterface(all), VYX_OK);
    EXPECT_EQ(all.GetSize(), 5);
    EXPECT_EQ(m_multi.GetWRBProtocol(), 4);
    EXPECT_EQ(m_multi.GetTransportType(), 1);
    EXPECT_EQ(m_multi.FindHandleByKind(VYX_INTF_GKI_LOGGER), 22);
    // The record's name is written with spaces and the lookup with underscores; the two must
    // match.
    EXPECT_EQ(m_multi.FindHandleByName("Corvana_Test_Command"), 11);
    EXPECT_EQ(m_multi.FindHandleByKind(VYX_INTF_ADB), -1);
    int info[2] = {0, 0};
    EXPECT_EQ(m_multi.GetDevConnectivityInfo(0, info), VYX_OK);
    // Both values come to 5: 1 | 4 is binary 101, and the further 5 adds no new bit.
    EXPECT_EQ(info[0], 1 | 4 | 5);
    EXPECT_EQ(info[1], 1 | 4);

    DWORD length = 0;
    // No member has handle 99. The read, the write and the descriptor query each report that in
    // their own way: an error code, false and a different error code.
    EXPECT_EQ(m_multi.ReadData(99, 0, nullptr, &length, 0, 0), VYX_UNKNOWN_DEVICE);
    EXPECT_FALSE(m_multi.WriteData(99, 0, nullptr, &length, 0));
    const int handle = 99;
    const unsigned field = 0;
    BYTE value = 0;
    EXPECT_EQ(m_multi.GetInterfaceDescriptorValue(&handle, &field, &value),
              VYX_INTERFACE_NOT_FOUND);
    EXPECT_EQ(m_multi.ReadData(21, 0, nullptr, &length, 0, 0), VYX_OK);
    // Handle 21 belongs to the Wenk member, and FakeMember returns the handle as the length, so
    // this shows that the read went there.
    EXPECT_EQ(length, 21u);

    // A member without interfaces spoils the whole list.
    ASSERT_TRUE(m_multi.AddSession(std::make_shared<FakeMember>(enumSessionType_Adb, 1)));
    EXPECT_EQ(m_multi.GetAllInterface(all), VYX_FAILED);
    // The list held five records from the call above; on failure it must be emptied and not left
    // with old or partial content.
    EXPECT_EQ(all.GetSize(), 0);
}

TEST_F(MultiSession, RemovingAMembersLastInterfaceDeletesOnlyThatMember)
{
    std::atomic<bool> usbDeleted{false};
    auto usb = std::make_shared<FakeMember>(enumSessionType_UsbTestCommand, 1, &usbDeleted);
    usb->Give("a", 11, VYX_INTF_TEST_COMMAND);
    auto wenk = std::make_shared<FakeMember>(enumSessionType_Wenk, 4);
    wenk->Give("n", 21, VYX_INTF_DIAG);
    ASSERT_TRUE(m_multi.AddSession(usb));
    ASSERT_TRUE(m_multi.AddSession(wenk));
    // Gives up the test's own reference. Otherwise the member would stay alive after its removal
    // and the flag would remain false.
    usb.reset();

    int kind = -1;
    // The interface was given as "a": paths are compared without regard to case. It is the
    // member's only one, so the member goes with it.
    EXPECT_EQ(m_multi.RemoveInterface("A", &kind), VYX_INTF_TEST_COMMAND);
    EXPECT_EQ(kind, VYX_INTF_TEST_COMMAND);
    EXPECT_TRUE(usbDeleted);
    EXPECT_FALSE(m_multi.HasInterface("a"));
    EXPECT_TRUE(m_multi.HasInterface("n"));
    DWORD length = 0;
    EXPECT_EQ(m_multi.ReadData(21, 0, nullptr, &length, 0, 0), VYX_OK);
    EXPECT_EQ(m_multi.RemoveInterface("gone", &kind), 0);
    // An unknown path also resets the kind, which still held the value of the removal above.
    EXPECT_EQ(kind, 0);
}

// The device thread takes a member out while a client reads from it: the
// member lives until the read has returned.
TEST_F(MultiSession, AMemberRemovedDuringAReadLivesUntilTheReadEnds)
{
    std::atomic<bool> deleted{false};
    auto wenk = std::make_shared<FakeMember>(enumSessionType_Wenk, 4, &deleted);
    wenk->Give("n", 21, VYX_INTF_DIAG);
    std::promise<void> release;
    std::shared_future<void> hold = release.get_future().share();
    wenk->m_pHoldRead = &hold;
    // Fetched while the test still has the member; after the reset below there is no pointer left
    // to get it from.
    std::future<void> started = wenk->m_readStarted.get_future();
    ASSERT_TRUE(m_multi.AddSession(wenk));
    wenk.reset();

    // The async policy makes the read run on a thread of its own. A deferred call would not start
    // before get(), and the wait for the start would never succeed.
    std::future<int> read = std::async(std::launch::async,
                                       [this]
                                       {
                                           DWORD length = 0;
                                           return m_multi.ReadData(21, 0, nullptr, &length, 0, 0);
                                       });
    // The removal must not begin until the read is inside the member, or it could find no handle
    // 21 and the test would prove nothing.
    ASSERT_EQ(started.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    int kind = 0;
    EXPECT_EQ(m_multi.RemoveInterface("n", &kind), VYX_INTF_DIAG);
    // The interface is out of the list at once, although the member itself is still in use by the
    // read.
    EXPECT_EQ(m_multi.GetInterfaceCount(), 0);
    EXPECT_FALSE(deleted);
    release.set_value();
    // VYX_OK means the deleted flag was still unset when the read finished. Once it has returned,
    // the last reference is gone and the flag must be set.
    EXPECT_EQ(read.get(), VYX_OK);
    EXPECT_TRUE(deleted);
}

// Adoption by the manager: a second kind of session for a device already
// known by its location becomes a multi-interface session in its place.
using MultiAdoption = ManagerWithoutDiscovery;

TEST_F(MultiAdoption, ASecondKindPopsTheFirstIntoAMultiSession)
{
    VYXDeviceSessionInfo info;
    info.strExtra = "0.4.1";
    info.wDeviceId = 3;
    auto usb = std::make_shared<FakeMember>(enumSessionType_UsbTestCommand, 1);
    // The same text as info.strExtra: the location by which the manager recognises later sessions
    // as the same device.
    usb->SetSymbolicName("0.4.1");
    usb->Give("a", 11, VYX_INTF_TEST_COMMAND);
    std::shared_ptr<CVYXDeviceSession> multi;
    // With 0 as the last argument a first session is listed as it is, and no multi-interface
    // session is handed back.
    ASSERT_EQ(m_manager->AdoptSession(&multi, usb, info, 0), VYX_OK);
    EXPECT_EQ(multi, nullptr);
    EXPECT_EQ(m_manager->GetSession(3), usb);

    // Another test-command session for the same device is ignored.
    EXPECT_EQ(m_manager->AdoptSession(
                  &multi, std::make_shared<FakeMember>(enumSessionType_UsbTestCommand, 1), info, 0),
              VYX_OK);
    EXPECT_EQ(m_manager->GetSession(3), usb);

    auto wenk = std::make_shared<FakeMember>(enumSessionType_Wenk, 4);
    wenk->Give("n", 21, VYX_INTF_DIAG);
    // The new session takes the place of the first under the same id, so the list still has one
    // entry. Its two interfaces are one from each member, and its name is that of the first
    // member.
    ASSERT_EQ(m_manager->AdoptSession(&multi, wenk, info, 0), VYX_OK);
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(m_manager->GetSession(3), multi);
    EXPECT_EQ(m_manager->GetSessionList().GetCount(), 1);
    EXPECT_EQ(multi->GetInterfaceCount(), 2);
    EXPECT_EQ(multi->GetSymbolicName(), CString("0.4.1"));

    // A third kind joins the multi-interface session found by location;
    // a repeated kind does not.
    std::shared_ptr<CVYXDeviceSession> none;
    auto adb = std::make_shared<FakeMember>(enumSessionType_Adb, 1);
    adb->Give("d", 31, VYX_INTF_ADB);
    EXPECT_EQ(m_manager->AdoptSession(&none, adb, info, 0), VYX_OK);
    EXPECT_EQ(multi->GetInterfaceCount(), 3);
    // A repeated kind fails here, while the same situation against the plain session above
    // returned VYX_OK and was just ignored.
    EXPECT_EQ(m_manager->AdoptSession(&multi, std::make_shared<FakeMember>(enumSessionType_Adb, 1),
                                      info, 0),
              VYX_FAILED);
}

TEST_F(MultiAdoption, ANewMultiSessionIsListedWithItsFirstMember)
{
    VYXDeviceSessionInfo info;
    info.strExtra = "0.4.2";
    info.wDeviceId = 4;
    auto wenk = std::make_shared<FakeMember>(enumSessionType_Wenk, 4);
    // Replaces the default id 3, so that the multi-interface session, which takes its id from its
    // first member, is found under 4.
    wenk->SetDeviceId(4);
    wenk->Give("n", 21, VYX_INTF_DIAG);
    std::shared_ptr<CVYXDeviceSession> multi;
    // With 1 as the last argument the multi-interface session is made at once, without waiting for
    // a second kind.
    ASSERT_EQ(m_manager->AdoptSession(&multi, wenk, info, 1), VYX_OK);
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->GetSessionType(), enumSessionType_Multi);
    EXPECT_EQ(m_manager->GetSession(4), multi);
    // The call also writes the new type back into the caller's info.
    EXPECT_EQ(info.nSessionType, enumSessionType_Multi);
}

// A dual phone's test-command interface that arrives while another kind of
// session of the phone is listed: both become members of one
// multi-interface session, under the listed session's device id.
TEST_F(MultiAdoption, ADualPhonesTestCommandsJoinItsListedSessionInAMultiSession)
{
    std::ofstream(m_root->Root() / "VYX.ini") << "[VYX_VIDS]\nVID_0=vid_e3a6\n";
    std::string tree =
        corvana::testing::RootHubFixture() + corvana::testing::TestCommandPhoneFixture();
    // The text must be present in the fixture: if find returned npos, replace would throw.
    tree.replace(tree.find("TCMD+MCU logging+DSP logging"),
                 std::string("TCMD+MCU logging+DSP logging").size(),
                 "Modem + CONFIG 8 Configuration");
    auto devices =
        platform::device::SimulatedBackend::FromText(tree, (m_root->Root() / "v").string());
    ASSERT_TRUE(devices);
    // Attached before the backend is installed, so the interface can already answer when the
    // arrival makes a session open it.
    devices->AttachUsbFunction("phone.tcmd",
                               std::make_shared<corvana::testing::TestCommandInterface>());
    platform::device::SetBackend(devices);
    // Calls the handler directly, so a notification has been handled by the time the lambda
    // returns.
    const auto arrive = [](const std::string& link, std::string_view interfaceClass)
    {
        VYXDeviceEvent event;
        event.dwEvent = kDeviceArrival;
        event.dwDeviceType = kDeviceTypeInterface;
        event.strName = link.c_str();
        event.strClass = std::string(interfaceClass).c_str();
        return DeviceChange::HandleDeviceNotification(&event);
    };
    // The hubs are announced before the phone, and the phone's location key is asked for after
    // that.
    for (const std::string& hub :
         platform::device::PresentInterfaces(platform::device::kClassUsbHub))
    {
        arrive(hub, platform::device::kClassUsbHub);
    }
    const std::vector<std::string> links =
        platform::device::PresentInterfaces(platform::device::kClassPhoneDriver);
    ASSERT_EQ(links.size(), 1u);
    CString location;
    ASSERT_TRUE(CVYXDeviceIdMgr::GetInstance()->GetTIDKey(CString(links[0].c_str()), &location));
    auto adb = std::make_shared<FakeMember>(enumSessionType_Adb, 1);
    // The fake session gets the phone's real location as its name, so the arriving interface is
    // matched to it as the same device.
    adb->SetSymbolicName(location);
    adb->Give("d", 31, VYX_INTF_ADB);
    ASSERT_EQ(m_manager->InsertSession(adb), VYX_OK);

    ASSERT_EQ(arrive(links[0], platform::device::kClassPhoneDriver), 1);
    EXPECT_EQ(m_manager->GetSessionList().GetCount(), 1);
    // Id 3 is the one the fake member was listed with; the multi-interface session must keep it.
    // Its two interfaces are the fake ADB one and the phone's test-command one.
    const std::shared_ptr<CVYXDeviceSession> session = m_manager->GetSession(3);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->GetSessionType(), enumSessionType_Multi);
    EXPECT_EQ(session->GetInterfaceCount(), 2);
    EXPECT_NE(session->FindHandleByName("Corvana Test Command"), -1);
}
} // namespace
