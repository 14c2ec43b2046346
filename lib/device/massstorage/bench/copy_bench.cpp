// Copies sets of files onto a simulated phone volume through NMass_CopyFile
// and, as anchors, through cp and rsync, in the same folder. Each iteration
// runs the three contenders once, in an order that rotates from iteration
// to iteration, and the benchmark reports the ratios of NMass_CopyFile's
// time to each anchor's (min and median over the iterations).
//
// Folders: the real disk and tmpfs (testing/bench's folders). Caches are warm: the sources are read
// once before timing and stay in the page cache; the allocator is warm after the first iteration.
// The target is emptied (untimed) before every contender's run.

#include "lib/device/massstorage/Bulkvault.h"
#include "platform/base/text.h"
#include "platform/device/device_service.h"
#include "platform/device/device_tree.h"
#include "platform/device/identity.h"
#include "platform/device/simulated_backend.h"
#include "testing/bench/alternating.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace
{
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A set of files to copy: a count of files whose sizes are drawn evenly
// from [smallest, largest].
struct FileSet
{
    const char* name;
    int count;
    std::size_t smallest;
    std::size_t largest;
};

constexpr FileSet kSets[] = {
    {"4KiB", 2000, 4u << 10, 4u << 10},    {"16KiB", 2000, 16u << 10, 16u << 10},
    {"64KiB", 1000, 64u << 10, 64u << 10}, {"4to64KiB", 2000, 4u << 10, 64u << 10},
    {"128MiB", 1, 128u << 20, 128u << 20},
};

int Run(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
    {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One folder with the sources and a simulated phone whose volume lies beside
// them, on the same file system.
class Workspace
{
public:
    explicit Workspace(const stdfs::path& base)
    {
        m_root = base / ("bulkvault-bench-" + std::to_string(getpid()));
        stdfs::remove_all(m_root);
        stdfs::create_directories(m_root);
        setenv("CORVANA_ROOT", (m_root / "corvana").c_str(), 1);
        m_devices = platform::device::SimulatedBackend::FromText(
            "[usb phone]\nvid = 1a2b\npid = 3c4d\nserial = B1\n"
            "[disk phone.disk]\nparent = phone\nfs = vfat\nmount = phone\n",
            (m_root / "volumes").string());
        platform::device::SetBackend(m_devices);
        for (const auto& node : platform::device::Snapshot().Nodes())
        {
            if (node.driveLetter)
            {
                m_drive =
                    platform::base::Utf8ToUtf16(platform::device::DriveRoot(node.driveLetter));
            }
        }
        m_volume = *m_devices->FolderOf("phone.disk");
    }
    ~Workspace()
    {
        platform::device::SetBackend(nullptr);
        stdfs::remove_all(m_root);
    }

    // The sources of a set, made once and read once so that they are cached.
    const stdfs::path& Sources(const FileSet& set)
    {
        const auto it = m_sources.find(set.name);
        if (it != m_sources.end())
        {
            return it->second;
        }
        const stdfs::path folder = m_root / "pc" / set.name;
        stdfs::create_directories(folder);
        std::mt19937 random(42);
        std::uniform_int_distribution<std::size_t> size(set.smallest, set.largest);
        std::vector<char> block(1u << 20, 'x');
        for (int i = 0; i < set.count; ++i)
        {
            std::ofstream out(folder / ("track" + std::to_string(i) + ".mp3"), std::ios::binary);
            for (std::size_t left = size(random); left > 0;)
            {
                const std::size_t n = std::min(left, block.size());
                out.write(block.data(), static_cast<std::streamsize>(n));
                left -= n;
            }
        }
        for (const auto& entry : stdfs::directory_iterator(folder))
        {
            std::ifstream in(entry.path(), std::ios::binary);
            while (in.read(block.data(), static_cast<std::streamsize>(block.size())))
            {
            }
        }
        return m_sources.emplace(set.name, folder).first->second;
    }

    const std::u16string& Drive() const { return m_drive; }
    const stdfs::path& Volume() const { return m_volume; }

    void ClearTarget() const
    {
        for (const auto& entry : stdfs::directory_iterator(m_volume))
        {
            stdfs::remove_all(entry.path());
        }
    }

private:
    stdfs::path m_root;
    std::shared_ptr<platform::device::SimulatedBackend> m_devices;
    std::u16string m_drive;
    stdfs::path m_volume;
    std::map<std::string, stdfs::path> m_sources;
};

Workspace& Work(const stdfs::path& base)
{
    // The device service is made first so that it outlives the workspaces,
    // whose destructors give it its default backend back.
    static const bool serviceFirst = (platform::device::SetBackend(nullptr), true);
    (void)serviceFirst;
    static std::map<stdfs::path, std::unique_ptr<Workspace>> work;
    auto& slot = work[base];
    if (!slot)
    {
        slot = std::make_unique<Workspace>(base);
    }
    return *slot;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_Copy(benchmark::State& state, const stdfs::path& base, const FileSet& set)
{
    Workspace& w = Work(base);
    const stdfs::path& sources = w.Sources(set);
    std::vector<std::pair<std::u16string, std::u16string>> jobs;
    for (const auto& entry : stdfs::directory_iterator(sources))
    {
        jobs.emplace_back(platform::base::Utf8ToUtf16(entry.path().string()),
                          w.Drive() + u"Music\\" +
                              platform::base::Utf8ToUtf16(entry.path().filename().string()));
    }
    const std::string target = (w.Volume() / "Music").string();
    void* fs = NMass_CreateFileSysHandle();
    bool failed = false;
    const std::array<std::function<void()>, 3> contenders = {
        [&]
        {
            for (const auto& [source, into] : jobs)
            {
                failed |= NMass_CopyFile(fs, source.c_str(), into.c_str(),
                                         DA_DIRECTION_PC_TO_DEVICE) != 0;
            }
        },
        [&] {
            failed |= Run({"cp", "-r", sources.string(), target}) != 0;
        },
        [&] {
            failed |= Run({"rsync", "-rt", sources.string() + "/", target + "/"}) != 0;
        },
    };
    std::vector<double> toCp, toRsync;
    std::vector<double> nmass;
    int round = 0;
    for (auto _ : state)
    {
        std::array<double, 3> seconds{};
        for (int k = 0; k < 3; ++k)
        {
            const int who = (round + k) % 3; // the order rotates each iteration
            w.ClearTarget();
            const auto start = Clock::now();
            contenders[static_cast<std::size_t>(who)]();
            seconds[static_cast<std::size_t>(who)] =
                std::chrono::duration<double>(Clock::now() - start).count();
        }
        ++round;
        state.SetIterationTime(seconds[0]);
        nmass.push_back(seconds[0]);
        toCp.push_back(seconds[0] / seconds[1]);
        toRsync.push_back(seconds[0] / seconds[2]);
    }
    NMass_DestroyFileSysHandle(fs);
    if (failed)
    {
        state.SkipWithError("a copy failed");
        return;
    }
    state.counters["nmass_ms_median"] = Median(nmass) * 1000;
    state.counters["to_cp_min"] = *std::min_element(toCp.begin(), toCp.end());
    state.counters["to_cp_median"] = Median(toCp);
    state.counters["to_rsync_min"] = *std::min_element(toRsync.begin(), toRsync.end());
    state.counters["to_rsync_median"] = Median(toRsync);
    state.SetItemsProcessed(state.iterations() * set.count);
}

const int kRegistered = []
{
    benchmark::AddCustomContext("caches", "warm (sources read before timing)");
    benchmark::AddCustomContext("allocator", "warm after the first iteration");
    benchmark::AddCustomContext("order", "NMass_CopyFile, cp, rsync rotated each iteration");
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        for (const FileSet& set : kSets)
        {
            benchmark::RegisterBenchmark(("BM_Copy/" + folder.label + "/" + set.name).c_str(),
                                         [base = folder.path, &set](benchmark::State& state)
                                         { BM_Copy(state, base, set); })
                ->Iterations(9)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    return 0;
}();
} // namespace
