/*
 * Runs the plug-in's exports against real files below a scoped root and checks both the return
 * values and what the callback is told. The fixture opens a session whose user data is the address
 * of its Events; Run fills a job, and the callback Record logs each report there before RunThread
 * returns. The same Events also carries switches that make Record cancel, destroy or disturb the
 * job from inside a progress report, so a test sets them before it calls Run. Most checks then
 * look at the last code, the target's bytes and the folder's listing.
 */
#include "outside/Shuttlebay/Shuttlebay.h"
#include "platform/fs/paths.h"
#include "testing/scoped_root.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
namespace stdfs = std::filesystem;

// Both the log of a job and the script for it: Record fills the codes, percents, errors and paths,
// while cancelAt, destroyAtStart and onProgress are set by a test beforehand. The session handle
// is kept here because the callback receives only the user data.
struct Events
{
    // In order of arrival, so the last element is the outcome of the latest job.
    std::vector<std::int32_t> codes;
    // Filled by progress reports only; empty therefore means that no progress has come yet, which
    // destroyAtStart relies on.
    std::vector<std::int64_t> percents;
    std::int32_t lastError = 0;
    // The last record as its readers take it: the failure in the second
    // word, the source path at 8 and the target at 528.
    std::int32_t rawError = 0;
    // Each is read up to its first zero unit. The source starts at byte 8 and the target at 528,
    // which leaves 520 bytes, or 260 UTF-16 units, for the source.
    std::u16string rawSource, rawTarget;
    void* session = nullptr;
    std::int64_t cancelAt = -1;  // cancel at the first progress above this
    bool destroyAtStart = false; // the session destroyed under its running job
    std::function<void(std::int64_t)> onProgress;
};

// Logs the report first and acts on the switches afterwards, all of it inside the callback, so a
// cancel or destroy made here meets a job that is still running.
std::int64_t Record(std::uintptr_t userData, std::int32_t code, std::int64_t value,
                    std::int64_t report)
{
    auto* events = reinterpret_cast<Events*>(userData);
    events->codes.push_back(code);
    events->lastError = reinterpret_cast<const ShuttlebayReport*>(report)->lError;
    const auto* bytes = reinterpret_cast<const unsigned char*>(report);
    // Copies the word by its byte offset and not through the struct, so a shifted lError shows up
    // as a difference between rawError and lastError.
    std::memcpy(&events->rawError, bytes + 4, sizeof events->rawError);
    events->rawSource = reinterpret_cast<const WCHAR*>(bytes + 8);
    events->rawTarget = reinterpret_cast<const WCHAR*>(bytes + 528);
    if (code == PCTRANSFER_PROGRESS)
    {
        // Must stay ahead of the push_back below: the list is empty only at the first progress
        // report, which limits the destroy to one call.
        if (events->destroyAtStart && events->percents.empty())
        {
            DestroySession(events->session);
        }
        events->percents.push_back(value);
        // With cancelAt at 0, a report of 0 passes and a report of 1 or more cancels. The default
        // of -1 fails the first test and turns this off.
        if (events->cancelAt >= 0 && value > events->cancelAt)
        {
            EXPECT_EQ(CancelSession(events->session), TRUE);
        }
        if (events->onProgress)
        {
            events->onProgress(value);
        }
    }
    return 0;
}

// Writes no terminator and checks no length: the record has to be zeroed beforehand and the field
// long enough for the text.
void Put(WCHAR* field, const stdfs::path& path)
{
    const std::u16string text = platform::fs::WideFromPath(path);
    std::copy(text.begin(), text.end(), field);
}

