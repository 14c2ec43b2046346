// What a sync to the phone leaves behind: videos and podcasts there only as
// picked, the rows of one PC file in several albums alike, and device
// playlists in their PC playlist's order.

#include "lib/albumsync/tests/tidewell_fixture.h"

#include <atomic>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

namespace tidewell_test
{
namespace
{

// The confirmations of one sync, from whatever thread asks.
class CAsked
{
public:
    // Meant to be called from RunOptions::onEvent with whatever event a sync raises; what is not a
    // delete confirmation is dropped before the lock is taken.
    void Record(const Event& event)
    {
        if (event.code == DA_EVENT_TIDEWELL_CONFIRMDELETE)
        {
            std::lock_guard guard(m_lock);
            m_sources.push_back(event.source);
        }
    }
    // Empties the list as it returns it, so the next call reports just what was asked since. The
    // test takes after its first three syncs, so each check sees the questions of one sync.
    std::vector<std::u16string> Take()
    {
        std::lock_guard guard(m_lock);
        return std::exchange(m_sources, {});
    }

private:
    // Guards m_sources, which events may fill while the test's own thread takes from it.
    std::mutex m_lock;
    std::vector<std::u16string> m_sources;
};

// The parameter is the media kind, 2 for videos and 3 for podcasts, as the instantiation at the
// end names them.
class TidewellPickTest : public TidewellTest, public ::testing::WithParamInterface<std::int32_t>
{
};

// The main program clears operate state 11 on the videos and podcasts the
// user picks; the rest never reach the phone, and one an earlier sync put
// there leaves it once it is no longer picked.
TEST_P(TidewellPickTest, OnlyPickedFilesReachThePhoneAndUnpickedOnesLeaveIt)
{
    const std::int32_t kind = GetParam();
    Make(m_music / "Clips" / "picked.mp3", "picked");
    Make(m_music / "Clips" / "unpicked.mp3", "unpicked");
    Make(m_music / "Clips" / "later.mp3", "later");
    // This file has no PC counterpart and no sync put it there, so the clean-up of unpicked files
    // must pass it by.
    Make(m_phone / "Clips" / "own.mp3", "the phone's own");
    const std::u16string later = Wide(m_music / "Clips" / "later.mp3");
    // The lambda in options.picked reads this set by reference, so erasing or inserting a path
    // below changes what the next Run picks without building new options.
    std::set<std::u16string> picks = {Wide(m_music / "Clips" / "picked.mp3"), later};
    CAsked asked;
    RunOptions options;
    options.mediaKind = kind;
    options.picked = [&](const std::u16string& path) { return picks.count(path) > 0; };
    options.onEvent = [&](const Event& event) { asked.Record(event); };
    const auto onPhone = [&](const char* name) { return stdfs::exists(m_phone / "Clips" / name); };

    Sync first = Run(kToDevice, {u"Clips"}, options);
    EXPECT_EQ(first.recorder->lStartResult, 0);
    EXPECT_EQ(Read(m_phone / "Clips" / "picked.mp3"), "picked");
    EXPECT_EQ(Read(m_phone / "Clips" / "later.mp3"), "later");
    EXPECT_FALSE(onPhone("unpicked.mp3"));
    // Three files lie in the PC folder and two are picked, so the count is 2.
    EXPECT_EQ(Report(first.handle, kind).alCount[enumAlbumSyncReport_CopiedToDevice], 2);
    Destroy(first);
    EXPECT_TRUE(asked.Take().empty());

    // From here later.mp3 is in the state under test: on the phone through a sync, but no longer
    // picked.
    picks.erase(later);
    Sync second = Run(kToDevice, {u"Clips"}, options);
    // A sync that only deletes still reports that nothing was transferred; the deletion shows in
    // the confirmation and in the report's count.
    EXPECT_EQ(second.recorder->lStartResult, DAERR_TIDEWELL_NOTRANSFER);
    EXPECT_EQ(asked.Take(), std::vector<std::u16string>{PhonePath("Clips/later.mp3")});
    EXPECT_FALSE(onPhone("later.mp3"));
    EXPECT_FALSE(onPhone("unpicked.mp3"));
    EXPECT_EQ(Read(m_phone / "Clips" / "picked.mp3"), "picked");
    EXPECT_EQ(Read(m_phone / "Clips" / "own.mp3"), "the phone's own") << "never synced, kept";
    EXPECT_EQ(Report(second.handle, kind).alCount[enumAlbumSyncReport_DeletedOnDevice], 1);
    Destroy(second);

    Sync third = Run(kToDevice, {u"Clips"}, options);
    EXPECT_EQ(third.recorder->lStartResult, DAERR_TIDEWELL_NOTRANSFER);
    EXPECT_TRUE(asked.Take().empty()) << "a file already taken off is not asked about again";
    Destroy(third);

    // Picking the file again must bring it back, although an earlier sync copied it and another
    // took it off.
    picks.insert(later);
    Sync fourth = Run(kToDevice, {u"Clips"}, options);
    EXPECT_EQ(fourth.recorder->lStartResult, 0);
    EXPECT_EQ(Read(m_phone / "Clips" / "later.mp3"), "later");
    EXPECT_FALSE(onPhone("unpicked.mp3"));
    // Just later.mp3 is copied; picked.mp3 is on the phone already and would make this 2 if it
    // went again.
    EXPECT_EQ(Report(fourth.handle, kind).alCount[enumAlbumSyncReport_CopiedToDevice], 1);
}

// A PC playlist of an M3U playlist session and the phone's own playlist
// of the same name, through the real device facade.
class TidewellPlaylistTest : public TidewellTest
{
protected:
    PhoneKind Phone() const override { return PhoneKind::Portable; }
    void SetUp() override
    {
        TidewellTest::SetUp();
        // Takes the function type from the member it fills, so each export is cast to the
        // signature of its own declaration.
        const auto bind = [&](auto& function, const char* name) {
            function =
                platform::module::GetProc<std::decay_t<decltype(function)>>(m_hShelver, name);
        };
        bind(m_newCategory, "NShelver_NewCategory");
        bind(m_insertMedia, "NShelver_InsertMedia");
        bind(m_updateOrder, "NShelver_UpdateOrder");
        bind(m_updatePlaylistFile, "NShelver_UpdatePlaylistFile");
        // A fatal failure in SetUp keeps the test body from running, so no test calls a null
        // pointer.
        ASSERT_TRUE(m_newCategory && m_insertMedia && m_updateOrder && m_updatePlaylistFile);
    }
    // Replaces Mix.m3u with full PC paths in the order given. SyncAlbums opens a new PC session
    // for each sync, so a list written before the call is the one that sync reads.
    void WriteList(const std::vector<std::string>& names)
    {
        std::string text;
        for (const std::string& name : names)
        {
            text += (m_music / "Blue" / name).string() + "\r\n";
        }
        Make(m_folder / "lists" / "Mix.m3u", text);
    }
    // The session goes into m_sessions, as the ones from PhoneLists do, so callers do not destroy
    // it themselves.
    void* PcLists()
    {
        SourceInfo none{};
        void* session = shelver.create(&none, Wide(m_music).c_str(), Wide(m_music).c_str(), u".mp3",
                                       Wide(m_folder / "lists").c_str(), u".m3u", 1, 1, 0);
        m_sessions.push_back(session);
        shelver.update(session, shelver.getRootID(session), 1);
        return session;
    }
    void* PhoneLists()
    {
        const SourceInfo info = m_devicePhone.Source();
        void* session =
            shelver.create(&info, u"/Music", u"/Music", u".mp3", u"/Playlists", u".pla", 1, 1, 0);
        m_sessions.push_back(session);
        shelver.update(session, shelver.getRootID(session), 1);
        return session;
    }
    // The playlist labelled so among the root's sub-categories (0 for none).
    ItemID List(void* session, std::u16string_view label)
    {
        const ItemID root = shelver.getRootID(session);
        for (INT32 i = 0; i < shelver.getNum(session, root, 1); ++i)
        {
            const ItemID child = shelver.getItemID(session, root, 1, i);
            WCHAR text[MAX_PATH] = {};
            shelver.getAttribute(session, child, 1, text);
            if (label == text)
            {
                return child;
            }
        }
        return 0;
    }
    // Keeps the session's order, which the playlist tests compare; the last argument 0 asks for
    // items where List passes 1 for sub-categories.
    std::vector<ItemID> Items(void* session, ItemID list)
    {
        std::vector<ItemID> items;
        for (INT32 i = 0; i < shelver.getNum(session, list, 0); ++i)
        {
            items.push_back(shelver.getItemID(session, list, 0, i));
        }
        return items;
    }
    // The names of the phone playlist's items, as a new session reads them.
    std::vector<std::u16string> OnPhone()
    {
        // Reading through a session of its own shows what was stored on the phone, not what a
        // session used by the sync still holds in memory.
        void* session = PhoneLists();
        std::vector<std::u16string> names;
        for (ItemID item : Items(session, List(session, u"Mix")))
        {
            WCHAR text[MAX_PATH] = {};
            shelver.getAttribute(session, item, 1, text);
            names.emplace_back(text);
        }
        return names;
    }
    // A sync to the phone of the albums so labelled: a playlist, or "" for
    // each side's library, a folder album.
    Sync SyncAlbums(const std::vector<std::u16string>& labels, RunOptions options = RunOptions())
    {
        // Filled in adjustCategories and read in adjust, so the categories must be set before the
        // first album request; otherwise ids.at throws. The IDs are looked up in the very sessions
        // handed to the sync.
        std::vector<std::pair<ItemID, ItemID>> ids;
        options.adjustCategories = [&](AlbumSyncCategoryInfo& categories)
        {
            categories.hPcSession = PcLists();
            categories.hCategorySessionOnDevice = PhoneLists();
            for (const std::u16string& label : labels)
            {
                ids.emplace_back(List(categories.hPcSession, label),
                                 List(categories.hCategorySessionOnDevice, label));
            }
        };
        // Files of the last century are left out.
        SYSTEMTIME from{};
        // The request keeps a pointer to this local, which is good until Run returns, so the date
        // must not move into the lambda.
        from.wYear = 2000;
        from.wMonth = from.wDay = 1;
        // Counts the requests, which must come in the order of the labels: the first request takes
        // ids[0] and labels[0], and one request too many throws.
        std::size_t next = 0;
        options.adjust = [&](AlbumSyncAlbumRequest& request)
        {
            request.pDateFrom = &from;
            std::tie(request.IdInPc, request.IdInDevice) = ids.at(next);
            request.CategoryKind = labels.at(next).empty() ? 0 : 2;
            ++next;
        };
        return Run(kToDevice, labels, options);
    }
    // The phone's playlist "Mix"; the phone's first own file in it when asked.
    void NewPhoneList(bool withOwnFile)
    {
        // An ASSERT in this helper leaves only the helper, not the test that called it; the tests
        // notice a missing list by what they check afterwards.
        void* phone = PhoneLists();
        const ItemID root = shelver.getRootID(phone);
        const ItemID mix = m_newCategory(phone, root, u"Mix");
        ASSERT_NE(mix, 0u);
        if (withOwnFile)
        {
            // The root's first sub-category is the phone's library; its first item lends its path,
            // so the entry names a file the phone really has.
            const ItemID library = shelver.getItemID(phone, root, 1, 0);
            WCHAR own[MAX_PATH] = {};
            ASSERT_GT(shelver.getNum(phone, library, 0), 0);
            shelver.getAttribute(phone, shelver.getItemID(phone, library, 0, 0), 3, own);
            ASSERT_NE(m_insertMedia(phone, mix, own), 0u);
        }
        ASSERT_EQ(m_updatePlaylistFile(phone, mix), 1);
    }
    std::string Log() const
    {
        // Joins every log of that name below the root. If the root cannot be opened the range is
        // empty and so is the result.
        std::string log;
        std::error_code ec;
        for (const auto& entry : stdfs::recursive_directory_iterator(m_root.Root(), ec))
        {
            if (entry.path().filename() == "DeviceAccess.log")
            {
                log += Read(entry.path());
            }
        }
        return log;
    }

