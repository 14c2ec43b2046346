// Music albums with a media-library side, through the engine's exports: the
// library is the player's, a folder of XSPF playlists in the music folder
// served by the real playlist plug-in through a category session, beside
// the PC album and the phone's album.

#include "lib/albumsync/tests/tidewell_fixture.h"
#include "platform/fs/known_folders.h"
#include "testing/file_uri.h"

#include <atomic>
#include <regex>

namespace tidewell_test
{
namespace
{
constexpr std::int32_t kOneSide = 14;
constexpr std::int32_t kBothWays = 15;
constexpr std::int32_t kLibraryToDevice = 16;

using corvana::testing::FileUri;

class LibrarySyncTest : public TidewellTest
{
protected:
    void SetUp() override
    {
        TidewellTest::SetUp();
        m_library = *platform::fs::GetKnownFolder(platform::fs::KnownFolder::Music, true);
        m_lists = m_library / "Playlists";
        stdfs::create_directories(m_lists);
    }

    // The library's playlist `name` with these tracks, one of the program's
    // own (the category session shows only those).
    void WritePlaylist(const std::string& name, const std::vector<stdfs::path>& tracks)
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n"
                           "  <title>" +
                           name + "</title>\n  <creator>Corvana Tessaly</creator>\n  <trackList>\n";
        for (const stdfs::path& track : tracks)
        {
            text += "    <track><location>" + FileUri(track) + "</location></track>\n";
        }
        Make(m_lists / (name + ".xspf"), text + "  </trackList>\n</playlist>\n");
    }
    // The file names of the playlist's tracks, in order; each must lie in the PC album.
    std::vector<std::string> Tracks(const std::string& name, const stdfs::path& album)
    {
        const std::string text = Read(m_lists / (name + ".xspf"));
        std::vector<std::string> names;
        const std::regex location("<location>file://([^<]*)</location>");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), location);
             it != std::sregex_iterator(); ++it)
        {
            const stdfs::path track((*it)[1].str());
            EXPECT_EQ(track.parent_path(), album) << track;
            names.push_back(track.filename().string());
        }
        return names;
    }

    // A category session over the player's library, as the main program
    // opens it for the music page; closed with the fixture.
    void* OpenPlayerLibrary()
    {
        const std::u16string folder = Wide(m_library);
        const std::u16string lists = Wide(m_lists);
        SourceInfo info{};
        void* session = shelver.create(&info, folder.c_str(), folder.c_str(), u".mp3",
                                       lists.c_str(), u".wmp", 1, 1, 0);
        if (session != nullptr)
        {
            m_sessions.push_back(session);
        }
        return session;
    }

    // A sync of the album `name` of the PC, the phone and the library.
    // `checked`: every property must be taken.
    Sync RunLibrary(std::int32_t mode, const std::string& name,
                    const RunOptions& options = RunOptions(), bool checked = true)
    {
        RunOptions library = options;
        void* session = nullptr;
        library.adjustCategories = [&](AlbumSyncCategoryInfo& categories)
        {
            session = OpenPlayerLibrary();
            ASSERT_NE(session, nullptr);
            categories.h3rdModule = m_hShelver;
            categories.h3rdSession = session;
        };
        library.adjust = [&](AlbumSyncAlbumRequest& request)
        {
            request.IdIn3rd = Albums(session, {platform::base::Utf8ToUtf16(name)})[0];
            request.LibraryKind = 7;
            if (options.adjust)
            {
                options.adjust(request);
            }
        };
        const std::vector<std::u16string> names{platform::base::Utf8ToUtf16(name)};
        return checked ? Run(mode, names, library) : CSyncDriver::Run(mode, names, library);
    }

    stdfs::path m_library, m_lists;
};

