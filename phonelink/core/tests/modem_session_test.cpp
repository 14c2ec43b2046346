// The modem sessions against a pseudo-terminal that the test answers as a
// phone's modem would; the simulated device tree puts its tty below the
// phone's modem interface.

#include "phonelink/core/CoreIni.h"
#include "phonelink/core/DeviceEvent.h"
#include "phonelink/core/SerialArrivals.h"
#include "phonelink/core/USBConfigMgr.h"
#include "phonelink/core/USBModemSession.h"
#include "phonelink/core/USBUtilities.h"
#include "platform/device/device_queries.h"
#include "platform/device/device_service.h"
#include "platform/device/identity.h"
#include "platform/device/simulated_backend.h"
#include "testing/device/fake_modem.h"
#include "testing/device/phone_fixtures.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

namespace dev = platform::device;
using corvana::testing::FakeModem;

namespace
{
// The reply goes out for a line that contains "AT" anywhere. Other input gets an empty string,
// which counts as silence, so stray bytes on the port are not answered.
std::string Replying(const std::string& line, const char* reply)
{
    return line.find("AT") != std::string::npos ? std::string(reply) : std::string();
}

// A phone whose modem interface has the fake modem's tty below it.
std::string TreeWithPort(const FakeModem& modem)
{
    // The tty entry wants the name without its first five characters, the length of "/dev/":
    // "/dev/pts/4" becomes "pts/4". substr throws on a name shorter than that, so callers check
    // first that the fake modem got a port.
    return corvana::testing::RootHubFixture() +
           "[usb phone]\nparent = root\nvid = e3a6\npid = 2d5e\nport = 2\nserial = P1\n"
           "[interface phone.modem]\nparent = phone\nnumber = 2\nclass = 02-02-01\n"
           "[interface phone.data]\nparent = phone\nnumber = 3\nclass = 0a-00-00\n"
           "[tty phone.tty]\nparent = phone.modem\nname = " +
           modem.Name().substr(5) + "\n";
}

// Gives a test one phone with one modem tty, and m_path as the interface path under which the
// device queries list it. The modem has a port from the start but gives no answers until the test
// calls Start with its own reply function.
class ModemSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The root has to exist before the configuration directory, the ini file and the simulated
        // tree are placed in it.
        m_root.emplace(true);
        SetConfigDirectory(CString(m_root->Root().string()));
        // Short waits: two probes 10 ms apart, reads that give up after 300 ms.
        std::ofstream(m_root->Root() / "VYX.ini")
            << "[MODEM_PARAMS]\nMODEM_CREATE_RETRY=2\nMODEM_WAIT=10\n"
               "[PID_SETTINGS]\npid_default=50,0,300\n";
        // An empty name means that no pseudo-terminal could be had; TreeWithPort would throw on
        // it.
        ASSERT_FALSE(m_modem.Name().empty());
        std::string error;
        auto devices = dev::SimulatedBackend::FromText(TreeWithPort(m_modem),
                                                       (m_root->Root() / "v").string(), &error);
        ASSERT_TRUE(devices) << error;
        dev::SetBackend(devices);
        // The tree has two USB interfaces but a single tty below them, so exactly one path of the
        // modem class is expected.
        const auto paths = dev::PresentInterfaces(dev::kClassModem);
        ASSERT_EQ(paths.size(), 1u);
        m_path = paths.front();
    }
    void TearDown() override
    {
        // The modem stops before the tree that names its port is taken away. The root goes last,
        // once the configuration directory no longer points into it.
        m_modem.Stop();
        dev::SetBackend(nullptr);
        SetConfigDirectory(CString());
        m_root.reset();
    }

    std::optional<corvana::testing::ScopedRoot> m_root;
    FakeModem m_modem;
    std::string m_path;
};