// Each test gets its own root, log and session. TearDown runs before the members are destroyed, so
// the session is let go of while the Events it points to still exists.
class ShuttlebayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_session = CreateSession(nullptr, Record, reinterpret_cast<std::uintptr_t>(&m_events));
        ASSERT_NE(m_session, nullptr);
        m_events.session = m_session;
    }
    void TearDown() override { DestroySession(m_session); }

    // The stream is a temporary that closes at the end of its statement, so the bytes are in the
    // file before the path is returned.
    stdfs::path Write(const std::string& name, std::size_t size, char fill)
    {
        const stdfs::path path = m_root.Root() / name;
        std::ofstream(path, std::ios::binary) << std::string(size, fill);
        return path;
    }
    // A file that can't be opened reads as an empty string.
    static std::string Read(const stdfs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Value-initialising the job zeroes it, which supplies the terminators that Put leaves out. An
    // empty name lets the target take the source's file name.
    std::int32_t Run(std::int32_t operation, const stdfs::path& source, const stdfs::path& folder,
                     const std::string& name = "")
    {
        PCTransferJob job{};
        job.lOperation = operation;
        Put(job.wszSource, source);
        Put(job.wszTargetFolder, folder);
        Put(job.wszTargetName, name);
        return RunThread(m_session, &job);
    }
    // The iterator gives no fixed order, so callers compare with one name or with none. A leftover
    // temporary file would appear here as an extra entry.
    std::vector<std::string> Entries(const stdfs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : stdfs::directory_iterator(folder))
        {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    corvana::testing::ScopedRoot m_root;
    Events m_events;
    void* m_session = nullptr;
};

TEST_F(ShuttlebayTest, CopiesIntoMissingFolderWithProgressAndSpeed)
{
    // 9 MiB, or 9,437,184 bytes, is large enough for the test to expect more than two progress
    // reports.
    const stdfs::path source = Write("song.mp3", 9u << 20, 'a');
    const stdfs::path folder = m_root.Root() / "out" / "Rock";
    EXPECT_EQ(Run(0, source, folder), TRUE);
    EXPECT_EQ(Read(folder / "song.mp3"), Read(source));
    ASSERT_FALSE(m_events.codes.empty());
    EXPECT_EQ(m_events.codes.back(), PCTRANSFER_DONE);
    EXPECT_EQ(m_events.percents.front(), 0);
    EXPECT_GT(m_events.percents.size(), 2u);
    // The sum accepts a speed counted under either number; 7 stands for a number that has no
    // speed.
    EXPECT_GT(GetSpeed(0, nullptr) + GetSpeed(1, nullptr), 0u);
    EXPECT_EQ(GetSpeed(7, nullptr), 0u);
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"song.mp3"});
}

TEST_F(ShuttlebayTest, RecordsCarryTheFailureAndBothPathsWhereTheirReadersLook)
{
    const stdfs::path source = Write("a.bin", 10, 'n');
    const stdfs::path folder = m_root.Root() / "out";
    EXPECT_EQ(Run(0, source, folder), TRUE);
    EXPECT_EQ(m_events.codes.back(), PCTRANSFER_DONE);
    EXPECT_EQ(m_events.rawError, 0);
    EXPECT_EQ(m_events.rawSource, platform::fs::WideFromPath(source));
    EXPECT_EQ(m_events.rawTarget, platform::fs::WideFromPath(folder / "a.bin"));

    Run(0, m_root.Root() / "missing.bin", folder);
    EXPECT_EQ(m_events.codes.back(), PCTRANSFER_FAILED);
    // Needed beside the comparison below, which two zeros would also satisfy.
    EXPECT_NE(m_events.rawError, 0);
    EXPECT_EQ(m_events.rawError, m_events.lastError);
}

TEST_F(ShuttlebayTest, TargetNameAndReplace)
{
    const stdfs::path source = Write("a.bin", 1000, 'n');
    const stdfs::path folder = m_root.Root() / "out";
    stdfs::create_directories(folder);
    // The old file is shorter than the source and bears the requested name, so the check covers
    // both the renaming and the full replacement.
    std::ofstream(folder / "b.bin") << "old";
    EXPECT_EQ(Run(0, source, folder, "b.bin"), TRUE);
    EXPECT_EQ(Read(folder / "b.bin"), std::string(1000, 'n'));
}

