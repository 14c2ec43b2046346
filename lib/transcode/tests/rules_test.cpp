// The adapter's rules, its estimates and its process-wide speed statistics,
// through the exports where they have one.

#include "lib/transcode/BaseItem.h"
#include "lib/transcode/TranscodeRules.h"
#include "lib/transcode/tests/mixqueue_fixture.h"
#include "platform/fs/known_folders.h"
#include "platform/logging/ledgerline_client.h"

namespace mixqueue::testing
{
namespace
{
TEST(TranscodeRulesTest, H263FramesArePictureFormatsPhonesPlay)
{
    struct Case
    {
        std::int32_t width, height;
        bool large;
        FrameSize expected;
    };
    // The larger of the formats needs the flag: 640x480 gives 704x576 with it and 352x288 without.
    // A portrait 144x176 still gets the landscape 176x144. 200x100 is wider than 176 but has 20000
    // pixels against 25344, and lands on 128x96 even with the flag.
    const Case cases[] = {
        {640, 480, true, {704, 576}},  {640, 480, false, {352, 288}}, {320, 240, false, {352, 288}},
        {176, 144, false, {176, 144}}, {160, 120, false, {128, 96}},  {144, 176, false, {176, 144}},
        {200, 100, true, {128, 96}},
    };
    for (const Case& c : cases)
    {
        const FrameSize size = H263FrameSize(c.width, c.height, c.large);
        EXPECT_EQ(size.width, c.expected.width) << c.width << "x" << c.height;
        EXPECT_EQ(size.height, c.expected.height) << c.width << "x" << c.height;
    }
}

TEST(TranscodeRulesTest, FrameRatesAreClampedToWhatPhonesPlay)
{
    // Both ends move: 8 is raised to 10 and 60 lowered to 29.97. 29.0 is raised to 29.97 as well,
    // while 25 stays, so the upper step begins somewhere between those two.
    const std::pair<double, double> cases[] = {{29.5, 29.97}, {29.0, 29.97}, {60.0, 29.97},
                                               {8.0, 10.0},   {10.0, 10.0},  {25.0, 25.0}};
    for (const auto& [rate, expected] : cases)
    {
        EXPECT_DOUBLE_EQ(ClampFrameRate(rate), expected) << rate;
    }
}

TEST(TranscodeRulesTest, Mp3BitRatesAreCappedAtLowSampleRates)
{
    struct Case
    {
        std::int32_t bitRate, channels, sampleRate, expected;
    };
    // The cap depends on rate and channels: stereo at 22050 Hz comes down from 128000 to 96000,
    // mono at 8000 Hz to 8000. A request under the cap is kept, as 32000 at 16000 Hz, and 44100 Hz
    // leaves 128000 alone.
    const Case cases[] = {
        {128000, 2, 22050, 96000}, {128000, 1, 44100, 128000}, {128000, 1, 8000, 8000},
        {128000, 1, 11025, 24000}, {32000, 2, 16000, 32000},   {128000, 2, 44100, 128000},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CapMp3Bitrate(c.bitRate, c.channels, c.sampleRate), c.expected)
            << c.channels << " ch " << c.sampleRate << " Hz";
    }
}

TEST(TranscodeRulesTest, PicturesAreFittedKeepingTheirProportions)
{
    struct Case
    {
        std::int32_t width, height, maxLong, maxShort;
        bool resize;
        FrameSize expected;
    };
    // The limits turn with the picture, so 3000x4000 fits 768x1024. The tighter side decides:
    // 2000x1000 is bound by its long side and gives 1024x512, 1000x1000 by the short limit and
    // gives 768x768. 1001x500 in 640x480 comes to a height of 319.7, expected as 320. A picture
    // already inside the limits is not enlarged.
    const Case cases[] = {
        {4000, 3000, 1024, 768, true, {1024, 768}}, {3000, 4000, 1024, 768, true, {768, 1024}},
        {800, 600, 1024, 768, false, {800, 600}},   {1001, 500, 640, 480, true, {640, 320}},
        {2000, 1000, 1024, 768, true, {1024, 512}}, {1000, 1000, 1024, 768, true, {768, 768}},
    };
    for (const Case& c : cases)
    {
        const PictureFit fit = FitPictureSize(c.width, c.height, c.maxLong, c.maxShort);
        EXPECT_EQ(fit.resize, c.resize) << c.width << "x" << c.height;
        EXPECT_EQ(fit.size.width, c.expected.width) << c.width << "x" << c.height;
        EXPECT_EQ(fit.size.height, c.expected.height) << c.width << "x" << c.height;
    }
}

TEST(TranscodeRulesTest, AudioCodecSelectors)
{
    // Name and profile are compared as one string, so a codec without a profile ends in a slash.
    // The unknown selector 9 falls back to the choice of selector 1.
    const std::pair<std::int32_t, std::u16string_view> cases[] = {
        {1, u"aac/lc"}, {2, u"aac/he"}, {3, u"wma/"}, {4, u"amr/nb"}, {5, u"mp3/"}, {9, u"aac/lc"}};
    for (const auto& [selector, expected] : cases)
    {
        const AudioCodecChoice codec = SelectAudioCodec(selector);
        EXPECT_EQ(std::u16string(codec.name) + u"/" + codec.profile, expected) << selector;
    }
}

TEST(TranscodeRulesTest, AdjustedBitRatesByTargetFormat)
{
    struct Case
    {
        std::int32_t format;
        BOOL result;
        std::int32_t audio, video;
    };
    // Audio-only formats report a video rate of 0. MP3 alone lowers the audio rate here, from
    // 96000 to 56000, because the job is mono at 22050 Hz. JPEG and the unassigned format 3 are
    // refused.
    const Case cases[] = {
        {enumTranscodeTargetFormat_AVC, TRUE, 96000, 400000},
        {enumTranscodeTargetFormat_WMV, TRUE, 96000, 400000},
        {enumTranscodeTargetFormat_H263, TRUE, 96000, 400000},
        {enumTranscodeTargetFormat_MP3, TRUE, 56000, 0},
        {enumTranscodeTargetFormat_WMA, TRUE, 96000, 0},
        {enumTranscodeTargetFormat_WAVE, TRUE, 96000, 0},
        {enumTranscodeTargetFormat_JPEG, FALSE, 0, 0},
        {3, FALSE, 0, 0},
    };
    for (const Case& c : cases)
    {
        TranscodeJob job{};
        job.lTargetFormat = c.format;
        job.lAudioBitRate = 96000;
        job.lVideoBitRate = 400000;
        job.lChannels = 1;
        job.lSampleRate = 22050;
        // Starting at -1 shows that a refused format still writes zeros to both outputs.
        std::int32_t audio = -1;
        std::int32_t video = -1;
        EXPECT_EQ(GetAdjustedBitrate(&job, &audio, &video), c.result) << c.format;
        EXPECT_EQ(audio, c.audio) << c.format;
        EXPECT_EQ(video, c.video) << c.format;
        // Both outputs are optional; leaving them out must not change the result.
        EXPECT_EQ(GetAdjustedBitrate(&job, nullptr, nullptr), c.result) << c.format;
    }
    // Without a job nothing is written at all, unlike the refused formats above, so the -1 has to
    // survive.
    std::int32_t untouched = -1;
    EXPECT_FALSE(GetAdjustedBitrate(nullptr, &untouched, &untouched));
    EXPECT_EQ(untouched, -1);
}

// Makes no session in SetUp: which session comes first and which goes last is what these tests are
// about, so each creates its own.
class SpeedTest : public MixqueueTest
{
protected:
    std::filesystem::path Data() const { return m_root.Root() / "data"; }
    std::filesystem::path SpeedFile() const { return Data() / "Media" / "MultiMedia.ini"; }

