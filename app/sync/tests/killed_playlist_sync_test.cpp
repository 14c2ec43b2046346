// A person's music: three overlapping playlists of the media player over
// 300 songs, synced to a phone seen as a drive by syncs that do not finish
// - killed (SIGKILL) before the copies, among them and after the playlists
// are written, the cable pulled among the copies, cancelled and then
// killed, a phone that fills up - each followed by two syncs: every
// playlist file on the phone names its playlist's songs once each, in the
// PC's order, also one an older version left doubled. Each run of the
// program is this test binary started again, in the test's tree, to run
// only ProgramRun.SyncsAsThePersonAsks.

#include "app/settings/StorageSummary.h"
#include "app/sync/SyncCallback.h"
#include "app/sync/tests/playlist_sync_fixture.h"
#include "testing/child_process.h"
#include "testing/device/fixture_path.h"
#include "testing/device/phone_cable.h"
#include "testing/media/playable_song.h"
#include "testing/small_file_system.h"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace
{
using namespace tsy_sync_test;

// What one run of the program does, as the test asks it: "sync" syncs to
// the end (TSY_PROGRAM_RUN_SYNCS times, the libraries read again between,
// as the sync window has them); "kill:<moment>" holds the sync at the
// moment until the test kills the program; "pull:<moment>" pulls the
// phone's cable at the moment and lets the sync go on (the cable goes in
// again when it is over); "cancel-kill:<moment>" cancels the sync there, as
// the sync window's Cancel does, and holds it at its end. Moments: "total"
// (the transfer's files counted, none answered), "done=N" (N files
// answered), "end" (the album sync over, its playlists written).
constexpr char kRunVariable[] = "TSY_PROGRAM_RUN";
constexpr char kSyncsVariable[] = "TSY_PROGRAM_RUN_SYNCS";
const std::vector<std::string> kPlaylists = {"Road Trip", "Evening", "Workout"};

// A line for the test, told apart from the libraries' own output.
void Tell(const std::string& line)
{
    std::printf("@@ %s\n", line.c_str());
    std::fflush(stdout);
}

class ProgramRun : public CPlaylistSyncFixture
{
protected:
    void SetUp() override
    {
        if (std::getenv(kRunVariable) == nullptr)
        {
            GTEST_SKIP() << "one run of the program that KilledPlaylistSync starts";
        }
        CPlaylistSyncFixture::SetUp();
        Rebuild();
        std::set<std::u16string> ticked;
        for (const std::string& title : kPlaylists)
        {
            ticked.insert(U16(title));
        }
        Tick(ticked);
        m_phone = {m_deviceTree, m_phones, PhoneVolume()};
        m_cable.emplace(m_phone);
    }
    void TearDown() override
    {
        if (std::getenv(kRunVariable) != nullptr)
        {
            CPlaylistSyncFixture::TearDown();
        }
    }
    // The test made the person's music in the tree.
    void MakeMusic() override {}

    struct Moment
    {
        std::int32_t code = 0;
        std::int32_t done = 0;
    };
    static Moment MomentOf(const std::string& text)
    {
        if (text == "total")
        {
            return {enumSyncCallback_TotalCount, 0};
        }
        if (text == "end")
        {
            return {enumSyncCallback_TaskEnd, 0};
        }
        return {enumSyncCallback_DoneCount, std::stoi(text.substr(text.find('=') + 1))};
    }

    void SyncOnce(const std::string& run)
    {
        const std::size_t colon = run.find(':');
        const std::string action = run.substr(0, colon);
        const Moment moment =
            colon == std::string::npos ? Moment{} : MomentOf(run.substr(colon + 1));
        std::mutex lock;
        std::condition_variable reached;
        bool atMoment = false;
        const auto hold = [&](std::unique_lock<std::mutex>& guard)
        {
            Tell("held");
            reached.wait(guard, [] { return false; });
        };
        SyncOwner owner;
        owner.answer = 1; // the overwrite question's default, OK
        owner.onCode = [&](std::int32_t code)
        {
            std::unique_lock guard(lock);
            if (action == "cancel-kill" && atMoment && code == enumSyncCallback_TaskEnd)
            {
                hold(guard);
            }
            if (atMoment || code != moment.code ||
                (code == enumSyncCallback_DoneCount && owner.manager->GetDoneCount() < moment.done))
            {
                return;
            }
            atMoment = true;
            reached.notify_all();
            if (action == "kill")
            {
                hold(guard);
            }
        };
        owner.onNotice = [](const SyncNotice& notice)
        {
            Tell("notice " + std::to_string(notice.lKind) + " " + std::to_string(notice.lFiles) +
                 " " + U8(notice.pszFiles ? notice.pszFiles : u""));
        };
        const auto during = [&](CSyncManager& manager)
        {
            if (action != "pull" && action != "cancel-kill")
            {
                return;
            }
            std::unique_lock guard(lock);
            reached.wait(guard, [&] { return atMoment; });
            guard.unlock();
            if (action == "pull")
            {
                m_cable->PullOut();
            }
            else
            {
                manager.Cancel();
            }
        };
        const SyncOutcome outcome = Sync(owner, during);
        if (action == "pull")
        {
            m_cable->PlugIn();
        }
        for (const HistoryKindRecord& record : outcome.history)
        {
            for (const HistoryEntry& entry : record.entries)
            {
                if (!entry.bSuccess)
                {
                    Tell("failed " + std::to_string(entry.lErrorCode) + " " + U8(entry.strText[2]));
                }
                else if (entry.lOperation > enumHistoryFile_FromPhone)
                {
                    Tell("removed " + std::to_string(entry.lOperation) + " " +
                         U8(entry.strText[2]));
                }
            }
        }
        for (const std::string& title : kPlaylists)
        {
            std::string line = "list " + title;
            for (const std::string& song : OnPhonesList(title))
            {
                line += "|" + song;
            }
            Tell(line);
        }
        // What the main window's panel shows of the phone's storage.
        RefreshStorageSummary(nullptr);
        const StorageSummary& storage = GetStorageSummary();
        Tell("storage " + std::to_string(std::lround(storage.fCapacityMB)) + " " +
             std::to_string(std::lround(storage.fFreeMB)) + " " +
             std::to_string(std::lround(storage.fOtherMB)));
        Tell("synced " + std::to_string(outcome.resultCode));
    }

    corvana::testing::PluggedPhone m_phone;
    std::optional<corvana::testing::PhoneCable> m_cable;
};

TEST_F(ProgramRun, SyncsAsThePersonAsks)
{
    Tell("volume " + PhoneVolume().string());
    const char* syncs = std::getenv(kSyncsVariable);
    const int count = syncs == nullptr ? 1 : std::atoi(syncs);
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
        {
            Rebuild();
        }
        SyncOnce(std::getenv(kRunVariable));
    }
}

