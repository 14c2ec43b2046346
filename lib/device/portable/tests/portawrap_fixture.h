#pragma once

// The Portawrap instance of the test program, whose current device is the
// simulated phone of testing/device/phone_mtp.fixture during each test.

#include "lib/device/portable/Portawrap.h"
#include "platform/base/text.h"
#include "testing/device/simulated_phone.h"

#include <gtest/gtest.h>
#include <string>

class PortawrapTest : public corvana::testing::SimulatedPhoneTest
{
protected:
    void SetUp() override
    {
        SimulatedPhoneTest::SetUp();
        LoadPhone();
        m_handle = Instance();
        ASSERT_TRUE(m_handle);
        ASSERT_EQ(NWPD_SetCurrent(m_handle, Phones().DeviceId("phone").c_str(), 0), 0);
    }

    void TearDown() override
    {
        // Nothing of this test's phone stays open until the next test.
        (void)NWPD_SetCurrent(m_handle, u"{no such phone}", 0);
        SimulatedPhoneTest::TearDown();
    }

    // One instance serves every test, as one serves the device facade.
    static WpdHandle Instance()
    {
        static const WpdHandle handle = NWPD_Create(nullptr);
        return handle;
    }

    std::u16string Puid(const std::string& path) { return *Phones().PersistentId("phone/" + path); }
    std::string PcFolder() const { return Root() + "/pc"; }
    static std::u16string Wide(const std::string& text)
    {
        return platform::base::Utf8ToUtf16(text);
    }

    WpdHandle m_handle = nullptr;
};
