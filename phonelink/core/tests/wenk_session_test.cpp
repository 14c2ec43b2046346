// The USB network session against a loopback phone: its services listen
// on 127.0.0.2 (and the service directory on 127.0.0.3), the PC's adapter
// is 127.0.0.1 from a replaced adapter list.

#include "phonelink/core/CoreIni.h"
#include "phonelink/core/DeviceChange.h"
#include "phonelink/core/DeviceIdMgr.h"
#include "phonelink/core/MultiSession.h"
#include "phonelink/core/SessionMgr.h"
#include "phonelink/core/WenkSocketSession.h"
#include "platform/config/registry.h"
#include "platform/device/device_queries.h"
#include "platform/device/device_service.h"
#include "platform/device/identity.h"
#include "platform/device/simulated_backend.h"
#include "testing/device/phone_fixtures.h"
#include "testing/net/network_manager_mock.h"
#include "testing/scoped_root.h"
#include "testing/scoped_variable.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace dev = platform::device;
namespace cfg = platform::config;

namespace
{
// The manufacturer text is spliced into the first phone's string descriptor, where a case can
// plant an IP address. The tree holds two phones, one whose adapter usb0 runs on cdc_ether and one
// whose adapter usb1 runs on rndis_host, so a case picks the driver by the kernel name it asks
// for.
std::string Tree(const char* manufacturer)
{
    return corvana::testing::RootHubFixture() + R"([usb phone]
parent = root
vid = e3a6
pid = 2d5e
manufacturer = )" +
           manufacturer + R"(
product = Corvana Net Phone
serial = W1
port = 3
[interface phone.ecm]
parent = phone
number = 1
class = 02-06-00
driver = cdc_ether
[interface phone.data]
parent = phone
number = 2
class = 0a-00-00
driver = cdc_ether
[net phone.usb0]
parent = phone.ecm
name = usb0
[usb rndis]
parent = root
vid = e3a6
pid = 2d60
serial = W2
port = 4
[interface rndis.net]
parent = rndis
number = 0
class = e0-01-03
driver = rndis_host
[interface rndis.data]
parent = rndis
number = 1
class = 0a-00-00
driver = rndis_host
[net rndis.usb1]
parent = rndis.net
name = usb1
)";
}

// A TCP listener on a loopback address; each accepted connection is
// handed to the test's function on a thread of its own.
class Listener
{
public:
    // Each serve function borrows its socket and must not close it, as the destructor does that
    // once the function has returned.
    Listener(const char* address, std::function<void(int)> serve) : m_serve(std::move(serve))
    {
        m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // The port stays zero, so the kernel picks a free one and getsockname reads it back. Cases
        // must therefore take the port from Port() and write it to the INI.
        sockaddr_in at{};
        at.sin_family = AF_INET;
        inet_pton(AF_INET, address, &at.sin_addr);
        EXPECT_EQ(bind(m_socket, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        socklen_t size = sizeof at;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&at), &size);
        m_port = ntohs(at.sin_port);
        listen(m_socket, 8);
        // Started last, once the socket listens and the port is known. It runs in the
        // constructor's body, so the lock and the lists declared after m_thread already exist when
        // the thread uses them.
        m_thread = std::thread(
            [this]
            {
                for (;;)
                {
                    const int peer = accept(m_socket, nullptr, nullptr);
                    // The destructor's shutdown makes accept fail, which is how this thread ends.
                    if (peer < 0)
                    {
                        return;
                    }
                    ++m_accepted;
                    // The socket is recorded before its thread starts, so the destructor can wake
                    // each peer thread it has to join.
                    std::lock_guard hold(m_lock);
                    m_peerSockets.push_back(peer);
                    m_peers.emplace_back([this, peer] { m_serve(peer); });
                }
            });
    }
    ~Listener()
    {
        // Closing a socket does not wake a thread blocked in accept on Linux, but shutting it down
        // does; without this the join below could wait forever. After that join nothing adds to
        // the lists, so they are read without the lock.
        shutdown(m_socket, SHUT_RDWR);
        close(m_socket);
        m_thread.join();
        // A peer that waits for a client which never closes (its data
        // stuck behind a full window) is woken here.
        for (int peer : m_peerSockets)
        {
            shutdown(peer, SHUT_RDWR);
        }
        for (std::thread& peer : m_peers)
        {
            peer.join();
        }
        // Closed only after the peer threads are joined, so that no thread still uses a descriptor
        // whose number the system may hand out again.
        for (int peer : m_peerSockets)
        {
            close(peer);
        }
    }
    int Port() const { return m_port; }
    int Accepted() const { return m_accepted; }

private:
    std::function<void(int)> m_serve;
    int m_socket = -1;
    int m_port = 0;
    // Raised on the accept thread and read on the test's thread, hence atomic.
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<int> m_peerSockets;
    std::vector<std::thread> m_peers;
};

