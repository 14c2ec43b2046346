// Media syncs end to end through the sync manager: the real album sync
// engine, transfer library, category library and device facade, the PC's
// music folder with files ffmpeg made and tagged (one that the phone's
// formats make a transcode of), and the simulated phone as a mass-storage
// drive and as a portable device.

#include "app/sync/tests/media_sync_fixture.h"

#include <random>

namespace
{
using namespace tsy_sync_test;

class MediaSyncTest : public CMediaSyncFixture, public ::testing::WithParamInterface<std::u16string>
{
protected:
    void SetUp() override
    {
        m_link = GetParam();
        CMediaSyncFixture::SetUp();
    }
};

const std::vector<std::string> kAlbums = {"Night/three.mp3", "Road/one.mp3", "Road/two.mp3"};

// The codes of a sync, each run of figures (2 to 6) folded into one 0.
const Codes kFirstSync = {11, 0, 1, 0, 12, 9};
const Codes kNothingToDo = {11, 0, 12, 9};

TEST_P(MediaSyncTest, SyncsTheMusicOnceAndASecondSyncMovesNothing)
{
    const DATE before = MusicLastSync();
    SyncOwner first;
    const SyncOutcome one = Sync(first);
    EXPECT_EQ(one.resultCode, 0);
    EXPECT_EQ(one.outline, kFirstSync);
    EXPECT_EQ(one.total, 3);
    EXPECT_EQ(one.Copied(enumSyncKind_Music), 3u);
    EXPECT_EQ(one.Failed(), 0u);
    EXPECT_EQ(PhoneMusic(), kAlbums);
    const DATE after = MusicLastSync();
    EXPECT_GT(after, before);

    SyncOwner second;
    const SyncOutcome two = Sync(second);

    EXPECT_EQ(two.resultCode, 0);
    EXPECT_EQ(two.outline, kNothingToDo);
    EXPECT_EQ(two.total, 0);
    EXPECT_EQ(two.Copied(enumSyncKind_Music), 0u);
    EXPECT_EQ(two.Failed(), 0u);
    EXPECT_EQ(PhoneMusic(), kAlbums);
    EXPECT_GE(MusicLastSync(), after);
}

class LongMediaSyncTest : public MediaSyncTest
{
protected:
    int MoreSongs() const override { return 30; }
};

// A cancel while files are copied: the sync ends at once, the history
// holds only what reached the phone, and the last sync time stays.
TEST_P(LongMediaSyncTest, ACancelledSyncKeepsTheLastSyncTime)
{
    const DATE before = MusicLastSync();
    SyncOwner owner;
    const SyncOutcome cancelled = Sync(owner,
                                       [&](CSyncManager& manager)
                                       {
                                           ASSERT_TRUE(owner.WaitFor(enumSyncCallback_DoneCount));
                                           EXPECT_TRUE(manager.Cancel());
                                       });
    EXPECT_EQ(cancelled.outline.back(), enumSyncCallback_SyncOver);
    EXPECT_LT(cancelled.Copied(enumSyncKind_Music), 33u);
    EXPECT_EQ(MusicLastSync(), before);
    // What the history lists as copied is on the phone.
    EXPECT_LE(cancelled.Copied(enumSyncKind_Music), PhoneMusic().size());

    SyncOwner again;
    const SyncOutcome rest = Sync(again);
    // A copy that the cancel overtook may be on the phone unlisted; the
    // next sync then asks about it rather than listing it again.
    EXPECT_LE(rest.Copied(enumSyncKind_Music) + cancelled.Copied(enumSyncKind_Music), 33u);
    EXPECT_EQ(PhoneMusic().size(), 33u);
    EXPECT_GT(MusicLastSync(), before);
}

// The phone goes while its copies run: the sync still ends, and what did
// not reach it is reported as failed, in the history and in the results.
TEST_P(LongMediaSyncTest, APhoneUnpluggedMidSyncReportsTheFailedFiles)
{
    SyncOwner owner;
    owner.onCode = [&](std::int32_t code)
    {
        if (code == enumSyncCallback_TotalCount)
        {
            Unplug();
        }
    };
    const SyncOutcome outcome = Sync(owner);
    EXPECT_EQ(outcome.outline.back(), enumSyncCallback_SyncOver);
    EXPECT_GT(outcome.Failed(), 0u);
    EXPECT_EQ(outcome.Failed(), outcome.failedResults);
    EXPECT_EQ(outcome.Copied(enumSyncKind_Music) + outcome.Failed(), 33u);
    for (const HistoryKindRecord& record : outcome.history)
    {
        EXPECT_EQ(record.lKind, enumSyncKind_Music);
        for (const HistoryEntry& entry : record.entries)
        {
            if (!entry.bSuccess)
            {
                EXPECT_NE(entry.lErrorCode, 0);
                EXPECT_FALSE(entry.strText[2].empty());
            }
        }
    }
}

// A phone file that no sync recorded is the user's to keep or replace: the
// question reaches the owner, whose answer goes back to the album sync engine.
TEST_P(MediaSyncTest, TheOwnerAnswersWhetherToReplaceAPhoneFile)
{
    if (GetParam() == u"MSC:")
    {
        WriteFile(PhoneVolume() / "Music" / "Road" / "one.mp3", "on the phone");
    }
    else
    {
        ASSERT_TRUE(m_phones->AddFolder("phone/Phone/Music/Road"));
        ASSERT_TRUE(m_phones->AddFile("phone/Phone/Music/Road/one.mp3", "on the phone"));
    }
    CreateDeviceMediaMgts();
    ChooseMusicOnly();
    SyncOwner owner;
    owner.answer = 0; // keep it
    const SyncOutcome outcome = Sync(owner);
    EXPECT_EQ(outcome.questions, 1);
    EXPECT_EQ(outcome.Failed(), 0u);
    EXPECT_EQ(outcome.Copied(enumSyncKind_Music), 2u);
    EXPECT_EQ(PhoneMusic(), kAlbums);
    if (GetParam() == u"MSC:")
    {
        EXPECT_EQ(ReadFile(PhoneVolume() / "Music" / "Road" / "one.mp3"), "on the phone");
    }
    else
    {
        EXPECT_EQ(m_phones->Content("phone/Phone/Music/Road/one.mp3").value_or(""), "on the phone");
    }
}

// Beside the songs, an empty one and one of noise where its sound should
// be, as a copy cut short or a damaged disk leaves them.
class DamagedSongsTest : public MediaSyncTest
{
protected:
    void MakeMusic() override
    {
        MediaSyncTest::MakeMusic();
        WriteFile(Music() / "Road" / "empty.mp3", "");
        std::mt19937 noise(77);
        std::string bytes(9000, '\0');
        std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<char>(noise()); });
        WriteFile(Music() / "Road" / "damaged.mp3", bytes);
    }
};

