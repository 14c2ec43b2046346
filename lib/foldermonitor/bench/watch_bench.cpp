// The folder monitor on a tree of 20,000 files in 2,000 folders (40 folders
// of 49 folders each, ten files in each folder), each against an anchor that
// does the least the same job needs:
//   Arm:     NDeskward_AddMonitorInfo on the tree's root (one watch per
//            folder, walking the tree), against walking the same tree with
//            readdir and nothing else.
//   Creates: 10,000 new files, five in each folder, from the first creation
//            to the monitor's last callback, against the same creations
//            seen by a bare inotify reader (a watch per folder, a thread
//            that only counts creation events). The counters give the
//            monitor's events per second and the events it lost (0 expected:
//            the kernel queue holds 16,384).
// Contenders alternate every iteration (RunAgainstAnchor); the ratios are
// ours / anchor's, of the minimums and of the medians. Folders: a real disk
// folder (CORVANA_BENCH_DIR, default "bench-work" in the build tree) and
// tmpfs (CORVANA_BENCH_TMPFS, default /dev/shm). Caches are warm: the tree is
// made once and stays in the page and dentry caches; the allocator is warm
// after the first iteration. New files are removed, untimed, after each run.

#include "lib/foldermonitor/Deskward.h"
#include "platform/fs/paths.h"
#include "testing/bench/alternating.h"
#include "testing/scoped_root.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace
{
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTopFolders = 40;
constexpr int kSubFolders = 49;
constexpr int kFilesPerFolder = 10;
constexpr int kNewPerFolder = 5;
constexpr int kFolders = kTopFolders * (1 + kSubFolders);
constexpr int kCreates = kFolders * kNewPerFolder;
static_assert(kFolders == 2000 && kCreates == 10000);

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void MakeFile(const stdfs::path& file)
{
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0)
    {
        close(fd);
    }
}

std::vector<stdfs::path> MakeTree(const stdfs::path& root)
{
    std::vector<stdfs::path> folders;
    stdfs::remove_all(root);
    for (int top = 0; top < kTopFolders; ++top)
    {
        const stdfs::path folder = root / ("t" + std::to_string(top));
        folders.push_back(folder);
        for (int sub = 0; sub < kSubFolders; ++sub)
        {
            folders.push_back(folder / ("s" + std::to_string(sub)));
        }
    }
    for (const stdfs::path& folder : folders)
    {
        stdfs::create_directories(folder);
        for (int i = 0; i < kFilesPerFolder; ++i)
        {
            MakeFile(folder / ("f" + std::to_string(i) + ".mp3"));
        }
    }
    return folders;
}

// Five new files in each folder, one folder after the other round.
void CreateNew(const std::vector<stdfs::path>& folders)
{
    for (int i = 0; i < kNewPerFolder; ++i)
    {
        for (const stdfs::path& folder : folders)
        {
            MakeFile(folder / ("new" + std::to_string(i) + ".mp3"));
        }
    }
}

void RemoveNew(const std::vector<stdfs::path>& folders)
{
    for (const stdfs::path& folder : folders)
    {
        for (int i = 0; i < kNewPerFolder; ++i)
        {
            unlink((folder / ("new" + std::to_string(i) + ".mp3")).c_str());
        }
    }
}

std::size_t Walk(const std::string& folder)
{
    std::size_t entries = 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
    {
        return 0;
    }
    std::vector<std::string> below;
    while (const dirent* entry = readdir(dir))
    {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
        {
            continue;
        }
        ++entries;
        if (entry->d_type == DT_DIR)
        {
            below.push_back(folder + "/" + entry->d_name);
        }
    }
    closedir(dir);
    for (const std::string& next : below)
    {
        entries += Walk(next);
    }
    return entries;
}

std::atomic<int> g_added{0};

LONG CountAdds(void*, LONG code, LONG, const DirectoryChangeRecord*, LONG)
{
    if (code == DESKWARD_ADDED)
    {
        g_added.fetch_add(1, std::memory_order_relaxed);
    }
    return 0;
}

MonitorInfo RootInfo(const stdfs::path& root)
{
    MonitorInfo info{};
    const std::u16string path = platform::fs::WideFromPath(root);
    std::copy(path.begin(), path.end(), info.szPath);
    std::copy_n(u".mp3", 4, info.szFilter);
    info.lType = 1;
    info.bWatchSubtree = 1;
    return info;
}

// Waits until the count is reached or nothing has come for five seconds.
int AwaitCount(const std::atomic<int>& counter, int wanted)
{
    int last = counter.load();
    auto quietSince = Clock::now();
    while (last < wanted && Clock::now() - quietSince < std::chrono::seconds(5))
    {
        std::this_thread::yield();
        const int now = counter.load();
        if (now != last)
        {
            last = now;
            quietSince = Clock::now();
        }
    }
    return last;
}

