// Four update dialogs on an X server of the test's own (Xvfb) at two
// display scales, 96 and 120 DPI: each is shown by the dialog manager,
// photographed through the server with ImageMagick's import and kept in
// the build tree for a person to look at; the pictures have the size the
// layout gives at that scale and the band and body where they belong.

#include "testing/child_process.h"
#include "testing/scoped_root.h"
#include "testing/xvfb_server.h"

#include <QImage>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace
{
using corvana::testing::SpawnedProgram;

class DialogsOnADisplay : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Running()) << "Xvfb did not start";
        m_display = m_server.Display();
        std::filesystem::copy_file(std::filesystem::path(std::getenv("CORVANA_BIN_DIR")) /
                                       "FWLLang.xml",
                                   m_root.ProgramFolder() / "FWLLang.xml");
    }

    corvana::testing::ScopedRoot m_root{true};
    corvana::testing::XvfbServer m_server;
    std::string m_display;
};

TEST_P(DialogsOnADisplay, FourDialogsArePhotographedAtTheirScale)
{
    const int dpi = GetParam();
    const std::filesystem::path runtime = m_root.Root() / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    // state, name, the template's client size at 96 DPI
    const struct
    {
        int state;
        const char* name;
        int width;
        int height;
    } shots[] = {{3, "update-available", 398, 284},
                 {5, "download-file", 398, 167},
                 {17, "update-cancelled", 398, 135},
                 {13, "internet-lost", 398, 135}};
    std::vector<std::string> args{std::string(CORVANA_TEST_MODULE_DIR) +
                                      "/firmlift_dialogs_xvfb_demo/firmlift_dialogs_xvfb_demo",
                                  m_root.Root().string()};
    for (const auto& shot : shots)
    {
        args.push_back(std::to_string(shot.state));
    }
    SpawnedProgram demo(
        args, {"DISPLAY=" + m_display, "QT_QPA_PLATFORM=xcb", "QT_ENABLE_HIGHDPI_SCALING=0",
               "QT_FONT_DPI=" + std::to_string(dpi), "ASAN_OPTIONS=detect_leaks=0",
               "XDG_RUNTIME_DIR=" + runtime.string(),
               "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (m_root.Root() / "no-bus").string()});
    ASSERT_TRUE(demo.Started());
    int n = 0;
    for (const auto& shot : shots)
    {
        SCOPED_TRACE(shot.name);
        // The engine's log lines come on the same output.
        auto line = demo.ReadLine(std::chrono::seconds(30));
        while (line && line->rfind("shown ", 0) != 0)
        {
            line = demo.ReadLine(std::chrono::seconds(30));
        }
        ASSERT_TRUE(line) << "the dialog did not come up";
        int key = 0, x = 0, y = 0, width = 0, height = 0;
        ASSERT_EQ(std::sscanf(line->c_str(), "shown %d %d %d %d %d", &key, &x, &y, &width, &height),
                  5)
            << *line;
        // At least the template's size at this scale; wider or taller where
        // the texts need it.
        EXPECT_GE(width, shot.width * dpi / 96 - 1);
        EXPECT_GE(height, shot.height * dpi / 96 - 1);
        std::this_thread::sleep_for(
            std::chrono::milliseconds(700)); // the repaint reaches the server
        const std::filesystem::path picture =
            std::filesystem::path(CORVANA_TEST_OUTPUT) /
            (std::string(shot.name) + "-" + std::to_string(dpi) + "dpi.png");
        const auto taken = corvana::testing::RunForOutput(
            {"/usr/bin/import", "-display", m_display, "-window", "root", "-crop",
             std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
                 std::to_string(y),
             "+repage", picture.string()});
        ASSERT_EQ(taken.exitCode, 0);
        QImage image(QString::fromStdString(picture.string()));
        ASSERT_EQ(image.width(), width);
        ASSERT_EQ(image.height(), height);
        // The grey band at the bottom, the white body at the top right.
        const int band = 49 * dpi / 96;
        EXPECT_EQ(image.pixelColor(width / 2 - 10, height - band / 4).rgb() & 0xFFFFFF, 0xF0F0F0u);
        EXPECT_EQ(image.pixelColor(width - 3, 3).rgb() & 0xFFFFFF, 0xFFFFFFu);
        std::ofstream(m_root.Root() / ("next-" + std::to_string(++n)));
    }
    EXPECT_EQ(demo.Wait(std::chrono::seconds(20)), 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, DialogsOnADisplay, testing::Values(96, 120));
} // namespace
