// Media for the phone through a transfer session whose root has the
// metadata framework and the transcoder engine registered, as an installed
// suite has: real conversions by the transcoding adapter, the pictures the
// thumbnail library makes for songs, and a cancel while a file converts.
// Files are made with ffmpeg and checked with ffprobe.

#include "lib/transfer/tests/ferrymix_media_fixture.h"

#include <atomic>
#include <thread>

namespace
{
using ferrymix_test::CFerrymixHarness;
using ferrymix_test::Event;
using ferrymix_test::FerrymixMediaTest;
namespace stdfs = std::filesystem;

TEST_F(FerrymixMediaTest, AFileThePhoneCannotPlayArrivesConverted)
{
    const stdfs::path wave =
        Make("Take.wav", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 2");
    const std::int64_t id = AddForPhone(wave);
    ASSERT_NE(id, 0);
    ASSERT_EQ(m_harness.api.Start(m_session), 1);
    ASSERT_TRUE(WaitForEnd(id));
    const auto events = m_harness.Events();
    EXPECT_EQ(CFerrymixHarness::Count(events, TRANSCODE_FINISHED, id), 1u);
    ASSERT_EQ(CFerrymixHarness::Count(events, 0x7101, id), 1u);
    EXPECT_EQ(Probe("-show_entries stream=codec_name,sample_rate,channels,bit_rate",
                    Phone() / "Take.mp3"),
              "mp3,44100,2,128000\n");
    EXPECT_FALSE(stdfs::exists(Phone() / "Take.wav"));
    EXPECT_TRUE(stdfs::exists(wave));
    ExpectTempFolderEmpty();
}

// A song whose tags the service reads gets the thumbnail library's picture
// of its cover: it is kept in the thumbnail cache and written into the
// converted copy that goes to the phone (the converter carries no pictures).
// Without a thumbnail base folder the library makes no manager, and the
// song still goes, without a picture.
TEST_F(FerrymixMediaTest, ASongGoesToThePhoneWithItsThumbnail)
{
    struct Case
    {
        const char* name;
        bool thumbnailBase;
        std::size_t cached;
        const char* picture; // as ffprobe reads the copy on the phone
    };
    for (const Case& c :
         {Case{"with a base folder", true, 1, "mjpeg,200,200\n"}, Case{"without", false, 0, ""}})
    {
        SCOPED_TRACE(c.name);
        TransferSessionInfo info = m_harness.Info();
        if (!c.thumbnailBase)
        {
            std::fill(std::begin(info.wszThumbnailBaseFolder),
                      std::end(info.wszThumbnailBaseFolder), u'\0');
        }
        Open(info);
        stdfs::remove_all(Phone());
        stdfs::remove_all(m_root.Root() / "data" / "ThumbCache");
        const stdfs::path song =
            Make("Song.flac", "-f lavfi -i sine=duration=1 -f lavfi -i testsrc=s=300x300:d=1 "
                              "-frames:v 1 -map 0 -map 1 -c:a flac -c:v mjpeg -disposition:v "
                              "attached_pic");
        const std::int64_t id = AddForPhone(song);
        ASSERT_NE(id, 0);
        ASSERT_EQ(m_harness.api.Start(m_session), 1);
        ASSERT_TRUE(WaitForEnd(id));
        ASSERT_EQ(CFerrymixHarness::Count(m_harness.Events(), 0x7101, id), 1u);
        std::size_t thumbnails = 0;
        std::error_code ec;
        for (const auto& entry :
             stdfs::recursive_directory_iterator(m_root.Root() / "data" / "ThumbCache", ec))
        {
            thumbnails += entry.is_regular_file() ? 1 : 0;
        }
        EXPECT_EQ(thumbnails, c.cached);
        EXPECT_EQ(Probe("-select_streams v -show_entries stream=codec_name,width,height",
                        Phone() / "Song.mp3"),
                  c.picture);
    }
}

TEST_F(FerrymixMediaTest, ACancelWhileAFileConvertsAbortsItAndTheSessionGoesOn)
{
    const stdfs::path wave =
        Make("Long.wav", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=600 -ac 2");
    const std::int64_t id = AddForPhone(wave);
    ASSERT_NE(id, 0);
    std::atomic<bool> cancelled{false};
    std::thread canceller;
    m_harness.onEvent = [&](const Event& e)
    {
        if (e.id == id && e.code == TRANSCODE_PROGRESS && !cancelled.exchange(true))
        {
            canceller = std::thread([this] { m_harness.api.Cancel(m_session); });
        }
    };
    ASSERT_EQ(m_harness.api.Start(m_session), 1);
    const bool ended = m_harness.WaitFor(
        [&](const auto& events)
        {
            return CFerrymixHarness::Count(events, TRANSCODE_ABORTED, id) +
                       CFerrymixHarness::Count(events, TRANSCODE_FINISHED, id) +
                       CFerrymixHarness::Count(events, TRANSCODE_FAILED, id) >
                   0;
        });
    m_harness.onEvent = nullptr;
    if (canceller.joinable())
    {
        canceller.join();
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(cancelled.load());
    const auto events = m_harness.Events();
    EXPECT_EQ(CFerrymixHarness::Count(events, TRANSCODE_ABORTED, id), 1u);
    EXPECT_EQ(CFerrymixHarness::Count(events, TRANSCODE_FINISHED, id), 0u);
    // The session converts the next file as usual.
    const std::int64_t next = AddForPhone(
        Make("Next.wav", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -ac 2"));
    ASSERT_NE(next, 0);
    ASSERT_EQ(m_harness.api.Start(m_session), 1);
    ASSERT_TRUE(WaitForEnd(next));
    EXPECT_EQ(CFerrymixHarness::Count(m_harness.Events(), 0x7101, next), 1u);
    m_harness.api.Destory(m_session);
    m_session = 0;
    EXPECT_EQ(CFerrymixHarness::Count(m_harness.Events(), 0x7101, id), 0u);
    EXPECT_FALSE(stdfs::exists(Phone() / "Long.mp3"));
    EXPECT_TRUE(stdfs::exists(Phone() / "Next.mp3"));
    ExpectTempFolderEmpty();
}
} // namespace
