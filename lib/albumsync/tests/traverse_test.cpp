// What the traverse keeps of the PC side's files in the album rows.

#include "lib/albumsync/tests/tidewell_fixture.h"

namespace tidewell_test
{
namespace
{

struct MarkCase
{
    const char* name;
    std::int32_t mediaKind;
    const char* itemIds; // of the rows, the marked file's first
};

class TidewellMarkTest : public TidewellTest, public ::testing::WithParamInterface<MarkCase>
{
};

// The row's item id holds the profile number above bit 4; bit 0 tells a
// video or podcast file that the category library marked with operate state
// 11 (which every node starts with), and means nothing for other kinds.
TEST_P(TidewellMarkTest, TheRowKeepsTheMarkOfAVideoOrPodcastFile)
{
    const MarkCase& c = GetParam();
    Make(m_music / "Clips" / "marked.mp3", "m");
    Make(m_music / "Clips" / "plain.mp3", "p");
    const auto setState = platform::module::GetProc<decltype(&NShelver_SetOperateState)>(
        m_hShelver, "NShelver_SetOperateState");
    ASSERT_TRUE(setState);
    RunOptions options;
    options.mediaKind = c.mediaKind;
    options.adjustCategories = [&](AlbumSyncCategoryInfo& categories)
    {
        void* pc = categories.hPcSession;
        const ItemID root = shelver.getRootID(pc);
        shelver.update(pc, root, 1);
        ASSERT_EQ(shelver.getNum(pc, root, 1), 1);
        const ItemID clips = shelver.getItemID(pc, root, 1, 0);
        shelver.update(pc, clips, 1);
        for (INT32 i = 0; i < shelver.getNum(pc, clips, 0); ++i)
        {
            const ItemID file = shelver.getItemID(pc, clips, 0, i);
            WCHAR path[MAX_PATH] = {};
            shelver.getAttribute(pc, file, 3, path);
            const bool marked = std::u16string_view(path).ends_with(u"marked.mp3");
            ASSERT_TRUE(setState(pc, file, 11, marked ? 1 : 0));
        }
    };
    Sync sync = Run(kToDevice, {u"Clips"}, options);
    EXPECT_EQ(sync.recorder->lStartResult, 0);
    Destroy(sync);
    EXPECT_EQ(Sqlite("select ItemID from tFile order by NameOnPc;"), c.itemIds);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TidewellMarkTest,
                         ::testing::Values(MarkCase{"Music", 1, "16\n16\n"},
                                           MarkCase{"Video", 2, "17\n16\n"},
                                           MarkCase{"Podcast", 3, "17\n16\n"}),
                         [](const ::testing::TestParamInfo<MarkCase>& info)
                         { return std::string(info.param.name); });
// The albums of a traverse share a transaction: an album whose rows cannot
// all be written keeps none of them, the albums before it keep theirs, and
// the traverse reports the failure.
TEST_F(TidewellTest, AnAlbumWhoseRowsFailKeepsNoneAndTheAlbumsBeforeItKeepTheirs)
{
    std::vector<std::u16string> names;
    for (int album = 0; album < 3; ++album)
    {
        names.push_back(platform::base::Utf8ToUtf16("Album " + std::to_string(album)));
        for (int track = 0; track < 3; ++track)
        {
            Make(m_music / ("Album " + std::to_string(album)) /
                     ("Track " + std::to_string(track) + ".mp3"),
                 std::to_string(album * 10 + track));
        }
    }
    // The second row of the second album is refused, after its first was written.
    ASSERT_EQ(Sqlite("create trigger refuse before insert on tFile when new.ObjectIDOnPc like "
                     "'%Album 1%Track 1.mp3' begin select raise(abort, 'refused'); end;"),
              "");
    Sync sync = Run(kToDevice, names);
    EXPECT_EQ(sync.recorder->lPrepareResult, DAERR_TIDEWELL_QUERYFAILED);
    Destroy(sync);
    EXPECT_EQ(Sqlite("select NameOnPc from tFile order by ObjectIDOnPc;"),
              "track 0\ntrack 1\ntrack 2\n");
    EXPECT_EQ(Sqlite("select count(*) from tFile where ObjectIDOnPc like '%Album 0%';"), "3\n");
    EXPECT_EQ(m_devicePhone.Read("Album 0/Track 2.mp3").value_or("(missing)"), "2");
    EXPECT_FALSE(m_devicePhone.Read("Album 1/Track 0.mp3"));

    // Nothing half-written stands in the way of the next sync.
    ASSERT_EQ(Sqlite("drop trigger refuse;"), "");
    sync = Run(kToDevice, names);
    EXPECT_EQ(sync.recorder->lPrepareResult, 0);
    EXPECT_EQ(sync.recorder->lStartResult, 0);
    Destroy(sync);
    EXPECT_EQ(Sqlite("select count(*), count(distinct ObjectIDOnPc) from tFile;"), "9|9\n");
    EXPECT_EQ(m_devicePhone.Read("Album 1/Track 1.mp3").value_or("(missing)"), "11");
}

} // namespace
} // namespace tidewell_test
