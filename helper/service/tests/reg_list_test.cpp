// The registered-device list as the service and the helper updater share it.

#include "helper/service/ServiceLog.h"
#include "helper/service/ServiceSettings.h"
#include "helper/service/TaskScheduleUtil.h"
#include "lib/helperbase/Crypt.h"
#include "lib/helperbase/RegListFile.h"
#include "platform/fs/atomic_file.h"
#include "testing/child_process.h"
#include "testing/other_users.h"
#include "testing/scoped_root.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <vector>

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
    CRegListFile list(true, kServiceTag);
    ASSERT_TRUE(list.AddRegRecord(Record("351234567890123", "a")));
    ASSERT_TRUE(list.AddRegRecord(Record("359999999999999", "b")));
    ASSERT_TRUE(list.AddRegRecord(Record("351234567890123", "c")));
    const std::string text = list.ReadList();
    const std::string first = CRegListFile::RecordToLine(Record("351234567890123", "c"));
    const std::string second = CRegListFile::RecordToLine(Record("359999999999999", "b"));
    EXPECT_EQ(text, first + "\r\n" + second + "\r\n");
    EXPECT_EQ(Plain(list), CCrypt::Encrypt(first) + "\r\n" + CCrypt::Encrypt(second) + "\r\n");
    EXPECT_EQ(first, "351234567890123;c-351234567890123;;c;;;;;;;;;;;;;;;IN WARRANTY;;;;;0;");
}

// A serial that occurs inside another phone's line (here in its serial and
// its nickname) must not take that line's place.
TEST_F(RegList, OnlyTheLineWhoseSerialFieldMatchesWholeIsReplaced)
{
    CRegListFile list(true, kServiceTag);
    ASSERT_TRUE(list.AddRegRecord(Record("99123", "x")));
    ASSERT_TRUE(list.AddRegRecord(Record("123", "y")));
    EXPECT_EQ(list.ReadList(), CRegListFile::RecordToLine(Record("99123", "x")) + "\r\n" +
                                   CRegListFile::RecordToLine(Record("123", "y")) + "\r\n");
}

// A model name with the line's own separators is stored escaped, so the
// phone is still registered and reads back as it was; an empty serial is
// refused and the list kept.
TEST_F(RegList, FieldsWithSeparatorsAreStoredEscapedAndAnEmptySerialIsRefused)
{
    CRegListFile list(true, kServiceTag);
    ASSERT_TRUE(list.AddRegRecord(Record("1", "kept")));
    for (const char* model : {"a;b", "a\r\nb", "a\nb", "a\\sb"})
    {
        ASSERT_TRUE(list.AddRegRecord(Record("2", model))) << model;
        RegRecord back;
        ASSERT_TRUE(list.GetRecord("2", back));
        EXPECT_EQ(back[RegRecord::model_name], model);
        ASSERT_TRUE(list.GetRecord("1", back));
        EXPECT_EQ(back[RegRecord::model_name], "kept");
    }
    std::size_t count = 0;
    ASSERT_TRUE(list.GetRecordCount(count));
    EXPECT_EQ(count, 2u);
    const std::string before = Plain(list);
    EXPECT_FALSE(list.AddRegRecord(Record("", "empty serial")));
    EXPECT_EQ(Plain(list), before);
}

// The list is replaced whole (a temporary and a rename), never written in
// place: a second name of the old file keeps the old text, whether a phone
// is added or replaced, so a failed write cannot leave half a list.
TEST_F(RegList, TheListIsReplacedNeverWrittenInPlace)
{
    CRegListFile list(true, kServiceTag);
    ASSERT_TRUE(list.AddRegRecord(Record("1", "first")));
    const std::filesystem::path old = m_root.Root() / "old";
    for (const RegRecord& record : {Record("2", "added"), Record("1", "replaced")})
    {
        const std::string before = Plain(list);
        std::filesystem::remove(old);
        std::filesystem::create_hard_link(list.GetPath(), old);
        ASSERT_TRUE(list.AddRegRecord(record));
        EXPECT_NE(Plain(list), before);
        EXPECT_EQ(platform::fs::ReadFileContent(old), before);
    }
}

