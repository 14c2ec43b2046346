// The sync framework's own cost on a media sync of 2,000 tracks (100
// albums of 20) to the simulated mass-storage phone: the whole sync through
// the sync manager and the media sync engine against the album sync
// engine's exports driven directly on the same albums with the same
// settings. Each run starts from an empty phone and album database. On the
// disk and on tmpfs, one folder per process (--benchmark_filter=disk or
// tmpfs): the program's settings and media libraries are made once per
// process, as in the program. The subject's time includes the framework's
// fixed pauses (a second after each task, 300 ms after the album sync
// engine's completion).
//
// MusicCopy: a whole music sync through the sync manager of 100, 300,
// 1,000 and 3,000 files of 1 MiB (albums of 20) to the simulated mass-storage phone
// against `cp -r` of the same folder to the same file system, each run
// from an empty phone and album database, and each once the file system
// has written back what the runs before it left, so that neither contender
// pays for the other's write-back. Besides the ratios with the
// pauses, pauses_apart_* give the pair ratios with the framework's two fixed
// pauses (1.3 s) taken from the sync's time, and overhead_ms_per_file what
// each file costs beyond its copy (median of the pairs, pauses apart).
// cpu_* give the processor time of the same runs per file (the sync's
// process, every thread; cp's process), which the machine's load and the
// disk's write-back sway far less than the wall time: a change to the
// sync's own work shows there first; cpu_system_* and cpu_cp_system_* the
// part of it the kernel spent. The phases say where the time beyond
// cp lies: before_first_copy_ms from the start to the first file copied
// (the engines' start and the album planning, with one copy), copying_ms_per_file
// between the first and the last file copied beside cp_ms_per_file, and
// after_last_copy_ms from the last file to the end, fixed pauses apart.
//
// Memory: peak_mib and peak_added_mib (above what the process held as the
// run began) of the syncs, anchor_peak_* of cp's runs (this process only,
// cp is a child), peak_added_kib_per_file the syncs' per planned file,
// later_* the same of the syncs after the first (whose code is paged in and
// threads started by then);
// rss_* and heap_* what the process holds and what its heap has handed
// out (mallinfo2) before the first sync and after the first and the last,
// so that what one sync keeps shows as a rise across the syncs.
// File-system calls (syscall_counts.h), the medians per file of the syncs
// beside one more cp run's: stats_per_file and anchor_stats_per_file
// (the stat family), writes_per_file and anchor_writes_per_file, and
// locks_per_file and anchor_locks_per_file (fcntl's record locks, flock),
// each with its ratio, *_ratio.
// Growth: at 3,000 files, growth_* and anchor_growth_* against the times at
// 300 (size_factor 10), and pauses_apart_growth_median the sync's with the
// fixed pauses taken off both.
//
// Runs: 11 of each contender (15 at 100 and 300 files, 7 at 3,000),
// alternated. On a
// shared machine read the medians of the pair ratios and the processor
// times; CORVANA_BIN_DIR must name the program folder (build-release/bin),
// as the tests' runner sets it.

#include "app/settings/TransferMgt.h"
#include "app/sync/TidewellWrapper.h"
#include "app/sync/tests/media_sync_fixture.h"
#include "lib/albumsync/TidewellExports.h"
#include "testing/bench/alternating.h"
#include "testing/bench/growth.h"
#include "testing/bench/peak_memory.h"
#include "testing/bench/syscall_counts.h"
#include "testing/child_process.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace tsy_sync_test;
using Clock = std::chrono::steady_clock;

constexpr int kAlbums = 100;
constexpr int kTracks = 20;

// A short tagged MP3 tone, "tone.mp3" in the folder, the files' model.
stdfs::path MakeToneIn(const stdfs::path& folder)
{
    const auto& fixtures = corvana::testing::AudioFixtures();
    const auto mp3 =
        *std::find_if(fixtures.begin(), fixtures.end(),
                      [](const auto& f) { return std::string(f.name).ends_with(".mp3"); });
    const stdfs::path tone = folder / "tone.mp3";
    corvana::testing::MakeTone(mp3, tone, "Tone", 0.2);
    return tone;
}

// The media sync fixture as a benchmark drives it.
class CSyncBenchFixture : public CMediaSyncFixture
{
public:
    void TestBody() override {}
    void Up() { SetUp(); }
    void Down() { TearDown(); }

protected:
    static std::string AlbumName(int album) { return "Album" + std::to_string(1000 + album); }

