// The registered-device list as the service and the helper updater share it.

#include "helper/common/Crypt.h"
#include "helper/service/RegListFile.h"
#include "helper/service/ServiceSettings.h"
#include "platform/fs/atomic_file.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>

namespace
{
RegRecord Record(const std::string& serial, const std::string& model)
{
    RegRecord record;
    record.fields[RegRecord::serial_num] = serial;
    record.fields[RegRecord::nick_name] = model + "-" + serial;
    record.fields[RegRecord::model_name] = model;
    record.fields[RegRecord::Warranty_status] = "IN WARRANTY";
    return record;
}

std::string Plain(const CRegListFile& list)
{
    return platform::fs::ReadFileContent(list.GetPath()).value_or("<missing>");
}

class RegList : public ::testing::Test
{
protected:
    corvana::testing::ScopedRoot m_root{true};
};

TEST_F(RegList, LinesAreScrambledPerLineAndAPhoneIsReplacedInPlace)
{
    CRegListFile list(true);
    ASSERT_TRUE(list.AddRegRecord(Record("351234567890123", "a")));
    ASSERT_TRUE(list.AddRegRecord(Record("359999999999999", "b")));
    ASSERT_TRUE(list.AddRegRecord(Record("351234567890123", "c")));
    std::string text;
    ASSERT_TRUE(list.ReadAll(text));
    const std::string first = *CRegListFile::FormatRecord(Record("351234567890123", "c"));
    const std::string second = *CRegListFile::FormatRecord(Record("359999999999999", "b"));
    EXPECT_EQ(text, first + "\r\n" + second + "\r\n");
    EXPECT_EQ(Plain(list), CCrypt::Encrypt(first) + "\r\n" + CCrypt::Encrypt(second) + "\r\n");
    EXPECT_EQ(first, "351234567890123;c-351234567890123;;c;;;;;;;;;;;;;;;IN WARRANTY;;;;;0;");
}

// A serial that occurs inside another phone's line (here in its serial and
// its nickname) must not take that line's place.
TEST_F(RegList, OnlyTheLineWhoseSerialFieldMatchesWholeIsReplaced)
{
    CRegListFile list(true);
    ASSERT_TRUE(list.AddRegRecord(Record("99123", "x")));
    ASSERT_TRUE(list.AddRegRecord(Record("123", "y")));
    std::string text;
    ASSERT_TRUE(list.ReadAll(text));
    EXPECT_EQ(text, *CRegListFile::FormatRecord(Record("99123", "x")) + "\r\n" +
                        *CRegListFile::FormatRecord(Record("123", "y")) + "\r\n");
}

TEST_F(RegList, FieldsThatWouldBreakTheLineAreRefusedAndTheListKept)
{
    CRegListFile list(true);
    ASSERT_TRUE(list.AddRegRecord(Record("1", "kept")));
    const std::string before = Plain(list);
    for (const char* model : {"a;b", "a\r\nb", "a\nb"})
    {
        EXPECT_FALSE(list.AddRegRecord(Record("2", model))) << model;
        EXPECT_FALSE(list.AddRegRecord(Record("1", model))) << model;
    }
    EXPECT_FALSE(list.AddRegRecord(Record("", "empty serial")));
    EXPECT_EQ(Plain(list), before);
}

TEST_F(RegList, APieceWithoutLineEndFromAnotherWriterIsKept)
{
    CRegListFile list(true);
    ASSERT_TRUE(platform::fs::WriteFileAtomically(list.GetPath(), "half a line"));
    ASSERT_TRUE(list.AddRegRecord(Record("7", "m")));
    EXPECT_EQ(Plain(list),
              CCrypt::Encrypt(*CRegListFile::FormatRecord(Record("7", "m"))) + "\r\nhalf a line");
}

TEST_F(RegList, FlagsCountWithAOneAnywhere)
{
    for (const auto& [text, expected] :
         {std::pair{"10", true}, {"0", false}, {"", false}, {"x1", true}})
    {
        ASSERT_TRUE(WriteSettingString("Settings", "FirstTimeStartup", text));
        EXPECT_EQ(IsFirstTimeStartup(), expected) << text;
    }
    ASSERT_TRUE(SetFirstTimeStartup4TS(true));
    EXPECT_TRUE(IsFirstTimeStartup4TS());
    EXPECT_EQ(GetProxyServer(), "");
}
} // namespace
