/*
 * Checks the snapshot and the name search against the live process list, with the test program
 * itself as the process known to run. The last test forks a copy under another user id to show
 * that the owner, and not just the name, decides a match.
 */
#include "platform/base/text.h"
#include "platform/proc/process_snapshot.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::proc
{
namespace
{
TEST(ProcessSnapshot, ListsThisProcessUnderItsProgramName)
{
    auto processes = SnapshotProcesses();
    auto self = std::find_if(processes.begin(), processes.end(),
                             [](const ProcessEntry& p)
                             { return p.processId == static_cast<DWORD>(getpid()); });
    ASSERT_NE(self, processes.end());
    // This holds only while the test binary is started under this file name, since the name comes
    // from its first argument.
    EXPECT_EQ(self->exeFile, u"platform_proc_test");
    EXPECT_EQ(self->parentProcessId, static_cast<DWORD>(getppid()));
    EXPECT_EQ(self->ownerUid, geteuid());
}

TEST(ProcessSnapshot, FindsARunningProgramByItsNameOrItsBeginning)
{
    const struct
    {
        const char16_t* name;
        NameMatch match;
        bool found;
    } cases[] = {
        {u"PLATFORM_PROC_TEST", NameMatch::Whole, true}, // any letter case
        {u"platform_proc", NameMatch::Whole, false},
        {u"Platform_Proc", NameMatch::Prefix, true},
        {u"proc_test", NameMatch::Prefix, false}, // held, not begun with
        {u"platform_proc_test_and_more", NameMatch::Prefix, false},
        {u"", NameMatch::Prefix, false},
        {u"no-such-program.exe", NameMatch::Whole, false},
    };
    for (const auto& c : cases)
    {
        DWORD id = 0;
        EXPECT_EQ(IsProcessRunning(c.name, c.match, &id), c.found) << base::Utf16ToUtf8(c.name);
        // A miss must leave id at its starting 0, because IsProcessRunning writes it only on a
        // match.
        EXPECT_EQ(id, c.found ? static_cast<DWORD>(getpid()) : 0u) << base::Utf16ToUtf8(c.name);
    }
}

// Another user's process of a program is not this user's program running.
TEST(ProcessSnapshot, CountsOnlyTheUsersOwnProcesses)
{
    if (geteuid() != 0)
    {
        GTEST_SKIP() << "a process of another user needs root";
    }
    const pid_t child = fork();
    if (child == 0)
    {
        // The group ids go first: once the user id is no longer root, the process may not change
        // them. The child then sleeps until it is killed, or leaves through _exit so that it does
        // not run the exit handlers it inherited from the test program.
        if (setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0)
        {
            pause();
        }
        _exit(1);
    }
    ASSERT_GT(child, 0);
    bool seen = false;
    // The child changes its ids some time after the fork, so the list is read up to 500 times, 10
    // ms apart, for about five seconds.
    for (int i = 0; i < 500 && !seen; ++i)
    {
        for (const ProcessEntry& process : SnapshotProcesses())
        {
            seen = seen ||
                   (process.processId == static_cast<DWORD>(child) && process.ownerUid == 65534);
        }
        usleep(10000);
    }
    ASSERT_TRUE(seen);
    // Only the test program itself, not its other user's copy, is found.
    DWORD id = 0;
    // The child was forked without an exec, so it shows the same program name and differs in its
    // owner.
    EXPECT_TRUE(IsProcessRunning(u"platform_proc_test", NameMatch::Whole, &id));
    EXPECT_EQ(id, static_cast<DWORD>(getpid()));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}
} // namespace
} // namespace platform::proc
