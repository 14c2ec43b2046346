// The library as the helper service uses it: loaded by name, its exports
// bound by name, with a simulated device tree in place of the machine's.

#include "phonelink/core/VYX.h"
#include "platform/base/guid.h"
#include "platform/device/device_queries.h"
#include "platform/device/device_service.h"
#include "platform/device/identity.h"
#include "platform/device/simulated_backend.h"
#include "platform/fs/user_files.h"
#include "platform/module/library.h"
#include "platform/msg/atoms.h"
#include "platform/msg/hidden_window.h"
#include "platform/msg/queue.h"
#include "testing/device/fake_modem.h"
#include "testing/device/phone_fixtures.h"
#include "testing/device/simulated_devices.h"
#include "testing/message_pump.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace dev = platform::device;

namespace
{
// What a call that should succeed may wait: a loaded machine can take seconds
// to hand a queued device event to the worker.
constexpr DWORD kPatientMs = 20000;

HMODULE Library()
{
    static HMODULE module = platform::module::LoadLibrary("VYX.so");
    return module;
}

template <class Function>
Function Bind(const char* name)
{
    return reinterpret_cast<Function>(platform::module::GetProcAddress(Library(), name));
}
#define VYX(name) Bind<decltype(&name)>(#name)

// The maker's phone, a second one that comes later and another maker's
// device with the maker's interface names.
std::string PhonesTree()
{
    corvana::testing::PhoneNode phone;
    phone.manufacturer = "Corvana";
    phone.product = "Corvana Test Phone";
    phone.logger = true;
    corvana::testing::PhoneNode second;
    second.name = "phone2";
    second.pid = "2d5f";
    second.serial = "P2";
    second.port = 5;
    second.product = "Second Phone";
    second.present = false;
    return corvana::testing::RootHubFixture() + corvana::testing::TestCommandPhoneFixture(phone) +
           "[usb other]\nparent = root\nvid = 1234\npid = 0001\n"
           "configuration = TCMD+MCU logging+DSP logging\nserial = com5\nport = 4\n"
           "[interface other.tcmd]\nparent = other\nnumber = 0\nclass = ff-03-00\n"
           "name = Corvana Test Command\n" +
           corvana::testing::TestCommandPhoneFixture(second);
}
const std::string kTree = PhonesTree();

// A phone's test-command interface that answers each bulk read with what
// the last bulk write sent.
class EchoFunction : public dev::IUsbInterfaceIo
{
public:
    dev::UsbTransferResult Control(const dev::UsbSetupPacket& setup, std::uint8_t* data,
                                   unsigned) override
    {
        if (setup.requestType & 0x80)
        {
            std::memset(data, setup.request, setup.length);
        }
        return {dev::UsbTransferStatus::Completed, setup.length};
    }
    dev::UsbTransferResult Bulk(std::uint8_t endpoint, std::uint8_t* data, std::size_t length,
                                unsigned) override
    {
        std::lock_guard hold(m_lock);
        if (endpoint & 0x80)
        {
            const std::size_t n = std::min(length, m_last.size());
            std::memcpy(data, m_last.data(), n);
            return {dev::UsbTransferStatus::Completed, n};
        }
        m_last.assign(data, data + length);
        return {dev::UsbTransferStatus::Completed, length};
    }

private:
    std::mutex m_lock;
    std::vector<std::uint8_t> m_last;
};

struct Received
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Received> g_received;

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message >= 0xC000)
    {
        g_received.push_back({message, wParam, lParam});
        return 0;
    }
    return platform::msg::DefWindowProcW(window, message, wParam, lParam);
}

UINT Registered(const char16_t* name)
{
    return platform::msg::RegisterWindowMessageW(name);
}

std::vector<std::string> g_logLines;
int g_nestedResult = -1;

// A client's log window that calls into the library while a line is
// delivered to it, as a window procedure may.
LRESULT LogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != Registered(u"WM_VYX_LOG_CORE_MESSAGE"))
    {
        return platform::msg::DefWindowProcW(window, message, wParam, lParam);
    }
    const VYXLogRecord* record = *reinterpret_cast<VYXLogRecord**>(wParam);
    g_logLines.push_back(record->text);
    if (g_nestedResult == -1)
    {
        CArray<WORD, WORD> list;
        g_nestedResult = 0;
        g_nestedResult = VYX(VYXGetDeviceList)(&list);
    }
    return 0;
}

