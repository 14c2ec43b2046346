// Real conversions on the engine over FFmpeg's libraries, through the
// adapter's exports as the thread manager calls them; every output is read
// back with ffprobe.

#include "lib/transcode/tests/mixqueue_fixture.h"
#include "outside/Sablecode/Sablecode.h"
#include "platform/fs/paths.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace mixqueue::testing
{
namespace
{
class ConversionTest : public MixqueueTest
{
protected:
    void SetUp() override
    {
        MixqueueTest::SetUp();
        RegisterServer(platform::fs::ExecutableFolder() / "Sablecode.so");
        // The session is bound to m_log for its whole life. Tests that run a table of cases make a
        // session and a log of their own for each row, so that the count of final events starts at
        // zero every time.
        m_pSession = CreateSession(nullptr, &CEventLog::Record, m_log.UserData());
        ASSERT_NE(m_pSession, nullptr);
    }
    void TearDown() override { DestroySession(m_pSession); }

    // Runs ffmpeg to build a source file in the media folder. With -v error the tool prints
    // nothing on success, so empty output is the check; -y lets a second call replace the file.
    // EXPECT is used because ASSERT needs a function that returns void.
    std::filesystem::path Make(const std::string& name, const std::string& inputs,
                               const std::string& options)
    {
        const std::filesystem::path file = Media() / name;
        EXPECT_EQ(ToolOutput(corvana::testing::Words("ffmpeg -v error -y " + inputs + " " + options,
                                                     {file.string()})),
                  "");
        return file;
    }
    // The name is fixed, so a second call within a test overwrites the first tone. A 48000 Hz
    // source makes the 44100 Hz checks depend on a real resampling.
    std::filesystem::path Tone(double seconds = 2.0)
    {
        return Make("tone.wav",
                    "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=" +
                        std::to_string(seconds),
                    "-ac 2");
    }
    // An MPEG-4 video at 25 frames a second with an AAC tone; -shortest ends the file with the
    // shorter of the two streams.
    std::filesystem::path Clip(double seconds = 2.0, const std::string& size = "640x480")
    {
        const std::string duration = std::to_string(seconds);
        return Make("clip.mp4",
                    "-f lavfi -i testsrc=s=" + size + ":r=25:d=" + duration +
                        " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + duration,
                    "-c:v mpeg4 -c:a aac -shortest");
    }
    std::filesystem::path Picture(const std::string& name, int width, int height)
    {
        return Make(name,
                    "-f lavfi -i testsrc=s=" + std::to_string(width) + "x" + std::to_string(height),
                    "-frames:v 1");
    }

    // Runs the job to its end: the final event, which must be the only one.
    Event Convert(const TranscodeJob& job, BOOL expected)
    {
        EXPECT_EQ(RunThread(m_pSession, &job), expected);
        const auto finals = m_log.Finals();
        EXPECT_EQ(finals.size(), 1u);
        EXPECT_EQ(m_log.Events().back().code, finals.empty() ? 0 : finals.back().code)
            << "the final event comes last";
        // Without a final event the size check above has failed already, and the zeroed Event
        // makes the caller's comparison of the code fail too.
        return finals.empty() ? Event{} : finals.back();
    }

    // The names in the output folder: the output and nothing half-written.
    std::vector<std::string> OutputNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Output()))
        {
            names.push_back(entry.path().filename().string());
        }
        // The directory is listed in no fixed order, so the names are sorted before tests compare
        // them with a list. Hidden names are listed as well, which lets the comparisons catch
        // leftovers.
        std::sort(names.begin(), names.end());
        return names;
    }

    void* m_pSession = nullptr;
};

// How far an output's duration may stray from its source's: the encoders'
// priming and padding, and a last frame of their own size.
constexpr double kDurationSlack = 0.15;

struct ProbeCheck
{
    const char* stream;
    const char* field;
    const char* value;
};

struct AudioCase
{
    const char* name;
    std::int32_t format;
    const char* output;
    std::int32_t channels, sampleRate, bitRate;
    std::vector<ProbeCheck> checks;
};

