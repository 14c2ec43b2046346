// The exports over a phone's modem ports and its ADB interface.

#include "phonelink/core/tests/exports_fixture.h"
#include "testing/device/fake_modem.h"

namespace vyx_exports
{
// A phone's modem port and a modem of another maker, both ttys that fake
// modems answer.
class VYXModemExports : public VYXExports
{
protected:
    // Built on demand because the tty names are known only once the fake modems exist; substr(5)
    // drops as many characters as "/dev/" has. Both devices carry the same interface classes,
    // 02-02-01 and 0a-00-00, so what sets the other maker's modem apart is its vendor id, 1234,
    // which is not in VYX.ini.
    std::string Tree()
    {
        return corvana::testing::RootHubFixture() +
               "[usb phone]\nparent = root\nvid = e3a6\npid = 2d5e\nport = 2\nserial = P1\n"
               "[interface phone.modem]\nparent = phone\nnumber = 2\nclass = 02-02-01\n"
               "[interface phone.data]\nparent = phone\nnumber = 3\nclass = 0a-00-00\n"
               "[tty phone.tty]\nparent = phone.modem\nname = " +
               m_phone.Name().substr(5) +
               "\n"
               "[usb other]\nparent = root\nvid = 1234\npid = 0001\nport = 3\nserial = com7\n"
               "[interface other.modem]\nparent = other\nnumber = 0\nclass = 02-02-01\n"
               "[interface other.data]\nparent = other\nnumber = 1\nclass = 0a-00-00\n"
               "[tty other.tty]\nparent = other.modem\nname = " +
               m_other.Name().substr(5) + "\n";
    }

    corvana::testing::FakeModem m_phone;
    corvana::testing::FakeModem m_other;
};

TEST_F(VYXModemExports, TheMakersModemBecomesASessionAndAnotherMakersPortIsNeverTouched)
{
    // Appended, so that the vendor list SetUp wrote stays in force.
    std::ofstream(m_root->ProgramFolder() / "VYX.ini", std::ios::app)
        << "[MODEM_PARAMS]\nMODEM_CREATE_RETRY=2\nMODEM_WAIT=10";
    std::atomic<int> commands{0};
    m_phone.Start(
        [&](const std::string&)
        {
            ++commands;
            return std::string("OK\r\n");
        });
    // This modem would answer too, so its silence at the end shows that it was never asked, not
    // that it failed to reply.
    m_other.Start([](const std::string&) { return std::string("OK\r\n"); });
    const std::string tree = Tree();
    UseDevices(tree);
    HWND client = ClientWindow();
    ASSERT_EQ(StartUp(client), 0);
    ASSERT_TRUE(PumpUntil([&] { return Got(u"WM_VYX_MDMDEVICE_ARRIVAL", 0, 17); }));
    EXPECT_EQ(Devices(), std::vector<WORD>{0});

    int handle = -1;
    ASSERT_EQ(VYX(VYXFindInterfaceHandle)(0, "Corvana Communication Interface", &handle), 0);
    // The four characters of "ATI\r", without the terminating zero.
    DWORD length = 4;
    EXPECT_EQ(VYX(VYXWriteData)(0, handle, 2, "ATI\r", &length, 1000), 0);
    EXPECT_TRUE(PumpUntil([&] { return commands == 2; })); // the probe, then the command
    BYTE answer[16] = {};
    // Goes in as the room in the buffer, 16, and comes back as the number of bytes read, 4 for
    // "OK\r\n"; the string below is built from that count.
    length = sizeof answer;
    ASSERT_EQ(VYX(VYXReadData)(0, handle, 2, answer, &length, 1000), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), length), "OK\r\n");

    // The arrival had a message of its own for modems, but the removal is awaited under the
    // general device message, with the same id and kind.
    m_devices->Remove("phone");
    ASSERT_TRUE(PumpUntil([&] { return Got(u"WM_VYX_DEVICE_REMOVAL", 0, 17); }));
    EXPECT_TRUE(Devices().empty());
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
    // Counted after the shutdown, so a line sent while the library closes would show up as well.
    EXPECT_EQ(m_other.Lines(), 0);
}

