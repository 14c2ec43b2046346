// The media sync over a stand-in for the album sync engine, put in the
// test's own program folder: an engine that stops reporting, and the
// failed-file lists as the album sync engine counts them.

#include "app/sync/MultiMediaSyncEngine.h"
#include "app/sync/tests/media_sync_fixture.h"
#include "platform/fs/paths.h"

#include <cstdlib>

namespace
{
using namespace tsy_sync_test;

class StandInSyncTest : public CMediaSyncFixture
{
protected:
    void SetUp() override
    {
        const stdfs::path program = m_root.Root() / "program";
        stdfs::create_directories(program);
        stdfs::copy_file(stdfs::path(CORVANA_TEST_MODULE_DIR) / "tsy_standin_tidewell" /
                             "Tidewell.so",
                         program / "Tidewell.so");
        setenv("CORVANA_PROGRAM_DIR", program.c_str(), 1);
        m_previous = SetSyncEngineFactory(enumSyncTask_Media, &MakeEngine);
        CMediaSyncFixture::SetUp();
    }
    void TearDown() override
    {
        CMediaSyncFixture::TearDown();
        SetSyncEngineFactory(enumSyncTask_Media, m_previous);
        unsetenv("CORVANA_PROGRAM_DIR");
        unsetenv("TIDEWELL_STANDIN");
    }
    static std::shared_ptr<CBaseSyncEngine> MakeEngine(const SyncTask&, SyncCallback callback,
                                                       std::uintptr_t user)
    {
        auto engine = std::make_shared<CMultiMediaSyncEngine>(callback, user);
        engine->SetIdleLimit(std::chrono::seconds(1));
        return engine;
    }

    SyncEngineFactory m_previous = nullptr;
};

// The album database is the PIM store's file, opened with the credential
// settings (their defaults here), for the current profile and phone.
TEST_F(StandInSyncTest, FillsTheSessionBlockFromTheSettings)
{
    auto info = std::make_unique<AlbumSyncInfo>();
    *info = AlbumSyncInfo{};
    ASSERT_TRUE(CTidewellWrapper::FillSyncInfo(info.get(), 640, 640));
    EXPECT_EQ(std::u16string(info->wszDatabasePath),
              platform::fs::WideFromPath(DataFolder() / "Database" / "pim.db"));
    EXPECT_EQ(std::u16string(info->wszUser), u"userName");
    EXPECT_EQ(std::u16string(info->wszPassword), u"marigold");
    EXPECT_EQ(std::u16string(info->wszProfileID), ApplicationValue(u"LastUsedProfileID"));
    EXPECT_FALSE(std::u16string(info->wszProfileID).empty());
    EXPECT_EQ(std::u16string(info->wszWorkDrive),
              std::u16string(m_facade.GetCurrentDevice()->Info().wszDeviceId_Halden));
    EXPECT_EQ(info->hDevice, m_facade.GetFacadeSession());
    EXPECT_EQ(info->hDeviceModule, m_facade.GetFacadeModule());
    EXPECT_EQ(info->stTransferInfo.PhotoLongSideLimit, 640);
}

// An album sync engine that never reports: the sync ends with a time-out
// instead of waiting for ever, and the kind's last sync time stays.
TEST_F(StandInSyncTest, AnEngineThatStopsReportingTimesOut)
{
    setenv("TIDEWELL_STANDIN", "silent", 1);
    const DATE before = MusicLastSync();
    SyncOwner owner;
    const SyncOutcome outcome = Sync(owner);
    EXPECT_EQ(outcome.resultCode, enumMediaSyncResult_TimeOut);
    EXPECT_EQ(outcome.outline, (Codes{11, 0, 12, 9}));
    EXPECT_EQ(MusicLastSync(), before);
}

// Each failed file in the results as often as the engine counted it (once
// per copy it missed), and once in the history, under its own kind.
TEST_F(StandInSyncTest, ReportsTheFailedFilesPerKind)
{
    SyncOwner owner;
    const SyncOutcome outcome = Sync(owner);
    EXPECT_EQ(outcome.resultCode, 0);
    std::map<std::int32_t, std::vector<std::u16string>> failed;
    for (const HistoryKindRecord& record : outcome.history)
    {
        for (const HistoryEntry& entry : record.entries)
        {
            EXPECT_FALSE(entry.bSuccess);
            EXPECT_EQ(entry.lErrorCode, DAERR_TIDEWELL_DEVICEINVALID);
            EXPECT_EQ(entry.lFailureClass, 2);
            failed[record.lKind].push_back(entry.strText[2]);
        }
    }
    using Paths = std::vector<std::u16string>;
    EXPECT_EQ(failed[enumSyncKind_Music], (Paths{u"/music/thrice.mp3", u"/music/once.mp3"}));
    EXPECT_EQ(failed[enumSyncKind_Photo], (Paths{u"/photo/one.jpg"}));
    EXPECT_EQ(outcome.failedResults, 5u);
}
} // namespace