TEST_F(ConversionTest, AudioIsConvertedWithinThePhonesLimits)
{
    const std::filesystem::path tone = Tone();
    // The first row meets the cap for stereo at 22050 Hz: 128000 is asked and CapMp3Bitrate gives
    // 96000. Mono at 44100 Hz has no cap, so 64000 stays. The WAVE row asks for 48000 Hz and must
    // still come out at 44100.
    const AudioCase cases[] = {
        {"mp3 capped",
         enumTranscodeTargetFormat_MP3,
         "tone.mp3",
         2,
         22050,
         128000,
         {{"a:0", "codec_name", "mp3"},
          {"a:0", "sample_rate", "22050"},
          {"a:0", "bit_rate", "96000"},
          {"a:0", "channels", "2"}}},
        {"mp3 mono",
         enumTranscodeTargetFormat_MP3,
         "mono.mp3",
         1,
         44100,
         64000,
         {{"a:0", "codec_name", "mp3"}, {"a:0", "bit_rate", "64000"}, {"a:0", "channels", "1"}}},
        {"wave at 44100",
         enumTranscodeTargetFormat_WAVE,
         "tone.wav",
         2,
         48000,
         0,
         {{"a:0", "codec_name", "pcm_s16le"},
          {"a:0", "sample_rate", "44100"},
          {"a:0", "channels", "2"}}},
        {"windows media audio",
         enumTranscodeTargetFormat_WMA,
         "tone.wma",
         2,
         44100,
         64000,
         {{"a:0", "codec_name", "wmav2"}, {"a:0", "sample_rate", "44100"}}},
    };
    for (const AudioCase& c : cases)
    {
        CEventLog log;
        void* session = CreateSession(nullptr, &CEventLog::Record, log.UserData());
        // A row may reuse the source's name, as tone.wav does, because sources and outputs lie in
        // different folders.
        TranscodeJob job = Job(enumTranscodeSourceKind_Audio, c.format, tone, Output(), c.output);
        job.dDuration = 2.0;
        job.lChannels = c.channels;
        job.lSampleRate = c.sampleRate;
        job.lAudioBitRate = c.bitRate;
        EXPECT_EQ(RunThread(session, &job), TRUE) << c.name;
        const auto finals = log.Finals();
        ASSERT_EQ(finals.size(), 1u) << c.name;
        EXPECT_EQ(finals[0].code, TRANSCODE_FINISHED) << c.name;
        // The status is TRANSCODE_STATUS_BASE plus the engine's last state, 12898 + 3, which is
        // also the value of TRANSCODE_FINISHED. The error is the bare base, so the engine's own
        // report was 0.
        EXPECT_EQ(finals[0].report.lStatus, TRANSCODE_FINISHED) << c.name;
        EXPECT_EQ(finals[0].report.lError, TRANSCODE_ERROR_BASE) << c.name;
        for (const ProbeCheck& check : c.checks)
        {
            EXPECT_EQ(Probe(Output() / c.output, check.stream, check.field), check.value)
                << c.name << ": " << check.field;
        }
        EXPECT_NEAR(ProbeDuration(Output() / c.output), 2.0, kDurationSlack) << c.name;
        DestroySession(session);
    }
}

struct VideoCase
{
    const char* name;
    std::int32_t format;
    const char* output;
    std::int32_t width, height, largeFrame, videoBitRate;
    std::vector<ProbeCheck> checks;
};