using Lists = std::map<std::string, std::vector<std::string>>;

// The person's music as the test keeps it: the songs (by path below the
// music folder) and the playlists' songs in their order.
struct PersonsMusic
{
    std::vector<std::string> songs;
    Lists playlists;

    // 300 songs in three folders; the three playlists of 150 overlap, each
    // song of the first fifty, of the second hundred and of the third fifty
    // in two of them.
    static PersonsMusic Made()
    {
        PersonsMusic music;
        for (int i = 0; i < 300; ++i)
        {
            music.Add();
        }
        const auto range = [&](int from, int to)
        { return std::vector<std::string>(music.songs.begin() + from, music.songs.begin() + to); };
        music.playlists["Road Trip"] = range(0, 150);
        std::vector<std::string> evening = range(100, 250);
        std::reverse(evening.begin(), evening.end());
        music.playlists["Evening"] = evening;
        std::vector<std::string> workout = range(200, 300);
        const std::vector<std::string> first = range(0, 50);
        workout.insert(workout.begin() + 50, first.begin(), first.end());
        music.playlists["Workout"] = workout;
        return music;
    }
    const std::string& Add()
    {
        static const char* const kFolders[] = {"Road", "Night", "Park"};
        const std::size_t n = songs.size();
        char name[32];
        std::snprintf(name, sizeof name, "%s/song%03zu.mp3", kFolders[n % 3], n);
        songs.emplace_back(name);
        return songs.back();
    }
    // New songs put in each playlist: at its end, its start and its middle.
    void AddToEachPlaylist(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const std::string& song = Add();
            playlists["Road Trip"].push_back(song);
            std::vector<std::string>& evening = playlists["Evening"];
            evening.insert(evening.begin(), song);
            std::vector<std::string>& workout = playlists["Workout"];
            workout.insert(workout.begin() + static_cast<long>(workout.size() / 2), song);
        }
    }
    void Write(const stdfs::path& folder) const
    {
        for (const std::string& song : songs)
        {
            if (!stdfs::exists(folder / song))
            {
                WriteFile(folder / song, corvana::testing::PlayableSong(song));
            }
        }
        for (const auto& [title, list] : playlists)
        {
            WritePlayerPlaylist(folder, title, list);
        }
    }
    // What the phone's playlist files should name.
    Lists OnPhone() const
    {
        Lists lists;
        for (const auto& [title, list] : playlists)
        {
            for (const std::string& song : list)
            {
                lists[title].push_back("/mobile/tsy/wmp/" + song);
            }
        }
        return lists;
    }
};

