// Real windows on an X server of the test's own (Xvfb): a button is
// clicked, an edit typed into, the focus moved by Tab, a list's selection
// moved by the keyboard, a range slider dragged and a grid cell clicked,
// all through the server with xdotool; screenshots taken with ImageMagick's
// import show the windows as the input left them.

#include "testing/child_process.h"
#include "testing/kept_screenshot.h"
#include "testing/scoped_root.h"
#include "testing/xvfb_server.h"

#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using corvana::testing::SpawnedProgram;
using Clock = std::chrono::steady_clock;

std::optional<std::string> FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':'))
    {
        std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (access(candidate.c_str(), X_OK) == 0)
        {
            return candidate.string();
        }
    }
    return std::nullopt;
}

// Runs a tool to its end; true when it exits with 0.
bool RunTool(const std::vector<std::string>& args, const std::string& display,
             std::string* output = nullptr)
{
    SpawnedProgram child(args, {"DISPLAY=" + display});
    if (!child.Started())
    {
        return false;
    }
    if (output)
    {
        while (auto line = child.ReadLine(std::chrono::seconds(20)))
        {
            *output += *line + "\n";
        }
    }
    auto code = child.Wait(std::chrono::seconds(30));
    return code && *code == 0;
}

// The demo window's state once `wanted` takes it, else its last answer. The
// input reaches the window through the server in its own time: the state is
// asked for again until it is the wanted one or a generous deadline has
// passed.
std::string AwaitState(SpawnedProgram& window,
                       const std::function<bool(const std::string&)>& wanted)
{
    std::string answer;
    const auto end = Clock::now() + std::chrono::seconds(20);
    do
    {
        window.Write("state\n");
        answer = window.ReadLine(std::chrono::seconds(20)).value_or("no answer");
        if (wanted(answer))
        {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < end);
    return answer;
}

void ExpectState(SpawnedProgram& window, const std::string& expected)
{
    EXPECT_EQ(AwaitState(window, [&](const std::string& answer) { return answer == expected; }),
              expected);
}

// A rectangle on the screen as the demos print it.
struct Box
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// An X server of the test's own, and the demo programs shown on it.
class RealDisplay : public testing::Test
{
protected:
    void SetUp() override
    {
        m_xdotool = FindProgram("xdotool");
        m_import = FindProgram("import");
        ASSERT_TRUE(m_xdotool && m_import)
            << "xdotool and ImageMagick's import are needed (scripts/setup)";
        ASSERT_TRUE(m_server.Running()) << "Xvfb did not start (scripts/setup)";
        m_display = m_server.Display();
    }

    // The demo program of the name, on the display, with its input open.
    std::unique_ptr<SpawnedProgram> StartDemo(const std::string& name)
    {
        const std::string demo = std::string(CORVANA_TEST_MODULE_DIR) + "/" + name + "/" + name;
        std::filesystem::path runtime = m_root.Root() / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        return std::make_unique<SpawnedProgram>(
            std::vector<std::string>{demo},
            std::vector<std::string>{
                "DISPLAY=" + m_display, "QT_QPA_PLATFORM=xcb", "ASAN_OPTIONS=detect_leaks=0",
                "XDG_RUNTIME_DIR=" + runtime.string(),
                // No session bus: left unset, the bus
                // library would start one of its own
                // and leave it running.
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (m_root.Root() / "no-bus").string(),
                "CORVANA_PROGRAM_DIR=" + std::string(CORVANA_BIN_DIR_PATH)},
            true);
    }

    bool Tool(std::vector<std::string> args, std::string* output = nullptr)
    {
        args.insert(args.begin(), *m_xdotool);
        return RunTool(args, m_display, output);
    }

    // A screenshot of the whole display, kept in the build tree for a person
    // to look at.
    QImage Screenshot(const std::string& name)
    {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(500)); // the repaint reaches the server
        const std::filesystem::path shot = m_root.Root() / name;
        if (!RunTool({*m_import, "-window", "root", shot.string()}, m_display))
        {
            return {};
        }
        corvana::testing::KeepScreenshot(shot, std::filesystem::path(CORVANA_TEST_OUTPUT) / name);
        return QImage(QString::fromStdString(shot.string()));
    }

    corvana::testing::ScopedRoot m_root;
    std::optional<std::string> m_xdotool;
    std::optional<std::string> m_import;
    corvana::testing::XvfbServer m_server{"800x600x24"};
    std::string m_display;
};