TEST_F(LibrarySyncTest, APlaylistGoesToThePhoneAndWhatLeavesItLeavesThePhone)
{
    const stdfs::path a = Make(m_music / "Road" / "a.mp3", "a");
    const stdfs::path b = Make(m_music / "Road" / "b.mp3", "b");
    WritePlaylist("Road", {a, b});
    stdfs::create_directories(m_phone / "Road");

    Sync first = RunLibrary(kLibraryToDevice, "Road");
    EXPECT_EQ(first.recorder->lStartResult, 0);
    EXPECT_EQ(Read(m_phone / "Road" / "a.mp3"), "a");
    EXPECT_EQ(Read(m_phone / "Road" / "b.mp3"), "b");
    EXPECT_EQ(Report(first.handle, 1).alCount[enumAlbumSyncReport_CopiedToDevice], 2);
    Destroy(first);
    EXPECT_EQ(Sqlite("select Filter, PathOn3rd like '%+Road' from tAlbum where Type = 1;"),
              "WMP|1\n");
    EXPECT_EQ(Sqlite("select NameOn3rd, ObjectIDOn3rd = ObjectIDOnPc, SyncingFlag, "
                     "ChangeFlagOn3rd, SyncAnchorOn3rd > 0 from tFile order by NameOn3rd;"),
              "a|1|1|0|1\nb|1|1|0|1\n");

    const auto before = stdfs::last_write_time(m_phone / "Road" / "a.mp3");
    Sync second = RunLibrary(kLibraryToDevice, "Road");
    EXPECT_EQ(second.recorder->lStartResult, DAERR_TIDEWELL_NOTRANSFER);
    EXPECT_EQ(stdfs::last_write_time(m_phone / "Road" / "a.mp3"), before);
    Destroy(second);

    WritePlaylist("Road", {a});
    Sync third = RunLibrary(kLibraryToDevice, "Road");
    EXPECT_EQ(third.recorder->lStartResult, DAERR_TIDEWELL_NOTRANSFER);
    EXPECT_TRUE(stdfs::exists(m_phone / "Road" / "a.mp3"));
    EXPECT_FALSE(stdfs::exists(m_phone / "Road" / "b.mp3"));
    EXPECT_TRUE(stdfs::exists(b)) << "the PC keeps its file";
    EXPECT_EQ(Report(third.handle, 1).alCount[enumAlbumSyncReport_DeletedOnDevice], 1);
}

// A playlist of the player's library synced as the main program syncs it,
// the playlist standing for the PC album: its songs keep their folders
// below the player's music folder, in their own spelling, below the phone's
// album, and the phone's playlist names them so; a song from elsewhere
// goes by the folder it lies in. No PC folder appears on the phone.
TEST_F(LibrarySyncTest, APlayersPlaylistLaysItsSongsOutBelowThePhonesAlbum)
{
    const stdfs::path three = Make(m_library / "Night" / "Three.mp3", "3");
    const stdfs::path four = Make(m_library / "Live" / "Club" / "Four.mp3", "4");
    const stdfs::path five = Make(m_folder / "Downloads" / "Mixes" / "Five.mp3", "5");
    WritePlaylist("Evening", {three, four, five});
    stdfs::create_directories(m_phone / "Evening");
    void* player = nullptr;
    RunOptions options;
    options.adjustCategories = [&](AlbumSyncCategoryInfo& categories)
    {
        player = OpenPlayerLibrary();
        ASSERT_NE(player, nullptr);
        categories.hPcSession = player;
    };
    options.adjust = [&](AlbumSyncAlbumRequest& request)
    {
        request.IdInPc = Albums(player, {u"Evening"})[0];
        request.CategoryKind = 2;
    };
    Sync sync = Run(9, {u"Evening"}, options);
    ASSERT_EQ(sync.recorder->lStartResult, 0);
    Destroy(sync);
    std::vector<std::string> placed;
    for (const auto& entry : stdfs::recursive_directory_iterator(m_phone))
    {
        if (entry.is_regular_file())
        {
            placed.push_back(entry.path().lexically_relative(m_phone).generic_string() + " " +
                             Read(entry.path()));
        }
    }
    std::sort(placed.begin(), placed.end());
    EXPECT_EQ(placed,
              (std::vector<std::string>{"Evening/Live/Club/Four.mp3 4", "Evening/Mixes/Five.mp3 5",
                                        "Evening/Night/Three.mp3 3"}));
}

// The same folders synced as a plain album and as a library album: each
// keeps its own album row and its own file rows.
TEST_F(LibrarySyncTest, ALibraryAlbumKeepsItsOwnRowBesideAPlainAlbumOfTheSameFolders)
{
    const stdfs::path a = Make(m_music / "Road" / "a.mp3", "a");
    Sync plain = Run(9, {u"Road"});
    ASSERT_EQ(plain.recorder->lStartResult, 0);
    Destroy(plain);

    WritePlaylist("Road", {a});
    Sync library = RunLibrary(kLibraryToDevice, "Road");
    EXPECT_EQ(library.recorder->lStartResult, 0);
    Destroy(library);
    EXPECT_EQ(Sqlite("select Filter from tAlbum where Type = 1 order by Filter;"), "NoUse\nWMP\n");
    EXPECT_EQ(Sqlite("select count(distinct AlbumID) from tFile;"), "2\n");

    Sync again = RunLibrary(kLibraryToDevice, "Road");
    EXPECT_EQ(again.recorder->lStartResult, DAERR_TIDEWELL_NOTRANSFER);
}

