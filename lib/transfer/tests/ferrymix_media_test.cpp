// Media for the phone through a transfer session whose root has the
// metadata framework and the transcoder engine registered, as an installed
// suite has: the pictures the thumbnail library makes for songs.
// Files are made with ffmpeg and checked with ffprobe.

#include "lib/transcode/TranscodeRecords.h"
#include "lib/transfer/tests/ferrymix_harness.h"
#include "testing/scoped_root.h"

#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

namespace
{
using ferrymix_test::CFerrymixHarness;
using ferrymix_test::Event;
namespace stdfs = std::filesystem;

std::string Quoted(const stdfs::path& path)
{
    std::string text = "'";
    for (char c : path.string())
    {
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return text + "'";
}

// A command line's standard output, "<failed>" when it did not succeed.
std::string RunCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
    {
        return "<failed>";
    }
    char block[4096];
    std::size_t n = 0;
    while ((n = fread(block, 1, sizeof block, pipe)) > 0)
    {
        output.append(block, n);
    }
    return pclose(pipe) == 0 ? output : "<failed>" + output;
}

void RegisterServer(const std::u16string& name)
{
    HMODULE module = platform::module::LoadLibrary(name);
    ASSERT_NE(module, nullptr) << platform::module::GetLastLoadError();
    const auto reg = platform::module::GetProc<HRESULT (*)()>(module, "DllRegisterServer");
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
}

class FerrymixMediaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_harness.Loaded());
        RegisterServer(u"VDQ/HalMetadata.dll");
        RegisterServer(
            platform::fs::WideFromPath(platform::fs::ExecutableFolder() / "Sablecode.so"));
        TransferSessionInfo info = m_harness.Info();
        info.TranscodingFailtureStrategy = 2;
        info.AudioBitRate = 128000;
        info.AudioSampleRate = 44100;
        info.AudioChannels = 2;
        const std::u16string music = u".mp3";
        std::copy(music.begin(), music.end(), info.MusicTranscodeingStrategy);
        m_session = m_harness.Create(info);
        ASSERT_NE(m_session, 0);
    }
    void TearDown() override
    {
        if (m_session != 0)
        {
            m_harness.api.Destory(m_session);
        }
    }

    stdfs::path Make(const std::string& name, const std::string& arguments)
    {
        const stdfs::path path = m_root.Root() / "in" / name;
        stdfs::create_directories(path.parent_path());
        EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -y " + arguments + " " + Quoted(path)), "");
        return path;
    }
    static std::string Probe(const std::string& entries, const stdfs::path& file)
    {
        return RunCommand("ffprobe -v error -of csv=p=0 " + entries + " " + Quoted(file));
    }
    std::int64_t AddForPhone(const stdfs::path& source)
    {
        TransferItemDesc desc = CFerrymixHarness::Desc(1, source, Phone());
        return m_harness.api.AddTransferItem(m_session, &desc, 0, nullptr);
    }
    stdfs::path Phone() const { return m_root.Root() / "phone" / "Music"; }
    void ExpectTempFolderEmpty()
    {
        for (const auto& entry : stdfs::directory_iterator(m_root.Root() / "data" / "Temp"))
        {
            ADD_FAILURE() << "left in the temp folder: " << entry.path();
        }
    }

    corvana::testing::ScopedRoot m_root{true};
    CFerrymixHarness m_harness{m_root.Root()};
    std::int64_t m_session = 0;
};

// A song whose tags the service reads gets the thumbnail library's picture
// of its cover: it is kept in the thumbnail cache and written into the
// converted copy that goes to the phone (the converter carries no pictures).
TEST_F(FerrymixMediaTest, ASongGoesToThePhoneWithItsThumbnail)
{
    const stdfs::path song = Make(
        "Song.flac", "-f lavfi -i sine=duration=1 -f lavfi -i testsrc=s=300x300:d=1 -frames:v 1 "
                     "-map 0 -map 1 -c:a flac -c:v mjpeg -disposition:v attached_pic");
    const std::int64_t id = AddForPhone(song);
    ASSERT_NE(id, 0);
    ASSERT_EQ(m_harness.api.Start(m_session), 1);
    ASSERT_TRUE(m_harness.WaitFor(
        [&](const auto& events)
        {
            return CFerrymixHarness::Count(events, 0x7101, id) +
                       CFerrymixHarness::Count(events, 0x7102, id) +
                       CFerrymixHarness::Count(events, TRANSCODE_FAILED, id) >
                   0;
        }));
    ASSERT_EQ(CFerrymixHarness::Count(m_harness.Events(), 0x7101, id), 1u);
    std::size_t thumbnails = 0;
    for (const auto& entry :
         stdfs::recursive_directory_iterator(m_root.Root() / "data" / "ThumbCache"))
    {
        thumbnails += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(thumbnails, 1u);
    EXPECT_EQ(Probe("-select_streams v -show_entries stream=codec_name,width,height",
                    Phone() / "Song.mp3"),
              "mjpeg,200,200\n");
}

} // namespace