class VYXExports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(Library(), nullptr) << platform::module::GetLastLoadError();
        m_root.emplace(true);
        std::ofstream(m_root->ProgramFolder() / "VYX.ini") << "[VYX_VIDS]\nVID_0=vid_e3a6\n";
        g_received.clear();
    }

    void TearDown() override
    {
        if (m_window)
        {
            platform::msg::DestroyWindow(m_window);
        }
        dev::SetBackend(nullptr);
        m_root.reset();
    }

    void UseDevices(const std::string& tree)
    {
        std::string error;
        m_devices =
            dev::SimulatedBackend::FromText(tree, (m_root->Root() / "volumes").string(), &error);
        ASSERT_TRUE(m_devices) << error;
        m_devices->AttachUsbFunction("phone.tcmd", std::make_shared<EchoFunction>());
        m_devices->AttachUsbFunction("phone.mcu", std::make_shared<EchoFunction>());
        m_devices->AttachUsbFunction("phone2.tcmd", std::make_shared<EchoFunction>());
        m_devices->AttachUsbFunction("other.tcmd", std::make_shared<EchoFunction>());
        dev::SetBackend(m_devices);
    }

    HWND ClientWindow(
        platform::msg::HiddenWindowKind kind = platform::msg::HiddenWindowKind::MessageOnly)
    {
        m_window = platform::msg::CreateHiddenWindow(RecordingProc, nullptr, nullptr, kind);
        return m_window;
    }

    int StartUp(HWND window, DWORD scanFlags = 13, DWORD switchMode = 0x10000000)
    {
        VYXInitParams params;
        params.scanFlags = scanFlags;
        params.hNotifyWnd = window;
        params.registerFlags = window ? VYX_REGISTER_NOTIFY_WINDOW : 0;
        params.defaultSwitchMode = switchMode;
        return VYX(VYXInitializeAndRegisterEx)(&params);
    }

    static bool PumpUntil(const std::function<bool()>& done)
    {
        return corvana::testing::PumpMessagesUntil(done);
    }

    bool Got(const char16_t* name, WPARAM deviceId, LPARAM kind)
    {
        const UINT number = Registered(name);
        return std::any_of(g_received.begin(), g_received.end(),
                           [&](const Received& r) {
                               return r.message == number && r.wParam == deviceId &&
                                      r.lParam == kind;
                           });
    }

    std::vector<WORD> Devices()
    {
        CArray<WORD, WORD> list;
        VYX(VYXGetDeviceList)(&list);
        return std::vector<WORD>(list.GetData(), list.GetData() + list.GetSize());
    }

    std::optional<corvana::testing::ScopedRoot> m_root;
    std::shared_ptr<dev::SimulatedBackend> m_devices;
    HWND m_window = nullptr;
};

TEST_F(VYXExports, BeforeStartUpEveryExportAnswersNotInitialised)
{
    CArray<WORD, WORD> list;
    int handle = 0;
    DWORD length = 4;
    BYTE buffer[4] = {};
    const std::pair<const char*, std::function<int()>> calls[] = {
        {"VYXGetDeviceList", [&] { return VYX(VYXGetDeviceList)(&list); }},
        {"VYXFindInterfaceHandle",
         [&] { return VYX(VYXFindInterfaceHandle)(0, "Corvana Test Command", &handle); }},
        {"VYXReadData", [&] { return VYX(VYXReadData)(0, 5, 2, buffer, &length, 100); }},
        {"VYXWriteData", [&] { return VYX(VYXWriteData)(0, 5, 2, buffer, &length, 100); }},
        {"VYXRefreshConnections", [&] { return VYX(VYXRefreshConnections)(); }},
        {"VYXSetCoreLogging", [&] { return VYX(VYXSetCoreLogging)(nullptr); }},
        {"VYXSendCommand",
         [&] { return VYX(VYXSendCommand)(0, 5, "X", nullptr, 0, buffer, nullptr, 0, 10); }},
        {"VYXGetWRBProtocol", [&] { return VYX(VYXGetWRBProtocol)(0, &handle); }},
    };
    for (const auto& [name, call] : calls)
    {
        EXPECT_EQ(call(), 124) << name;
    }
    EXPECT_EQ(VYX(VYXUninitialize)(), 123);
    EXPECT_EQ(VYX(VYXRegisterForNotifications)(nullptr), 1);
    EXPECT_EQ(VYX(VYXSetLoggerHandle)(nullptr), 0);
    EXPECT_EQ(VYX(VYXCloseInterfaceHandle)(), 0);
    EXPECT_EQ(VYX(VYXOBEXConnect)(1, 2), 2);
    EXPECT_EQ(VYX(VYXGetUSBTopology)(), 153);
    EXPECT_EQ(VYX(VYXTestCmdInit)(0, 0, CString("x")), 153);
}

