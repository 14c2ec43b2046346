// From a phone's arrival at the phone link core to its registration in the
// device list: the phone manager fed the core's notifications as the
// service's run loop feeds them, the phone identified, its identity read
// through the core from the simulated phone (which answers at once), its
// record written. Against the phone's own answers: the arrival and the
// same test commands sent straight through the core's exports, so the
// difference is the service's share. And 50 phones arriving together
// against one (the manager serves one phone at a time: the time until that
// phone is registered).
//
// The service's folder (the device list, the configuration document, the
// log, the core's "VYX.ini") is on the real disk and on tmpfs (see
// testing/bench/alternating.h). The subject and its anchor alternate in
// every iteration. The manager runs on the pumping thread here; the
// service posts the same messages to the manager's thread.

#include "helper/service/CorvaConnectServer.h"
#include "helper/service/PhoneManager.h"
#include "lib/helperbase/ScrambledXmlFile.h"
#include "phonelink/core/VYX.h"
#include "platform/config/registry.h"
#include "platform/device/device_service.h"
#include "platform/device/simulated_backend.h"
#include "platform/fs/atomic_file.h"
#include "platform/msg/hidden_window.h"
#include "platform/msg/queue.h"
#include "testing/bench/alternating.h"
#include "testing/device/phone_fixtures.h"
#include "testing/device/phone_identity.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace dev = platform::device;
namespace stdfs = std::filesystem;

namespace
{
constexpr int kPhones = 50;

std::string PhoneName(int i)
{
    return "p" + std::to_string(i);
}

std::string Tree()
{
    std::string tree = corvana::testing::RootHubFixture();
    for (int i = 0; i < kPhones; ++i)
    {
        corvana::testing::PhoneNode phone;
        phone.name = PhoneName(i);
        phone.serial = "S" + std::to_string(i);
        phone.port = i + 1;
        phone.product = "Corvana X1";
        phone.present = false;
        tree += corvana::testing::TestCommandPhoneFixture(phone);
    }
    return tree;
}

struct Service
{
    PhoneManager manager;
    bool serving = false;
    std::map<WPARAM, int> arrivals;
    std::map<WPARAM, int> removals;
};
Service* g_service = nullptr;

LRESULT ServiceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const ServiceMessages& messages = ServiceMessages::Get();
    if (g_service &&
        (message == messages.WM_VYX_DEVICE_ARRIVAL ||
         message == messages.WM_VYX_MDMDEVICE_ARRIVAL || message == messages.WM_VYX_DEVICE_REMOVAL))
    {
        ++(message == messages.WM_VYX_DEVICE_REMOVAL ? g_service->removals
                                                     : g_service->arrivals)[wParam];
        if (g_service->serving)
        {
            g_service->manager.ProcessMessage(message, wParam, lParam);
        }
        return 0;
    }
    return message >= 0xC000 ? 0 : platform::msg::DefWindowProcW(window, message, wParam, lParam);
}

