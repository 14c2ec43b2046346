#include "platform/proc/process_snapshot.h"

#include <gtest/gtest.h>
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
    EXPECT_EQ(self->exeFile, u"platform_proc_test");
    EXPECT_EQ(self->parentProcessId, static_cast<DWORD>(getppid()));
    EXPECT_EQ(self->ownerUid, geteuid());
}

TEST(ProcessSnapshot, FindsARunningProgramWithoutRegardToCase)
{
    EXPECT_TRUE(IsProcessRunning(u"PLATFORM_PROC_TEST"));
    EXPECT_FALSE(IsProcessRunning(u"no-such-program.exe"));
}
} // namespace
} // namespace platform::proc
