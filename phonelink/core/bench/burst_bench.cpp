// Phones arriving and leaving in a burst: the time from the first arrival
// to the last client notification, against one phone alone (the anchor),
// and a count that no notification is lost or duplicated.
//
// The library's folder ("VYX.ini", the core log) lies in the real disk's
// folder of testing/bench; the library starts once per process, so
// CORVANA_BENCH_DIR=/dev/shm runs it on tmpfs. Run with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true so the two contenders
// alternate; the library and the device tree are warm (started once), the
// allocator too.

#include "phonelink/core/VYX.h"
#include "platform/device/device_service.h"
#include "platform/device/simulated_backend.h"
#include "platform/module/library.h"
#include "platform/msg/atoms.h"
#include "platform/msg/hidden_window.h"
#include "platform/msg/queue.h"
#include "testing/bench/alternating.h"
#include "testing/scoped_root.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace dev = platform::device;

namespace
{
// Tree describes this many phones, p0 to p49, and Burst addresses them by the same names, so a
// phone count given to Run must not exceed it.
constexpr int kPhones = 50;

// Reports each transfer as completed in full without touching the buffer, so the simulated phones
// add no answer time of their own to the measured burst.
class NullFunction : public dev::IUsbInterfaceIo
{
public:
    dev::UsbTransferResult Control(const dev::UsbSetupPacket& s, std::uint8_t*, unsigned) override
    {
        return {dev::UsbTransferStatus::Completed, s.length};
    }
    dev::UsbTransferResult Bulk(std::uint8_t, std::uint8_t*, std::size_t n, unsigned) override
    {
        return {dev::UsbTransferStatus::Completed, n};
    }
};

// Both maps count messages by their wParam. Pump waits for the number of distinct keys, and a
// value above 1 shows a notification that came twice.
std::map<WPARAM, int> g_arrivals;
std::map<WPARAM, int> g_removals;
// Zero until Library has registered the names, which it does before it creates the window, so
// CountingProc compares against the real numbers from its first message on.
UINT g_arrival = 0;
UINT g_removal = 0;

LRESULT CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == g_arrival)
    {
        ++g_arrivals[wParam];
    }
    else if (message == g_removal)
    {
        ++g_removals[wParam];
    }
    // Registered messages have numbers from 0xC000 up; the counted ones and others of that range
    // are answered with 0, and lower numbers get the default handling.
    return message >= 0xC000 ? 0 : platform::msg::DefWindowProcW(window, message, wParam, lParam);
}

std::string Tree()
{
    std::string tree = "[hub root]\nvid = 1d6b\npid = 0002\nclass = 09\nserial = 0000:00:14.0\n";
    for (int i = 0; i < kPhones; ++i)
    {
        const std::string name = "p" + std::to_string(i);
        // Phone 0 becomes "usb p0" with serial S0 on port 1 and the interface p0.t. The phones
        // start with present = 0, so that Arrive is what brings them in.
        tree += "[usb " + name + "]\nparent = root\nvid = e3a6\npid = 2d5e\nserial = S" +
                std::to_string(i) + "\nport = " + std::to_string(i + 1) +
                "\nconfiguration = TCMD+MCU logging+DSP logging\npresent = 0\n[interface " + name +
                ".t]\nparent = " + name +
                "\nnumber = 8\nclass = ff-03-00\nname = Corvana Test Command\n";
    }
    return tree;
}

// Dispatches this thread's messages until the map holds the wanted number of distinct keys, or
// gives up after 60 seconds. A second message for a known key does not end the wait early. A
// duplicate arrival that comes late is still counted while the removals are pumped.
bool Pump(const std::map<WPARAM, int>& seen, std::size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The map grows during this loop although it is a const reference here: DispatchMessageW runs
    // CountingProc, which fills it.
    while (seen.size() < count)
    {
        MSG msg;
        while (platform::msg::PeekMessageW(&msg, nullptr, 0, 0, platform::msg::PM_REMOVE))
        {
            platform::msg::DispatchMessageW(&msg);
        }
        // The clock is looked at after the queue has been emptied, so messages already waiting are
        // counted before the time-out is decided.
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        // A sleep here would add its own granularity to the time that Burst measures.
        std::this_thread::yield();
    }
    return true;
}

