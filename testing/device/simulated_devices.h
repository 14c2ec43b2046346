#pragma once

// Test support: a temporary CORVANA_ROOT with a simulated device tree as the
// process's device backend, restored to the default when the test ends.

#include "platform/device/device_service.h"
#include "platform/device/simulated_backend.h"
#include "testing/device/fixture_path.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace corvana::testing
{
class SimulatedDevicesTest : public ::testing::Test
{
protected:
    // Loads a fixture of testing/device (or fixture text when `isText`).
    void LoadDevices(const std::string& fixture, bool isText = false)
    {
        std::string error;
        m_devices =
            isText ? platform::device::SimulatedBackend::FromText(fixture, VolumeRoot(), &error)
                   : platform::device::SimulatedBackend::FromFile(DeviceFixturePath(fixture),
                                                                  VolumeRoot(), &error);
        ASSERT_TRUE(m_devices) << error;
        platform::device::SetBackend(m_devices);
    }

    void SetUp() override { m_root.emplace(); }

    void TearDown() override
    {
        platform::device::SetBackend(nullptr);
        m_devices.reset();
        m_root.reset();
    }

    std::string Root() const { return m_root->Root().string(); }
    std::string VolumeRoot() const { return Root() + "/volumes"; }
    platform::device::SimulatedBackend& Devices() { return *m_devices; }

private:
    std::optional<ScopedRoot> m_root;
    std::shared_ptr<platform::device::SimulatedBackend> m_devices;
};
} // namespace corvana::testing
