// The launcher end to end: the whole stack (tables, bus application, bus
// interface, transports, packet protocols) against a simulated phone behind
// VYXWriteData / VYXReadData.

#include "phonelink/protocols/BusApplication.h"
#include "phonelink/protocols/BusInterface.h"
#include "phonelink/protocols/CommandTable.h"
#include "phonelink/protocols/WRBLauncher.h"
#include "phonelink/protocols/tests/simulated_phone.h"
#include "platform/config/registry.h"
#include "testing/scoped_root.h"
#include "testing/short_folder.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

using vyxtest::LegacyReply;
using vyxtest::SimulatedPhone;

namespace
{
// Holds a launcher, a fake core and a phone that answers each request with m_data. The member
// order matters: m_core takes its folder from m_root, and m_phone is built on m_core. A test that
// needs another phone builds a second SimulatedPhone on the same core, which then receives the
// requests instead of m_phone.
class LauncherTest : public ::testing::Test
{
protected:
    // Option 2 selects the built-in tables, so most tests need neither ini entries nor table
    // files.
    void SetUp() override { m_launcher.SetTableOption(2); }
    void TearDown() override { ShutdownBusApplication(); }

    // Adds a session and its bus interface in one step. Tests that expect the creation to fail, or
    // that call WRBInitEx themselves, use AddSession directly.
    std::shared_ptr<vyxtest::FakeSession> Device(WORD id, int protocol, int sessionType = 0)
    {
        auto session = m_core.AddSession(id, protocol, sessionType);
        EXPECT_EQ(m_launcher.CreateWRBInterface(session.get()), 0);
        return session;
    }