// A silent modem and one that answers with an error are judged alike: both are not valid. The
// verdict is asked for by interface name and by handle, and the two must agree.
TEST_F(ModemSession, TheModemIsValidOnlyWhenItAnswersOk)
{
    struct Case
    {
        const char* reply; // "" stays silent
        bool valid;
    };
    for (const Case& c :
         {Case{"AT\r\r\nOK\r\n", true}, Case{"AT\r\r\nERROR\r\n", false}, Case{"", false}})
    {
        SCOPED_TRACE(c.reply);
        FakeModem modem; // a fresh port per case, so no answer is left over
        ASSERT_FALSE(modem.Name().empty());
        std::string error;
        // Replaces the tree of SetUp by one that names this case's port, so the path queried next
        // leads to the local modem and not to m_modem.
        dev::SetBackend(dev::SimulatedBackend::FromText(TreeWithPort(modem),
                                                        (m_root->Root() / "v").string(), &error));
        const std::string path = dev::PresentInterfaces(dev::kClassModem).front();
        // Copied to a local so that the lambda can capture the pointer by value.
        const char* reply = c.reply;
        modem.Start([reply](const std::string& line) { return Replying(line, reply); });

        CVYXUSBMDMSession session;
        ASSERT_EQ(session.AddInterface(path.c_str(), "Corvana Communication Interface"),
                  VYX_INTF_MODEM);
        EXPECT_EQ(session.IsModemValid("Corvana Communication Interface"), c.valid);
        const int handle = session.FindHandleByName("Corvana Communication Interface");
        EXPECT_EQ(session.TestModem(handle) != 0, c.valid);
        // Counted after both calls, so the check holds however many probes the verdict took. In
        // the silent case this shows that a negative verdict is remembered as well.
        const int probes = modem.Lines();
        // Probed once: the answer stays, no further AT goes out.
        EXPECT_EQ(session.TestModem(handle) != 0, c.valid);
        EXPECT_EQ(modem.Lines(), probes);
    }
}

// A handle that belongs to no interface must neither send a line nor store a verdict. If the
// failed call were remembered as "not valid", the later call with the real handle would return
// false without probing.
TEST_F(ModemSession, AnUnknownHandleIsNotTestedAndLeavesTheModemToBeProbed)
{
    m_modem.Start([](const std::string& line) { return Replying(line, "OK\r\n"); });
    CVYXUSBMDMSession session;
    ASSERT_EQ(session.AddInterface(m_path.c_str(), "Corvana Communication Interface"),
              VYX_INTF_MODEM);
    EXPECT_FALSE(session.TestModem(12345));
    EXPECT_EQ(m_modem.Lines(), 0);
    EXPECT_TRUE(session.TestModem(session.FindHandleByKind(VYX_INTF_MODEM)));
    EXPECT_EQ(session.IsModemValid("No Such Interface"), false);
}

TEST_F(ModemSession, DiagModeIsActivatedOnlyWithoutAnErrorAndRecognisedByItsStatusByte)
{
    // Atomic because the test changes it while the modem's reply function may be reading it.
    std::atomic<bool> refuse{true};
    m_modem.Start(
        [&](const std::string& line) -> std::string
        {
            // Tested before the plain "AT" below, which this command contains too; in the other
            // order the refusal would never be sent.
            if (line.find("AT$QCDMG") != std::string::npos)
            {
                return refuse ? "Error\r\n" : "OK\r\n";
            }
            if (line.find("AT") != std::string::npos)
            {
                return "OK\r\n";
            }
            // The length 3 is given because the second byte is zero: built from a plain C string,
            // the answer would end after its first byte.
            return line == "\x0C\x14\x3A\x7E" ? std::string("\x13\x00\x7E", 3) : std::string();
        });
    CVYXUSBMDMSession session;
    ASSERT_EQ(session.AddInterface(m_path.c_str(), "QC Interface"), VYX_INTF_DIAG);
    // The first two calls fail because no interface has that name, the third because the modem
    // answers "Error".
    EXPECT_FALSE(session.ActiveDiagMode(""));
    EXPECT_FALSE(session.ActiveDiagMode("Other"));
    EXPECT_FALSE(session.ActiveDiagMode("QC Interface"));
    // The same session may try again after a refusal: the failed activation is not kept, unlike
    // the verdict of TestModem.
    refuse = false;
    EXPECT_TRUE(session.ActiveDiagMode("QC Interface"));
    EXPECT_TRUE(session.IsInDiagMode("QC Interface"));
    EXPECT_FALSE(session.IsInDiagMode(""));
}

