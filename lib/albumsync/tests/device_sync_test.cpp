// A phone unplugged in the middle of a sync, as a mass-storage drive and as
// a portable device. The suite of both phones (TidewellPhoneTest) is
// instantiated here.

#include "lib/albumsync/tests/tidewell_fixture.h"

namespace tidewell_test
{
namespace
{

// The phone goes while its copies run: what was not copied is listed as
// failed, and the sync still completes once.
TEST_P(TidewellPhoneTest, APhoneUnpluggedMidSyncFailsTheRestAndCompletes)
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

INSTANTIATE_TEST_SUITE_P(Phones, TidewellPhoneTest,
                         ::testing::Values(PhoneKind::MassStorage, PhoneKind::Portable), PhoneName);
} // namespace
} // namespace tidewell_test
