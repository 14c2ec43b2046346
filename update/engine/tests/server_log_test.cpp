/*
 * Checks the session log line, the version helpers and the per-phone time stamps, with a scratch
 * root holding their files. FillLog writes one scrambled line to a file of its own, and
 * WrittenFields turns that file back into 45 fields, which the tests look up by position or
 * through kLineOrder. WrittenFields expects exactly one file in the log folder, so a test reads it
 * back after a single successful write. The stamp calls leave state behind, so the order of the
 * calls in that test is part of what it checks.
 */
#include "lib/helperbase/Crypt.h"
#include "platform/config/profile.h"
#include "platform/config/registry.h"
#include "update/engine/ServerLog.h"
#include "update/engine/tests/engine_fixture.h"

#include <cstring>
#include <ctime>
#include <gtest/gtest.h>

using namespace Firmlift;
using namespace firmlift_test;

namespace
{

// An ASSERT here leaves only this helper, not the test that called it. A failure still marks the
// test as failed, but the test runs on.
void SetDriverVersion(const char* key, const char* version)
{
    HKEY handle = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              platform::config::RegCreateKeyEx(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0,
                                               KEY_ALL_ACCESS, nullptr, &handle, nullptr));
    // A REG_SZ value is stored with its terminator, hence the length plus one.
    ASSERT_EQ(ERROR_SUCCESS,
              platform::config::RegSetValueEx(handle, "Version", 0, REG_SZ,
                                              reinterpret_cast<const BYTE*>(version),
                                              static_cast<DWORD>(std::strlen(version) + 1)));
    platform::config::RegCloseKey(handle);
}

class ServerLogTest : public ::testing::Test
{
protected:
    // The one file the log wrote, unscrambled, as fields.
    std::vector<std::string> WrittenFields()
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(Folder()))
        {
            files.push_back(entry.path());
        }
        // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a
        // value. The empty case therefore needs its own return before files[0] is touched.
        EXPECT_EQ(1u, files.size());
        if (files.empty())
        {
            return {};
        }
        const std::string name = files[0].filename().string();
        EXPECT_EQ(0u, name.find("FWL_"));
        // "FWL_" and 40 more characters make 44.
        EXPECT_EQ(44u, name.size()) << name;
        // The line end is written in plain text after the scrambled line, so it is cut off before
        // Decrypt.
        std::string text = ReadText(files[0]);
        EXPECT_EQ("\r\n", text.substr(text.size() - 2));
        return LogFields(CCrypt::Decrypt(std::string_view(text).substr(0, text.size() - 2)));
    }
    std::filesystem::path Folder() const { return m_root.Root() / "logs"; }

    corvana::testing::ScopedRoot m_root{true};
};

// The fields are separated by commas, so a comma left inside a value would push all later fields
// along. The log writes a semicolon in its place: "VX, 200" becomes "VX; 200". Nearly all texts
// passed in here carry a comma, and the count must still be 45.
TEST_F(ServerLogTest, EveryFieldKeepsItsPlaceWhateverItsCommas)
{
    // FillLog does not create its folder; the next test shows the write failing without one.
    std::filesystem::create_directories(Folder());
    WriteEngineSettings({{"Version", "2.1, beta"}});
    // The two versions are chosen so that a text comparison would pick the wrong one: "1.20.0"
    // sorts after "1.100.0" as text, but 100 is greater than 20 as a number.
    SetDriverVersion("SOFTWARE\\Corvana\\Corvana Driver Installation", "1.100.0");
    SetDriverVersion("SOFTWARE\\Corvana\\Corvana Driver MSM", "1.20.0");
    UpgradeDeviceInfo device;
    device.SetModel("VX, 200");
    device.SetDeviceID("A1000, 0042");
    device.SetWorkDeviceId("usb, 3");
    device.SetVorlisVersion("plat.4.5.7, x");
    device.SetVRKVersion("1.4");
    UpgradeInfo upgrade;
    upgrade.technology = "CDMA, EVDO";
    upgrade.carrierKey = "ACME, Inc";
    upgrade.carrierCode = "311, 480";
    upgrade.currentConfigText = "2";
    upgrade.latestConfigText = "3";
    UpgradeDeviceInfo after;
    after.SetVorlisVersion("plat.4.5.9");
    CServerLog log;
    log.SetFolder(Folder());
    ASSERT_TRUE(log.FillLog(true, "Step one, done; step two, done", &device, &upgrade,
                            "http://logs.example/a,b", true, &after));
    const auto fields = WrittenFields();
    ASSERT_EQ(45u, fields.size());
    // Field i holds member kLineOrder[i].
    auto member = [&](int m)
    {
        // Searches the order for the member and uses the position found as the field's index. The
        // member must occur in kLineOrder, or the position is the end of the order and not a
        // field.
        const auto at = std::find(CServerLog::kLineOrder.begin(), CServerLog::kLineOrder.end(), m) -
                        CServerLog::kLineOrder.begin();
        return fields[static_cast<std::size_t>(at)];
    };
    EXPECT_EQ("VX; 200", member(0));
    // The device ID and the work device ID share one field, joined by " / ".
    EXPECT_EQ("A1000; 0042 / usb; 3", member(1));
    EXPECT_EQ("PASS", member(4));
    EXPECT_EQ("Step one; done; step two; done", member(5));
    EXPECT_EQ("plat.4.5.7; x", member(6));
    EXPECT_EQ("plat.4.5.9", member(7));
    EXPECT_EQ("CDMA; EVDO", member(9));
    EXPECT_EQ("ACME; Inc", member(10));
    EXPECT_EQ("R", member(12));
    EXPECT_EQ("311; 480", member(13));
    // 1.100.0 is the later driver, compared as numbers part by part.
    EXPECT_EQ("FWL:2.1; beta;VRK:1.4;DD01.100.00", member(16));
    EXPECT_EQ("2", member(19));
    EXPECT_EQ("3", member(20));
    EXPECT_EQ("http://logs.example/a;b", member(34));
    EXPECT_EQ("Manual", member(41));
    // The local date and time of the write.
    const std::time_t now = std::time(nullptr);
    char today[16];
    std::strftime(today, sizeof today, "%m/%d/%Y", std::localtime(&now));
    EXPECT_EQ(today, member(2));
    // Only the shape of the time is checked, since the clock moves on between the write and this
    // line.
    EXPECT_EQ(8u, member(3).size());
    EXPECT_EQ(':', member(3)[2]);
}

