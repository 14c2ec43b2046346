// The exports' configuration switches: on request (through a test-command
// interface or a mass-storage disk), on an arrival that [AUTO_SWITCH]
// names, in detection mode and while the library starts.

#include "phonelink/core/tests/exports_fixture.h"
#include "testing/device/test_command_phone.h"

#include <condition_variable>

namespace vyx_exports
{
namespace
{
// A test-command interface that records the control requests it is sent
// and stalls them when told to.
class SwitchingFunction : public EchoFunction
{
public:
    dev::UsbTransferResult Control(const dev::UsbSetupPacket& setup, std::uint8_t* data,
                                   unsigned timeoutMs) override
    {
        std::lock_guard hold(m_lock);
        m_setups.push_back(setup);
        return m_bStall ? dev::UsbTransferResult{dev::UsbTransferStatus::Stalled, 0}
                        : EchoFunction::Control(setup, data, timeoutMs);
    }
    std::vector<dev::UsbSetupPacket> Setups()
    {
        std::lock_guard hold(m_lock);
        return m_setups;
    }
    std::atomic<bool> m_bStall{false};

private:
    std::mutex m_lock;
    std::vector<dev::UsbSetupPacket> m_setups;
};
} // namespace

TEST_F(VYXExports, AConfigurationSwitchSucceedsOnlyWhenThePhoneTakesTheRequest)
{
    UseDevices(kTree);
    auto function = std::make_shared<SwitchingFunction>();
    m_devices->AttachUsbFunction("phone.tcmd", function);
    HWND client = ClientWindow();
    ASSERT_EQ(StartUp(client), 0);
    ASSERT_TRUE(PumpUntil([&] { return Got(u"WM_VYX_DEVICE_ARRIVAL", 0, 2); }));

    EXPECT_EQ(VYX(VYXSwitchUSBConfig)(0, 8, "Corvana Test Command", ""), 0);
    ASSERT_FALSE(function->Setups().empty());
    const dev::UsbSetupPacket sent = function->Setups().back();
    EXPECT_EQ(sent.requestType, 0x40);
    EXPECT_EQ(sent.request, 1);
    EXPECT_EQ(sent.index, 8);
    function->m_bStall = true;
    EXPECT_EQ(VYX(VYXSwitchUSBConfig)(0, 8, "Corvana Test Command", ""), 173);
    function->m_bStall = false;
    EXPECT_EQ(VYX(VYXSwitchUSBConfig)(0, 8, "Corvana Test Command", "No Such Interface"), 4);
    EXPECT_EQ(VYX(VYXSwitchUSBConfig)(0, 8, "QC Interface", ""), 173); // the phone has none

    // The phone takes the request but stays: the wait for it to leave ends.
    std::ofstream(m_root->ProgramFolder() / "VYX.ini", std::ios::app)
        << "[Configuration]\nModeSwitchTimeOut=200\n";
    EXPECT_EQ(VYX(VYXSwitchUSBConfig)(0, 8, "Corvana Test Command", ""), 178);
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
}

namespace
{
// A phone at port 3 in one configuration and, once switched, in another:
// the switched phone leaves and comes back with another product id.
std::string SwitchTree()
{
    corvana::testing::PhoneNode switched;
    switched.name = "switched";
    switched.pid = "2d60";
    switched.present = false;
    return corvana::testing::RootHubFixture() + corvana::testing::TestCommandPhoneFixture() +
           corvana::testing::TestCommandPhoneFixture(switched);
}
const std::string kSwitchTree = SwitchTree();

// The phone leaving to come back in another configuration, once, on a
// thread of its own as a phone does it.
class Reenumeration
{
public:
    Reenumeration(const std::shared_ptr<dev::SimulatedBackend>& devices, std::string comeBackAs)
        : m_devices(devices), m_comeBackAs(std::move(comeBackAs))
    {
    }
    ~Reenumeration() { Join(); }
    void Start()
    {
        std::lock_guard hold(m_lock);
        if (!m_thread.joinable())
        {
            m_thread = std::thread(
                [devices = m_devices.lock(), as = m_comeBackAs]
                {
                    devices->Remove("phone");
                    devices->Arrive(as);
                });
        }
    }
    void Join()
    {
        std::lock_guard hold(m_lock);
        if (m_thread.joinable())
        {
            m_thread.join();
        }
    }

private:
    std::weak_ptr<dev::SimulatedBackend> m_devices; // the tree holds the phone's functions
    std::string m_comeBackAs;
    std::mutex m_lock;
    std::thread m_thread;
};

// The test-command interface of the phone before the switch: the first
// vendor request re-enumerates the phone.
class ReenumeratingFunction : public EchoFunction
{
public:
    explicit ReenumeratingFunction(const std::shared_ptr<dev::SimulatedBackend>& devices,
                                   std::string comeBackAs = "switched")
        : m_leaving(devices, std::move(comeBackAs))
    {
    }
    dev::UsbTransferResult Control(const dev::UsbSetupPacket& setup, std::uint8_t* data,
                                   unsigned timeoutMs) override
    {
        if (setup.requestType == 0x40 && setup.request == 1)
        {
            {
                std::lock_guard hold(m_lock);
                m_targets.push_back(setup.index);
            }
            m_leaving.Start();
        }
        return EchoFunction::Control(setup, data, timeoutMs);
    }
    std::vector<int> Targets()
    {
        std::lock_guard hold(m_lock);
        return m_targets;
    }
    void Join() { m_leaving.Join(); }

private:
    std::mutex m_lock;
    std::vector<int> m_targets;
    Reenumeration m_leaving;
};
} // namespace

TEST_F(VYXExports, AnArrivalInAConfigurationToSwitchSwitchesThePhone)
{
    struct Case
    {
        const char* settings;
        bool switches;
        // Arrivals of the first configuration's interfaces, as reported.
        std::vector<LPARAM> first;
    };
    // A long wait for the old phone to leave must not hold up the arrival
    // of the new configuration: the automatic switch does not wait for it.
    const Case cases[] = {
        {"[AUTO_SWITCH]\npid_2d5e=1,2,8\n[Configuration]\nModeSwitchTimeOut=600000\n", true, {}},
        {"[AUTO_SWITCH]\npid_2d5e=1,2,8\n[Configuration]\nPostIntermediateIntf=1\n", true, {2}},
        {"[AUTO_SWITCH]\npid_2d5e=2\n", false, {VYX_INTF_HELD_BACK}},
        {"[AUTO_SWITCH]\npid_2d5e=0,2,8\n", false, {2}},
    };
    const UINT arrival = Registered(u"WM_VYX_DEVICE_ARRIVAL");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.settings);
        g_received.clear();
        std::ofstream(m_root->ProgramFolder() / "VYX.ini") << "[VYX_VIDS]\nVID_0=vid_e3a6\n"
                                                           << c.settings;
        UseDevices(kSwitchTree);
        auto function = std::make_shared<ReenumeratingFunction>(m_devices);
        m_devices->AttachUsbFunction("phone.tcmd", function);
        m_devices->AttachUsbFunction("switched.tcmd", std::make_shared<EchoFunction>());
        HWND client = m_window ? m_window : ClientWindow();
        ASSERT_EQ(StartUp(client), 0);
        const std::size_t expected = c.first.size() + (c.switches ? 1 : 0);
        auto arrivals = [&]
        {
            std::vector<LPARAM> kinds;
            for (const Received& r : g_received)
            {
                if (r.message == arrival)
                {
                    kinds.push_back(r.lParam);
                }
            }
            return kinds;
        };
        ASSERT_TRUE(PumpUntil([&] { return arrivals().size() >= expected; }));
        if (c.switches)
        {
            ASSERT_FALSE(function->Targets().empty());
            EXPECT_EQ(function->Targets().front(), 8);
            function->Join();
            // The new configuration is reported last, under the phone's port.
            ASSERT_TRUE(PumpUntil([&] { return arrivals().size() >= expected; }));
            EXPECT_EQ(arrivals().back(), VYX_INTF_TEST_COMMAND);
        }
        else
        {
            EXPECT_TRUE(function->Targets().empty());
        }
        std::vector<LPARAM> first = arrivals();
        first.resize(std::min(first.size(), c.first.size()));
        std::sort(first.begin(), first.end());
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(VYX(VYXUninitialize)(), 0);
        EXPECT_EQ(arrivals().size(), expected); // nothing more, nothing twice
    }
}