// The phone's modem behind its switching driver: a session of its own that
// opens no port, and the switch to the test-command configuration when the
// switch mode asks for one.
TEST_F(VYXModemExports, AModemBehindASwitchingDriverIsHeldOrSwitched)
{
    struct Case
    {
        DWORD switchMode;
        const char* retries;
        bool held; // a listed session, announced, that sends nothing
    };
    // The first case must leave the phone as it is; the second must send the mode command, with
    // the retry count set in VYX.ini.
    const Case cases[] = {{0x10000001, "", true}, {0x10000000, "SwitchRetryCount_1_8=2\n", false}};
    std::atomic<int> modeCommands{0};
    // The modem's handler is started once for both cases, while each case builds a new backend.
    // The handler therefore fetches the current one through this shared pointer, under the lock.
    std::mutex treeLock; // the tree of the case that runs
    std::shared_ptr<dev::SimulatedBackend> tree;
    m_phone.Start(
        [&](const std::string& line)
        {
            // The count goes up only for a line that holds the mode command, as && stops before it
            // otherwise; the raised value is never zero, so the branch is then taken.
            if (line.find("AT+MODE=8") != std::string::npos && ++modeCommands)
            {
                std::shared_ptr<dev::SimulatedBackend> devices;
                {
                    std::lock_guard hold(treeLock);
                    // Copied so that the backend stays alive and the lock is free again before
                    // Remove runs, which may set off further work.
                    devices = tree;
                }
                devices->Remove("phone"); // the phone leaves to come back switched
            }
            return std::string("OK\r\n");
        });
    m_other.Start([](const std::string&) { return std::string("OK\r\n"); });
    for (const Case& c : cases)
    {
        // Written anew for each case, so the retry setting of one case does not leak into another.
        std::ofstream(m_root->ProgramFolder() / "VYX.ini")
            << "[VYX_VIDS]\nVID_0=vid_e3a6\n[SOLVANE]\nService=usbccgp\nSiblingService=switcher\n"
            << c.retries;
        // Left over from the case before, the count or the messages could satisfy a wait at once.
        modeCommands = 0;
        g_received.clear();
        UseDevices(Tree());
        {
            // Set before StartUp, since the mode command can come as soon as the library is
            // running.
            std::lock_guard hold(treeLock);
            tree = m_devices;
        }
        ASSERT_EQ(StartUp(ClientWindow(), 13, c.switchMode), 0);
        if (c.held)
        {
            ASSERT_TRUE(PumpUntil([&] { return Got(u"WM_VYX_DEVICE_ARRIVAL", 0, 17); }));
            EXPECT_EQ(Devices(), std::vector<WORD>{0});
            WORD id = 0;
            int info[2] = {};
            EXPECT_EQ(VYX(VYXGetDevConnectivityInfo)(&id, info), 0);
            EXPECT_EQ(info[0], 7);
            int handles[4];
            CString names[4];
            // Goes in as the room in both arrays and comes back as the number of interfaces, here
            // 1.
            int count = 4;
            ASSERT_EQ(VYX(VYXGetAllInterface)(0, handles, names, &count), 0);
            ASSERT_EQ(count, 1);
            EXPECT_EQ(names[0], CString("VRNA Commerical Modem"));
            // The interface is listed by name, but no port was opened for it, hence no handle.
            EXPECT_EQ(handles[0], -1);
            EXPECT_EQ(modeCommands, 0);
        }
        else
        {
            // More than zero rather than exactly one, because the command may be repeated. The
            // handler then takes the phone away, and the list has to empty.
            ASSERT_TRUE(PumpUntil([&] { return modeCommands > 0; }));
            EXPECT_TRUE(PumpUntil([&] { return Devices().empty(); }));
        }
        EXPECT_FALSE(Got(u"WM_VYX_MDMDEVICE_ARRIVAL", 0, 17));
        EXPECT_EQ(VYX(VYXUninitialize)(), 0);
        platform::msg::DestroyWindow(m_window);
        // Cleared so that TearDown does not destroy the same window again.
        m_window = nullptr;
    }
    EXPECT_EQ(m_other.Lines(), 0);
}