    // An empty phone and album database again. The phone's music category
    // still lists the files of the run before, removed behind its back, so
    // each later run's traverse looks them up and logs them as invalid: a
    // look and a log line a file that a first sync to an empty phone does
    // not have. (Reading the phone's music again here, forced, left some
    // later syncs with an album id their phone tree no longer held.)
    void Reset(int albums)
    {
        for (int a = 0; a < albums; ++a)
        {
            stdfs::remove_all(PhoneVolume() / "Music" / AlbumName(a));
        }
        corvana::testing::RunForOutput(
            {CORVANA_SQLITE3_TOOL, "-batch", (DataFolder() / "Database" / "pim.db").string()},
            corvana::testing::ProgramInput::Text(
                "delete from tFile; delete from tAlbum where Type = 1;\n",
                corvana::testing::ProgramErrors::kMerged));
    }
};

class CMediaSyncBench : public CSyncBenchFixture
{
public:
    void MakeMusic() override
    {
        const stdfs::path tone = MakeToneIn(HomeFolder()); // outside the library
        stdfs::create_directories(Music());
        for (int a = 0; a < kAlbums; ++a)
        {
            const stdfs::path album = Music() / AlbumName(a);
            stdfs::create_directories(album);
            for (int t = 0; t < kTracks; ++t)
            {
                stdfs::copy_file(tone, album / ("t" + std::to_string(t) + ".mp3"));
            }
        }
        stdfs::remove(tone);
    }

    double ThroughManager()
    {
        Reset(kAlbums);
        SyncOwner owner;
        const auto start = Clock::now();
        const SyncOutcome outcome = Sync(owner);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        Check(outcome.Copied(enumSyncKind_Music));
        return seconds;
    }

    // What the media sync asks of the album sync engine, asked directly.
    double Direct()
    {
        Reset(kAlbums);
        CBaseDataProvider* music = GetDataProvider(1);
        const ProviderEntry* root = nullptr;
        for (const auto& entry : music->AlbumEntries())
        {
            root = entry->bRoot ? entry.get() : root;
        }
        HMODULE tidewell = platform::module::LoadLibrary(u"Tidewell.dll");
        HMODULE transfer = CTransferMgt::LoadTransferLibrary();
#define BIND(name) auto name = platform::module::GetProc<decltype(&::name)>(tidewell, #name)
        BIND(NTidewell_Create);
        BIND(NTidewell_SetCallback);
        BIND(NTidewell_SetProperty);
        BIND(NTidewell_Prepare);
        BIND(NTidewell_Start);
        BIND(NTidewell_Destroy);
#undef BIND
        struct Run
        {
            decltype(&::NTidewell_Start) start = nullptr;
            HTidewell handle = nullptr;
            std::mutex lock;
            std::condition_variable done;
            bool completed = false;
            std::int32_t copied = 0;
        } run;
        run.start = NTidewell_Start;
        const auto start = Clock::now();
        auto info = std::make_unique<AlbumSyncInfo>();
        *info = AlbumSyncInfo{};
        info->hTransferModule = transfer;
        info->lDeviceKind = 1;
        (void)CTidewellWrapper::FillSyncInfo(info.get(), 0, 0);
        run.handle = NTidewell_Create(info.get());
        (void)NTidewell_SetCallback(
            run.handle,
            [](std::uintptr_t user, std::int32_t event, std::intptr_t, std::intptr_t value2,
               std::intptr_t)
            {
                auto* self = reinterpret_cast<Run*>(user);
                if (event == DA_EVENT_TIDEWELL_PREPARECOMPLETED)
                {
                    (void)self->start(self->handle);
                }
                else if (event == DA_EVENT_TIDEWELL_PROGRESS && value2 != 0 &&
                         reinterpret_cast<const AlbumSyncProgress*>(value2)->lSucceeded)
                {
                    ++self->copied;
                }
                else if (event == DA_EVENT_TIDEWELL_COMPLETED)
                {
                    std::lock_guard guard(self->lock);
                    self->completed = true;
                    self->done.notify_all();
                }
            },
            reinterpret_cast<std::uintptr_t>(&run));
        AlbumSyncCategoryInfo category{};
        category.hPcModule = music->PCManager()->GetModule();
        category.hDeviceModule = music->PhoneManager()->GetModule();
        category.hPcSession = music->PCManager()->GetSession();
        category.hCategorySessionOnDevice = music->PhoneManager()->GetSession();
        category.lMediaKind = 1;
        (void)NTidewell_SetProperty(run.handle, enumTidewellProperty_SetCategoryInfo, &category);
        AlbumSyncAlbumRequest album{};
        album.SyncMode = 9;
        album.Type = 1;
        album.LibraryKind = 4;
        album.AlbumStyle = 2;
        album.IdInPc = root->pcId;
        album.IdInDevice = root->phoneId;
        (void)NTidewell_SetProperty(run.handle, enumTidewellProperty_AddAlbumToSync, &album);
        (void)NTidewell_Prepare(run.handle);
        {
            std::unique_lock guard(run.lock);
            run.done.wait(guard, [&] { return run.completed; });
        }
        NTidewell_Destroy(run.handle);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        platform::module::FreeLibrary(transfer);
        platform::module::FreeLibrary(tidewell);
        Check(static_cast<std::size_t>(run.copied));
        return seconds;
    }

