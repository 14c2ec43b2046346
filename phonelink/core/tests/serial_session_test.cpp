// The serial session and its scanning thread against pseudo-terminals that
// answer as a phone on a serial port would; the simulated device tree puts
// one tty below the maker's phone and one below another maker's device.

#include "phonelink/core/CoreIni.h"
#include "phonelink/core/Messages.h"
#include "phonelink/core/MsgDispatcher.h"
#include "phonelink/core/SerialScanner.h"
#include "phonelink/core/SerialSession.h"
#include "phonelink/core/Supervisor.h"
#include "platform/device/device_queries.h"
#include "platform/device/device_service.h"
#include "platform/device/identity.h"
#include "platform/device/simulated_backend.h"
#include "platform/msg/hidden_window.h"
#include "platform/msg/queue.h"
#include "platform/msg/windows.h"
#include "testing/device/phone_fixtures.h"
#include "testing/message_pump.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace dev = platform::device;
using namespace std::string_literals;

namespace
{
// The far end of a serial port: each request it recognises anywhere in
// what it has received is answered with its reply; anything else stays
// unanswered, as a port with no phone behind it.
class SerialPhone
{
public:
    // Run works on this very object through the captured pointer and the destructor closes both
    // descriptors, so a copy would close them a second time and share no thread.
    SerialPhone(const SerialPhone&) = delete;
    SerialPhone& operator=(const SerialPhone&) = delete;
    // When openpty fails the name stays empty, which UseTree asserts against before it builds a
    // tree. The thread starts in the body and not in the initializer list because m_stop,
    // m_readLock and m_received are declared after m_thread and have to exist before Run uses
    // them.
    SerialPhone()
    {
        char name[128] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0)
        {
            m_name = name;
        }
        m_thread = std::thread([this] { Run(); });
    }
    // The order matters: the flag ends Run within one 10 ms poll, the join waits for that, and
    // only then are the descriptors closed, so Run never polls or reads a descriptor that is gone.
    ~SerialPhone()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_master);
        ::close(m_slave);
    }
    // May be called while the port is being scanned; the lock keeps Run from walking the vector
    // while it grows. Requests are tried in the order in which they were added.
    void Answer(const std::string& request, const std::string& reply)
    {
        std::lock_guard hold(m_lock);
        m_answers.emplace_back(request, reply);
    }
    // Makes the phone vanish as far as the session can tell. Run goes on reading the port, so
    // Received still grows with each unanswered probe. Since Run holds the same lock while it
    // replies, no reply starts after this returns.
    void Silence()
    {
        std::lock_guard hold(m_lock);
        m_answers.clear();
    }
    const std::string& Name() const { return m_name; }
    // Every byte written to the port so far, also those not read yet.
    std::size_t Received()
    {
        // Held over both the ioctl and the sum, so that a read in Run cannot move bytes from one
        // count to the other in between. With 18 bytes written the result is 0 + 18 before Run
        // reads them and 18 + 0 afterwards.
        std::lock_guard hold(m_readLock);
        int pending = 0;
        ::ioctl(m_master, FIONREAD, &pending);
        return m_received + static_cast<std::size_t>(std::max(pending, 0));
    }