struct Library
{
    Library()
    {
        root.emplace(true);
        programFolder = corvana::testing::BenchFolders().front().path / "vyx_burst";
        std::filesystem::create_directories(programFolder);
        // The folder, its VYX.ini and the simulated devices are all set up before the library is
        // loaded and started.
        setenv("CORVANA_PROGRAM_DIR", programFolder.c_str(), 1);
        std::ofstream(programFolder / "VYX.ini") << "[VYX_VIDS]\nVID_0=vid_e3a6\n";
        devices = dev::SimulatedBackend::FromText(Tree(), (root->Root() / "v").string());
        for (int i = 0; i < kPhones; ++i)
        {
            // The name must match the interface section that Tree writes for the same phone,
            // "p0.t" for the first.
            devices->AttachUsbFunction("p" + std::to_string(i) + ".t",
                                       std::make_shared<NullFunction>());
        }
        dev::SetBackend(devices);
        module = platform::module::LoadLibrary("VYX.so");
        g_arrival = platform::msg::RegisterWindowMessageW(u"WM_VYX_DEVICE_ARRIVAL");
        g_removal = platform::msg::RegisterWindowMessageW(u"WM_VYX_DEVICE_REMOVAL");
        window = platform::msg::CreateHiddenWindow(CountingProc);
        VYXInitParams params;
        params.scanFlags = 13;
        params.hNotifyWnd = window;
        params.registerFlags = VYX_REGISTER_NOTIFY_WINDOW;
        auto start = reinterpret_cast<decltype(&VYXInitializeAndRegisterEx)>(
            platform::module::GetProcAddress(module, "VYXInitializeAndRegisterEx"));
        // The order of the conditions keeps a missing module or export from being called; Run then
        // reports the failed start.
        started = module && start && start(&params) == 0;
    }

    // Seconds from the first arrival to the last notification; false when
    // one was lost or came twice.
    bool Burst(int phones, double* seconds)
    {
        // Keys left from the iteration before would satisfy Pump at once and end the measurement
        // too early.
        g_arrivals.clear();
        g_removals.clear();
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < phones; ++i)
        {
            devices->Arrive("p" + std::to_string(i));
        }
        const bool arrived = Pump(g_arrivals, static_cast<std::size_t>(phones));
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // Taking the phones away again is not part of the measured time, but it puts the tree back
        // to its first state for the next iteration.
        for (int i = 0; i < phones; ++i)
        {
            devices->Remove("p" + std::to_string(i));
        }
        const bool removed = Pump(g_removals, static_cast<std::size_t>(phones));
        bool once = arrived && removed;
        for (const auto& [id, count] : g_arrivals)
        {
            // An id that arrived but was never removed gets a fresh 0 from g_removals[id], which
            // fails the comparison just as a duplicate does.
            once = once && count == 1 && g_removals[id] == 1;
        }
        return once;
    }

    std::optional<corvana::testing::ScopedRoot> root;
    std::filesystem::path programFolder;
    std::shared_ptr<dev::SimulatedBackend> devices;
    HMODULE module = nullptr;
    HWND window = nullptr;
    bool started = false;
};

Library& Shared()
{
    // Built on the first call and shared by both benchmarks, because the library starts once per
    // process.
    static Library library;
    return library;
}

void Run(benchmark::State& state, int phones)
{
    Library& library = Shared();
    if (!library.started)
    {
        state.SkipWithError("the library did not start");
        return;
    }
    double total = 0;
    for (auto _ : state)
    {
        double seconds = 0;
        if (!library.Burst(phones, &seconds))
        {
            state.SkipWithError("a notification was lost or duplicated");
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    // Five iterations of 50 phones are 250 arrivals; a total of 0.5 seconds would give 2 ms per
    // phone.
    state.counters["per_phone_ms"] =
        total * 1000.0 / static_cast<double>(state.iterations() * phones);
}

// Alternated: one phone (the anchor), then the burst, in every repetition.
void BM_OnePhone(benchmark::State& state)
{
    Run(state, 1);
}
void BM_BurstOf50(benchmark::State& state)
{
    Run(state, kPhones);
}
// With manual time the result is what Burst measured, without the removals and the checks that
// follow.
BENCHMARK(BM_OnePhone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BurstOf50)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace
