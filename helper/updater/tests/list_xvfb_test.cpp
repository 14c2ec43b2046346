// The updater's dialogs on an X server of the test's own (Xvfb), with the
// texts the package ships: the offered update, the update refused for
// its signature, its list's seven item images with the combo editor
// dropped, the date editor with its calendar dropped, a header item
// dragged with its picture and the red drop arrows, the reminder of new
// phone software and the framework prerequisite dialog, each
// photographed through the server with ImageMagick's import and kept in
// the build tree for a person to look at; each picture shows what the
// dialog drew at a point it names.

#include "testing/child_process.h"
#include "testing/scoped_root.h"
#include "testing/xvfb_server.h"

#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace
{
using corvana::testing::SpawnedProgram;

TEST(UpdaterDialogsOnADisplay, EachFaceIsPhotographedWithTheShippedTexts)
{
    corvana::testing::ScopedRoot root(true);
    corvana::testing::XvfbServer server;
    ASSERT_TRUE(server.Running()) << "Xvfb did not start";
    std::filesystem::copy_file(std::filesystem::path(std::getenv("CORVANA_BIN_DIR")) / "lang.xml",
                               root.ProgramFolder() / "lang.xml");
    const std::filesystem::path runtime = root.Root() / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    SpawnedProgram demo(
        {std::string(CORVANA_TEST_MODULE_DIR) +
             "/corvahelperupdate_list_xvfb_demo/corvahelperupdate_list_xvfb_demo",
         root.Root().string()},
        {"DISPLAY=" + server.Display(), "QT_QPA_PLATFORM=xcb", "QT_ENABLE_HIGHDPI_SCALING=0",
         "ASAN_OPTIONS=detect_leaks=0", "XDG_RUNTIME_DIR=" + runtime.string(),
         "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root.Root() / "no-bus").string()});
    ASSERT_TRUE(demo.Started());
    for (int n = 1; n <= 7; ++n)
    {
        std::optional<std::string> probe;
        std::optional<std::string> shown;
        while (!shown)
        {
            const std::optional<std::string> line = demo.ReadLine(std::chrono::seconds(30));
            if (!line)
            {
                break;
            }
            if (line->rfind("probe ", 0) == 0)
            {
                probe = line;
            }
            else if (line->rfind("shown ", 0) == 0)
            {
                shown = line;
            }
        }
        ASSERT_TRUE(shown && probe) << "face " << n << " did not come up";
        char szName[64] = {};
        int x = 0, y = 0, width = 0, height = 0;
        ASSERT_EQ(
            std::sscanf(shown->c_str(), "shown %63s %d %d %d %d", szName, &x, &y, &width, &height),
            5)
            << *shown;
        SCOPED_TRACE(szName);
        int px = 0, py = 0;
        char szColour[16] = {};
        ASSERT_EQ(std::sscanf(probe->c_str(), "probe %d %d %15s", &px, &py, szColour), 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(700)); // the paint reaches the server
        const std::filesystem::path picture = std::filesystem::path(CORVANA_TEST_OUTPUT) /
                                              ("updater-" + std::string(szName) + ".png");
        const auto taken = corvana::testing::RunForOutput(
            {"/usr/bin/import", "-display", server.Display(), "-window", "root", "-crop",
             std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
                 std::to_string(y),
             "+repage", picture.string()});
        ASSERT_EQ(taken.exitCode, 0);
        QImage image(QString::fromStdString(picture.string()));
        ASSERT_EQ(image.width(), width);
        ASSERT_EQ(image.height(), height);
        const QColor seen = image.pixelColor(px - x, py - y);
        if (std::string(szColour) == "green")
        {
            EXPECT_GT(seen.green(), seen.red() + 40) << "the progress bar's filled part";
            EXPECT_GT(seen.green(), seen.blue() + 40);
        }
        else
        {
            const unsigned colour = static_cast<unsigned>(std::stoul(szColour, nullptr, 16));
            EXPECT_EQ(seen.red(), static_cast<int>(colour & 0xFF));
            EXPECT_EQ(seen.green(), static_cast<int>((colour >> 8) & 0xFF));
            EXPECT_EQ(seen.blue(), static_cast<int>((colour >> 16) & 0xFF));
        }
        std::ofstream(root.Root() / ("next-" + std::to_string(n)));
    }
    EXPECT_EQ(demo.Wait(std::chrono::seconds(20)), 0);
}
} // namespace
