// Music albums synced with the simulated phone as a mass-storage drive and
// as a portable device, through the real device facade: the phone's files
// are read and written as its owner would, not through the PC's folders.

#include "lib/albumsync/tests/tidewell_fixture.h"

namespace tidewell_test
{
namespace
{
constexpr std::int32_t kToDevice = 9;
constexpr std::int32_t kImport = 8;

class TidewellDeviceTest : public TidewellTest, public ::testing::WithParamInterface<PhoneKind>
{
protected:
    PhoneKind Phone() const override { return GetParam(); }

    std::string OnPhone(const std::string& relative)
    {
        return m_devicePhone.Read(relative).value_or("(missing)");
    }
    std::int32_t Failed(HTidewell handle)
    {
        std::int32_t failed = -1;
        EXPECT_EQ(
            api.NTidewell_GetProperty(handle, enumTidewellQuery_FailedCount, nullptr, &failed), 0);
        return failed;
    }
};

TEST_P(TidewellDeviceTest, APcAlbumReachesThePhoneAndASecondSyncMovesNothing)
{
    Make(m_music / "Blue" / "one.mp3", "one");
    Make(m_music / "Blue" / "two.mp3", "two");
    Make(m_music / "Blue" / "Live" / "three.mp3", "three");

    Sync first = Run(kToDevice, {u"Blue"});
    EXPECT_EQ(first.prepare, 0);
    EXPECT_EQ(first.recorder->lStartResult, 0);
    EXPECT_EQ(OnPhone("Blue/one.mp3"), "one");
    EXPECT_EQ(OnPhone("Blue/two.mp3"), "two");
    EXPECT_EQ(OnPhone("Blue/Live/three.mp3"), "three");
    EXPECT_EQ(Report(first.handle, 1).alCount[enumAlbumSyncReport_CopiedToDevice], 3);
    EXPECT_EQ(Failed(first.handle), 0);
    Destroy(first);
    EXPECT_EQ(Sqlite("select count(*), sum(SyncingFlag), sum(ObjectIDOnDevice != '') from tFile;"),
              "3|3|3\n");

    Sync second = Run(kToDevice, {u"Blue"});
    EXPECT_EQ(second.recorder->lStartResult, DAERR_TIDEWELL_NOTRANSFER);
    const std::vector<std::int32_t> codes = second.recorder->EngineCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), DA_EVENT_TIDEWELL_STARTTRANSFER), 0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), DA_EVENT_TIDEWELL_COMPLETED), 1);
    const AlbumSyncReport report = Report(second.handle, 1);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_CopiedToDevice], 0);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_CopiedToPc], 0);
    EXPECT_EQ(Sqlite("select count(*) from tFile;"), "3\n");
}

// A file added on the phone after the first import is the only one the
// next import brings.
TEST_P(TidewellDeviceTest, AFileAddedOnThePhoneIsImported)
{
    ASSERT_TRUE(m_devicePhone.Write("Road/a.mp3", "a"));
    ASSERT_TRUE(m_devicePhone.Write("Road/b.mp3", "b"));
    Sync first = Run(kImport, {u"Road"});
    ASSERT_EQ(first.recorder->lStartResult, 0);
    EXPECT_EQ(Read(m_music / "Road" / "a.mp3"), "a");
    EXPECT_EQ(Read(m_music / "Road" / "b.mp3"), "b");
    Destroy(first);

    ASSERT_TRUE(m_devicePhone.Write("Road/c.mp3", "c, new on the phone"));
    Sync second = Run(kImport, {u"Road"});
    EXPECT_EQ(second.recorder->lStartResult, 0);
    EXPECT_EQ(Read(m_music / "Road" / "c.mp3"), "c, new on the phone");
    EXPECT_EQ(Report(second.handle, 1).alCount[enumAlbumSyncReport_CopiedToPc], 1);
    Destroy(second);
    EXPECT_EQ(Sqlite("select count(*) from tFile where SyncingFlag = 1;"), "3\n");
}

// The phone goes while its copies run: what was not copied is listed as
// failed, and the sync still completes once.
TEST_P(TidewellDeviceTest, APhoneUnpluggedMidSyncFailsTheRestAndCompletes)
{
    constexpr int kFiles = 40;
    for (int i = 0; i < kFiles; ++i)
    {
        Make(m_music / "Big" / ("t" + std::to_string(i) + ".mp3"), std::string(2048, 'b'));
    }
    RunOptions options;
    options.onEvent = [&](const Event& event)
    {
        if (event.code == DA_EVENT_TIDEWELL_STARTTRANSFER)
        {
            m_devicePhone.Unplug();
        }
    };
    Sync sync = Run(kToDevice, {u"Big"}, options);
    const std::vector<std::int32_t> codes = sync.recorder->EngineCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), DA_EVENT_TIDEWELL_COMPLETED), 1);
    const std::int32_t failed = Failed(sync.handle);
    const AlbumSyncReport report = Report(sync.handle, 1);
    EXPECT_GT(failed, 0);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_CopiedToDevice] + failed, kFiles);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_MissedToDevice], failed);
    for (std::int32_t index = 0; index < failed; ++index)
    {
        AlbumSyncFailedFile file{};
        ASSERT_EQ(
            api.NTidewell_GetProperty(sync.handle, enumTidewellQuery_FailedFile, &index, &file), 0);
        EXPECT_NE(file.lResult, 0) << index;
        EXPECT_EQ(file.lSide, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Phones, TidewellDeviceTest,
                         ::testing::Values(PhoneKind::MassStorage, PhoneKind::Portable),
                         [](const ::testing::TestParamInfo<PhoneKind>& info)
                         { return info.param == PhoneKind::MassStorage ? "MassStorage" : "Mtp"; });
} // namespace
} // namespace tidewell_test
