// Timelines rendered by the transfer library's items with the real engine:
// into a picture, a song and a video moved into their folder, and into a
// ringtone copied onto the simulated phone. The timelines are made here from
// lavfi sources; every result is read back with ffprobe.

#include "lib/albumsync/tests/device_phone.h"
#include "lib/transfer/tests/ferrymix_media_fixture.h"
#include "outside/Shuttlebay/ShuttlebayRecords.h"

#include <fstream>

namespace
{
using ferrymix_test::CFerrymixHarness;
using ferrymix_test::Event;
namespace stdfs = std::filesystem;

// How far a render's duration may stray from its timeline's: the encoders'
// priming and padding, and a last frame of their own size.
constexpr double kDurationSlack = 0.15;

// The final event of a timeline item whose render is in place.
constexpr std::int32_t kMoved = 0xFFF1;

class FerrymixRenderTest : public ferrymix_test::FerrymixMediaTest
{
protected:
    // The limits and defaults of a phone's profile.
    static TransferSessionInfo PhoneProfile(TransferSessionInfo info)
    {
        info.ResolutionWidth = 320;
        info.ResolutionHeight = 240;
        info.MaxSupportFPS = 30;
        info.FPS = 15;
        info.MaxSupportBitRate = 1000000;
        info.VideoBitRate = 300000;
        info.MaxSupportAudioBitRate = 320000;
        info.MaxSupportAudioSampleRate = 48000;
        return info;
    }

    void SetUp() override
    {
        FerrymixMediaTest::SetUp();
        Open(PhoneProfile(m_harness.Info()));
        stdfs::create_directories(Work());
    }

    stdfs::path Work() const { return m_root.Root() / "work"; }

    // A timeline file in the work folder, as the program writes one.
    stdfs::path Timeline(const std::string& name, const std::string& entries) const
    {
        const stdfs::path file = Work() / name;
        std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<timeline>\n"
                            << entries << "</timeline>\n";
        return file;
    }
    static std::string Clip(const stdfs::path& source, double in, double out)
    {
        return "  <clip source=\"" + source.string() + "\" in=\"" + std::to_string(in) +
               "\" out=\"" + std::to_string(out) + "\"/>\n";
    }
    static std::string Picture(const stdfs::path& source, double duration)
    {
        return "  <picture source=\"" + source.string() + "\" duration=\"" +
               std::to_string(duration) + "\"/>\n";
    }

    static double Duration(const stdfs::path& file)
    {
        const std::string text = Probe("-show_entries format=duration", file);
        return text.empty() || text.front() == '<' ? -1.0 : std::stod(text);
    }

