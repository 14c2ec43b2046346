// The adapter as the transfer library reaches it: loaded by its absolute
// path into the thread manager, a transcoding session with a data folder,
// jobs queued as copies, events coming back through the manager.

#include "lib/transcode/TranscodeRecords.h"
#include "outside/Loomwork/NLoomwork.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace
{
// Both the length of the generated tone and the duration given in the jobs, so the two agree.
constexpr int kToneSeconds = 120;

struct Event
{
    std::int64_t item;
    std::int32_t code;
    TranscodeReport report;
};

// Collects the manager's events for the test thread. Events are added under m_lock and the waits
// check their condition under the same lock, so no wake-up is lost between a check and the sleep.
class EventLog
{
public:
    static std::int64_t OnEvent(std::int64_t, std::int64_t item, std::int64_t userData,
                                std::int32_t code, std::int32_t value1, std::int32_t value2,
                                std::int64_t value3)
    {
        // userData brings back the address of the fixture's m_log, since a static callback has no
        // object of its own.
        auto* log = reinterpret_cast<EventLog*>(userData);
        EXPECT_EQ(value1, 0);
        EXPECT_EQ(value2, 0);
        // value3 carries the report's address. The report is copied out, so a stored event does
        // not depend on how long the sender's block lives.
        Event event{item, code, *reinterpret_cast<const TranscodeReport*>(value3)};
        std::lock_guard guard(log->m_lock);
        log->m_events.push_back(event);
        log->m_wake.notify_all();
        return 0;
    }

    // The events so far once `count` items have ended (a generous wait).
    std::vector<Event> WaitForEnds(std::size_t count)
    {
        std::unique_lock guard(m_lock);
        // A timeout is not reported here: the events so far are returned and the caller's checks
        // on the ends fail. Progress events do not count, so one job with five of them and its
        // final event counts as one end.
        m_wake.wait_for(guard, std::chrono::seconds(120),
                        [&]
                        {
                            std::size_t ends = 0;
                            for (const Event& event : m_events)
                            {
                                ends += event.code != TRANSCODE_PROGRESS ? 1 : 0;
                            }
                            return ends >= count;
                        });
        return m_events;
    }

    bool WaitForProgress()
    {
        std::unique_lock guard(m_lock);
        // The result is the predicate's last value, so it is false when 60 seconds pass without a
        // progress event.
        return m_wake.wait_for(guard, std::chrono::seconds(60),
                               [&]
                               {
                                   for (const Event& event : m_events)
                                   {
                                       if (event.code == TRANSCODE_PROGRESS)
                                       {
                                           return true;
                                       }
                                   }
                                   return false;
                               });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Event> m_events;
};

template <std::size_t N>
void Put(WCHAR (&field)[N], const std::filesystem::path& path)
{
    const std::u16string text = platform::fs::WideFromPath(path);
    // Strictly less than N, because the terminator is copied too: a WCHAR[260] takes at most 259
    // characters. A failed ASSERT leaves only this function, not the test that called it.
    ASSERT_LT(text.size(), N);
    std::memcpy(field, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
}

class AdapterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HMODULE engine = platform::module::LoadLibrary(
            platform::fs::WideFromPath(platform::fs::ExecutableFolder() / "Sablecode.so"));
        ASSERT_NE(engine, nullptr);
        const auto reg = platform::module::GetProc<HRESULT (*)()>(engine, "DllRegisterServer");
        // The engine is registered by calling its export directly; the test on reg comes first so
        // that a missing export fails the assertion and is not called.
        ASSERT_TRUE(reg && reg() == S_OK);
        std::filesystem::create_directories(m_root.Root() / "media");
        m_tone = m_root.Root() / "media" / "tone.wav";
        // Long enough that its encoding outlasts a few of the adapter's
        // polls (300 ms) on an idle machine too: a job done before the first
        // poll has no speed to measure.
        ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i "
                               "sine=frequency=440:sample_rate=44100:duration=" +
                               std::to_string(kToneSeconds) + " -ac 2 '" + m_tone.string() + "'")
                                  .c_str()),
                  0);
        m_instance = NLoomwork_Create();
        ASSERT_NE(m_instance, 0);
        // The transfer library's parameter: its data folder in 520 bytes.
        WCHAR folder[260] = {};
        Put(folder, Data());
        const std::u16string adapter =
            platform::fs::WideFromPath(platform::fs::ExecutableFolder() / "Mixqueue.so");
        m_session =
            NLoomwork_CreateSession(m_instance, adapter.c_str(), folder, sizeof(folder), 0,
                                    &EventLog::OnEvent, reinterpret_cast<std::int64_t>(&m_log));
        ASSERT_NE(m_session, 0);
    }
    // gtest calls this before the members are destroyed, so m_log still exists while the manager,
    // whose session was given its address, is destroyed.
    void TearDown() override { NLoomwork_Destroy(m_instance); }

    std::filesystem::path Data() const { return m_root.Root() / "data"; }

    // A two-minute job whose fields not set here stay zero, the source size and the codec selector
    // among them. The two jobs of a test differ only in the target name.
    TranscodeJob Mp3Job(const char* name) const
    {
        TranscodeJob job{};
        job.lSourceKind = enumTranscodeSourceKind_Audio;
        job.lTargetFormat = enumTranscodeTargetFormat_MP3;
        job.dDuration = kToneSeconds;
        job.lChannels = 2;
        job.lSampleRate = 44100;
        job.lAudioBitRate = 128000;
        job.lBitsPerSample = 16;
        Put(job.wszSourcePath, m_tone);
        // SetUp creates the media folder but not this one, so the conversion is relied on to make
        // it.
        Put(job.wszTargetFolder, m_root.Root() / "out");
        Put(job.wszTargetFileName, name);
        return job;
    }

    corvana::testing::ScopedRoot m_root{true};
    std::filesystem::path m_tone;
    EventLog m_log;
    std::int64_t m_instance = 0;
    std::int64_t m_session = 0;
};