// The playlist files of the phone's volume, as an independent reader reads them.
Lists PlaylistFiles(const stdfs::path& volume)
{
    Lists lists;
    for (const std::string& title : kPlaylists)
    {
        lists[title] = SongsOfPlaylistFile(PhoneListsBelow(volume) / (title + ".pls"));
    }
    return lists;
}

// How a playlist file differs from its playlist, in a line: how many songs
// each names, the songs it names more often or less often (the first few)
// and where the order first differs.
std::string Difference(const std::vector<std::string>& have, const std::vector<std::string>& want)
{
    std::map<std::string, int> count;
    for (const std::string& song : want)
    {
        ++count[song];
    }
    for (const std::string& song : have)
    {
        --count[song];
    }
    std::string more;
    std::string fewer;
    int surplus = 0;
    int missing = 0;
    for (const auto& [song, left] : count)
    {
        std::string& list = left < 0 ? more : fewer;
        (left < 0 ? surplus : missing) += std::abs(left);
        if (left != 0 && std::count(list.begin(), list.end(), ' ') < 3)
        {
            list += " " + song;
        }
    }
    std::size_t at = 0;
    while (at < have.size() && at < want.size() && have[at] == want[at])
    {
        ++at;
    }
    return std::to_string(have.size()) + " songs for " + std::to_string(want.size()) + "; " +
           std::to_string(surplus) + " more:" + more + "; " + std::to_string(missing) +
           " fewer:" + fewer + "; the order differs from " + std::to_string(at);
}

// After a sync that finished, each playlist file is its playlist song by
// song; after one that did not, it names no song more often than the
// playlist does.
void ExpectPlaylists(const PersonsMusic& music, const Lists& have, bool finished)
{
    const Lists want = music.OnPhone();
    for (const std::string& title : kPlaylists)
    {
        const auto found = have.find(title);
        const std::vector<std::string> file =
            found == have.end() ? std::vector<std::string>{} : found->second;
        if (finished)
        {
            EXPECT_TRUE(file == want.at(title))
                << title << ": " << Difference(file, want.at(title));
        }
        else
        {
            const std::string difference = Difference(file, want.at(title));
            EXPECT_TRUE(difference.find("; 0 more:;") != std::string::npos)
                << title << ": " << difference;
        }
    }
}

// What one sync of a run told.
struct SyncReport
{
    std::int32_t result = -1;
    std::vector<std::string> failed;
    std::vector<std::string> removed;
    std::vector<std::string> notices;
    Lists lists;
    std::vector<long> storage; // capacity, free, other in MB
};

// The runs of the program in one tree, as the test starts them.
class CProgramRuns
{
public:
    explicit CProgramRuns(const stdfs::path& tree) : m_tree(tree)
    {
        stdfs::create_directories(tree / "child-tmp");
    }

