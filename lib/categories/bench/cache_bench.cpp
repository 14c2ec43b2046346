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
// swaps every iteration; ratio_* say how many times the floor a pass costs,
// pair_ratio_* the same within each iteration (both met the same load).
// Growth with the tree is the ratio of the 100,000- and 10,000-file rows.
// With the folders fixed, the folders' share of a pass shrinks as the files
// grow, by more for find (whose cost per folder is larger beside its cost
// per file), so FirstScan50PerFolder also grows the tree as a library grows,
// by albums of 50 files: 10,000 files in 200 folders, then 100,000 in 2,000.
// There a cost linear in the entries grows 10 times for either.
//
// FirstScanAgainstFloor: the first scan against the floor its schema sets.
// The floor writes the rows the scan wrote (read from a cache it made
// before the clock starts) into an empty cache file that the cache library
// made (also before), with one prepared INSERT, in one transaction per refresh batch of
// folders, through a connection set as the library sets its own for
// writing (normal synchronisation, room for 64 MiB of pages): nothing else.
// It lists no folder, looks nothing up and converts no text; the log is not
// folded back while it is timed. The B-trees of the table and its two
// indexes (path and parent) grow in it as in the scan, so the floor's
// growth (anchor_growth_*) is what the schema alone costs at ten times the
// files.
//
// Folders: a real disk folder, CORVANA_BENCH_DIR (default "bench-work" in
// the build tree), and tmpfs (CORVANA_BENCH_TMPFS, default /dev/shm); the
// media tree is made once per folder and kept for later runs. Caches are
// warm: the tree is listed before timing and stays in the page cache; the
// allocator is warm after the first iteration. On a shared machine, take
// the pair ratios' medians, which many rounds (21 at 10,000 files, 11 at
// 100,000) steady.

#include "lib/categories/bench/shelver_exports.h"
#include "lib/categories/model/DBFileSys.h"
#include "outside/Cachery/Cachery.h"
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
#include <optional>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace
{
using shelver_bench::Root;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 2000;
constexpr int kAlbumFiles = 50;
constexpr int kChanges = 1000;
constexpr char kComplete[] = "complete";
constexpr char16_t kFilter[] = u".mp3;.wma";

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

// The cache library the sessions load, loaded as another writer loads it.
HMODULE CacheryModule()
{
    static const HMODULE module = []
    {
        PrepareProgramFolder();
        return platform::module::LoadLibrary(
            platform::fs::WideFromPath(Root().ProgramFolder() / "Cachery.dll"));
    }();
    return module;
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

stdfs::path FloorFile(const stdfs::path& tree)
{
    return tree / "lists" / "floor.cdb";
}

void DeleteDatabase(const stdfs::path& file)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    {
        stdfs::remove(file.string() + suffix);
    }
}

void DeleteCache(const stdfs::path& tree)
{
    DeleteDatabase(CacheFile(tree));
}

void* OpenSession(const stdfs::path& tree)
{
    PrepareProgramFolder();
    SourceInfo info{};
    const std::u16string music = platform::base::Utf8ToUtf16((tree / "music").string());
    const std::u16string lists = platform::base::Utf8ToUtf16((tree / "lists").string());
    return Create(&info, music.c_str(), music.c_str(), kFilter, lists.c_str(), u".cdb", 1, 1, 0);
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

// One entry's row as the cache holds it, every column but its id.
struct StoredRow
{
    std::string strPath;
    std::string strParent;
    std::string strName;
    std::optional<std::string> strDisplay;
    INT64 anNumbers[6] = {}; // flags, folder, value, created, modified, size
    std::string strIntegers;
    std::string strTexts;
    INT64 nScanned = 0;
};

constexpr char kRowColumns[] =
    "path, parent, name, display, flags, folder, value, created, modified, size, ints, texts,"
    " scanned";
constexpr int kFolderColumn = 5;

std::string ColumnBytes(sqlite3_stmt* row, int column)
{
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(row, column));
    return bytes == nullptr
               ? std::string()
               : std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
}

// The rows of a cache file's entries, in the order they were written.
std::vector<StoredRow> ReadRows(const stdfs::path& file)
{
    std::vector<StoredRow> rows;
    sqlite3* db = nullptr;
    sqlite3_stmt* select = nullptr;
    const std::string sql = std::string("SELECT ") + kRowColumns + " FROM tItem ORDER BY id";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr) == SQLITE_OK)
    {
        while (sqlite3_step(select) == SQLITE_ROW)
        {
            StoredRow& row = rows.emplace_back();
            row.strPath = ColumnBytes(select, 0);
            row.strParent = ColumnBytes(select, 1);
            row.strName = ColumnBytes(select, 2);
            if (sqlite3_column_type(select, 3) != SQLITE_NULL)
            {
                row.strDisplay = ColumnBytes(select, 3);
            }
            for (int i = 0; i < 6; ++i)
            {
                row.anNumbers[i] = sqlite3_column_int64(select, 4 + i);
            }
            row.strIntegers = ColumnBytes(select, 10);
            row.strTexts = ColumnBytes(select, 11);
            row.nScanned = sqlite3_column_int64(select, 12);
        }
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return rows;
}