TEST_F(VYXExports, InDetectionModeOnlyTheSwitchedConfigurationIsTold)
{
    std::ofstream(m_root->ProgramFolder() / "VYX.ini")
        << "[VYX_VIDS]\nVID_0=vid_e3a6\n[AUTO_SWITCH]\npid_2d5e=1,0,8\n";
    UseDevices(kSwitchTree);
    auto function = std::make_shared<ReenumeratingFunction>(m_devices);
    m_devices->AttachUsbFunction("phone.tcmd", function);
    {
        std::lock_guard hold(g_detectedLock);
        g_detected.clear();
    }
    auto told = [](const char* pid)
    {
        std::lock_guard hold(g_detectedLock);
        return std::count_if(g_detected.begin(), g_detected.end(),
                             [&](const Detected& d)
                             { return d.removal == 0 && d.path.find(pid) != std::string::npos; });
    };
    VYXInitParams params;
    params.scanFlags = 13;
    params.detectionMode = 2;
    params.detectionContext = 5;
    params.detectionCallback = reinterpret_cast<void*>(&OnDetected);
    ASSERT_EQ(VYX(VYXInitializeAndRegisterEx)(&params), 0);
    // Nothing is opened in detection mode: the request goes through the
    // interface's own link. A detection session knows its interfaces by
    // class only, so the entry tries every interface.
    ASSERT_TRUE(PumpUntil([&] { return told("pid_2d60") > 0; }));
    ASSERT_FALSE(function->Targets().empty());
    EXPECT_EQ(function->Targets().front(), 8);
    function->Join();
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
    EXPECT_EQ(told("pid_2d5e"), 0);
}