bool PumpUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done())
    {
        MSG msg;
        while (platform::msg::PeekMessageW(&msg, nullptr, 0, 0, platform::msg::PM_REMOVE))
        {
            platform::msg::DispatchMessageW(&msg);
            if (done())
            {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// The core and the simulated phones, started in one folder.
class Bench
{
public:
    explicit Bench(const stdfs::path& folder) : m_folder(folder / "helperservice")
    {
        stdfs::remove_all(m_folder);
        stdfs::create_directories(m_folder);
        setenv("CORVANA_PROGRAM_DIR", m_folder.c_str(), 1);
        std::ofstream(m_folder / "VYX.ini")
            << "[VYX_VIDS]\nVID_0=vid_e3a6\n[TEST COMMAND]\nWRBExternal=0\n";
        // A family that reads and registers the phone on its test-command
        // interface at once (no autoplay message and its pause first).
        const std::string xml = "<CONFIG><ANDROID_PHONE_SUPPORT><device pid=\"0x2d5e\" "
                                "pdesc=\"corvana x1\" type=\"MTP_MODE\" tov=\"yes\"/>"
                                "</ANDROID_PHONE_SUPPORT></CONFIG>";
        ScrambledXmlFile::Write(m_folder / "RoutingEngine.wpx",
                                std::span(reinterpret_cast<const BYTE*>(xml.data()), xml.size()));
        m_devices = dev::SimulatedBackend::FromText(Tree(), (m_folder / "v").string());
        for (int i = 0; i < kPhones; ++i)
        {
            m_phones.push_back(std::make_unique<corvana::testing::TestCommandPhone>(
                [](const std::vector<BYTE>& request)
                { return corvana::testing::IdentityReply(request); }));
            m_devices->AttachUsbFunction(PhoneName(i) + ".tcmd", m_phones.back()->UsbFunction());
        }
        dev::SetBackend(m_devices);
        // The installation's key, which the identity read marks.
        HKEY key = nullptr;
        platform::config::RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvana\\CorvaConnect", 0,
                                         nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
        platform::config::RegCloseKey(key);
        g_service = &m_service;
        m_window = platform::msg::CreateHiddenWindow(ServiceProc, nullptr, nullptr,
                                                     platform::msg::HiddenWindowKind::TopLevel);
        VYXInitParams params;
        params.scanFlags = VYX_SCAN_USB | VYX_SCAN_SOCKETS | VYX_SCAN_USB_NETWORK;
        params.hNotifyWnd = m_window;
        params.registerFlags = VYX_REGISTER_NOTIFY_WINDOW;
        const std::u16string configDir(m_folder.u16string());
        std::copy_n(configDir.begin(), std::min<std::size_t>(configDir.size(), 32766),
                    params.configDir);
        params.testCommandOption = 8;
        params.deviceIdMode = 32;
        m_started = VYXInitializeAndRegisterEx(&params) == 0;
    }
    ~Bench()
    {
        // The phone link logs how its shutdown went.
        static_cast<void>(VYXUninitialize());
        platform::msg::DestroyWindow(m_window);
        g_service = nullptr;
        dev::SetBackend(nullptr);
        unsetenv("CORVANA_PROGRAM_DIR");
        stdfs::remove_all(m_folder);
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    bool Started() const { return m_started; }

    // Seconds from the arrival of `phones` phones to the registration of
    // the one the manager serves (with `serve`), or to the answers of the
    // identity's test commands sent through the exports after the core's
    // first notification; nullopt when something did not come or failed.
    std::optional<double> Arrivals(int phones, bool serve)
    {
        const stdfs::path list = m_folder / "RegisteredDeviceList.txt";
        std::error_code ignored;
        stdfs::remove(list, ignored);
        m_service.serving = serve;
        m_service.arrivals.clear();
        m_service.removals.clear();
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < phones; ++i)
        {
            m_devices->Arrive(PhoneName(i));
        }
        const bool done =
            serve ? PumpUntil([&] { return stdfs::exists(list, ignored); })
                  : PumpUntil([&] { return !m_service.arrivals.empty(); }) &&
                        SendIdentityCommands(static_cast<WORD>(m_service.arrivals.begin()->first));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // The rest of the arrivals, then every phone leaves.
        const bool arrived = PumpUntil(
            [&] { return m_service.arrivals.size() >= static_cast<std::size_t>(phones); });
        for (int i = 0; i < phones; ++i)
        {
            m_devices->Remove(PhoneName(i));
        }
        const bool left = PumpUntil(
            [&] { return m_service.removals.size() >= static_cast<std::size_t>(phones); });
        m_service.serving = false;
        if (!done || !arrived || !left)
        {
            return std::nullopt;
        }
        if (serve)
        {
            const std::string text = platform::fs::ReadFileContent(list).value_or("");
            if (std::count(text.begin(), text.end(), '\n') != 1)
            {
                return std::nullopt;
            }
        }
        return seconds;
    }

private:
    // What the phone object asks to read a phone's identity: the IMEI and
    // flex elements, the AP flex, software and boot versions.
    static bool SendIdentityCommands(WORD deviceId)
    {
        int handle = -1;
        if (VYXGetInterfaceHandle(deviceId, "Corvana_Test_Command", &handle) != 0)
        {
            return false;
        }
        const std::vector<std::pair<const char*, std::vector<BYTE>>> commands = {
            {"RDELEM", {0, 4, 0, 1, 0, 0, 0, 9}},
            {"VERSION", {0x00, 0x0D}},
            {"VERSION", {0xFF, 0xFF}},
            {"RDELEM", {0x01, 0x7F, 0, 1, 0, 0, 0, 80}},
            {"VERSION", {0x12, 0x00}},
        };
        for (const auto& [name, support] : commands)
        {
            BYTE reply[256];
            int length = sizeof reply;
            if (VYXSendCommand(deviceId, handle, name, support.data(),
                               static_cast<int>(support.size()), reply, &length, deviceId,
                               268435455) != 0)
            {
                return false;
            }
        }
        return true;
    }

    stdfs::path m_folder;
    Service m_service;
    std::vector<std::unique_ptr<corvana::testing::TestCommandPhone>> m_phones;
    std::shared_ptr<dev::SimulatedBackend> m_devices;
    HWND m_window = nullptr;
    bool m_started = false;
};

void Registration(benchmark::State& state, const stdfs::path& folder, int phones)
{
    corvana::testing::ScopedRoot root;
    Bench bench(folder);
    if (!bench.Started())
    {
        state.SkipWithError("the phone link core did not start");
        return;
    }
    bool failed = false;
    auto timed = [&](int count, bool serve)
    {
        const std::optional<double> seconds = bench.Arrivals(count, serve);
        failed = failed || !seconds;
        return seconds.value_or(0);
    };
    // One phone against its own answers through the core; fifty against one.
    corvana::testing::RunAgainstAnchor(
        state, [&] { return timed(phones, true); },
        [&] { return phones == 1 ? timed(1, false) : timed(1, true); });
    if (failed)
    {
        state.SkipWithError("an arrival, a removal or the registration did not come");
    }
}
} // namespace

int main(int argc, char** argv)
{
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        const stdfs::path path = folder.path;
        for (const int phones : {1, kPhones})
        {
            benchmark::RegisterBenchmark(
                ("Registration/" + std::to_string(phones) + "/" + folder.label).c_str(),
                [path, phones](benchmark::State& state) { Registration(state, path, phones); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(phones == 1 ? 30 : 10);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
