#pragma once

// For a test of a program that looks for running programs by name (a full
// test run starts many of the suite's programs, and names its own tests
// like them), or one that forks children from a process no other case has
// used (GLib's D-Bus thread, which another case may have started, is not
// there after a fork): the case runs again where it sees only its own
// processes, as the test program started again in a process and mount
// namespace of its own with a /proc of that namespace.
//
//     if (!corvana::testing::InOwnProcesses())
//     {
//         std::string why;
//         if (!corvana::testing::RunInOwnProcesses(why))
//         {
//             GTEST_SKIP() << "no process namespace of its own: " << why;
//         }
//         return;
//     }
//     ... the case ...

#include "testing/child_process.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace corvana::testing
{
constexpr const char* kOwnProcessesVariable = "CORVANA_TEST_OWN_PROCESSES";

// Whether this is the run in namespaces of its own.
inline bool InOwnProcesses()
{
    return std::getenv(kOwnProcessesVariable) != nullptr;
}

// Runs the current case again in namespaces of its own and checks that it
// passed there; false when the system lets no namespace be made (the reason
// in `why`).
inline bool RunInOwnProcesses(std::string& why)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::vector<std::string> args{"unshare", "--pid", "--fork", "--mount-proc", "--kill-child"};
    if (geteuid() != 0)
    {
        args.insert(args.begin() + 1, "--map-root-user");
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    args.insert(args.end(), {"env", std::string(kOwnProcessesVariable) + "=1", self, filter});
    const ProgramOutput run = RunForOutput(args, ProgramInput(ProgramErrors::kMerged));
    // unshare says why it could not make them before the program starts.
    if (run.exitCode != 0 && run.output.rfind("unshare:", 0) == 0)
    {
        why = run.output;
        return false;
    }
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    return true;
}
} // namespace corvana::testing
