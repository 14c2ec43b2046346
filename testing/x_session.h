#pragma once

// A display of the test's own for driving a program as a person does: an
// X server (Xvfb) on a free display, optionally with a small window
// manager (openbox), and real input through the X server's test extension
// (xdotool): clicks, keys, the pointer; screenshots of the whole screen
// (ImageMagick's import). Never the program's message queue. The window
// manager and then the server end when the object goes.

#include "testing/child_process.h"
#include "testing/xvfb_server.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdlib.h>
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
        // The manager keeps its cache and settings in a home of its own, gone
        // with the session: never the test's home.
        std::string home = (std::filesystem::temp_directory_path() / "corvana-wm-XXXXXX").string();
        if (mkdtemp(home.data()) == nullptr)
        {
            return;
        }
        m_managerHome = home;
        std::vector<std::string> environment = Environment();
        for (const char* name :
             {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        {
            environment.push_back(std::string(name) + "=" + home);
        }
        m_managerPid = StartQuietProgram({"openbox", "--sm-disable"}, environment);
        // The manager runs once it names its check window on the root.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ManagerRunning() && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~XSession()
    {
        StopProgram(m_managerPid);
        if (!m_managerHome.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(m_managerHome, ignored);
        }
    }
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
    std::filesystem::path m_managerHome;
};
} // namespace corvana::testing