void BM_Arm(benchmark::State& state, const stdfs::path& root)
{
    const MonitorInfo info = RootInfo(root);
    void* monitor = nullptr;
    corvana::testing::RunAgainstAnchor(
        state,
        [&]
        {
            monitor = NDeskward_Create(0, &CountAdds, nullptr);
            const auto start = Clock::now();
            const HRESULT added = NDeskward_AddMonitorInfo(monitor, &info);
            const double seconds = Seconds(start);
            if (FAILED(added))
            {
                state.SkipWithError("the root could not be watched");
            }
            NDeskward_Destroy(monitor);
            return seconds;
        },
        [&]
        {
            const auto start = Clock::now();
            benchmark::DoNotOptimize(Walk(root.string()));
            return Seconds(start);
        });
}

// A bare reader of creation events on every folder.
class CreationCounter
{
public:
    CreationCounter(const stdfs::path& root, const std::vector<stdfs::path>& folders)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        inotify_add_watch(m_fd, root.c_str(), IN_CREATE);
        for (const stdfs::path& folder : folders)
        {
            inotify_add_watch(m_fd, folder.c_str(), IN_CREATE);
        }
        m_thread = std::thread([this] { Run(); });
    }
    ~CreationCounter()
    {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    std::atomic<int> created{0};

private:
    void Run()
    {
        alignas(8) char buffer[32768];
        while (!m_stop)
        {
            pollfd waiting{m_fd, POLLIN, 0};
            if (poll(&waiting, 1, 10) <= 0)
            {
                continue;
            }
            const ssize_t size = read(m_fd, buffer, sizeof buffer);
            for (ssize_t offset = 0; offset < size;)
            {
                inotify_event event;
                std::memcpy(&event, buffer + offset, sizeof event);
                if ((event.mask & IN_CREATE) != 0)
                {
                    created.fetch_add(1, std::memory_order_relaxed);
                }
                offset += static_cast<ssize_t>(sizeof event + event.len);
            }
        }
    }

    int m_fd;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void BM_Creates(benchmark::State& state, const stdfs::path& root,
                const std::vector<stdfs::path>& folders)
{
    const MonitorInfo info = RootInfo(root);
    int lost = 0;
    corvana::testing::RunAgainstAnchor(
        state,
        [&]
        {
            void* monitor = NDeskward_Create(0, &CountAdds, nullptr);
            if (FAILED(NDeskward_AddMonitorInfo(monitor, &info)))
            {
                state.SkipWithError("the root could not be watched");
            }
            g_added = 0;
            const auto start = Clock::now();
            CreateNew(folders);
            const int told = AwaitCount(g_added, kCreates);
            const double seconds = Seconds(start);
            lost = std::max(lost, kCreates - told);
            NDeskward_Destroy(monitor);
            RemoveNew(folders);
            return seconds;
        },
        [&]
        {
            double seconds = 0;
            {
                CreationCounter counter(root, folders);
                const auto start = Clock::now();
                CreateNew(folders);
                AwaitCount(counter.created, kCreates);
                seconds = Seconds(start);
            }
            RemoveNew(folders);
            return seconds;
        });
    state.counters["lost_events"] = lost;
    if (state.counters["median_ms"] > 0)
    {
        state.counters["events_per_s_median"] = kCreates / (state.counters["median_ms"] / 1e3);
        state.counters["events_per_s_best"] = kCreates / (state.counters["min_ms"] / 1e3);
    }
}

struct Place
{
    std::string label;
    stdfs::path root;
    std::vector<stdfs::path> folders;
};
} // namespace

int main(int argc, char** argv)
{
    // Known folders (the monitor's exclude list) below a root of our own.
    corvana::testing::ScopedRoot scopedRoot;
    std::vector<Place> places;
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        const stdfs::path root = folder.path / "deskward-tree";
        places.push_back({folder.label, root, MakeTree(root)});
    }
    benchmark::AddCustomContext("caches", "warm (the tree is made once before timing)");
    benchmark::AddCustomContext("allocator", "warm after the first iteration");
    benchmark::AddCustomContext("tree", "2,000 folders, 20,000 files");
    for (const Place& place : places)
    {
        benchmark::RegisterBenchmark(("Arm/" + place.label).c_str(),
                                     [&place](benchmark::State& state)
                                     { BM_Arm(state, place.root); })
            ->Iterations(21)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Creates10000/" + place.label).c_str(),
                                     [&place](benchmark::State& state)
                                     { BM_Creates(state, place.root, place.folders); })
            ->Iterations(11)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const Place& place : places)
    {
        stdfs::remove_all(place.root);
    }
    return 0;
}
