// The engine's settings file as each reader takes it: texts as they stand
// (at most 259 characters), numbers as the leading decimal integer, nothing
// for what the file lacks, and every read from the file as it is now.

#include "update/engine/DialogHost.h"
#include "update/engine/tests/engine_fixture.h"

#include <functional>
#include <gtest/gtest.h>

namespace
{
using namespace firmlift_test;

// GoogleTest builds a new fixture object for each test, so every test gets its own root and
// settings written by one are not carried in the fixture to the next.
class EngineSettingsTest : public ::testing::Test
{
protected:
    // Must live as long as the test body, since the path of the settings file is resolved under
    // this root's program folder.
    corvana::testing::ScopedRoot m_root{true};
};

TEST_F(EngineSettingsTest, WithoutTheFileEveryTextIsEmptyAndEveryNumberZero)
{
    // Fatal on purpose: if a file were already there, the empty texts and zeros below would say
    // nothing about a missing one.
    ASSERT_FALSE(std::filesystem::exists(Firmlift::GetFWLConfigPath()));
    EXPECT_EQ(Firmlift::GetFWLConfigPath(), m_root.ProgramFolder() / "FWLConfig.ini");
    // The braced list compiles only while all four readers share one signature.
    for (const auto& read : {Firmlift::GetEndPointURL, Firmlift::GetFWLVersion,
                             Firmlift::GetLogBaseURL, Firmlift::GetSupportPageURL})
    {
        EXPECT_EQ(read(), "");
    }
    EXPECT_EQ(Firmlift::GetDefaultCheckCycle(), 0);
    EXPECT_EQ(Firmlift::GetOfflineMode(), 0);
    EXPECT_EQ(Firmlift::GetTestDialogID(), 0);
    // The missing TestDialogID reads as 0, which is no usable dialog key, so key 3 still leads to
    // the update offer.
    EXPECT_EQ(Firmlift::GetDialogKey(3), Firmlift::enumDialog_UpdateAvailable);
}

TEST_F(EngineSettingsTest, EachKeyIsReadByItsReader)
{
    // Longer than the 259 characters a reader returns, so the SupportPageURL row loses its last
    // 41.
    const std::string longText(300, 'u');
    const struct
    {
        const char* key;
        std::string value;
        std::function<std::string()> read;
        std::string expected;
    } texts[] = {
        {"EndPointURL", "https://updates.example.invalid/Service.asmx", Firmlift::GetEndPointURL,
         "https://updates.example.invalid/Service.asmx"},
        {"Version", "03.10.02", Firmlift::GetFWLVersion, "03.10.02"},
        {"VorlisLogBaseURL", "https://logs.example.invalid", Firmlift::GetLogBaseURL,
         "https://logs.example.invalid"},
        {"SupportPageURL", longText, Firmlift::GetSupportPageURL, longText.substr(0, 259)},
    };
    for (const auto& t : texts)
    {
        WriteEngineSettings({{t.key, t.value}});
        EXPECT_EQ(t.read(), t.expected) << t.key;
    }

    // Rows for one key run in order, so a stale value would show: after "14 days" gives 14, the
    // empty value must give 0. OfflineMode 2 comes back as 2, not reduced to a flag, and
    // TestDialogID gives 22 and -4 unchanged because the range check belongs to GetDialogKey.
    const struct
    {
        const char* key;
        const char* value;
        std::function<long()> read;
        long expected;
    } numbers[] = {
        {"DefaultCheckCycle", "7", Firmlift::GetDefaultCheckCycle, 7},
        {"DefaultCheckCycle", "14 days", Firmlift::GetDefaultCheckCycle, 14},
        {"DefaultCheckCycle", "", Firmlift::GetDefaultCheckCycle, 0},
        {"OfflineMode", "abc", Firmlift::GetOfflineMode, 0},
        {"OfflineMode", "2", Firmlift::GetOfflineMode, 2},
        {"OfflineMode", "1", Firmlift::GetOfflineMode, 1},
        {"TestDialogID", "22", Firmlift::GetTestDialogID, 22},
        {"TestDialogID", "-4", Firmlift::GetTestDialogID, -4},
    };
    for (const auto& n : numbers)
    {
        WriteEngineSettings({{n.key, n.value}});
        EXPECT_EQ(n.read(), n.expected) << n.key << "=" << n.value;
    }
}

// A test dialog replaces the UpdateAvailable screen only with a key of 1 to 21.
TEST_F(EngineSettingsTest, OnlyADialogKeyOf1To21StandsInForTheUpdateOffer)
{
    // Both ends of the range are paired with their outer neighbours, 1 with 0 and 21 with 22.
    // "abc" has no leading digits, reads as 0 and is turned down like "0".
    const std::pair<const char*, int> cases[] = {
        {"1", 1},
        {"21", 21},
        {"7", 7},
        {"0", Firmlift::enumDialog_UpdateAvailable},
        {"22", Firmlift::enumDialog_UpdateAvailable},
        {"-3", Firmlift::enumDialog_UpdateAvailable},
        {"abc", Firmlift::enumDialog_UpdateAvailable},
    };
    for (const auto& [value, screen] : cases)
    {
        WriteEngineSettings({{"TestDialogID", value}});
        EXPECT_EQ(Firmlift::GetDialogKey(3), screen) << value;
    }
}

TEST_F(EngineSettingsTest, AChangedFileCountsAtTheNextRead)
{
    WriteEngineSettings({{"OfflineMode", "0"}, {"EndPointURL", "http://a.invalid"}});
    EXPECT_EQ(Firmlift::GetOfflineMode(), 0);
    EXPECT_EQ(Firmlift::GetEndPointURL(), "http://a.invalid");
    // Both values differ from the first write, so a result kept from the earlier reads would fail
    // here.
    WriteEngineSettings({{"OfflineMode", "1"}, {"EndPointURL", "http://b.invalid"}});
    EXPECT_EQ(Firmlift::GetOfflineMode(), 1);
    EXPECT_EQ(Firmlift::GetEndPointURL(), "http://b.invalid");
    // Another section is not the engine's.
    WriteText(Firmlift::GetFWLConfigPath(), "[Other]\r\nOfflineMode=1\r\n");
    // The last value read was 1 and the file still holds OfflineMode=1, so 0 can come only from a
    // fresh read that respects the section name.
    EXPECT_EQ(Firmlift::GetOfflineMode(), 0);
}
} // namespace
