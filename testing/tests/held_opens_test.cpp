// A program started through the hold of opens reads a file of the held name
// only once the test lets it go, and every other file at once; its output
// shows where it is.

#include "testing/child_process.h"
#include "testing/held_opens.h"
#include "testing/scoped_root.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>

namespace
{
namespace stdfs = std::filesystem;

// The order of cat's operands carries the proof: other.txt comes first, so its text can reach the
// output while the open of held.txt is still pending.
TEST(HeldOpens, AFileOfTheHeldNameIsReadOnlyOnceLetGo)
{
    corvana::testing::ScopedRoot root;
    const stdfs::path other = root.Root() / "other.txt";
    const stdfs::path held = root.Root() / "held.txt";
    const stdfs::path output = root.Root() / "output.txt";
    std::ofstream(other) << "other\n";
    std::ofstream(held) << "held\n";
    // Opens the output afresh on each call, so it can be polled while cat writes; a file not yet
    // created reads as an empty string.
    const auto said = [&]
    {
        std::ifstream in(output);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    corvana::testing::HeldOpens opens;
    opens.Hold("held.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child gets the socket at a fixed descriptor number; a descriptor made by dup2 stays open
    // across exec.
    posix_spawn_file_actions_adddup2(&actions, opens.LauncherSocket(),
                                     corvana::testing::HeldOpens::kLauncherSocket);
    const pid_t cat = corvana::testing::StartProgram(
        {corvana::testing::HeldOpens::Launcher(), "cat", other.string(), held.string()}, {},
        &actions);
    // Destroyed before the first ASSERT, which returns from the test when it fails and would leak
    // them.
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_GT(cat, 0);
    ASSERT_TRUE(opens.TakeFilter());
    ASSERT_TRUE(opens.WaitUntilHeld());
    EXPECT_TRUE(corvana::testing::WaitUntil([&] { return said() == "other\n"; }))
        << "the file of another name is read at once";
    opens.Release();
    int status = 0;
    // Waiting for cat to end first makes the output complete, so one read below suffices without
    // polling.
    ASSERT_EQ(waitpid(cat, &status, 0), cat);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(said(), "other\nheld\n");
}
} // namespace
