/*
 * Runs the TI boot ROM handling against simulated USB devices that record or hold up its
 * transfers. In the fixture, Plug writes VYX.ini and installs a tree with the ROM; the tests then
 * start the configuration directly or through an arrival notification, and compare the recorded
 * transfers and TIPublicID.txt with what the settings call for. Separate tests cover the
 * formatting of a public id, the session type chosen from a device path, and a shut-down while a
 * control request is still unanswered. The backend and the configuration directory are set
 * globally, so they have to be set before the code under test runs.
 */
#include "phonelink/core/CoreIni.h"
#include "phonelink/core/DeviceIdMgr.h"
#include "phonelink/core/SessionMgr.h"
#include "phonelink/core/TIUSBSession.h"
#include "phonelink/core/USBNotify.h"
#include "phonelink/core/VYX.h"
#include "phonelink/protocols/BusApplication.h"
#include "platform/device/device_queries.h"
#include "platform/device/device_service.h"
#include "platform/device/identity.h"
#include "platform/device/simulated_backend.h"
#include "platform/fs/paths.h"
#include "platform/fs/user_files.h"
#include "testing/device/phone_fixtures.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace dev = platform::device;

namespace
{
using Bytes = std::vector<std::uint8_t>;

// A TI boot ROM: it takes SET_CONFIGURATION (or refuses it), answers a
// read on its bulk IN endpoint with its identification and keeps what is
// written to its bulk OUT endpoint.
class BootRom : public dev::IUsbInterfaceIo
{
public:
    dev::UsbTransferResult Control(const dev::UsbSetupPacket& setup, std::uint8_t*,
                                   unsigned) override
    {
        std::lock_guard hold(m_lock);
        // Recorded before the status goes back, so a refused request counts too: the refused case
        // still expects one entry.
        m_controls.push_back(
            {setup.requestType, setup.request, static_cast<std::uint8_t>(setup.value)});
        return {m_controlStatus, 0};
    }
    dev::UsbTransferResult Bulk(std::uint8_t endpoint, std::uint8_t* data, std::size_t length,
                                unsigned) override
    {
        std::lock_guard hold(m_lock);
        // Counted before the endpoint is looked at, so a transfer to an unexpected endpoint also
        // shows up in the total.
        ++m_bulks;
        // The top bit of a USB endpoint address gives the direction: 0x82 is endpoint 2 towards
        // the host, 0x02 is endpoint 2 towards the device.
        if (endpoint == 0x82)
        {
            // Bounded by both sides: the caller's buffer is never overrun, and a 20-byte
            // identification completes a longer read with a count of 20.
            const std::size_t n = std::min(length, m_identification.size());
            std::memcpy(data, m_identification.data(), n);
            return {dev::UsbTransferStatus::Completed, n};
        }
        if (endpoint == 0x02)
        {
            // Replaces the earlier content, so m_written holds the last write; m_bulks shows
            // whether there were more transfers.
            m_written.assign(data, data + length);
            return {dev::UsbTransferStatus::Completed, length};
        }
        return {dev::UsbTransferStatus::Stalled, 0};
    }

