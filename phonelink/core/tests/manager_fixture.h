#pragma once

// A session manager without discovery (no threads, no scans) over an empty
// simulated device tree, with "VYX.ini" in a root of the test's own; all
// of it goes with the test.

#include "phonelink/core/CoreIni.h"
#include "phonelink/core/DeviceIdMgr.h"
#include "phonelink/core/SessionMgr.h"
#include "platform/device/device_service.h"
#include "platform/device/simulated_backend.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>
#include <optional>

class ManagerWithoutDiscovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root.emplace(true);
        SetConfigDirectory(CString(m_root->Root().string()));
        platform::device::SetBackend(
            platform::device::SimulatedBackend::FromText("", (m_root->Root() / "v").string()));
        ASSERT_EQ(CVYXSessionMgr::Initialize(VYX_SCAN_NONE, 0x10000000, 0x20, FALSE), 0);
        m_manager = CVYXSessionMgr::GetInstance();
    }
    void TearDown() override
    {
        CVYXSessionMgr::UnInitialize();
        CVYXDeviceIdMgr::DeleteInstance();
        platform::device::SetBackend(nullptr);
        SetConfigDirectory(CString());
        m_root.reset();
    }

    std::optional<corvana::testing::ScopedRoot> m_root;
    CVYXSessionMgr* m_manager = nullptr;
};