    static void Check(std::size_t copied)
    {
        if (copied != kAlbums * kTracks)
        {
            std::fprintf(stderr, "a sync copied %zu of %d tracks\n", copied, kAlbums * kTracks);
            std::abort();
        }
    }
};

void MediaSync(benchmark::State& state, stdfs::path folder)
{
    const std::string tmp = (folder / "media-sync").string();
    stdfs::create_directories(tmp);
    {
        // The test tree, and so the phone, lie there.
        const corvana::testing::TreesOnTheMediumMeasured trees(tmp);
        CMediaSyncBench bench;
        bench.Up();
        corvana::testing::RunAgainstAnchor(
            state, [&] { return bench.ThroughManager(); }, [&] { return bench.Direct(); }, 1.0,
            "s");
        bench.Down();
    }
    std::error_code ignored;
    stdfs::remove_all(tmp, ignored);
}

// The framework's fixed pauses in a sync of one task: a second after the
// task and 300 ms after the album sync engine's completion.
constexpr double kFixedPauses = 1.3;
constexpr int kTracksPerAlbum = 20;
constexpr std::uintmax_t kFileBytes = 1 << 20;

// Processor seconds of this process or of its waited-for children: in
// their own code, and in the kernel's for them (where a disk's page cache
// and write-back cost shows).
struct Processor
{
    double user = 0;
    double system = 0;

    Processor operator-(const Processor& before) const
    {
        return {user - before.user, system - before.system};
    }
};

Processor ProcessorSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// Writes what the file system of `folder` holds back, so that a contender
// does not start beside the write-back of the other's files.
void SettleWrites(const stdfs::path& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        syncfs(fd);
        close(fd);
    }
}

// What the heap has handed out and not been given back, in MiB.
double HeapInUseMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// The median sync time, fixed pauses apart, of the last size of each
// folder's series, for the growth to the next.
std::map<std::string, std::pair<int, double>>& PausesApartMedians()
{
    static std::map<std::string, std::pair<int, double>> medians;
    return medians;
}

class CMusicCopyBench : public CSyncBenchFixture
{
public:
    explicit CMusicCopyBench(int files) : m_nFiles(files) {}

    void MakeMusic() override
    {
        const stdfs::path tone = MakeToneIn(HomeFolder()); // outside the library
        stdfs::create_directories(Music());
        stdfs::resize_file(tone, kFileBytes); // the frames, then silence of zeros
        for (int i = 0; i < m_nFiles; ++i)
        {
            const stdfs::path album = Music() / AlbumName(i / kTracksPerAlbum);
            stdfs::create_directories(album);
            stdfs::copy_file(tone, album / ("t" + std::to_string(i % kTracksPerAlbum) + ".mp3"));
        }
        stdfs::remove(tone);
    }

