// TSY on the simulated phone loses its X server (it crashed, or the session
// on it ended) with the phone connected and the question of its two volumes
// open: the program ends as Qt ends it (exit code 1), after its windows
// went through their end, the device session among what they let go of,
// and with nothing for the sanitizers to report.

#include "testing/child_process.h"
#include "testing/scoped_root.h"
#include "testing/xvfb_server.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>

namespace
{
namespace stdfs = std::filesystem;

std::string ReadWhole(const stdfs::path& file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ProgramOnADisplay, EndsWholeWhenItsXServerGoes)
{
    corvana::testing::ScopedRoot root;
    std::optional<corvana::testing::XvfbServer> xvfb(std::in_place);
    ASSERT_TRUE(xvfb->Running());
    const stdfs::path run = root.Root();
    for (const char* folder : {"home", "tmp", "runtime"})
    {
        stdfs::create_directories(run / folder);
    }
    stdfs::permissions(run / "runtime", stdfs::perms::owner_all);
    const stdfs::path output = run / "tsy-output.txt";
    // As scripts/run starts it, its output kept in a file.
    const pid_t program = corvana::testing::StartProgram(
        {"/bin/sh", "-c", "exec \"$@\" >'" + output.string() + "' 2>&1", "sh",
         std::string(CORVANA_BUILD_DIR_PATH) + "/bin/TSY-simulated"},
        {"DISPLAY=" + xvfb->Display(), "QT_QPA_PLATFORM=xcb",
         // No session bus: none would be started for it on the display.
         "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (run / "no-bus").string(),
         // Qt's fontconfig keeps its caches to the end.
         "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1", "HOME=" + (run / "home").string(),
         "TMPDIR=" + (run / "tmp").string(), "XDG_RUNTIME_DIR=" + (run / "runtime").string(),
         "XDG_CONFIG_HOME=" + (run / "home/.config").string(),
         "XDG_DATA_HOME=" + (run / "home/.local/share").string(),
         "XDG_CACHE_HOME=" + (run / "home/.cache").string(),
         "XDG_STATE_HOME=" + (run / "home/.local/state").string()});
    ASSERT_GT(program, 0);
    const stdfs::path log = run / "home/.local/share/Corvana/Corvana Tessaly/Log/DeviceAccess.log";
    // The phone arrives; its first connection asks which volume to use.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    bool asked = false;
    while (!asked && std::chrono::steady_clock::now() < deadline &&
           waitpid(program, nullptr, WNOHANG) == 0)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        asked = ReadWhole(log).find("Get Arrive Event") != std::string::npos &&
                corvana::testing::RunForOutput({"env", "DISPLAY=" + xvfb->Display(), "xdotool",
                                                "search", "--onlyvisible", "--name",
                                                "^CORVANA TESSALY    Powered by Halden$"})
                    .Succeeded();
    }
    ASSERT_TRUE(asked) << ReadWhole(output);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    xvfb.reset();

    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t ended = 0;
    while ((ended = waitpid(program, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < end)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (ended == 0)
    {
        corvana::testing::StopProgram(program, SIGKILL);
    }
    const std::string said = ReadWhole(output);
    ASSERT_EQ(ended, program) << "still running after its X server went:\n" << said;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << said;
    EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
    EXPECT_EQ(said.find("runtime error"), std::string::npos) << said;
    // The device session ended by the program, not by the statics' end.
    EXPECT_NE(ReadWhole(log).find("NDevice_Destory called via Application!"), std::string::npos)
        << said;
}
} // namespace