    std::mutex m_lock;
    dev::UsbTransferStatus m_controlStatus = dev::UsbTransferStatus::Completed;
    Bytes m_identification;
    // Each entry is the request type, the request and the low byte of the value, so
    // SET_CONFIGURATION 1 is kept as {0x00, 9, 1}.
    std::vector<Bytes> m_controls;
    int m_bulks = 0;
    Bytes m_written;
};

// An identification of `size` bytes whose bytes 15 to 34 are the public
// id i * 0x11 (mod 256) for i from 0.
Bytes Identification(std::size_t size)
{
    Bytes bytes(size, 0xEE);
    // The full id needs at least 35 bytes. With a size of 20 the second condition stops the loop
    // after i = 4, leaving five id bytes, which is how the short case gets an incomplete id.
    for (std::size_t i = 0; i < 20 && 15 + i < size; ++i)
    {
        bytes[15 + i] = static_cast<std::uint8_t>(i * 0x11);
    }
    return bytes;
}

// The text form of what Identification writes: i = 15 gives ff, then i = 16 gives 0x110, cut to
// 10, and i = 19 gives 0x143, cut to 43.
constexpr const char* kPublicId = "00112233445566778899aabbccddeeff10213243";

class TIBootRom : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root.emplace(true);
        SetConfigDirectory(CString(m_root->Root().string()));
        m_rom = std::make_shared<BootRom>();
    }
    void TearDown() override
    {
        // The backend is unhooked before the fixture drops its share of it, and the configuration
        // directory is reset before the root it points into goes. Every step can be repeated,
        // which matters because the table test calls TearDown itself and the framework calls it
        // again.
        dev::SetBackend(nullptr);
        m_devices.reset();
        SetConfigDirectory(CString());
        m_root.reset();
    }

    // A boot ROM on port 3 of the root hub; its interface carries `name`.
    std::string Plug(const std::string& name, const std::string& chipsets)
    {
        // The chipsets text goes last so that its lines fall under [TI_OMAP_CHIPSETS]; an empty
        // text leaves the section empty. The temporary stream closes at the end of the statement,
        // so the file is complete before the tree is installed.
        std::ofstream(m_root->Root() / "VYX.ini")
            << "[VYX_VIDS]\nVID_0=vid_e3a6\nVID_1=vid_0451\n[HOST_BOOT]\npid_d00e=1\n"
            << "[TI_OMAP_CHIPSETS]\n"
            << chipsets;
        const std::string tree = corvana::testing::RootHubFixture() +
                                 "[usb rom]\nparent = root\nvid = 0451\npid = d00e\n"
                                 "product = OMAP3430\nport = 3\n"
                                 "[interface rom.pbi]\nparent = rom\nnumber = 0\n"
                                 "class = ff-ff-ff\nname = " +
                                 name + "\n";
        std::string error;
        m_devices = dev::SimulatedBackend::FromText(tree, (m_root->Root() / "v").string(), &error);
        EXPECT_TRUE(m_devices) << error;
        m_devices->AttachUsbFunction("rom.pbi", m_rom);
        dev::SetBackend(m_devices);
        const std::vector<std::string> paths = dev::PresentInterfaces(dev::kClassPhoneDriver);
        // An empty string means that no phone-driver interface is present; callers assert on it
        // before using the path.
        return paths.empty() ? std::string() : paths.front();
    }

    std::string PublicIdFile()
    {
        std::ifstream file(*platform::fs::GetUserFolder(platform::fs::UserFolder::Data) /
                           "TIPublicID.txt");
        std::stringstream text;
        // A file that does not exist yields an empty string, so the cases that keep no id need no
        // separate check for it.
        text << file.rdbuf();
        return text.str();
    }

    std::optional<corvana::testing::ScopedRoot> m_root;
    std::shared_ptr<dev::SimulatedBackend> m_devices;
    std::shared_ptr<BootRom> m_rom;
};

TEST(FormatPublicId, NeedsRoomForTwoDigitsPerByteAndTheEnd)
{
    const BYTE id[20] = {0x00, 0xAB, 0x10, 0xFF};
    char text[48];
    // Twenty bytes take 40 digits and a terminator, so 40 is one short and 41 just fits. The array
    // is larger than either, so the size passed in is what decides.
    EXPECT_FALSE(FormatPublicId(id, 20, text, 40));
    EXPECT_FALSE(FormatPublicId(nullptr, 20, text, 41));
    EXPECT_FALSE(FormatPublicId(id, 20, nullptr, 41));
    // With the buffer full of 'x', the terminator that the comparison relies on at text[40] must
    // come from FormatPublicId.
    std::memset(text, 'x', sizeof text);
    ASSERT_TRUE(FormatPublicId(id, 20, text, 41));
    EXPECT_STREQ(text, "00ab10ff00000000000000000000000000000000");
}

