/*
 * Turns what a session reports through callbacks into data that a test can wait for and compare.
 * MixqueueTest resets the process-wide state and makes the folders, then Job builds a job on them,
 * copying its paths in with Put. A test hands CEventLog::Record and UserData to CreateSession;
 * Record stores each report under a lock, from which WaitForCode, Events and Finals serve the
 * test. Probe and ProbeDuration judge an output file by running ffprobe on it.
 */
#pragma once

// What the adapter's tests share: a root with its own program folder, the
// engine registered there, jobs built as the transfer items build them, and
// a recorder of the callbacks a session raises.

#include "lib/transcode/Mixqueue.h"
#include "lib/transcode/MixqueueState.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace mixqueue::testing
{
inline std::u16string Wide(const std::filesystem::path& path)
{
    return platform::fs::WideFromPath(path);
}

// N comes from the array itself, so a plain pointer doesn't compile here and the length check
// can't be given a wrong size.
template <std::size_t N>
void Put(WCHAR (&field)[N], const std::filesystem::path& text)
{
    const std::u16string wide = Wide(text);
    // Strictly less keeps a place for the terminator: a field of 260 takes at most 259 characters.
    // A failed assertion returns from Put only, so the caller goes on with the field as it was.
    ASSERT_LT(wide.size(), N);
    std::memcpy(field, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
}

inline void RegisterServer(const std::filesystem::path& file)
{
    // The module is not freed here, so the registered code stays loaded. The assertions end this
    // function only; a caller that needs the registration has to check for a fatal failure itself.
    HMODULE module = platform::module::LoadLibrary(Wide(file));
    ASSERT_NE(module, nullptr) << platform::module::GetLastLoadError();
    const auto reg = platform::module::GetProc<HRESULT (*)()>(module, "DllRegisterServer");
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
}

// A program's standard output; "<failed>" in front when it did not succeed.
inline std::string ToolOutput(const std::vector<std::string>& args)
{
    return corvana::testing::RunForOutput(
               args, corvana::testing::ProgramInput(corvana::testing::ProgramErrors::kDiscarded))
        .OrFailed();
}

// One field of one stream ("a:0", "v:0") as ffprobe reads it. A stream is
// read once: every output has a name of its own test's root.
inline std::string Probe(const std::filesystem::path& file, const std::string& stream,
                         const std::string& field)
{
    static std::mutex lock;
    static std::map<std::string, std::map<std::string, std::string>> streams;
    // Held while ffprobe runs, so two threads asking for the same stream start it once.
    std::lock_guard guard(lock);
    const std::string key = file.string() + "|" + stream;
    auto found = streams.find(key);
    if (found == streams.end())
    {
        std::map<std::string, std::string> fields;
        std::istringstream lines(ToolOutput(corvana::testing::Words(
            "ffprobe -v error -select_streams " + stream +
                " -show_entries "
                "stream=codec_name,profile,sample_rate,bit_rate,channels,width,height"
                " -of default=noprint_wrappers=1",
            {file.string()})));
        for (std::string line; std::getline(lines, line);)
        {
            // Splits at the first equals sign: "sample_rate=44100" becomes the field sample_rate
            // with the value 44100. A line without one, such as a lone "<failed>", is dropped.
            // What remains is kept even when it is empty, so a failed read is not tried again.
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos)
            {
                fields.emplace(line.substr(0, equals), line.substr(equals + 1));
            }
        }
        found = streams.emplace(key, std::move(fields)).first;
    }
    // A field that ffprobe did not print reads as an empty string, which a comparison in a test
    // then shows.
    const auto value = found->second.find(field);
    return value != found->second.end() ? value->second : std::string();
}

// The container's duration in seconds as ffprobe reads it; -1 when it
// reads none.
inline double ProbeDuration(const std::filesystem::path& file)
{
    const std::string text = ToolOutput(corvana::testing::Words(
        "ffprobe -v error -show_entries format=duration -of default=noprint_wrappers=1:nokey=1",
        {file.string()}));
    try
    {
        // Reads the leading number and ignores the line end after it. Text without a number, such
        // as "N/A" or "<failed>", throws and ends as -1.
        return std::stod(text);
    }
    catch (const std::exception&)
    {
        return -1.0;
    }
}

struct Event
{
    std::int32_t code;
    TranscodeReport report;
};

// Keeps every callback; waits for conditions on them.
class CEventLog
{
public:
    // Static, because the session takes a plain function pointer; the log's address travels as the
    // user data. The log must therefore outlive the session it was given to.
    static std::int64_t Record(std::uintptr_t userData, std::int32_t code, std::int64_t value,
                               std::int64_t report)
    {
        auto* log = reinterpret_cast<CEventLog*>(userData);
        // Copies the whole report, so the log never depends on the session's memory after the
        // callback returns.
        Event event{code, *reinterpret_cast<const TranscodeReport*>(report)};
        EXPECT_EQ(value, 0);
        std::lock_guard guard(log->m_lock);
        log->m_events.push_back(event);
        log->m_changed.notify_all();
        return 0;
    }

    std::uintptr_t UserData() { return reinterpret_cast<std::uintptr_t>(this); }

    std::vector<Event> Events()
    {
        // Hands out a copy, so the caller can walk it while further callbacks arrive.
        std::lock_guard guard(m_lock);
        return m_events;
    }

    // The events that end an item.
    std::vector<Event> Finals()
    {
        std::vector<Event> finals;
        // Walks the copy without the lock. Taking m_lock here as well would block in Events, as
        // the mutex is not recursive.
        for (const Event& event : Events())
        {
            if (event.code != TRANSCODE_PROGRESS)
            {
                finals.push_back(event);
            }
        }
        return finals;
    }

    bool WaitForCode(std::int32_t code, std::chrono::seconds deadline = std::chrono::seconds(60))
    {
        std::unique_lock guard(m_lock);
        // Looks through everything recorded so far, so a callback that came before the wait counts
        // too, and waiting twice for one code returns at once the second time. False means that
        // the deadline passed.
        return m_changed.wait_for(guard, deadline,
                                  [&]
                                  {
                                      for (const Event& event : m_events)
                                      {
                                          if (event.code == code)
                                          {
                                              return true;
                                          }
                                      }
                                      return false;
                                  });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

class MixqueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Speeds and the session count live in the process, not in the fixture, so they are reset
        // before each test. A derived SetUp has to call this one first.
        mixqueue::ResetForTests();
        std::filesystem::create_directories(Media());
        std::filesystem::create_directories(Output());
    }

    std::filesystem::path Media() const { return m_root.Root() / "media"; }
    std::filesystem::path Output() const { return m_root.Root() / "out"; }

    void WriteItemSettings(const std::string& lines)
    {
        // Each call replaces the file. The stream is a temporary, so the text is written out and
        // the file closed before the function returns.
        std::ofstream(m_root.ProgramFolder() / "DUdazoVodiv.ini") << "[Transcoder]\n" << lines;
    }

    static TranscodeJob Job(std::int32_t kind, std::int32_t format,
                            const std::filesystem::path& source,
                            const std::filesystem::path& folder, const std::string& name)
    {
        // Zeroed first, so a field not set below, such as the video bit rate, is 0, and a path
        // that Put refuses stays empty.
        TranscodeJob job{};
        job.lSourceKind = kind;
        job.lTargetFormat = format;
        job.lBitsPerSample = 16;
        job.lChannels = 2;
        job.lSampleRate = 44100;
        job.lAudioBitRate = 128000;
        job.lAudioCodec = enumTranscodeAudioCodec_AacLow;
        Put(job.wszSourcePath, source);
        Put(job.wszTargetFolder, folder);
        Put(job.wszTargetFileName, name);
        return job;
    }

    corvana::testing::ScopedRoot m_root{true};
    CEventLog m_log;
};
} // namespace mixqueue::testing