    double ThroughManager()
    {
        Reset((m_nFiles + kTracksPerAlbum - 1) / kTracksPerAlbum);
        SettleWrites(PhoneVolume());
        SyncOwner owner;
        Copies copies;
        owner.onCode = [&](std::int32_t code)
        {
            if (code == enumSyncCallback_DoneCount)
            {
                copies.Saw(owner.manager->GetDoneCount(), m_nFiles);
            }
        };
        const Processor processor = ProcessorSeconds(RUSAGE_SELF);
        const CorvanaSyscallCounts callsBefore = CorvanaSyscallCountsNow();
        const auto start = Clock::now();
        const SyncOutcome outcome = Sync(owner);
        const auto end = Clock::now();
        m_syncCalls.push_back(CallsPerFile(callsBefore, CorvanaSyscallCountsNow()));
        const double seconds = std::chrono::duration<double>(end - start).count();
        m_syncedProcessor.push_back(ProcessorSeconds(RUSAGE_SELF) - processor);
        const auto ms = [](Clock::duration d)
        { return std::chrono::duration<double, std::milli>(d).count(); };
        m_beforeFirst.push_back(ms(copies.first - start));
        m_copyingPerFile.push_back(ms(copies.last - copies.first) / std::max(m_nFiles - 1, 1));
        m_afterLast.push_back(ms(end - copies.last) - kFixedPauses * 1e3);
        if (outcome.Copied(enumSyncKind_Music) != static_cast<std::size_t>(m_nFiles))
        {
            std::fprintf(stderr, "a sync copied %zu of %d files\n",
                         outcome.Copied(enumSyncKind_Music), m_nFiles);
            std::abort();
        }
        m_synced.push_back(seconds);
        if (m_synced.size() == 1)
        {
            m_rssAfterFirst = corvana::testing::ProcessMemoryMiB("VmRSS:");
            m_heapAfterFirst = HeapInUseMiB();
        }
        m_rssAfterLast = corvana::testing::ProcessMemoryMiB("VmRSS:");
        m_heapAfterLast = HeapInUseMiB();
        return seconds;
    }

    // What the process holds before the first sync.
    void NoteBase()
    {
        m_rssBefore = corvana::testing::ProcessMemoryMiB("VmRSS:");
        m_heapBefore = HeapInUseMiB();
    }

    double Copy()
    {
        // The phone's files of the sync before go first, as the sync's own
        // reset does, so that a tmpfs holds one copy of the music at a time.
        Reset((m_nFiles + kTracksPerAlbum - 1) / kTracksPerAlbum);
        const stdfs::path target = PhoneVolume().parent_path() / "cp-target";
        std::error_code ignored;
        stdfs::remove_all(target, ignored);
        SettleWrites(PhoneVolume());
        const std::string command = "cp -r '" + Music().string() + "' '" + target.string() + "'";
        const Processor processor = ProcessorSeconds(RUSAGE_CHILDREN);
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0)
        {
            std::fprintf(stderr, "cp failed\n");
            std::abort();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        m_copiedProcessor.push_back(ProcessorSeconds(RUSAGE_CHILDREN) - processor);
        stdfs::remove_all(target, ignored);
        m_copied.push_back(seconds);
        m_cpPerFile.push_back(seconds * 1e3 / m_nFiles);
        return seconds;
    }

    // One more cp, untimed, counting its calls.
    void CountCopy()
    {
        Reset((m_nFiles + kTracksPerAlbum - 1) / kTracksPerAlbum);
        const stdfs::path target = PhoneVolume().parent_path() / "cp-target";
        const stdfs::path counts = PhoneVolume().parent_path() / "cp-calls";
        Dl_info library{};
        dladdr(reinterpret_cast<void*>(&CorvanaSyscallCountsNow), &library);
        const std::string command = "env LD_PRELOAD='" + std::string(library.dli_fname) +
                                    "' CORVANA_SYSCALL_COUNTS='" + counts.string() + "' cp -r '" +
                                    Music().string() + "' '" + target.string() + "'";
        CorvanaSyscallCounts copied{};
        long long stats = 0;
        long long writes = 0;
        long long locks = 0;
        if (std::system(command.c_str()) == 0)
        {
            std::ifstream(counts) >> stats >> writes >> locks;
            copied = {stats, writes, locks};
        }
        m_copyCalls = CallsPerFile({}, copied);
        std::error_code ignored;
        stdfs::remove_all(target, ignored);
        stdfs::remove(counts, ignored);
    }