// A library track from outside the PC album has a row on the library side
// only; it is not taken for a file that no side shows.
TEST_F(LibrarySyncTest, ATrackFromOutsideThePcAlbumReachesThePhone)
{
    const stdfs::path a = Make(m_music / "Road" / "a.mp3", "a");
    const stdfs::path outside = Make(m_music / "Elsewhere" / "c.mp3", "c");
    WritePlaylist("Road", {a, outside});
    stdfs::create_directories(m_phone / "Road");

    Sync sync = RunLibrary(kLibraryToDevice, "Road");
    EXPECT_EQ(sync.recorder->lStartResult, 0);
    EXPECT_EQ(Report(sync.handle, 1).alCount[enumAlbumSyncReport_CopiedToDevice], 2);
    std::vector<std::string> copied;
    for (const auto& entry : stdfs::recursive_directory_iterator(m_phone / "Road"))
    {
        if (entry.is_regular_file())
        {
            copied.push_back(Read(entry.path()));
        }
    }
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, (std::vector<std::string>{"a", "c"}));
    Destroy(sync);
    EXPECT_EQ(Sqlite("select count(*) from tFile where ObjectIDOnPc = '' and SyncingFlag = 1;"),
              "1\n");
}

// Read below a folder: the contents of its files, sorted.
std::vector<std::string> Contents(const stdfs::path& folder)
{
    std::vector<std::string> contents;
    for (const auto& entry : stdfs::recursive_directory_iterator(folder))
    {
        if (entry.is_regular_file())
        {
            contents.push_back(CSyncDriver::Read(entry.path()));
        }
    }
    std::sort(contents.begin(), contents.end());
    return contents;
}

// Both ways, a track of the library from outside the PC album is copied
// into the PC album as well as to the phone.
TEST_F(LibrarySyncTest, BothWaysALibraryTrackIsCopiedIntoThePcAlbum)
{
    const stdfs::path a = Make(m_music / "Road" / "a.mp3", "a");
    const stdfs::path outside = Make(m_music / "Elsewhere" / "c.mp3", "c");
    WritePlaylist("Road", {a, outside});
    Sync sync = RunLibrary(kBothWays, "Road");
    EXPECT_EQ(sync.recorder->lStartResult, 0);
    EXPECT_EQ(Contents(m_music / "Road"), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(Contents(m_phone / "Road"), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(Read(outside), "c");
    std::int32_t failed = -1;
    api.NTidewell_GetProperty(sync.handle, enumTidewellQuery_FailedCount, nullptr, &failed);
    EXPECT_EQ(failed, 0);
}

struct ExistingCase
{
    int deviceSeconds; // the phone file's time after the recorded one's
    bool otherTrack;   // the album's track is another one of the same time
    bool asked;        // whether the caller is asked to overwrite it
};

class LibraryExisting : public LibrarySyncTest, public ::testing::WithParamInterface<ExistingCase>
{
};

// A phone file in the way of a library track that another album synced: it
// is that album's copy when the track and the phone file both still have
// the times that album recorded, and is kept without asking. Another track
// of the same times was never synced, so its phone file is asked about.
TEST_P(LibraryExisting, AnExistingPhoneFileIsTakenAsSyncedWhenItsTimesWereRecorded)
{
    const ExistingCase& c = GetParam();
    const stdfs::path a = Make(m_music / "Road" / "a.mp3", "a");
    const stdfs::path b = Make(m_music / "Trip" / "b.mp3", "b");
    stdfs::last_write_time(b, stdfs::last_write_time(a));
    WritePlaylist("Road", {a});
    stdfs::create_directories(m_phone / "Road");
    Sync first = RunLibrary(kLibraryToDevice, "Road");
    ASSERT_EQ(first.recorder->lStartResult, 0);
    Destroy(first);

    const stdfs::path track = c.otherTrack ? b : a;
    WritePlaylist("Trip", {track});
    const stdfs::path existing = Make(m_phone / "Trip" / track.filename(), "kept");
    stdfs::last_write_time(existing, stdfs::last_write_time(m_phone / "Road" / "a.mp3") +
                                         std::chrono::seconds(c.deviceSeconds));
    std::atomic<int> asked{0};
    RunOptions options;
    options.onEvent = [&](const Event& event)
    {
        if (event.code == DA_EVENT_TIDEWELL_CONFIRMOVERWRITE && event.answer)
        {
            ++asked;
            *event.answer = 0;
        }
    };
    Sync second = RunLibrary(kLibraryToDevice, "Trip", options);
    EXPECT_EQ(second.recorder->lStartResult, 0);
    EXPECT_EQ(asked.load(), c.asked ? 1 : 0);
    EXPECT_EQ(Read(existing), "kept");
    const std::vector<std::int32_t> codes = second.recorder->EngineCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), DA_EVENT_TIDEWELL_ITEMSKIPPED), 1);
}

