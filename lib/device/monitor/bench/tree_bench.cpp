// What the kept device tree saves the connection monitor, with the udev
// backend: creating a monitor (its first scan asks the tree about every
// interface), on this machine's own devices and on a recorded phone, and
// the time from a phone's uevents to the monitor's report of the whole
// device (event 3), on the recorded phone that umockdev plugs in.
//
// Contenders, alternated in a rotating order within each iteration: the
// kept tree (as the device service runs), and the tree rebuilt from a sysfs
// walk for every query (as before). The anchor of the creation is one sysfs
// walk of the udev backend. Each contender gets a new backend, so every
// creation pays the first walk as a fresh process would; caches of sysfs
// and the allocator are warm after the first iteration. Figures: min and
// median in milliseconds and their ratios.

#include "lib/device/monitor/Plugwatch.h"
#include "platform/device/device_service.h"
#include "platform/device/udev_backend.h"
#include "testing/device/umockdev_bed.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
namespace device = platform::device;
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Min(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// The tree as it was before it was kept: change notifications come from a
// watched udev backend, but every query walks sysfs again.
class RebuiltPerQuery : public device::IDeviceBackend
{
public:
    device::DeviceRecords Enumerate() override { return m_walker->Enumerate(); }
    bool Watch(std::function<void()> changed) override
    {
        m_watcher->Watch(std::move(changed));
        return false; // so the service takes a fresh tree for each query
    }
    void StopWatching() override { m_watcher->StopWatching(); }
    device::EjectOutcome RequestEject(const device::DeviceTree& t,
                                      const device::DeviceNode& n) override
    {
        return m_walker->RequestEject(t, n);
    }
    device::EjectOutcome ForceRemove(const device::DeviceTree& t,
                                     const device::DeviceNode& n) override
    {
        return m_walker->ForceRemove(t, n);
    }
    bool PortableDevicesSupported() const override { return true; }

private:
    std::shared_ptr<device::IDeviceBackend> m_watcher = device::MakeUdevBackend();
    std::shared_ptr<device::IDeviceBackend> m_walker = device::MakeUdevBackend();
};

enum Contender
{
    kKept,
    kRebuilt,
    kContenders
};

std::shared_ptr<device::IDeviceBackend> BackendOf(int contender)
{
    return contender == kKept ? device::MakeUdevBackend() : std::make_shared<RebuiltPerQuery>();
}

// The client's side: the codes it has been given.
struct Client
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::int32_t> codes;

    static std::int32_t Callback(void* user, std::int32_t, const DeviceChangeEvent* e, std::int32_t)
    {
        auto* self = static_cast<Client*>(user);
        std::lock_guard guard(self->lock);
        self->codes.push_back(e->EventCode);
        self->changed.notify_all();
        return 0;
    }
    bool WaitFor(std::int32_t code)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10),
                                [&] { return std::count(codes.begin(), codes.end(), code) > 0; });
    }
    void Clear()
    {
        std::lock_guard guard(lock);
        codes.clear();
    }
};

// A monitor without the built-in model list, so that the phone is reported
// as a whole device.
void* CreateMonitor()
{
    void* monitor = PlugwatchCreate(0);
    (void)PlugwatchControl(monitor, enumPlugwatchControl_ModelList, const_cast<char16_t*>(u";"), 0);
    (void)PlugwatchControlEx(monitor, enumPlugwatchControl_RoundTrip, nullptr, 0);
    return monitor;
}

// The recorded machine with the phone, made once, after the benchmarks on
// this machine's own devices have run.
corvana::testing::UmockdevBed& Bed(bool withPhone)
{
    static corvana::testing::UmockdevBed bed;
    static const bool loaded = bed.Load("machine.umockdev").empty();
    static bool phone = false;
    if (loaded && withPhone != phone)
    {
        if (withPhone)
        {
            bed.Load("phone.umockdev");
        }
        else
        {
            bed.Unplug(corvana::testing::RecordedPhoneDevices());
        }
        phone = withPhone;
    }
    return bed;
}