namespace
{
// A phone with an ADB interface whose bulk endpoints are 0x83 (IN) and 0x02
// (OUT), after an interrupt endpoint; the function answers a read with the
// last write, and only on those endpoints.
class AdbFunction : public dev::IUsbInterfaceIo
{
public:
    dev::UsbTransferResult Control(const dev::UsbSetupPacket&, std::uint8_t*, unsigned) override
    {
        // Control requests are refused throughout, so data can get across through the bulk
        // endpoints alone.
        return {dev::UsbTransferStatus::Stalled, 0};
    }
    dev::UsbTransferResult Bulk(std::uint8_t endpoint, std::uint8_t* data, std::size_t length,
                                unsigned) override
    {
        std::lock_guard hold(m_lock);
        if (endpoint == 0x83)
        {
            const std::size_t n = std::min(length, m_last.size());
            std::memcpy(data, m_last.data(), n);
            return {dev::UsbTransferStatus::Completed, n};
        }
        // An endpoint guessed wrong, such as 0x01, stalls here instead of quietly working, which
        // is what makes the test tell.
        if (endpoint != 0x02)
        {
            return {dev::UsbTransferStatus::Stalled, 0};
        }
        m_last.assign(data, data + length);
        return {dev::UsbTransferStatus::Completed, length};
    }

private:
    std::mutex m_lock;
    std::vector<std::uint8_t> m_last;
};

// The interface sections give a number and a class but no endpoint addresses. Those are only in
// the descriptors line, so it and AdbFunction have to be changed together.
const std::string kAdbTree = corvana::testing::RootHubFixture() + R"([usb phone]
parent = root
vid = e3a6
pid = 2d6a
serial = A1
port = 2
descriptors = 12 01 00 02 00 00 00 40 a6 e3 6a 2d 00 01 00 00 00 01 09 02 30 00 02 01 00 80 32 09 04 00 00 03 ff 42 01 00 07 05 81 03 08 00 10 07 05 83 02 00 02 00 07 05 02 02 00 02 00 09 04 01 00 00 0a 00 00 00
[interface phone.adb]
parent = phone
number = 0
class = ff-42-01
[interface phone.data]
parent = phone
number = 1
class = 0a-00-00
)";
} // namespace

TEST_F(VYXExports, AnAdbInterfaceIsDrivenThroughTheBulkEndpointsItsConfigurationNames)
{
    std::string error;
    // Does the work of UseDevices by hand, with AdbFunction on the one interface that is tested.
    m_devices =
        dev::SimulatedBackend::FromText(kAdbTree, (m_root->Root() / "volumes").string(), &error);
    ASSERT_TRUE(m_devices) << error;
    m_devices->AttachUsbFunction("phone.adb", std::make_shared<AdbFunction>());
    dev::SetBackend(m_devices);
    HWND client = ClientWindow();
    ASSERT_EQ(StartUp(client), 0);
    ASSERT_TRUE(PumpUntil([&] { return Got(u"WM_VYX_DEVICE_ARRIVAL", 0, 23); }));

    const char* kData = "CNXN";
    DWORD length = 4;
    EXPECT_NE(VYX(VYXWriteData)(0, 0, 1, kData, &length, 1000), 0); // only pipe 2
    // The length is passed by pointer and may have been changed by the refused call, so it is set
    // again before each use.
    length = 4;
    ASSERT_EQ(VYX(VYXWriteData)(0, 0, 2, kData, &length, 1000), 0);
    char answer[8] = {};
    length = sizeof answer;
    // The same pipe number serves both ways: the write above went out on 0x02 and this read comes
    // in on 0x83.
    ASSERT_EQ(VYX(VYXReadData)(0, 0, 2, answer, &length, 1000), 0);
    EXPECT_EQ(std::string(answer, length), "CNXN");
    length = sizeof answer;
    // The function still holds "CNXN" and would hand it out again, so the refusal is due to the
    // pipe number, not to a lack of data.
    EXPECT_NE(VYX(VYXReadData)(0, 0, 0, answer, &length, 1000), 0);
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
}
} // namespace vyx_exports