TEST_F(ShuttlebayTest, FailuresLeaveTheOldTargetAndNoTemporary)
{
    const stdfs::path folder = m_root.Root() / "out";
    stdfs::create_directories(folder);
    std::ofstream(folder / "x.bin") << "old";
    const stdfs::path source = Write("x.bin", 1000, 'z');

    struct Case
    {
        const char* what;
        std::int32_t operation;
        stdfs::path source;
    };
    // Each case must fail without touching the x.bin already in the folder, whose text differs
    // from the source's.
    for (const Case& c : {Case{"missing source", 0, m_root.Root() / "none.bin"},
                          Case{"protected", enumPCTransferOperation_DRM, source},
                          Case{"folder as source", 0, m_root.Root()}})
    {
        SCOPED_TRACE(c.what);
        // Drops the codes of the case before, so that the last one can only come from this run.
        m_events.codes.clear();
        EXPECT_EQ(Run(c.operation, c.source, folder, "x.bin"), FALSE);
        ASSERT_FALSE(m_events.codes.empty());
        EXPECT_EQ(m_events.codes.back(), PCTRANSFER_FAILED);
        EXPECT_NE(m_events.lastError, 0);
        EXPECT_EQ(Read(folder / "x.bin"), "old");
        EXPECT_EQ(Entries(folder), std::vector<std::string>{"x.bin"});
    }
}

TEST_F(ShuttlebayTest, CancelMidCopyKeepsTheOldTarget)
{
    const stdfs::path source = Write("big.bin", 24u << 20, 'q');
    const stdfs::path folder = m_root.Root() / "out";
    stdfs::create_directories(folder);
    std::ofstream(folder / "big.bin") << "old";
    // The report of 0 lets the copy begin; the next higher percent cancels it with part of the 24
    // MiB still to go.
    m_events.cancelAt = 0;
    EXPECT_EQ(Run(0, source, folder), FALSE);
    EXPECT_EQ(m_events.codes.back(), PCTRANSFER_CANCELLED);
    EXPECT_EQ(Read(folder / "big.bin"), "old");
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"big.bin"});

    // The next job of the session runs normally.
    m_events.cancelAt = -1;
    EXPECT_EQ(Run(0, source, folder), TRUE);
    EXPECT_EQ(stdfs::file_size(folder / "big.bin"), 24u << 20);
}

// A source that loses its end while it is read gives a copy short of the
// size it had: that is no copy of it, and the old target stays.
TEST_F(ShuttlebayTest, ASourceThatShrinksDuringTheCopyFails)
{
    const stdfs::path source = Write("grows.bin", 12u << 20, 's');
    const stdfs::path folder = m_root.Root() / "out";
    stdfs::create_directories(folder);
    std::ofstream(folder / "grows.bin") << "old";
    m_events.onProgress = [&](std::int64_t percent)
    {
        // The size test makes the cut happen once: after it the file has 5 MiB, and later reports
        // find it no longer at 12 MiB.
        if (percent > 0 && stdfs::file_size(source) == 12u << 20)
        {
            stdfs::resize_file(source, 5u << 20);
        }
    };
    EXPECT_EQ(Run(0, source, folder), FALSE);
    EXPECT_EQ(m_events.codes.back(), PCTRANSFER_FAILED);
    EXPECT_EQ(m_events.lastError, static_cast<std::int32_t>(ERROR_HANDLE_EOF));
    // Compared as a bool because a failing EXPECT_EQ would print the contents, which could be
    // megabytes.
    EXPECT_TRUE(Read(folder / "grows.bin") == "old") << "the old target stays";
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"grows.bin"});
}

// A cancel that reaches the session between two jobs is meant for the one
// that starts next: the thread manager may pass it on just before it.
TEST_F(ShuttlebayTest, ACancelBeforeTheJobStartsIsKept)
{
    const stdfs::path source = Write("a.bin", 1000, 'c');
    const stdfs::path folder = m_root.Root() / "out";
    EXPECT_EQ(CancelSession(m_session), TRUE);
    EXPECT_EQ(Run(0, source, folder), FALSE);
    EXPECT_EQ(m_events.codes.back(), PCTRANSFER_CANCELLED);
    EXPECT_FALSE(stdfs::exists(folder / "a.bin"));
    EXPECT_EQ(Run(0, source, folder), TRUE) << "the cancel ends with its job";
    EXPECT_EQ(Read(folder / "a.bin"), std::string(1000, 'c'));
}

