/*
 * Checks how detection passes a device notification to registered callbacks, how it sorts
 * interface classes, and how a detection session keeps its list of paths. The callbacks are plain
 * functions that note their context in a shared list, and the tests compare that list with the
 * expected order. The manager is a single instance holding the registrations, so the fixture
 * deletes it after each test and empties the list before the next.
 */
#include "phonelink/core/CoreIni.h"
#include "phonelink/core/DetectionMgr.h"
#include "phonelink/core/DetectionSession.h"
#include "platform/base/guid.h"
#include "platform/device/device_service.h"
#include "platform/device/simulated_backend.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace
{
// Callbacks are passed as plain function pointers and cannot carry a test's state, so the calls
// are collected here.
std::vector<ULONG_PTR> g_calls;

void Record(ULONG_PTR context, VYXDeviceNotification*)
{
    g_calls.push_back(context);
}

void Throw(ULONG_PTR context, VYXDeviceNotification*)
{
    // Noted before the throw, so the test can tell a callback that failed from one that was not
    // reached.
    g_calls.push_back(context);
    throw std::runtime_error("callback failed");
}

// Unregisters itself and the registration after it while the pass runs.
void Unregister(ULONG_PTR context, VYXDeviceNotification*)
{
    g_calls.push_back(context);
    // Each record has to repeat what the test registered: with context 10 this removes 10 with
    // Unregister and 11 with Record.
    const CallbackParam self{context, reinterpret_cast<void*>(&Unregister)};
    const CallbackParam next{context + 1, reinterpret_cast<void*>(&Record)};
    EXPECT_EQ(CDetectionMgr::GetInstance()->DetectionUnRegisterCallback(&self), 0);
    EXPECT_EQ(CDetectionMgr::GetInstance()->DetectionUnRegisterCallback(&next), 0);
}

class Detection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root.emplace(true);
        SetConfigDirectory(CString(m_root->Root().string()));
        g_calls.clear();
    }
    void TearDown() override
    {
        // Drops the registrations along with the manager, so the next test starts with none.
        CDetectionMgr::DeleteInstance();
        SetConfigDirectory(CString());
        m_root.reset();
    }
    static CallbackParam Param(ULONG_PTR context,
                               void (*callback)(ULONG_PTR, VYXDeviceNotification*))
    {
        return {context, reinterpret_cast<void*>(callback)};
    }
    std::optional<corvana::testing::ScopedRoot> m_root;
    VYXDeviceNotification m_record;
};

TEST_F(Detection, RegistrationsAreKeptOnceEachAndCalledInTheirOrder)
{
    CDetectionMgr* manager = CDetectionMgr::GetInstance();
    EXPECT_FALSE(manager->ProcessDeviceInterface(&m_record)); // none registered
    ASSERT_EQ(CDetectionMgr::DetectionInitialize(Param(1, Record)), 1);
    // The second start-up does not register its callback either: context 5 is missing from the
    // calls checked below.
    EXPECT_EQ(CDetectionMgr::DetectionInitialize(Param(5, Record)), 0); // a second start-up
    manager = CDetectionMgr::GetInstance();
    const CallbackParam one = Param(1, Record);
    const CallbackParam two = Param(2, Record);
    // The codes tell the outcomes apart: 160 for a new registration, 161 for one already there,
    // 162 for a context of 0, and 163 for removing one that is unknown.
    EXPECT_EQ(manager->DetectionRegisterCallback(&one), 161);
    EXPECT_EQ(manager->DetectionRegisterCallback(&two), 160);
    const CallbackParam null = Param(0, Record);
    EXPECT_EQ(manager->DetectionRegisterCallback(&null), 162);
    EXPECT_TRUE(manager->ProcessDeviceInterface(&m_record));
    EXPECT_EQ(g_calls, (std::vector<ULONG_PTR>{1, 2}));
    const CallbackParam unknown = Param(3, Record);
    EXPECT_EQ(manager->DetectionUnRegisterCallback(&unknown), 163);
    EXPECT_EQ(manager->DetectionUnRegisterCallback(&one), 0);
    g_calls.clear();
    manager->ProcessDeviceInterface(&m_record);
    EXPECT_EQ(g_calls, (std::vector<ULONG_PTR>{2}));
}