TEST_F(ConversionTest, VideoIsConvertedToThePhonesSizes)
{
    const std::filesystem::path clip = Clip();
    // The two H.263 rows take the same 640x480 size and differ in the large-frame flag: without it
    // H263FrameSize gives 352x288, with it 704x576. The other rows ask for 320x240 from a 640x480
    // clip, so the engine has to scale the picture down.
    const VideoCase cases[] = {
        {"h263 cif",
         enumTranscodeTargetFormat_H263,
         "clip.3gp",
         640,
         480,
         0,
         256000,
         {{"v:0", "codec_name", "h263"},
          {"v:0", "width", "352"},
          {"v:0", "height", "288"},
          {"a:0", "codec_name", "aac"}}},
        {"h263 4cif",
         enumTranscodeTargetFormat_H263,
         "large.3gp",
         640,
         480,
         1,
         512000,
         {{"v:0", "width", "704"}, {"v:0", "height", "576"}}},
        {"avc baseline",
         enumTranscodeTargetFormat_AVC,
         "clip.mp4",
         320,
         240,
         0,
         300000,
         {{"v:0", "codec_name", "h264"},
          {"v:0", "profile", "Constrained Baseline"},
          {"v:0", "width", "320"},
          {"v:0", "height", "240"},
          {"a:0", "codec_name", "aac"},
          {"a:0", "sample_rate", "44100"}}},
        {"windows media video",
         enumTranscodeTargetFormat_WMV,
         "clip.wmv",
         320,
         240,
         0,
         300000,
         {{"v:0", "codec_name", "wmv2"}, {"v:0", "width", "320"}, {"a:0", "codec_name", "wmav2"}}},
    };
    for (const VideoCase& c : cases)
    {
        CEventLog log;
        void* session = CreateSession(nullptr, &CEventLog::Record, log.UserData());
        TranscodeJob job = Job(enumTranscodeSourceKind_Video, c.format, clip, Output(), c.output);
        job.dDuration = 2.0;
        job.dFrameRate = 25.0;
        job.lWidth = c.width;
        job.lHeight = c.height;
        job.lLargeFrame = c.largeFrame;
        job.lVideoBitRate = c.videoBitRate;
        job.lAudioBitRate = 64000;
        EXPECT_EQ(RunThread(session, &job), TRUE) << c.name;
        const auto finals = log.Finals();
        ASSERT_EQ(finals.size(), 1u) << c.name;
        EXPECT_EQ(finals[0].code, TRANSCODE_FINISHED) << c.name;
        for (const ProbeCheck& check : c.checks)
        {
            EXPECT_EQ(Probe(Output() / c.output, check.stream, check.field), check.value)
                << c.name << ": " << check.field;
        }
        EXPECT_NEAR(ProbeDuration(Output() / c.output), 2.0, kDurationSlack) << c.name;
        // The rate control keeps to the cap over the clip, with the
        // encoder's usual slack.
        const std::string rate = Probe(Output() / c.output, "v:0", "bit_rate");
        // ffprobe prints N/A where the container gives no bit rate for the stream; std::stol would
        // throw on that text or on an empty one.
        if (!rate.empty() && rate != "N/A")
        {
            // For example, 300000 asked allows up to 450000.
            EXPECT_LE(std::stol(rate), c.videoBitRate * 3 / 2) << c.name;
        }
        DestroySession(session);
    }
}