    void WriteSpeeds(const std::filesystem::path& file, const std::string& lines)
    {
        // An output stream makes no folders; without this the write would fail unnoticed and the
        // session would find no file.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "[Transcoding]\n" << lines;
    }

    std::string Read(const std::filesystem::path& file)
    {
        // A missing file reads as an empty string, so a failed search in it also covers a file
        // that was never written.
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    void* Create(const std::filesystem::path& folder)
    {
        const std::u16string text = Wide(folder);
        return CreateSession(text.c_str(), &CEventLog::Record, m_log.UserData());
    }
};

TEST_F(SpeedTest, ConfiguredSpeedsBeforeAnySession)
{
    // Selector 1 is audio and 2 is video; the other values used in these tests, 0 included, read
    // the picture speed. 20971520 is 20 times 1048576.
    EXPECT_EQ(GetSpeed(1, nullptr), 60000u);
    EXPECT_EQ(GetSpeed(2, nullptr), 2000u);
    EXPECT_EQ(GetSpeed(7, nullptr), 20971520u);
    EXPECT_EQ(GetSpeed(0, nullptr), 20971520u);
}

TEST_F(SpeedTest, TheFirstSessionReadsTheSpeedFileAndTheLastWritesItBack)
{
    WriteSpeeds(SpeedFile(), "Audio=90000\nVideo=3000\n");
    void* first = Create(Data());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetSpeed(1, nullptr), 90000u);
    EXPECT_EQ(GetSpeed(2, nullptr), 3000u);
    // The file has no Image entry, so the configured speed stays.
    EXPECT_EQ(GetSpeed(3, nullptr), 20971520u);