TEST_F(Detection, AThrowingCallbackEndsThePassAndOneThatUnregistersIsSafe)
{
    CDetectionMgr* manager = CDetectionMgr::GetInstance();
    for (const CallbackParam& p : {Param(1, Throw), Param(2, Record)})
    {
        ASSERT_EQ(manager->DetectionRegisterCallback(&p), 160);
    }
    // The exception stays inside the manager: the pass reports false, and the second callback is
    // not called.
    EXPECT_FALSE(manager->ProcessDeviceInterface(&m_record));
    EXPECT_EQ(g_calls, (std::vector<ULONG_PTR>{1}));
    // Otherwise the throwing callback would still be first in the list and end the next pass as
    // well.
    manager->ClearCallbackList();

    g_calls.clear();
    // The first callback removes 10 and 11 during the pass, so the next pass has 12 alone.
    for (const CallbackParam& p : {Param(10, Unregister), Param(11, Record), Param(12, Record)})
    {
        ASSERT_EQ(manager->DetectionRegisterCallback(&p), 160);
    }
    EXPECT_TRUE(manager->ProcessDeviceInterface(&m_record));
    // The pass goes on over what it started with; the next one sees the rest.
    EXPECT_EQ(g_calls, (std::vector<ULONG_PTR>{10, 11, 12}));
    g_calls.clear();
    manager->ProcessDeviceInterface(&m_record);
    EXPECT_EQ(g_calls, (std::vector<ULONG_PTR>{12}));
}

TEST(DetectionClassCode, SerialAndDriverClassesAreZeroTheNetworkOneOthersMinusOne)
{
    // Zero is a class code of its own here, shared by four classes, so an unknown class has to be
    // recognised by -1.
    const std::pair<const char*, int> cases[] = {
        {"{2C7089AA-2E0E-11D1-B114-00C04FC2AAE4}", 0},
        {"{86E0D1E0-8089-11D0-9CE4-08003E301F73}", 0},
        {"{F72FE0D4-CBCB-407D-8814-9ED673D0DD6B}", 0},
        {"{4E1E1E15-52D7-11D4-852D-00105AA6F80B}", 0},
        {"{AD498944-762F-11D0-8DCB-00C04FC3358C}", 1},
        {"{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}", -1},
    };
    for (const auto& [text, code] : cases)
    {
        const GUID guid = *platform::base::ParseGuid(std::string_view(text));
        EXPECT_EQ(GetInterfaceClassCode(&guid), code) << text;
    }
    EXPECT_EQ(GetInterfaceClassCode(nullptr), -1);
}
} // namespace

namespace
{
// Sends one storage arrival to a session twice, then removes it, with a backend that has no
// devices, so the record can come only from the event.
TEST_F(Detection, ASessionRecordsEachPathOnceWithoutOpeningItAndRemovesItSilently)
{
    platform::device::SetBackend(
        platform::device::SimulatedBackend::FromText("", (m_root->Root() / "v").string()));
    CVYXDetectionSession session;
    VYXDeviceEvent event;
    event.dwEvent = kDeviceArrival;
    event.strName = "\\\\?\\USBSTOR#DISK&VEN_X&PROD_Y&REV_1#A1&0#{53F56307-B6BF-11D0-94F2-"
                    "00A0C91EFB8B}";
    event.strClass = "{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}";
    // A new path returns its interface kind, and one already recorded returns 0 and leaves the
    // count at 1.
    EXPECT_EQ(session.AddInterface(&event), VYX_INTF_MSD);
    event.strName.MakeLower();
    EXPECT_EQ(session.AddInterface(&event), 0); // the same path in other letters
    EXPECT_EQ(session.GetInterfaceCount(), 1);
    CInterface record;
    ASSERT_EQ(session.GetInterfaceByKind(VYX_INTF_MSD, record), VYX_OK);
    // The handle of -1 shows that the path was recorded without being opened.
    EXPECT_EQ(record.m_hHandle, -1);
    int kind = -1;
    // A path that is not in the list removes nothing and returns 0; the real one is then found by
    // its lower-case spelling.
    EXPECT_EQ(session.RemoveInterface("\\\\?\\other", &kind), 0);
    EXPECT_EQ(session.RemoveInterface(event.strName, &kind), 255); // no removal message
    EXPECT_EQ(session.GetInterfaceCount(), 0);
    platform::device::SetBackend(nullptr);
}
} // namespace