    decltype(&NShelver_NewCategory) m_newCategory = nullptr;
    decltype(&NShelver_InsertMedia) m_insertMedia = nullptr;
    decltype(&NShelver_UpdateOrder) m_updateOrder = nullptr;
    decltype(&NShelver_UpdatePlaylistFile) m_updatePlaylistFile = nullptr;
};

// The phone's playlist holds the copies in the PC playlist's order, however
// it held them before; a file the phone added stays behind them, and a PC
// entry with no copy on the phone is left out.
TEST_F(TidewellPlaylistTest, ThePhonesPlaylistTakesThePcPlaylistsOrder)
{
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "old.mp3"})
    {
        Make(m_music / "Blue" / name, name);
    }
    // 350,400 hours back, about forty years, puts the file before the 1 January 2000 that
    // SyncAlbums sets as the earliest date.
    stdfs::last_write_time(m_music / "Blue" / "old.mp3",
                           stdfs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 40));
    WriteList({"c.mp3", "a.mp3", "b.mp3"});
    // With the phone's own file in the list first, the sync has to move its copies in front of it
    // and not merely append them.
    NewPhoneList(true);
    const std::vector<std::u16string> before = OnPhone();
    ASSERT_EQ(before.size(), 1u);
    const std::u16string own = before.front();

    Sync first = SyncAlbums({u"Mix"});
    EXPECT_EQ(first.recorder->lStartResult, 0);
    EXPECT_EQ(OnPhone(), (std::vector<std::u16string>{u"c.mp3", u"a.mp3", u"b.mp3", own}));
    Destroy(first);

    {
        // The phone's playlist in another order.
        void* phone = PhoneLists();
        const ItemID mix = List(phone, u"Mix");
        std::vector<ItemID> items = Items(phone, mix);
        // Turns c, a, b, own into own, b, a, c, so no entry keeps its place and the next sync has
        // to reorder the list.
        std::reverse(items.begin(), items.end());
        ASSERT_TRUE(m_updateOrder(phone, mix, items.data(), static_cast<INT32>(items.size())));
    }
    ASSERT_EQ(OnPhone(), (std::vector<std::u16string>{own, u"b.mp3", u"a.mp3", u"c.mp3"}));
    // d.mp3 is new and gets copied, which makes the start result 0. old.mp3 is too old to be
    // copied, so the expected order skips it: c, d, a, b, then the phone's own file.
    WriteList({"c.mp3", "old.mp3", "d.mp3", "a.mp3", "b.mp3"});
    Sync second = SyncAlbums({u"Mix"});
    EXPECT_EQ(second.recorder->lStartResult, 0);
    EXPECT_EQ(OnPhone(),
              (std::vector<std::u16string>{u"c.mp3", u"d.mp3", u"a.mp3", u"b.mp3", own}));
    EXPECT_NE(Log().find("Wrong MapResult!(idOnPc:" + (m_music / "Blue" / "old.mp3").string()),
              std::string::npos);
}

