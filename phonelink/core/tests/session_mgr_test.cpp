/*
 * Calls the session manager directly, with discovery off and no device attached, so every result
 * comes from its tables, its stored settings or its error paths. The tests cover waiting for an
 * interface event, translating between interface kinds and names, switch modes, and requests for
 * devices it does not know.
 */
#include "phonelink/core/CoreIni.h"
#include "phonelink/core/DeviceIdMgr.h"
#include "phonelink/core/SessionMgr.h"
#include "phonelink/core/Supervisor.h"
#include "phonelink/core/tests/manager_fixture.h"
#include "phonelink/protocols/Diag.h"
#include "platform/device/device_service.h"
#include "platform/device/simulated_backend.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace
{
// A manager without discovery: no threads, no scans.
using SessionMgr = ManagerWithoutDiscovery;

TEST_F(SessionMgr, OneInterfaceWaitPerDeviceAndANewOneReplacesTheKind)
{
    EXPECT_EQ(m_manager->RegisterInterfaceForEvent(2000, 2), nullptr);
    EXPECT_EQ(m_manager->RegisterInterfaceForEvent(5, 0), nullptr);
    // A device has one wait at a time, so asking for kind 3 replaces the wait for kind 2. The
    // check for kind 2 must therefore leave the second event unset.
    std::shared_ptr<CVYXEvent> first = m_manager->RegisterInterfaceForEvent(5, 2);
    ASSERT_TRUE(first);
    std::shared_ptr<CVYXEvent> second = m_manager->RegisterInterfaceForEvent(5, 3);
    m_manager->CheckForInterfaceEvent(5, 2);
    EXPECT_FALSE(second->Wait(0));
    m_manager->CheckForInterfaceEvent(5, 3);
    EXPECT_TRUE(second->Wait(0));
}

TEST_F(SessionMgr, InterfaceMappingsComeFromTheTableWithoutADevice)
{
    struct Case
    {
        int kind;
        const char* name;
        BOOL toName;
        int result;
        int kindOut;
        const char* nameOut;
    };
    // Names are matched without a device and fill in the kind, as 21 for "qc interface". An empty
    // name gives 4, an entry that is not in the table 151, and then the input is left as it was.
    const Case cases[] = {
        {7, "", TRUE, 0, 7, "Corvana Boot"},
        {10, "", TRUE, 0, 10, "Corvana Pellion Baseband"},
        {27, "", TRUE, 151, 27, ""},
        {0, "", FALSE, 4, 0, ""},
        {0, "qc interface", FALSE, 0, 21, "qc interface"},
        {0, "No Such Interface", FALSE, 151, 0, "No Such Interface"},
    };
    for (const Case& c : cases)
    {
        VYXInterfaceMapping mapping;
        mapping.eIntf = c.kind;
        mapping.string = c.name;
        EXPECT_EQ(m_manager->GetInterfaceMapping(&mapping, c.toName, 0xFFFF), c.result)
            << c.kind << c.name;
        EXPECT_EQ(mapping.eIntf, c.kindOut) << c.kind << c.name;
        EXPECT_EQ(mapping.string, c.nameOut) << c.kind << c.name;
    }
}

TEST_F(SessionMgr, SwitchModesFallBackToTheDefault)
{
    EXPECT_EQ(m_manager->GetSwitchMode(3), 0x10000000u);
    m_manager->SetSwitchMode(0x10000002, 3);
    EXPECT_EQ(m_manager->GetSwitchMode(3), 0x10000002u);
    // 0xFFFF stands for the default, so device 4, which has no mode of its own, now gets 0.
    m_manager->SetSwitchMode(0, 0xFFFF);
    EXPECT_EQ(m_manager->GetSwitchMode(4), 0u);
}

TEST_F(SessionMgr, NotificationsWithoutARecordOrAKnownDeviceAreNotHandled)
{
    EXPECT_FALSE(m_manager->ProcessDeviceNotification(nullptr, false, 0));
    VYXDeviceNotification removal;
    removal.removal = 1;
    removal.deviceId = 9;
    EXPECT_FALSE(m_manager->ProcessDeviceNotification(&removal, false, 0));
    EXPECT_EQ(m_manager->ProcessDevice(9, nullptr, 0), 150);
    CArray<WORD, WORD> devices;
    EXPECT_EQ(m_manager->GetDeviceList(&devices), 7);
    int handle = 0;
    EXPECT_EQ(m_manager->FindInterfaceHandle(9, "x", &handle), 7);
    // A failed lookup also overwrites the caller's handle, from 0 to -1.
    EXPECT_EQ(handle, -1);
}
} // namespace
