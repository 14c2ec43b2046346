// The installer's actions on the product's windows against the main
// program on a display of the test's own: while the removal asks whether
// the user data goes, the main program's windows are hidden (unmapped):
// its main window and the "CORVANA TESSALY" window that stands in for it
// while no phone is connected; both are shown again once the question is
// answered, and the action that hides the product's windows hides them. The actions are the
// runner's, run as the maintainer scripts run them; they find the program by its process as they
// find every program of the installation, so the case runs where it sees only its own processes.

#include "testing/child_process.h"
#include "testing/own_processes.h"
#include "testing/scoped_root.h"
#include "testing/x_client.h"
#include "tools/settings/tests/xvfb_display.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{
// The main window, and the window that says no phone is connected.
constexpr const char* kWindows[] = {"CORVANA TESSALY    Powered by Halden", "CORVANA TESSALY"};

bool Within(std::chrono::seconds bound, const std::function<bool()>& holds)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!holds())
    {
        if (std::chrono::steady_clock::now() > end)
        {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// The X window of the first top-level window with that title, shown or not.
unsigned long WindowTitled(const std::string& display, const std::string& title)
{
    const auto found = corvana::testing::RunForOutput(
        {"env", "DISPLAY=" + display, "xdotool", "search", "--name", "^" + title + "$"},
        corvana::testing::ProgramInput(corvana::testing::ProgramErrors::kDiscarded));
    std::istringstream ids(found.output);
    unsigned long id = 0;
    return ids >> id ? id : 0;
}

TEST(ProductWindows, TheMainProgramStandsAsideWhileTheRemovalAsksAndComesBack)
{
    // This program is one of the installation's folder too: made before
    // the case's own processes start, the tree is in its environment from
    // its start, which is where the actions find its session.
    corvana::testing::ScopedRoot root;
    if (!corvana::testing::InOwnProcesses())
    {
        return;
    }
    corvana::testing::XvfbDisplay display;
    ASSERT_TRUE(display.Running());
    const fs::path bin = CORVANA_BIN_DIR_PATH;
    const fs::path run = root.Root() / "run";
    for (const char* folder : {"home", "tmp", "runtime"})
    {
        fs::create_directories(run / folder);
    }
    fs::permissions(run / "runtime", fs::perms::owner_all);
    const pid_t tsy = display.Start(
        {(bin / "TSY-simulated").string(), "--real"},
        {"CORVANA_ROOT=" + run.string(), "HOME=" + (run / "home").string(),
         "TMPDIR=" + (run / "tmp").string(), "XDG_RUNTIME_DIR=" + (run / "runtime").string()});
    ASSERT_GT(tsy, 0);
    std::vector<unsigned long> windows;
    for (const char* title : kWindows)
    {
        ASSERT_TRUE(display.FindWindow(title, 300s)) << title << " never came up";
        windows.push_back(WindowTitled(display.Name(), title));
        ASSERT_NE(windows.back(), 0u) << title;
    }
    const auto shown = [&](bool all)
    {
        for (const unsigned long window : windows)
        {
            if (corvana::testing::WindowShows(display.Name(), window) != all)
            {
                return false;
            }
        }
        return true;
    };
    const auto shows = [&] { return shown(true); };
    const auto gone = [&] { return shown(false); };
    ASSERT_TRUE(shows());

    // The removal's question: the windows go while it stands.
    const pid_t removal = display.Start({(bin / "ScrubberRunner").string(), "ProductLanguage=1033",
                                         "NInitDeleteInfo", "NPromptUser"});
    const auto question = display.FindWindow("Message", 120s);
    ASSERT_TRUE(question) << "the question never came up";
    EXPECT_TRUE(Within(30s, gone)) << "a window stayed";
    ASSERT_TRUE(display.WaitForWhite(question->x + 10, question->y + 10, 30s));
    EXPECT_TRUE(display.Screenshot(fs::path(CORVANA_TEST_OUTPUT) / "removal-question-alone.png"));
    // Answered No (clicked until the dialog takes it: it may map before it listens).
    std::optional<int> answered;
    for (int attempt = 0; attempt < 20 && !answered; ++attempt)
    {
        ASSERT_TRUE(display.Click(question->x + 308 + 37, question->y + 117 + 11));
        answered = display.WaitFor(removal, 2s);
    }
    EXPECT_EQ(answered, 0);
    EXPECT_TRUE(Within(30s, shows)) << "a window did not come back";
    EXPECT_TRUE(display.Screenshot(fs::path(CORVANA_TEST_OUTPUT) / "main-program-back.png"));

    // Hidden by the action that hides the product's windows.
    const auto hidden = corvana::testing::RunForOutput(
        {(bin / "ScrubberRunner").string(), "NHideRemoveExistedProductWindow"});
    EXPECT_EQ(hidden.output, "NHideRemoveExistedProductWindow=0\n");
    EXPECT_TRUE(Within(30s, gone)) << "a window stayed";
    kill(tsy, SIGTERM);
    EXPECT_TRUE(display.WaitFor(tsy, 60s));
}
} // namespace