void Echo(int peer)
{
    char buffer[512];
    ssize_t n = 0;
    // Zero means the client closed its side and a negative value is an error; both end the echo.
    // Bytes go back in whatever pieces they arrive.
    while ((n = recv(peer, buffer, sizeof buffer, 0)) > 0)
    {
        // MSG_NOSIGNAL turns a write to a client that has gone into an error instead of a SIGPIPE
        // that would end the whole test program.
        send(peer, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
    }
}

// Holds the connection open without reading until the client closes.
void Silent(int peer)
{
    // POLLIN is not asked for, so data that arrives does not wake the poll. It stays in the socket
    // buffer, which is what lets a case fill the window and see a write fail.
    pollfd p{peer, POLLRDHUP, 0};
    // Woken by the client's close or the listener's end.
    while (poll(&p, 1, -1) < 0 && errno == EINTR)
    {
    }
}

// Gives the adapter one address with its mask. The DHCP fields are left at their defaults, and the
// default description is one that the wireless WAN check accepts.
VYXHostAdapterInfo Adapter(const char* name, const char* address, const char* mask,
                           const char* description = "ETHERNET")
{
    VYXHostAdapterInfo adapter;
    adapter.strAdapterName = name;
    adapter.strDescription = description;
    adapter.ipAddresses = {address};
    adapter.ipMasks = {mask};
    return adapter;
}

// Runs a session against a simulated device tree, an INI file in a scoped root and a fixed adapter
// list. The backend, the configuration directory and the adapter source are set for the whole
// process, so TearDown must put each back before another case runs.
class WenkSession : public ::testing::Test
{
protected:
    void SetUp() override { UseTree("Corvana"); }

    // May run again within a case, after TearDown, to swap in a phone with another manufacturer
    // string. It resets the INI and the adapter list too, so a case's own settings must come after
    // it.
    void UseTree(const char* manufacturer)
    {
        SetConfigDirectory(CString(m_root.Root().string()));
        WriteIni("");
        std::string error;
        m_devices = dev::SimulatedBackend::FromText(Tree(manufacturer),
                                                    (m_root.Root() / "v").string(), &error);
        ASSERT_TRUE(m_devices) << error;
        dev::SetBackend(m_devices);
        UseAdapters(
            {Adapter("usb0", "127.0.0.1", "255.0.0.0"), Adapter("usb1", "127.0.0.1", "255.0.0.0")});
    }

    void TearDown() override
    {
        SetHostAdapterSource(nullptr);
        // A port-status list is kept outside the session that uses it, so one set by a case would
        // otherwise decide the services of the next.
        ClearPortStatusTable();
        dev::SetBackend(nullptr);
        SetConfigDirectory(CString());
    }

    // Replaces the whole file, so keys of an earlier call are gone. The given text lands in the
    // [WENK] section, and m_directoryPort must be set before the call to reach SERVICE_PORT.
    void WriteIni(const std::string& wenk)
    {
        std::ofstream(m_root.Root() / "VYX.ini")
            << "[VYX_VIDS]\nVID_0=vid_e3a6\n[WENK]\nSERVICE_PORT=" << m_directoryPort << "\n"
            << wenk;
    }

    void UseAdapters(std::vector<VYXHostAdapterInfo> adapters)
    {
        // The list is captured by copy, since the source is called long after this function has
        // returned.
        SetHostAdapterSource(
            [adapters](std::vector<VYXHostAdapterInfo>* out)
            {
                *out = adapters;
                // True even for an empty list: the query worked and there are no adapters, which
                // is not the same as a list that could not be read.
                return true;
            });
    }

    // Finds the interface path of a network adapter in the simulated tree, or an empty string when
    // there is none.
    static CString AdapterPath(const char* kernelName)
    {
        for (const std::string& path : dev::PresentInterfaces(dev::kClassNetworkAdapter))
        {
            // The hash signs on both sides make the match exact, so that usb1 would not also match
            // usb10.
            if (path.find(std::string("#") + kernelName + "#") != std::string::npos)
            {
                return CString(path.c_str());
            }
        }
        return CString();
    }

    // For sessions that a case initializes itself without the session manager; the device id is
    // arbitrary.
    static VYXDeviceSessionInfo Info(const char* kernelName)
    {
        VYXDeviceSessionInfo info;
        info.strDevicePath = AdapterPath(kernelName);
        info.wDeviceId = 7;
        info.nSessionType = enumSessionType_Wenk;
        return info;
    }

    // Must stay ahead of m_systemBus, whose initializer builds its path from this root.
    corvana::testing::ScopedRoot m_root{true};
    // No NetworkManager but a case's own: the adapters' DHCP clients are
    // unknown unless the case starts one.
    corvana::testing::ScopedVariable m_systemBus{
        "DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (m_root.Root() / "no-bus").string()};
    std::shared_ptr<dev::SimulatedBackend> m_devices;
    int m_directoryPort = 0;
};

TEST_F(WenkSession, TheSystemsAdapterListNamesEachAdapterWithAMaskPerAddress)
{
    // Drops the fixture's list for the machine's real one. Its content differs from machine to
    // machine, so only the shape of each entry is checked.
    SetHostAdapterSource(nullptr);
    std::vector<VYXHostAdapterInfo> adapters;
    ASSERT_TRUE(ListHostAdapters(&adapters));
    for (const VYXHostAdapterInfo& adapter : adapters)
    {
        EXPECT_FALSE(adapter.strAdapterName.IsEmpty());
        EXPECT_EQ(adapter.ipAddresses.size(), adapter.ipMasks.size());
        EXPECT_EQ(adapter.strAddress.Right(1), CString("\n"));
    }
}

TEST_F(WenkSession, TheDriverGivesTheDeviceTypeAndTheAdapterItsAddresses)
{
    CVYXWenkSocketSession ecm;
    ASSERT_EQ(ecm.Initialize(Info("usb0")), VYX_OK);
    EXPECT_EQ(ecm.GetDeviceType(), WENK_DEVICE_ECM);
    EXPECT_EQ(ecm.GetDeviceIPAddress(), CString("127.0.0.2"));
    EXPECT_EQ(ecm.GetHostIPAddress(0), CString("127.0.0.1"));
    // An index past the last address gives an empty string.
    EXPECT_EQ(ecm.GetHostIPAddress(1), CString());

    CVYXWenkSocketSession rndis;
    ASSERT_EQ(rndis.Initialize(Info("usb1")), VYX_OK);
    EXPECT_EQ(rndis.GetDeviceType(), WENK_DEVICE_RNDIS);

    // Only the last byte is counted up and it wraps without a carry: 255 becomes 0 and the 16
    // before it stays.
    UseAdapters({Adapter("usb0", "192.168.16.255", "255.255.255.0")});
    CVYXWenkSocketSession wrapped;
    ASSERT_EQ(wrapped.Initialize(Info("usb0")), VYX_OK);
    EXPECT_EQ(wrapped.GetDeviceIPAddress(), CString("192.168.16.0"));

    CVYXWenkSocketSession none;
    EXPECT_EQ(none.GetHostAdapterInfo(CString(), nullptr), VYX_INVALID_ARGUMENT);
    // The adapter is still in the device tree, but the host's list no longer has an entry to match
    // it.
    UseAdapters({});
    EXPECT_EQ(none.Initialize(Info("usb0")), VYX_UNKNOWN_DEVICE);
}

TEST_F(WenkSession, WirelessWanAdaptersAreRefusedUnlessMarkedPrivateLan)
{
    struct Case
    {
        const char* description;
        int result;
    };
    // WWAN in the description refuses the adapter, and PLAN beside it lifts the refusal.
    for (const Case& c : {Case{"Corvana WWAN adapter", kVYXWwanAdapter},
                          Case{"Corvana PLAN WWAN adapter", VYX_OK}, Case{"ETHERNET", VYX_OK}})
    {
        UseAdapters({Adapter("usb0", "127.0.0.1", "255.0.0.0", c.description)});
        CVYXWenkSocketSession session;
        EXPECT_EQ(session.Initialize(Info("usb0")), c.result) << c.description;
    }
}

// The phone's address from its string descriptor is used only when it is
// a private address of the adapter's own network; otherwise the registry's
// address (with the INI offset) stands in.
TEST_F(WenkSession, AnAddressFromTheDescriptorMustBeOnTheUsbNetwork)
{
    struct Case
    {
        const char* manufacturer;
        const char* hostAddress;
        const char* mask;
        const char* expected; // empty: none found
    };
    const Case cases[] = {
        {"IP:192.168.16.2", "192.168.16.1", "255.255.255.0", "192.168.16.2"},
        {"10.0.0.2", "10.0.0.1", "255.0.0.0", "10.0.0.2"},
        {"IP:8.8.8.8", "192.168.16.1", "255.255.255.0", ""},
        {"IP:192.168.99.2", "192.168.16.1", "255.255.255.0", ""},
        {"IP:192.168.16.1", "192.168.16.1", "255.255.255.0", ""},
        {"IP:not an address", "192.168.16.1", "255.255.255.0", ""},
    };
    for (const Case& c : cases)
    {
        TearDown();
        UseTree(c.manufacturer);
        // Comes after UseTree, which installs the loopback adapters and would overwrite this one.
        UseAdapters({Adapter("usb0", c.hostAddress, c.mask)});
        CVYXWenkSocketSession session;
        ASSERT_EQ(session.Initialize(Info("usb0")), VYX_OK);
        CString ip = "unchanged";
        const int result = session.GetIPAddress(AdapterPath("usb0"), &ip);
        EXPECT_EQ(result, *c.expected ? VYX_OK : kVYXNoIPAddress) << c.manufacturer;
        if (*c.expected)
        {
            EXPECT_EQ(ip, CString(c.expected)) << c.manufacturer;
        }
    }
}

TEST_F(WenkSession, TheRegistryAddressTakesTheIniOffset)
{
    HKEY key = nullptr;
    ASSERT_EQ(cfg::RegCreateKeyEx(HKEY_LOCAL_MACHINE,
                                  "SYSTEM\\CurrentControlSet\\Services\\USBLAN\\Corvana", 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    const BYTE address[4] = {192, 168, 16, 1};
    cfg::RegSetValueEx(key, "NetworkLIP", 0, REG_BINARY, address, 4);
    cfg::RegCloseKey(key);
    for (const auto& [ini, expected] :
         {std::pair{"", "192.168.16.2"}, std::pair{"ipoffset=3\n", "192.168.16.4"}})
    {
        WriteIni(ini);
        CVYXWenkSocketSession session;
        CString ip;
        EXPECT_TRUE(session.GetRegistryIPAddress(&ip));
        EXPECT_EQ(ip, CString(expected));
    }
}

TEST_F(WenkSession, RetryPairsAreClampedAndStatusKeysFollowTheServiceTable)
{
    // The value is a run of triples: port key, retry count, interval. A count of 50 is cut to 30
    // and an interval of 9000 to 2000, while 3 and 100 are within the limits and pass unchanged.
    WriteIni("pid_2d5e=FLASH_PORT,3,100,TEST_CMD_PORT,50,9000\npid_2d5f=TEST_CMD_PORT,x,10\n");
    CVYXWenkSocketSession session;
    int count = -1;
    int interval = -1;
    EXPECT_TRUE(session.GetIntfRetryPair("pid_2d5e", VYX_INTF_TEST_COMMAND, &count, &interval));
    EXPECT_EQ(count, 30);
    EXPECT_EQ(interval, 2000);
    EXPECT_TRUE(session.GetIntfRetryPair("pid_2d5e", VYX_INTF_FLASH, &count, &interval));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(interval, 100);
    // A count that is not a number fails the lookup instead of being read as zero.
    EXPECT_FALSE(session.GetIntfRetryPair("pid_2d5f", VYX_INTF_TEST_COMMAND, &count, &interval));
    EXPECT_FALSE(session.GetIntfRetryPair("pid_2d5e", VYX_INTF_ADB, &count, &interval));
    // A service without a triple also resets the outputs, so the 3 of the flash lookup does not
    // survive as a stale answer.
    EXPECT_EQ(count, 0);

    EXPECT_EQ(session.GetStatusKey("Corvana Test Command"), CString("TEST_CMD_PORT_STATUS"));
    // The service name is matched without regard to case.
    EXPECT_EQ(session.GetStatusKey("qc interface"), CString("QC_PORT_STATUS"));
    EXPECT_EQ(session.GetStatusKey("Corvana ADB Interface"), CString());
}

TEST_F(WenkSession, IniPortsWithAnOnlyStatusGatherThatServiceAlone)
{
    // Status 2 marks the only service wanted: it shuts out the two with status 1, though their
    // ports are configured as well.
    WriteIni("AP_FLASH_PORT=11002\nAP_FLASH_PORT_STATUS=1\nTEST_CMD_PORT=11000\n"
             "TEST_CMD_PORT_STATUS=2\nQC_PORT=11001\nQC_PORT_STATUS=1\n");
    CVYXWenkSocketSession session;
    ASSERT_EQ(session.Initialize(Info("usb0")), VYX_OK);
    EXPECT_TRUE(session.GetServiceInfo("127.0.0.2"));
    ASSERT_EQ(session.GetServices().size(), 1u);
    EXPECT_EQ(session.GetServices()[0].strName, CString("Corvana Test Command"));
    EXPECT_EQ(session.GetServices()[0].nPort, 11000);
    int port = 0;
    // Underscores in the name stand for the spaces of the service's name.
    EXPECT_EQ(session.GetServicePort("Corvana_Test_Command", &port), VYX_OK);
    EXPECT_EQ(port, 11000);
    EXPECT_EQ(session.GetServicePort("", &port), VYX_INTERFACE_NOT_FOUND);
    // A failed lookup clears the port, which still held 11000.
    EXPECT_EQ(port, 0);

    // A port-status list set for every device wins over the INI.
    CList<tagWenkPortStatusStruct> list;
    // The INI still marks the test command as the only service, yet the list alone decides: the
    // diagnostic entry has status 1 and is gathered, the logger has status 0 and is left out.
    list.AddTail({VYX_INTF_DIAG, 12001, 1});
    list.AddTail({VYX_INTF_MCU_LOGGER, 12002, 0});
    UpdatePortStatusTable(0xFFFF, &list);
    EXPECT_TRUE(session.GetServiceInfo("127.0.0.2"));
    ASSERT_EQ(session.GetServices().size(), 1u);
    EXPECT_EQ(session.GetServices()[0].strName, CString("QC Interface"));
}

// The service directory of a Remote NDIS phone: its reply is read in full
// however it is cut, and an announced length beyond any directory is
// refused before anything is allocated for it.
TEST_F(WenkSession, TheServiceDirectoryIsReadInFullAndBounded)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> chunks;
        std::vector<int> ports;
    };
    // Builds a reply as a four-byte length, high byte first, and the payload, split after cut
    // payload bytes into two sends. The 46 bytes of both give the header 0, 0, 0, 46.
    auto framed = [](const std::string& payload, std::size_t cut)
    {
        std::string header(4, '\0');
        const std::uint32_t n = static_cast<std::uint32_t>(payload.size());
        header[0] = static_cast<char>(n >> 24);
        header[1] = static_cast<char>(n >> 16);
        header[2] = static_cast<char>(n >> 8);
        header[3] = static_cast<char>(n);
        return std::vector<std::string>{header + payload.substr(0, cut), payload.substr(cut)};
    };
    const std::string both = "Corvana Test Command#11000\nQC Interface#11001\n";
    // A cut at 10 ends the first send inside the first name. The payload without its last line
    // feed has 45 bytes, so a cut at 44 sends the final digit alone; that unfinished record is
    // dropped and only 11000 remains. The last two rows announce 2147483647 bytes, and 64 bytes
    // that never come.
    const Case cases[] = {
        {"whole", framed(both, both.size()), {11000, 11001}},
        {"cut in two", framed(both, 10), {11000, 11001}},
        {"last record without its line feed",
         framed("Corvana Test Command#11000\nQC Interface#11001", 44),
         {11000}},
        {"announced length too large", {std::string("\x7f\xff\xff\xff", 4) + both}, {}},
        {"closed before the payload", {std::string("\0\0\0\x40", 4)}, {}},
    };
    for (const Case& c : cases)
    {
        Listener directory("127.0.0.3",
                           [&c](int peer)
                           {
                               for (const std::string& chunk : c.chunks)
                               {
                                   send(peer, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                                   // The pause makes it likely that the client reads the chunks
                                   // separately instead of joined in one receive.
                                   std::this_thread::sleep_for(std::chrono::milliseconds(50));
                               }
                               // Ends only the sending side, so the client sees the end of the
                               // data while the listener keeps the socket to close later.
                               shutdown(peer, SHUT_WR);
                           });
        // Must be stored before WriteIni, which writes it as SERVICE_PORT. The INI then enables
        // both services without giving their ports, so these can come only from the directory.
        m_directoryPort = directory.Port();
        WriteIni("TEST_CMD_PORT_STATUS=1\nQC_PORT_STATUS=1\n");
        CVYXWenkSocketSession session;
        ASSERT_EQ(session.Initialize(Info("usb1")), VYX_OK);
        // True even when the reply is refused or cut short; the failure shows only in the empty
        // list of services.
        EXPECT_TRUE(session.GetServiceInfo("127.0.0.3")) << c.what;
        std::vector<int> ports;
        for (const _SERVICE_ENTRY& entry : session.GetServices())
        {
            ports.push_back(entry.nPort);
        }
        EXPECT_EQ(ports, c.ports) << c.what;
        // One connection per lookup: a bad reply is not asked for again.
        EXPECT_EQ(directory.Accepted(), 1) << c.what;
    }
}

// Arrival through the device-change dispatch, the exports' requests, the
// port-status change and the removal, against the loopback phone.
class WenkArrival : public WenkSession
{
protected:
    // The listeners come before the INI because their ports are known only once they are bound,
    // and the INI before the manager so that every arrival finds the services in it.
    void SetUp() override
    {
        WenkSession::SetUp();
        m_tcmd.emplace("127.0.0.2", Echo);
        m_diag.emplace("127.0.0.2", Silent);
        WriteIni("TEST_CMD_PORT=" + std::to_string(m_tcmd->Port()) +
                 "\nTEST_CMD_PORT_STATUS=1\nQC_PORT=" + std::to_string(m_diag->Port()) +
                 "\nQC_PORT_STATUS=1\n");
        ASSERT_EQ(CVYXSessionMgr::Initialize(VYX_SCAN_NONE, 0x10000000, 0x20, FALSE), 0);
        m_manager = CVYXSessionMgr::GetInstance();
    }
    // The manager goes first, while the listeners, the backend and the INI its sessions were built
    // on are still there. The base fixture takes those last two away at the end.
    void TearDown() override
    {
        CVYXSessionMgr::UnInitialize();
        CVYXDeviceIdMgr::DeleteInstance();
        m_tcmd.reset();
        m_diag.reset();
        WenkSession::TearDown();
    }

    // Returns the dispatch's result: 1 when the adapter became a session, 0 when it did not.
    int Arrive(const char* kernelName)
    {
        VYXDeviceEvent event;
        event.dwEvent = kDeviceArrival;
        event.dwDeviceType = kDeviceTypeInterface;
        event.strName = AdapterPath(kernelName);
        event.strClass = std::string(dev::kClassNetworkAdapter).c_str();
        return DeviceChange::HandleDeviceNotification(&event);
    }

    // Gives 0xFFFF for no device and also for more than one, so a case that gets an id knows that
    // it is the only session.
    WORD OnlyDevice()
    {
        CArray<WORD, WORD> devices;
        if (m_manager->GetDeviceList(&devices) != VYX_OK || devices.GetSize() != 1)
        {
            return 0xFFFF;
        }
        return devices[0];
    }

    // Optional so that SetUp can construct the listeners in place and TearDown can end them before
    // the base fixture's part. A Listener cannot be moved, as it holds a mutex and a thread that
    // points back to it.
    std::optional<Listener> m_tcmd;
    std::optional<Listener> m_diag;
    CVYXSessionMgr* m_manager = nullptr;
};

TEST_F(WenkArrival, TheAdapterBecomesASessionOfOneSocketPerService)
{
    ASSERT_EQ(Arrive("usb0"), 1);
    const WORD id = OnlyDevice();
    ASSERT_NE(id, 0xFFFF);
    EXPECT_TRUE(m_manager->HasWENKSession(&id));
    CString ip = "kept";
    EXPECT_EQ(m_manager->GetWENKDeviceIPAddress(id, &ip), VYX_OK);
    EXPECT_EQ(ip, CString("127.0.0.2"));
    // A known text shows that a lookup for an unknown id leaves the caller's string alone.
    ip = "kept";
    EXPECT_EQ(m_manager->GetWENKDeviceIPAddress(static_cast<WORD>(id + 1), &ip),
              VYX_UNKNOWN_DEVICE);
    EXPECT_EQ(ip, CString("kept"));
    int port = 0;
    EXPECT_EQ(m_manager->GetWENKDevicePortNumber(id, "QC_Interface", &port), VYX_OK);
    EXPECT_EQ(port, m_diag->Port());

    // A second adapter of the same phone gets no second session.
    EXPECT_EQ(Arrive("usb0"), 0);

    int handle = -1;
    ASSERT_EQ(m_manager->FindInterfaceHandle(id, "Corvana Test Command", &handle), VYX_OK);
    char text[] = "AT+ECHO";
    // Counts the terminating zero, so 8 bytes go out and the echo comes back as a complete string.
    DWORD length = sizeof text;
    EXPECT_EQ(m_manager->WriteData(id, handle, 2, text, &length, 1000), VYX_OK);
    char answer[32] = {};
    // The length goes in as the size of the buffer and comes back as the bytes read, so it is set
    // again before each call.
    length = sizeof answer;
    EXPECT_EQ(m_manager->ReadData(id, handle, 4, answer, &length, 5000, 0), VYX_OK);
    EXPECT_STREQ(answer, text);

    // A silent service keeps the milliseconds of a short time-out.
    int diag = -1;
    ASSERT_EQ(m_manager->FindInterfaceHandle(id, "QC Interface", &diag), VYX_OK);
    length = sizeof answer;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_manager->ReadData(id, diag, 4, answer, &length, 300, 0), VYX_READ_TIMEOUT);
    // The lower bound catches a 300 ms time-out that is cut down to whole seconds, which would
    // return at once. The 50 ms below it are slack for timing.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_EQ(length, 0u);

    // A service that takes no more is a failed write, never a short success.
    std::vector<char> flood(64 << 20, 'x');
    length = static_cast<DWORD>(flood.size());
    EXPECT_EQ(m_manager->WriteData(id, diag, 4, flood.data(), &length, 300), VYX_WRITE_FAILED);

    // The removal of the adapter takes the whole session.
    EXPECT_TRUE(DeviceChange::DeviceRemoval(AdapterPath("usb0")));
    EXPECT_EQ(m_manager->GetSession(id), nullptr);
    EXPECT_EQ(m_manager->GetWENKDeviceIPAddress(id, &ip), VYX_UNKNOWN_DEVICE);
}

// A Remote NDIS phone is the DHCP server of its USB network: its adapter
// waits until NetworkManager holds the lease, and the phone is reached at
// the server's address.
TEST_F(WenkArrival, ARemoteNdisPhoneIsReachedAtItsDhcpServersAddress)
{
    // Brings up a bus of its own in place of the path without a bus that the fixture sets.
    corvana::testing::NetworkManagerMock networkManager(m_root.Root() / "bus");
    ASSERT_TRUE(networkManager.Started());
    ASSERT_TRUE(networkManager.AddDevice("usb1", "auto"));
    // The same object is asked before and after the lease, which shows that a pending answer is
    // not kept.
    CVYXWenkSocketSession waiting;
    VYXHostAdapterInfo adapter;
    EXPECT_EQ(waiting.GetHostAdapterInfo(AdapterPath("usb1"), &adapter), kVYXDhcpPending);
    ASSERT_TRUE(networkManager.GiveLease("usb1", {{"dhcp_server_identifier", "127.0.0.2"}}));
    ASSERT_EQ(waiting.GetHostAdapterInfo(AdapterPath("usb1"), &adapter), VYX_OK);
    EXPECT_EQ(adapter.dwDhcpEnabled, 1u);
    EXPECT_EQ(adapter.strDhcpServer, CString("127.0.0.2"));

    // Sent only after the lease is there, since the adapter's address lookup gives kVYXDhcpPending
    // until then.
    ASSERT_EQ(Arrive("usb1"), 1);
    const WORD id = OnlyDevice();
    CString ip;
    EXPECT_EQ(m_manager->GetWENKDeviceIPAddress(id, &ip), VYX_OK);
    EXPECT_EQ(ip, CString("127.0.0.2"));
    int handle = -1;
    EXPECT_EQ(m_manager->FindInterfaceHandle(id, "Corvana Test Command", &handle), VYX_OK);
}

TEST_F(WenkArrival, APortStatusListClosesTheServicesItDropsAndKeepsTheirEntries)
{
    ASSERT_EQ(Arrive("usb0"), 1);
    const WORD id = OnlyDevice();
    std::shared_ptr<CVYXDeviceSession> session = m_manager->GetSession(id);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->GetInterfaceCount(), 2);

    CList<tagWenkPortStatusStruct> onlyDiag;
    onlyDiag.AddTail({VYX_INTF_DIAG, m_diag->Port(), 1});
    EXPECT_EQ(m_manager->SetWENKPortStaus(id, &onlyDiag), VYX_OK);
    // The closed service can no longer be found by name, yet the count below stays 2 because its
    // entry is kept for a later reconnect.
    EXPECT_EQ(session->FindHandleByName("Corvana Test Command"), -1);
    EXPECT_NE(session->FindHandleByName("QC Interface"), -1);
    EXPECT_EQ(session->GetInterfaceCount(), 2);

    // An empty list closes every service but does not end the session.
    CList<tagWenkPortStatusStruct> nothing;
    EXPECT_EQ(m_manager->SetWENKPortStaus(id, &nothing), VYX_OK);
    EXPECT_EQ(session->FindHandleByName("QC Interface"), -1);
    EXPECT_EQ(session->GetInterfaceCount(), 2);

    // Reconnecting brings the test-command service back.
    CList<tagWenkPortStatusStruct> both;
    both.AddTail({VYX_INTF_TEST_COMMAND, m_tcmd->Port(), 1});
    // Status 0 means that no connection is tried, so the port given here has no effect.
    both.AddTail({VYX_INTF_GKI_LOGGER, 1, 0});
    EXPECT_EQ(m_manager->SetWENKPortStaus(id, &both), VYX_OK);
    EXPECT_NE(session->FindHandleByName("Corvana Test Command"), -1);
    EXPECT_EQ(m_manager->SetWENKPortStaus(static_cast<WORD>(id + 1), &both), VYX_UNKNOWN_DEVICE);
}

TEST_F(WenkArrival, NoServiceThatConnectsLeavesNoSession)
{
    // Replaces the fixture's INI, so the diagnostic service is gone and the test command points to
    // a port where neither listener is. The manager is already initialized, so this also relies on
    // the ports being read at arrival.
    WriteIni("TEST_CMD_PORT=1\nTEST_CMD_PORT_STATUS=1\n");
    EXPECT_EQ(Arrive("usb0"), 0);
    EXPECT_EQ(OnlyDevice(), 0xFFFF);
}
} // namespace
