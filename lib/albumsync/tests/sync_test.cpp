// Music albums synced between a PC folder and a mass-storage phone, and
// back, through the engine's exports.

#include "lib/albumsync/tests/tidewell_fixture.h"

namespace tidewell_test
{
namespace
{
constexpr std::int32_t kToDevice = 9;
constexpr std::int32_t kImport = 8;

TEST_F(TidewellTest, AFolderAlbumGoesToThePhoneAndASecondSyncMovesNothing)
{
    Make(m_music / "Blue" / "one.mp3", "one");
    Make(m_music / "Blue" / "two.mp3", "two");
    Make(m_music / "Blue" / "Live" / "three.mp3", "three");

    Sync first = Run(kToDevice, {u"Blue"});
    EXPECT_EQ(first.prepare, 0);
    EXPECT_EQ(first.recorder->lStartResult, 0);
    EXPECT_EQ(Read(m_phone / "Blue" / "one.mp3"), "one");
    EXPECT_EQ(Read(m_phone / "Blue" / "two.mp3"), "two");
    EXPECT_EQ(Read(m_phone / "Blue" / "Live" / "three.mp3"), "three");
    const std::vector<std::int32_t> codes = first.recorder->EngineCodes();
    ASSERT_FALSE(codes.empty());
    // The opening progress, then preparation, the queue, the copies, the end.
    EXPECT_EQ(codes.front(), DA_EVENT_TIDEWELL_PROGRESS);
    const auto at = [&](std::int32_t code)
    { return std::find(codes.begin(), codes.end(), code) - codes.begin(); };
    EXPECT_LT(at(DA_EVENT_TIDEWELL_PREPARECOMPLETED), at(DA_EVENT_TIDEWELL_STARTTRANSFER));
    EXPECT_LT(at(DA_EVENT_TIDEWELL_STARTTRANSFER), at(DA_EVENT_TIDEWELL_TRANSFERDONE));
    EXPECT_EQ(codes.back(), DA_EVENT_TIDEWELL_COMPLETED);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), DA_EVENT_TIDEWELL_COMPLETED), 1);
    const AlbumSyncReport report = Report(first.handle, 1);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_CopiedToDevice], 3);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_MissedToDevice], 0);
    std::int32_t failed = -1;
    EXPECT_EQ(
        api.NTidewell_GetProperty(first.handle, enumTidewellQuery_FailedCount, nullptr, &failed),
        0);
    EXPECT_EQ(failed, 0);
    Destroy(first);

    EXPECT_EQ(Sqlite("select count(*), sum(SyncingFlag), sum(ObjectIDOnDevice != '') from tFile;"),
              "3|3|3\n");
    EXPECT_EQ(Sqlite("select NameOnPc from tFile order by NameOnPc;"), "live/three\none\ntwo\n");
    EXPECT_EQ(Sqlite("select count(*) from tAlbum where ProfileID = 1 and Type = 1;"), "1\n");

    const auto before = stdfs::last_write_time(m_phone / "Blue" / "one.mp3");
    Sync second = Run(kToDevice, {u"Blue"});
    EXPECT_EQ(second.recorder->lStartResult, DAERR_TIDEWELL_NOTRANSFER);
    const std::vector<std::int32_t> again = second.recorder->EngineCodes();
    EXPECT_EQ(std::count(again.begin(), again.end(), DA_EVENT_TIDEWELL_STARTTRANSFER), 0);
    EXPECT_EQ(std::count(again.begin(), again.end(), DA_EVENT_TIDEWELL_COMPLETED), 1);
    EXPECT_EQ(stdfs::last_write_time(m_phone / "Blue" / "one.mp3"), before);
    EXPECT_EQ(Report(second.handle, 1).alCount[enumAlbumSyncReport_CopiedToDevice], 0);
    EXPECT_EQ(Sqlite("select count(*) from tFile;"), "3\n");
}
} // namespace
} // namespace tidewell_test
