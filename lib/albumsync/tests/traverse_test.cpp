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
} // namespace
} // namespace tidewell_test