private:
    void Run()
    {
        // Kept across reads, because a request may arrive split over several chunks and is looked
        // for in all that was gathered.
        std::string pending;
        while (!m_stop)
        {
            pollfd p{m_master, POLLIN, 0};
            // The 10 ms limit is what lets the loop see m_stop when nothing arrives.
            if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN))
            {
                continue;
            }
            char chunk[256];
            ssize_t n = 0;
            {
                std::lock_guard hold(m_readLock);
                n = ::read(m_master, chunk, sizeof chunk);
                // A failed read gives -1, which would wrap to a huge number as a size_t; it counts
                // as zero bytes here.
                m_received += static_cast<std::size_t>(std::max<ssize_t>(n, 0));
            }
            if (n <= 0)
            {
                continue;
            }
            pending.append(chunk, static_cast<std::size_t>(n));
            // Taken only after the read, so Answer and Silence never wait for the port to deliver
            // something.
            std::lock_guard hold(m_lock);
            for (const auto& [request, reply] : m_answers)
            {
                const std::size_t at = pending.find(request);
                if (at != std::string::npos)
                {
                    // Drops the request together with whatever came before it, so it is answered
                    // once and leftovers of unanswered probes do not pile up. With "xxAT\r\n"
                    // pending and "AT\r\n" known, the match is at 2 and 2 + 4 = 6 bytes go.
                    pending.erase(0, at + request.size());
                    if (::write(m_master, reply.data(), reply.size()) < 0)
                    {
                        return;
                    }
                }
            }
            // Bounds the text when nothing is recognised. The last 512 bytes stay, far more than
            // the longest request used here (24 bytes), so one that has arrived only in part still
            // survives the cut.
            if (pending.size() > 512)
            {
                pending.erase(0, pending.size() - 512);
            }
        }
    }

    int m_master = -1;
    int m_slave = -1; // kept open, so the port never hangs up before it is opened
    std::string m_name;
    std::mutex m_lock;
    std::vector<std::pair<std::string, std::string>> m_answers;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_readLock;
    std::size_t m_received = 0;
};

// The s suffix is needed for the embedded zero bytes: built from a plain char pointer, the string
// would end before the first zero and hold 3 bytes in place of 18.
const std::string kTestCommand =
    "\xAA\xB0\x30\x00\x00\x0A\x00\x00\x00\x39\x00\x02\x00\x00\xFF\xFF\x02\x73"s;
// These 12 bytes serve both as a complete answer and as the start of longer ones that carry data
// after them, such as the model or the flash-mode reply.
const std::string kAcknowledged = "\xAA\xB1\x00\x00\x00\x00\x00\x00\xAA\xB2\x30\x00"s;
// The model request for element offset 0: 279 and the check 1 + 23 + 139.
const std::string kModelRequest =
    "\xAA\xB0\x30\x00\x00\x10\x00\x00\x00\x20\x00\x08\x00\x00\x01\x17\x00\x01\x00\x00\x00\x22\x00\xA3"s;
// Holds no zero byte, so a plain literal is enough here.
const std::string kBootCommand = "\x02RQHW\x03";

struct Reply
{
    std::string request;
    std::string reply;
};

// Builds the simulated tree with the two ports under separate vendor ids: e3a6 is the one that
// WriteIni lists in VYX.ini, 1a86 is not listed. The name is written without its leading "/dev/",
// so "/dev/pts/3" becomes "pts/3". A name shorter than those five characters would make substr
// throw, so it must not be empty.
std::string Tree(const SerialPhone& phone, const SerialPhone& other)
{
    return corvana::testing::RootHubFixture() +
           "[usb phone]\nparent = root\nvid = e3a6\npid = 2d5e\nport = 2\nserial = P1\n"
           "[interface phone.serial]\nparent = phone\nnumber = 2\nclass = 02-02-01\n"
           "[tty phone.tty]\nparent = phone.serial\nname = " +
           phone.Name().substr(5) +
           "\n[usb other]\nparent = root\nvid = 1a86\npid = 7523\nport = 3\nserial = O1\n"
           "[interface other.serial]\nparent = other\nnumber = 0\nclass = 02-02-01\n"
           "[tty other.tty]\nparent = other.serial\nname = " +
           other.Name().substr(5) + "\n";
}

// Looked up in SetUp and kept outside the fixture, because the window procedure is a plain
// function with no pointer to the running test.
UINT g_arrival = 0;
UINT g_removal = 0;
// Message, device id and interface kind, nested so that one std::make_pair comparison checks all
// three. Entries appear only while a test pumps its messages, and SetUp empties the list for the
// next test.
std::vector<std::pair<UINT, std::pair<WPARAM, LPARAM>>> g_received;

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == g_arrival || message == g_removal)
    {
        g_received.push_back({message, {wParam, lParam}});
        return 0;
    }
    return platform::msg::DefWindowProcW(window, message, wParam, lParam);
}