TEST_F(ConversionTest, PicturesAreFittedIntoTheLargestSides)
{
    struct Case
    {
        const char* source;
        int width, height;
        std::int32_t format;
        const char* output;
        const char* codec;
        const char* expectedWidth;
        const char* expectedHeight;
    };
    // 1200x900 is 4:3, so a long side of 1024 gives a short side of 768. The tall picture gets the
    // same limits with the sides swapped, which shows that they apply to the longer and shorter
    // side and not to width and height. The third is inside the limits and changes only its
    // format.
    const Case cases[] = {
        {"wide.jpg", 1200, 900, enumTranscodeTargetFormat_JPEG, "wide.jpg", "mjpeg", "1024", "768"},
        {"tall.png", 900, 1200, enumTranscodeTargetFormat_PNG, "tall.png", "png", "768", "1024"},
        {"small.png", 800, 600, enumTranscodeTargetFormat_BMP, "small.bmp", "bmp", "800", "600"},
    };
    for (const Case& c : cases)
    {
        const std::filesystem::path source = Picture(c.source, c.width, c.height);
        CEventLog log;
        void* session = CreateSession(nullptr, &CEventLog::Record, log.UserData());
        TranscodeJob job =
            Job(enumTranscodeSourceKind_Picture, c.format, source, Output() / "pictures", c.output);
        job.llSourceSize = static_cast<std::int64_t>(std::filesystem::file_size(source));
        job.lMaxLongSide = 1024;
        job.lMaxShortSide = 768;
        EXPECT_EQ(RunThread(session, &job), TRUE) << c.source;
        const auto finals = log.Finals();
        ASSERT_EQ(finals.size(), 1u) << c.source;
        EXPECT_EQ(finals[0].code, TRANSCODE_FINISHED) << c.source;
        const std::filesystem::path output = Output() / "pictures" / c.output;
        EXPECT_EQ(Probe(output, "v:0", "codec_name"), c.codec) << c.source;
        EXPECT_EQ(Probe(output, "v:0", "width"), c.expectedWidth) << c.source;
        EXPECT_EQ(Probe(output, "v:0", "height"), c.expectedHeight) << c.source;
        DestroySession(session);
    }
    // GetSpeed takes no session, so what the conversions measured must still be there after their
    // sessions were destroyed.
    EXPECT_NE(GetSpeed(1 + 4, nullptr), 20971520u) << "the picture speed was measured";
}

TEST_F(ConversionTest, AnUnreadablePictureFailsAndKeepsTheOldOutput)
{
    const std::filesystem::path source = Media() / "broken.jpg";
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the job starts.
    std::ofstream(source) << "not a picture";
    std::ofstream(Output() / "broken.png") << "the old one";
    TranscodeJob job = Job(enumTranscodeSourceKind_Picture, enumTranscodeTargetFormat_PNG, source,
                           Output(), "broken.png");
    const Event end = Convert(job, FALSE);
    EXPECT_EQ(end.code, TRANSCODE_FAILED);
    // The adapter's own code stands alone here; TRANSCODE_ERROR_BASE is added to what the engine
    // reports.
    EXPECT_EQ(end.report.lError, TRANSCODE_E_SOURCE);
    std::ifstream in(Output() / "broken.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old one");
}

TEST_F(ConversionTest, ProgressComesBeforeTheEndWithTheSourcePath)
{
    const std::filesystem::path tone = Tone(20.0);
    TranscodeJob job =
        Job(enumTranscodeSourceKind_Audio, enumTranscodeTargetFormat_MP3, tone, Output(), "t.mp3");
    job.dDuration = 20.0;
    const Event end = Convert(job, TRUE);
    EXPECT_EQ(end.code, TRANSCODE_FINISHED);
    EXPECT_EQ(std::u16string(end.report.wszSourcePath), Wide(tone));
    // Progress reports carry zeros for status and error, without the bases a final report adds.
    // The loop checks the events that came and does not ask for at least one; Convert has already
    // checked that the final one is last.
    for (const Event& event : m_log.Events())
    {
        if (event.code == TRANSCODE_PROGRESS)
        {
            EXPECT_EQ(event.report.lStatus, 0);
            EXPECT_EQ(event.report.lError, 0);
            EXPECT_GE(event.report.lPercent, 0);
            EXPECT_LE(event.report.lPercent, 100);
            EXPECT_EQ(std::u16string(event.report.wszSourcePath), Wide(tone));
        }
    }
    EXPECT_EQ(OutputNames(), std::vector<std::string>{"t.mp3"});
}