TEST_F(VYXExports, StartsWithoutAnyUsbHubAndHasNoPhones)
{
    UseDevices("");
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_EQ(StartUp(nullptr), 0);
        EXPECT_TRUE(Devices().empty());
        EXPECT_EQ(VYX(VYXRefreshConnections)(), 0);
        EXPECT_EQ(VYX(VYXUninitialize)(), 0);
        EXPECT_EQ(VYX(VYXUninitialize)(), 123); // as the service calls it
    }
}

// A phone's interface whose driver fails in a way the library never
// expected: every transfer throws.
class ThrowingFunction : public dev::IUsbInterfaceIo
{
public:
    dev::UsbTransferResult Control(const dev::UsbSetupPacket&, std::uint8_t*, unsigned) override
    {
        throw std::runtime_error("control transfer went wrong");
    }
    dev::UsbTransferResult Bulk(std::uint8_t, std::uint8_t*, std::size_t, unsigned) override
    {
        throw std::runtime_error("bulk transfer went wrong");
    }
};

// An exception stops at the export, as its failure.
TEST_F(VYXExports, AnExceptionInsideTheLibraryIsTheExportsFailure)
{
    UseDevices(kTree);
    m_devices->AttachUsbFunction("phone.tcmd", std::make_shared<ThrowingFunction>());
    ASSERT_EQ(StartUp(nullptr), 0);
    ASSERT_TRUE(PumpUntil([&] { return !Devices().empty(); }));
    int handle = -1;
    ASSERT_EQ(VYX(VYXFindInterfaceHandle)(0, "Corvana_Test_Command", &handle), 0);
    BYTE bytes[8] = {0xC0, 1, 0, 0, 0, 0, 4, 0};
    DWORD length = sizeof bytes;
    EXPECT_EQ(VYX(VYXWriteData)(0, handle, 2, bytes, &length, 1000), VYX_WRITE_FAILED);
    length = sizeof bytes;
    EXPECT_EQ(VYX(VYXReadData)(0, handle, 2, bytes, &length, 1000), VYX_READ_FAILED);
    EXPECT_EQ(VYX(VYXSwitchUSBConfig)(0, 8, "Corvana Test Command", ""), VYX_FAILED);
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
}

// A fresh installation: the library with nothing beside it but the
// "VYX.ini" the build installs, and the simulated phone plugged in.
TEST_F(VYXExports, AFreshInstallationKnowsTheMakersPhones)
{
    const std::filesystem::path installed =
        std::filesystem::path(std::getenv("CORVANA_BIN_DIR")) / "VYX.ini";
    ASSERT_TRUE(std::filesystem::exists(installed)) << installed;
    for (const char* fixture : {"phone.fixture", ""})
    {
        std::filesystem::copy_file(installed, m_root->ProgramFolder() / "VYX.ini",
                                   std::filesystem::copy_options::overwrite_existing);
        if (*fixture)
        {
            std::string error;
            m_devices =
                dev::SimulatedBackend::FromFile(corvana::testing::DeviceFixturePath(fixture),
                                                (m_root->Root() / "volumes").string(), &error);
            ASSERT_TRUE(m_devices) << error;
            dev::SetBackend(m_devices);
        }
        else
        {
            UseDevices(kTree); // the test-command phone of the maker's first id
        }
        ASSERT_EQ(StartUp(nullptr), 0);
        // The fixture's modem has no port behind it: the installed retries
        // (ten, two seconds apart) run out before its phone is announced.
        EXPECT_TRUE(corvana::testing::PumpMessagesUntil([&] { return !Devices().empty(); },
                                                        std::chrono::seconds(90)))
            << fixture;
        if (!*fixture)
        {
            // Its test commands go through a command table.
            CString table;
            EXPECT_EQ(VYX(VYXGetWRBTableName)(Devices().front(), &table), 0);
        }
        EXPECT_EQ(VYX(VYXUninitialize)(), 0);
        dev::SetBackend(nullptr);
    }
}