TEST_F(ModemSession, PortsAreNamedAndKindedByTheSessionTypeAndClosedWithTheirInterface)
{
    // This modem answers nothing, so the kind and the name checked below cannot depend on a reply.
    m_modem.Start([](const std::string&) { return std::string(); });
    CVYXUSBMDMSession session;
    VYXDeviceSessionInfo info;
    info.nSessionType = enumSessionType_QCModem;
    info.wDeviceId = 3;
    // The session type has to be set before the interface is added, since it takes part in naming
    // the port: for this type "Corvana AT Port Interface" is recorded as "Corvana AT Comm
    // Interface".
    session.Initialize(info);
    ASSERT_EQ(session.AddInterface(m_path.c_str(), "Corvana AT Port Interface"), VYX_INTF_AT);
    CInterface record;
    ASSERT_EQ(session.GetInterfaceByPath(CString(m_path.c_str()), record), VYX_OK);
    EXPECT_EQ(record.m_strName, "Corvana AT Comm Interface");
    EXPECT_EQ(record.m_descriptor[0], 2); // the number of the USB interface the tty hangs on
    // The tree gives this interface "class = 02-02-01", and its 02 has to turn up in the record.
    EXPECT_EQ(record.m_descriptor[3], 0x02);
    // The same path again gives the held kind and opens nothing more.
    EXPECT_EQ(session.AddInterface(m_path.c_str(), "Corvana AT Port Interface"), VYX_INTF_AT);
    EXPECT_EQ(session.GetInterfaceCount(), 1);

    // Kept from the record because the session drops the interface in the next step. The check
    // that it is not negative matters: fcntl gives -1 for a bad descriptor as well, which would
    // look like a closed port.
    const int fd = record.m_hHandle;
    ASSERT_GE(fd, 0);
    int kind = 0;
    EXPECT_EQ(session.RemoveInterface(CString(m_path.c_str()), &kind), VYX_INTF_AT);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1); // the port was closed

    // A path without a serial device behind it adds nothing, after the retries.
    info.strDevicePath = "\\\\?\\usb#vid_e3a6&pid_2d5e&mi_03#p1&0003#{2c7089aa-2e0e-11d1-"
                         "b114-00c04fc2aae4}";
    info.strInterface = "Corvana Communication Interface";
    // mi_03 is the phone's data interface, which has no tty in the tree. With the ini file of
    // SetUp the call gives up after two tries 10 ms apart and returns 0 instead of a kind.
    EXPECT_EQ(session.AddInterfaceWithRetry(info), 0);
}

// With 1000 tries 60000 ms apart, running through them all would take about 60000 seconds, more
// than 16 hours. The file written here replaces the short waits of SetUp and is closed at the end
// of its statement, before the session is made.
TEST_F(ModemSession, ASetStopEventEndsTheRetriesOfAModemThatNeverComesUp)
{
    // Retries that would take hours: only the stop event lets this return.
    std::ofstream(m_root->Root() / "VYX.ini")
        << "[MODEM_PARAMS]\nMODEM_CREATE_RETRY=1000\nMODEM_WAIT=60000\n";
    CVYXUSBMDMSession session;
    VYXDeviceSessionInfo info;
    info.strDevicePath = "\\\\?\\usb#vid_e3a6&pid_2d5e&mi_03#p1&0003#{2c7089aa-2e0e-11d1-"
                         "b114-00c04fc2aae4}";
    info.strInterface = "Corvana Communication Interface";
    // The event is set before the call starts, so no second thread is needed to signal it.
    CVYXEvent stop(true, true);
    EXPECT_EQ(session.AddInterfaceWithRetry(info, &stop), 0);
}

// This session reports the modem kind at once but holds no port, so the lookup by name gives -1.
// Of the two modes, 0x10000003 succeeds without a line to the modem, while 0x10000000 sends one.
TEST_F(ModemSession, TheSwitchingModemOpensNoPortUntilItSwitches)
{
    m_modem.Start([](const std::string& line) { return Replying(line, "OK\r\n"); });
    CVYXUSBZVMDMSession session;
    EXPECT_EQ(session.AddInterface(m_path.c_str(), "ignored"), VYX_INTF_MODEM);
    EXPECT_EQ(session.FindHandleByName("VRNA Commerical Modem"), -1);
    EXPECT_TRUE(session.SwitchMode(0x10000003, m_path.c_str()));
    EXPECT_EQ(m_modem.Lines(), 0);
    // The port stays after AT+MODE=8: the switch did not happen.
    EXPECT_FALSE(session.SwitchMode(0x10000000, m_path.c_str()));
    EXPECT_EQ(m_modem.Lines(), 1);
}
} // namespace

