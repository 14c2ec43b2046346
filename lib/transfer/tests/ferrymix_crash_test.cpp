// A batch of PC-to-PC copies through a transfer session in a child process
// that is killed (SIGKILL) at a random moment and then run again to its end,
// as after a crash the user starts the program again: no half-copied file
// ever bears a target's name (a target is missing, its old self or its
// source's whole copy), no source is lost, and the rerun brings every
// target whole. Its own test program, so that the process it forks holds no
// other test's threads.

#include "lib/transfer/tests/ferrymix_harness.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using ferrymix_test::CFerrymixHarness;
using ferrymix_test::Event;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct BatchFile
{
    stdfs::path source;
    stdfs::path target;
    std::string content;
    std::string old; // what the target held before the batch; empty: none
};

std::string Read(const stdfs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text(stdfs::file_size(path), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

// In the child: the whole batch through a session of its own; 0 when every
// copy was done.
int RunBatch(const stdfs::path& root, const std::vector<BatchFile>& files)
{
    CFerrymixHarness harness(root);
    if (!harness.Loaded())
    {
        return 2;
    }
    const std::int64_t session = harness.Create(harness.Info());
    if (session == 0)
    {
        return 3;
    }
    const std::int64_t group =
        harness.api.GetGroupID(session, static_cast<std::int32_t>(files.size()));
    std::set<std::int64_t> ids;
    for (const BatchFile& file : files)
    {
        TransferItemDesc desc = CFerrymixHarness::Desc(0, file.source, file.target.parent_path());
        ids.insert(harness.api.AddItemByGroupID(session, harness.api.GetItemID(session), group,
                                                &desc, 0, nullptr));
    }
    harness.api.Start(session);
    const bool ended = harness.WaitFor(
        [&](const std::vector<Event>& events)
        {
            return CFerrymixHarness::Count(events, PCTRANSFER_DONE) +
                       CFerrymixHarness::Count(events, PCTRANSFER_FAILED) >=
                   files.size();
        });
    const bool done =
        ended && CFerrymixHarness::Count(harness.Events(), PCTRANSFER_DONE) == files.size();
    harness.api.Destory(session);
    return done ? 0 : 1;
}

// Forks the batch; kills it after `killAfter` unless that is negative. The
// child's exit code, or -1 when it was killed.
int ForkBatch(const stdfs::path& root, const std::vector<BatchFile>& files,
              std::chrono::milliseconds killAfter)
{
    const pid_t child = fork();
    if (child == 0)
    {
        _exit(RunBatch(root, files));
    }
    if (child < 0)
    {
        return -2;
    }
    if (killAfter.count() >= 0)
    {
        std::this_thread::sleep_for(killAfter);
        kill(child, SIGKILL);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
    {
        return -2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FerrymixCrashTest, AKilledCopyBatchLeavesWholeFilesOnly)
{
    corvana::testing::ScopedRoot root(true);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const stdfs::path out = root.Root() / "Out";
    std::vector<BatchFile> files;
    for (int i = 0; i < 8; ++i)
    {
        BatchFile file;
        file.source = root.Root() / "Music" / ("song" + std::to_string(i) + ".mp3");
        file.target = out / file.source.filename();
        file.content = std::string((2u << 20) + std::uniform_int_distribution<>(0, 3 << 20)(random),
                                   static_cast<char>('a' + i));
        if (i % 3 == 0)
        {
            file.old = "the old song " + std::to_string(i);
        }
        stdfs::create_directories(file.source.parent_path());
        std::ofstream(file.source, std::ios::binary) << file.content;
        files.push_back(std::move(file));
    }
    const auto reset = [&]
    {
        stdfs::remove_all(out);
        stdfs::create_directories(out);
        for (const BatchFile& file : files)
        {
            if (!file.old.empty())
            {
                std::ofstream(file.target, std::ios::binary) << file.old;
            }
        }
    };
    // Every name in the target folder is a target's, holding what it held
    // or its whole copy; every source is whole.
    const auto check = [&](bool complete)
    {
        std::set<stdfs::path> targets;
        for (const BatchFile& file : files)
        {
            targets.insert(file.target);
            EXPECT_TRUE(Read(file.source) == file.content) << "lost: " << file.source;
            if (!stdfs::exists(file.target))
            {
                EXPECT_FALSE(complete) << "missing after the rerun: " << file.target;
                EXPECT_TRUE(file.old.empty()) << "the old target went: " << file.target;
                continue;
            }
            const std::string held = Read(file.target);
            const bool whole = held == file.content;
            EXPECT_TRUE(whole || (!complete && !file.old.empty() && held == file.old))
                << file.target << " holds " << held.size() << " bytes";
        }
        for (const auto& entry : stdfs::directory_iterator(out))
        {
            const std::string name = entry.path().filename().string();
            if (complete || name.front() != '.')
            {
                EXPECT_TRUE(targets.count(entry.path()) != 0) << "left behind: " << name;
            }
        }
    };

    reset();
    const auto start = Clock::now();
    ASSERT_EQ(ForkBatch(root.Root(), files, std::chrono::milliseconds(-1)), 0);
    const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    check(true);
    for (int round = 0; round < 5; ++round)
    {
        const std::chrono::milliseconds moment(
            std::uniform_int_distribution<std::int64_t>(0, whole.count())(random));
        SCOPED_TRACE("killed after " + std::to_string(moment.count()) + " ms");
        reset();
        ForkBatch(root.Root(), files, moment);
        check(false);
        ASSERT_EQ(ForkBatch(root.Root(), files, std::chrono::milliseconds(-1)), 0);
        check(true);
    }
}
} // namespace
