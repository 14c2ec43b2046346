// A test program that runs out of its time ends itself before ctest kills
// it: it names the case it is in and leaves none of its scoped roots
// behind. This program runs itself with a limit of one second for that.

#include "testing/child_process.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace
{
TEST(TimeLimit, AProgramOutOfItsTimeNamesItsCaseAndLeavesNoRoot)
{
    constexpr const char* kChild = "CORVANA_TEST_TIME_LIMIT_CHILD";
    if (std::getenv(kChild))
    {
        corvana::testing::ScopedRoot root;
        corvana::testing::ScopedRoot inner(true, root.Root());
        std::filesystem::create_directories(inner.ProgramFolder() / "deep" / "er");
        std::this_thread::sleep_for(std::chrono::seconds(60));
        FAIL() << "the limit did not end the program";
    }
    corvana::testing::ScopedRoot root;
    const std::filesystem::path temporary = root.Root() / "tmp";
    std::filesystem::create_directories(temporary);
    const corvana::testing::ProgramOutput run = corvana::testing::RunForOutput(
        {"env", "CORVANA_TEST_TIME_LIMIT=1", std::string(kChild) + "=1",
         "TMPDIR=" + temporary.string(), std::filesystem::read_symlink("/proc/self/exe").string(),
         "--gtest_filter=TimeLimit.AProgramOutOfItsTimeNamesItsCaseAndLeavesNoRoot"},
        corvana::testing::ProgramInput(corvana::testing::ProgramErrors::kMerged));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(": out of its time, in "
                              "TimeLimit.AProgramOutOfItsTimeNamesItsCaseAndLeavesNoRoot;"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(std::filesystem::is_empty(temporary)) << run.output;
}
} // namespace