namespace
{
TEST_F(ModemSession, AnATModeSwitchSendsTheModeAndFailsOnTheModemsError)
{
    // Guards the list of lines, which the modem's reply function fills while the test reads it.
    std::mutex lock;
    std::vector<std::string> lines;
    std::atomic<bool> refuse{false};
    m_modem.Start(
        [&](const std::string& line)
        {
            std::lock_guard hold(lock);
            lines.push_back(line);
            // Only the mode command is refused; other lines still get OK, so the failure below
            // comes from the switch itself.
            return std::string(refuse && line.find("MODE") != std::string::npos ? "error\r\n"
                                                                                : "OK\r\n");
        });
    CVYXUSBMDMSession session;
    ASSERT_EQ(session.AddInterface(m_path.c_str(), "Corvana Communication Interface"),
              VYX_INTF_MODEM);
    CVYXUSBConfigMgr* switcher = CVYXUSBConfigMgr::GetInstance();
    // Kind VYX_INTF_MODEM sends the command through the modem port added above.
    EXPECT_EQ(switcher->SwitchUSBConfig(14, &session, VYX_INTF_MODEM), 0);
    {
        // The lock is held just for these checks. If it were kept over the next switch, the reply
        // function would wait for it and the modem could not answer.
        std::lock_guard hold(lock);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "AT+MODE=24\r"); // 14 goes as 24
    }
    refuse = true;
    // An error from the modem and a missing port of the wanted kind give the same code, 173.
    EXPECT_EQ(switcher->SwitchUSBConfig(8, &session, 0), 173);
    EXPECT_EQ(switcher->SwitchUSBConfig(8, &session, VYX_INTF_AT), 173); // no AT port
    // After the failed switches the session must not be left waiting for the phone to come back.
    EXPECT_FALSE(session.IsTransitionPending());
    m_modem.Stop(); // its answers use the lines above
}
} // namespace

namespace
{
// A phone whose modem interface has two ttys; the second follows the first.
class SwitchingModems : public ::testing::Test
{
protected:
    // The two ttys exist in the tree alone, with no fake modem behind them. That is enough here
    // because the tests ask about paths and settings and exchange no data with a port.
    void SetUp() override
    {
        m_root.emplace(true);
        SetConfigDirectory(CString(m_root->Root().string()));
        const std::string tree =
            corvana::testing::RootHubFixture() +
            "[usb phone]\nparent = root\nvid = e3a6\npid = 640a\nport = 2\nserial = P1\n"
            "[interface phone.modem]\nparent = phone\nnumber = 2\nclass = 02-02-01\n"
            "[interface phone.data]\nparent = phone\nnumber = 3\nclass = 0a-00-00\n"
            "[tty phone.first]\nparent = phone.modem\nname = ttyACM7\n"
            "[tty phone.second]\nparent = phone.modem\nname = ttyACM8\n";
        std::string error;
        auto devices =
            dev::SimulatedBackend::FromText(tree, (m_root->Root() / "v").string(), &error);
        ASSERT_TRUE(devices) << error;
        dev::SetBackend(devices);
        m_paths = dev::PresentInterfaces(dev::kClassModem);
        ASSERT_EQ(m_paths.size(), 2u);
        // Sorted so that index 0 is ttyACM7 and index 1 is ttyACM8, whatever order the query
        // returns; the case tables pick a tty by this index.
        std::sort(m_paths.begin(), m_paths.end());
    }
    void TearDown() override
    {
        dev::SetBackend(nullptr);
        SetConfigDirectory(CString());
        m_root.reset();
    }

