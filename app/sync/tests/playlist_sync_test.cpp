// The media player's playlists synced to a phone seen as a drive, edited
// on the PC between syncs as a person edits them: the phone's playlist
// file follows each edit, a song no synced playlist holds any longer
// leaves the phone, one another playlist keeps stays, and the history
// names every removal and why. Where the person's choices cannot be read,
// nothing leaves the phone and the history says so.

#include "app/sync/tests/playlist_sync_fixture.h"
#include "platform/fs/paths.h"
#include "testing/sqlite3_tool.h"

namespace
{
using namespace tsy_sync_test;

class PlaylistSyncTest : public CPlaylistSyncFixture
{
protected:
    void MakeMusic() override
    {
        CMediaSyncFixture::MakeMusic();
        WritePlaylist("Road Trip", {"Road/one.mp3", "Road/two.mp3"});
        WritePlaylist("Evening", {"Night/three.ogg"});
    }

    void SetUp() override
    {
        CMediaSyncFixture::SetUp();
        Rebuild();
        Tick({u"Road Trip"});
    }

    // The removals the history lists, as "operation path album".
    static std::vector<std::string> Removals(const SyncOutcome& outcome)
    {
        std::vector<std::string> lines;
        for (const HistoryKindRecord& record : outcome.history)
        {
            for (const HistoryEntry& entry : record.entries)
            {
                if (entry.bSuccess && entry.lOperation > enumHistoryFile_FromPhone)
                {
                    lines.push_back(std::to_string(entry.lOperation) + " " + U8(entry.strText[2]) +
                                    " " + U8(entry.strText[1]));
                }
            }
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    SyncOutcome SyncOnce()
    {
        SyncOwner owner;
        SyncOutcome outcome = Sync(owner);
        EXPECT_EQ(outcome.resultCode, 0);
        EXPECT_EQ(outcome.Failed(), 0u);
        return outcome;
    }
};

const std::string kOne = "/mobile/tsy/wmp/Road/one.mp3";
const std::string kTwo = "/mobile/tsy/wmp/Road/two.mp3";
const std::string kThree = "/mobile/tsy/wmp/Night/three.mp3";
const std::string kOneMoved = "/mobile/tsy/wmp/Night/one.mp3";

std::string Line(std::int32_t operation, const std::string& path, const std::string& album)
{
    return std::to_string(operation) + " " + path + " " + album;
}

// A person's edits one after another, each followed by a sync as the
// program does it after a start (the libraries read anew): the phone's
// playlist files hold exactly the PC's songs in the PC's order, a song no
// synced playlist holds leaves the phone, and the history says why.
TEST_F(PlaylistSyncTest, ThePhoneFollowsEachEditOfThePlaylistsAndTheHistorySaysWhy)
{
    SyncOnce();
    EXPECT_EQ(OnPhonesList("Road Trip"), (std::vector<std::string>{kOne, kTwo}));
    const auto song = [&](const std::string& path) { return PhoneVolume() / path.substr(1); };
    const struct
    {
        const char* edit;
        std::set<std::u16string> ticked;
        std::function<void()> make;
        std::vector<std::string> roadTrip;
        std::vector<std::string> evening; // empty: no list of it on the phone
        std::vector<std::string> onPhone;
        std::vector<std::string> offPhone;
        std::vector<std::string> removals;
    } steps[] = {
        {"Two taken out, Three put in at its place",
         {u"Road Trip"},
         [&] {
             WritePlaylist("Road Trip", {"Road/one.mp3", "Night/three.ogg"});
         },
         {kOne, kThree},
         {},
         {kOne, kThree},
         {kTwo},
         {Line(enumHistoryFile_LeftPlaylist, kTwo, "Road Trip")}},
        {"the songs' order turned round",
         {u"Road Trip"},
         [&] {
             WritePlaylist("Road Trip", {"Night/three.ogg", "Road/one.mp3"});
         },
         {kThree, kOne},
         {},
         {kOne, kThree},
         {kTwo},
         {}},
        {"Three taken out while Evening, ticked now, holds it",
         {u"Road Trip", u"Evening"},
         [&] { WritePlaylist("Road Trip", {"Road/one.mp3"}); },
         {kOne},
         {kThree},
         {kOne, kThree},
         {},
         {Line(enumHistoryFile_PlaylistEntryOnly, kThree, "Road Trip")}},
        {"One moved to the folder Night, the player's playlist following it",
         {u"Road Trip", u"Evening"},
         [&]
         {
             stdfs::rename(Music() / "Road" / "one.mp3", Music() / "Night" / "one.mp3");
             WritePlaylist("Road Trip", {"Night/one.mp3"});
         },
         {kOneMoved},
         {kThree},
         {kOneMoved, kThree},
         {kOne},
         {Line(enumHistoryFile_MovedOnPc, kOne, "Road Trip")}},
        {"One deleted from the PC",
         {u"Road Trip", u"Evening"},
         [&] { stdfs::remove(Music() / "Night" / "one.mp3"); },
         {},
         {kThree},
         {kThree},
         {kOneMoved},
         {Line(enumHistoryFile_GoneFromPc, kOneMoved, "Road Trip")}},
        {"Evening unticked",
         {u"Road Trip"},
         [] {},
         {},
         {},
         {},
         {kThree},
         {Line(enumHistoryFile_PlaylistNotChosen, kThree, "Evening")}},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.edit);
        const DATE before = MusicLastSync();
        step.make();
        Rebuild();
        Tick(step.ticked);
        const SyncOutcome outcome = SyncOnce();
        EXPECT_EQ(OnPhonesList("Road Trip"), step.roadTrip);
        EXPECT_EQ(stdfs::exists(PhoneLists() / "Evening.pls"), !step.evening.empty());
        EXPECT_EQ(OnPhonesList("Evening"), step.evening);
        for (const std::string& kept : step.onPhone)
        {
            EXPECT_TRUE(stdfs::exists(song(kept))) << kept;
        }
        for (const std::string& gone : step.offPhone)
        {
            EXPECT_FALSE(stdfs::exists(song(gone))) << gone;
        }
        EXPECT_EQ(Removals(outcome), step.removals);
        EXPECT_GT(MusicLastSync(), before);
    }
    EXPECT_TRUE(stdfs::exists(Music() / "Road" / "two.mp3")) << "the PC keeps its songs";
}

// Choices the program cannot be sure of: the profile's file unreadable, or
// the stored ticks (and unticks) of the kind missing. An unticked playlist
// then stays on the phone, and the history says why.
TEST_F(PlaylistSyncTest, NothingLeavesThePhoneWhenTheChoicesCannotBeRead)
{
    SyncOnce();
    const std::vector<std::string> synced{kOne, kTwo};
    const stdfs::path database = DataFolder() / "Database" / "pim.db";
    const std::u16string profile = Profile().GetFilePath();
    const std::string kept = ReadFile(platform::fs::PathFromWide(profile));
    const struct
    {
        const char* unsure;
        std::function<void()> make;
        std::function<void()> undo;
        std::string said;
    } cases[] = {
        {"the profile's file unreadable",
         [&]
         {
             WriteFile(platform::fs::PathFromWide(profile), "<configuration><userSett");
             EXPECT_FALSE(Profile().Load(nullptr, profile.c_str()));
         },
         [&]
         {
             WriteFile(platform::fs::PathFromWide(profile), kept);
             EXPECT_TRUE(Profile().Load(nullptr, profile.c_str()));
         },
         Line(enumHistoryFile_RemovalsWithheld, "", "")},
        {"the music ticks missing",
         [&]
         {
             EXPECT_EQ(corvana::testing::Sqlite(database,
                                                "delete from tSyncAlbum where SyncDataType = 4;"),
                       "");
         },
         [] {}, Line(enumHistoryFile_PlaylistKept, "Road Trip", "Road Trip")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.unsure);
        Rebuild();
        Tick({});
        c.make();
        RefreshAllDataProviders();
        const SyncOutcome outcome = SyncOnce();
        EXPECT_EQ(OnPhonesList("Road Trip"), synced);
        EXPECT_TRUE(stdfs::exists(PhoneLists() / "Road" / "two.mp3"));
        EXPECT_EQ(Removals(outcome), std::vector<std::string>{c.said});
        c.undo();
    }
}
} // namespace