TEST_F(VYXExports, APhoneFoundAtStartUpIsAnnouncedUsedAndReleasedWhenItLeaves)
{
    UseDevices(kTree);
    HWND client = ClientWindow();
    ASSERT_EQ(StartUp(client), 0);
    ASSERT_TRUE(PumpUntil([&] { return Got(u"WM_VYX_DEVICE_ARRIVAL", 0, 2); }));
    EXPECT_TRUE(Got(u"WM_VYX_DEVICE_PRECONNECT", 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return Got(u"WM_VYX_DEVICE_ARRIVAL", 0, 3); }));
    EXPECT_EQ(Devices(), std::vector<WORD>{0}); // the other maker's device has none

    int handle = -1;
    ASSERT_EQ(VYX(VYXFindInterfaceHandle)(0, "Corvana_Test_Command", &handle), 0);
    BYTE out[5] = {1, 2, 3, 4, 5};
    DWORD length = sizeof out;
    EXPECT_EQ(VYX(VYXWriteData)(0, handle, 2, out, &length, kPatientMs), 0);
    BYTE in[16] = {};
    length = sizeof in;
    ASSERT_EQ(VYX(VYXReadData)(0, handle, 2, in, &length, kPatientMs), 0);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(std::memcmp(in, out, 5), 0);
    EXPECT_EQ(VYX(VYXReadData)(0, -1, 2, in, &length, 1000), 4);
    EXPECT_EQ(VYX(VYXReadData)(9, handle, 2, in, &length, 1000), 7);

    int number = 0;
    EXPECT_EQ(VYX(VYXGetInterfaceNumber)(0, "Corvana Test Command", &number), 0);
    EXPECT_EQ(number, 8);
    BYTE value = 0;
    EXPECT_EQ(VYX(VYXGetInterfaceDescriptorValue)(0, handle, 3, &value), 0);
    EXPECT_EQ(value, 0xFF);
    EXPECT_EQ(VYX(VYXGetInterfaceDescriptorValue)(0, handle, 7, &value), 4);
    WORD pid = 0;
    EXPECT_EQ(VYX(VYXGetUSBProductID)(0, &pid), 0);
    EXPECT_EQ(pid, 0x2d5e);
    VYXUSBDescriptorRecord descriptor{};
    ASSERT_EQ(VYX(VYXGetUSBDeviceDescriptor)(0, &descriptor), 0);
    EXPECT_EQ(descriptor.idVendor, 0xe3a6);
    EXPECT_STREQ(descriptor.product, "Corvana Test Phone");
    VYXInterfaceMapping mapping;
    mapping.eIntf = 2;
    EXPECT_EQ(VYX(VYXGetInterfaceMapping)(&mapping, TRUE, 0), 0);
    EXPECT_EQ(mapping.string, "Corvana Test Command");
    int handles[1];
    CString names[1];
    int count = 1;
    EXPECT_EQ(VYX(VYXGetAllInterface)(0, handles, names, &count), 152);
    int info[2] = {};
    WORD id = 0;
    EXPECT_EQ(VYX(VYXGetDevConnectivityInfo)(&id, info), 0);
    EXPECT_EQ(info[0], 5);
    EXPECT_EQ(info[1], 1);
    WORD found = 0;
    EXPECT_EQ(VYX(VYXGetDeviceIDFromHubandPort)("vid_1d6b", 3, &found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(VYX(VYXGetDeviceIDFromHubandPort)("no such hub", 3, &found), 0);
    EXPECT_EQ(found, 0xFFFF);

    m_devices->Remove("phone");
    ASSERT_TRUE(PumpUntil([&] { return Got(u"WM_VYX_DEVICE_REMOVAL", 0, 2); }));
    ASSERT_TRUE(PumpUntil([&] { return Devices().empty(); }));
    EXPECT_EQ(VYX(VYXWriteData)(0, handle, 2, out, &length, 1000), 7);
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
}

TEST_F(VYXExports, APhoneThatArrivesLaterGetsTheNextIdAndItsProductString)
{
    UseDevices(kTree);
    HWND client = ClientWindow();
    ASSERT_EQ(StartUp(client), 0);
    ASSERT_TRUE(PumpUntil([&] { return Got(u"WM_VYX_DEVICE_ARRIVAL", 0, 2); }));
    m_devices->Arrive("phone2");
    ASSERT_TRUE(PumpUntil([&] { return Got(u"WM_VYX_DEVICE_ARRIVAL", 1, 2); }));
    char text[32];
    int length = static_cast<int>(std::strlen("Second Phone"));
    EXPECT_EQ(VYX(VYXGetProductStringDescriptorChar)(1, text, &length), 0);
    EXPECT_STREQ(text, "Second Phone");
    length -= 1;
    EXPECT_EQ(VYX(VYXGetProductStringDescriptorChar)(1, text, &length), 114);
    EXPECT_EQ(length, 12);
    EXPECT_EQ(VYX(VYXGetProductStringDescriptorChar)(1, nullptr, &length), 114);
    EXPECT_EQ(VYX(VYXReleaseDevice)(1), 0);
    EXPECT_EQ(Devices(), std::vector<WORD>{0});
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
}

TEST_F(VYXExports, WithoutARegisteredClientNothingIsBroadcast)
{
    UseDevices(kTree);
    ClientWindow(platform::msg::HiddenWindowKind::TopLevel); // would see a broadcast
    ASSERT_EQ(StartUp(nullptr), 0);
    ASSERT_TRUE(PumpUntil([&] { return Devices() == std::vector<WORD>{0}; }));
    m_devices->Remove("phone");
    ASSERT_TRUE(PumpUntil([&] { return Devices().empty(); }));
    PumpUntil([] { return true; });
    EXPECT_TRUE(g_received.empty());
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
}

TEST_F(VYXExports, TransfersKeepTheDriversLimitsAndControlRequests)
{
    UseDevices(kTree);
    HWND client = ClientWindow();
    ASSERT_EQ(StartUp(client), 0);
    ASSERT_TRUE(PumpUntil([&] { return Got(u"WM_VYX_DEVICE_ARRIVAL", 0, 2); }));
    int handle = -1;
    ASSERT_EQ(VYX(VYXFindInterfaceHandle)(0, "Corvana Test Command", &handle), 0);
    std::vector<BYTE> big(4097, 1);
    DWORD length = 4097;
    EXPECT_EQ(VYX(VYXWriteData)(0, handle, 2, big.data(), &length, 1000), 9);
    length = 4096;
    EXPECT_EQ(VYX(VYXWriteData)(0, handle, 2, big.data(), &length, kPatientMs), 0);
    // Pipe 4: the request comes from the caller's block, the answer replaces it.
    BYTE block[16] = {0xC1, 0x22, 0, 0, 0, 0, 4, 0};
    length = sizeof block;
    ASSERT_EQ(VYX(VYXReadData)(0, handle, 4, block, &length, kPatientMs), 0);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(block[0], 0x22);
    EXPECT_EQ(block[3], 0x22);
    // A missing interface that no configuration provides is not switched to.
    EXPECT_EQ(VYX(VYXGetInterfaceHandle)(0, "Corvana Communication Interface", &handle), 2);
    EXPECT_EQ(VYX(VYXGetInterfaceHandle)(0, "Corvana DSP Logger", &handle), 75);
    EXPECT_EQ(VYX(VYXReleaseInterfaceHandle)(0, "Corvana Test Command"), 0);
    EXPECT_EQ(VYX(VYXFindInterfaceHandle)(0, "Corvana Test Command", &handle), 75);
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
}

TEST_F(VYXExports, PreConnectModeHandlesADeviceOnlyOnceTheClientAllowsIt)
{
    UseDevices(kTree);
    HWND client = ClientWindow();
    VYXInitParams params;
    params.scanFlags = 13;
    params.hNotifyWnd = client;
    params.registerFlags = VYX_REGISTER_NOTIFY_WINDOW;
    params.detectionMode = 1;
    ASSERT_EQ(VYX(VYXInitializeAndRegisterEx)(&params), 0);
    PumpUntil([] { return true; });
    EXPECT_TRUE(Devices().empty());

    std::string link;
    for (const std::string& path : dev::PresentInterfaces(dev::kClassPhoneDriver))
    {
        if (path.find("mi_08") != std::string::npos && path.find("vid_e3a6") != std::string::npos)
        {
            link = path;
        }
    }
    ASSERT_FALSE(link.empty());
    VYXDeviceNotification notification;
    notification.devicePath = link.c_str();
    notification.interfaceClass = *platform::base::ParseGuid(dev::kClassPhoneDriver);
    EXPECT_EQ(VYX(VYXIgnoreDevice)(0, &notification, kPatientMs), 0);
    EXPECT_TRUE(Devices().empty());
    EXPECT_EQ(VYX(VYXProcessDevice)(0, &notification, kPatientMs), 0);
    EXPECT_EQ(Devices(), std::vector<WORD>{0});
    EXPECT_EQ(VYX(VYXProcessDevice)(0, nullptr, 1000), 150);
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
}

TEST_F(VYXExports, ANeglectedProductGetsNoSession)
{
    std::ofstream(m_root->ProgramFolder() / "VYX.ini")
        << "[VYX_VIDS]\nVID_0=vid_e3a6\n[NEGLECT_INTERFACES]\nNEGLECT_DEVICE_PIDS=pid_2d5e\n";
    UseDevices(kTree);
    HWND client = ClientWindow();
    ASSERT_EQ(StartUp(client), 0);
    m_devices->Arrive("phone2"); // another product id
    ASSERT_TRUE(PumpUntil([&] { return Devices().size() == 1; }));
    EXPECT_EQ(Devices(), std::vector<WORD>{0});
    EXPECT_FALSE(Got(u"WM_VYX_DEVICE_PRECONNECT", 1, 0));
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
}

TEST_F(VYXExports, ALogWindowGetsTheLinesAndMayCallTheLibraryMeanwhile)
{
    std::ofstream(m_root->ProgramFolder() / "VYX.ini")
        << "[VYX_VIDS]\nVID_0=vid_e3a6\n[CORE_LOGGING]\nLevel=0x1\n";
    UseDevices(kTree);
    g_logLines.clear();
    g_nestedResult = -1;
    ASSERT_EQ(StartUp(nullptr), 0);
    m_window = platform::msg::CreateHiddenWindow(LogProc);
    EXPECT_EQ(VYX(VYXSetLoggerHandle)(m_window), 0);
    m_devices->Arrive("phone2"); // lines from the library's own threads
    ASSERT_TRUE(PumpUntil([&] { return Devices().size() == 2; }));
    // The call came back; before the first session is listed it answers
    // that there is no device.
    EXPECT_TRUE(g_nestedResult == 0 || g_nestedResult == VYX_UNKNOWN_DEVICE) << g_nestedResult;
    const auto has = [&](const char* text)
    { return std::find(g_logLines.begin(), g_logLines.end(), text) != g_logLines.end(); };
    EXPECT_TRUE(has("VYXGetDeviceList (<-)"));
    EXPECT_TRUE(has("CVYXSession::HandleDeviceNotification - Arrival"));
    VYXCoreLoggingSettings settings{0x5, 0};
    EXPECT_EQ(VYX(VYXSetCoreLogging)(&settings), 0);
    EXPECT_EQ(VYX(VYXSetLoggerHandle)(nullptr), 0);
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
    // The installed file stays; the change is the user's.
    std::ifstream ini(*platform::fs::GetUserFolder(platform::fs::UserFolder::Data) / "VYX.ini");
    const std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Level=0x00000005"), std::string::npos) << text;
}

// The default port-status list is taken only before start-up, a device's
// own only after; a phone without a USB network session has no address.
TEST_F(VYXExports, UsbNetworkRequestsCheckTheStateAndTheDevice)
{
    UseDevices(kTree);
    CList<tagWenkPortStatusStruct> ports;
    ports.AddTail({2, 11000, 1});
    EXPECT_EQ(VYX(VYXSetWENKPortStaus)(0xFFFF, &ports), 0);
    EXPECT_EQ(VYX(VYXSetWENKPortStaus)(1, &ports), 4);
    EXPECT_EQ(VYX(VYXSetWENKPortStaus)(0xFFFF, nullptr), 4);
    ASSERT_EQ(StartUp(nullptr), 0);
    ASSERT_TRUE(PumpUntil([&] { return !Devices().empty(); }));
    const WORD phone = Devices().front();
    EXPECT_EQ(VYX(VYXSetWENKPortStaus)(0xFFFF, &ports), 4);
    EXPECT_EQ(VYX(VYXSetWENKPortStaus)(phone, &ports), 97);
    EXPECT_EQ(VYX(VYXSetWENKPortStaus)(999, &ports), 7);
    CString text = "kept";
    int port = -1;
    EXPECT_EQ(VYX(VYXGetWENKDeviceIPAddress)(phone, &text), 97);
    EXPECT_EQ(VYX(VYXGetWENKDeviceIPAddress)(999, &text), 7);
    EXPECT_EQ(text, CString("kept"));
    EXPECT_EQ(VYX(VYXGetWENKDevicePortNumber)(phone, "Corvana Test Command", &port), 97);
    EXPECT_EQ(VYX(VYXGetWENKDevicePortNumber)(phone, "x", nullptr), 4);
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
}

TEST_F(VYXExports, PartsThisBuildDoesNotCarryAnswerNotSupported)
{
    UseDevices("");
    ASSERT_EQ(StartUp(nullptr), 0);
    EXPECT_EQ(VYX(VYXSwitchUSBConfig)(0, 8, "", ""), 7); // no such device
    EXPECT_EQ(VYX(VYXSwitchToRecoveryMode)(), 129);      // no recovery host controller
    EXPECT_EQ(VYX(VYXDetectionRegisterCallback)(1, nullptr), 154);
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
}

struct Detected
{
    ULONG_PTR context;
    std::string path;
    std::string product; // "(none)" for a null product string
    DWORD removal;
    int classCode;
    WORD deviceId;
};
std::mutex g_detectedLock;
std::vector<Detected> g_detected;

void OnDetected(ULONG_PTR context, VYXDeviceNotification* record)
{
    std::lock_guard hold(g_detectedLock);
    g_detected.push_back({context, record->devicePath,
                          record->productString ? record->productString : "(none)", record->removal,
                          record->classCode, record->deviceId});
}

TEST_F(VYXExports, DetectionModeTellsTheCallbacksOfArrivalsAndRemovalsInsteadOfOpening)
{
    UseDevices(kTree);
    VYXInitParams params;
    params.scanFlags = 13;
    params.detectionMode = 2;
    params.detectionContext = 1;
    EXPECT_EQ(VYX(VYXInitializeAndRegisterEx)(&params), 155); // no callback
    EXPECT_EQ(VYX(VYXUninitialize)(), 123);                   // a failed start-up undid itself

    {
        std::lock_guard hold(g_detectedLock);
        g_detected.clear();
    }
    auto detected = [](DWORD removal, ULONG_PTR context)
    {
        std::lock_guard hold(g_detectedLock);
        return std::count_if(g_detected.begin(), g_detected.end(),
                             [&](const Detected& d)
                             { return d.removal == removal && d.context == context; });
    };
    params.detectionCallback = reinterpret_cast<void*>(&OnDetected);
    ASSERT_EQ(VYX(VYXInitializeAndRegisterEx)(&params), 0);
    void* callback = params.detectionCallback;
    EXPECT_EQ(VYX(VYXDetectionRegisterCallback)(1, callback), 161);
    EXPECT_EQ(VYX(VYXDetectionRegisterCallback)(0, callback), 162);
    EXPECT_EQ(VYX(VYXDetectionUnRegisterCallback)(7, callback), 163);
    // The phone's two interfaces; the other maker's device is not reported.
    ASSERT_TRUE(PumpUntil([&] { return detected(0, 1) >= 2; }));
    {
        std::lock_guard hold(g_detectedLock);
        const Detected& first = g_detected.front();
        EXPECT_EQ(first.product, "Corvana Test Phone");
        EXPECT_EQ(first.classCode, 0);
        EXPECT_EQ(first.deviceId, 0);
        EXPECT_NE(first.path.find("vid_e3a6"), std::string::npos);
    }
    int handle = -1;
    EXPECT_NE(VYX(VYXFindInterfaceHandle)(0, "Corvana_Test_Command", &handle), 0); // not opened

    EXPECT_EQ(VYX(VYXDetectionRegisterCallback)(2, callback), 160);
    m_devices->Remove("phone");
    ASSERT_TRUE(PumpUntil([&] { return detected(1, 1) == 2 && detected(1, 2) == 2; }));
    {
        std::lock_guard hold(g_detectedLock);
        EXPECT_EQ(g_detected.back().product, "(none)");
    }
    EXPECT_EQ(VYX(VYXDetectionUnRegisterCallback)(2, callback), 0);
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
    EXPECT_EQ(VYX(VYXDetectionRegisterCallback)(1, callback), 124);
}
} // namespace