    corvana::testing::ScopedRoot m_root{true};
    vyxtest::FakeCore m_core{m_root.ProgramFolder().string() + "/"};
    CVYXWRBLauncher m_launcher;
    std::vector<BYTE> m_data{0x12, 0x34};
    // The lambda reads m_data at each request, so a test can change later replies by assigning to
    // m_data.
    SimulatedPhone m_phone{m_core, [this](const std::vector<BYTE>& request)
                           { return std::optional(LegacyReply(request, m_data)); }};
};

// Each case picks an option, a protocol and perhaps an ini entry, then checks both the result of
// the creation and the table name stored for the device. A key without its file falls back to the
// built-in table with result 0, whereas files without a key give 38.
TEST_F(LauncherTest, TableFollowsTheOptionTheIniAndTheFiles)
{
    {
        // The last file case names this table as "mine": the ini value has no extension, and the
        // resulting table name is the program folder plus that value.
        std::ofstream file(m_root.ProgramFolder() / "mine.tdb");
        file << "\"RSSI\"|\"027\"|\"1\"|\"1\"|\"2\"|||||\n";
    }
    struct Case
    {
        const char* name;
        int option;
        int protocol;
        // Null leaves the ini as it stands; the test does not take back entries set by earlier
        // cases.
        const char* key;
        const char* value;
        int result;
        std::string table;
    } cases[] = {
        {"built in", 2, 0, nullptr, nullptr, 0, "#2011"},
        {"built in for CDMA", 2, 2, nullptr, nullptr, 0, "#2015"},
        {"files without a key", 4, 0, nullptr, nullptr, 38, ""},
        {"files, key without file", 4, 1, "WRBR4VCommandSets", "absent", 0, "#2011"},
        {"files, key and file", 4, 5, "WRBR4VCommandSets", "mine", 0,
         m_root.ProgramFolder().string() + "/mine"},
        {"ini says built in", 8, 9, "WRBExternal", "0", 0, "#2021"},
        {"unknown option", 3, 0, nullptr, nullptr, 38, ""},
        {"protocol without table", 2, 7, nullptr, nullptr, 38, ""},
    };
    WORD id = 1;
    for (const Case& c : cases)
    {
        if (c.key)
        {
            m_core.SetIni("TEST COMMAND", c.key, c.value);
        }
        m_launcher.SetTableOption(c.option);
        auto session = m_core.AddSession(id, c.protocol);
        EXPECT_EQ(m_launcher.CreateWRBInterface(session.get()), c.result) << c.name;
        std::string table;
        // After a failed creation the device has no table to name, so the query gives 15 and
        // leaves the string empty.
        EXPECT_EQ(m_launcher.GetWRBTableName(id, &table), c.table.empty() ? 15 : 0) << c.name;
        EXPECT_EQ(table, c.table) << c.name;
        ++id;
        // The interface is dropped between cases, and each case also takes a new device id, so
        // none leans on the one before.
        ShutdownBusApplication();
    }
    EXPECT_TRUE(
        m_core.Logged("CVYXWRBLauncher::CreateWRBInterface - Use internal Database(absent)"));
    EXPECT_TRUE(m_core.Logged("Unknown TCMD option (3)"));
}

TEST_F(LauncherTest, NamedCommandRunsEndToEnd)
{
    Device(1, 0);
    BYTE support = 0x01;
    BYTE reply[16] = {};
    // The length goes in as the room in the buffer, 16, and comes out as the reply's size, 2. It
    // has to be set again before each send.
    int length = sizeof reply;
    EXPECT_EQ(m_launcher.SendCommand(1, 5, "RSSI", &support, 1, reply, &length, kTableTimeout, 1),
              0);
    ASSERT_EQ(length, 2);
    EXPECT_EQ(reply[0], 0x12);
    EXPECT_EQ(reply[1], 0x34);
    ASSERT_EQ(m_phone.requests.size(), 1u);
    EXPECT_EQ(m_phone.requests[0][2] & 0x0F, 0x00);
    EXPECT_EQ(m_phone.requests[0][3], 0x27);

    // The by-opcode name reaches the same row.
    length = sizeof reply;
    // The number after the prefix is decimal: 39 is 2 * 16 + 7, or 0x27, the opcode of the RSSI
    // row.
    std::string byOpcode = std::string(kOpcodePrefix) + "39";
    EXPECT_EQ(m_launcher.SendCommand(1, 5, byOpcode.c_str(), &support, 1, reply, &length,
                                     kTableTimeout, 0),
              0);
    EXPECT_EQ(m_phone.requests[1][3], 0x27);

    // A reply longer than the buffer: its length is reported with 134.
    m_data.assign(40, 0x55);
    length = 4;
    EXPECT_EQ(m_launcher.SendCommand(1, 5, "RSSI", &support, 1, reply, &length, 8, 1), 134);
    EXPECT_EQ(length, 40);
}

// The session starts on interface 3, where the first command does not get through. The launcher
// then tries interface 8, succeeds and leaves the session on it.
TEST_F(LauncherTest, FirstCommandRetriesOnInterfaceEight)
{
    auto session = Device(2, 0);
    session->SetTestInterface(3);
    BYTE support = 0;
    BYTE reply[8];
    int length = sizeof reply;
    EXPECT_EQ(m_launcher.SendCommand(2, 5, "RSSI", &support, 1, reply, &length, 8, 1), 0);
    EXPECT_EQ(session->GetTestInterfaceNumber(), 8);
    // With the record cleared, the first entry shows where the second command starts: straight on
    // 8, without another try on 3.
    m_phone.interfaces.clear();
    length = sizeof reply;
    EXPECT_EQ(m_launcher.SendCommand(2, 5, "RSSI", &support, 1, reply, &length, 8, 1), 0);
    ASSERT_FALSE(m_phone.interfaces.empty());
    EXPECT_EQ(m_phone.interfaces.front(), 8);
}

// Once a command has succeeded, a later failure must be reported as it is. One good exchange comes
// first, then the session is moved to interface 4 and a refusing phone takes over.
TEST_F(LauncherTest, AfterOneSuccessFailuresAreMappedWithoutRetry)
{
    auto session = Device(3, 0);
    BYTE support = 0;
    BYTE reply[8];
    int length = sizeof reply;
    ASSERT_EQ(m_launcher.SendCommand(3, 5, "RSSI", &support, 1, reply, &length, 8, 1), 0);
    session->SetTestInterface(4);
    m_phone.answerInterface = -1;
    std::size_t before = m_phone.requests.size();
    // This phone takes the core over from m_phone, whose request count must therefore stay at its
    // earlier value. It answers with status 4 and no data.
    SimulatedPhone refusing(m_core, [](const std::vector<BYTE>& request)
                            { return std::optional(LegacyReply(request, {}, 4)); });
    // With -1 the refusal also comes back on interface 4, so the failure is the phone's own status
    // and not a missing answer.
    refusing.answerInterface = -1;
    length = sizeof reply;
    EXPECT_EQ(m_launcher.SendCommand(3, 5, "RSSI", &support, 1, reply, &length, 8, 1), 31);
    // Exactly one request shows that no retry on interface 8 took place.
    EXPECT_EQ(refusing.requests.size(), 1u);
    EXPECT_EQ(m_phone.requests.size(), before);
    EXPECT_FALSE(session->dumps.empty());
    EXPECT_TRUE(m_core.Logged("Unsupported opcode Failure"));
}

// The input is the bus layer's error text: a number, a comma, then the message. The leading number
// decides the result; a number without a mapping, such as 99, and an empty text both end at 15.
TEST_F(LauncherTest, BusErrorsMapToResultCodes)
{
    const std::pair<const char*, int> cases[] = {
        {"2,CHECKSUM ERROR,1", 21},
        {"10,x,1", 26},
        {"3004,UNSUPPORTED/INVALID OPCODE,1", 31},
        {"3005,x,1", 32},
        {"3018,x,1", 41},
        {"6006,x,1", 42},
        {"6021,x,1", 134},
        {"6022,Poll timeout,1", 135},
        {"6023,x,1", 136},
        {"7002,x,1", 48},
        {"13002,x,1", 53},
        {"14001,phone says no,1", 137},
        {"14048,a,1", 149},
        {"14050,phone text,1", 147},
        {"14055,b,1", 146},
        {"14063,c,1", 138},
        {"14051,d,1", 15},
        {"99,e,1", 15},
        {"", 15},
    };
    for (const auto& [text, result] : cases)
    {
        EXPECT_EQ(m_launcher.WRBCmdErrorStatus(text), result) << text;
    }
    EXPECT_TRUE(m_core.Logged("CVYXWRBLauncher::WRBCmdErrorStatus() 14050,phone text,1"));
    // For 14001 just the part after the first comma is logged, while 14050 above is logged with
    // its number.
    EXPECT_TRUE(m_core.Logged("CVYXWRBLauncher::WRBCmdErrorStatus() phone says no,1"));
    EXPECT_TRUE(m_core.Logged("Default error case unknown error"));
}

// A network device that restarts cannot be expected to answer. Silence after RESTART therefore
// counts as success, and the socket is closed.
TEST_F(LauncherTest, RestartToASilentNetworkDeviceClosesTheSocket)
{
    m_phone.raw = true;
    SimulatedPhone silent(m_core, [](const std::vector<BYTE>&) { return std::nullopt; });
    silent.raw = true;
    Device(4, 4, 4);
    BYTE reply[8];
    int length = sizeof reply;
    EXPECT_EQ(m_launcher.SendCommand(4, 77, "RESTART", nullptr, 0, reply, &length, 1, 1), 0);
    ASSERT_EQ(m_core.closedSockets.size(), 1u);
    // The closed socket is the handle that was passed to SendCommand, 77, and not the device id,
    // 4.
    EXPECT_EQ(m_core.closedSockets[0], 77);
    EXPECT_TRUE(m_core.Logged("Poll request from WENK device timeout, socket closed"));
}

TEST_F(LauncherTest, GenericResponseStillDeliversItsData)
{
    SimulatedPhone java(m_core,
                        [](const std::vector<BYTE>& request)
                        {
                            // Linux-Java reply: error flag, the request's sequence, status 6, two
                            // bytes.
                            return std::optional(std::vector<BYTE>{0x84, request[1], 0, 0, 0, 6, 0,
                                                                   0, 0, 0, 0, 2, 0xBE, 0xEF});
                        });
    Device(5, 4);
    BYTE reply[8] = {};
    int length = sizeof reply;
    // A non-zero result does not mean an untouched buffer: 33 comes back together with the two
    // data bytes and their length.
    EXPECT_EQ(m_launcher.SendCommand(5, 5, "RSSI", nullptr, 0, reply, &length, 8, 1), 33);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(reply[0], 0xBE);
}

// 300 bytes arrive for a buffer of 100. The buffer is filled up to its last byte, index 99, while
// the length reports all 300, so a caller must not use the returned length to walk its own buffer.
TEST_F(LauncherTest, RawRequestLongerReplyIsCutAndReported)
{
    std::vector<BYTE> big(300, 0x77);
    SimulatedPhone raw(m_core, [&](const std::vector<BYTE>&) { return std::optional(big); });
    Device(6, 0);
    BYTE request[4] = {1, 2, 3, 4};
    std::vector<BYTE> reply(100);
    int length = 100;
    EXPECT_EQ(m_launcher.SendRawCommand(6, 5, request, 4, reply.data(), &length, 1000, 0), 134);
    EXPECT_EQ(length, 300);
    EXPECT_EQ(reply[99], 0x77);
}

TEST_F(LauncherTest, UnknownDevicesAndMissingSessionManager)
{
    BYTE reply[4];
    int length = 4;
    EXPECT_EQ(m_launcher.SendCommand(99, 5, "RSSI", nullptr, 0, reply, &length, 8, 1), 7);
    EXPECT_EQ(m_launcher.SendRawCommand(99, 5, reply, 1, reply, &length, 8, 0), 7);
    int protocol = -1;
    EXPECT_EQ(GetDeviceWRBProtocol(99, &protocol), 7);
    // A session alone is enough for the protocol query; no bus interface is created for device 7.
    m_core.AddSession(7, 6);
    EXPECT_EQ(GetDeviceWRBProtocol(7, &protocol), 0);
    EXPECT_EQ(protocol, 6);
    // Device 7 was found a moment ago, so the change from 0 to 115 comes from the missing session
    // manager and not from the device.
    m_core.sessionManager = false;
    EXPECT_EQ(GetDeviceWRBProtocol(7, &protocol), 115);
    std::string table = "#2011";
    EXPECT_EQ(m_launcher.InitializeDevices(7, 7, &table), 115);
}

TEST_F(LauncherTest, BusInterfacesAreCappedAtTwenty)
{
    for (WORD id = 1; id <= 20; ++id)
    {
        Device(id, 0);
    }
    auto extra = m_core.AddSession(21, 0);
    // The WRB functions return an empty string on success and otherwise a text that starts with a
    // code. Comparing the code with its comma leaves the message free to change and keeps a longer
    // number from matching.
    EXPECT_EQ(WRBInitEx(extra.get(), "#2011", false).substr(0, 6), "13002,");
    // Releasing device 3 frees one of the twenty places, which device 21 then takes. A second
    // release finds nothing and returns false.
    EXPECT_TRUE(ReleaseBusInterface(3));
    EXPECT_FALSE(ReleaseBusInterface(3));
    EXPECT_EQ(WRBInitEx(extra.get(), "#2011", false), "");

    char name[6];
    // "#2011" needs five characters and a terminator, so a size of 5 is refused and 6 is just
    // enough.
    EXPECT_EQ(WRBGetTableName(21, name, 5).substr(0, 6), "13000,");
    EXPECT_EQ(WRBGetTableName(21, name, 6), "");
    EXPECT_STREQ(name, "#2011");
    EXPECT_EQ(WRBGetTableName(3, name, 6).substr(0, 6), "13001,");
    EXPECT_EQ(WRBSendCommandEx(21, 0, "RSSI", nullptr, 0, nullptr, nullptr, 8, 8).substr(0, 6),
              "13005,");
}

// Checks that a running command keeps its interface although another thread releases it. The read
// hook raises inFlight and waits; the other thread then releases device 8, creates a new interface
// under the same id and sets released. Only then does the first command get its reply, which must
// still arrive in full.
TEST_F(LauncherTest, ReleaseDuringACommandKeepsTheInterfaceAlive)
{
    auto session = Device(8, 0);
    std::atomic<bool> inFlight{false};
    std::atomic<bool> released{false};
    // The phone's own hook is kept, since the replacement forwards to it once the release has
    // happened.
    auto phoneRead = m_core.readData;
    m_core.readData = [&](WORD id, int handle, int pipe, void* data, DWORD* length, DWORD ms)
    {
        inFlight = true;
        // The deadlines here and in the other thread keep a missed hand-over from hanging the test
        // run.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!released && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return phoneRead(id, handle, pipe, data, length, ms);
    };
    std::thread other(
        [&]
        {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!inFlight && std::chrono::steady_clock::now() < deadline)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_TRUE(ReleaseBusInterface(8));
            EXPECT_EQ(WRBInitEx(session.get(), "#2011", false), "");
            released = true;
        });
    BYTE support = 0;
    BYTE reply[8];
    int length = sizeof reply;
    // A non-fatal check is needed here: an early return would destroy a thread that has not been
    // joined, which ends the process.
    EXPECT_EQ(WRBSendCommandEx(8, 5, "RSSI", &support, 1, reply, &length, 8, 8), "");
    // The thread uses locals of this test by reference, so it must end before they go out of
    // scope.
    other.join();
    EXPECT_EQ(length, 2);
}

