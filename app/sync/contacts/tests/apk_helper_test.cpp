/*
 * Checks how CAPKHelper learns the phone's address, turns it into the device URL and judges the
 * companion app's version. The helper keeps its state between calls, so the fixture resets it
 * before and after each test. The address source counts its calls, which lets a test tell a kept
 * address from a fresh question.
 */
#include "app/sync/contacts/APKHelper.h"
#include "app/sync/contacts/tests/logged_test.h"
#include "testing/net/phone_services.h"

#include <gtest/gtest.h>

namespace
{
class APKHelper : public LoggedTest
{
protected:
    void SetUp() override
    {
        LoggedTest::SetUp();
        CAPKHelper::ResetState();
        CAPKHelper::SetIPAddressSource(
            [this]
            {
                ++m_asked;
                return m_address;
            });
    }
    void TearDown() override
    {
        // The source captures this fixture, so it has to be taken out before the fixture is
        // destroyed.
        CAPKHelper::SetIPAddressSource({});
        CAPKHelper::ResetState();
    }

    // The simulated phone's companion app.
    corvana::testing::PhoneServices m_phone{corvana::testing::PhoneServices::kCompanion};
    corvana::testing::CompanionAppService& m_service = m_phone.Companion();
    std::u16string m_address;
    int m_asked = 0;
};

TEST_F(APKHelper, APhoneWithoutAnAddress)
{
    char16_t url[128] = {};
    EXPECT_FALSE(CAPKHelper::GetDeviceUrl(url));
    EXPECT_FALSE(CAPKHelper::IsValideIPAddress());
    // Starts at the opposite of the expected value, so the check below proves that the call wrote
    // the flag.
    std::uint8_t noAddress = 0;
    EXPECT_FALSE(CAPKHelper::GetAPKVersion(&noAddress));
    EXPECT_EQ(noAddress, 1);
    EXPECT_FALSE(CAPKHelper::IsValideVersion());
}

TEST_F(APKHelper, TheAddressIsAskedOnceAndTheVersionChecked)
{
    m_address = u"127.0.0.1";
    char16_t url[128] = {};
    ASSERT_TRUE(CAPKHelper::GetDeviceUrl(url));
    EXPECT_EQ(std::u16string(url), m_service.Address());
    ASSERT_TRUE(CAPKHelper::GetDeviceUrl(url));
    EXPECT_EQ(m_asked, 1);
    EXPECT_TRUE(CAPKHelper::IsValideIPAddress());

    struct Case
    {
        const char* code;
        bool bValid;
    };
    // GetAPKVersion succeeds for all three codes because the phone answered. Only IsValideVersion
    // tells them apart: 18 passes, 17 and an empty code do not.
    for (const Case& c : {Case{"18", true}, Case{"17", false}, Case{"", false}})
    {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(m_service.Control(std::string("apk?versionCode=") + c.code));
        std::uint8_t noAddress = 1;
        EXPECT_TRUE(CAPKHelper::GetAPKVersion(&noAddress));
        EXPECT_EQ(noAddress, 0);
        EXPECT_EQ(CAPKHelper::IsValideVersion(), c.bValid);
    }
    CAPKHelper::ResetState();
    EXPECT_FALSE(CAPKHelper::IsValideIPAddress());
    EXPECT_FALSE(CAPKHelper::IsValideVersion());
    ASSERT_TRUE(CAPKHelper::GetDeviceUrl(url));
    // The count goes from 1 to 2 because ResetState dropped the kept address.
    EXPECT_EQ(m_asked, 2);
}
} // namespace