// Each test gets a scratch directory with its own VYX.ini, two pseudo-terminals and a device tree
// that names them. A test then makes a session for the maker's port and either drives detection
// itself or starts the scanner and waits for its effects.
class SerialSession : public ::testing::Test
{
protected:
    // The scratch root comes first, since the configuration directory, the INI file and the
    // simulated devices all live below it.
    void SetUp() override
    {
        m_root.emplace(true);
        SetConfigDirectory(CString(m_root->Root().string()));
        // One attempt per probe, with a second for the phone to answer even
        // on a loaded machine (an answered probe takes no longer than the
        // answer); the TI probes get no attempts.
        WriteIni("[SERIAL_CMDS]\nCMD_AT=115200,1000,1,0,0\nCMD_TC=115200,1000,1,0,0\n"
                 "CMD_PING=115200,100,0,0,0\nCMD_RQHW=115200,1000,1,0,0\n"
                 "CMD_SIG=115200,100,0,0,0\nCMD_ETM=115200,1000,1,0,0\n");
        UseTree();
        g_arrival = VYXMessageNumber(enumVYXMessage_SerDeviceArrival);
        g_removal = VYXMessageNumber(enumVYXMessage_SerDeviceRemoval);
        g_received.clear();
    }
    // The dispatcher goes before the window it was given, and only in tests that called
    // ListenForNotifications. The backend and the configuration directory are let go before the
    // root, because both point into it.
    void TearDown() override
    {
        if (m_window)
        {
            CVYXMsgDispatcher::DeleteInstance();
            platform::msg::DestroyWindow(m_window);
        }
        dev::SetBackend(nullptr);
        SetConfigDirectory(CString());
        m_root.reset();
    }
    // Replaces the whole file on each call, so a test that changes one setting has to write all it
    // needs. The vendor id is put in every time, as the maker's port is recognised by it. The
    // temporary stream closes at the end of the statement, so the text is on disk when this
    // returns.
    void WriteIni(const std::string& text)
    {
        std::ofstream(m_root->Root() / "VYX.ini") << "[VYX_VIDS]\nVID_0=vid_e3a6\n" << text;
    }
    // Has to be called again each time m_phone is replaced, because the tree carries the name of
    // the terminal and a new phone gets a new terminal.
    void UseTree()
    {
        ASSERT_FALSE(m_phone->Name().empty());
        std::string error;
        auto devices = dev::SimulatedBackend::FromText(Tree(*m_phone, m_other),
                                                       (m_root->Root() / "v").string(), &error);
        ASSERT_TRUE(devices) << error;
        dev::SetBackend(devices);
    }
    // The modem-class link of the maker's port, or of the other one.
    CString Link(bool maker)
    {
        const std::string tty = (maker ? *m_phone : m_other).Name().substr(5);
        for (const std::string& link : dev::PresentInterfaces(dev::kClassModem))
        {
            // The marks on both sides keep one terminal from passing for another: "#pts/1#" is not
            // found in a link that holds "#pts/12#".
            if (link.find("#" + tty + "#") != std::string::npos)
            {
                return CString(link);
            }
        }
        // No match gives an empty link, for which CreateSerialSession returns no session, so the
        // caller's assertion catches it.
        return CString();
    }
    void ListenForNotifications()
    {
        m_window = platform::msg::CreateHiddenWindow(RecordingProc);
        ASSERT_EQ(CVYXMsgDispatcher::Initialize(m_window), 0);
    }
    // A phone that answers the test command, scanned as device 7 until its
    // arrival is announced.
    void StartAnnouncedPhone(std::shared_ptr<CVYXSerialDeviceSession>& session)
    {
        // The window has to be known before scanning begins, or the arrival could be announced
        // with nobody to receive it. The ASSERT macros in here leave only this helper, which is
        // why callers wrap it in ASSERT_NO_FATAL_FAILURE, and they need a void function, which is
        // why the session comes back through a reference.
        ListenForNotifications();
        m_phone->Answer(kTestCommand, kAcknowledged);
        session = CreateSerialSession(Link(true));
        ASSERT_TRUE(session);
        // Set before the scanner starts, because the notifications carry this id and the tests
        // look for 7.
        session->SetDeviceId(7);
        ASSERT_EQ(session->ResumeScanning(TRUE, TRUE), 0);
        EXPECT_TRUE(session->IsScannerRunning());
        ASSERT_TRUE(PumpUntil([] { return Got(g_arrival, 7, VYX_INTF_TEST_COMMAND); }));
    }
    static void Drain() { corvana::testing::DrainMessages(); }
    static bool PumpUntil(const std::function<bool()>& done)
    {
        return corvana::testing::PumpMessagesUntil(done);
    }
    // Matches on all three values, and is true from the first match on; a test that cares about
    // repeats has to count for itself.
    static bool Got(UINT message, WPARAM deviceId, LPARAM kind)
    {
        return std::count(g_received.begin(), g_received.end(),
                          std::make_pair(message, std::make_pair(deviceId, kind))) > 0;
    }

