/*
 * Gives each test a fresh root with both media servers registered and one open session set to
 * convert music to MP3. SetUp checks the harness, registers the servers and opens the session; a
 * test then makes a source file, adds it for the phone, starts the session and waits for the
 * item's end before probing the result. The session handle is shared by all helpers, with 0
 * meaning that none is open.
 */
#pragma once

// A transfer session whose root has the metadata framework and the
// transcoder engine registered, as an installed suite has: real
// conversions and renders by the transcoding adapter. Files are made with
// ffmpeg and checked with ffprobe.

#include "lib/transcode/TranscodeRecords.h"
#include "lib/transfer/tests/ferrymix_harness.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace ferrymix_test
{
// A program's standard output, "<failed>" in front when it did not succeed.
inline std::string ToolOutput(const std::vector<std::string>& args)
{
    return corvana::testing::RunForOutput(
               args, corvana::testing::ProgramInput(corvana::testing::ProgramErrors::kDiscarded))
        .OrFailed();
}

inline void RegisterServer(const std::u16string& name)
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
        Open(m_harness.Info());
    }
    // Replaces the current session, so a test can call it again with a changed block. The block is
    // taken by value and the conversion settings below overwrite the caller's, such as the
    // strategy of 1 from Info().
    void Open(TransferSessionInfo info)
    {
        if (m_session != 0)
        {
            m_harness.api.Destory(m_session);
        }
        info.TranscodingFailtureStrategy = 2;
        info.AudioBitRate = 128000;
        info.AudioSampleRate = 44100;
        info.AudioChannels = 2;
        const std::u16string music = u".mp3";
        // Copies the four characters without a terminator; the string ends properly because Info()
        // zeroed the rest of the field.
        std::copy(music.begin(), music.end(), info.MusicTranscodeingStrategy);
        m_session = m_harness.Create(info);
        ASSERT_NE(m_session, 0);
    }
    void TearDown() override
    {
        // Runs before the members are destroyed, so the session ends while its harness still
        // exists. A test that destroys the session itself must set m_session to 0.
        if (m_session != 0)
        {
            m_harness.api.Destory(m_session);
        }
    }

    stdfs::path Make(const std::string& name, const std::string& arguments)
    {
        const stdfs::path path = m_root.Root() / "in" / name;
        stdfs::create_directories(path.parent_path());
        // Empty output means success, since ToolOutput puts "<failed>" in front otherwise. The
        // check does not stop the test, and the path is returned either way.
        EXPECT_EQ(ToolOutput(corvana::testing::Words("ffmpeg -nostdin -v error -y " + arguments,
                                                     {path.string()})),
                  "");
        return path;
    }
    static std::string Probe(const std::string& entries, const stdfs::path& file)
    {
        return ToolOutput(
            corvana::testing::Words("ffprobe -v error -of csv=p=0 " + entries, {file.string()}));
    }
    std::int64_t AddForPhone(const stdfs::path& source)
    {
        TransferItemDesc desc = CFerrymixHarness::Desc(1, source, Phone());
        return m_harness.api.AddTransferItem(m_session, &desc, 0, nullptr);
    }
    // Waits until the item reached the phone, failed there or failed to convert.
    bool WaitForEnd(std::int64_t id)
    {
        // Any one of the three ends brings the sum above 0. Events are never cleared here, so an
        // end already recorded for this id satisfies the wait at once.
        return m_harness.WaitFor(
            [&](const std::vector<Event>& events)
            {
                return CFerrymixHarness::Count(events, 0x7101, id) +
                           CFerrymixHarness::Count(events, 0x7102, id) +
                           CFerrymixHarness::Count(events, TRANSCODE_FAILED, id) >
                       0;
            });
    }
    stdfs::path Phone() const { return m_root.Root() / "phone" / "Music"; }
    void ExpectTempFolderEmpty()
    {
        for (const auto& entry : stdfs::directory_iterator(m_root.Root() / "data" / "Temp"))
        {
            ADD_FAILURE() << "left in the temp folder: " << entry.path();
        }
    }

    // Must stay declared before m_harness, which is built from its path and, in reverse order,
    // destroyed before it.
    corvana::testing::ScopedRoot m_root{true};
    CFerrymixHarness m_harness{m_root.Root()};
    std::int64_t m_session = 0;
};
} // namespace ferrymix_test
