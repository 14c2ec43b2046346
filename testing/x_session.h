#pragma once

// A display of the test's own for driving a program as a person does: an
// X server (Xvfb) on a free display, optionally with a small window
// manager (openbox), and real input through the X server's test extension
// (xdotool): clicks, keys, the pointer, a window's close and minimise as a
// person asks for them; what a person sees: the window in front at a point, screenshots
// of the whole screen (ImageMagick's import), and what the window manager
// is told of a window (xprop). Never the program's message queue. The
// window manager and then the server end when the object goes.

#include "testing/child_process.h"
#include "testing/x_client.h"
#include "testing/xvfb_server.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvana::testing
{
class XSession
{
public:
    enum class Manager
    {
        None,
        Openbox,
    };

    explicit XSession(Manager manager = Manager::None) : m_manager(manager)
    {
        if (!m_server.Running() || manager == Manager::None)
        {
            return;
        }
        // What the manager keeps (its log and cache) stays in the test's tree.
        std::vector<std::string> environment = Environment();
        if (const char* root = std::getenv("CORVANA_ROOT"))
        {
            const std::string home = std::string(root) + "/window-manager";
            environment.insert(environment.end(),
                               {"HOME=" + home, "XDG_CACHE_HOME=" + home + "/.cache",
                                "XDG_CONFIG_HOME=" + home + "/.config",
                                "XDG_DATA_HOME=" + home + "/.local/share"});
        }
        m_managerPid = StartQuietProgram({"openbox", "--sm-disable"}, environment);
        // The manager runs once it names its check window on the root.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ManagerRunning() && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~XSession() { StopProgram(m_managerPid); }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool Running() const
    {
        return m_server.Running() && (m_manager == Manager::None || ManagerRunning());
    }
    bool HasManager() const { return m_manager != Manager::None; }
    const std::string& Display() const { return m_server.Display(); }
    // What a program on this display needs in its environment.
    std::vector<std::string> Environment() const { return {"DISPLAY=" + Display()}; }

    // A left click (press and release) at a screen point.
    bool Click(int x, int y) const
    {
        return Tool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
    }
    bool MovePointer(int x, int y) const
    {
        return Tool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
    }
    // A press at one point, moves to another and the release there.
    bool Drag(int fromX, int fromY, int toX, int toY) const
    {
        const int midX = (fromX + toX) / 2;
        const int midY = (fromY + toY) / 2;
        return Tool({"mousemove", "--sync", std::to_string(fromX), std::to_string(fromY),
                     "mousedown", "1", "mousemove", "--sync", std::to_string(midX),
                     std::to_string(midY), "mousemove", "--sync", std::to_string(toX),
                     std::to_string(toY), "sleep", "0.3", "mouseup", "1"});
    }
    // A key by its X name ("Return", "space", "Escape", "Tab", "Down").
    bool Key(const std::string& name) const { return Tool({"key", name}); }

    // The X window that has the keyboard focus, nullopt when none can be
    // told (no window manager gives it to a window: the pointer's).
    std::optional<unsigned long long> FocusedWindow() const
    {
        const ProgramOutput answer =
            RunForOutput({"env", "DISPLAY=" + Display(), "xdotool", "getwindowfocus"},
                         ProgramInput(ProgramErrors::kDiscarded));
        if (!answer.Succeeded())
        {
            return std::nullopt;
        }
        try
        {
            return std::stoull(answer.output);
        }
        catch (const std::exception&)
        {
            return std::nullopt;
        }
    }

    // Whether the window shows (mapped, not minimised).
    bool Shows(unsigned long long window) const { return WindowShows(Display(), window); }
    // The X window that shows at a screen point (the front one there).
    unsigned long long WindowAt(int x, int y) const { return WindowShownAt(Display(), x, y); }
    // A window's property as xprop prints its value; empty without it.
    std::string Property(unsigned long long window, const std::string& name) const
    {
        const ProgramOutput answer = RunForOutput({"env", "DISPLAY=" + Display(), "xprop",
                                                   "-notype", "-id", std::to_string(window), name},
                                                  ProgramInput(ProgramErrors::kDiscarded));
        const std::size_t mark = answer.output.find_first_of(":=");
        if (!answer.Succeeded() || mark == std::string::npos ||
            answer.output.find("not found") != std::string::npos)
        {
            return {};
        }
        return answer.output.substr(mark + 1);
    }
    // Closes a top-level window as a person does: a click on the close
    // button of its frame under the window manager; bare, where there are no
    // frames, the close a desktop's task bar asks for.
    bool CloseWindow(unsigned long long window) const
    {
        if (!HasManager())
        {
            return CloseFromTaskBar(window);
        }
        const std::optional<std::pair<int, int>> button = CloseButtonOf(window);
        return button && Click(button->first, button->second);
    }

    // The close a desktop's task bar asks for, which reaches a window that
    // others cover as well.
    bool CloseFromTaskBar(unsigned long long window) const { return AskToClose(Display(), window); }
    // The window manager asked to minimise the window, as a task bar or the
    // frame's minimise button asks it.
    bool Minimize(unsigned long long window) const
    {
        return Tool({"windowminimize", std::to_string(window)});
    }

    // The whole screen as a PNG file.
    bool Screenshot(const std::filesystem::path& file) const
    {
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        return RunForOutput(
                   {"env", "DISPLAY=" + Display(), "import", "-window", "root", file.string()},
                   ProgramInput(ProgramErrors::kDiscarded))
            .Succeeded();
    }

private:
    // The middle of the close button of the window manager's frame: the
    // right end of the frame's title bar, as high as that bar
    // (_NET_FRAME_EXTENTS) is.
    std::optional<std::pair<int, int>> CloseButtonOf(unsigned long long window) const
    {
        const ProgramOutput geometry =
            RunForOutput({"env", "DISPLAY=" + Display(), "xwininfo", "-id", std::to_string(window)},
                         ProgramInput(ProgramErrors::kDiscarded));
        int left = 0;
        int top = 0;
        int width = 0;
        int frame[4] = {0, 0, 0, 0};
        const auto field = [&](const char* name, int& value)
        {
            const std::size_t at = geometry.output.find(name);
            return at != std::string::npos &&
                   std::sscanf(geometry.output.c_str() + at + std::strlen(name), "%d", &value) == 1;
        };
        if (!geometry.Succeeded() || !field("Absolute upper-left X:", left) ||
            !field("Absolute upper-left Y:", top) || !field("Width:", width) ||
            std::sscanf(Property(window, "_NET_FRAME_EXTENTS").c_str(), "%d, %d, %d, %d", &frame[0],
                        &frame[1], &frame[2], &frame[3]) != 4)
        {
            return std::nullopt;
        }
        const int title = frame[2];
        return std::pair{left + width + frame[1] - title / 2 - 2, top - title / 2};
    }

    bool Tool(std::vector<std::string> words) const
    {
        words.insert(words.begin(), {"env", "DISPLAY=" + Display(), "xdotool"});
        return RunForOutput(words, ProgramInput(ProgramErrors::kDiscarded)).Succeeded();
    }
    bool ManagerRunning() const
    {
        const ProgramOutput answer = RunForOutput({"env", "DISPLAY=" + Display(), "xprop", "-root",
                                                   "-notype", "_NET_SUPPORTING_WM_CHECK"},
                                                  ProgramInput(ProgramErrors::kDiscarded));
        return answer.Succeeded() && answer.output.find("window id #") != std::string::npos;
    }

    XvfbServer m_server;
    Manager m_manager;
    pid_t m_managerPid = -1;
};
} // namespace corvana::testing