    std::optional<corvana::testing::ScopedRoot> m_root;
    // Optional so that a test can replace the phone between cases with emplace; in_place builds it
    // where it stands, as the type can be neither copied nor moved.
    std::optional<SerialPhone> m_phone{std::in_place};
    SerialPhone m_other;
    HWND m_window = nullptr;
};

// Runs a single detection per case on the test's own thread, with no scanner. State and interface
// number go together: 3 with 30 for the test command, 1 with 20 for the accessory, 4 with 10 for
// the boot loader, and -1 for both when nothing was recognised.
TEST_F(SerialSession, EachAnswerGivesItsInterface)
{
    // Kept apart from the digits that follow it: written in one literal, "\x1E001E" would be read
    // as a single overlong hex escape.
    const std::string rshw = "\x02RSHW\x1E"s;
    struct Case
    {
        const char* what;
        std::vector<Reply> replies;
        int state;
        int number;
        const char* name;
        const char* product;
    };
    // Neighbouring cases differ in one detail that decides the result: byte 2 of the
    // acknowledgement (00 or 01), "GSM" or "LTE" in the model answer, chipset digits 001E or 0063,
    // and 16 digits or only 4 after the boot answer. The bare "AT+MODE=" is a prefix, so it
    // refuses whichever mode is asked for.
    const Case cases[] = {
        {"test command with a model",
         {{kTestCommand, kAcknowledged}, {kModelRequest, kAcknowledged + "V3x"s + '\0'}},
         3,
         30,
         "Corvana Test Command",
         "V3x"},
        {"test command without a model",
         {{kTestCommand, kAcknowledged}},
         3,
         30,
         "Corvana Test Command",
         "Corvana Device"},
        {"a test-command answer without the acknowledgement",
         {{kTestCommand, "\xAA\xB1\x01\x00\x00\x00\x00\x00\xAA\xB2\x30\x00"s}},
         -1,
         -1,
         "",
         ""},
        {"an accessory that takes no mode",
         {{"AT\r\n", "\r\nOK\r\n"}, {"AT+MODE=", "\r\nERROR\r\n"}},
         1,
         20,
         "Corvana Accessory",
         ""},
        {"a modem that names itself",
         {{"AT\r\n", "\r\nOK\r\n"},
          {"AT+MODE=0\r\n", "\r\nOK\r\n"},
          {"AT+MODE=2\r\n", "\r\nCorvana OK\r\n"},
          {"AT+CGMM\r\n", "\r\n+CGMM: \"GSM\",\"MODEL=X100\"\r\nOK\r\n"}},
         1,
         20,
         "Corvana Accessory",
         "X100"},
        {"a modem whose model is no phone's",
         {{"AT\r\n", "\r\nOK\r\n"},
          {"AT+MODE=0\r\n", "\r\nOK\r\n"},
          {"AT+MODE=2\r\n", "\r\nCorvana OK\r\n"},
          {"AT+CGMM\r\n", "\r\n+CGMM: \"LTE\",\"MODEL=X100\"\r\nOK\r\n"}},
         1,
         20,
         "Corvana Accessory",
         "Corvana Device"},
        {"a boot loader of a known chipset",
         {{kBootCommand, rshw + "001E000000000000"}},
         4,
         10,
         "Corvana Flash",
         "Flash Calypso+"},
        {"a boot loader of an unknown chipset",
         {{kBootCommand, rshw + "0063000000000000"}},
         -1,
         -1,
         "",
         ""},
        {"a boot answer cut short", {{kBootCommand, rshw + "001E"}}, -1, -1, "", ""},
        {"silence", {}, -1, -1, "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_phone.emplace(); // a fresh port per case, so no answer is left over
        // The new terminal may have another name, so the tree must be rebuilt before a link is
        // looked up.
        UseTree();
        for (const Reply& r : c.replies)
        {
            // All replies are in place before detection starts, since it probes at once.
            m_phone->Answer(r.request, r.reply);
        }
        auto session = CreateSerialSession(Link(true));
        ASSERT_TRUE(session);
        // With no scanner running, the test itself loads the baud rates, timeouts and tries the
        // probes work with.
        ASSERT_TRUE(session->ReadValuesFromINI());
        EXPECT_EQ(session->DetectPhoneNew(), c.state);
        EXPECT_EQ(session->GetDetectedInterface(), c.number);
        CInterface record;
        if (c.number == -1)
        {
            EXPECT_EQ(session->GetInterfaceCount(), 0);
        }
        else
        {
            // The detected interface number doubles as the handle under which the record is found.
            ASSERT_EQ(session->GetInterfaceByHandle(c.number, record), VYX_OK);
            EXPECT_STREQ(record.m_strName.GetString(), c.name);
            EXPECT_EQ(record.m_nKind, GetInterfaceKindByName(c.name));
            EXPECT_EQ(session->GetInterfaceCount(), 1);
        }
        // Checked for failed cases as well: without an interface the product string stays empty.
        EXPECT_STREQ(session->GetProductString().GetString(), c.product);
    }
}

// A link of an unlisted vendor and an empty link are both turned down when the session is made,
// before a port could be opened.
TEST_F(SerialSession, OnlyTheMakersPortsGetASession)
{
    EXPECT_FALSE(CreateSerialSession(Link(false)));
    EXPECT_FALSE(CreateSerialSession(CString()));
    auto session = CreateSerialSession(Link(true));
    ASSERT_TRUE(session);
    EXPECT_STREQ(session->GetPortName().GetString(), m_phone->Name().c_str());
    ASSERT_TRUE(session->ReadValuesFromINI());
    // The result does not matter, as this phone answers nothing; the probes sent are what the next
    // lines count. Bytes on the maker's port show that probing took place, which gives the zero on
    // the other port its meaning.
    session->DetectPhoneNew();
    EXPECT_GT(m_phone->Received(), 0u);
    EXPECT_EQ(m_other.Received(), 0u); // never opened, never probed
}

// A failed read is not final: it keeps what it found, reports false, and the next call goes to the
// file again. The first file lacks five of the six commands.
TEST_F(SerialSession, AMissingCommandIsReadAgainNextTime)
{
    WriteIni("[SERIAL_CMDS]\nCMD_AT=9600,100,1,0,0\n");
    auto session = CreateSerialSession(Link(true));
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->ReadValuesFromINI());
    EXPECT_EQ(session->GetCommand(enumSerialCmd_AT).dwBaud, 9600u);
    EXPECT_EQ(session->GetCommand(enumSerialCmd_TC).wRetries, 0);
    WriteIni("[SERIAL_CMDS]\nCMD_AT=9600,100,1,0,0\nCMD_TC=19200,250,4\nCMD_PING=1,2,3,4,5\n"
             "CMD_RQHW=1,2,3,4,5\nCMD_SIG=1,2,3,4,5\nCMD_ETM=57600,70,8,9,10\n");
    // True although CMD_TC is malformed, so the result tells that the entries were there and not
    // that each could be used. Of "19200,250,4" nothing is taken over, not even the baud rate.
    EXPECT_TRUE(session->ReadValuesFromINI());
    EXPECT_EQ(session->GetCommand(enumSerialCmd_TC).dwBaud, 0u); // three numbers: left as it was
    const VYXSerialCmdRecord& etm = session->GetCommand(enumSerialCmd_ETM);
    EXPECT_EQ(etm.dwBaud, 57600u);
    EXPECT_EQ(etm.wTimeoutMs, 70);
    EXPECT_EQ(etm.wRetries, 8);
}