TEST_F(RealDisplay, AButtonClickedThroughTheXServerChangesTheWindow)
{
    std::unique_ptr<SpawnedProgram> window = StartDemo("toolkit_xvfb_demo");
    ASSERT_TRUE(window->Started());
    auto shown = window->ReadLine(std::chrono::seconds(30));
    ASSERT_TRUE(shown) << "the window did not come up";
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    ASSERT_EQ(std::sscanf(shown->c_str(), "shown %d %d %d %d", &x, &y, &width, &height), 4)
        << *shown;

    std::string found;
    ASSERT_TRUE(Tool({"search", "--sync", "--name", "Xvfb demo"}, &found));
    ASSERT_FALSE(found.empty());
    ASSERT_TRUE(Tool({"mousemove", std::to_string(x + width / 2), std::to_string(y + height / 2),
                      "click", "1"}));
    auto clicked = window->ReadLine(std::chrono::seconds(20));
    ASSERT_TRUE(clicked) << "the click did not reach the button";
    EXPECT_EQ(*clicked, "clicked");

    QImage screen = Screenshot("xvfb-screenshot.png");
    ASSERT_FALSE(screen.isNull());
    // The window's background turned green; the button is still drawn.
    EXPECT_EQ(screen.pixelColor(x - 40, y), QColor(0, 160, 0));
    EXPECT_NE(screen.pixelColor(x + 5, y + height / 2), QColor(0, 160, 0));
    EXPECT_EQ(screen.pixelColor(x, y + height / 2),
              QColor(0, 0x78, 0xD7)); // the hot button's border

    window->Write("quit\n");
    auto code = window->Wait(std::chrono::seconds(20));
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

TEST_F(RealDisplay, TypingTabbingSelectingAndDraggingThroughTheXServer)
{
    std::unique_ptr<SpawnedProgram> window = StartDemo("toolkit_xvfb_controls_demo");
    ASSERT_TRUE(window->Started());
    auto shown = window->ReadLine(std::chrono::seconds(30));
    ASSERT_TRUE(shown) << "the window did not come up";
    Box edit;
    Box list;
    Box slider;
    ASSERT_EQ(std::sscanf(shown->c_str(), "shown %d %d %d %d %d %d %d %d %d %d %d %d", &edit.x,
                          &edit.y, &edit.width, &edit.height, &list.x, &list.y, &list.width,
                          &list.height, &slider.x, &slider.y, &slider.width, &slider.height),
              12)
        << *shown;
    std::string found;
    ASSERT_TRUE(Tool({"search", "--sync", "--name", "Xvfb controls"}, &found));
    ASSERT_TRUE(Tool({"mousemove", std::to_string(edit.x + 20),
                      std::to_string(edit.y + edit.height / 2), "click", "1"}));
    ASSERT_TRUE(Tool({"type", "--delay", "30", "hello"}));
    ExpectState(*window, "state edit=hello list=0 focus=edit start=0");
    // The tab order is the order of creation; the arrow keys move the
    // list's selection.
    // The arrow goes only once the list has the focus: sent together, a
    // loaded server may deliver it before the focus has moved.
    ASSERT_TRUE(Tool({"key", "Tab"}));
    EXPECT_NE(AwaitState(*window, [](const std::string& answer)
                         { return answer.find("focus=list") != std::string::npos; })
                  .find("focus=list"),
              std::string::npos);
    ASSERT_TRUE(Tool({"key", "Down"}));
    ExpectState(*window, "state edit=hello list=1 focus=list start=0");
    ASSERT_TRUE(Tool({"key", "Tab"}));
    ExpectState(*window, "state edit=hello list=1 focus=slider start=0");
    // The start thumb lies at the slider's bottom left, 16 by 15.
    const int thumbX = slider.x + 8;
    const int thumbY = slider.y + slider.height - 7;
    ASSERT_TRUE(Tool({"mousemove", std::to_string(thumbX), std::to_string(thumbY), "mousedown", "1",
                      "mousemove", std::to_string(thumbX + 25), std::to_string(thumbY), "mousemove",
                      std::to_string(thumbX + 50), std::to_string(thumbY), "mouseup", "1"}));
    ExpectState(*window, "state edit=hello list=1 focus=slider start=50");

    QImage screen = Screenshot("xvfb-controls-screenshot.png");
    ASSERT_FALSE(screen.isNull());
    // The start thumb's green line moved with it; the second row is the
    // selected one; the edit shows dark letters.
    EXPECT_EQ(screen.pixelColor(slider.x + 58, slider.y + 60), QColor(0, 0xFF, 0));
    EXPECT_NE(screen.pixelColor(slider.x + 8, slider.y + 60), QColor(0, 0xFF, 0));
    const QColor firstRow = screen.pixelColor(list.x + list.width - 30, list.y + 8);
    const QColor secondRow = screen.pixelColor(list.x + list.width - 30, list.y + 8 + 16);
    EXPECT_EQ(firstRow, QColor(255, 255, 255));
    EXPECT_NE(secondRow, QColor(255, 255, 255));
    int dark = 0;
    for (int x = edit.x; x < edit.x + 60; ++x)
    {
        dark += screen.pixelColor(x, edit.y + edit.height / 2).lightness() < 100;
    }
    EXPECT_GT(dark, 3);

    window->Write("quit\n");
    auto code = window->Wait(std::chrono::seconds(20));
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

// A point on the screen.
struct Spot
{
    int x = 0;
    int y = 0;
};

TEST_F(RealDisplay, SelectingAndCheckingInAListATreeAndAGridThroughTheXServer)
{
    std::unique_ptr<SpawnedProgram> window = StartDemo("toolkit_xvfb_owner_demo");
    ASSERT_TRUE(window->Started());
    auto shown = window->ReadLine(std::chrono::seconds(30));
    ASSERT_TRUE(shown) << "the window did not come up";
    Spot listRow{};
    Spot listBox{};
    Spot treeLabel{};
    Spot treeBox{};
    Spot gridBox{};
    ASSERT_EQ(std::sscanf(shown->c_str(), "shown %d %d %d %d %d %d %d %d %d %d", &listRow.x,
                          &listRow.y, &listBox.x, &listBox.y, &treeLabel.x, &treeLabel.y,
                          &treeBox.x, &treeBox.y, &gridBox.x, &gridBox.y),
              10)
        << *shown;
    std::string found;
    ASSERT_TRUE(Tool({"search", "--sync", "--name", "Xvfb owner-drawn"}, &found));
    auto click = [this](Spot at) {
        return Tool({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"});
    };
    ASSERT_TRUE(click(listRow));
    ExpectState(*window, "state list=2 checks=- tree=2 grid=- focus=list");
    // The space bar checks the selected row; a click checks another.
    ASSERT_TRUE(Tool({"key", "space"}));
    ExpectState(*window, "state list=2 checks=2 tree=2 grid=- focus=list");
    ASSERT_TRUE(click(listBox));
    ExpectState(*window, "state list=2 checks=12 tree=2 grid=- focus=list");
    // In the tree, checking the first child checks the parent, whose other
    // child is checked already.
    ASSERT_TRUE(click(treeLabel));
    ExpectState(*window, "state list=2 checks=12 tree=2 grid=- focus=tree");
    ASSERT_TRUE(click(treeBox));
    ExpectState(*window, "state list=2 checks=12 tree=012 grid=- focus=tree");
    // The grid's event hands the window its record: the cell it names. The
    // cell's box takes the click, so the focus stays where it was.
    ASSERT_TRUE(click(gridBox));
    ExpectState(*window, "state list=2 checks=12 tree=012 grid=2,1,66 focus=tree");

    QImage screen = Screenshot("xvfb-owner-screenshot.png");
    ASSERT_FALSE(screen.isNull());
    // The tree's selected item is drawn in the selection colour (the list,
    // without the focus, hides its selection); the item above it is not.
    EXPECT_NE(screen.pixelColor(treeLabel.x + 60, treeLabel.y), QColor(255, 255, 255));
    EXPECT_EQ(screen.pixelColor(treeLabel.x + 60, treeLabel.y - 19), QColor(255, 255, 255));

    window->Write("quit\n");
    auto code = window->Wait(std::chrono::seconds(20));
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}
} // namespace