// A phone that re-enumerates as the library starts: its removal is still
// being told to the machine's other listeners (which holds back every later
// listener) when the new configuration arrives. The start-up scan runs only
// once the library listens, so it finds the new configuration.
TEST_F(VYXExports, AConfigurationThatArrivesWhileTheLibraryStartsIsFound)
{
    UseDevices(kSwitchTree);
    m_devices->AttachUsbFunction("switched.tcmd", std::make_shared<EchoFunction>());
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    bool started = false;
    const int listener = dev::Subscribe(
        [&](const dev::DeviceNotification&)
        {
            std::unique_lock hold(lock);
            if (holding)
            {
                return; // the rest of the removal, and the arrival below
            }
            holding = true;
            changed.notify_all();
            // A start-up that scans before it listens returns meanwhile; one
            // that listens first waits for this listener.
            changed.wait_for(hold, std::chrono::seconds(3), [&] { return started; });
            hold.unlock();
            m_devices->Arrive("switched");
        });
    std::thread phone([&] { m_devices->Remove("phone"); });
    {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return holding; });
    }
    EXPECT_EQ(StartUp(ClientWindow()), 0);
    {
        std::lock_guard hold(lock);
        started = true;
    }
    changed.notify_all();
    phone.join();
    dev::Unsubscribe(listener);
    EXPECT_TRUE(PumpUntil([&] { return Got(u"WM_VYX_DEVICE_ARRIVAL", 0, 2); }));
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
}
namespace
{
// The phone in its test-command configuration and, at its port, in its
// logging configuration (with the DSP logger) and its flash configuration.
std::string ConfigurationsTree()
{
    return corvana::testing::RootHubFixture() + corvana::testing::TestCommandPhoneFixture() +
           "[usb logging]\nparent = root\nvid = e3a6\npid = 2d61\n"
           "configuration = TCMD+MCU logging+DSP logging\nserial = P1\nport = 3\npresent = 0\n"
           "[interface logging.dsp]\nparent = logging\nnumber = 3\nclass = ff-02-00\n"
           "name = Corvana DSP Logger\n"
           "[usb flash]\nparent = root\nvid = e3a6\npid = 2d62\nserial = P1\nport = 3\n"
           "present = 0\n"
           "[interface flash.flash]\nparent = flash\nnumber = 0\nclass = ff-06-00\n"
           "name = Corvana Flash\n";
}
const std::string kConfigurationsTree = ConfigurationsTree();

// The phone's test-command interface answering every command; once the
// core has read the answer to FLASH (opcode 0x0D) the phone leaves for its
// flash configuration.
class FlashingFunction : public dev::IUsbInterfaceIo
{
public:
    explicit FlashingFunction(const std::shared_ptr<dev::SimulatedBackend>& devices)
        : m_phone([](const std::vector<BYTE>& request)
                  { return std::optional(corvana::testing::LegacyReply(request, {})); }),
          m_function(m_phone.UsbFunction()), m_leaving(devices, "flash")
    {
    }
    dev::UsbTransferResult Control(const dev::UsbSetupPacket& setup, std::uint8_t* data,
                                   unsigned timeoutMs) override
    {
        const dev::UsbTransferResult result = m_function->Control(setup, data, timeoutMs);
        LeaveOnceFlashed();
        return result;
    }
    dev::UsbTransferResult Bulk(std::uint8_t endpoint, std::uint8_t* data, std::size_t length,
                                unsigned timeoutMs) override
    {
        const dev::UsbTransferResult result = m_function->Bulk(endpoint, data, length, timeoutMs);
        LeaveOnceFlashed();
        return result;
    }
    bool Flashed()
    {
        const std::vector<std::vector<BYTE>> requests = m_phone.Requests();
        return std::any_of(requests.begin(), requests.end(),
                           [](const std::vector<BYTE>& r) { return r.size() > 3 && r[3] == 0x0D; });
    }

private:
    void LeaveOnceFlashed()
    {
        if (Flashed() && m_phone.Queued() == 0)
        {
            m_leaving.Start();
        }
    }