// Neither holds anything the phone could play: neither goes to the phone,
// the history names each as a file not read, and the others are synced.
TEST_P(DamagedSongsTest, AreNotCopiedAndTheHistoryNamesThem)
{
    SyncOwner owner;
    const SyncOutcome outcome = Sync(owner);
    EXPECT_EQ(outcome.Copied(enumSyncKind_Music), 3u);
    EXPECT_EQ(PhoneMusic(), kAlbums);
    std::vector<std::string> failed;
    for (const HistoryKindRecord& record : outcome.history)
    {
        for (const HistoryEntry& entry : record.entries)
        {
            if (!entry.bSuccess)
            {
                EXPECT_EQ(entry.lErrorCode, 0x701C) << U8(entry.strText[2].c_str());
                failed.push_back(stdfs::path(U8(entry.strText[2].c_str())).filename().string());
            }
        }
    }
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, (std::vector<std::string>{"damaged.mp3", "empty.mp3"}));
}

std::string PhoneName(const ::testing::TestParamInfo<std::u16string>& info)
{
    return info.param == u"MSC:" ? "MassStorage" : "Mtp";
}
INSTANTIATE_TEST_SUITE_P(Phones, MediaSyncTest, ::testing::Values(u"MSC:", u"MTP:"), PhoneName);
INSTANTIATE_TEST_SUITE_P(Phones, LongMediaSyncTest, ::testing::Values(u"MSC:", u"MTP:"), PhoneName);
INSTANTIATE_TEST_SUITE_P(Phones, DamagedSongsTest, ::testing::Values(u"MSC:", u"MTP:"), PhoneName);
} // namespace