TEST_F(SerialSession, ScanningAnnouncesTheArrivalAndTheRemoval)
{
    std::shared_ptr<CVYXSerialDeviceSession> session;
    ASSERT_NO_FATAL_FAILURE(StartAnnouncedPhone(session));
    EXPECT_TRUE(session->IsConnected());

    // The next complete round finds no phone, and that is what brings the removal.
    m_phone->Silence();
    ASSERT_TRUE(PumpUntil([] { return Got(g_removal, 7, VYX_INTF_TEST_COMMAND); }));
    EXPECT_FALSE(session->IsConnected());
    EXPECT_EQ(session->GetInterfaceCount(), 0);
    session->Stop(); // the phone has gone already: nothing more to take back

    // True means that the thread ended within the 30 seconds. From here on the test's pointer
    // should be the last owner, which the expired weak pointer below confirms.
    EXPECT_TRUE(session->EndScanning(30000));
    std::weak_ptr<CVYXSerialDeviceSession> left = session;
    session.reset();
    EXPECT_TRUE(left.expired());
    Drain(); // what was posted before the thread ended is in the queue by now
    // Exactly one of each: repeated successful rounds must not announce the phone again, nor may
    // Stop or the end of the session repeat the removal.
    for (UINT message : {g_arrival, g_removal})
    {
        EXPECT_EQ(std::count_if(g_received.begin(), g_received.end(),
                                [&](const auto& m) { return m.first == message; }),
                  1);
    }
}

