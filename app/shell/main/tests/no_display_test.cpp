// The programs a person starts without a display (none named, or one that
// is not there): the main program, the settings program and the helper's
// updater say which display they could not open and end with their code,
// never an abort. No X server is needed.

#include "testing/child_process.h"
#include "testing/scoped_root.h"
#include "testing/xvfb_server.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
namespace stdfs = std::filesystem;

TEST(ProgramWithoutADisplay, SaysWhichDisplayItCouldNotOpenAndEndsWithItsCode)
{
    corvana::testing::ScopedRoot root;
    const stdfs::path alone = root.Root();
    for (const char* folder : {"home", "runtime"})
    {
        stdfs::create_directories(alone / folder);
    }
    stdfs::permissions(alone / "runtime", stdfs::perms::owner_all);
    const std::string unanswered = corvana::testing::UnansweredDisplay();
    const struct
    {
        std::vector<std::string> program;
        std::string display;
        std::string said;
    } starts[] = {
        {{"TSY-simulated"},
         "",
         "TSY-simulated: there is no display to show its windows on: DISPLAY is not set"},
        {{"TSY-simulated"},
         unanswered,
         "TSY-simulated: the display \"" + unanswered + "\" cannot be opened ("},
        {{"TSYCC"}, "", "TSYCC: there is no display to show its windows on: DISPLAY is not set"},
        {{"TSYCC"}, unanswered, "TSYCC: the display \"" + unanswered + "\" cannot be opened ("},
        // The helper's updater, asked to show the phones it cannot update.
        {{"CorvaHelperUpdate", "-wpx", "RW512"},
         "",
         "CorvaHelperUpdate: there is no display to show its windows on: DISPLAY is not set"},
    };
    for (const auto& start : starts)
    {
        SCOPED_TRACE(start.program.front() + " with DISPLAY=" + start.display);
        std::vector<std::string> command{"env",
                                         "-u",
                                         "DISPLAY",
                                         "-u",
                                         "WAYLAND_DISPLAY",
                                         "QT_QPA_PLATFORM=xcb",
                                         "ASAN_OPTIONS=detect_leaks=0",
                                         "CORVANA_ROOT=" + alone.string(),
                                         "HOME=" + (alone / "home").string(),
                                         "XDG_RUNTIME_DIR=" + (alone / "runtime").string()};
        if (!start.display.empty())
        {
            command.push_back("DISPLAY=" + start.display);
        }
        command.push_back(std::string(CORVANA_BUILD_DIR_PATH) + "/bin/" + start.program.front());
        command.insert(command.end(), start.program.begin() + 1, start.program.end());
        const corvana::testing::ProgramOutput run = corvana::testing::RunForOutput(
            command, corvana::testing::ProgramInput(corvana::testing::ProgramErrors::kMerged));
        EXPECT_EQ(run.exitCode, 69) << run.output;
        EXPECT_NE(run.output.find(start.said), std::string::npos) << run.output;
    }
}
} // namespace
