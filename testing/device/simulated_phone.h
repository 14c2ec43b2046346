#pragma once

// Test support: a temporary CORVANA_ROOT with simulated MTP phones as the
// process's portable-device backend, restored to the default when the test
// ends. The phone of phone_mtp.fixture is the same phone that phone.fixture
// shows in the device tree.

#include "platform/wpd/device.h"
#include "platform/wpd/simulated_backend.h"
#include "testing/device/simulated_devices.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace corvana::testing
{
// Loads a phone fixture and makes it the portable-device backend; the file
// data lies below `contentRoot`. Null (and a test failure) when it cannot.
inline std::shared_ptr<platform::wpd::SimulatedBackend>
LoadPhones(const std::string& fixture, const std::string& contentRoot, bool isText = false)
{
    std::string error;
    auto phones = isText ? platform::wpd::SimulatedBackend::FromText(fixture, contentRoot, &error)
                         : platform::wpd::SimulatedBackend::FromFile(DeviceFixturePath(fixture),
                                                                     contentRoot, &error);
    EXPECT_TRUE(phones) << error;
    if (phones)
    {
        platform::wpd::SetBackend(phones);
    }
    return phones;
}

class SimulatedPhoneTest : public ::testing::Test
{
protected:
    // Loads a fixture of testing/device (or fixture text when `isText`).
    void LoadPhone(const std::string& fixture = "phone_mtp.fixture", bool isText = false)
    {
        m_phones = LoadPhones(fixture, Root() + "/phone-data", isText);
        ASSERT_TRUE(m_phones);
    }

    void SetUp() override { m_root.emplace(); }

    void TearDown() override
    {
        platform::wpd::SetBackend(nullptr);
        m_phones.reset();
        m_root.reset();
    }

    std::string Root() const { return m_root->Root().string(); }
    platform::wpd::SimulatedBackend& Phones() { return *m_phones; }

private:
    std::optional<ScopedRoot> m_root;
    std::shared_ptr<platform::wpd::SimulatedBackend> m_phones;
};
} // namespace corvana::testing
