/*
 * Checks the core's rules on text and bytes, with no phone involved: interface and message names,
 * VYX.ini, symbolic links, configuration descriptors and log lines. Tests that need settings use
 * the fixture, which makes a scratch folder the configuration directory; they write VYX.ini there
 * and then call the function under test. The logger keeps state between calls, so its test creates
 * and deletes the instance around each change of settings.
 */
#include "phonelink/core/CoreIni.h"
#include "phonelink/core/InterfaceRules.h"
#include "phonelink/core/MessageLogger.h"
#include "phonelink/core/Messages.h"
#include "phonelink/core/USBUtilities.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>

namespace
{
class CoreIniTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root.emplace(true);
        SetConfigDirectory(CString(m_root->Root().string()));
    }
    void TearDown() override
    {
        // The directory setting is dropped before the folder it points to goes away.
        SetConfigDirectory(CString());
        m_root.reset();
    }
    void WriteIni(const std::string& text) { std::ofstream(m_root->Root() / "VYX.ini") << text; }

    std::optional<corvana::testing::ScopedRoot> m_root;
};

TEST(InterfaceNames, LookUpTheFirstEntryAndIgnoreCaseButNotUnderscores)
{
    struct Case
    {
        const char* name;
        int kind;
    };
    // Letter case does not matter, but an underscore is not a space, so "Corvana_Test_Command" is
    // unknown. Unknown and empty names both give 0.
    const Case cases[] = {
        {"corvana test command", 2}, {"Corvana_Test_Command", 0}, {"pbi", 7},
        {"QC Interface", 21},        {"Corvana BP Flash", 10},    {"", 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetInterfaceKindByName(c.name), c.kind) << c.name;
    }
    // Several names can share a kind, so the way back need not return the name one started with:
    // "pbi" is kind 7, whose name is "Corvana Boot", and "Corvana BP Flash" is kind 10, which
    // comes back under another name.
    EXPECT_STREQ(GetInterfaceNameByKind(7), "Corvana Boot");
    EXPECT_STREQ(GetInterfaceNameByKind(10), "Corvana Pellion Baseband");
    // Kinds without a name give a null pointer, which a caller must check before using it as text.
    EXPECT_EQ(GetInterfaceNameByKind(27), nullptr);
    EXPECT_EQ(GetInterfaceNameByKind(0), nullptr);
}

TEST(RegisteredMessages, HaveTheNumbersAClientGetsForTheNames)
{
    // Registering reaches the session bus, which logs.
    corvana::testing::ScopedRoot root;
    // Zero is what a failed registration returns, and equal numbers would make an arrival look
    // like a removal.
    EXPECT_NE(WM_VYX_DEVICE_ARRIVAL, 0u);
    EXPECT_NE(WM_VYX_DEVICE_ARRIVAL, WM_VYX_DEVICE_REMOVAL);
    EXPECT_STREQ(VYXMessageName(enumVYXMessage_DevicePredisconnect), "WM_VYX_DEVICE_PREDISCONNECT");
}

TEST_F(CoreIniTest, NameAndConfigurationRules)
{
    // A [DUAL_MODE] key may be a PID or a configuration name, and one entry of each sort is given.
    WriteIni("[DUAL_MODE]\npid_0001=1\nConf Three=3\n[R4V_CONFIG_DEVICE]\nMy Config=1\n");
    EXPECT_TRUE(IsFlashInterfaceName("Corvana Boot loader 2"));
    // Case does matter here, unlike in GetInterfaceKindByName.
    EXPECT_FALSE(IsFlashInterfaceName("corvana flash"));
    EXPECT_TRUE(IsATInterfaceName("Corvana AT Port Interface"));
    EXPECT_TRUE(NeedsR4VConfiguration("My Config"));
    EXPECT_FALSE(NeedsR4VConfiguration("Other"));

    struct Case
    {
        const char* configuration;
        const char* pid;
        bool dual;
        bool dualModem;
    };
    // Either key is enough: "Plain" is dual through pid_0001, and "Conf Three" is dual with a PID
    // that is not listed. The CDC configuration is dual without an entry and is the one case that
    // is a dual modem too.
    const Case cases[] = {
        {"Corvana CDC Configuration", "pid_9999", true, true},
        {"Plain", "pid_0001", true, false},
        {"Conf Three", "pid_9999", true, false},
        {"Plain", "pid_9999", false, false},
        {"", "", false, false},
    };
    for (const Case& c : cases)
    {
        VYXDeviceSessionInfo info;
        info.strConfiguration = c.configuration;
        info.strPID = c.pid;
        EXPECT_EQ(CheckingDual(info), c.dual) << c.configuration << " " << c.pid;
        EXPECT_EQ(CheckingDualModem(info), c.dualModem) << c.configuration << " " << c.pid;
    }
    // Configuration 0 is a valid answer, so "no target" is -1 and must not be tested as zero.
    EXPECT_EQ(TargetConfigurationForInterface("Corvana Flash"), 0);
    EXPECT_EQ(TargetConfigurationForInterface("Corvana DSP Logger"), 3);
    EXPECT_EQ(TargetConfigurationForInterface("Corvana Test Command"), 8);
    EXPECT_EQ(TargetConfigurationForInterface("Corvana Communication Interface"), -1);
}

