// What the file-cache session's refresh costs: a ".cdb" session over N
// media files in 2,000 folders (N = 10,000 and 100,000) runs whole refresh
// passes (NShelver_ScanNextFolderInCache until the pass is complete)
//   - FirstScan: into an empty cache (the cache file is deleted first),
//   - UnchangedRescan: over a cache that already holds the tree,
//   - RescanAfterChanges: after 1,000 files got a new modification time
//     (set before the clock starts),
// each against `find <tree> -printf '%p %s %T@\n'` over the same tree,
// which lists the same entries with the same attributes and is the floor
// for any scan of the disk. Each iteration runs both, in an order that
// swaps every iteration; ratio_* say how many times the floor a pass costs.
// Growth with the tree is the ratio of the 100,000- and 10,000-file rows.
// With the folders fixed, the folders' share of a pass shrinks as the files
// grow, by more for find (whose cost per folder is larger beside its cost
// per file), so FirstScan50PerFolder also grows the tree as a library grows,
// by albums of 50 files: 10,000 files in 200 folders, then 100,000 in 2,000.
// There a cost linear in the entries grows 10 times for either.
//
// Folders: a real disk folder, CORVANA_BENCH_DIR (default "bench-work" in
// the build tree), and tmpfs (CORVANA_BENCH_TMPFS, default /dev/shm); the
// media tree is made once per folder and kept for later runs. Caches are
// warm: the tree is listed before timing and stays in the page cache; the
// allocator is warm after the first iteration.

#include "lib/categories/bench/shelver_exports.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"
#include "testing/bench/alternating.h"
#include "testing/bench/growth.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace
{
using shelver_bench::Root;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 2000;
constexpr int kAlbumFiles = 50;
constexpr int kChanges = 1000;
constexpr char kComplete[] = "complete";

SHELVER_BENCH_EXPORT(Create);
SHELVER_BENCH_EXPORT(Destroy);
SHELVER_BENCH_EXPORT(ScanNextFolderInCache);

void PrepareProgramFolder()
{
    static const bool copied = []
    {
        stdfs::copy_file(platform::fs::ExecutableFolder() / "Cachery.so",
                         Root().ProgramFolder() / "Cachery.so",
                         stdfs::copy_options::overwrite_existing);
        return true;
    }();
    (void)copied;
}

struct TreeShape
{
    int files = 0;
    int folders = kFolders;
};

stdfs::path MakeTree(const stdfs::path& base, TreeShape shape)
{
    const stdfs::path tree = base / ("shelver-cache-" + std::to_string(shape.files) + "-in-" +
                                     std::to_string(shape.folders));
    if (stdfs::exists(tree / kComplete))
    {
        return tree;
    }
    stdfs::remove_all(tree);
    const int perFolder = shape.files / shape.folders;
    for (int folder = 0; folder < shape.folders; ++folder)
    {
        // Two levels, as artists and albums.
        const stdfs::path dir = tree / "music" / ("Artist " + std::to_string(folder / 20)) /
                                ("Album " + std::to_string(folder));
        stdfs::create_directories(dir);
        for (int i = 0; i < perFolder; ++i)
        {
            std::ofstream(dir / ("Track " + std::to_string(i) + ".mp3")) << "x";
        }
    }
    stdfs::create_directories(tree / "lists");
    std::ofstream(tree / kComplete) << "";
    return tree;
}

stdfs::path CacheFile(const stdfs::path& tree)
{
    return tree / "lists" / "NFileCache.cdb";
}

void DeleteCache(const stdfs::path& tree)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    {
        stdfs::remove(CacheFile(tree).string() + suffix);
    }
}

void* OpenSession(const stdfs::path& tree)
{
    PrepareProgramFolder();
    SourceInfo info{};
    const std::u16string music = platform::base::Utf8ToUtf16((tree / "music").string());
    const std::u16string lists = platform::base::Utf8ToUtf16((tree / "lists").string());
    return Create(&info, music.c_str(), music.c_str(), u".mp3;.wma", lists.c_str(), u".cdb", 1, 1,
                  0);
}

