// Phone objects, their state machine and the phone manager over a phone
// link core of the test's own (the exports the service calls, replaced).

#include "helper/service/CorvaConnectServer.h"
#include "helper/service/PhoneFamilies.h"
#include "helper/service/PhoneManager.h"
#include "helper/service/ServiceLog.h"
#include "helper/service/ServiceSettings.h"
#include "lib/helperbase/Crypt.h"
#include "lib/helperbase/HelperFiles.h"
#include "lib/helperbase/RegListFile.h"
#include "lib/helperbase/ScrambledXmlFile.h"
#include "lib/helperbase/UtilityLog.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/paths.h"
#include "platform/msg/queue.h"
#include "platform/sync/thread.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"

#include <cstring>
#include <gtest/gtest.h>

namespace
{
// The IMEI block whose digits are 4,9,0,1,5,4,2,0,3,2,3,7,5,1 (check digit 8).
const std::vector<BYTE> kImeiBlock = {0x08, 0x4A, 0x09, 0x51, 0x24, 0x30, 0x32, 0x57, 0x01};
// The fakes are plain functions put into a call table and cannot carry state, so the counter and
// the failure code are globals that SetUp resets for each test.
int g_calls = 0;
int g_failWith = 0;

// Stands in for both the find and the get call, which share this signature. FakeSend ignores the
// handle, so its value has no effect there.
int FakeFind(WORD, CString, int* handle)
{
    *handle = 5;
    return 0;
}

// Sets length to the size of the reply and copies it without looking at the capacity passed in, so
// the caller's buffer must hold the longest reply, 81 bytes for the flex element.
void Answer(BYTE* response, int* length, std::vector<BYTE> bytes)
{
    *length = static_cast<int>(bytes.size());
    std::memcpy(response, bytes.data(), bytes.size());
}

int FakeSend(WORD, int, const char* name, const BYTE* support, int, BYTE* response, int* length,
             int, DWORD)
{
    // Counted before the failure check, so that failed attempts count too; the retry test relies
    // on this.
    ++g_calls;
    if (g_failWith)
    {
        return g_failWith;
    }
    // The first support byte selects the version: 0xFF gives R4.2, 0x00 gives AP7, and other
    // values give two raw bytes that the registered line shows as the hex text 1234. The leading 0
    // of the text replies does not appear in that line.
    if (std::strcmp(name, "VERSION") == 0)
    {
        if (support[0] == 0xFF)
        {
            Answer(response, length, {0, 'R', '4', '.', '2'});
        }
        else if (support[0] == 0x00)
        {
            Answer(response, length, {0, 'A', 'P', '7'});
        }
        else
        {
            Answer(response, length, {0x12, 0x34});
        }
        return 0;
    }
    // The element number arrives high byte first: the bytes 0x00 0x04 give 4.
    const WORD element = static_cast<WORD>(support[0] << 8 | support[1]);
    std::vector<BYTE> reply{0};
    if (element == 4)
    {
        reply.insert(reply.end(), kImeiBlock.begin(), kImeiBlock.end());
    }
    else
    {
        const std::string flex = "FLX_PRI_US_01";
        reply.insert(reply.end(), flex.begin(), flex.end());
        // Pads the reply to a fixed size: the leading 0, the 13 characters of the text and 67 zero
        // bytes make 81. The reader must drop the padding for the registered field to match.
        reply.resize(81);
    }
    Answer(response, length, reply);
    return 0;
}

int FakeProduct(WORD, CString* product)
{
    *product = "Corvana X1";
    return 0;
}

int FakeDescriptor(WORD, VYXUSBDescriptorRecord* record)
{
    *record = {};
    record->idProduct = 0x2d5e;
    std::strcpy(record->serialNumber, "SERIAL1");
    return 0;
}

class Phones : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The whole call table is saved before any entry is replaced, and TearDown puts it back,
        // so the fakes do not outlive the test.
        m_saved = Vyx();
        Vyx().FindInterfaceHandle = &FakeFind;
        Vyx().GetInterfaceHandle = &FakeFind;
        Vyx().SendCommand = &FakeSend;
        Vyx().GetProductStringDescriptor = &FakeProduct;
        Vyx().GetUSBDeviceDescriptor = &FakeDescriptor;
        // Keeps the waits between attempts short, since several tests let a command use up its
        // retries.
        CPhone::s_dwRetryIntervalMs = 1;
        g_calls = 0;
        g_failWith = 0;
    }
    void TearDown() override { Vyx() = m_saved; }

    // Writes a routing document that holds only the given devices, scrambled and in the program
    // folder. A test must call it before it creates phones or reports arrivals that depend on the
    // model table.
    void WriteRouting(const std::string& devices)
    {
        const std::string xml =
            "<CONFIG><ANDROID_PHONE_SUPPORT>" + devices + "</ANDROID_PHONE_SUPPORT></CONFIG>";
        ASSERT_TRUE(ScrambledXmlFile::Write(
            platform::fs::ProgramFolder() / "RoutingEngine.wpx",
            std::span(reinterpret_cast<const BYTE*>(xml.data()), xml.size())));
    }

    corvana::testing::ScopedRoot m_root{true};
    VYXCalls m_saved;
};