void Report(benchmark::State& state, const std::array<std::vector<double>, kContenders>& ms)
{
    state.counters["kept_ms_min"] = Min(ms[kKept]);
    state.counters["kept_ms_median"] = Median(ms[kKept]);
    state.counters["rebuilt_ms_min"] = Min(ms[kRebuilt]);
    state.counters["rebuilt_ms_median"] = Median(ms[kRebuilt]);
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ms[kKept].size(); ++i)
    {
        ratios.push_back(ms[kKept][i] / ms[kRebuilt][i]);
    }
    state.counters["kept_to_rebuilt_min"] = Min(ratios);
    state.counters["kept_to_rebuilt_median"] = Median(ratios);
}

void BM_CreateMonitor(benchmark::State& state, bool recordedPhone)
{
    if (recordedPhone)
    {
        Bed(true);
    }
    std::array<std::vector<double>, kContenders> ms;
    std::vector<double> walks;
    int round = 0;
    for (auto _ : state)
    {
        for (int k = 0; k < kContenders; ++k)
        {
            const int who = (round + k) % kContenders;
            device::SetBackend(BackendOf(who));
            const auto start = Clock::now();
            void* monitor = CreateMonitor();
            ms[static_cast<std::size_t>(who)].push_back(Milliseconds(Clock::now() - start));
            PlugwatchDestroy(monitor, 0);
            device::SetBackend(nullptr);
        }
        const auto walker = device::MakeUdevBackend();
        const auto start = Clock::now();
        benchmark::DoNotOptimize(walker->Enumerate());
        walks.push_back(Milliseconds(Clock::now() - start));
        state.SetIterationTime(ms[kKept].back() / 1000);
        ++round;
    }
    Report(state, ms);
    state.counters["walk_ms_median"] = Median(walks);
    state.counters["kept_to_walk_median"] = Median(ms[kKept]) / Median(walks);
}

// A report the rebuilt tree loses (its queries may see sysfs half-way
// through the phone's arrival) is counted, and its round left out of the
// ratios; the kept tree must report every arrival.
void BM_PhoneArrival(benchmark::State& state)
{
    corvana::testing::UmockdevBed& bed = Bed(false);
    std::array<std::vector<double>, kContenders> ms;
    std::array<int, kContenders> lost{};
    int round = 0;
    for (auto _ : state)
    {
        std::array<double, kContenders> sample{};
        bool whole = true;
        for (int k = 0; k < kContenders; ++k)
        {
            const int who = (round + k) % kContenders;
            device::SetBackend(BackendOf(who));
            Client client;
            void* monitor = CreateMonitor();
            (void)PlugwatchSetCallback(monitor, &Client::Callback, &client, 0);
            const auto start = Clock::now(); // the phone's first uevent goes out next
            bed.Load("phone.umockdev");
            const bool reported = client.WaitFor(enumPlugwatchEvent_DeviceArrival);
            sample[static_cast<std::size_t>(who)] = Milliseconds(Clock::now() - start);
            client.Clear();
            bed.Unplug(corvana::testing::RecordedPhoneDevices());
            if (reported)
            {
                client.WaitFor(enumPlugwatchEvent_DeviceRemoval);
            }
            PlugwatchDestroy(monitor, 0);
            device::SetBackend(nullptr);
            lost[static_cast<std::size_t>(who)] += !reported;
            whole = whole && reported;
        }
        if (lost[kKept] != 0)
        {
            state.SkipWithError("the monitor over the kept tree did not report the phone");
            return;
        }
        if (whole)
        {
            for (int c = 0; c < kContenders; ++c)
            {
                ms[static_cast<std::size_t>(c)].push_back(sample[static_cast<std::size_t>(c)]);
            }
        }
        state.SetIterationTime(sample[kKept] / 1000);
        ++round;
    }
    Report(state, ms);
    state.counters["rebuilt_lost"] = lost[kRebuilt];
}

// This machine's own devices first, before the test bed hides them.
BENCHMARK_CAPTURE(BM_CreateMonitor, this_machine, false)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CreateMonitor, recorded_phone, true)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhoneArrival)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace
