#pragma once

// Test support: a temporary CORVANA_ROOT with a simulated device tree as the
// process's device backend, restored to the default when the test ends.

#include "platform/device/device_service.h"
#include "platform/device/simulated_backend.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace testing_support
{
inline std::string DeviceFixturePath(const std::string& name)
{
    return std::string(CORVANA_SOURCE_DIR) + "/testing/device/" + name;
}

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

    void SetUp() override
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvana-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        setenv("CORVANA_ROOT", m_root.c_str(), 1);
    }

    void TearDown() override
    {
        platform::device::SetBackend(nullptr);
        m_devices.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
        unsetenv("CORVANA_ROOT");
    }

    std::string Root() const { return m_root; }
    std::string VolumeRoot() const { return m_root + "/volumes"; }
    platform::device::SimulatedBackend& Devices() { return *m_devices; }

private:
    std::string m_root;
    std::shared_ptr<platform::device::SimulatedBackend> m_devices;
};
} // namespace testing_support
