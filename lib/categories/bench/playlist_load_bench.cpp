// How reading a playlist grows with its length when it names a few files
// many times: a playlist session over 10 media files whose one playlist
// lists them round and round, 150,000 entries (the subject) against 50,000
// (the anchor). Each run is a forced reload of the tree (the library scan
// and the playlist read again, the old tree released first). The ratios
// say how the cost grows: about 3 for work linear in the entries, about 9
// for work that grows with their square.
//
// Folders: a real disk folder, CORVANA_BENCH_DIR (default "bench-work" in
// the build tree), and tmpfs (CORVANA_BENCH_TMPFS, default /dev/shm); the
// trees are made once per folder and kept for later runs. Caches are warm:
// the playlists are read once before timing.

#include "lib/categories/bench/shelver_exports.h"
#include "platform/base/text.h"
#include "testing/bench/alternating.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
using shelver_bench::Root;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 10;
constexpr int kSmall = 50000;
constexpr int kLarge = 150000;
constexpr char kComplete[] = "complete";

SHELVER_BENCH_EXPORT(Create);
SHELVER_BENCH_EXPORT(Destroy);
SHELVER_BENCH_EXPORT(Update);
SHELVER_BENCH_EXPORT(GetRootID);
SHELVER_BENCH_EXPORT(GetNum);
SHELVER_BENCH_EXPORT(GetItemID);

// Ten media files and a playlist of `entries` lines naming them in turn.
stdfs::path MakeTree(const stdfs::path& base, int entries)
{
    const stdfs::path tree = base / ("shelver-repeat-" + std::to_string(entries));
    if (stdfs::exists(tree / kComplete))
    {
        return tree;
    }
    stdfs::remove_all(tree);
    stdfs::create_directories(tree / "music");
    stdfs::create_directories(tree / "lists");
    std::ofstream out(tree / "lists" / "Repeat.pls", std::ios::binary);
    out << "[Playlist]\r\n";
    for (int e = 0; e < entries; ++e)
    {
        const stdfs::path file = tree / "music" / ("Track " + std::to_string(e % kFiles) + ".mp3");
        if (e < kFiles)
        {
            std::ofstream(file) << "x";
        }
        out << "File" << (e + 1) << "=" << file.string() << "\r\n";
    }
    out << "NumberOfEntries=" << entries << "\r\nVersion=2\r\n";
    out.close();
    std::ofstream(tree / kComplete) << "";
    return tree;
}

struct Session
{
    void* pSession = nullptr;
    ItemID root = 0;
};

Session Open(const stdfs::path& tree)
{
    Root();
    SourceInfo info{};
    const std::u16string music = platform::base::Utf8ToUtf16((tree / "music").string());
    const std::u16string lists = platform::base::Utf8ToUtf16((tree / "lists").string());
    Session opened;
    opened.pSession =
        Create(&info, music.c_str(), music.c_str(), u".mp3", lists.c_str(), u".pls", 1, 1, 0);
    opened.root = GetRootID(opened.pSession);
    return opened;
}

// A forced reload; it checks that the whole playlist came back.
corvana::testing::TimedRun Reload(const Session& session, int entries)
{
    return [session, entries]
    {
        const auto start = Clock::now();
        Update(session.pSession, session.root, 1);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const ItemID list = GetItemID(session.pSession, session.root, 1, 1);
        return GetNum(session.pSession, list, 0) == entries ? seconds : 0.0;
    };
}

void Run(benchmark::State& state, const corvana::testing::BenchFolder& folder)
{
    const Session large = Open(MakeTree(folder.path, kLarge));
    const Session small = Open(MakeTree(folder.path, kSmall));
    Reload(large, kLarge)(); // the trees in the page cache
    Reload(small, kSmall)();
    state.SetLabel(folder.label + ", " + std::to_string(kLarge) + " against " +
                   std::to_string(kSmall) + " entries naming " + std::to_string(kFiles) + " files");
    corvana::testing::RunAgainstAnchor(state, Reload(large, kLarge), Reload(small, kSmall));
    Destroy(large.pSession);
    Destroy(small.pSession);
}

[[maybe_unused]] const bool g_registered = []
{
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        benchmark::RegisterBenchmark(("RepeatedEntries/" + folder.label).c_str(),
                                     [folder](benchmark::State& state) { Run(state, folder); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    }
    return true;
}();
} // namespace