void BindBytes(sqlite3_stmt* statement, int index, const std::string& bytes, bool text)
{
    const int size = static_cast<int>(bytes.size());
    if (text)
    {
        sqlite3_bind_text(statement, index, bytes.data(), size, SQLITE_STATIC);
    }
    else
    {
        sqlite3_bind_blob(statement, index, bytes.data(), size, SQLITE_STATIC);
    }
}

// Writes the rows into an empty cache file of the library's making (made
// before the clock starts); the seconds until the last commit.
double WriteRows(const stdfs::path& file, const std::vector<StoredRow>& rows)
{
    static const auto create = platform::module::GetProc<decltype(&NCacheDBMgt_Create)>(
        CacheryModule(), "NCacheDBMgt_Create");
    static const auto destroy = platform::module::GetProc<decltype(&NCacheDBMgt_Destroy)>(
        CacheryModule(), "NCacheDBMgt_Destroy");
    DeleteDatabase(file);
    destroy(create(platform::base::Utf8ToUtf16(file.string()).c_str(), kFilter));
    const auto start = Clock::now();
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    const std::string sql = std::string("INSERT INTO tItem(") + kRowColumns +
                            ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
    const auto exec = [&](const char* text)
    { return sqlite3_exec(db, text, nullptr, nullptr, nullptr) == SQLITE_OK; };
    bool written =
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
            SQLITE_OK &&
        exec("PRAGMA synchronous=NORMAL; PRAGMA cache_size=-65536; PRAGMA wal_autocheckpoint=0;"
             " BEGIN") &&
        sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &insert, nullptr) ==
            SQLITE_OK;
    int folders = 0;
    for (auto row = rows.begin(); written && row != rows.end(); ++row)
    {
        BindBytes(insert, 1, row->strPath, true);
        BindBytes(insert, 2, row->strParent, true);
        BindBytes(insert, 3, row->strName, true);
        if (row->strDisplay)
        {
            BindBytes(insert, 4, *row->strDisplay, true);
        }
        else
        {
            sqlite3_bind_null(insert, 4);
        }
        for (int i = 0; i < 6; ++i)
        {
            sqlite3_bind_int64(insert, 5 + i, row->anNumbers[i]);
        }
        BindBytes(insert, 11, row->strIntegers, false);
        BindBytes(insert, 12, row->strTexts, false);
        sqlite3_bind_int64(insert, 13, row->nScanned);
        written = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
        if (written && row->anNumbers[kFolderColumn - 4] != 0 &&
            ++folders % kRefreshBatchFolders == 0)
        {
            written = exec("COMMIT; BEGIN");
        }
    }
    written = written && exec("COMMIT");
    const double seconds = Seconds(start);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    if (!written)
    {
        std::fprintf(stderr, "the floor could not write its rows\n");
        std::abort();
    }
    return seconds;
}

// The rows of a first scan of the tree, made once.
corvana::testing::TimedRun SchemaFloor(const stdfs::path& tree)
{
    DeleteCache(tree);
    void* session = OpenSession(tree);
    RunPass(session);
    Destroy(session);
    auto rows = std::make_shared<const std::vector<StoredRow>>(ReadRows(CacheFile(tree)));
    return [tree, rows] { return WriteRows(FloorFile(tree), *rows); };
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

enum class Anchor
{
    Find,
    SchemaFloor,
};

void Run(benchmark::State& state, const corvana::testing::BenchFolder& folder, TreeShape shape,
         Pass pass, Anchor anchor, const std::string& name)
{
    const stdfs::path tree = MakeTree(folder.path, shape);
    Find(tree)(); // the tree in the page cache
    const bool floor = anchor == Anchor::SchemaFloor;
    state.SetLabel(folder.label + ", " + std::to_string(shape.files) + " files in " +
                   std::to_string(shape.folders) + " folders against " +
                   (floor ? "the schema's floor" : "find"));
    corvana::testing::RunAgainstAnchor(state, Refresh(tree, shape, pass),
                                       floor ? SchemaFloor(tree) : Find(tree));
    corvana::testing::ReportGrowth(state, name + "/" + folder.label, shape.files);
}

[[maybe_unused]] const bool g_registered = []
{
    struct Series
    {
        const char* name;
        Pass pass;
        Anchor anchor;
        int smallFolders; // of the 10,000 files; the 100,000 lie in 2,000
    };
    const Series series[] = {
        {"FirstScan", Pass::First, Anchor::Find, kFolders},
        {"FirstScanAgainstFloor", Pass::First, Anchor::SchemaFloor, kFolders},
        {"UnchangedRescan", Pass::Unchanged, Anchor::Find, kFolders},
        {"RescanAfterChanges", Pass::AfterChanges, Anchor::Find, kFolders},
        {"FirstScan50PerFolder", Pass::First, Anchor::Find, 10000 / kAlbumFiles},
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
                    [folder, shape, pass = one.pass, anchor = one.anchor,
                     name = std::string(one.name)](benchmark::State& state)
                    { Run(state, folder, shape, pass, anchor, name); })
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(files > 10000 ? 11 : 21);
            }
        }
    }
    return true;
}();
} // namespace