    void Report(benchmark::State& state, const std::string& series) const
    {
        ReportCalls(state);
        std::vector<double> ratios;
        std::vector<double> overheads;
        for (std::size_t i = 0; i < m_synced.size() && i < m_copied.size(); ++i)
        {
            const double work = m_synced[i] - kFixedPauses;
            ratios.push_back(work / m_copied[i]);
            overheads.push_back((work - m_copied[i]) * 1e3 / m_nFiles);
        }
        state.counters["pauses_apart_pair_ratio_median"] = corvana::testing::Median(ratios);
        state.counters["pauses_apart_pair_ratio_min"] =
            ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
        state.counters["overhead_ms_per_file"] = corvana::testing::Median(overheads);
        state.counters["files"] = m_nFiles;
        std::vector<double> syncProcessor;
        std::vector<double> copyProcessor;
        std::vector<double> processorOverheads;
        std::vector<double> syncKernel;
        std::vector<double> copyKernel;
        for (std::size_t i = 0; i < m_syncedProcessor.size() && i < m_copiedProcessor.size(); ++i)
        {
            const Processor& synced = m_syncedProcessor[i];
            const Processor& copied = m_copiedProcessor[i];
            syncProcessor.push_back((synced.user + synced.system) * 1e3 / m_nFiles);
            copyProcessor.push_back((copied.user + copied.system) * 1e3 / m_nFiles);
            processorOverheads.push_back(syncProcessor.back() - copyProcessor.back());
            syncKernel.push_back(synced.system * 1e3 / m_nFiles);
            copyKernel.push_back(copied.system * 1e3 / m_nFiles);
        }
        state.counters["cpu_system_ms_per_file_median"] = corvana::testing::Median(syncKernel);
        state.counters["cpu_cp_system_ms_per_file_median"] = corvana::testing::Median(copyKernel);
        state.counters["cpu_ms_per_file_median"] = corvana::testing::Median(syncProcessor);
        state.counters["cpu_cp_ms_per_file_median"] = corvana::testing::Median(copyProcessor);
        state.counters["cpu_overhead_ms_per_file_median"] =
            corvana::testing::Median(processorOverheads);
        state.counters["cpu_overhead_ms_per_file_min"] =
            processorOverheads.empty()
                ? 0
                : *std::min_element(processorOverheads.begin(), processorOverheads.end());
        state.counters["before_first_copy_ms_median"] = corvana::testing::Median(m_beforeFirst);
        state.counters["copying_ms_per_file_median"] = corvana::testing::Median(m_copyingPerFile);
        state.counters["cp_ms_per_file_median"] = corvana::testing::Median(m_cpPerFile);
        state.counters["after_last_copy_ms_median"] = corvana::testing::Median(m_afterLast);
        state.counters["syncs"] = static_cast<double>(m_synced.size());
        state.counters["rss_before_first_sync_mib"] = m_rssBefore;
        state.counters["rss_after_first_sync_mib"] = m_rssAfterFirst;
        state.counters["rss_after_last_sync_mib"] = m_rssAfterLast;
        state.counters["heap_before_first_sync_mib"] = m_heapBefore;
        state.counters["heap_after_first_sync_mib"] = m_heapAfterFirst;
        state.counters["heap_after_last_sync_mib"] = m_heapAfterLast;
        ReportPausesApartGrowth(state, series);
    }

    struct Calls
    {
        double stats = 0;
        double writes = 0;
        double locks = 0;
    };

    Calls CallsPerFile(const CorvanaSyscallCounts& before, const CorvanaSyscallCounts& after) const
    {
        const auto perFile = [this](std::int64_t calls)
        { return static_cast<double>(calls) / m_nFiles; };
        return {perFile(after.stats - before.stats), perFile(after.writes - before.writes),
                perFile(after.locks - before.locks)};
    }

    void ReportCalls(benchmark::State& state) const
    {
        const std::pair<const char*, double Calls::*> kinds[] = {
            {"stats", &Calls::stats}, {"writes", &Calls::writes}, {"locks", &Calls::locks}};
        for (const auto& [name, field] : kinds)
        {
            std::vector<double> synced;
            for (const Calls& calls : m_syncCalls)
            {
                synced.push_back(calls.*field);
            }
            const double mine = corvana::testing::Median(synced);
            const double theirs = m_copyCalls.*field;
            state.counters[std::string(name) + "_per_file"] = mine;
            state.counters[std::string("anchor_") + name + "_per_file"] = theirs;
            state.counters[std::string(name) + "_ratio"] = theirs > 0 ? mine / theirs : 0;
        }
    }