    struct Outcome
    {
        bool held = false;
        std::vector<SyncReport> syncs;
    };
    // A run of `syncs` syncs, or one held and killed.
    Outcome Run(const std::string& run, int syncs = 1)
    {
        corvana::testing::SpawnedProgram program(
            {stdfs::read_symlink("/proc/self/exe").string(),
             "--gtest_filter=ProgramRun.SyncsAsThePersonAsks"},
            // A killed run leaves its temporaries: below the tree, which goes with the test.
            {std::string(corvana::testing::kParentTreeVariable) + "=" + m_tree.string(),
             "TMPDIR=" + (m_tree / "child-tmp").string(), std::string(kRunVariable) + "=" + run,
             std::string(kSyncsVariable) + "=" + std::to_string(syncs)});
        Outcome outcome;
        const bool kill = run.starts_with("kill:") || run.starts_with("cancel-kill:");
        SyncReport report;
        while (const std::optional<std::string> line = program.ReadLine(std::chrono::minutes(3)))
        {
            if (!line->starts_with("@@ "))
            {
                continue;
            }
            std::istringstream said(line->substr(3));
            std::string word;
            said >> word;
            std::string rest;
            std::getline(said >> std::ws, rest);
            if (word == "volume")
            {
                m_volume = rest;
            }
            else if (word == "held" && kill)
            {
                outcome.held = true;
                program.Signal(SIGKILL);
            }
            else if (word == "failed" || word == "removed" || word == "notice")
            {
                (word == "failed"    ? report.failed
                 : word == "removed" ? report.removed
                                     : report.notices)
                    .push_back(rest);
            }
            else if (word == "list")
            {
                std::vector<std::string> parts;
                std::istringstream songs(rest);
                for (std::string part; std::getline(songs, part, '|');)
                {
                    parts.push_back(part);
                }
                report.lists[parts.front()].assign(parts.begin() + 1, parts.end());
            }
            else if (word == "storage")
            {
                std::istringstream numbers(rest);
                for (long mb = 0; numbers >> mb;)
                {
                    report.storage.push_back(mb);
                }
            }
            else if (word == "synced")
            {
                report.result = std::stoi(rest);
                outcome.syncs.push_back(std::exchange(report, {}));
            }
        }
        const std::optional<int> exit = program.Wait(std::chrono::minutes(1));
        EXPECT_EQ(exit.has_value(), !kill) << run;
        EXPECT_EQ(outcome.held, kill) << run;
        if (!kill)
        {
            EXPECT_EQ(exit.value_or(-1), 0) << run;
            EXPECT_EQ(outcome.syncs.size(), static_cast<std::size_t>(syncs)) << run;
        }
        return outcome;
    }
    const stdfs::path& Volume() const { return m_volume; }

private:
    stdfs::path m_tree;
    stdfs::path m_volume;
};

// Each playlist file an older version doubled: every entry twice.
void DoublePlaylistFiles(const stdfs::path& volume)
{
    for (const auto& [title, songs] : PlaylistFiles(volume))
    {
        std::string text = "[playlist]\n";
        for (std::size_t i = 0; i < 2 * songs.size(); ++i)
        {
            text += "File" + std::to_string(i + 1) + "=" + songs[i % songs.size()] + "\n";
        }
        WriteFile(PhoneListsBelow(volume) / (title + ".pls"),
                  text + "NumberOfEntries=" + std::to_string(2 * songs.size()) + "\nVersion=2\n");
    }
}

TEST(KilledPlaylistSync, EveryPlaylistFileIsItsPlaylistAfterSyncsThatDidNotFinish)
{
    corvana::testing::ScopedRoot root;
    PersonsMusic music = PersonsMusic::Made();
    const stdfs::path folder = root.Root() / "home" / "Music";
    CProgramRuns runs(root.Root());
    const struct
    {
        const char* what;
        int added; // songs the person puts in each playlist first
        // The sync cut short, or what happened instead.
        const char* run;
        std::function<void(const stdfs::path& volume)> instead;
    } steps[] = {
        {"killed among the first copies", 0, "kill:done=120", {}},
        {"killed before the copies", 20, "kill:total", {}},
        {"killed after the playlists are written", 20, "kill:end", {}},
        {"the cable pulled among the copies", 20, "pull:done=10", {}},
        {"cancelled among the copies, then killed", 20, "cancel-kill:done=10", {}},
        {"the playlist files an older version doubled", 0, nullptr, DoublePlaylistFiles},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        music.AddToEachPlaylist(step.added);
        music.Write(folder);
        if (step.run != nullptr)
        {
            static_cast<void>(runs.Run(step.run));
            ASSERT_FALSE(runs.Volume().empty());
            ExpectPlaylists(music, PlaylistFiles(runs.Volume()), false);
        }
        else
        {
            step.instead(runs.Volume());
        }
        const CProgramRuns::Outcome after = runs.Run("sync", 2);
        for (std::size_t i = 0; i < after.syncs.size(); ++i)
        {
            SCOPED_TRACE(i == 0 ? "the first sync after" : "the second sync after");
            const SyncReport& sync = after.syncs[i];
            EXPECT_EQ(sync.result, 0);
            EXPECT_EQ(sync.failed, std::vector<std::string>{});
            EXPECT_EQ(sync.removed, std::vector<std::string>{}) << "nothing the person chose left";
            ExpectPlaylists(music, sync.lists, true);
        }
    }
}