TEST_F(LauncherTest, FailedCommandsGoToTheRegistryNamedErrorLog)
{
    using namespace platform::config;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "software\\corvana\\vyx\\ut_tc", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    // The value is read into 127 characters: the logs' folder must fit them.
    const corvana::testing::ShortFolder logs(m_root.Root() / "logs", 100);
    // Only the folder of this value matters to the checks below: the log appears beside ut_tc.file
    // under its own name, WRBError0000.log.
    std::string value = (logs.Path() / "ut_tc.file").string();
    ASSERT_EQ(RegSetValueEx(key, "Filename", 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1)),
              0);
    RegCloseKey(key);
    Device(9, 0);
    BYTE reply[4];
    int length = 4;
    EXPECT_EQ(WRBSendCommandEx(9, 5, "NO-SUCH", nullptr, 0, reply, &length, 8, 8).substr(0, 5),
              "7002,");
    std::ifstream log(logs.Path() / "WRBError0000.log", std::ios::binary);
    ASSERT_TRUE(log);
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // An entry opens with a line break, 51 stars and another line break: 2 + 51 + 2 = 55
    // characters.
    EXPECT_EQ(text.substr(0, 55), "\r\n" + std::string(51, '*') + "\r\n");
    EXPECT_NE(text.find("7002, TEST COMMAND NOT FOUND IN THE SELECTED TABLE.\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("<< "), std::string::npos);

    // A full log sends the next entry to the next file.
    std::filesystem::resize_file(logs.Path() / "WRBError0000.log", 1999990);
    // The file now has 1,999,990 bytes. The opening of an entry alone takes 55, which would bring
    // it to 2,000,045, so this entry goes to a new file.
    WRBSendCommandEx(9, 5, "NO-SUCH", nullptr, 0, reply, &length, 8, 8);
    EXPECT_TRUE(std::filesystem::exists(logs.Path() / "WRBError0001.log"));
}

TEST_F(LauncherTest, DescriptorAndIniChooseThePacketProtocol)
{
    auto java = m_core.AddSession(10, 0);
    // A USB interface descriptor of 9 bytes with class 0xFF, subclass 0 and protocol 1. It makes
    // device 10 speak Linux-Java packets although its session protocol is 0.
    java->descriptor = std::vector<BYTE>{9, 4, 0, 0, 2, 0xFF, 0, 1, 0};
    ASSERT_EQ(WRBInitEx(java.get(), "#2011", false), "");
    // Set only after device 10 has been initialized, so the entry applies to device 11 alone. That
    // device has the same descriptor but is forced back to legacy packets.
    m_core.SetIni("TCMD_FORMAT", "pid_2d5e", "0");
    auto forced = m_core.AddSession(11, 4);
    forced->descriptor = java->descriptor;
    ASSERT_EQ(WRBInitEx(forced.get(), "#2013", false), "");
    // Both answer through the legacy packets of the simulated phone only
    // when they speak them: the forced one does, the Linux-Java one does not.
    BYTE reply[8];
    int length = sizeof reply;
    EXPECT_EQ(WRBSendCommandEx(11, 5, "RSSI", nullptr, 0, reply, &length, 8, 1), "");
    length = sizeof reply;
    EXPECT_NE(WRBSendCommandEx(10, 5, "RSSI", nullptr, 0, reply, &length, 8, 1), "");
}
} // namespace