// WaitForDevice gives 1 at once when it cannot wait, for want of a scanner or because of the state
// asked for, and 0 when the state was reached.
TEST_F(SerialSession, WaitingForAStateEndsWhenThePhoneIsSeen)
{
    auto session = CreateSerialSession(Link(true));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->WaitForDevice(3, 100), 1); // no scanner yet
    ASSERT_EQ(session->ResumeScanning(TRUE, TRUE), 0);
    EXPECT_EQ(session->WaitForDevice(2, 100), 1); // a state nobody waits for
    // Added only after scanning has started, so the wait has to notice a phone that turns up
    // later.
    m_phone->Answer(kTestCommand, kAcknowledged);
    EXPECT_EQ(session->WaitForDevice(3, 30000), 0);
    EXPECT_EQ(session->GetDetectState(), 3);
    EXPECT_TRUE(session->IsScannerRunning()); // back to scanning after the wait
    EXPECT_TRUE(session->EndScanning(30000));
}

// Suspensions are counted: two calls bring the count to 2, the first resume leaves 1 and scanning
// stays off, the second reaches 0 and it runs again.
TEST_F(SerialSession, SuspensionsNestAndStopTheProbes)
{
    auto session = CreateSerialSession(Link(true));
    ASSERT_TRUE(session);
    ASSERT_EQ(session->ResumeScanning(TRUE, TRUE), 0);
    ASSERT_EQ(session->SuspendScanning(FALSE), 0);
    EXPECT_FALSE(session->IsScannerRunning());
    EXPECT_EQ(session->SuspendScanning(FALSE), 0);
    EXPECT_EQ(session->ResumeScanning(FALSE, FALSE), 0); // one of two undone
    EXPECT_FALSE(session->IsScannerRunning());
    // A stable number only because the suspension has taken hold; were a round still going on, the
    // comparison after DetectPhoneNew could fail by chance.
    const std::size_t probed = m_phone->Received();
    EXPECT_EQ(session->DetectPhoneNew(), -1); // a suspended scanner's session probes nothing
    EXPECT_EQ(m_phone->Received(), probed);
    EXPECT_EQ(session->ResumeScanning(FALSE, FALSE), 0);
    EXPECT_TRUE(session->IsScannerRunning());
    m_phone->Answer(kTestCommand, kAcknowledged);
    EXPECT_EQ(session->WaitForDevice(3, 30000), 0);
    EXPECT_TRUE(session->EndScanning(30000));
}

