// What "VYX.ini" [AUTO_SWITCH] makes of an arriving interface, and which
// switch modes of a device keep it from switching by itself.

#include "phonelink/core/CoreIni.h"
#include "phonelink/core/DeviceIdMgr.h"
#include "phonelink/core/SessionMgr.h"
#include "phonelink/core/USBConfigMgr.h"
#include "platform/device/device_service.h"
#include "platform/device/simulated_backend.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace
{
// Gives each test a scratch folder for VYX.ini, a backend without devices, a running session
// manager and one session to ask about.
class AutoSwitch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetConfigDirectory(CString(m_root.Root().string()));
        platform::device::SetBackend(
            platform::device::SimulatedBackend::FromText("", (m_root.Root() / "v").string()));
        ASSERT_EQ(CVYXSessionMgr::Initialize(VYX_SCAN_NONE, 0xFFFF, 0x20, FALSE), 0);
        VYXDeviceSessionInfo info;
        // The PID and the product name are what the [AUTO_SWITCH] keys are matched with, and
        // device 4 is the one whose switch mode the last test sets.
        info.strPID = "pid_2d5e";
        info.strProduct = "Phone X";
        info.wDeviceId = 4;
        m_session.Initialize(info);
    }
    void TearDown() override
    {
        // The managers go first, while the backend and the configuration folder they were started
        // with are still there.
        CVYXSessionMgr::UnInitialize();
        CVYXDeviceIdMgr::DeleteInstance();
        platform::device::SetBackend(nullptr);
        SetConfigDirectory(CString());
    }
    // Opening the stream empties the file, so a case never sees entries of the one before it.
    void WriteIni(const std::string& text) { std::ofstream(m_root.Root() / "VYX.ini") << text; }
    VYXSwitchParams Build(int kind)
    {
        VYXSwitchParams params;
        CVYXUSBConfigMgr::GetInstance()->BuildSwitchParams(kind, &m_session, &params);
        return params;
    }

    corvana::testing::ScopedRoot m_root{true};
    CVYXDeviceSession m_session;
};

TEST_F(AutoSwitch, TheEntryGivesModeKindAndTargets)
{
    struct Case
    {
        const char* entries;
        // This is the kind of the arriving interface, which decides whether an MDM or MSD entry
        // applies; switchKind is the second number of the entry.
        int kind;
        int mode;
        int switchKind;
        std::vector<int> targets;
    };
    // An entry reads as mode, switch kind, then targets: "1,0,8,6" gives mode 1, kind 0 and the
    // targets 8 and 6 in that order. A 255 ends the targets, so the 8 behind it is dropped, and
    // numbers left out stay 0 or empty. The MDM entry counts for kind 17 but not for kind 2.
    const Case cases[] = {
        {"pid_2d5e=1,17,8", 2, 1, 17, {8}},
        {"pid_2d5e=1,0,8,6", 2, 1, 0, {8, 6}},
        {"pid_2d5e=1,17,255,8", 2, 1, 17, {}},
        {"pid_2d5e=2", 2, 2, 0, {}},
        {"pid_2d5e=0,17,8", 2, 0, 17, {8}},
        {"pid_2d5e.Phone X=2\npid_2d5e=1,17,8", 2, 2, 0, {}}, // the product's entry first
        {"pid_2d5f=1,17,8", 2, 0, 0, {}},                     // another phone's
        {"MDM=1,17,8", 17, 1, 17, {8}},
        {"MDM=1,17,8", 2, 0, 0, {}},
        {"MSD=1,18,3", 18, 1, 18, {3}},
        // Eighteen numbers at most: sixteen targets.
        {"pid_2d5e=1,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19",
         2,
         1,
         0,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.entries);
        WriteIni(std::string("[AUTO_SWITCH]\n") + c.entries + "\n");
        const VYXSwitchParams params = Build(c.kind);
        EXPECT_EQ(params.nMode, c.mode);
        EXPECT_EQ(params.nSwitchKind, c.switchKind);
        EXPECT_EQ(params.arrTargets, c.targets);
    }
}

// Mode 0 does nothing and mode 2 is held back, both even with a target given. Modes 1 and 3 are
// both tried, and mode 1 without targets ends as a failure, not as "none".
TEST_F(AutoSwitch, OnlyModeOneSwitches)
{
    struct Case
    {
        int mode;
        std::vector<int> targets;
        int result;
    };
    // The session has no interface: a switch that is tried fails with 173.
    for (const Case& c : {Case{0, {8}, VYX_AUTO_SWITCH_NONE},
                          Case{2, {8}, VYX_AUTO_SWITCH_HELD_BACK}, Case{3, {8}, VYX_SWITCH_FAILED},
                          Case{1, {}, VYX_SWITCH_FAILED}, Case{1, {8, 6}, VYX_SWITCH_FAILED}})
    {
        SCOPED_TRACE(c.mode);
        VYXSwitchParams params;
        params.nMode = c.mode;
        params.nSwitchKind = VYX_INTF_TEST_COMMAND;
        params.arrTargets = c.targets;
        EXPECT_EQ(CVYXUSBConfigMgr::GetInstance()->RunAutoSwitch(&m_session, &params), c.result);
        // A failed attempt must not leave the session waiting for a change of configuration that
        // will not come.
        EXPECT_FALSE(m_session.IsTransitionPending());
    }
}

TEST_F(AutoSwitch, TheDevicesSwitchModeMayKeepItFromSwitching)
{
    struct Case
    {
        DWORD mode;
        int sessionType;
        int modemFamily;
        bool diagCommand;
        int expected;
    };
    // A mode of 0 turns switching off even for a Multi session. The other refusals here concern
    // Modem sessions: 0x10000001 by itself, 0x10000000 for the families 1 and 2 but not 3, and
    // 0x10000002 when [DIAG_CMD] names the phone.
    const Case cases[] = {
        {0xFFFF, enumSessionType_Multi, 0, false, 1},
        {0x10000000, enumSessionType_Multi, 0, false, 1},
        {0, enumSessionType_Multi, 0, false, 0}, // off
        {0x10000001, enumSessionType_Multi, 0, false, 1},
        {0x10000001, enumSessionType_Modem, 0, false, 0},
        {0x10000000, enumSessionType_Modem, 1, false, 0},
        {0x10000000, enumSessionType_Modem, 2, false, 0},
        {0x10000000, enumSessionType_Modem, 3, false, 1},
        {0x10000002, enumSessionType_Modem, 0, true, 0},
        {0x10000002, enumSessionType_Modem, 0, false, 1},
        {0x10000000, enumSessionType_Modem, 0, true, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.mode << " type " << c.sessionType
                                        << " family " << c.modemFamily);
        // The entry asks for mode 1 in each case, so an expected 0 can come only from the switch
        // mode and the session's properties.
        WriteIni(std::string("[AUTO_SWITCH]\npid_2d5e=1,17,8\n") +
                 (c.diagCommand ? "[DIAG_CMD]\npid_2d5e=1\n" : ""));
        // The 4 is the wDeviceId given to the session in SetUp; the mode is stored with the
        // manager, not with the session.
        ASSERT_EQ(CVYXSessionMgr::GetInstance()->SetSwitchMode(c.mode, 4), 0);
        m_session.SetSessionType(c.sessionType);
        m_session.SetModemPlatform(c.modemFamily);
        const VYXSwitchParams params = Build(VYX_INTF_MODEM);
        EXPECT_EQ(params.nMode, c.expected);
        EXPECT_EQ(params.arrTargets, std::vector<int>{8}); // the entry is read all the same
    }
}
} // namespace