// A phone whose volume fills up during the first sync, as the panel and the
// sync tell it: the capacity of the volume itself, the person told once, in
// words, how many files were not copied, each of them failed once in the
// history (a song of two playlists too) for want of room; room made, two
// syncs bring every playlist whole.
TEST(KilledPlaylistSync, APhoneThatFillsUpIsToldAsFullAndGetsEveryPlaylistOnceThereIsRoom)
{
    corvana::testing::ScopedRoot root;
    PersonsMusic music = PersonsMusic::Made();
    music.Write(root.Root() / "home" / "Music");
    std::string error;
    const auto phone = platform::device::SimulatedBackend::FromFile(
        corvana::testing::DeviceFixturePath("phone.fixture"), (root.Root() / "volumes").string(),
        &error);
    ASSERT_TRUE(phone) << error;
    const stdfs::path volume = *phone->FolderOf("phone.internal");
    const stdfs::path filler = volume / "Videos" / "holiday.mp4";
    const corvana::testing::ChildOutcome outcome = corvana::testing::RunInChild(
        [&] { return corvana::testing::MountSmallTmpfs(volume.string(), "2m"); },
        [&]
        {
            // Room for a few of the songs only.
            WriteFile(filler, std::string(1700 * 1024, 'v'));
            CProgramRuns runs(root.Root());
            const CProgramRuns::Outcome full = runs.Run("sync");
            if (full.syncs.size() != 1)
            {
                return 1;
            }
            const SyncReport& sync = full.syncs.front();
            EXPECT_EQ(sync.result, 0x700F);
            EXPECT_EQ(sync.storage.size(), 3u);
            // 2 MB in all, not the phone's 1024 MB, and room for nothing more.
            EXPECT_EQ(sync.storage, (std::vector<long>{2, 0, sync.storage.back()}));
            EXPECT_LT(sync.storage.back(), 2);
            std::set<std::string> once;
            for (const std::string& failed : sync.failed)
            {
                EXPECT_TRUE(failed.starts_with(std::to_string(0x700F) + " ")) << failed;
                EXPECT_TRUE(once.insert(failed).second) << "failed twice: " << failed;
            }
            EXPECT_TRUE(once.contains(std::to_string(0x700F) + " " +
                                      (root.Root() / "home/Music/Road/song048.mp3").string()))
                << "a song of two playlists";
            // Told once: how many, and the names of the first three.
            EXPECT_EQ(sync.notices.size(), 1u);
            std::istringstream notice(sync.notices.empty() ? "" : sync.notices.front());
            std::string kind;
            std::size_t files = 0;
            notice >> kind >> files;
            EXPECT_EQ(kind, std::to_string(kSyncNoticePhoneFull));
            EXPECT_EQ(files, once.size());
            std::string names;
            std::getline(notice >> std::ws, names);
            std::istringstream named(names);
            int count = 0;
            for (std::string name; std::getline(named >> std::ws, name, ',');)
            {
                ++count;
                EXPECT_TRUE(std::any_of(once.begin(), once.end(),
                                        [&](const std::string& failed)
                                        { return failed.ends_with("/" + name); }))
                    << name;
            }
            EXPECT_EQ(count, 3) << names;
            ExpectPlaylists(music, PlaylistFiles(volume), false);

            stdfs::remove(filler);
            const CProgramRuns::Outcome after = runs.Run("sync", 2);
            for (const SyncReport& next : after.syncs)
            {
                EXPECT_EQ(next.result, 0);
                EXPECT_EQ(next.failed, std::vector<std::string>{});
                EXPECT_EQ(next.notices, std::vector<std::string>{});
                EXPECT_EQ(next.removed, std::vector<std::string>{});
                ExpectPlaylists(music, next.lists, true);
            }
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
    if (!outcome.prepared)
    {
        GTEST_SKIP() << "no file system of the test's own here";
    }
    EXPECT_EQ(outcome.exitCode, 0) << "see the failures above";
}
} // namespace