TEST_F(Phones, TheIdentityIsReadAndTheDeviceRegistered)
{
    CPhoneFennickUMTS phone(0, "Corvana X1", "0x2d5e", true, true, false);
    phone.Run();
    const std::string text = CRegListFile(true, kServiceTag).ReadList();
    // Compares the fields up to the first run of four semicolons. The block sent by the fake has
    // 14 digits; the last digit of the serial, 8, is the IMEI's Luhn check digit: the weighted sum
    // of the others is 52, and 8 brings it to 60.
    EXPECT_EQ(text.substr(0, text.find(";;;;")),
              "490154203237518;Corvana X1-490154203237518;;Corvana X1;FLX_PRI_US_01;;R4.2");
    // The rest of the line is checked from the second version on. The field pri_us_01 is the flex
    // text FLX_PRI_US_01 without its first four characters and in lower case.
    EXPECT_NE(text.find(";AP7;1234;;;pri_us_01;IN WARRANTY;0;"), std::string::npos) << text;
}

TEST_F(Phones, UnsupportedCommandsAreNotRetriedAndLongRepliesEndAtOnce)
{
    CPhoneMassStorage phone(0, "p", "0x1", false, false, false);
    BYTE response[8];
    // The codes 31, 32 and 134 end the command after one call, while 9 is tried again until the
    // four attempts that SendTC is given below are used up.
    for (const auto& [code, calls] : {std::pair{31, 1}, {32, 1}, {134, 1}, {9, 4}})
    {
        g_calls = 0;
        g_failWith = code;
        // The length is both input and output, so each round starts again with the full buffer
        // size.
        int length = sizeof response;
        EXPECT_EQ(phone.SendTC("VERSION", response, 2, response, &length, 4, 1, 10), code);
        EXPECT_EQ(g_calls, calls) << code;
    }
}

