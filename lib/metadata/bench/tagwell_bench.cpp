// The metadata service against TagLib alone over the same small tagged MP3
// files, the two run in turn (order swapped every iteration), on a real disk
// folder and on tmpfs, for 200 and for 2,000 files:
// - Service: a fresh Metadata.db, a manager made by NMetadata_Create, and
//   NMetadata_GetMetadatas in batches of 20 extractions, as the main program
//   calls it, until every file is done (database writes and the close
//   included).
// - Service, a manager per batch: the same, but each batch of 20 asked of a
//   manager of its own, as short-lived users of the service (the thread
//   manager's sessions, the transfer library's per-session objects) make
//   them; this is where loading the service's plug-ins weighs.
// - TagLib: every file opened with TagLib::FileRef, its tags and its audio
//   length read, in a loop.
// Both run in this process with the files in the system's file cache and
// the allocator warm (a first iteration of each is run and not counted). The
// reported time is the service's; the counters give min and median of both,
// their ratios (service / TagLib) and the time per file. The service should
// cost no more than 2 times the bare TagLib loop. Each run of the service
// also pays once for starting and stopping: loading its plug-ins, making the
// database and, at its close, copying the write-ahead log back. That is some
// 4 ms of work and, on a real disk, eight syncs (four to turn the new file
// to a write-ahead log, two for the log's first header and its folder, two
// for the checkpoint at the close), which weigh most with 200 files.
// Folders: CORVANA_BENCH_DIR (default: bench-work in the build tree) and
// CORVANA_BENCH_TMPFS (default /dev/shm).

#include "lib/metadata/NMetadata.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"
#include "testing/bench/alternating.h"
#include "testing/scoped_root.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <vector>

namespace
{
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Library
{
    stdfs::path folder;
    std::vector<std::u16string> paths;
};

// N copies of one tagged tone, each retitled, below the folder.
Library MakeLibrary(const stdfs::path& root, int count)
{
    Library library;
    library.folder = root / ("files-" + std::to_string(count));
    stdfs::create_directories(library.folder);
    const stdfs::path tone = root / "tone.mp3";
    if (!stdfs::exists(tone))
    {
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -ac 2 -c:a libmp3lame "
            "-b:a 64k -metadata title=Tone -metadata artist=Artist -metadata album=Album "
            "-metadata genre=Rock -metadata track=1 -metadata date=2004 '" +
            tone.string() + "'";
        if (std::system(command.c_str()) != 0)
        {
            throw std::runtime_error("ffmpeg cannot make the tone");
        }
    }
    for (int i = 0; i < count; ++i)
    {
        const stdfs::path file = library.folder / ("song" + std::to_string(i) + ".mp3");
        if (!stdfs::exists(file))
        {
            stdfs::copy_file(tone, file);
            TagLib::FileRef tags(file.c_str());
            tags.tag()->setTitle("Song " + TagLib::String(std::to_string(i)));
            tags.tag()->setTrack(static_cast<unsigned>(i % 20 + 1));
            tags.save();
        }
        library.paths.push_back(platform::fs::WideFromPath(file));
    }
    return library;
}

enum class Managers
{
    One,
    PerBatch,
};

void* NewManager(const stdfs::path& base)
{
    void* manager = NMetadata_Create(platform::fs::WideFromPath(base).c_str());
    if (manager == nullptr)
    {
        throw std::runtime_error("the metadata service cannot start");
    }
    return manager;
}

double RunService(const Library& library, const stdfs::path& base, Managers managers)
{
    std::error_code ignored;
    stdfs::remove_all(base, ignored);
    std::vector<const WCHAR*> paths;
    for (const std::u16string& path : library.paths)
    {
        paths.push_back(path.c_str());
    }
    std::vector<MetadataRecord> records(paths.size());
    const auto start = Clock::now();
    void* manager = managers == Managers::One ? NewManager(base) : nullptr;
    std::size_t next = 0;
    while (next < paths.size())
    {
        void* asked = manager != nullptr ? manager : NewManager(base);
        INT done = 0;
        const HRESULT hr = NMetadata_GetMetadatas(asked, nullptr, paths.data() + next, nullptr,
                                                  nullptr, static_cast<INT>(paths.size() - next),
                                                  20, records.data() + next, &done);
        next += static_cast<std::size_t>(std::max(done, 1));
        if (asked != manager)
        {
            NMetadata_Destroy(asked);
        }
        if (FAILED(hr))
        {
            NMetadata_Destroy(manager);
            throw std::runtime_error("the service refused the files");
        }
    }
    NMetadata_Destroy(manager);
    const double seconds = Seconds(start);
    for (const MetadataRecord& record : records)
    {
        if (record.mediaType != 2 || record.fromCache != 0)
        {
            throw std::runtime_error("the service did not read every file");
        }
    }
    return seconds;
}

double RunTagLib(const Library& library)
{
    const auto start = Clock::now();
    std::size_t seen = 0;
    for (const std::u16string& path : library.paths)
    {
        TagLib::FileRef file(platform::base::Utf16ToUtf8(path).c_str(), true,
                             TagLib::AudioProperties::Fast);
        if (file.isNull() || file.tag() == nullptr || file.audioProperties() == nullptr)
        {
            continue;
        }
        const TagLib::Tag* tag = file.tag();
        seen += tag->title().size() + tag->artist().size() + tag->album().size() +
                tag->genre().size() + tag->year() + tag->track() +
                static_cast<std::size_t>(file.audioProperties()->lengthInMilliseconds());
    }
    benchmark::DoNotOptimize(seen);
    return Seconds(start);
}

void Extract(benchmark::State& state, const corvana::testing::BenchFolder& folder, int count,
             Managers managers)
{
    const stdfs::path root = folder.path / "tagwell-bench";
    const Library library = MakeLibrary(root, count);
    const stdfs::path base = root / "base";
    RunService(library, base, managers); // warms the file cache and the allocator
    RunTagLib(library);
    corvana::testing::RunAgainstAnchor(
        state, [&] { return RunService(library, base, managers); },
        [&] { return RunTagLib(library); });
    state.counters["files"] = count;
    state.counters["service_us_per_file"] = state.counters["median_ms"] * 1000.0 / count;
    state.counters["taglib_us_per_file"] = state.counters["anchor_median_ms"] * 1000.0 / count;
}

// The service's modules and settings are those of the program folder; the
// registry store and every known folder live in a root of the run's own.
corvana::testing::ScopedRoot* g_root = nullptr;

int RegisterAll()
{
    g_root = new corvana::testing::ScopedRoot();
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        for (int count : {200, 2000})
        {
            for (const auto& [name, managers] :
                 {std::pair{"warm", Managers::One},
                  std::pair{"manager-per-batch", Managers::PerBatch}})
            {
                benchmark::RegisterBenchmark(
                    ("Metadata/" + folder.label + "/" + std::to_string(count) + "files/" + name)
                        .c_str(),
                    [folder, count, managers = managers](benchmark::State& state)
                    { Extract(state, folder, count, managers); })
                    ->UseManualTime()
                    ->Iterations(count < 1000 ? 15 : 5)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    return 0;
}

const int g_registered = RegisterAll();
} // namespace
