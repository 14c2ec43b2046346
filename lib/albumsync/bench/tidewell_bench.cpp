// Planning a music sync of 2,000 and 20,000 tracks (ten per album) against
// a phone that holds half of them, and the unchanged re-sync, each beside a
// plain SQLite loop over the same database doing the same lookups (every
// album's rows by album id, every PC track by its path): the floor.
//
// A plan is timed from the first album request to STARTTRANSFER (album
// setup, the traverse with its row writes, planning and queueing); the phone
// then refuses every copy, so the state is the same for the next run. A
// re-sync is timed to COMPLETED. Before each run the database file is put
// back from the state the scene was built to, so SQLite's page cache starts
// cold for the file; each contender runs once untimed first, so the
// allocator has grown to what the size needs and every timed run meets it
// warm (a first plan of 20,000 tracks takes some 50,000 page faults more
// than the next). Folders: CORVANA_BENCH_DIR (real disk) and
// CORVANA_BENCH_TMPFS; the contenders alternate. The larger size reports
// the growth of both over the smaller one in the same folder (min and
// median, testing/bench/growth.h): the plan's growth should be no worse
// than the floor's. Both have a fixed cost (opening the database, for the
// plan also the sessions and the album requests; about 1.4 ms for the
// floor on disk) that grows with nothing, so the raw growth of either
// stays under the size's tenfold even when each track costs the same, and
// a per-track cost that grows faster can hide behind it. So the same case
// at 20 tracks runs first, and the larger size also reports its growth
// with those times taken off both sides ("net_growth_*"): that compares
// per-track costs, which grow tenfold when they are linear.