// Between attempts the phone manager's thread serves its windows; a
// removal or an agent frame posted to the manager meanwhile is still there
// for its loop afterwards, in order.
TEST_F(Phones, TheManagersMessagesOutlastATestCommandsRetries)
{
    CPhoneMassStorage phone(0, "p", "0x1", false, false, false);
    const ServiceMessages& messages = ServiceMessages::Get();
    // The messages are posted to the test's own thread, the one that SendTC will wait on, as it
    // would on the manager's thread.
    const DWORD self = platform::sync::GetCurrentThreadId();
    MSG msg;
    // The queue, without what earlier cases on this thread left in it.
    while (platform::msg::PeekMessageW(&msg, nullptr, 0, 0, platform::msg::PM_REMOVE))
    {
    }
    ASSERT_TRUE(platform::msg::PostThreadMessageW(self, messages.WM_VYX_DEVICE_REMOVAL, 0, 2));
    // Marked, since an agent link of an earlier case may still tell this
    // thread that it closed.
    ASSERT_TRUE(platform::msg::PostThreadMessageW(self, messages.WM_AGENT_DISCONNECTED, 0, 7));
    // This code is retried, so the three attempts below leave waits between them in which the
    // posted messages could be lost.
    g_failWith = 9;
    BYTE response[8];
    int length = sizeof response;
    EXPECT_EQ(phone.SendTC("VERSION", response, 2, response, &length, 3, 1, 10), 9);
    std::vector<std::pair<UINT, LPARAM>> left;
    while (platform::msg::PeekMessageW(&msg, nullptr, 0, 0, platform::msg::PM_REMOVE))
    {
        // Only the two marked messages have a nonzero lParam here; a stray one with zero is left
        // out, so that the comparison covers presence and order of the marked ones.
        if (msg.lParam != 0)
        {
            left.emplace_back(msg.message, msg.lParam);
        }
    }
    EXPECT_EQ(left, (std::vector<std::pair<UINT, LPARAM>>{{messages.WM_VYX_DEVICE_REMOVAL, 2},
                                                          {messages.WM_AGENT_DISCONNECTED, 7}}));
}

int Throwing(WORD, int, const char*, const BYTE*, int, BYTE*, int*, int, DWORD)
{
    throw std::runtime_error("core failure");
}

// systemd restarts the service only when it ends with a failure status.
TEST_F(Phones, AnExceptionOfThePhoneLinkCoreEndsTheServiceWithAFailure)
{
    Vyx().SendCommand = &Throwing;
    // Run in a child because the expected outcome is the end of the whole process, which would
    // take the test program with it.
    const auto outcome = corvana::testing::RunInChild(
        [] { return true; },
        []
        {
            CPhoneMassStorage phone(0, "p", "0x1", false, false, false);
            BYTE response[8];
            int length = sizeof response;
            phone.SendTC("VERSION", response, 2, response, &length, 4, 1, 10);
            return 0;
        });
    // The child's function returns 0 if SendTC comes back, so exit code 1 shows that the exception
    // ended the process instead of being swallowed.
    EXPECT_EQ(outcome.exitCode, 1);
}