INSTANTIATE_TEST_SUITE_P(Times, LibraryExisting,
                         ::testing::Values(ExistingCase{0, false, false},
                                           ExistingCase{120, false, true},
                                           ExistingCase{0, true, true}));

// A phone album the library playlist lacks is made as a playlist; a phone
// that keeps its music in folders has none, and the album is not synced.
TEST_F(LibrarySyncTest, AMissingPhoneAlbumThatCannotBeMadeIsReported)
{
    WritePlaylist("Road", {Make(m_music / "Road" / "a.mp3", "a")});
    RunOptions options;
    options.wait = false;
    Sync sync = RunLibrary(kLibraryToDevice, "Road", options, false);
    ASSERT_EQ(sync.setResults.size(), 2u);
    EXPECT_EQ(sync.setResults[1], DAERR_TIDEWELL_CREATEFAILED);
    const std::vector<std::int32_t> codes = sync.recorder->EngineCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), DA_EVENT_TIDEWELL_ALBUMERROR), 1);
    EXPECT_EQ(sync.prepare, DAERR_TIDEWELL_NOALBUM);
    EXPECT_FALSE(stdfs::exists(m_phone / "Road"));
}

// A new album is made where it is missing; then a file added on any side
// reaches the other two.
TEST_F(LibrarySyncTest, BothWaysAFileAddedOnOneSideReachesTheOtherTwo)
{
    const stdfs::path a = Make(m_music / "Road" / "a.mp3", "a");
    WritePlaylist("Road", {a});
    Sync first = RunLibrary(kBothWays, "Road");
    EXPECT_EQ(first.recorder->lStartResult, 0);
    EXPECT_EQ(Read(m_phone / "Road" / "a.mp3"), "a");
    EXPECT_EQ(Tracks("Road", m_music / "Road"), std::vector<std::string>{"a.mp3"});
    Destroy(first);

    Make(m_music / "Road" / "pc.mp3", "from the pc");
    Make(m_phone / "Road" / "phone.mp3", "from the phone");
    RunOptions full;
    full.adjust = [](AlbumSyncAlbumRequest& request) { request.bFullSyncWith3rd = 1; };
    Sync second = RunLibrary(kBothWays, "Road", full);
    EXPECT_EQ(second.recorder->lStartResult, 0);
    EXPECT_EQ(Read(m_phone / "Road" / "pc.mp3"), "from the pc");
    EXPECT_EQ(Read(m_music / "Road" / "phone.mp3"), "from the phone");
    std::vector<std::string> tracks = Tracks("Road", m_music / "Road");
    std::sort(tracks.begin(), tracks.end());
    EXPECT_EQ(tracks, (std::vector<std::string>{"a.mp3", "pc.mp3", "phone.mp3"}));
    const AlbumSyncReport report = Report(second.handle, 1);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_CopiedToDevice], 1);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_CopiedToPc], 1);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_MissedToDevice], 0);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_MissedToPc], 0);
    Destroy(second);
    EXPECT_EQ(Sqlite("select count(*) from tFile where ObjectIDOnPc != '' and ObjectIDOnDevice "
                     "!= '' and ObjectIDOn3rd = ObjectIDOnPc and SyncingFlag = 1;"),
              "3\n");

    Sync third = RunLibrary(kBothWays, "Road", full);
    EXPECT_EQ(third.recorder->lStartResult, DAERR_TIDEWELL_NOTRANSFER);
}

struct ChangedCase
{
    const char* name;
    bool library;             // the library's playlist lost a track, else the phone did
    std::int32_t deletedOnPc; // the PC file, and a library entry the PC way
    std::int32_t deletedOnDevice;
};

class LibraryChanged : public LibrarySyncTest, public ::testing::WithParamInterface<ChangedCase>
{
};