    // Only the first session reads, only the last one writes.
    WriteSpeeds(SpeedFile(), "Audio=1\n");
    // If this session read the file again, whatever folder it names, the audio speed would no
    // longer be 90000.
    void* second = Create(m_root.Root() / "elsewhere");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetSpeed(1, nullptr), 90000u);
    // Half of 30 seconds in 1000 ms is 15000 ms of audio per second. The first measurement is
    // averaged with 0, not with the 90000 from the file: (0 + 15000) / 2 = 7500.
    UpdateSpeedStatistics(enumTranscodeSourceKind_Audio, 0, 30.0, 0.5, 1000);
    EXPECT_EQ(GetSpeed(1, nullptr), 7500u);
    DestroySession(first);
    // The text is still the one this test wrote, so destroying a session while another lives
    // leaves the file alone.
    EXPECT_EQ(Read(SpeedFile()), "[Transcoding]\nAudio=1\n");
    DestroySession(second);
    // The write goes to the first session's folder, though the last session named another. It
    // holds all three speeds, also the video speed nobody measured and the picture speed that the
    // file lacked.
    const std::string written = Read(SpeedFile());
    EXPECT_NE(written.find("Audio=7500"), std::string::npos) << written;
    EXPECT_NE(written.find("Video=3000"), std::string::npos) << written;
    EXPECT_NE(written.find("Image=20971520"), std::string::npos) << written;
}

TEST_F(SpeedTest, WithoutADataFolderTheFileLiesInTheLocalApplicationData)
{
    const auto local = platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData);
    ASSERT_TRUE(local);
    const auto file = *local / "Corvana" / "Corvana Tessaly" / "Media" / "MultiMedia.ini";
    WriteSpeeds(file, "Image=1234\n");
    // A null folder is allowed; only the callback is required, as the failed creates further down
    // show.
    void* session = CreateSession(nullptr, &CEventLog::Record, m_log.UserData());
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(GetSpeed(9, nullptr), 1234u);
    DestroySession(session);
}

// The library stays loaded for the process: a later first session without
// a data folder reads the local application data's file, not the data
// folder of the sessions before it.
TEST_F(SpeedTest, ALaterFirstSessionKeepsNoEarlierDataFolder)
{
    // The two files hold different numbers, so the speed read back tells which file was used.
    WriteSpeeds(SpeedFile(), "Image=4321\n");
    void* named = Create(Data());
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(GetSpeed(9, nullptr), 4321u);
    DestroySession(named);
    const auto local = platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData);
    ASSERT_TRUE(local);
    WriteSpeeds(*local / "Corvana" / "Corvana Tessaly" / "Media" / "MultiMedia.ini",
                "Image=1234\n");
    void* unnamed = CreateSession(nullptr, &CEventLog::Record, m_log.UserData());
    ASSERT_NE(unnamed, nullptr);
    // The 4321 of the session before must not survive in memory either: the count fell to zero, so
    // this session reads anew.
    EXPECT_EQ(GetSpeed(9, nullptr), 1234u);
    DestroySession(unnamed);
}