// A phone's modem port and a modem of another maker, both ttys that fake
// modems answer.
class VYXModemExports : public VYXExports
{
protected:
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
    std::ofstream(m_root->ProgramFolder() / "VYX.ini", std::ios::app)
        << "[MODEM_PARAMS]\nMODEM_CREATE_RETRY=2\nMODEM_WAIT=10";
    std::atomic<int> commands{0};
    m_phone.Start(
        [&](const std::string&)
        {
            ++commands;
            return std::string("OK\r\n");
        });
    m_other.Start([](const std::string&) { return std::string("OK\r\n"); });
    const std::string tree = Tree();
    UseDevices(tree);
    HWND client = ClientWindow();
    ASSERT_EQ(StartUp(client), 0);
    ASSERT_TRUE(PumpUntil([&] { return Got(u"WM_VYX_MDMDEVICE_ARRIVAL", 0, 17); }));
    EXPECT_EQ(Devices(), std::vector<WORD>{0});

    int handle = -1;
    ASSERT_EQ(VYX(VYXFindInterfaceHandle)(0, "Corvana Communication Interface", &handle), 0);
    DWORD length = 4;
    EXPECT_EQ(VYX(VYXWriteData)(0, handle, 2, "ATI\r", &length, 1000), 0);
    EXPECT_TRUE(PumpUntil([&] { return commands == 2; })); // the probe, then the command
    BYTE answer[16] = {};
    length = sizeof answer;
    ASSERT_EQ(VYX(VYXReadData)(0, handle, 2, answer, &length, 1000), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), length), "OK\r\n");

    m_devices->Remove("phone");
    ASSERT_TRUE(PumpUntil([&] { return Got(u"WM_VYX_DEVICE_REMOVAL", 0, 17); }));
    EXPECT_TRUE(Devices().empty());
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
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
    const Case cases[] = {{0x10000001, "", true}, {0x10000000, "SwitchRetryCount_1_8=2\n", false}};
    std::atomic<int> modeCommands{0};
    std::mutex treeLock; // the tree of the case that runs
    std::shared_ptr<dev::SimulatedBackend> tree;
    m_phone.Start(
        [&](const std::string& line)
        {
            if (line.find("AT+MODE=8") != std::string::npos && ++modeCommands)
            {
                std::shared_ptr<dev::SimulatedBackend> devices;
                {
                    std::lock_guard hold(treeLock);
                    devices = tree;
                }
                devices->Remove("phone"); // the phone leaves to come back switched
            }
            return std::string("OK\r\n");
        });
    m_other.Start([](const std::string&) { return std::string("OK\r\n"); });
    for (const Case& c : cases)
    {
        std::ofstream(m_root->ProgramFolder() / "VYX.ini")
            << "[VYX_VIDS]\nVID_0=vid_e3a6\n[SOLVANE]\nService=usbccgp\nSiblingService=switcher\n"
            << c.retries;
        modeCommands = 0;
        g_received.clear();
        UseDevices(Tree());
        {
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
            int count = 4;
            ASSERT_EQ(VYX(VYXGetAllInterface)(0, handles, names, &count), 0);
            ASSERT_EQ(count, 1);
            EXPECT_EQ(names[0], CString("VRNA Commerical Modem"));
            EXPECT_EQ(handles[0], -1);
            EXPECT_EQ(modeCommands, 0);
        }
        else
        {
            ASSERT_TRUE(PumpUntil([&] { return modeCommands > 0; }));
            EXPECT_TRUE(PumpUntil([&] { return Devices().empty(); }));
        }
        EXPECT_FALSE(Got(u"WM_VYX_MDMDEVICE_ARRIVAL", 0, 17));
        EXPECT_EQ(VYX(VYXUninitialize)(), 0);
        platform::msg::DestroyWindow(m_window);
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
    length = 4;
    ASSERT_EQ(VYX(VYXWriteData)(0, 0, 2, kData, &length, 1000), 0);
    char answer[8] = {};
    length = sizeof answer;
    ASSERT_EQ(VYX(VYXReadData)(0, 0, 2, answer, &length, 1000), 0);
    EXPECT_EQ(std::string(answer, length), "CNXN");
    length = sizeof answer;
    EXPECT_NE(VYX(VYXReadData)(0, 0, 0, answer, &length, 1000), 0);
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
}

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