// A round that was cut off proves nothing about the phone, so the last known state must outlive
// it: state 3, interface 30, connected, and no removal announced.
TEST_F(SerialSession, ASuspendDuringARoundKeepsThePhone)
{
    std::shared_ptr<CVYXSerialDeviceSession> session;
    ASSERT_NO_FATAL_FAILURE(StartAnnouncedPhone(session));
    // The next round's test command goes unanswered; the caller suspends
    // while the round waits for it, so the other probes never run.
    m_phone->Silence();
    const std::size_t sent = m_phone->Received();
    // More bytes than before show that a new round has sent its probe. It then waits up to the
    // 1000 ms given in CMD_TC, which leaves the test time to suspend in the middle.
    ASSERT_TRUE(PumpUntil([&] { return m_phone->Received() > sent; }));
    ASSERT_EQ(session->SuspendScanning(FALSE), 0);
    EXPECT_EQ(session->GetDetectState(), 3);
    EXPECT_EQ(session->GetDetectedInterface(), 30);
    EXPECT_TRUE(session->IsConnected());
    // Lets a removal that was posted by mistake reach g_received, without which its absence would
    // prove nothing.
    Drain();
    EXPECT_FALSE(Got(g_removal, 7, VYX_INTF_TEST_COMMAND));
    EXPECT_TRUE(session->EndScanning(30000));
}

// Sending needs a detected test-command interface (1 without it). The result is 0 when the phone
// comes back as a boot loader, state 4, and 173 when it refuses or stays silent, with state 3
// kept.
TEST_F(SerialSession, AFlashCommandBringsThePhoneBackInFlashMode)
{
    const std::string flashMode =
        "\xAA\xB0\x30\x00\x00\x08\x00\x29\x00\x0D\x00\x00\x00\x00\x00\x6E"s;
    // 12 + 10 bytes. The refusal below is just as long but has zeros in the last ten, so the
    // content decides and not the length.
    const std::string switched = kAcknowledged + "\x00\x08\x80\x29\x60\x0D\x00\x00\x00\x00"s;
    struct Case
    {
        const char* what;
        std::string answer; // to the flash-mode frame; "" stays silent
        int result;
        int state;
    };
    for (const Case& c : {Case{"the phone switches", switched, 0, 4},
                          Case{"the phone refuses", kAcknowledged + std::string(10, '\0'), 173, 3},
                          Case{"the phone stays silent", "", 173, 3}})
    {
        SCOPED_TRACE(c.what);
        m_phone.emplace();
        UseTree();
        auto session = CreateSerialSession(Link(true));
        ASSERT_TRUE(session);
        EXPECT_EQ(session->SendFlashCommand(), 1); // no test-command interface yet
        m_phone->Answer(kTestCommand, kAcknowledged);
        if (!c.answer.empty())
        {
            m_phone->Answer(flashMode, c.answer);
        }
        // In flash mode the phone answers the boot command only.
        m_phone->Answer(kBootCommand, "\x02RSHW\x1E"s + "001E000000000000");
        ASSERT_EQ(session->ResumeScanning(TRUE, TRUE), 0);
        // The boot reply is registered too, yet state 3 is expected first, since a round begins
        // with the test command.
        ASSERT_EQ(session->WaitForDevice(3, 30000), 0);
        ASSERT_EQ(session->SuspendScanning(FALSE), 0); // the caller has the port
        EXPECT_EQ(session->SendFlashCommand(), c.result);
        EXPECT_EQ(session->GetDetectState(), c.state);
        EXPECT_FALSE(session->IsScannerRunning()); // suspended again for the caller
        if (c.result == 0)
        {
            EXPECT_EQ(session->GetDetectedInterface(), 10);
            EXPECT_STREQ(session->GetProductString().GetString(), "Flash Calypso+");
        }
        EXPECT_TRUE(session->EndScanning(30000));
    }
}

// Ending the scan gives up after its time limit and must not pull the session away from a thread
// still using it; the thread's own reference keeps it alive until the probe is over.
TEST_F(SerialSession, AThreadThatDoesNotStopIsLeftWithItsSession)
{
    // One test-command attempt that waits five seconds for an answer.
    WriteIni("[SERIAL_CMDS]\nCMD_AT=115200,300,0,0,0\nCMD_TC=115200,5000,1,0,0\n"
             "CMD_PING=115200,100,0,0,0\nCMD_RQHW=115200,300,0,0,0\n"
             "CMD_SIG=115200,100,0,0,0\nCMD_ETM=115200,300,1,0,0\n");
    auto session = CreateSerialSession(Link(true));
    ASSERT_TRUE(session);
    ASSERT_EQ(session->ResumeScanning(TRUE, TRUE), 0);
    // Once all 18 bytes of the command are out, the thread is in its five-second wait, which the
    // 100 ms given to EndScanning cannot outlast.
    ASSERT_TRUE(PumpUntil([this] { return m_phone->Received() >= kTestCommand.size(); }));
    EXPECT_FALSE(session->EndScanning(100));
    std::weak_ptr<CVYXSerialDeviceSession> left = session;
    session.reset();
    EXPECT_FALSE(left.expired()); // the thread still reads from it
    EXPECT_TRUE(PumpUntil([&] { return left.expired(); }));
}