    void ReportPausesApartGrowth(benchmark::State& state, const std::string& series) const
    {
        if (series.empty())
        {
            return;
        }
        std::vector<double> work;
        for (const double seconds : m_synced)
        {
            work.push_back(seconds - kFixedPauses);
        }
        const double median = corvana::testing::Median(work);
        auto& last = PausesApartMedians()[series];
        if (last.first > 0 && last.second > 0)
        {
            state.counters["pauses_apart_growth_median"] = median / last.second;
        }
        last = {m_nFiles, median};
    }

private:
    std::vector<Calls> m_syncCalls;
    Calls m_copyCalls;
    // When the first and the last file of a sync were reported copied; the
    // transfer threads report side by side.
    struct Copies
    {
        std::mutex lock;
        Clock::time_point first;
        Clock::time_point last;
        bool seen = false;

        void Saw(std::int32_t done, std::int32_t files)
        {
            const auto now = Clock::now();
            std::lock_guard guard(lock);
            if (done >= 1 && !seen)
            {
                seen = true;
                first = now;
            }
            if (done >= files)
            {
                last = now;
            }
        }
    };

    int m_nFiles;
    std::vector<double> m_synced;
    std::vector<double> m_copied;
    std::vector<Processor> m_syncedProcessor; // per run
    std::vector<Processor> m_copiedProcessor;
    std::vector<double> m_beforeFirst; // ms, per run
    std::vector<double> m_copyingPerFile;
    std::vector<double> m_afterLast;
    std::vector<double> m_cpPerFile;
    double m_rssBefore = 0; // MiB
    double m_rssAfterFirst = 0;
    double m_rssAfterLast = 0;
    double m_heapBefore = 0;
    double m_heapAfterFirst = 0;
    double m_heapAfterLast = 0;
};

void MusicCopy(benchmark::State& state, stdfs::path folder, int files)
{
    const std::string tmp = (folder / "music-copy").string();
    stdfs::create_directories(tmp);
    {
        // The test tree, and so the phone, lie there.
        const corvana::testing::TreesOnTheMediumMeasured trees(tmp);
        CMusicCopyBench bench(files);
        bench.Up();
        bench.NoteBase();
        std::vector<corvana::testing::PeakMemory> peaks;
        std::vector<corvana::testing::PeakMemory> anchorPeaks;
        corvana::testing::RunAgainstAnchor(
            state, corvana::testing::WithPeakMemory([&] { return bench.ThroughManager(); }, peaks),
            corvana::testing::WithPeakMemory([&] { return bench.Copy(); }, anchorPeaks), 1.0, "s");
        corvana::testing::ReportPeakMemory(state, peaks);
        corvana::testing::ReportPeakMemory(state, anchorPeaks, "anchor_");
        state.counters["peak_added_kib_per_file"] = state.counters["peak_added_mib"] * 1024 / files;
        // The first sync also pages in the engines' code and starts their
        // threads, which later syncs find there: the syncs after it show
        // what a sync holds for its files alone.
        const std::vector<corvana::testing::PeakMemory> later(peaks.begin() + 1, peaks.end());
        corvana::testing::ReportPeakMemory(state, later, "later_");
        state.counters["later_peak_added_kib_per_file"] =
            state.counters["later_peak_added_mib"] * 1024 / files;
        // The growth from 300 to 3,000 files; the other sizes are in no series.
        const bool grows = files == 300 || files == 3000;
        const std::string series = grows ? folder.string() + "/MusicCopy" : "";
        if (grows)
        {
            corvana::testing::ReportGrowth(state, series, files, false, "s");
        }
        bench.CountCopy();
        bench.Report(state, series);
        bench.Down();
    }
    std::error_code ignored;
    stdfs::remove_all(tmp, ignored);
}

// Rounds enough that a median of the pairs holds against the load of a
// shared machine: a slow run now and then moves it by one place, not by
// its own size. The short runs take more.
constexpr int kRounds = 11;
constexpr int kSmallRounds = 15;
constexpr int kLargeRounds = 7;

const bool g_registered = []
{
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        benchmark::RegisterBenchmark(("MediaSync2000Tracks/" + folder.label).c_str(), &MediaSync,
                                     folder.path)
            ->UseManualTime()
            ->Iterations(kRounds)
            ->Unit(benchmark::kSecond);
        for (const int files : {100, 300, 1000, 3000})
        {
            benchmark::RegisterBenchmark(
                ("MusicCopy/" + std::to_string(files) + "files/" + folder.label).c_str(),
                &MusicCopy, folder.path, files)
                ->UseManualTime()
                ->Iterations(files < 1000   ? kSmallRounds
                             : files < 3000 ? kRounds
                                            : kLargeRounds)
                ->Unit(benchmark::kSecond);
        }
    }
    return true;
}();
} // namespace