// The test-command interface of the phone before the switch: the first
// vendor request re-enumerates the phone, on a thread of its own as a
// phone does it.
class ReenumeratingFunction : public EchoFunction
{
public:
    explicit ReenumeratingFunction(const std::shared_ptr<dev::SimulatedBackend>& devices)
        : m_devices(devices)
    {
    }
    ~ReenumeratingFunction() override { Join(); }
    dev::UsbTransferResult Control(const dev::UsbSetupPacket& setup, std::uint8_t* data,
                                   unsigned timeoutMs) override
    {
        if (setup.requestType == 0x40 && setup.request == 1)
        {
            std::lock_guard hold(m_lock);
            m_targets.push_back(setup.index);
            if (!m_thread.joinable())
            {
                m_thread = std::thread(
                    [devices = m_devices.lock()]
                    {
                        devices->Remove("phone");
                        devices->Arrive("switched");
                    });
            }
        }
        return EchoFunction::Control(setup, data, timeoutMs);
    }
    std::vector<int> Targets()
    {
        std::lock_guard hold(m_lock);
        return m_targets;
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
    std::weak_ptr<dev::SimulatedBackend> m_devices; // the tree holds the function
    std::mutex m_lock;
    std::vector<int> m_targets;
    std::thread m_thread;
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