TEST_F(TIBootRom, TheBootConfigurationAndTheExchangeFollowTheChipsetList)
{
    struct Case
    {
        const char* what;
        const char* interfaceName;
        const char* chipsets;
        dev::UsbTransferStatus control;
        std::size_t identification;
        // True does not mean that the exchange took place: a chipset that is unlisted or listed
        // with 0 also gives true, with no bulk transfers.
        bool result;
        int bulks;         // transfers on the bulk endpoints
        bool commandSent;  // the peripheral-boot command
        bool publicIdKept; // a line in TIPublicID.txt
    };
    const auto ok = dev::UsbTransferStatus::Completed;
    // The two bulk transfers are the read of the identification and the write of the command. A
    // short identification still gets the command but leaves no id in the file. With the other
    // interface name the call fails, yet the configuration request has been sent, as the check for
    // one control entry shows.
    const Case cases[] = {
        {"a listed chipset", "pbi", "OMAP3430=1\n", ok, 58, true, 2, true, true},
        {"listed with 0", "pbi", "OMAP3430=0\n", ok, 58, true, 0, false, false},
        {"not listed", "pbi", "", ok, 58, true, 0, false, false},
        {"a short identification", "pbi", "OMAP3430=1\n", ok, 20, true, 2, true, false},
        {"an interface that is not the boot ROM's", "other", "OMAP3430=1\n", ok, 58, false, 0,
         false, false},
        {"a refused configuration", "pbi", "OMAP3430=1\n", dev::UsbTransferStatus::Stalled, 58,
         false, 0, false, false},
    };
    for (const Case& c : cases)
    {
        // The framework has run SetUp once already; running the pair again gives each case a new
        // ROM with zero counts and a new root, so no id kept by an earlier case is found.
        TearDown();
        SetUp();
        // Has to follow SetUp, which replaces m_rom, and come before the session starts its
        // transfers.
        m_rom->m_controlStatus = c.control;
        m_rom->m_identification = Identification(c.identification);
        const std::string path = Plug(c.interfaceName, c.chipsets);
        ASSERT_FALSE(path.empty()) << c.what;
        CVYXTIUSBSession session;
        EXPECT_EQ(session.SetConfigurationForTIROM(CString(path.c_str())), c.result) << c.what;
        // Stops the test on a mismatch, because the next check indexes the first entry.
        ASSERT_EQ(m_rom->m_controls.size(), 1u) << c.what;
        EXPECT_EQ(m_rom->m_controls[0], (Bytes{0x00, 9, 1})) << c.what; // SET_CONFIGURATION 1
        EXPECT_EQ(m_rom->m_bulks, c.bulks) << c.what;
        EXPECT_EQ(m_rom->m_written, c.commandSent ? (Bytes{0x02, 0x00, 0x03, 0xF0}) : Bytes{})
            << c.what;
        const std::string kept = PublicIdFile();
        EXPECT_EQ(kept.find(std::string(" PublicID: ") + kPublicId + "\n\n") != std::string::npos,
                  c.publicIdKept)
            << c.what << ": " << kept;
    }
}

TEST_F(TIBootRom, AHostBootArrivalIsConfiguredOnlyWhenBlankFlashHandlingIsOn)
{
    m_rom->m_identification = Identification(58);
    const std::string path = Plug("pbi", "OMAP3430=1\n");
    ASSERT_FALSE(path.empty());
    // The phone that has device id 0 keeps its test-command bus.
    CVYXUSBSession phone;
    WRBInitEx(&phone, "#2011", false);
    // The same ROM serves both rounds and its records add up, so FALSE has to come first: no
    // control request after that round, one after the next.
    for (const BOOL blankFlash : {FALSE, TRUE})
    {
        ASSERT_EQ(CVYXSessionMgr::Initialize(VYX_SCAN_NONE, 0x10000000, 0x20, blankFlash), 0);
        dev::DeviceNotification arrival;
        arrival.kind = dev::DeviceNotification::Kind::InterfaceArrival;
        arrival.classGuid = std::string(dev::kClassPhoneDriver);
        arrival.path = path;
        // The arrival is reported as handled in both rounds; it is the count of control requests
        // that tells whether the ROM was configured.
        EXPECT_TRUE(CVYXUSBNotify::HandleTIBootROMArrival(arrival));
        EXPECT_EQ(m_rom->m_controls.size(), blankFlash ? 1u : 0u);
        CVYXSessionMgr::UnInitialize();
        CVYXDeviceIdMgr::DeleteInstance();
    }
    EXPECT_NE(PublicIdFile().find(kPublicId), std::string::npos);
    // True shows that the bus set up for id 0 is still there after both arrivals. It is released
    // while `phone`, which it was set up with, still exists.
    EXPECT_TRUE(ReleaseBusInterface(0));
    phone.MarkRemoved();
}

TEST(R4VSession, ADeviceOfTIsVendorIdGetsATISession)
{
    corvana::testing::ScopedRoot root;
    // The second path is the first in capitals, so the vendor id has to be recognised whatever its
    // case. The third differs in its vendor and product ids and must give a session of another
    // type.
    const struct
    {
        const char* path;
        bool ti;
    } cases[] = {
        {"\\\\?\\usb#vid_0451&pid_d00e#5&1#{4e1e1e15-52d7-11d4-852d-00105aa6f80b}", true},
        {"\\\\?\\USB#VID_0451&PID_D00E#5&1#{4E1E1E15-52D7-11D4-852D-00105AA6F80B}", true},
        {"\\\\?\\usb#vid_e3a6&pid_2d6a#5&1#{4e1e1e15-52d7-11d4-852d-00105aa6f80b}", false},
    };
    for (const auto& c : cases)
    {
        const std::shared_ptr<CVYXUSBSession> session = MakeR4VSession(CString(c.path));
        EXPECT_EQ(dynamic_cast<CVYXTIUSBSession*>(session.get()) != nullptr, c.ti) << c.path;
    }
}
// A boot ROM that takes its configuration request and answers it only
// when the test lets it.
class HangingRom : public dev::IUsbInterfaceIo
{
public:
    dev::UsbTransferResult Control(const dev::UsbSetupPacket&, std::uint8_t*, unsigned) override
    {
        std::unique_lock hold(m_lock);
        m_bEntered = true;
        m_changed.notify_all();
        // Waiting gives up the lock, so WaitEntered and Answer can take it meanwhile. The
        // predicate ignores spurious wake-ups and lets the call straight through if Answer came
        // first.
        m_changed.wait(hold, [this] { return m_bAnswer; });
        return {dev::UsbTransferStatus::Stalled, 0};
    }
    dev::UsbTransferResult Bulk(std::uint8_t, std::uint8_t*, std::size_t, unsigned) override
    {
        return {dev::UsbTransferStatus::Stalled, 0};
    }
    bool WaitEntered()
    {
        std::unique_lock hold(m_lock);
        // The time limit turns a request that never comes into a false result instead of an
        // endless wait.
        return m_changed.wait_for(hold, std::chrono::seconds(30), [this] { return m_bEntered; });
    }
    void Answer()
    {
        std::lock_guard hold(m_lock);
        m_bAnswer = true;
        m_changed.notify_all();
    }

private:
    // Guards both flags. They share one condition variable, so each change wakes all waiters and
    // each waiter checks its own flag.
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bEntered = false;
    bool m_bAnswer = false;
};