TEST_F(Phones, TheStateMachineFollowsItsTable)
{
    CPhoneMassStorage phone(0, "p", "0x1", false, false, false);
    CPhoneStateMachine& machine = phone.GetStateMachine();
    auto connected = [](std::int32_t kind)
    {
        PhoneConnectedInfo info;
        info.connectionKind = kind;
        return info;
    };
    struct Step
    {
        int message; // 1 exit, 5 connected, 6 disconnected
        std::int32_t kind;
        // For message steps this is asserted before the message is sent, so the rows form one
        // chain: the state after a row must be the one before the next. For a step with message 0
        // it is the state to set.
        PhoneStateID before;
        PhoneStateID after;
    };
    // The rows that leave the state alone matter as much as the others: a disconnect or an exit
    // before any phone has connected changes nothing, nor does an unsupported connection kind on a
    // connected phone. An exit while connected counts as a disconnect. Once sharing restarts,
    // neither a connect nor a disconnect leaves that state.
    const Step steps[] = {
        {6, E_TC, StateInitID, StateInitID},
        {1, 0, StateInitID, StateInitID},
        {5, E_MODEM, StateInitID, StatePhoneConnectedID},
        {5, E_NOT_SUPPORTED, StatePhoneConnectedID, StatePhoneConnectedID},
        {6, E_MODEM, StatePhoneConnectedID, StatePhoneDisconnectedID},
        {1, 0, StatePhoneDisconnectedID, StatePhoneDisconnectedID},
        {5, E_TC, StatePhoneDisconnectedID, StatePhoneConnectedID},
        {1, 0, StatePhoneConnectedID, StatePhoneDisconnectedID},
        {5, E_MASS_STORAGE, StatePhoneDisconnectedID, StatePhoneConnectedID},
        {0, 0, StatePhoneConnectedSharingICSID, StatePhoneConnectedSharingICSID},
        {5, E_MODEM, StatePhoneConnectedSharingICSID, StatePhoneConnectedSharingICSID},
        {6, E_TC, StatePhoneConnectedSharingICSID, StatePhoneSharingICSRestartingID},
        {5, E_MODEM, StatePhoneSharingICSRestartingID, StatePhoneSharingICSRestartingID},
        {6, E_TC, StatePhoneSharingICSRestartingID, StatePhoneSharingICSRestartingID},
    };
    for (const Step& step : steps)
    {
        if (step.message == 0)
        {
            // None of the messages in the table leads into the sharing state, so it is set
            // directly.
            machine.ChangeState(step.before); // as the fitness family does
            continue;
        }
        ASSERT_EQ(machine.GetCurrentState(), step.before);
        if (step.message == 5)
        {
            const CPhoneStateMachine::PhoneConnected message(connected(step.kind));
            machine.ProcessMessage(&message);
        }
        else if (step.message == 6)
        {
            PhoneDisconnectedInfo info;
            info.connectionKind = step.kind;
            const CPhoneStateMachine::PhoneDisconnected message(info);
            machine.ProcessMessage(&message);
        }
        else
        {
            const CPhoneStateMachine::AgentExit message;
            machine.ProcessMessage(&message);
        }
        EXPECT_EQ(machine.GetCurrentState(), step.after) << step.message << " " << step.kind;
        // The flag must be true in the connected state and false in the disconnected one. In the
        // other states the right side reduces to the flag itself, so nothing is required of it
        // there.
        EXPECT_EQ(CPhoneStateMachine::s_bPhoneConnected,
                  step.after == StatePhoneConnectedID || (step.after != StatePhoneDisconnectedID &&
                                                          CPhoneStateMachine::s_bPhoneConnected));
    }
}

TEST_F(Phones, TheFactoryPicksTheFamilyFromTheModelTable)
{
    // Two rows share a pid, so the description has to decide: "corvana x1" contains x1 and gives
    // family 2, "corvana q730" gives 3. The star accepts any product. A known pid with an unknown
    // type gives no phone, just as an unlisted pid does.
    WriteRouting(R"(<device pid="0x2d5e" pdesc="x1" type="MASS_STORAGE_ONLY_MODE"/>
<device pid="0x2d5e" pdesc="q730" type="CORVA_COMPOSITE_MODE_FK" IPTuneling="YES please"/>
<device pid="0x2d60" pdesc="*" type="MTP_MODE" tov="yes"/>
<device pid="0x2d61" pdesc="z" type="NOTHING"/>)");
    struct Case
    {
        const char* pid;
        const char* product;
        int family; // -1: none
    };
    for (const Case& c :
         {Case{"0x2d5e", "corvana x1", 2}, Case{"0x2d5e", "corvana q730", 3},
          Case{"0x2d60", "anything", 6}, Case{"0x2d61", "z", -1}, Case{"0x9999", "x1", -1}})
    {
        // The factory hands over ownership, and null means that no family fits.
        std::unique_ptr<CPhone> phone(CPhoneFactory::CreatePhone(0, c.pid, c.product));
        EXPECT_EQ(phone ? phone->GetFamilyCode() : -1, c.family) << c.pid << " " << c.product;
        if (phone && c.family == 3)
        {
            // The attribute is "YES please" in the routing document, so the value need not be a
            // bare yes to switch the tunnel on.
            EXPECT_TRUE(phone->IsIpTunnel());
        }
    }
}

