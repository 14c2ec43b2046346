#include "platform/base/last_error.h"
#include "platform/fs/atomic_file.h"
#include "testing/scoped_root.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

    corvana::testing::ScopedRoot m_root;
    stdfs::path m_file = m_root.Root() / "settings.ini";
};

TEST_F(AtomicFile, CreatesAndReplacesKeepingThePermissions)
{
    ASSERT_TRUE(WriteFileAtomically(m_file, "first"));
    EXPECT_EQ(ReadFileContent(m_file), "first");
    chmod(m_file.c_str(), 0640);
    ASSERT_TRUE(WriteFileAtomically(m_file, std::string("second\0binary", 13)));
    EXPECT_EQ(ReadFileContent(m_file), std::string("second\0binary", 13));
    struct stat info
    {
    };
    ASSERT_EQ(stat(m_file.c_str(), &info), 0);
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
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        bool ok = WriteFileAtomically(m_file, std::string(1 << 20, 'x'));
        _exit(!ok && base::GetLastError() != ERROR_SUCCESS ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was reported as success";
    EXPECT_EQ(ReadFileContent(m_file), "old content");
    EXPECT_EQ(EntriesInFolder(), 1u);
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