// Every line of the core's logs in the user's state folder.
std::string CoreLogs()
{
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(
             *platform::fs::GetUserFolder(platform::fs::UserFolder::State)))
    {
        // Matches on the end of the name, so log files with something in front of it are read as
        // well. The files are read afresh on each call, which lets the test poll for a line.
        if (entry.path().filename().string().ends_with("VYX_Core.log"))
        {
            std::ifstream file(entry.path());
            text.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
    }
    return text;
}

// The manager thread waits for the device notification in progress when
// it ends; a boot ROM that never answers holds that up past the shut-down.
TEST(ShutDown, AManagerWhoseThreadDoesNotStopIsLoggedAndFreedWhenTheThreadEnds)
{
    corvana::testing::ScopedRoot root(true);
    std::ofstream(root.ProgramFolder() / "VYX.ini")
        << "[VYX_VIDS]\nVID_0=vid_e3a6\nVID_1=vid_0451\n[HOST_BOOT]\npid_d00e=1\n"
        << "[Configuration]\nThread_Terminate_Wait=300\n[CORE_LOGGING]\nLevel=0xF\n";
    // present = 0 keeps the ROM unplugged during initialization, so its arrival is an event that
    // the test sets off itself.
    const std::string tree = corvana::testing::RootHubFixture() +
                             "[usb rom]\nparent = root\nvid = 0451\npid = d00e\n"
                             "product = OMAP3430\nport = 3\npresent = 0\n"
                             "[interface rom.pbi]\nparent = rom\nnumber = 0\n"
                             "class = ff-ff-ff\nname = pbi\n";
    std::string error;
    auto devices = dev::SimulatedBackend::FromText(tree, (root.Root() / "v").string(), &error);
    ASSERT_TRUE(devices) << error;
    auto rom = std::make_shared<HangingRom>();
    devices->AttachUsbFunction("rom.pbi", rom);
    dev::SetBackend(devices);

    VYXInitParams params;
    params.scanFlags = VYX_SCAN_USB;
    params.enableBlankFlashTIROM = 1;
    ASSERT_EQ(VYXInitializeAndRegisterEx(&params), 0);
    // The simulated tree tells its subscribers on the thread that changes it.
    std::thread plug([&] { devices->Arrive("rom"); });
    // Without this wait the shut-down could run before the notification is in progress, and there
    // would be nothing to hold the manager thread up.
    ASSERT_TRUE(rom->WaitEntered());
    // The shut-down reports success although the manager thread is still running; the log line is
    // what shows that it gave up waiting.
    EXPECT_EQ(VYXUninitialize(), 0);
    EXPECT_NE(CoreLogs().find("CVYXSessionMgr::UnInitialize - The manager thread did not stop; "
                              "the manager is freed when it ends"),
              std::string::npos)
        << CoreLogs();

    // Lets the held request return, so that the notification can finish and the manager thread can
    // end. It must come after the check above, which needs the thread still held up.
    rom->Answer();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (CoreLogs().find("CVYXSessionMgr::ManagerThread - Ended after the shut-down") ==
               std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The loop also ends at the deadline, so the line is looked for once more to tell the two
    // outcomes apart.
    EXPECT_NE(CoreLogs().find("CVYXSessionMgr::ManagerThread - Ended after the shut-down"),
              std::string::npos);
    // The thread uses `devices` by reference and runs inside the backend, so it is joined before
    // the backend is unset. Destroying a std::thread that is still joinable would end the program.
    plug.join();
    ShutdownBusApplication();
    dev::SetBackend(nullptr);
}
} // namespace