TEST_F(SpeedTest, AFailedCreateCountsNoSession)
{
    WriteSpeeds(SpeedFile(), "Audio=90000\n");
    const std::u16string data = Wide(Data());
    // Both calls lack a callback. The second does name a valid folder, which must not be
    // remembered or read.
    EXPECT_EQ(CreateSession(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(CreateSession(data.c_str(), nullptr, 0), nullptr);
    // The first session that exists names the data folder and reads there.
    void* session = Create(Data());
    ASSERT_NE(session, nullptr);
    // Had a failed create been counted, this session would be the second or third, would skip the
    // file and leave the configured 60000.
    EXPECT_EQ(GetSpeed(1, nullptr), 90000u);
    // 10 seconds in 1000 ms is 10000, averaged with 0 to 5000. The file gets it only if the count
    // reaches zero, so a leaked count would show here as well.
    UpdateSpeedStatistics(enumTranscodeSourceKind_Video, 0, 10.0, 1.0, 1000);
    // ...and the last one to go writes it back.
    DestroySession(session);
    EXPECT_NE(Read(SpeedFile()).find("Video=5000"), std::string::npos) << Read(SpeedFile());
}

TEST_F(SpeedTest, MeasurementsAreAveragedAndBadOnesIgnored)
{
    // 1000000 bytes in 100 ms are 10000000 per second. The first average is (0 + 10000000) / 2 =
    // 5000000; the second equal measurement gives (5000000 + 10000000) / 2 = 7500000. Pictures and
    // picture timelines feed the same average.
    UpdateSpeedStatistics(enumTranscodeSourceKind_Picture, 1000000, 0.0, 1.0, 100);
    EXPECT_EQ(GetSpeed(5, nullptr), 5000000u);
    UpdateSpeedStatistics(enumTranscodeSourceKind_PictureTimeline, 1000000, 0.0, 1.0, 100);
    EXPECT_EQ(GetSpeed(5, nullptr), 7500000u);
    // No time spent, an unknown kind, too little progress or no duration.
    UpdateSpeedStatistics(enumTranscodeSourceKind_Audio, 0, 30.0, 0.5, 0);
    UpdateSpeedStatistics(8, 0, 30.0, 0.5, 1000);
    UpdateSpeedStatistics(enumTranscodeSourceKind_Audio, 0, 30.0, 0.02, 1000);
    UpdateSpeedStatistics(enumTranscodeSourceKind_AudioTimeline, 0, 0.0, 0.5, 1000);
    EXPECT_EQ(GetSpeed(1, nullptr), 60000u);
    // An unconfigured source counts as audio. The result of 7500 is that of a first measurement,
    // so none of the four ignored calls has left a trace in the average.
    UpdateSpeedStatistics(enumTranscodeSourceKind_Unconfigured, 0, 30.0, 0.5, 1000);
    EXPECT_EQ(GetSpeed(1, nullptr), 7500u);
    // A huge measurement stays a positive number in the speed file.
    UpdateSpeedStatistics(enumTranscodeSourceKind_Picture, 1ll << 50, 0.0, 1.0, 1);
    EXPECT_EQ(GetSpeed(5, nullptr), 0x7FFFFFFFu);
}

// Keeps one session open around each test, which also holds the session count above zero while a
// test creates and destroys others.
class SessionTest : public MixqueueTest
{
protected:
    void SetUp() override
    {
        // The reset has to come before the session, or it would wipe the count that the session
        // has just raised.
        MixqueueTest::SetUp();
        m_pSession = CreateSession(nullptr, &CEventLog::Record, m_log.UserData());
        ASSERT_NE(m_pSession, nullptr);
    }
    void TearDown() override
    {
        // Runs even when SetUp failed or a test has already destroyed its session, so the handle
        // can be null here.
        DestroySession(m_pSession);
        // The query is process-wide; left in place it would decide the validation of later tests.
        SetFreeSpaceQueryForTests(nullptr);
    }

    void* m_pSession = nullptr;
};

TEST_F(SessionTest, JobsWithoutAConversionRaiseNothing)
{
    // Kind 2 is valid but the formats 3 and 15 have no conversion. Such a job returns FALSE
    // without a callback, in contrast to a job with a conversion and bad fields, which reports a
    // failure.
    TranscodeJob job = Job(2, 3, Media() / "a.mp3", Output(), "a.x");
    EXPECT_EQ(RunThread(m_pSession, &job), FALSE);
    job.lTargetFormat = 15;
    EXPECT_EQ(RunThread(m_pSession, &job), FALSE);
    EXPECT_EQ(RunThread(m_pSession, nullptr), FALSE);
    EXPECT_EQ(RunThread(nullptr, &job), FALSE);
    EXPECT_TRUE(m_log.Events().empty());
    // A cancel with nothing running changes nothing for later jobs.
    EXPECT_EQ(CancelSession(m_pSession), TRUE);
    EXPECT_EQ(CancelSession(nullptr), FALSE);
}

// A handle of a session that was destroyed, or one that was never given
// out, finds nothing: no job runs on it, no cancel reaches anything, and
// destroying it again counts no session down.
TEST_F(SessionTest, StaleAndForeignHandlesAreRefused)
{
    // A session and a log of its own, so that after it is gone only the fixture's session is
    // counted.
    CEventLog log;
    void* gone = CreateSession(nullptr, &CEventLog::Record, log.UserData());
    ASSERT_NE(gone, nullptr);
    DestroySession(gone);
    int notASession = 0;
    TranscodeJob job = Job(enumTranscodeSourceKind_Audio, enumTranscodeTargetFormat_MP3,
                           Media() / "a.wav", Output(), "a.mp3");
    // One handle was real once, the other is the address of a local variable. Each must be
    // recognised without reading what it points to as a session.
    for (void* handle : {gone, static_cast<void*>(&notASession)})
    {
        EXPECT_EQ(RunThread(handle, &job), FALSE);
        EXPECT_EQ(CancelSession(handle), FALSE);
        DestroySession(handle);
    }
    EXPECT_TRUE(log.Events().empty());
    // The count stands at one here. A single wrong step down in the loop would have made it zero
    // and written the speed file, so the file's absence proves that neither handle was counted.
    const auto speeds = SpeedFilePath();
    ASSERT_TRUE(speeds.has_value());
    EXPECT_FALSE(std::filesystem::exists(*speeds)) << "the fixture's session is still counted";
}

TEST_F(SessionTest, InvalidJobsFailValidation)
{
    struct Case
    {
        const char* what;
        void (*spoil)(TranscodeJob&);
    };
    // Each entry spoils one field of a job that is otherwise complete, so the failure can only
    // come from that field.
    const Case cases[] = {
        {"no source", [](TranscodeJob& job) { job.wszSourcePath[0] = 0; }},
        {"no folder", [](TranscodeJob& job) { job.wszTargetFolder[0] = 0; }},
        {"no name", [](TranscodeJob& job) { job.wszTargetFileName[0] = 0; }},
        {"source kind 8", [](TranscodeJob& job) { job.lSourceKind = 8; }},
    };
    for (const Case& c : cases)
    {
        // A fresh log and session for each case keep the count of final events at exactly one.
        CEventLog log;
        void* session = CreateSession(nullptr, &CEventLog::Record, log.UserData());
        TranscodeJob job =
            Job(2, enumTranscodeTargetFormat_MP3, Media() / "a.wav", Output(), "a.mp3");
        c.spoil(job);
        EXPECT_EQ(RunThread(session, &job), FALSE) << c.what;
        const auto finals = log.Finals();
        ASSERT_EQ(finals.size(), 1u) << c.what;
        EXPECT_EQ(finals[0].code, TRANSCODE_FAILED) << c.what;
        // The source file is never written, so a failure alone would prove little; the argument
        // error shows that the job's fields were refused.
        EXPECT_EQ(finals[0].report.lError, TRANSCODE_E_ARGUMENT) << c.what;
        EXPECT_EQ(finals[0].report.lStatus, 0) << c.what;
        DestroySession(session);
    }
}

TEST_F(SessionTest, ADriveWithoutRoomOrWhoseRoomCannotBeReadFailsValidation)
{
    struct Case
    {
        const char* what;
        FreeSpaceQuery query;
    };
    // Exactly 50 MiB, 52428800 bytes, is already too little: the free space has to be greater. An
    // unreadable drive is treated like a full one and gives the same error.
    const Case cases[] = {
        {"unreadable", [](const std::u16string&) { return std::optional<std::uint64_t>(); }},
        {"at the limit",
         [](const std::u16string&) { return std::optional<std::uint64_t>(50ull << 20); }},
    };
    for (const Case& c : cases)
    {
        // Replaces the query for the whole process until TearDown removes it. It has to be set
        // before RunThread, which does the validation.
        SetFreeSpaceQueryForTests(c.query);
        CEventLog log;
        void* session = CreateSession(nullptr, &CEventLog::Record, log.UserData());
        TranscodeJob job =
            Job(2, enumTranscodeTargetFormat_WAVE, Media() / "a.mp3", Output(), "a.wav");
        EXPECT_EQ(RunThread(session, &job), FALSE) << c.what;
        const auto finals = log.Finals();
        ASSERT_EQ(finals.size(), 1u) << c.what;
        EXPECT_EQ(finals[0].code, TRANSCODE_FAILED) << c.what;
        EXPECT_EQ(finals[0].report.lError, TRANSCODE_E_DISK_SPACE) << c.what;
        // The report names the source even though the job never got past validation.
        EXPECT_EQ(std::u16string(finals[0].report.wszSourcePath), Wide(Media() / "a.mp3"));
        DestroySession(session);
    }
}
TEST_F(SessionTest, SessionsAndItemsLogTheirCourse)
{
    const std::filesystem::path file = m_root.Root() / "logs" / "Mixqueue.log";
    std::ofstream(m_root.ProgramFolder() / "Ledgerline.ini")
        << "[Global]\nState=on\nOutput=File\n[File]\nPath=" << file.string()
        << "\n[Module]\nMixqueue=Debug\n";
    // The fixture's session bound the logger before this test's settings.
    DestroySession(m_pSession);
    // Closing drops the logger's binding, so the next session reads the settings just written. The
    // fixture's first session therefore leaves no line in this file.
    Ledgerline::CloseLogging();
    // Fails for want of a callback and leaves the first of the expected lines.
    EXPECT_EQ(CreateSession(nullptr, nullptr, 0), nullptr);
    m_pSession = CreateSession(nullptr, &CEventLog::Record, m_log.UserData());
    ASSERT_NE(m_pSession, nullptr);
    // The empty name fails validation, so the job logs its start and its initialisation without
    // needing a real source file.
    TranscodeJob job = Job(2, enumTranscodeTargetFormat_MP3, Media() / "a.wav", Output(), "");
    // Only the lines the job's course leaves in the log matter here.
    static_cast<void>(RunThread(m_pSession, &job));
    DestroySession(m_pSession);
    // Cleared because TearDown would otherwise pass on a handle that is already destroyed.
    m_pSession = nullptr;
    // Closed before reading, so that the file is complete.
    Ledgerline::CloseLogging();

    std::ifstream in(file, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    // The log holds two bytes per character, so it is read as raw bytes and copied into 16-bit
    // units; an odd last byte would be left out.
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    const std::u16string source = Wide(Media() / "a.wav");
    const std::u16string expected[] = {
        u"CreateSession CTranscodingSession::Init failed!",
        u"CreateSession successfully",
        u"Start, " + source,
        u"Init, " + source,
        u"DestroySession",
    };
    std::size_t at = 0;
    for (const std::u16string& line : expected)
    {
        const std::size_t found = text.find(line, at);
        EXPECT_NE(found, std::u16string::npos) << platform::base::Utf16ToUtf8(line);
        // The next search starts behind this hit, which makes the order of the lines part of the
        // test. After a miss the position stays, so the remaining lines are still checked.
        at = found == std::u16string::npos ? at : found + line.size();
    }
    // The failed create says so and nothing else.
    EXPECT_EQ(text.find(u"CreateSession successfully"), text.rfind(u"CreateSession successfully"));
}
} // namespace
} // namespace mixqueue::testing