// Mass-storage arrivals within 58 s are one; the time between them is
// elapsed time, whatever the hour of the clock on the wall.
TEST_F(Phones, MassStorageArrivalsAreCountedApartByElapsedTime)
{
    WriteRouting(R"(<device pid="0x2d5e" pdesc="x1" type="MASS_STORAGE_ONLY_MODE"/>)");
    // The test reads the manager's decisions from the log, so every level is switched on, and Init
    // follows the write to take up the new level.
    ASSERT_TRUE(WriteSettingString("LOGSETTINGS", "LogLevel", "0xFFFFFFFF"));
    UtilityLog::Init();
    const auto start = std::chrono::steady_clock::now();
    auto now = start;
    PhoneManager manager;
    // The clock captures now by reference, so each assignment below moves the manager's time. The
    // variable is declared before the manager and therefore outlives it.
    manager.SetClock([&] { return now; });
    const auto log = [] { return platform::fs::ReadFileContent(HelperFiles::Log()).value_or(""); };
    const auto count = [&](const std::string& text)
    {
        std::size_t n = 0;
        const std::string all = log();
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
        {
            ++n;
        }
        return n;
    };
    manager.HandleInterfaceArrival(VYX_INTF_MSD, 0);
    now = start + std::chrono::seconds(30);
    manager.HandleInterfaceArrival(VYX_INTF_MSD, 0);
    // Must be counted before the next arrival: "DO NOT Ignore MSD" contains this text too and
    // would raise the count to 2.
    EXPECT_EQ(count("Ignore MSD"), 1u);
    // This is 3650 s after the first arrival and 3620 s after the second, well over 58 s. A
    // comparison of minutes and seconds alone would see 50 s or 20 s and wrongly ignore the
    // arrival.
    now = start + std::chrono::hours(1) + std::chrono::seconds(50);
    manager.HandleInterfaceArrival(VYX_INTF_MSD, 0);
    EXPECT_EQ(count("DO NOT Ignore MSD"), 1u);
    // A second phone is ignored while one is known.
    manager.HandleInterfaceArrival(VYX_INTF_MSD, 1);
    EXPECT_TRUE(manager.FindPhone(0));
    EXPECT_FALSE(manager.FindPhone(1));
    // The log level is process-wide, so it is put back and read again for the tests that follow.
    ASSERT_TRUE(WriteSettingString("LOGSETTINGS", "LogLevel", ""));
    UtilityLog::Init();
}

TEST(GlymElements, NamesCopiesAndArchives)
{
    CGlymElement imei(4, 9);
    // The same element number and length; only the third argument changes the name.
    CGlymElement scm(4, 9, true);
    EXPECT_EQ(imei.GetName(), "IMEI");
    EXPECT_EQ(scm.GetName(), "SCM ID");
    const BYTE bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // With 1 as the second argument SetData returns 0 and copies nothing: the first byte stays 0,
    // although bytes starts with 1. With 0 it accepts the data and returns 1.
    EXPECT_EQ(imei.SetData(bytes, 1, 9), 0);
    EXPECT_EQ(imei.GetBuffer()[0], 0);
    EXPECT_EQ(imei.SetData(bytes, 0, 9), 1);

    CGlymElement shorter(56, 4);
    shorter.SetAll(bytes, 4);
    CGlymArchive out;
    shorter.Serialize(out);
    CGlymElement longer(56, 8);
    // Filled with 3 to 10 first, so that leftovers would show: after the four archived bytes are
    // read, the rest must be zeros, not 7 to 10, and the length stays 8.
    longer.SetAll(bytes + 2, 8);
    CGlymArchive in(out.GetData());
    longer.Serialize(in);
    EXPECT_EQ(longer.GetLength(), 8);
    EXPECT_EQ(longer.CopyData(), (std::vector<BYTE>{1, 2, 3, 4, 0, 0, 0, 0}));
    // A new archive over the same data, read from its start: it was written by element 56, and
    // element 4 must refuse it by throwing.
    CGlymArchive wrong(out.GetData());
    EXPECT_THROW(imei.Serialize(wrong), CArchiveException);
}
} // namespace