    corvana::testing::TestCommandPhone m_phone;
    std::shared_ptr<dev::IUsbInterfaceIo> m_function;
    Reenumeration m_leaving;
};
} // namespace

// An interface the phone's configuration lacks is asked for by a switch to
// the configuration that has it, and awaited; the DSP logger's is 3.
TEST_F(VYXExports, AMissingInterfaceIsSwitchedToAndAwaited)
{
    enum class Phone
    {
        ComesBackWithIt,
        StaysAsItIs,
        RefusesTheSwitch,
    };
    struct Case
    {
        Phone phone;
        int result;
    };
    for (const Case& c : {Case{Phone::ComesBackWithIt, VYX_OK},
                          Case{Phone::StaysAsItIs, VYX_INTERFACE_DID_NOT_APPEAR},
                          Case{Phone::RefusesTheSwitch, VYX_INTERFACE_NOT_FOUND}})
    {
        SCOPED_TRACE(static_cast<int>(c.phone));
        std::ofstream(m_root->ProgramFolder() / "VYX.ini")
            << "[VYX_VIDS]\nVID_0=vid_e3a6\n"
            << (c.phone == Phone::StaysAsItIs ? "[Configuration]\nInterfaceTimeout=200\n" : "");
        UseDevices(kConfigurationsTree);
        auto comesBack = std::make_shared<ReenumeratingFunction>(m_devices, "logging");
        auto stays = std::make_shared<SwitchingFunction>();
        stays->m_bStall = c.phone == Phone::RefusesTheSwitch;
        if (c.phone == Phone::ComesBackWithIt)
        {
            m_devices->AttachUsbFunction("phone.tcmd", comesBack);
        }
        else
        {
            m_devices->AttachUsbFunction("phone.tcmd", stays);
        }
        m_devices->AttachUsbFunction("logging.dsp", std::make_shared<EchoFunction>());
        ASSERT_EQ(StartUp(nullptr), 0);
        ASSERT_TRUE(PumpUntil([&] { return Devices() == std::vector<WORD>{0}; }));
        int handle = -1;
        EXPECT_EQ(VYX(VYXGetInterfaceHandle)(0, "Corvana_DSP_Logger", &handle), c.result);
        if (c.phone == Phone::ComesBackWithIt)
        {
            EXPECT_NE(handle, -1);
            EXPECT_EQ(comesBack->Targets(), std::vector<int>{3});
            int again = -1;
            EXPECT_EQ(VYX(VYXFindInterfaceHandle)(0, "Corvana DSP Logger", &again), 0);
            EXPECT_EQ(again, handle);
        }
        else
        {
            EXPECT_EQ(handle, -1);
            ASSERT_FALSE(stays->Setups().empty());
            EXPECT_EQ(stays->Setups().back().index, 3);
        }
        comesBack->Join();
        EXPECT_EQ(VYX(VYXUninitialize)(), 0);
    }
}