// With null records the values come out empty but their fields stay, so the line still has 45 of
// them.
TEST_F(ServerLogTest, DeclinedSessionWithoutRecords)
{
    std::filesystem::create_directories(Folder());
    CServerLog log;
    log.SetFolder(Folder());
    ASSERT_TRUE(log.FillLog(false, "", nullptr, nullptr, "", false, nullptr));
    const auto fields = WrittenFields();
    ASSERT_EQ(45u, fields.size());
    EXPECT_EQ("NULL", fields[9]);
    EXPECT_EQ("", fields[0]);

    // A folder that is not there: the write fails and says so.
    log.SetFolder(m_root.Root() / "missing");
    EXPECT_FALSE(log.FillLog(false, "", nullptr, nullptr, "", false, nullptr));
}

// Each part is padded to two digits, an empty part stays empty and an empty version gives an empty
// text.
TEST(VersionTest, NormalizeAndCompare)
{
    corvana::testing::ScopedRoot root;
    EXPECT_EQ("01.02.10", NormalizeVersion("1.2.10"));
    EXPECT_EQ("00.00.00", NormalizeVersion("0.0.0"));
    EXPECT_EQ("", NormalizeVersion(""));
    EXPECT_EQ("01..02", NormalizeVersion("1..2"));
    struct Case
    {
        const char* a;
        const char* b;
        int sign;
    };
    // Missing parts at the end count as zero, so 2.0 equals 2 and 2.0.1 is later than 2. Leading
    // zeros do not count either: 01.02 equals 1.2.
    const Case cases[] = {
        {"01.02.09", "01.10.02", -1}, {"1.10", "1.9", 1},  {"2.0", "2", 0}, {"2.0.1", "2", 1},
        {"10.0", "9.99", 1},          {"01.02", "1.2", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int result = CompareVersions(c.a, c.b);
        // Turns a result of any size into -1, 0 or 1, so only its sign is compared.
        EXPECT_EQ(c.sign, (result > 0) - (result < 0));
    }
}

TEST(TimeStampTest, CheckOncePerCycleAndAskOncePerDay)
{
    corvana::testing::ScopedRoot root(true);
    std::filesystem::create_directories(GetTimeStampFilePath().parent_path());
    WriteEngineSettings({{"DefaultCheckCycle", "7"}});
    // Asking also records the call: the first question of the day answers false and the second
    // true. The record is kept per phone, so phone-2 starts afresh.
    EXPECT_FALSE(IsAPICalledToday("phone-1"));
    EXPECT_TRUE(IsAPICalledToday("phone-1"));
    EXPECT_FALSE(IsAPICalledToday("phone-2"));

    // Unlike the call above, this question leaves no mark. Only WriteCheckTimeStamp starts the
    // cycle, and only for the phone it names.
    EXPECT_TRUE(IsTimeToCheck("phone-1"));
    ASSERT_TRUE(WriteCheckTimeStamp("phone-1"));
    EXPECT_FALSE(IsTimeToCheck("phone-1"));
    EXPECT_TRUE(IsTimeToCheck("phone-2"));

    const std::string file = GetTimeStampFilePath().string();
    char stamp[16] = {};
    platform::config::GetPrivateProfileString("LastCheckTimeStamp", "phone-1", "", stamp,
                                              sizeof stamp, file.c_str());
    const std::time_t now = std::time(nullptr);
    char today[16];
    std::strftime(today, sizeof today, "%Y%m%d", std::localtime(&now));
    EXPECT_STREQ(today, stamp);

    // One day more than the cycle of 7, so the test does not depend on how the seventh day itself
    // is counted.
    const std::time_t old = now - 8 * 86400;
    char eightDaysAgo[16];
    std::strftime(eightDaysAgo, sizeof eightDaysAgo, "%Y%m%d", std::localtime(&old));
    platform::config::WritePrivateProfileString("LastCheckTimeStamp", "phone-1", eightDaysAgo,
                                                file.c_str());
    EXPECT_TRUE(IsTimeToCheck("phone-1"));
    // An empty phone ID is never due, although it has no stamp.
    EXPECT_FALSE(IsTimeToCheck(""));
}
} // namespace
