// What a large library costs the category library: a playlist session
// over N media files in 2,000 folders with 500 playlists (N/100 entries
// each), at N = 10,000 (the anchor) and N = 100,000 (the subject). Both
// sessions live side by side and every iteration runs the operation on
// both, in an order that swaps each iteration; the ratios say how the cost
// grows with the library (1 for an operation whose cost must not depend on
// the tree's size, about 10 for linear work, about 12.5 for n log n).
//
// Operations: 10,000 id checks (NShelver_CheckValidID), 10,000 path
// lookups (NShelver_FindItemInFolder by path in the library), a sort of
// the library by name (the direction alternates, so every sort reorders
// all files), a save of one playlist (NShelver_UpdatePlaylistFile) and a
// forced reload of the whole tree (the library scan and the 500 playlists).
//
// Folders: a real disk folder, CORVANA_BENCH_DIR (default "bench-work" in
// the build tree), and tmpfs (CORVANA_BENCH_TMPFS, default /dev/shm); the
// media tree is made once per folder and kept for later runs. Caches are
// warm: the trees are read once before timing and stay in the page cache;
// the allocator is warm after the first iteration.

#include "lib/categories/bench/shelver_exports.h"
#include "platform/base/text.h"
#include "testing/bench/alternating.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using shelver_bench::Root;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 2000;
constexpr int kPlaylists = 500;
constexpr int kProbes = 10000;
constexpr int kSmall = 10000;
constexpr int kLarge = 100000;
constexpr char kComplete[] = "complete-distinct-names";

SHELVER_BENCH_EXPORT(Create);
SHELVER_BENCH_EXPORT(Update);
SHELVER_BENCH_EXPORT(GetRootID);
SHELVER_BENCH_EXPORT(GetNum);
SHELVER_BENCH_EXPORT(GetItemID);
SHELVER_BENCH_EXPORT(GetItemAttribute);
SHELVER_BENCH_EXPORT(CheckValidID);
SHELVER_BENCH_EXPORT(FindItemInFolder);
SHELVER_BENCH_EXPORT(Sort);
SHELVER_BENCH_EXPORT(UpdatePlaylistFile);

// A media tree of `files` files and its playlist folder below `base`,
// made once (a marker file says it is complete, in this form).
stdfs::path MakeTree(const stdfs::path& base, int files)
{
    const stdfs::path tree = base / ("shelver-" + std::to_string(files));
    if (stdfs::exists(tree / kComplete))
    {
        return tree;
    }
    stdfs::remove_all(tree);
    const int perFolder = files / kFolders;
    std::vector<std::string> paths;
    for (int folder = 0; folder < kFolders; ++folder)
    {
        const stdfs::path dir = tree / "music" / ("Album " + std::to_string(folder));
        stdfs::create_directories(dir);
        for (int i = 0; i < perFolder; ++i)
        {
            // Names differ across the library, so a sort by name orders
            // as many distinct keys at either size.
            const stdfs::path file =
                dir / ("Track " + std::to_string(folder * perFolder + i) + ".mp3");
            std::ofstream(file) << "x";
            paths.push_back(file.string());
        }
    }
    stdfs::create_directories(tree / "lists");
    const int entries = files / 100;
    for (int list = 0; list < kPlaylists; ++list)
    {
        std::ofstream out(tree / "lists" / ("List " + std::to_string(list) + ".pls"),
                          std::ios::binary);
        out << "[Playlist]\r\n";
        for (int e = 0; e < entries; ++e)
        {
            out << "File" << (e + 1) << "="
                << paths[(static_cast<std::size_t>(list) * 7919 + e * 104729) % paths.size()]
                << "\r\n";
        }
        out << "NumberOfEntries=" << entries << "\r\nVersion=2\r\n";
    }
    std::ofstream(tree / kComplete) << "";
    return tree;
}
// One loaded playlist session over a tree.
struct Library
{
    void* pSession = nullptr;
    ItemID root = 0;
    ItemID library = 0;
    ItemID firstList = 0;
};

Library Open(const stdfs::path& tree)
{
    Root();
    SourceInfo info{};
    const std::u16string music = platform::base::Utf8ToUtf16((tree / "music").string());
    const std::u16string lists = platform::base::Utf8ToUtf16((tree / "lists").string());
    Library opened;
    opened.pSession =
        Create(&info, music.c_str(), music.c_str(), u".mp3", lists.c_str(), u".pls", 1, 1, 0);
    opened.root = GetRootID(opened.pSession);
    Update(opened.pSession, opened.root, 1);
    opened.library = GetItemID(opened.pSession, opened.root, 1, 0);
    opened.firstList = GetItemID(opened.pSession, opened.root, 1, 1);
    return opened;
}