void RunPass(void* session)
{
    for (INT32 restart = 1; ScanNextFolderInCache(session, restart) == S_OK; restart = 0)
    {
    }
}

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

corvana::testing::TimedRun Find(const stdfs::path& tree)
{
    const std::string command =
        "find '" + (tree / "music").string() + "' -printf '%p %s %T@\\n' > /dev/null";
    return [command]
    {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0)
        {
            return 0.0;
        }
        return Seconds(start);
    };
}

// Gives 1,000 files spread over the tree a new modification time.
void ChangeFiles(const stdfs::path& tree, TreeShape shape, int round)
{
    const int perFolder = shape.files / shape.folders;
    for (int i = 0; i < kChanges; ++i)
    {
        const int folder = (i * shape.folders / kChanges + round) % shape.folders;
        const stdfs::path file = tree / "music" / ("Artist " + std::to_string(folder / 20)) /
                                 ("Album " + std::to_string(folder)) /
                                 ("Track " + std::to_string(i % perFolder) + ".mp3");
        stdfs::last_write_time(file, stdfs::file_time_type::clock::now() -
                                         std::chrono::minutes(round + 1));
    }
}

enum class Pass
{
    First,
    Unchanged,
    AfterChanges,
};

corvana::testing::TimedRun Refresh(const stdfs::path& tree, TreeShape shape, Pass pass)
{
    auto round = std::make_shared<int>(0);
    return [tree, shape, pass, round]
    {
        if (pass == Pass::First)
        {
            DeleteCache(tree);
        }
        else if (!stdfs::exists(CacheFile(tree)))
        {
            void* filling = OpenSession(tree);
            RunPass(filling);
            Destroy(filling);
        }
        if (pass == Pass::AfterChanges)
        {
            ChangeFiles(tree, shape, ++*round);
        }
        const auto start = Clock::now();
        void* session = OpenSession(tree);
        RunPass(session);
        const double seconds = Seconds(start);
        Destroy(session);
        return seconds;
    };
}

void Run(benchmark::State& state, const corvana::testing::BenchFolder& folder, TreeShape shape,
         Pass pass, const std::string& name)
{
    const stdfs::path tree = MakeTree(folder.path, shape);
    Find(tree)(); // the tree in the page cache
    state.SetLabel(folder.label + ", " + std::to_string(shape.files) + " files in " +
                   std::to_string(shape.folders) + " folders against find");
    corvana::testing::RunAgainstAnchor(state, Refresh(tree, shape, pass), Find(tree));
    corvana::testing::ReportGrowth(state, name + "/" + folder.label, shape.files);
}

[[maybe_unused]] const bool g_registered = []
{
    struct Series
    {
        const char* name;
        Pass pass;
        int smallFolders; // of the 10,000 files; the 100,000 lie in 2,000
    };
    const Series series[] = {
        {"FirstScan", Pass::First, kFolders},
        {"UnchangedRescan", Pass::Unchanged, kFolders},
        {"RescanAfterChanges", Pass::AfterChanges, kFolders},
        {"FirstScan50PerFolder", Pass::First, 10000 / kAlbumFiles},
    };
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        for (int files : {10000, 100000})
        {
            for (const Series& one : series)
            {
                const TreeShape shape{files, files == 10000 ? one.smallFolders : kFolders};
                benchmark::RegisterBenchmark(
                    (std::string(one.name) + "/" + std::to_string(files) + "/" + folder.label)
                        .c_str(),
                    [folder, shape, pass = one.pass, name = std::string(one.name)](
                        benchmark::State& state) { Run(state, folder, shape, pass, name); })
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(files > 10000 ? 5 : 10);
            }
        }
    }
    return true;
}();
} // namespace