    // Waits for the item's last event: on the phone, moved into place, or a
    // render that failed.
    bool WaitForItem(std::int64_t id)
    {
        return m_harness.WaitFor(
            [&](const std::vector<Event>& events)
            {
                for (std::int32_t code :
                     {0x7101, 0x7102, kMoved, PCTRANSFER_FAILED, TRANSCODE_FAILED})
                {
                    if (CFerrymixHarness::Count(events, code, id) > 0)
                    {
                        return true;
                    }
                }
                return false;
            });
    }
};

TEST_F(FerrymixRenderTest, TimelinesRenderIntoAPictureASongAndAVideo)
{
    const stdfs::path film =
        Make("Beach.mp4", "-f lavfi -i testsrc=s=160x120:r=10:d=2 -f lavfi -i "
                          "sine=frequency=440:duration=2 -c:v libx264 -c:a aac -shortest");
    const stdfs::path waves = Make("Waves.wav", "-f lavfi -i sine=frequency=660:duration=3");
    const stdfs::path wide = Make("Sunset.png", "-f lavfi -i testsrc=s=640x480 -frames:v 1");
    const stdfs::path tall = Make("Lighthouse.png", "-f lavfi -i testsrc=s=100x200 -frames:v 1");
    const stdfs::path song = Make("Summer.mp3", "-f lavfi -i sine=duration=1 -metadata "
                                                "artist=Anna -metadata title=Summer");
    const std::string entries =
        Clip(film, 0.5, 1.5) + Picture(tall, 1.0) + Clip(waves, 1.0, 2.5); // 3.5 s
    struct Case
    {
        std::int32_t kind;
        const char* timeline;
        std::string entries;
        stdfs::path original;
        const char* output;
        // ffprobe's words on the video and audio streams; empty: none
        const char* video;
        const char* audio;
        double duration; // -1: a still
    };
    const Case cases[] = {
        // The first picture the timeline shows, fitted into the profile's box.
        {5, "Beach day.xml", Picture(wide, 2.0) + Clip(film, 0.0, 1.0), wide, "Beach day.jpg",
         "mjpeg,320,240\n", "", -1.0},
        // The original's streams say what the render is like: mono here.
        {6, "Beach song.xml", entries, song, "Beach song.mp3", "", "mp3,44100,1\n", 3.5},
        // The frame of the original's video; the portrait picture padded into it.
        {7, "Beach film.xml", entries, film, "Beach film.mp4", "h264,160,120\n", "aac,44100,1\n",
         3.5},
    };
    const stdfs::path edits = m_root.Root() / "Edits";
    stdfs::create_directories(edits);
    std::vector<std::int64_t> ids;
    for (const Case& c : cases)
    {
        TransferItemDesc desc =
            CFerrymixHarness::Desc(c.kind, Timeline(c.timeline, c.entries), edits);
        ferrymix_test::Put(desc.wszOriginalPath, c.original);
        ids.push_back(m_harness.api.AddTransferItem(m_session, &desc, 0, nullptr));
        ASSERT_NE(ids.back(), 0) << c.timeline;
    }
    ASSERT_EQ(m_harness.api.Start(m_session), 1);
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.output);
        ASSERT_TRUE(WaitForItem(ids[i]));
        EXPECT_EQ(CFerrymixHarness::Count(m_harness.Events(), kMoved, ids[i]), 1u);
        const stdfs::path output = edits / c.output;
        EXPECT_EQ(Probe("-select_streams v -show_entries stream=codec_name,width,height", output),
                  c.video);
        EXPECT_EQ(
            Probe("-select_streams a -show_entries stream=codec_name,sample_rate,channels", output),
            c.audio);
        if (c.duration > 0)
        {
            EXPECT_NEAR(Duration(output), c.duration, kDurationSlack);
        }
        EXPECT_FALSE(stdfs::exists(Work() / c.timeline)) << "the timeline goes when it is done";
    }
    EXPECT_EQ(Probe("-show_entries format_tags=artist", edits / "Beach song.mp3"), "Anna\n")
        << "the song has its original's tags";
    EXPECT_TRUE(stdfs::is_empty(Work())) << "nothing is left beside the timelines";
}

// A clip of a song as a ringtone: rendered in the session's temporary
// folder and copied into the phone's ringtone folder through the device
// facade, as the phone's owner finds it there.
TEST_F(FerrymixRenderTest, ARingtoneClipIsRenderedOntoThePhone)
{
    tidewell_test::CDevicePhone phone;
    ASSERT_EQ(phone.Open(tidewell_test::PhoneKind::MassStorage, m_root.Root() / "devices"), "");
    TransferSessionInfo info = PhoneProfile(m_harness.Info());
    info.llDeviceParameter = reinterpret_cast<std::intptr_t>(phone.Device());
    ferrymix_test::Put(info.wszDevicePath, platform::fs::ExecutableFolder() / "Portprobe.so");
    Open(info);
    const stdfs::path song =
        Make("Ça plane pour moi.mp3", "-f lavfi -i sine=duration=4 -metadata artist=Plastic");
    TransferItemDesc desc =
        CFerrymixHarness::Desc(8, Timeline("Ça plane.xml", Clip(song, 1.0, 3.0)), u"");
    const std::u16string ringtones = phone.WorkDrive() + u"Music\\Ringtones";
    std::copy(ringtones.begin(), ringtones.end(), desc.wszDesPath);
    ferrymix_test::Put(desc.wszOriginalPath, song);
    const std::int64_t id = m_harness.api.AddTransferItem(m_session, &desc, 0, nullptr);
    ASSERT_NE(id, 0);
    ASSERT_EQ(m_harness.api.Start(m_session), 1);
    ASSERT_TRUE(WaitForItem(id));
    const auto events = m_harness.Events();
    EXPECT_EQ(CFerrymixHarness::Count(events, TRANSCODE_FINISHED, id), 1u);
    ASSERT_EQ(CFerrymixHarness::Count(events, 0x7101, id), 1u);
    const stdfs::path ringtone = phone.MusicFolder() / "Ringtones" / "Ça plane.mp3";
    EXPECT_EQ(Probe("-show_entries stream=codec_name", ringtone), "mp3\n");
    EXPECT_NEAR(Duration(ringtone), 2.0, kDurationSlack);
    EXPECT_EQ(Probe("-show_entries format_tags=artist", ringtone), "Plastic\n");
    EXPECT_FALSE(stdfs::exists(Work() / "Ça plane.xml"));
    ExpectTempFolderEmpty();
}
} // namespace
