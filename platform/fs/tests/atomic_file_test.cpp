/*
 * Tests that an atomic write either replaces the file whole or leaves the old content, and that
 * the next write clears away what dead writers left. The tests share a fixture with a scoped root
 * and one target, settings.ini, and judge by the folder's listing as well as the content, since a
 * leftover temporary shows up only there. Writers that must fail or die run in child processes, so
 * that limits, filters and kills do not hit the test itself.
 */
#include "platform/base/last_error.h"
#include "platform/fs/atomic_file.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"
#include "testing/syscall_filter.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace platform::fs
{
namespace
{
namespace stdfs = std::filesystem;

class AtomicFile : public testing::Test
{
protected:
    std::size_t EntriesInFolder() const
    {
        return static_cast<std::size_t>(
            std::distance(stdfs::directory_iterator(m_root.Root()), {}));
    }
    // Sorted, because a directory iterator gives its entries in no particular order and the tests
    // compare whole lists.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : stdfs::directory_iterator(m_root.Root()))
        {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    corvana::testing::ScopedRoot m_root;
    // Must stay below m_root: members are built in order of declaration and this one reads the
    // root's path.
    stdfs::path m_file = m_root.Root() / "settings.ini";
};

TEST_F(AtomicFile, CreatesAndReplacesKeepingThePermissions)
{
    ASSERT_TRUE(WriteFileAtomically(m_file, "first"));
    EXPECT_EQ(ReadFileContent(m_file), "first");
    chmod(m_file.c_str(), 0640);
    // The length is given because the literal holds a zero byte: 6 letters, the zero and 6 more
    // make 13. Without it the string would end after "second".
    ASSERT_TRUE(WriteFileAtomically(m_file, std::string("second\0binary", 13)));
    EXPECT_EQ(ReadFileContent(m_file), std::string("second\0binary", 13));
    struct stat info
    {
    };
    ASSERT_EQ(stat(m_file.c_str(), &info), 0);
    // The mask drops the file type bits. The 0640 set by hand after the first write has to survive
    // the second one.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(EntriesInFolder(), 1u); // no temporary file left behind
}

TEST_F(AtomicFile, FailedWriteKeepsTheOldFile)
{
    ASSERT_TRUE(WriteFileAtomically(m_file, "old content"));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The disk "fills up" after 4 KiB: write() fails half-way.
        std::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the
        // child. The content of 1 << 20 bytes is 256 times the limit of 4096, so it cannot fit.
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        bool ok = WriteFileAtomically(m_file, std::string(1 << 20, 'x'));
        // Leaves without running destructors or exit handlers, which belong to the parent. Code 0
        // means that the write failed and also set an error.
        _exit(!ok && base::GetLastError() != ERROR_SUCCESS ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was reported as success";
    EXPECT_EQ(ReadFileContent(m_file), "old content");
    EXPECT_EQ(EntriesInFolder(), 1u);
}

// A writer killed at any moment of a write leaves, once the next write is
// done, nothing but the file.
TEST_F(AtomicFile, WritersKilledDuringWritesLeaveNothingAfterTheNextWrite)
{
    const std::string content(1 << 20, 'k');
    for (int kill = 0; kill < 12; ++kill)
    {
        // The child sends one byte through this pipe for each finished write, which lets the
        // parent count them.
        int done[2];
        ASSERT_EQ(pipe(done), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            close(done[0]);
            for (;;)
            {
                if (!WriteFileAtomically(m_file, content) || write(done[1], "w", 1) != 1)
                {
                    _exit(1);
                }
            }
        }
        // Once the parent's copy of the write end is closed, a child that exits early makes read
        // return 0 and the test fails; otherwise read would block for ever.
        close(done[1]);
        // A few whole writes first, so that the kill falls into a later one.
        char seen = 0;
        // Waits for 1, 2 or 3 finished writes in turn: kill 0 gives 1, kill 2 gives 3 and kill 3
        // gives 1 again.
        for (int writes = 0; writes < 1 + kill % 3; ++writes)
        {
            ASSERT_EQ(read(done[0], &seen, 1), 1);
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(done[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own";
        ASSERT_TRUE(WriteFileAtomically(m_file, "after " + std::to_string(kill)));
        EXPECT_EQ(Names(), std::vector<std::string>{"settings.ini"}) << "after kill " << kill;
    }
    EXPECT_EQ(ReadFileContent(m_file), "after 11");
}

// The worst moment: the temporary has its name and the target is not yet
// replaced. Both with a file system that makes unnamed files and with one
// that cannot.
TEST_F(AtomicFile, AWriterKilledAtTheRenameLeavesNothingAfterTheNextWrite)
{
    for (bool unnamedFiles : {true, false})
    {
        SCOPED_TRACE(unnamedFiles ? "unnamed files" : "no unnamed files");
        ASSERT_TRUE(WriteFileAtomically(m_file, "old"));
        // The first function prepares the child, the second does the write. Its return of 1 is
        // reached only if the rename did not kill the child.
        const corvana::testing::ChildOutcome write = corvana::testing::RunInChild(
            [&]
            {
                return (unnamedFiles || corvana::testing::RefuseUnnamedFiles()) &&
                       corvana::testing::KillAtRename();
            },
            [&]
            {
                WriteFileAtomically(m_file, std::string(1 << 16, 'n'));
                return 1;
            });
        if (!write.prepared)
        {
            GTEST_SKIP() << "no system call filter here";
        }
        ASSERT_TRUE(write.signalled);
        // The two entries are the old settings.ini and the temporary that was about to replace it.
        ASSERT_EQ(EntriesInFolder(), 2u) << "the writer died before its temporary had a name";
        EXPECT_EQ(ReadFileContent(m_file), "old");
        ASSERT_TRUE(WriteFileAtomically(m_file, "new"));
        EXPECT_EQ(Names(), std::vector<std::string>{"settings.ini"});
        EXPECT_EQ(ReadFileContent(m_file), "new");
    }
}

// A write removes only what dead writers of the same file left: not a
// temporary that is still being written, nor files that only look alike.
TEST_F(AtomicFile, TheNextWriteRemovesOnlyStaleTemporariesOfItsFile)
{
    const auto make = [&](const std::string& name)
    {
        std::ofstream(m_root.Root() / name) << "x";
        return m_root.Root() / name;
    };
    make(".settings.ini.tmp-0");
    make(".settings.ini.tmp-2");
    const stdfs::path live = make(".settings.ini.tmp-1");
    // Near misses that have to stay: another file's temporary, the numbers 8 and 10, a suffix that
    // is no number, and a name without the leading dot.
    const std::vector<std::string> kept = {
        ".other.ini.tmp-2",    ".settings.ini.tmp-8", ".settings.ini.tmp-10",
        ".settings.ini.tmp-x", "settings.ini.tmp-3",
    };
    for (const std::string& name : kept)
    {
        make(name);
    }
    const int writer = open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // A flock lock belongs to the open file description, so another open of this file conflicts
    // with it even within the same process.
    ASSERT_EQ(flock(writer, LOCK_EX), 0); // its writer is alive
    ASSERT_TRUE(WriteFileAtomically(m_file, "content"));
    std::vector<std::string> expected = kept;
    expected.push_back(".settings.ini.tmp-1");
    expected.push_back("settings.ini");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(), expected);
    close(writer);
}

TEST_F(AtomicFile, MissingFolderAndFileAreClearErrors)
{
    EXPECT_FALSE(WriteFileAtomically(m_root.Root() / "no" / "such.ini", "x"));
    EXPECT_EQ(base::GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(ReadFileContent(m_root.Root() / "absent.ini"));
    EXPECT_EQ(base::GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(ReadFileContent(m_root.Root()));
}
} // namespace
} // namespace platform::fs
