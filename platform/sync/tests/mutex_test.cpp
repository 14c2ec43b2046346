/*
 * Tests mutexes within one process and across processes: ownership counted per thread, the
 * namespaces of names, and a probe that only looks. A named mutex can be seen by other processes,
 * so some tests fork a child that runs a function and reports through its exit status. Where the
 * order matters, parent and child take turns by passing single bytes over two pipes, and the
 * parent checks the mutex between the steps.
 */
#include "platform/base/last_error.h"
#include "platform/fs/known_folders.h"
#include "platform/sync/mutex.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::sync
{
namespace
{
namespace stdfs = std::filesystem;

// Runs a function in a child process; its result becomes the exit status.
pid_t Spawn(const std::function<int()>& body)
{
    // The child starts with a copy of the parent's memory. _exit ends it there, so it neither goes
    // on with the parent's test nor runs exit handlers. Only the low 8 bits of the result reach
    // the parent.
    pid_t child = fork();
    if (child == 0)
    {
        _exit(body());
    }
    return child;
}

// A child ended by a signal gives 100, which no body here returns; they use 0 to 4.
int Join(pid_t child)
{
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(Mutex, ReentrantForTheOwnerAndReleasedOnlyByIt)
{
    HANDLE mutex = CreateMutex(TRUE);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); // owner again
    // Gives the mutex back if it got it, so the thread does not end as the owner.
    auto otherWait = [mutex]
    {
        DWORD result = WaitForSingleObject(mutex, 0);
        if (result == WAIT_OBJECT_0)
        {
            ReleaseMutex(mutex);
        }
        return result;
    };
    // Ownership belongs to a thread, so the probe needs a new one: the test's own thread would
    // just enter again. The result of the wait comes back as the exit code.
    auto other = [&]
    {
        HANDLE thread = CreateThread(otherWait);
        WaitForSingleObject(thread, 5000);
        DWORD code = 0;
        GetExitCodeThread(thread, &code);
        CloseHandle(thread);
        return code;
    };
    EXPECT_EQ(other(), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(other(), WAIT_TIMEOUT); // still owned once
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(other(), WAIT_OBJECT_0);
    // Creation and the wait made two holds, and both are released by now, so a third release comes
    // from a thread that is no longer the owner.
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(base::GetLastError(), ERROR_NOT_OWNER);
    CloseHandle(mutex);
}

TEST(NamedMutex, NamespacesAndNames)
{
    corvana::testing::ScopedRoot root;
    HANDLE global = CreateMutex(FALSE, u"Global\\Probe");
    EXPECT_EQ(base::GetLastError(), ERROR_SUCCESS);
    HANDLE local = CreateMutex(FALSE, u"Local\\Probe");
    EXPECT_EQ(base::GetLastError(), ERROR_SUCCESS); // another namespace, another mutex
    HANDLE plain = CreateMutex(TRUE, u"Probe");
    EXPECT_EQ(base::GetLastError(), ERROR_ALREADY_EXISTS); // the session's namespace
    EXPECT_EQ(WaitForSingleObject(plain, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(ReleaseMutex(plain) &&
                 ReleaseMutex(plain)); // the existing one was not taken on creation

    // Each slash becomes %2F in the file name, so the name cannot lead out of the runtime folder.
    HANDLE odd = CreateMutex(FALSE, u"../a/b");
    ASSERT_NE(odd, nullptr);
    auto folder = fs::GetRuntimeFolder(fs::RuntimeScope::Session);
    EXPECT_TRUE(stdfs::exists(*folder / "corvana-mutex-..%2Fa%2Fb.lock"));
    // Past the namespace prefix, a further backslash makes the name invalid.
    EXPECT_EQ(CreateMutex(FALSE, u"Global\\a\\b"), nullptr);
    EXPECT_EQ(base::GetLastError(), ERROR_INVALID_NAME);

    for (HANDLE h : {global, local, plain, odd})
    {
        CloseHandle(h);
    }
    HANDLE again = CreateMutex(FALSE, u"Global\\Probe");
    EXPECT_EQ(base::GetLastError(), ERROR_SUCCESS); // no handle was left open
    CloseHandle(again);
}

TEST(NamedMutex, SeenAndHeldAcrossProcesses)
{
    corvana::testing::ScopedRoot root;
    // Made before the fork, so both processes share the pipes. Four bytes set the order: the child
    // has been refused, the parent has released, the child owns the mutex, the child may release
    // it.
    int toChild[2];
    int toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    HANDLE mutex = CreateMutex(TRUE, u"Global\\MachineTool");
    ASSERT_EQ(base::GetLastError(), ERROR_SUCCESS);

    pid_t child = Spawn(
        [&]
        {
            HANDLE theirs = CreateMutex(TRUE, u"Global\\MachineTool");
            if (!theirs || base::GetLastError() != ERROR_ALREADY_EXISTS)
            {
                return 1;
            }
            if (WaitForSingleObject(theirs, 50) != WAIT_TIMEOUT)
            {
                return 2; // the parent owns it
            }
            char c = 'w';
            write(toParent[1], &c, 1);
            read(toChild[0], &c, 1); // the parent has released it
            if (WaitForSingleObject(theirs, 5000) != WAIT_OBJECT_0)
            {
                return 3;
            }
            write(toParent[1], &c, 1);
            read(toChild[0], &c, 1);
            return ReleaseMutex(theirs) ? 0 : 4;
        });
    char c;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    EXPECT_TRUE(ReleaseMutex(mutex));
    write(toChild[1], &c, 1);
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    EXPECT_EQ(WaitForSingleObject(mutex, 20), WAIT_TIMEOUT); // the child owns it now
    write(toChild[1], &c, 1);
    EXPECT_EQ(Join(child), 0);
    EXPECT_EQ(WaitForSingleObject(mutex, 5000), WAIT_OBJECT_0);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

TEST(NamedMutex, ExcludesAReadModifyWriteInTwoProcesses)
{
    corvana::testing::ScopedRoot root;
    const stdfs::path counter = root.Root() / "counter";
    std::ofstream(counter) << 0;
    constexpr int kRounds = 200;
    auto work = [&]
    {
        HANDLE mutex = CreateMutex(FALSE, u"Corvana Tessaly(Dare)");
        for (int i = 0; i < kRounds; ++i)
        {
            if (WaitForSingleObject(mutex, 10000) != WAIT_OBJECT_0)
            {
                return 1;
            }
            int value = 0;
            // Each stream is a temporary closed at the end of its statement, so the new value is
            // in the file before the release. Without the mutex both processes could read 7 and
            // both write 8, losing a round.
            std::ifstream(counter) >> value;
            std::ofstream(counter) << value + 1;
            ReleaseMutex(mutex);
        }
        CloseHandle(mutex);
        return 0;
    };
    pid_t child = Spawn(work);
    // Runs beside the child, so the two compete for the mutex. With no round lost the file ends at
    // 200 + 200 = 400.
    EXPECT_EQ(work(), 0);
    EXPECT_EQ(Join(child), 0);
    int value = 0;
    std::ifstream(counter) >> value;
    EXPECT_EQ(value, 2 * kRounds);
}

TEST(NamedMutex, AProbeLooksAndNeverMakesTheMutex)
{
    corvana::testing::ScopedRoot root;
    const auto global = fs::GetRuntimeFolder(fs::RuntimeScope::Global);
    ASSERT_TRUE(global);
    EXPECT_FALSE(NamedMutexExists(u"Global\\MachineTool"));
    EXPECT_TRUE(stdfs::is_empty(*global)); // looking made nothing

    int toChild[2];
    int toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    const pid_t child = Spawn(
        [&]
        {
            HANDLE tool = CreateMutex(TRUE, u"Global\\MachineTool");
            char c = 'h';
            write(toParent[1], &c, 1);
            read(toChild[0], &c, 1);
            CloseHandle(tool);
            write(toParent[1], &c, 1);
            read(toChild[0], &c, 1);
            return tool ? 0 : 1;
        });
    char c = 'g';
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    EXPECT_TRUE(NamedMutexExists(u"Global\\MachineTool"));
    // The probe took nothing: the next program to start is the first to
    // create the name, as when the tool is gone.
    write(toChild[1], &c, 1);
    // The child has closed its handle but is still alive, waiting for the last byte, so the name
    // ends with the handle and not with the process.
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    EXPECT_FALSE(NamedMutexExists(u"Global\\MachineTool"));
    write(toChild[1], &c, 1);
    EXPECT_EQ(Join(child), 0);

    // Open but owned by no thread: the probe reports that the mutex exists, not that someone owns
    // it.
    HANDLE mine = CreateMutex(FALSE, u"Local\\Probe");
    EXPECT_TRUE(NamedMutexExists(u"Local\\Probe"));
    EXPECT_FALSE(NamedMutexExists(u"Global\\Probe"));
    CloseHandle(mine);
    EXPECT_FALSE(NamedMutexExists(u"Local\\Probe"));
    HANDLE again = CreateMutex(FALSE, u"Global\\MachineTool");
    EXPECT_EQ(base::GetLastError(), ERROR_SUCCESS);
    CloseHandle(again);
}
} // namespace
} // namespace platform::sync
