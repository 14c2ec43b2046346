// What a sync to the phone leaves behind: videos and podcasts there only as
// picked, the rows of one PC file in several albums alike, and device
// playlists in their PC playlist's order.

#include "lib/albumsync/tests/tidewell_fixture.h"

#include <mutex>
#include <set>

namespace tidewell_test
{
namespace
{
constexpr std::int32_t kToDevice = 9;

// The confirmations of one sync, from whatever thread asks.
class CAsked
{
public:
    void Record(const Event& event)
    {
        if (event.code == DA_EVENT_TIDEWELL_CONFIRMDELETE)
        {
            std::lock_guard guard(m_lock);
            m_sources.push_back(event.source);
        }
    }
    std::vector<std::u16string> Take()
    {
        std::lock_guard guard(m_lock);
        return std::exchange(m_sources, {});
    }

private:
    std::mutex m_lock;
    std::vector<std::u16string> m_sources;
};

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
    Make(m_phone / "Clips" / "own.mp3", "the phone's own");
    const std::u16string later = Wide(m_music / "Clips" / "later.mp3");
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
    EXPECT_EQ(Report(first.handle, kind).alCount[enumAlbumSyncReport_CopiedToDevice], 2);
    Destroy(first);
    EXPECT_TRUE(asked.Take().empty());

    picks.erase(later);
    Sync second = Run(kToDevice, {u"Clips"}, options);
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

    picks.insert(later);
    Sync fourth = Run(kToDevice, {u"Clips"}, options);
    EXPECT_EQ(fourth.recorder->lStartResult, 0);
    EXPECT_EQ(Read(m_phone / "Clips" / "later.mp3"), "later");
    EXPECT_FALSE(onPhone("unpicked.mp3"));
    EXPECT_EQ(Report(fourth.handle, kind).alCount[enumAlbumSyncReport_CopiedToDevice], 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TidewellPickTest, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<std::int32_t>& info)
                         { return info.param == 2 ? "Video" : "Podcast"; });
} // namespace
} // namespace tidewell_test