TEST_F(RegList, APieceWithoutLineEndFromAnotherWriterIsKept)
{
    CRegListFile list(true, kServiceTag);
    ASSERT_TRUE(platform::fs::WriteFileAtomically(list.GetPath(), "half a line"));
    ASSERT_TRUE(list.AddRegRecord(Record("7", "m")));
    EXPECT_EQ(Plain(list),
              CCrypt::Encrypt(CRegListFile::RecordToLine(Record("7", "m"))) + "\r\nhalf a line");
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

// The temporary folder is anyone's: a proxy name left there by another
// user's process is neither taken nor removed; only the suite's own
// settings name the proxy.
TEST_F(RegList, TheProxyComesOnlyFromTheSuitesOwnSettings)
{
    const std::filesystem::path temporary = m_root.Root() / "tmp";
    std::filesystem::create_directories(temporary);
    const char* old = std::getenv("TMPDIR");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("TMPDIR", temporary.c_str(), 1);
    const std::string planted = "[Settings]\r\nProxyServer=planted.example:3128\r\n";
    ASSERT_TRUE(platform::fs::WriteFileAtomically(temporary / "ProxyName.ini", planted));
    EXPECT_EQ(UtilityWeb::PopulateProgFileIniProxyInfo(), "");
    EXPECT_EQ(GetProxyServer(), "");
    EXPECT_EQ(platform::fs::ReadFileContent(temporary / "ProxyName.ini"), planted);
    ASSERT_TRUE(SetProxyServer("proxy.example:8080"));
    EXPECT_EQ(UtilityWeb::PopulateProgFileIniProxyInfo(), "proxy.example:8080");
    if (saved)
    {
        setenv("TMPDIR", saved->c_str(), 1);
    }
    else
    {
        unsetenv("TMPDIR");
    }
}
// Installed, the program folder is read-only: the service, run by a user
// who cannot write it, keeps the first-launch flags, the proxy, the device
// list and its log in that user's folders and changes nothing beside the
// program.
TEST(InstalledService, WritesItsStateToTheUsersFoldersAndNothingBesideTheProgram)
{
    if (!corvana::testing::CanActAsOtherUsers())
    {
        GTEST_SKIP() << "acting as a user who cannot write the program folder needs a test run as "
                        "root, to take that user's uid";
    }
    using corvana::testing::kFirstUser;
    corvana::testing::ScopedRoot root(true, corvana::testing::FolderOtherUsersReach());
    const std::string installed = "[Settings]\r\nFirstTimeStartup=1\r\nFirstTimeStartup4TS=1\r\n"
                                  "[LOGSETTINGS]\r\nLogLevel=0xFFFFFFFF\r\n";
    ASSERT_TRUE(platform::fs::WriteFileAtomically(root.ProgramFolder() / "CorvaHelperConfig.ini",
                                                  installed));
    ASSERT_TRUE(corvana::testing::ShareRootWith(root.Root(), {kFirstUser}));
    ASSERT_EQ(chmod(root.ProgramFolder().c_str(), 0555), 0);

    const corvana::testing::ChildOutcome outcome = corvana::testing::RunInChild(
        [] { return corvana::testing::BecomeUser(kFirstUser); },
        [&]
        {
            UtilityLog::Init();
            if (!IsFirstTimeStartup() || !SetFirstTimeStartup(false) || IsFirstTimeStartup() ||
                !IsFirstTimeStartup4TS() || !SetProxyServer("proxy.example:8080") ||
                GetProxyServer() != "proxy.example:8080")
            {
                return 1;
            }
            CRegListFile list(true, kServiceTag);
            if (!list.AddRegRecord(Record("IMEI1", "VX-200")))
            {
                return 2;
            }
            LogInfo("InstalledService") << "a line of the user's log";
            return 0;
        });
    ASSERT_EQ(chmod(root.ProgramFolder().c_str(), 0755), 0);
    ASSERT_TRUE(outcome.prepared);
    EXPECT_EQ(outcome.exitCode, 0);

    std::vector<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(root.ProgramFolder()))
    {
        beside.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(beside, std::vector<std::string>{"CorvaHelperConfig.ini"});
    EXPECT_EQ(platform::fs::ReadFileContent(root.ProgramFolder() / "CorvaHelperConfig.ini"),
              installed);
    const std::filesystem::path home = corvana::testing::HomeOfUser(root.Root(), kFirstUser);
    for (const char* file :
         {".local/share/corvana/CorvaHelperConfig.ini",
          ".local/share/corvana/RegisteredDeviceList.txt", ".local/state/corvana/CorvaHelper.log"})
    {
        struct stat info
        {
        };
        ASSERT_EQ(stat((home / file).c_str(), &info), 0) << file;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
        EXPECT_EQ(info.st_uid, kFirstUser) << file;
    }
    EXPECT_NE(platform::fs::ReadFileContent(home / ".local/state/corvana/CorvaHelper.log")
                  .value_or("")
                  .find("a line of the user's log"),
              std::string::npos);
    UtilityLog::Init();
}
} // namespace
