// Backup and restore of 2,000 phone files (100 MB) and of 20,000 (1 GB) of
// the simulated mass-storage phone through Packhold's exports, against gcab
// writing and extracting a cabinet of the same files, on the real disk and
// on tmpfs (the second argument: the files). The 1 GB runs take about 4 GB
// of the medium while they go.
//
// RestoreFloor times the least a restore that is all or nothing does
// beyond gcab's writing of the files, against gcab alone: every file
// written whole under a temporary name beside the phone's (gcab -x of a
// cabinet of those names) before any is renamed, a sync, each phone file
// renamed aside and the written one in, a sync, and the files kept aside
// removed. Restore's ratio over RestoreFloor's is what Packhold adds to its
// design's file-system work.
// Beside the times, the peak resident memory of each: "peak_mib", what
// this process grew by during Packhold's runs (its free heap given back
// before each; the largest), and "anchor_peak_mib", gcab's whole process
// in one more run.

#include "outside/Packhold/PackholdRecords.h"
#include "platform/base/text.h"
#include "platform/module/library.h"
#include "testing/bench/alternating.h"
#include "testing/child_process.h"
#include "testing/device/mass_storage_phone.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <random>
#include <unistd.h>

namespace
{
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kFileBytes = 50 * 1024;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A "Vm...:" line of this process's status, in KiB.
long StatusKib(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.starts_with(field + ":"))
        {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return 0;
}

// The peak resident memory starts again from what the process holds now,
// its free heap given back first, so that what a run allocates shows.
void ResetPeak()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

constexpr double kKibPerMib = 1024;

struct Packhold
{
    Packhold() : module(platform::module::LoadLibrary(u"Packhold.dll"))
    {
        create = platform::module::GetProc<PFN_Packhold_Create>(module, "Packhold_Create");
        destroy = platform::module::GetProc<PFN_Packhold_Destroy>(module, "Packhold_Destroy");
        init = platform::module::GetProc<PFN_Packhold_Init>(module, "Packhold_Init");
        apply = platform::module::GetProc<PFN_Packhold_Apply>(module, "Packhold_Apply");
    }
    ~Packhold() { platform::module::FreeLibrary(module); }
    bool Run(const stdfs::path& root, const std::u16string& drive, std::int32_t operation) const
    {
        PackholdHandle session = create(nullptr, nullptr);
        const std::u16string source = platform::base::Utf8ToUtf16(root.string());
        const bool ok = init(session, source.c_str(), u"RW512", drive.c_str(), operation) == 0 &&
                        apply(session) == 0;
        destroy(session);
        return ok;
    }
    HMODULE module;
    PFN_Packhold_Create create = nullptr;
    PFN_Packhold_Destroy destroy = nullptr;
    PFN_Packhold_Init init = nullptr;
    PFN_Packhold_Apply apply = nullptr;
};

bool RunIn(const stdfs::path& folder, const std::vector<std::string>& args)
{
    const stdfs::path here = stdfs::current_path();
    stdfs::current_path(folder);
    const bool ok = corvana::testing::RunForOutput(args).Succeeded();
    stdfs::current_path(here);
    return ok;
}

// The peak resident memory of one more run of a program, untimed, in KiB
// (0 when it failed), as time(1) reports it: a child this process spawns
// would count this process's memory before its exec.
long PeakKibOf(const stdfs::path& folder, std::vector<std::string> args)
{
    args.insert(args.begin(), {"time", "-f", "%M"});
    const stdfs::path here = stdfs::current_path();
    stdfs::current_path(folder);
    const corvana::testing::ProgramOutput run = corvana::testing::RunForOutput(
        args, corvana::testing::ProgramInput(corvana::testing::ProgramErrors::kMerged));
    stdfs::current_path(here);
    const std::size_t last = run.output.find_last_not_of('\n');
    const std::size_t line = run.output.find_last_of('\n', last);
    return run.Succeeded() && last != std::string::npos
               ? std::atol(run.output.c_str() + (line == std::string::npos ? 0 : line + 1))
               : 0;
}

enum class Subject
{
    Backup,
    Restore,
    RestoreFloor,
};

constexpr char kFloorSuffix[] = ".floor~";

void SyncFileSystem(const stdfs::path& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    syncfs(fd);
    close(fd);
}

// A cabinet of the phone's files under their temporary names, made of hard
// links to them.
bool MakeFloorCabinet(const stdfs::path& phoneFolder, const std::vector<std::string>& names,
                      const stdfs::path& cabinet)
{
    const stdfs::path links = cabinet.parent_path() / "floor-files";
    std::vector<std::string> create = {"gcab", "-c", cabinet.string()};
    for (const std::string& name : names)
    {
        stdfs::create_directories((links / name).parent_path());
        stdfs::create_hard_link(phoneFolder / name, links / (name + kFloorSuffix));
        create.push_back(name + kFloorSuffix);
    }
    const bool made = RunIn(links, create);
    stdfs::remove_all(links);
    return made;
}

bool RestoreAtTheFloor(const stdfs::path& phoneFolder, const std::vector<std::string>& names,
                       const std::vector<std::string>& extract)
{
    if (!RunIn(phoneFolder, extract))
    {
        return false;
    }
    SyncFileSystem(phoneFolder);
    bool renamed = true;
    for (const std::string& name : names)
    {
        const std::string place = (phoneFolder / name).string();
        renamed = rename(place.c_str(), (place + ".aside~").c_str()) == 0 &&
                  rename((place + kFloorSuffix).c_str(), place.c_str()) == 0 && renamed;
    }
    SyncFileSystem(phoneFolder);
    for (const std::string& name : names)
    {
        unlink(((phoneFolder / name).string() + ".aside~").c_str());
    }
    return renamed;
}

void Run(benchmark::State& state, Subject subject)
{
    const bool restore = subject != Subject::Backup;
    const corvana::testing::BenchFolder folder =
        corvana::testing::BenchFolders()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(folder.label);
    const stdfs::path work = folder.path / ("packhold-bench-" + std::to_string(getpid()));
    stdfs::remove_all(work);
    stdfs::create_directories(work);
    {
        corvana::testing::MassStoragePhone phone(work);
        Packhold packhold;
        const std::u16string drive = platform::base::Utf8ToUtf16(phone.DriveRoot());
        if (!phone.Loaded() || drive.empty() || !packhold.module)
        {
            state.SkipWithError("no simulated phone or no Packhold");
            return;
        }
        std::mt19937_64 random(7);
        std::vector<std::string> names;
        std::vector<std::uint64_t> content(kFileBytes / sizeof(std::uint64_t));
        for (int i = 0; i < state.range(1); ++i)
        {
            for (std::uint64_t& word : content)
            {
                word = random();
            }
            const std::string name =
                "DCIM/" + std::to_string(i / 100) + "/" + std::to_string(i) + ".jpg";
            stdfs::create_directories((phone.Folder() / name).parent_path());
            std::ofstream(phone.Folder() / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(content.data()),
                       static_cast<std::streamsize>(kFileBytes));
            names.push_back(name);
        }
        const stdfs::path backups = work / "backups";
        const stdfs::path anchorCab = work / "anchor.cab";
        std::vector<std::string> create = {"gcab", "-c", anchorCab.string()};
        create.insert(create.end(), names.begin(), names.end());
        if (!packhold.Run(backups, drive, enumBROperation_Backup) || !RunIn(phone.Folder(), create))
        {
            state.SkipWithError("the first backup failed");
            return;
        }
        const std::vector<std::string> extract = {"gcab", "-x", "-C", phone.Folder().string(),
                                                  anchorCab.string()};
        const stdfs::path floorCab = work / "floor.cab";
        if (subject == Subject::RestoreFloor && !MakeFloorCabinet(phone.Folder(), names, floorCab))
        {
            state.SkipWithError("no cabinet of the temporary names");
            return;
        }
        const std::vector<std::string> floorExtract = {"gcab", "-x", "-C", phone.Folder().string(),
                                                       floorCab.string()};
        long peakKib = 0;
        corvana::testing::RunAgainstAnchor(
            state,
            [&]
            {
                ResetPeak();
                const long before = StatusKib("VmRSS");
                const auto start = Clock::now();
                if (subject == Subject::RestoreFloor)
                {
                    if (!RestoreAtTheFloor(phone.Folder(), names, floorExtract))
                    {
                        state.SkipWithError("the floor's restore failed");
                    }
                }
                else if (!packhold.Run(backups, drive,
                                       restore ? enumBROperation_Restore : enumBROperation_Backup))
                {
                    state.SkipWithError("Packhold failed");
                }
                const double seconds = Seconds(start);
                peakKib = std::max(peakKib, StatusKib("VmHWM") - before);
                return seconds;
            },
            [&]
            {
                const auto start = Clock::now();
                if (!RunIn(phone.Folder(), restore ? extract : create))
                {
                    state.SkipWithError("gcab failed");
                }
                return Seconds(start);
            });
        if (subject != Subject::RestoreFloor)
        {
            state.counters["peak_mib"] = static_cast<double>(peakKib) / kKibPerMib;
        }
        state.counters["anchor_peak_mib"] =
            static_cast<double>(PeakKibOf(phone.Folder(), restore ? extract : create)) / kKibPerMib;
    }
    stdfs::remove_all(work);
}

void Backup(benchmark::State& state)
{
    corvana::testing::ScopedRoot root;
    Run(state, Subject::Backup);
}
void Restore(benchmark::State& state)
{
    corvana::testing::ScopedRoot root;
    Run(state, Subject::Restore);
}
void RestoreFloor(benchmark::State& state)
{
    corvana::testing::ScopedRoot root;
    Run(state, Subject::RestoreFloor);
}
BENCHMARK(Backup)
    ->ArgsProduct({{0, 1}, {2000, 20000}})
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Restore)
    ->ArgsProduct({{0, 1}, {2000, 20000}})
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RestoreFloor)
    ->ArgsProduct({{0, 1}, {2000, 20000}})
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
} // namespace