// The two sessions of a folder, made on first use and kept for the run.
std::pair<Library, Library>& Sessions(const corvana::testing::BenchFolder& folder)
{
    static std::map<std::string, std::pair<Library, Library>> sessions;
    auto it = sessions.find(folder.label);
    if (it == sessions.end())
    {
        const Library small = Open(MakeTree(folder.path, kSmall));
        const Library large = Open(MakeTree(folder.path, kLarge));
        it = sessions.emplace(folder.label, std::make_pair(small, large)).first;
    }
    return it->second;
}

// kProbes file ids, spread over the library, and their paths.
struct Probes
{
    std::vector<ItemID> ids;
    std::vector<std::u16string> paths;
};

Probes ProbesOf(const Library& library)
{
    Probes probes;
    const int count = GetNum(library.pSession, library.library, 0);
    for (int i = 0; i < kProbes; ++i)
    {
        const ItemID id = GetItemID(library.pSession, library.library, 0,
                                    static_cast<int>((static_cast<long long>(i) * 7919) % count));
        WCHAR path[MAX_PATH] = {};
        GetItemAttribute(library.pSession, id, 3, path);
        probes.ids.push_back(id);
        probes.paths.emplace_back(path);
    }
    return probes;
}

template <typename Work>
corvana::testing::TimedRun Timed(Work work)
{
    return [work]() mutable
    {
        const auto start = Clock::now();
        work();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
}

using Operation = corvana::testing::TimedRun (*)(Library&);

corvana::testing::TimedRun CheckIds(Library& library)
{
    auto probes = std::make_shared<Probes>(ProbesOf(library));
    return Timed(
        [&library, probes]
        {
            int valid = 0;
            for (ItemID id : probes->ids)
            {
                valid += CheckValidID(library.pSession, id, 0) ? 1 : 0;
            }
            benchmark::DoNotOptimize(valid);
        });
}

corvana::testing::TimedRun LookUpPaths(Library& library)
{
    auto probes = std::make_shared<Probes>(ProbesOf(library));
    return Timed(
        [&library, probes]
        {
            ItemID found = 0;
            for (const std::u16string& path : probes->paths)
            {
                found ^= FindItemInFolder(library.pSession, library.library, path.c_str(), 3, 0);
            }
            benchmark::DoNotOptimize(found);
        });
}

corvana::testing::TimedRun SortByName(Library& library)
{
    auto ascending = std::make_shared<bool>(false);
    return Timed(
        [&library, ascending]
        {
            *ascending = !*ascending;
            Sort(library.pSession, library.library, 1, *ascending ? 1 : 0);
        });
}

corvana::testing::TimedRun SavePlaylist(Library& library)
{
    return Timed([&library] { UpdatePlaylistFile(library.pSession, library.firstList); });
}

corvana::testing::TimedRun Reload(Library& library)
{
    return Timed(
        [&library]
        {
            Update(library.pSession, library.root, 1);
            library.library = GetItemID(library.pSession, library.root, 1, 0);
            library.firstList = GetItemID(library.pSession, library.root, 1, 1);
        });
}

void Run(benchmark::State& state, const corvana::testing::BenchFolder& folder, Operation operation)
{
    auto& [small, large] = Sessions(folder);
    state.SetLabel(folder.label + ", " + std::to_string(kLarge) + " files against " +
                   std::to_string(kSmall) + ", " +
                   std::to_string(GetNum(large.pSession, large.library, 0)) + " in the library");
    corvana::testing::RunAgainstAnchor(state, operation(large), operation(small));
}

[[maybe_unused]] const bool g_registered = []
{
    const std::pair<const char*, Operation> operations[] = {
        {"CheckValidID_10000", CheckIds}, {"FindItemInFolder_10000", LookUpPaths},
        {"SortByName", SortByName},       {"SavePlaylist", SavePlaylist},
        {"ReloadTree", Reload},
    };
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        for (const auto& [name, operation] : operations)
        {
            benchmark::RegisterBenchmark((std::string(name) + "/" + folder.label).c_str(),
                                         [folder, operation = operation](benchmark::State& state)
                                         { Run(state, folder, operation); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(std::string(name) == "ReloadTree" ? 5 : 30);
        }
    }
    return true;
}();
} // namespace