// One PC file in the library (a folder album) and in a playlist: one copy
// serves both albums, and once one of them copies the file again, the
// other's row knows it.
TEST_F(TidewellPlaylistTest, AFileInTwoAlbumsIsCopiedOnceAndKnownToBoth)
{
    Make(m_music / "Blue" / "a.mp3", "a");
    WriteList({"a.mp3"});
    NewPhoneList(false);
    // Atomic because events may arrive on another thread than the test's.
    std::atomic<int> overwrites{0};
    RunOptions options;
    options.onEvent = [&](const Event& event)
    {
        if (event.code == DA_EVENT_TIDEWELL_CONFIRMOVERWRITE)
        {
            ++overwrites;
        }
    };
    // Gives the value of the first start-transfer event, taken as the number of files queued, or 0
    // when no transfer started.
    const auto queued = [](Sync& sync)
    {
        for (const Event& event : sync.recorder->Events())
        {
            if (event.code == DA_EVENT_TIDEWELL_STARTTRANSFER)
            {
                return event.value1;
            }
        }
        return std::intptr_t{0};
    };
    // The expected "1|2|2" reads as one phone object shared by two rows, one for each album, whose
    // syncing flags add up to 2.
    const std::string rows = "select count(distinct ObjectIDOnDevice), count(*), sum(SyncingFlag) "
                             "from tFile where ObjectIDOnPc like '%a.mp3';";

    // The file is in both albums of this sync, yet one transfer is queued for it.
    Sync first = SyncAlbums({u"", u"Mix"}, options);
    EXPECT_EQ(first.recorder->lStartResult, 0);
    EXPECT_EQ(queued(first), 1);
    EXPECT_EQ(m_devicePhone.Read("Blue/a.mp3").value_or("(missing)"), "a");
    EXPECT_EQ(OnPhone(), std::vector<std::u16string>{u"a.mp3"});
    Destroy(first);
    EXPECT_EQ(Sqlite(rows), "1|2|2\n");

    Sync second = SyncAlbums({u"", u"Mix"}, options);
    EXPECT_EQ(second.recorder->lStartResult, DAERR_TIDEWELL_NOTRANSFER);
    EXPECT_EQ(overwrites.load(), 0);
    Destroy(second);

    Make(m_music / "Blue" / "a.mp3", "a, retagged");
    // Moves the time 30 seconds past the rewrite, so the file counts as changed even where file
    // times are coarse.
    stdfs::last_write_time(m_music / "Blue" / "a.mp3",
                           stdfs::last_write_time(m_music / "Blue" / "a.mp3") +
                               std::chrono::seconds(30));
    // Just the folder album is synced here; the playlist's row has to learn of the new copy
    // without its album taking part.
    Sync alone = SyncAlbums({u""}, options);
    EXPECT_EQ(alone.recorder->lStartResult, 0);
    EXPECT_EQ(m_devicePhone.Read("Blue/a.mp3").value_or("(missing)"), "a, retagged");
    Destroy(alone);
    EXPECT_EQ(Sqlite(rows), "1|2|2\n");

    // The sync before may have asked about overwriting, which is not checked; the reset limits the
    // count to the last sync.
    overwrites = 0;
    // Had the playlist's row kept the old state, this sync would queue a.mp3 again or ask to
    // overwrite it.
    Sync both = SyncAlbums({u"", u"Mix"}, options);
    EXPECT_EQ(both.recorder->lStartResult, DAERR_TIDEWELL_NOTRANSFER);
    EXPECT_EQ(queued(both), 0);
    EXPECT_EQ(overwrites.load(), 0);
    EXPECT_EQ(OnPhone(), std::vector<std::u16string>{u"a.mp3"});
}

// Any value but 2 is named "Podcast", so a further kind needs a name of its own here: test names
// in a suite must be unique.
INSTANTIATE_TEST_SUITE_P(Kinds, TidewellPickTest, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<std::int32_t>& info)
                         { return info.param == 2 ? "Video" : "Podcast"; });
} // namespace
} // namespace tidewell_test