    // Builds an arrival with the path in lower case and the class as the caller wrote it, so the
    // code under test gets the two in different letter case.
    VYXDeviceEvent Arrival(const std::string& path, const char* interfaceClass)
    {
        VYXDeviceEvent event;
        event.dwEvent = kDeviceArrival;
        event.dwDeviceType = kDeviceTypeInterface;
        event.strName = CString(path);
        event.strName.MakeLower();
        event.strClass = interfaceClass;
        return event;
    }

    std::optional<corvana::testing::ScopedRoot> m_root;
    std::vector<std::string> m_paths; // ttyACM7's, then ttyACM8's
};

TEST_F(SwitchingModems, TheSiblingServicesSayWhetherAModemIsBehindASwitchingDriver)
{
    constexpr const char* kModem = "{2C7089AA-2E0E-11D1-B114-00C04FC2AAE4}";
    struct Case
    {
        const char* ini;
        int tty;
        const char* interfaceClass;
        DWORD event;
        int type;
    };
    // Rows three and four differ only in the tty: with "modem" as the sibling, ttyACM7 has another
    // modem after it and gives 3, while ttyACM8 is the last and gives 2. A missing sibling,
    // another service or a removal gives 0. The last row gives 1 from its interface class alone,
    // with no settings.
    const Case cases[] = {
        {"", 0, kModem, kDeviceArrival, 0},
        {"Service=usbccgp\nSiblingService=switcher\n", 0, kModem, kDeviceArrival, 2},
        {"Service=usbccgp\nSiblingService=modem\n", 0, kModem, kDeviceArrival, 3},
        {"Service=usbccgp\nSiblingService=modem\n", 1, kModem, kDeviceArrival, 2},
        {"Service=usbccgp\n", 0, kModem, kDeviceArrival, 0},
        {"Service=nosuch\nSiblingService=modem\n", 0, kModem, kDeviceArrival, 0},
        {"Service=usbccgp\nSiblingService=modem\n", 0, kModem, kDeviceRemoval, 0},
        {"", 0, "{43102F77-BCF2-402F-BA62-C67A669656BC}", kDeviceArrival, 1},
    };
    for (const Case& c : cases)
    {
        // Opening the file again empties it, so no key of the row before is left; the first row
        // leaves a section without keys.
        std::ofstream(m_root->Root() / "VYX.ini") << "[SOLVANE]\n" << c.ini;
        VYXDeviceEvent event = Arrival(m_paths[c.tty], c.interfaceClass);
        // Arrival fills in an arrival, which the removal row has to overwrite.
        event.dwEvent = c.event;
        EXPECT_EQ(DeviceChange::GetSiblingServiceType(&event), c.type) << c.ini << c.tty;
    }
    EXPECT_EQ(DeviceChange::GetSiblingServiceType(nullptr), 0);
}

// The type is passed by reference, both as input and as result. Types 1 and 2 are taken for a path
// of product 640a and type 3 is not; all three come back unchanged.
TEST_F(SwitchingModems, OnlyAModemOfTheSwitchingProductOrWithoutItsSiblingIsTaken)
{
    std::ofstream(m_root->Root() / "VYX.ini") << "[VYX_VIDS]\nVID_0=vid_e3a6\n";
    struct Case
    {
        int type;
        bool taken;
        int typeAfter;
    };
    const Case cases[] = {{1, true, 1}, {2, true, 2}, {3, false, 3}};
    for (const Case& c : cases)
    {
        // A copy, since the table is constant and the call may write to its argument.
        int type = c.type;
        EXPECT_EQ(DeviceChange::IsZVArrival(CString(m_paths[0]), type), c.taken) << c.type;
        EXPECT_EQ(type, c.typeAfter) << c.type;
    }
    // Type 1 also needs the product and a modem node.
    int type = 1;
    // This path has product 2d5e instead of 640a. Here the refusal also resets the type from 1 to
    // 0, while the refusal of type 3 above left it as it was.
    EXPECT_FALSE(DeviceChange::IsZVArrival(CString("\\\\?\\usb#vid_e3a6&pid_2d5e#p1#{x}"), type));
    EXPECT_EQ(type, 0);
    CString description;
    CString name;
    EXPECT_EQ(CVYXUSBUtilities::ValidateForHCModems(CString(m_paths[0]), &description, &name),
              VYX_OK);
}
} // namespace
