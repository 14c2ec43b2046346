#pragma once

// A test case that must see only its own processes: a check for a running
// program by its name, while other tests of the run start programs of the
// same names; or one that forks children from a process no other case has
// used (GLib's D-Bus thread, which another case may have started, is not
// there after a fork). The case runs again, as the test program filtered to it, in a
// process and mount namespace of its own with a /proc of that namespace:
//
//   TEST(Suite, Case)
//   {
//       if (!corvana::testing::InOwnProcesses())
//       {
//           return; // ran there (its result reported here), or skipped
//       }
//       ...
//   }

#include "testing/child_process.h"
#include "testing/private_mounts.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace corvana::testing
{
namespace detail
{
constexpr const char* kOwnProcesses = "CORVANA_TEST_OWN_PROCESSES";

inline void RunCaseInOwnProcesses()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::vector<std::string> args = UnshareProcessesArgs();
    args.push_back("--kill-child");
    const std::string self = ::platform::fs::ExecutablePath().string();
    args.insert(args.end(), {"env", std::string(kOwnProcesses) + "=1", self, filter});
    const ProgramOutput run = RunForOutput(args, ProgramInput(ProgramErrors::kMerged));
    // unshare says why it could not make them before the program starts.
    if (run.exitCode != 0 && run.output.rfind("unshare:", 0) == 0)
    {
        GTEST_SKIP() << "no process namespace of its own: " << run.output;
    }
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}
} // namespace detail

// True in the case's own namespaces; elsewhere runs it there (or skips it)
// and is false.
inline bool InOwnProcesses()
{
    if (std::getenv(detail::kOwnProcesses))
    {
        return true;
    }
    detail::RunCaseInOwnProcesses();
    return false;
}
} // namespace corvana::testing