TEST_F(ConversionTest, ACancelStopsARunningJobAndKeepsTheOldOutput)
{
    const std::filesystem::path clip = Clip(20.0, "320x240");
    std::ofstream(Output() / "c.mp4") << "the old one";
    TranscodeJob job =
        Job(enumTranscodeSourceKind_Video, enumTranscodeTargetFormat_AVC, clip, Output(), "c.mp4");
    job.dDuration = 20.0;
    job.dFrameRate = 25.0;
    job.lWidth = 320;
    job.lHeight = 240;
    job.lVideoBitRate = 500000;
    // RunThread returns only when the job has ended, so it needs a thread of its own while this
    // one waits and cancels.
    std::thread worker([&] { EXPECT_EQ(RunThread(m_pSession, &job), FALSE); });
    // CTranscodingSession::Cancel does nothing while no item is installed, so the cancel is sent
    // only after a progress event proves that the job runs.
    ASSERT_TRUE(m_log.WaitForCode(TRANSCODE_PROGRESS));
    EXPECT_EQ(CancelSession(m_pSession), TRUE);
    // The log and the folder are read only after the join, when the job has reported its end and
    // RunThread has returned.
    worker.join();
    const auto finals = m_log.Finals();
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0].code, TRANSCODE_ABORTED);
    EXPECT_EQ(finals[0].report.lError, TRANSCODE_E_CANCELLED);
    // One name and the old text: the cancelled output neither replaced the file nor left a partial
    // one beside it, hidden or not.
    EXPECT_EQ(OutputNames(), std::vector<std::string>{"c.mp4"});
    std::ifstream in(Output() / "c.mp4");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old one");
    // The session goes on with the next job.
    TranscodeJob next = Job(enumTranscodeSourceKind_Audio, enumTranscodeTargetFormat_WAVE, clip,
                            Output(), "next.wav");
    // The clip serves as an audio source here: the job takes the sound track of a video file.
    EXPECT_EQ(RunThread(m_pSession, &next), TRUE);
}