// A job whose target folder is no absolute path (none at all, say) names
// no place to copy to; it fails instead of writing into the current folder.
TEST_F(ShuttlebayTest, ATargetFolderThatIsNoAbsolutePathFails)
{
    const stdfs::path source = Write("a.bin", 10, 'r');
    const stdfs::path work = m_root.Root() / "work";
    stdfs::create_directories(work);
    const stdfs::path before = stdfs::current_path();
    // The working folder belongs to the whole process. The loop uses only EXPECT checks, which
    // don't leave the test early, so the restore after it is reached even when one fails.
    stdfs::current_path(work);
    for (const char* folder : {"", "relative"})
    {
        SCOPED_TRACE(folder);
        EXPECT_EQ(Run(0, source, folder), FALSE);
        EXPECT_EQ(m_events.codes.back(), PCTRANSFER_FAILED);
        EXPECT_EQ(m_events.lastError, static_cast<std::int32_t>(ERROR_BAD_PATHNAME));
    }
    stdfs::current_path(before);
    EXPECT_TRUE(Entries(work).empty());
}

// A path that fills its field without a terminator is cut: the job fails
// rather than copy from or to where the cut path leads.
TEST_F(ShuttlebayTest, APathWithoutItsTerminatorFails)
{
    const stdfs::path source = Write("a.bin", 10, 'u');
    const std::u16string root = platform::fs::WideFromPath(m_root.Root());
    // Keeps the subtraction below well above zero: a root of 199 units still leaves 60 letters.
    ASSERT_LT(root.size(), 200u);
    // Exactly 260 units: a root of 40, the slash and 219 letters, for example. That fills the
    // folder field and leaves no zero in it.
    const std::u16string cut = root + u"/" + std::u16string(260 - root.size() - 1, u'f');
    PCTransferJob job{};
    Put(job.wszSource, source);
    std::copy(cut.begin(), cut.end(), job.wszTargetFolder);
    EXPECT_EQ(RunThread(m_session, &job), FALSE);
    EXPECT_EQ(m_events.codes.back(), PCTRANSFER_FAILED);
    EXPECT_EQ(m_events.lastError, static_cast<std::int32_t>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_FALSE(stdfs::exists(platform::fs::PathFromWide(cut)));
}

// A destroyed session, one never given out and null are refused without a
// report; a session destroyed while its job runs stays until the job ends.
TEST_F(ShuttlebayTest, StaleAndForeignSessionsAreRefused)
{
    const stdfs::path source = Write("a.bin", 3u << 20, 'd');
    const stdfs::path folder = m_root.Root() / "out";
    m_events.destroyAtStart = true;
    EXPECT_EQ(Run(0, source, folder), TRUE);
    EXPECT_EQ(m_events.codes.back(), PCTRANSFER_DONE);
    EXPECT_EQ(Read(folder / "a.bin"), Read(source));

    void* gone = m_session;
    // Takes the place of the handle destroyed inside the callback, so TearDown ends a live
    // session.
    m_session = CreateSession(nullptr, Record, reinterpret_cast<std::uintptr_t>(&m_events));
    EXPECT_NE(m_session, gone) << "a handle is never given out twice";
    // Clears the finished job's codes and destroyAtStart; a code found later could only come from
    // a refused handle.
    m_events = Events{};
    // A valid address that no session was created at; its first element is checked afterwards for
    // a stray write.
    int notASession[16] = {};
    for (void* handle : {gone, static_cast<void*>(notASession), static_cast<void*>(nullptr)})
    {
        PCTransferJob job{};
        Put(job.wszSource, source);
        Put(job.wszTargetFolder, m_root.Root() / "other");
        EXPECT_EQ(RunThread(handle, &job), FALSE);
        EXPECT_EQ(CancelSession(handle), FALSE);
        DestroySession(handle);
    }
    EXPECT_TRUE(m_events.codes.empty());
    EXPECT_FALSE(stdfs::exists(m_root.Root() / "other"));
    EXPECT_EQ(notASession[0], 0);
    // Shows that destroying the three refused handles left the current session alone.
    EXPECT_EQ(CancelSession(m_session), TRUE) << "the live session still answers";
}

// Works without the fixture, since none of these calls needs a session.
TEST(ShuttlebayExports, NullArguments)
{
    corvana::testing::ScopedRoot root;
    EXPECT_EQ(CreateSession(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(RunThread(nullptr, nullptr), FALSE);
    EXPECT_EQ(CancelSession(nullptr), FALSE);
    DestroySession(nullptr);
}
} // namespace