// After a sync only one side changed: the other sides follow it, losing
// the copies it no longer holds.
TEST_P(LibraryChanged, OneChangedSideRemovesTheSurplusCopiesOfTheOthers)
{
    const ChangedCase& c = GetParam();
    const stdfs::path a = Make(m_music / "Road" / "a.mp3", "a");
    const stdfs::path b = Make(m_music / "Road" / "b.mp3", "b");
    WritePlaylist("Road", {a, b});
    Sync first = RunLibrary(kOneSide, "Road");
    ASSERT_EQ(first.recorder->lStartResult, 0);
    ASSERT_TRUE(stdfs::exists(m_phone / "Road" / "b.mp3"));
    Destroy(first);

    if (c.library)
    {
        WritePlaylist("Road", {a});
    }
    else
    {
        stdfs::remove(m_phone / "Road" / "b.mp3");
    }
    Sync second = RunLibrary(kOneSide, "Road");
    EXPECT_EQ(second.recorder->lStartResult, DAERR_TIDEWELL_NOTRANSFER);
    EXPECT_FALSE(stdfs::exists(b));
    EXPECT_FALSE(stdfs::exists(m_phone / "Road" / "b.mp3"));
    EXPECT_EQ(Tracks("Road", m_music / "Road"), std::vector<std::string>{"a.mp3"});
    EXPECT_EQ(Read(a), "a");
    EXPECT_EQ(Read(m_phone / "Road" / "a.mp3"), "a");
    const AlbumSyncReport report = Report(second.handle, 1);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_DeletedOnPc], c.deletedOnPc);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_DeletedOnDevice], c.deletedOnDevice);
    Destroy(second);
    EXPECT_EQ(
        Sqlite("select NameOnPc, RepeatNumOnPc, RepeatNumOnDevice, RepeatNumOn3rd from tFile;"),
        "a|1|1|1\n");
}

INSTANTIATE_TEST_SUITE_P(Sides, LibraryChanged,
                         ::testing::Values(ChangedCase{"Library", true, 1, 1},
                                           ChangedCase{"Phone", false, 2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct GoneCase
{
    std::int32_t mode;
    bool pcKept;          // the PC album and its files stay
    std::int32_t prepare; // the album is removed at setup: none is left to prepare
};

class LibraryGone : public LibrarySyncTest, public ::testing::WithParamInterface<GoneCase>
{
};

// The library's playlist went after a sync: a one-side album goes from the
// PC and the phone too, a library-to-phone album from the phone.
TEST_P(LibraryGone, AnAlbumWhosePlaylistWentIsRemoved)
{
    const GoneCase& c = GetParam();
    const stdfs::path a = Make(m_music / "Road" / "a.mp3", "a");
    WritePlaylist("Road", {a});
    stdfs::create_directories(m_phone / "Road");
    Sync first = RunLibrary(c.mode, "Road");
    ASSERT_EQ(first.recorder->lStartResult, 0);
    ASSERT_TRUE(stdfs::exists(m_phone / "Road" / "a.mp3"));
    Destroy(first);
    ASSERT_EQ(Sqlite("select count(*) from tAlbum where Type = 1;"), "1\n");

    stdfs::remove(m_lists / "Road.xspf");
    RunOptions options;
    options.wait = c.prepare == 0;
    Sync second = RunLibrary(c.mode, "Road", options);
    EXPECT_EQ(second.prepare, c.prepare);
    if (c.prepare == 0)
    {
        EXPECT_EQ(second.recorder->lStartResult, DAERR_TIDEWELL_NOTRANSFER);
    }
    EXPECT_TRUE(second.recorder->WaitFor(DA_EVENT_TIDEWELL_COMPLETED));
    EXPECT_FALSE(stdfs::exists(m_phone / "Road" / "a.mp3"));
    EXPECT_EQ(stdfs::exists(a), c.pcKept);
    const AlbumSyncReport report = Report(second.handle, 1);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_DeletedOnDevice], 1);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_DeletedOnPc], c.pcKept ? 0 : 1);
    Destroy(second);
    EXPECT_EQ(Sqlite("select count(*) from tAlbum where Type = 1;"), "0\n");
    EXPECT_EQ(Sqlite("select count(*) from tFile;"), "0\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, LibraryGone,
                         ::testing::Values(GoneCase{kOneSide, false, 0},
                                           GoneCase{kLibraryToDevice, true,
                                                    DAERR_TIDEWELL_NOALBUM}));
} // namespace
} // namespace tidewell_test