// While a conversion runs, its output folder shows the old output and
// nothing else: the new one is written under a hidden name (or none), so a
// crash leaves nothing a reader of the folder takes for a file; what a
// killed conversion left under that name goes with the next conversion to
// the same output.
TEST_F(ConversionTest, AConversionShowsNothingHalfWritten)
{
    const std::filesystem::path tone = Tone(30.0);
    std::ofstream(Output() / "t.mp3") << "the old one";
    // The name a killed conversion to t.mp3 would have left; the last listing below must no longer
    // show it.
    const std::filesystem::path stale = Output() / ".t.mp3.part-0";
    std::ofstream(stale) << "left by a killed conversion";
    TranscodeJob job =
        Job(enumTranscodeSourceKind_Audio, enumTranscodeTargetFormat_MP3, tone, Output(), "t.mp3");
    job.dDuration = 30.0;
    // Only the watcher touches this list until it is joined, so it needs no lock; the flag is
    // shared by both threads and therefore atomic.
    std::vector<std::string> seen;
    std::atomic<bool> running{true};
    std::thread watcher(
        [&]
        {
            while (running)
            {
                for (const std::string& name : OutputNames())
                {
                    // Hidden names are allowed while the job runs. A visible name other than the
                    // output's is noted once, however many passes see it.
                    if (name != "t.mp3" && name.front() != '.' &&
                        std::find(seen.begin(), seen.end(), name) == seen.end())
                    {
                        seen.push_back(name);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    const Event end = Convert(job, TRUE);
    // The flag is cleared only after the conversion ended, so the watcher covers all of it; the
    // join must come before seen is read.
    running = false;
    watcher.join();
    EXPECT_EQ(end.code, TRANSCODE_FINISHED);
    // seen.front() is evaluated only when the check fails, and then the list has an entry.
    EXPECT_TRUE(seen.empty()) << "visible while converting: " << seen.front();
    EXPECT_EQ(OutputNames(), std::vector<std::string>{"t.mp3"});
    EXPECT_NEAR(ProbeDuration(Output() / "t.mp3"), 30.0, kDurationSlack);
}

// A conversion that fails leaves what the target folder held before.
TEST_F(ConversionTest, AFailedConversionKeepsTheOldOutput)
{
    const std::filesystem::path corrupt = Media() / "corrupt.mp3";
    std::ofstream(corrupt) << std::string(4096, '\x5a');
    struct Case
    {
        const char* what;
        std::int32_t kind, format;
        std::filesystem::path source;
        const char* output;
        LONG report;
    };
    // The first source holds one byte value repeated 4096 times and cannot be opened as audio. The
    // second is a tone submitted as a video: it opens, but has no video stream. Each row expects a
    // different engine report.
    const Case cases[] = {
        {"a corrupt audio source", enumTranscodeSourceKind_Audio, enumTranscodeTargetFormat_MP3,
         corrupt, "corrupt.mp3", SABLECODE_E_OPEN_SOURCE},
        {"a video without pictures", enumTranscodeSourceKind_Video, enumTranscodeTargetFormat_AVC,
         Tone(), "tone.mp4", SABLECODE_E_NO_STREAM},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::ofstream(Output() / c.output) << "the old one";
        CEventLog log;
        void* session = CreateSession(nullptr, &CEventLog::Record, log.UserData());
        TranscodeJob job = Job(c.kind, c.format, c.source, Output(), c.output);
        job.dDuration = 2.0;
        job.dFrameRate = 25.0;
        job.lWidth = 320;
        job.lHeight = 240;
        EXPECT_EQ(RunThread(session, &job), FALSE);
        const auto finals = log.Finals();
        ASSERT_EQ(finals.size(), 1u);
        EXPECT_EQ(finals[0].code, TRANSCODE_FAILED);
        // Both fields are sums: the engine's last state on 12898 and its error report on 12908, so
        // a failure's cause can be read back by subtracting the base.
        EXPECT_EQ(finals[0].report.lStatus, TRANSCODE_STATUS_BASE + sablecode::enumJobState_Failed);
        EXPECT_EQ(finals[0].report.lError, TRANSCODE_ERROR_BASE + c.report);
        std::ifstream in(Output() / c.output);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old one");
        DestroySession(session);
    }
    EXPECT_EQ(OutputNames(), (std::vector<std::string>{"corrupt.mp3", "tone.mp4"}));
}

// A timeline the engine cannot render fails the job with the reason; the
// renders themselves are tested through the transfer library's items.
TEST_F(ConversionTest, ATimelineThatCannotBeRenderedFailsWithItsReason)
{
    const std::filesystem::path tone = Tone();
    // Wraps the entries in a timeline element and returns the path, so the table below writes its
    // files while it is being built, before the first job runs.
    const auto write = [&](const std::string& name, const std::string& entries)
    {
        const std::filesystem::path file = Media() / name;
        std::ofstream(file) << "<timeline>" << entries << "</timeline>";
        return file;
    };
    struct Case
    {
        const char* what;
        std::filesystem::path source;
        std::int32_t error;
    };
    // The missing timeline file gives the adapter's own TRANSCODE_E_SOURCE, while a missing clip
    // inside a timeline gives an engine report on the base. The tone lasts 2 seconds, so a clip
    // from 5 to 6 starts behind its end; as it has no picture, the still fails with the missing
    // stream.
    const Case cases[] = {
        {"no timeline", write("other.xml", "<Timeline/>"),
         TRANSCODE_ERROR_BASE + SABLECODE_E_TIMELINE},
        {"a missing timeline file", Media() / "missing.xml", TRANSCODE_E_SOURCE},
        {"a missing source",
         write("gone.xml",
               "<clip source=\"" + (Media() / "gone.wav").string() + "\" in=\"0\" out=\"1\"/>"),
         TRANSCODE_ERROR_BASE + SABLECODE_E_OPEN_SOURCE},
        {"a clip past its source's end",
         write("late.xml", "<clip source=\"" + tone.string() + "\" in=\"5\" out=\"6\"/>"),
         TRANSCODE_ERROR_BASE + SABLECODE_E_TIMELINE},
        {"a picture of a song without one",
         write("still.xml", "<picture source=\"" + tone.string() + "\" duration=\"1\"/>"),
         TRANSCODE_ERROR_BASE + SABLECODE_E_NO_STREAM},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CEventLog log;
        void* session = CreateSession(nullptr, &CEventLog::Record, log.UserData());
        TranscodeJob job = Job(enumTranscodeSourceKind_AudioTimeline, enumTranscodeTargetFormat_MP3,
                               c.source, Output(), "t.mp3");
        EXPECT_EQ(RunThread(session, &job), FALSE);
        const auto finals = log.Finals();
        ASSERT_EQ(finals.size(), 1u);
        EXPECT_EQ(finals[0].code, TRANSCODE_FAILED);
        EXPECT_EQ(finals[0].report.lError, c.error);
        DestroySession(session);
    }
    // All rows wrote to t.mp3, so an empty folder shows that none left a file.
    EXPECT_EQ(OutputNames(), std::vector<std::string>{}) << "no half-rendered file";
}

// AMR narrow band (selector 4) goes into 3GP files, and into MP4 files as
// the ISO format carries it; the encoder takes 8000 Hz mono whatever the
// job asks.
TEST_F(ConversionTest, AmrNarrowBandAudioIsEncodedFor3gpAndMp4)
{
    const std::filesystem::path clip = Clip(2.0, "320x240");
    struct Case
    {
        std::int32_t format;
        const char* output;
        const char* video;
        const char* brand;
    };
    // The codec selector is the same in both rows; the target format decides the video codec and
    // the brand of the file. The brand is only a prefix where it is 3gp, since those brands go on
    // with a release digit, as in 3gp4.
    const Case cases[] = {
        {enumTranscodeTargetFormat_H263, "amr.3gp", "h263", "3gp"},
        {enumTranscodeTargetFormat_AVC, "amr.mp4", "h264", "mp42"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.output);
        CEventLog log;
        void* session = CreateSession(nullptr, &CEventLog::Record, log.UserData());
        TranscodeJob job = Job(enumTranscodeSourceKind_Video, c.format, clip, Output(), c.output);
        job.lAudioCodec = enumTranscodeAudioCodec_AmrNarrow;
        job.dDuration = 2.0;
        job.dFrameRate = 25.0;
        job.lWidth = 320;
        job.lHeight = 240;
        job.lVideoBitRate = 256000;
        job.lAudioBitRate = 12200;
        EXPECT_EQ(RunThread(session, &job), TRUE);
        const auto finals = log.Finals();
        ASSERT_EQ(finals.size(), 1u);
        EXPECT_EQ(finals[0].code, TRANSCODE_FINISHED);
        const std::filesystem::path output = Output() / c.output;
        EXPECT_EQ(Probe(output, "a:0", "codec_name"), "amr_nb");
        EXPECT_EQ(Probe(output, "a:0", "sample_rate"), "8000");
        EXPECT_EQ(Probe(output, "a:0", "channels"), "1");
        EXPECT_EQ(Probe(output, "v:0", "codec_name"), c.video);
        EXPECT_NEAR(ProbeDuration(output), 2.0, kDurationSlack);
        // substr cuts the tool's output to the length of the expected brand, which also drops a
        // line end after it.
        EXPECT_EQ(
            ToolOutput(corvana::testing::Words(
                           "ffprobe -v error -show_entries format_tags=major_brand -of csv=p=0",
                           {output.string()}))
                .substr(0, std::strlen(c.brand)),
            c.brand);
        // Every frame decodes.
        EXPECT_EQ(ToolOutput(corvana::testing::Words("ffmpeg -v error -xerror -i",
                                                     {output.string(), "-f", "null", "-"})),
                  "");
        DestroySession(session);
    }
}

TEST_F(ConversionTest, ASourceOfNoKnownKindFailsWithoutACode)
{
    // Kind 4 names no source, so the job fails with plain zeros in the report, without even the
    // bases. The event code alone tells the failure here.
    TranscodeJob job = Job(enumTranscodeSourceKind_Unconfigured, enumTranscodeTargetFormat_MP3,
                           Tone(), Output(), "x.mp3");
    const Event end = Convert(job, FALSE);
    EXPECT_EQ(end.code, TRANSCODE_FAILED);
    EXPECT_EQ(end.report.lError, 0);
    EXPECT_EQ(end.report.lStatus, 0);
}
} // namespace
} // namespace mixqueue::testing