TEST_F(CoreIniTest, ValuesAreCutAtTheirCommentAndListsSplitAtCommas)
{
    WriteIni("[S]\nNumber=15 ; fifteen\nBlank=;nothing\nList=a,,b\n");
    int number = 0;
    EXPECT_EQ(ReadIniNumber("S", "Number", &number), 0);
    EXPECT_EQ(number, 15);
    // The old text shows that an empty value really replaces what was there, and the result 0
    // tells a blank key from a missing one, which gives 120.
    std::string text = "old";
    EXPECT_EQ(ReadIniString("S", "Blank", &text), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(ReadIniString("S", "Missing", &text), 120);
    CString item;
    // Items are counted from 0 and empty ones are skipped: "a,,b" has "a" at 0 and "b" at 1, and
    // index 2 is past the end with 119.
    EXPECT_EQ(ReadIniListItem("S", "List", 1, &item), 0);
    EXPECT_EQ(item, "b");
    EXPECT_EQ(ReadIniListItem("S", "List", 2, &item), 119);
    EXPECT_EQ(WriteIniString("S", "New", "v"), 0);
    CString value;
    EXPECT_EQ(ReadIniValue("S", "New", &value), 0);
    EXPECT_EQ(value, "v");
}

TEST_F(CoreIniTest, SymbolicLinksAreParsedAndVendorsComparedByTheirId)
{
    WriteIni("[VYX_VIDS]\nVID_0=vid_e3a6\n");
    // The device instance ID is the link without its leading "\\?\" and without the class GUID at
    // the end, with each remaining "#" turned into a backslash.
    const CString link = "\\\\?\\usb#vid_0000&pid_0001#5&1f2e3d4c&0&2#"
                         "{4e1e1e15-52d7-11d4-852d-00105aa6f80b}";
    CString id;
    ASSERT_EQ(CVYXUSBUtilities::GetDeviceInstanceID(link, &id), 0);
    EXPECT_EQ(id, "usb\\vid_0000&pid_0001\\5&1f2e3d4c&0&2");
    CString pid;
    EXPECT_EQ(CVYXUSBUtilities::GetPIDFromSymbolicName(link, &pid), 0);
    EXPECT_EQ(pid, "pid_0001");
    EXPECT_EQ(CVYXUSBUtilities::ValidateSymbolicName("\\\\?\\usb#pid_0001"), 4); // 16 characters
    // A name that is too long is refused with the same code as one that is too short.
    EXPECT_EQ(CVYXUSBUtilities::ValidateSymbolicName(CString('p', 513)), 4);

    struct Case
    {
        const char* link;
        bool known;
    };
    // The one listed vendor is vid_e3a6. It is found in either letter case, but only the link's
    // own vendor field counts, not the same text further on in the instance part.
    const Case cases[] = {
        {"\\\\?\\usb#vid_e3a6&pid_0001#A1#{4e1e1e15-52d7-11d4-852d-00105aa6f80b}", true},
        {"\\\\?\\usb#VID_E3A6&PID_0001#A1#{4e1e1e15-52d7-11d4-852d-00105aa6f80b}", true},
        // Another maker's serial port, whose instance names a COM port.
        {"\\\\?\\usb#vid_1234&pid_0001#com5#{86e0d1e0-8089-11d0-9ce4-08003e301f73}", false},
        // The maker's vendor text inside another vendor's link.
        {"\\\\?\\usb#vid_1234&pid_0001#vid_e3a6&0#{4e1e1e15-52d7-11d4-852d-00105aa6f80b}", false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CVYXUSBUtilities::IsKnownVendor(c.link), c.known) << c.link;
    }
}

TEST(ConfigurationWalk, StepsOverBadLengthsAndEndsAtAZeroLength)
{
    // Each record starts with its length and its type, followed by the interface number or
    // endpoint address. The walk moves on by the length byte, so the 10-byte record is stepped
    // over whole and the next one is still met at its start.
    const std::vector<BYTE> configuration = {
        9,  2, 43,   0, 2, 1,    0, 0x80, 50,    // configuration
        10, 4, 1,    0, 2, 0xFF, 0, 0,    0,  0, // an interface claiming 10 bytes
        9,  4, 1,    0, 2, 0xFF, 3, 0,    0,     // interface 1
        7,  5, 0x82, 2, 0, 2,    0,              // endpoint 0x82
        0,  4, 2,    0, 2, 0xFF, 3, 0,    0,     // a zero length: nothing after it counts
        9,  4, 2,    0, 2, 0xFF, 3, 0,    0,
    };
    BYTE out[9] = {};
    ASSERT_EQ(CVYXUSBUtilities::FindInConfiguration(configuration, 4, 1, out), 0);
    EXPECT_EQ(out[0], 9);
    // Byte 6 is 0 in the 10-byte record and 3 in the proper one, so this shows which of the two
    // was returned.
    EXPECT_EQ(out[6], 3);
    EXPECT_EQ(CVYXUSBUtilities::FindInConfiguration(configuration, 5, 0x82, out), 0);
    // Interface 2 stands in the bytes twice, but both times at or after the zero length.
    EXPECT_EQ(CVYXUSBUtilities::FindInConfiguration(configuration, 4, 2, out), 1);
    // No interface has the number 255; it matches any record of the type.
    EXPECT_EQ(CVYXUSBUtilities::FindInConfiguration(configuration, 4, 255, out), 0);
    // A zero length would never move the walk forward, so it has to end the search as not found.
    EXPECT_EQ(CVYXUSBUtilities::FindInConfiguration({0, 0, 0, 0}, 4, 255, out), 1);
}

TEST(CoreLog, LinesShowTheLevelCategoryAndDevice)
{
    // Device 0xFFFF is printed as dashes, other devices as four hexadecimal digits. Level 1 shows
    // as N and 4 as E, while 3 has no letter and shows as a question mark.
    EXPECT_EQ(CVYXMessageLogger::FormatLine("03:56:00 ", 0x1234, 0xFFFF, 1, 2, "text"),
              "03:56:00 [0x00001234] N(02) [----] text\n");
    EXPECT_EQ(CVYXMessageLogger::FormatLine("", 1, 7, 4, 0, "x"), "[0x00000001] E(00) [0007] x\n");
    EXPECT_EQ(CVYXMessageLogger::FormatLine("", 1, 7, 3, 0, "x"), "[0x00000001] ?(00) [0007] x\n");
}

TEST_F(CoreIniTest, TheLevelMaskKeepsOnlyLinesWhoseBitsAreAllSet)
{
    // The mask 0x5 has the bits 1 and 4. Level 3 needs the bits 1 and 2, and as 2 is missing it is
    // not logged, although 1 is there.
    WriteIni("[CORE_LOGGING]\nLevel=0x5\n");
    CVYXMessageLogger::CreateInstance(nullptr);
    EXPECT_TRUE(CVYXMessageLogger::IsLevelLogged(1));
    EXPECT_TRUE(CVYXMessageLogger::IsLevelLogged(4));
    EXPECT_FALSE(CVYXMessageLogger::IsLevelLogged(2));
    EXPECT_FALSE(CVYXMessageLogger::IsLevelLogged(3));
    CVYXMessageLogger::DeleteInstance();
    // Unchanged, the setting is not written back: no user's file is made.
    EXPECT_FALSE(std::filesystem::exists(m_root->Root() / "home/.local/share/corvana/VYX.ini"));
    CVYXMessageLogger::CreateInstance(nullptr);
    // A level other than the 0x5 in the file is saved by the time the instance is deleted, as
    // eight hexadecimal digits.
    const VYXCoreLoggingSettings changed{0x9, 0};
    CVYXMessageLogger::GetInstance()->SetCoreLogging(&changed);
    CVYXMessageLogger::DeleteInstance();
    CString level;
    EXPECT_EQ(ReadIniValue("CORE_LOGGING", "Level", &level), 0);
    EXPECT_EQ(level, "0x00000009");
}
// Installed, the file is read-only: the library's own writes become the
// user's, and every key the user never changed still comes from the
// installed file, also after a newer package replaced it.
TEST_F(CoreIniTest, WritesGoToTheUsersFileAndTheInstalledOneStaysInUse)
{
    WriteIni("[CORE_LOGGING]\nLevel=0x5\n[VYX_VIDS]\nVID_0=vid_e3a6\n");
    ASSERT_EQ(WriteIniString("CORE_LOGGING", "Level", CString("0x00000001")), 0);
    // Read directly and not through ReadIniValue, which would answer with the user's value and
    // hide a change to the installed file.
    std::ifstream installed(m_root->Root() / "VYX.ini");
    const std::string text((std::istreambuf_iterator<char>(installed)),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "[CORE_LOGGING]\nLevel=0x5\n[VYX_VIDS]\nVID_0=vid_e3a6\n");

    // Plays the newer package: VID_1 is new, and Level is again the installed 0x5, which must not
    // win over the user's 0x00000001.
    WriteIni("[CORE_LOGGING]\nLevel=0x5\n[VYX_VIDS]\nVID_0=vid_e3a6\nVID_1=vid_22b8\n");
    const std::pair<const char*, const char*> cases[] = {
        {"Level", "0x00000001"},
        {"VID_1", "vid_22b8"},
        {"VID_0", "vid_e3a6"},
    };
    for (const auto& [key, expected] : cases)
    {
        CString value;
        EXPECT_EQ(
            ReadIniValue(std::string(key) == "Level" ? "CORE_LOGGING" : "VYX_VIDS", key, &value), 0)
            << key;
        EXPECT_EQ(value, expected) << key;
    }
    struct stat info
    {
    };
    // The scratch root also holds the home folder here, so the user's file is found below it. Its
    // mode lets the owner alone read and write it.
    ASSERT_EQ(stat((m_root->Root() / "home/.local/share/corvana/VYX.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}
} // namespace