// The scanner must also heed the supervisor's general request to end, since here nobody is left
// who could call EndScanning. The weak pointer expires when the thread gives up the last
// reference.
TEST_F(SerialSession, UninitialisationEndsTheScanningThread)
{
    ASSERT_EQ(CVYXSupervisor::CreateInstance(), 0);
    auto session = CreateSerialSession(Link(true));
    ASSERT_TRUE(session);
    ASSERT_EQ(session->ResumeScanning(TRUE, TRUE), 0);
    std::weak_ptr<CVYXSerialDeviceSession> left = session;
    session.reset(); // only the thread holds it now
    EXPECT_FALSE(left.expired());
    EXPECT_EQ(CVYXSupervisor::GetInstance()->RequestVYXThreadTerminate(), 0);
    EXPECT_TRUE(PumpUntil([&] { return left.expired(); }));
    EXPECT_EQ(CVYXSupervisor::UnInitialize(), 0);
}

// Values below the floor are raised to it (200 to 1000, 500 to 30000), larger ones are kept, and a
// missing entry gives the floor itself.
TEST_F(SerialSession, ScanSettingsHaveTheirFloors)
{
    struct Case
    {
        const char* settings;
        DWORD interval;
        DWORD wait;
    };
    for (const Case& c :
         {Case{"", 1000, 30000}, Case{"ScanInterval=200\nScanWaitTimeout=500\n", 1000, 30000},
          Case{"ScanInterval=2500\nScanWaitTimeout=45000\n", 2500, 45000}})
    {
        SCOPED_TRACE(c.settings);
        WriteIni("[SERIAL_CFG]\n"s + c.settings);
        auto session = CreateSerialSession(Link(true));
        ASSERT_TRUE(session);
        // Works on a plain pointer to the session, so the session is declared first and outlives
        // it.
        CVYXSerialScanner scanner(session.get());
        EXPECT_TRUE(scanner.Suspend()); // no thread: nothing to wait for
        EXPECT_EQ(scanner.GetScanInterval(), c.interval);
        EXPECT_EQ(scanner.GetScanWaitTimeout(), c.wait);
    }
}

// The last byte is left out of the search, so a match there counts as none and moves nothing. In
// "ab\x02cd" the cursor goes to offset 2 and the length from 5 to 3; with "abc\x02" both stay as
// they were. An empty text checks that a length of 0 does not wrap.
TEST(SerialSessionBytes, SkipToByteMovesOnlyToAByteBeforeTheLast)
{
    corvana::testing::ScopedRoot root;
    struct Case
    {
        std::string text;
        char value;
        bool found;
        unsigned offset;
    };
    // The literals are split because c, d, a and b are hex digits and would otherwise become part
    // of the \x02 escape.
    for (const Case& c : {Case{"ab\x02"
                               "cd",
                               '\x02', true, 2},
                          Case{"\x02"
                               "abc",
                               '\x02', true, 0},
                          Case{"abc\x02", '\x02', false, 0}, Case{"abcd", '\x02', false, 0},
                          Case{"", '\x02', false, 0}})
    {
        SCOPED_TRACE(c.text);
        // A copy the cursor can point into, as it is a pointer to writable characters and the case
        // is const.
        std::string text = c.text;
        char* cursor = text.data();
        unsigned length = static_cast<unsigned>(text.size());
        EXPECT_EQ(CVYXSerialDeviceSession::SkipToByte(&cursor, &length, c.value), c.found);
        EXPECT_EQ(cursor, text.data() + c.offset);
        EXPECT_EQ(length, text.size() - c.offset);
    }
}
} // namespace