// The flash interfaces of a phone that has none: the phone is put into its
// flash mode with the FLASH command and its flash interfaces awaited.
TEST_F(VYXExports, TheFlashInterfacesOfAPhoneInAnotherModeComeWithTheFlashMode)
{
    UseDevices(kConfigurationsTree);
    auto phone = std::make_shared<FlashingFunction>(m_devices);
    m_devices->AttachUsbFunction("phone.tcmd", phone);
    m_devices->AttachUsbFunction("flash.flash", std::make_shared<EchoFunction>());
    VYXInitParams params;
    params.scanFlags = 13;
    params.testCommandOption = 2; // the built-in tables
    ASSERT_EQ(VYX(VYXInitializeAndRegisterEx)(&params), 0);
    ASSERT_TRUE(PumpUntil([&] { return Devices() == std::vector<WORD>{0}; }));
    int handles[2] = {-1, -1};
    CString names[2];
    int count = 2;
    ASSERT_EQ(VYX(VYXGetFlashInterface)(0, handles, names, &count), 0);
    EXPECT_TRUE(phone->Flashed());
    ASSERT_EQ(count, 1);
    EXPECT_EQ(names[0], CString("Corvana Flash"));
    EXPECT_NE(handles[0], -1);
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
}
namespace
{
// The phone attached as nothing but mass storage and, at its port, in its
// MTP configuration.
std::string MassStorageTree()
{
    corvana::testing::PhoneNode storage;
    storage.pid = "2d63";
    corvana::testing::PhoneNode mtp;
    mtp.name = "mtp";
    mtp.pid = "2d64";
    mtp.present = false;
    return corvana::testing::RootHubFixture() + corvana::testing::MassStoragePhoneFixture(storage) +
           corvana::testing::MtpPhoneFixture(mtp);
}
const std::string kMassStorageTree = MassStorageTree();

// The phone's disk: it writes down the SCSI commands it is sent and takes
// or refuses them; taken, it leaves for its MTP configuration when told to.
class SwitchingDisk
{
public:
    SwitchingDisk(const std::shared_ptr<dev::SimulatedBackend>& devices, bool takes, bool leaves)
        : m_leaving(devices, "mtp"), m_bTakes(takes), m_bLeaves(leaves)
    {
    }
    dev::ScsiResult Answer(const dev::ScsiCommand& command)
    {
        {
            std::lock_guard hold(m_lock);
            m_commands.push_back(command);
        }
        if (!m_bTakes)
        {
            return {dev::ScsiStatus::CheckCondition, 0};
        }
        if (m_bLeaves)
        {
            m_leaving.Start();
        }
        return {dev::ScsiStatus::Good, 0};
    }
    std::vector<dev::ScsiCommand> Commands()
    {
        std::lock_guard hold(m_lock);
        return m_commands;
    }
    void Join() { m_leaving.Join(); }

private:
    std::mutex m_lock;
    std::vector<dev::ScsiCommand> m_commands;
    Reenumeration m_leaving;
    bool m_bTakes;
    bool m_bLeaves;
};
} // namespace

// The maker's vendor SCSI command (0xD6, 13 bytes, the configuration in
// byte 10 and 1 sent as 0) on the disk of a phone that offers nothing else,
// as Plugmate asks for another mode (the interface left to the core); the
// phone comes back in the configuration asked for under the same id.
TEST_F(VYXExports, APhoneAttachedOnlyAsMassStorageIsSwitchedThroughItsDisk)
{
    struct Case
    {
        int target;
        bool takes;
        bool leaves;
        int result;
    };
    const Case cases[] = {
        {2, true, true, VYX_OK},
        {1, true, false, VYX_OK},
        {2, false, false, VYX_SWITCH_FAILED},
    };
    auto listed = [](const char* name)
    {
        int handles[4];
        CString names[4];
        int count = 4;
        if (VYX(VYXGetAllInterface)(0, handles, names, &count) != VYX_OK)
        {
            return false;
        }
        return std::count(names, names + count, CString(name)) == 1;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        SCOPED_TRACE(c.takes);
        UseDevices(kMassStorageTree);
        auto disk = std::make_shared<SwitchingDisk>(m_devices, c.takes, c.leaves);
        m_devices->AttachScsiFunction("phone.lun0", [disk](const dev::ScsiCommand& command)
                                      { return disk->Answer(command); });
        ASSERT_EQ(StartUp(nullptr), 0);
        ASSERT_TRUE(PumpUntil([&] { return listed("Corvana MSD Interface"); }));
        // Found by its serial number, as Plugmate and the phone SDK find it.
        VYXUSBDescriptorRecord descriptor{};
        ASSERT_EQ(VYX(VYXGetUSBDeviceDescriptor)(0, &descriptor), 0);
        EXPECT_STREQ(descriptor.serialNumber, "P1");
        EXPECT_EQ(VYX(VYXSwitchUSBConfig)(0, c.target, "", ""), c.result);
        const std::vector<dev::ScsiCommand> sent = disk->Commands();
        ASSERT_EQ(sent.size(), 1u);
        std::vector<std::uint8_t> expected(13, 0);
        expected[0] = 0xD6;
        expected[10] = static_cast<std::uint8_t>(c.target == 1 ? 0 : c.target);
        EXPECT_EQ(sent[0].cdb, expected);
        EXPECT_EQ(sent[0].direction, dev::ScsiDirection::In);
        EXPECT_EQ(sent[0].length, 0u);
        EXPECT_EQ(sent[0].timeoutMs, 5000u);
        disk->Join();
        if (c.leaves)
        {
            EXPECT_TRUE(PumpUntil([&] { return listed("Corvana MTP Interface"); }));
            EXPECT_FALSE(listed("Corvana MSD Interface"));
        }
        else
        {
            EXPECT_TRUE(listed("Corvana MSD Interface"));
        }
        EXPECT_EQ(VYX(VYXUninitialize)(), 0);
    }
}
} // namespace vyx_exports