TEST_F(AdapterTest, QueuedJobsRunOneAfterTheOtherAndReportThroughTheManager)
{
    TranscodeJob first = Mp3Job("first.mp3");
    TranscodeJob second = Mp3Job("second.mp3");
    const std::int64_t one = NLoomwork_AddItem(m_instance, m_session, &first, sizeof(first), 0);
    // The manager keeps its own copy: the caller's block may change at once.
    std::memset(&first, 0, sizeof(first));
    const std::int64_t two = NLoomwork_AddItem(m_instance, m_session, &second, sizeof(second), 0);
    ASSERT_NE(one, 0);
    ASSERT_NE(two, 0);
    const std::vector<Event> events = m_log.WaitForEnds(2);
    std::vector<std::int64_t> ends;
    for (const Event& event : events)
    {
        if (event.code != TRANSCODE_PROGRESS)
        {
            EXPECT_EQ(event.code, TRANSCODE_FINISHED);
            ends.push_back(event.item);
        }
    }
    // Compared in order: the ends must arrive in the order the jobs were added, and there must be
    // exactly two.
    EXPECT_EQ(ends, (std::vector<std::int64_t>{one, two}));
    EXPECT_TRUE(std::filesystem::exists(m_root.Root() / "out" / "first.mp3"));
    EXPECT_TRUE(std::filesystem::exists(m_root.Root() / "out" / "second.mp3"));

    // The last session of the process writes what it measured.
    NLoomwork_DestroySession(m_instance, m_session);
    std::ifstream speeds(Data() / "Media" / "MultiMedia.ini");
    const std::string text(std::istreambuf_iterator<char>(speeds), {});
    EXPECT_NE(text.find("Audio="), std::string::npos) << text;
    EXPECT_EQ(text.find("Audio=60000"), std::string::npos) << "a measured speed: " << text;
}

TEST_F(AdapterTest, CancellingTheSessionEndsTheRunningAndTheQueuedJobs)
{
    TranscodeJob first = Mp3Job("first.mp3");
    TranscodeJob second = Mp3Job("second.mp3");
    ASSERT_NE(NLoomwork_AddItem(m_instance, m_session, &first, sizeof(first), 0), 0);
    ASSERT_NE(NLoomwork_AddItem(m_instance, m_session, &second, sizeof(second), 0), 0);
    // Progress shows that the first job is running, which leaves the second in the queue when the
    // cancel comes.
    ASSERT_TRUE(m_log.WaitForProgress());
    NLoomwork_CancelSession(m_instance, m_session);
    const std::vector<Event> events = m_log.WaitForEnds(2);
    int aborted = 0;
    for (const Event& event : events)
    {
        if (event.code != TRANSCODE_PROGRESS)
        {
            EXPECT_EQ(event.code, TRANSCODE_ABORTED);
            EXPECT_EQ(event.report.lError, TRANSCODE_E_CANCELLED);
            ++aborted;
        }
    }
    // The loop alone would pass with no ends at all; the count makes the running and the queued
    // job both report an end.
    EXPECT_EQ(aborted, 2);
}
} // namespace
