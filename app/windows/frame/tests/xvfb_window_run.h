#pragma once

// For the tests of what a person sees of a feature window: runs a window's
// program (one that reports through xvfb_report.h) on the test's X server
// and reads back what it reported and the screenshot it took.

#include "testing/child_process.h"
#include "testing/kept_screenshot.h"
#include "testing/scoped_root.h"
#include "testing/xvfb_server.h"

#include <QImage>
#include <QRect>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace feature_windows_test
{
struct ShownWindow
{
    bool ran = false;
    std::string output;
    int width = 0;
    int height = 0;
    int texts = 0;
    int shotCode = -1;
    std::vector<QRect> panels;
    std::vector<std::string> overflows;
    QImage screen;
};

// The program runs with a private runtime folder below the root, no
// session bus, the given program folder and the extra variables; its last
// arguments are the screenshot's path below the root, kept in the test's
// build folder as <shot>.png.
inline ShownWindow ShowOnDisplay(const corvana::testing::XvfbServer& xvfb,
                                 const corvana::testing::ScopedRoot& root,
                                 std::vector<std::string> args, const std::string& shot,
                                 const std::string& programFolder = CORVANA_BIN_DIR_PATH,
                                 std::vector<std::string> variables = {})
{
    const std::filesystem::path runtime = root.Root() / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string picture = (root.Root() / (shot + ".png")).string();
    std::filesystem::remove(picture);
    args.push_back(picture);
    for (std::string variable :
         {std::string("QT_QPA_PLATFORM=xcb"), std::string("ASAN_OPTIONS=detect_leaks=0"),
          "XDG_RUNTIME_DIR=" + runtime.string(),
          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root.Root() / "no-bus").string(),
          "CORVANA_PROGRAM_DIR=" + programFolder})
    {
        variables.push_back(std::move(variable));
    }
    const auto result = corvana::testing::RunForOutput(xvfb.Command(variables, args));
    ShownWindow shown;
    shown.ran = result.Succeeded();
    shown.output = result.output;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line))
    {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        if (std::sscanf(line.c_str(), "panel %d %d %d %d", &left, &top, &right, &bottom) == 4)
        {
            shown.panels.emplace_back(QPoint(left, top), QPoint(right - 1, bottom - 1));
        }
        std::sscanf(line.c_str(), "size %d %d", &shown.width, &shown.height);
        std::sscanf(line.c_str(), "texts %d", &shown.texts);
        std::sscanf(line.c_str(), "shot %d", &shown.shotCode);
        if (line.rfind("overflow", 0) == 0)
        {
            shown.overflows.push_back(line);
        }
    }
    shown.screen = QImage(QString::fromStdString(picture));
    corvana::testing::KeepScreenshot(picture,
                                     std::string(CORVANA_TEST_OUTPUT) + "/" + shot + ".png");
    return shown;
}

// What every window's check asks of its report: it ran, took a screenshot
// of the whole screen, and no text overflows its control.
inline ::testing::AssertionResult ShownWhole(const ShownWindow& shown)
{
    if (!shown.ran || shown.shotCode != 0)
    {
        return ::testing::AssertionFailure() << "no screenshot: " << shown.output;
    }
    if (!shown.overflows.empty())
    {
        return ::testing::AssertionFailure() << shown.overflows.front();
    }
    if (shown.screen.size() != QSize(1024, 768))
    {
        return ::testing::AssertionFailure() << "not a picture of the screen: " << shown.output;
    }
    return ::testing::AssertionSuccess();
}
} // namespace feature_windows_test