#include "lib/albumsync/tests/sync_driver.h"
#include "testing/bench/alternating.h"
#include "testing/bench/growth.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace
{
using namespace tidewell_test;
using Clock = std::chrono::steady_clock;

constexpr int kTracksPerAlbum = 10;
constexpr int kTiny = 20;
constexpr int kSmall = 2000;
constexpr int kLarge = 20000;
constexpr std::int32_t kToDevice = 9;

corvana::testing::ScopedRoot& Root()
{
    static corvana::testing::ScopedRoot root;
    return root;
}

std::u16string AlbumName(int album)
{
    return platform::base::Utf8ToUtf16("Album " + std::to_string(album));
}

// A music folder of `tracks` tracks and a phone: after Build, the database
// states "half" (the first half of the albums synced) and "full" are kept
// beside the live file, and the second half of the phone's albums can be
// moved aside.
class CScene
{
public:
    CScene(const corvana::testing::BenchFolder& folder, int tracks)
        : m_tracks(tracks), m_folder(folder.path / ("tidewell-" + std::to_string(tracks)))
    {
        stdfs::remove_all(m_folder);
        m_error = m_driver.Open(m_folder);
        if (!m_error.empty())
        {
            return;
        }
        for (int album = 0; album < Albums(); ++album)
        {
            m_names.push_back(AlbumName(album));
            for (int track = 0; track < kTracksPerAlbum; ++track)
            {
                CSyncDriver::Make(m_driver.m_music / ("Album " + std::to_string(album)) /
                                      ("Track " + std::to_string(track) + ".mp3"),
                                  std::to_string(album * 100 + track));
            }
        }
        const std::vector<std::u16string> half(m_names.begin(), m_names.begin() + Albums() / 2);
        if (!SyncAll(half))
        {
            return;
        }
        Keep("half");
        if (!SyncAll(m_names))
        {
            return;
        }
        Keep("full");
    }

    const std::string& Error() const { return m_error; }
    int Albums() const { return m_tracks / kTracksPerAlbum; }

    // The database and the phone as "half" or "full" left them.
    void Restore(const char* state)
    {
        for (const char* suffix : {"-wal", "-shm"})
        {
            stdfs::remove(m_driver.m_database.string() + suffix);
        }
        stdfs::copy_file(m_folder / (std::string(state) + ".db"), m_driver.m_database,
                         stdfs::copy_options::overwrite_existing);
        // A plan makes the albums the phone lacks, empty: they go again.
        const bool full = std::string(state) == "full";
        for (int album = Albums() / 2; album < Albums(); ++album)
        {
            const std::string name = "Album " + std::to_string(album);
            const stdfs::path in = m_driver.m_phone / name;
            const stdfs::path out = m_folder / "aside" / name;
            if (stdfs::exists(out))
            {
                stdfs::remove_all(in);
                if (full)
                {
                    stdfs::rename(out, in);
                }
            }
            else if (!full)
            {
                stdfs::rename(in, out);
            }
        }
    }

    // One sync of every album, timed from the first album request to the
    // event that ends the plan (STARTTRANSFER) or the sync (COMPLETED).
    double Timed(std::int32_t endEvent)
    {
        setenv("TIDEWELL_PHONE_REFUSE", "1", 1);
        std::atomic<Clock::rep> end{0};
        RunOptions options;
        options.wait = false;
        options.onEvent = [&](const Event& event)
        {
            if (event.code == endEvent)
            {
                end = Clock::now().time_since_epoch().count();
            }
        };
        Clock::time_point start;
        options.beforeAlbums = [&] { start = Clock::now(); };
        CSyncDriver::Sync sync = m_driver.Run(kToDevice, m_names, options);
        sync.recorder->WaitFor(DA_EVENT_TIDEWELL_COMPLETED);
        sync.recorder->StartResult();
        m_driver.Destroy(sync);
        m_driver.CloseFolders();
        unsetenv("TIDEWELL_PHONE_REFUSE");
        return std::chrono::duration<double>(Clock::duration(end.load()) - start.time_since_epoch())
            .count();
    }

    // The floor: the same lookups in a plain loop of prepared statements.
    double PlainLookups()
    {
        const Clock::time_point start = Clock::now();
        sqlite3* db = nullptr;
        sqlite3_open_v2(m_driver.m_database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* albums = nullptr;
        sqlite3_stmt* files = nullptr;
        sqlite3_stmt* byPath = nullptr;
        sqlite3_prepare_v2(db, "SELECT AlbumID FROM tAlbum WHERE ProfileID = 1 AND Type = 1", -1,
                           &albums, nullptr);
        sqlite3_prepare_v2(db,
                           "SELECT FileID, AlbumID, NameOnPc, NameOnDevice, NameOn3rd, "
                           "ObjectIDOnPc, ObjectIDOnDevice, ObjectIdOn3rd, LastModifiredOnPc, "
                           "LastModifiedOnDevice, LastModifiedOn3rd, SyncAnchorOnPc, "
                           "SyncAnchorOnDevice, SyncAnchorOn3rd, ChangeFlagOnPc, "
                           "ChangeFlagOnDevice, ChangeFlagOn3rd, TraversedFlagOnPc, "
                           "TraversedFlagOnDevice, TraversedFlagOn3rd, SyncingFlag, ItemID, "
                           "RepeatNumOnPc, RepeatNumOnDevice, RepeatNumOn3rd, LastNumOnPc, "
                           "LastNumOnDevice, LastNumOn3rd, ForbiddenFlag FROM tFile WHERE AlbumID "
                           "= ?",
                           -1, &files, nullptr);
        sqlite3_prepare_v2(db, "SELECT FileID FROM tFile WHERE ObjectIDOnPc = ?", -1, &byPath,
                           nullptr);
        long found = 0;
        while (sqlite3_step(albums) == SQLITE_ROW)
        {
            sqlite3_bind_int64(files, 1, sqlite3_column_int64(albums, 0));
            while (sqlite3_step(files) == SQLITE_ROW)
            {
                for (int column = 0; column < 29; ++column)
                {
                    found += sqlite3_column_bytes(files, column) > 0;
                }
            }
            sqlite3_reset(files);
        }
        for (int album = 0; album < Albums(); ++album)
        {
            for (int track = 0; track < kTracksPerAlbum; ++track)
            {
                const std::string path = (m_driver.m_music / ("Album " + std::to_string(album)) /
                                          ("Track " + std::to_string(track) + ".mp3"))
                                             .string();
                sqlite3_bind_text(byPath, 1, path.c_str(), -1, SQLITE_TRANSIENT);
                found += sqlite3_step(byPath) == SQLITE_ROW;
                sqlite3_reset(byPath);
            }
        }
        sqlite3_finalize(albums);
        sqlite3_finalize(files);
        sqlite3_finalize(byPath);
        sqlite3_close(db);
        benchmark::DoNotOptimize(found);
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    bool SyncAll(const std::vector<std::u16string>& names)
    {
        CSyncDriver::Sync sync = m_driver.Run(kToDevice, names);
        const bool done = sync.completed;
        m_driver.Destroy(sync);
        m_driver.CloseFolders();
        if (!done)
        {
            m_error = "a setup sync did not complete";
        }
        return done;
    }
    void Keep(const char* state)
    {
        stdfs::copy_file(m_driver.m_database, m_folder / (std::string(state) + ".db"),
                         stdfs::copy_options::overwrite_existing);
        stdfs::create_directories(m_folder / "aside");
    }

    int m_tracks;
    stdfs::path m_folder;
    CSyncDriver m_driver;
    std::vector<std::u16string> m_names;
    std::string m_error;
};

using Scenes = std::map<std::string, std::unique_ptr<CScene>>;
Scenes* g_pScenes = nullptr;

CScene& SceneOf(const corvana::testing::BenchFolder& folder, int tracks)
{
    Root(); // made first, so it goes last
    if (g_pScenes == nullptr)
    {
        g_pScenes = new Scenes;
    }
    std::unique_ptr<CScene>& scene = (*g_pScenes)[folder.label + std::to_string(tracks)];
    if (!scene)
    {
        scene = std::make_unique<CScene>(folder, tracks);
        // Registered after the scene loaded its libraries, so the scenes go
        // before those libraries' own statics do.
        std::atexit(
            []
            {
                delete g_pScenes;
                g_pScenes = nullptr;
            });
    }
    return *scene;
}

void Run(benchmark::State& state, const corvana::testing::BenchFolder& folder, int tracks,
         bool resync)
{
    CScene& scene = SceneOf(folder, tracks);
    if (!scene.Error().empty())
    {
        state.SkipWithError(scene.Error().c_str());
        return;
    }
    const char* dbState = resync ? "full" : "half";
    state.SetLabel(folder.label + ", " + std::to_string(tracks) + " tracks in " +
                   std::to_string(scene.Albums()) + " albums, " +
                   (resync ? "phone holds all" : "phone holds half") +
                   "; database file cold, sessions and allocator warm");
    const auto subject = [&]
    {
        scene.Restore(dbState);
        return scene.Timed(resync ? DA_EVENT_TIDEWELL_COMPLETED : DA_EVENT_TIDEWELL_STARTTRANSFER);
    };
    const auto anchor = [&]
    {
        scene.Restore(dbState);
        return scene.PlainLookups();
    };
    subject();
    anchor();
    corvana::testing::RunAgainstAnchor(state, subject, anchor);
    const std::string series = folder.label + (resync ? "/resync" : "/plan");
    if (tracks == kTiny)
    {
        corvana::testing::ReportFixedCost(state, series, tracks);
        return;
    }
    corvana::testing::ReportGrowth(state, series, tracks);
}

[[maybe_unused]] const bool g_registered = []
{
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        // The smaller sizes first, for the fixed cost and the growth the
        // larger ones report.
        for (int tracks : {kTiny, kSmall, kLarge})
        {
            for (bool resync : {false, true})
            {
                const std::string name = std::string(resync ? "Resync" : "Plan") + "/" +
                                         std::to_string(tracks) + "/" + folder.label;
                benchmark::RegisterBenchmark(name.c_str(),
                                             [folder, tracks, resync](benchmark::State& state)
                                             { Run(state, folder, tracks, resync); })
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(tracks > kSmall ? 5 : (tracks > kTiny ? 9 : 15));
            }
        }
    }
    return true;
}();
} // namespace
