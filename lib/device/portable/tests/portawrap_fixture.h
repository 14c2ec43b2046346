#pragma once

// A Portawrap instance whose current device is the simulated phone of
// testing/device/phone_mtp.fixture.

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
        std::int32_t code = -1;
        m_handle = NWPD_Create(&code);
        ASSERT_TRUE(m_handle);
        ASSERT_EQ(code, 0);
        ASSERT_EQ(NWPD_SetCurrent(m_handle, Phones().DeviceId("phone").c_str(), 0), 0);
    }

    void TearDown() override
    {
        NWPD_Destroy(m_handle);
        SimulatedPhoneTest::TearDown();
    }

    std::u16string Puid(const std::string& path) { return *Phones().PersistentId("phone/" + path); }
    std::string PcFolder() const { return Root() + "/pc"; }

    WpdHandle m_handle = nullptr;
};
