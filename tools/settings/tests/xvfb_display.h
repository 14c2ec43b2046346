#pragma once

// An X server of the test's own (Xvfb) for programs shown on a real
// display: the programs started on it, their windows found, clicked and
// photographed with xdotool and ImageMagick's import.

#include "testing/child_process.h"
#include "testing/xvfb_server.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace corvana::testing
{
class XvfbDisplay
{
public:
    XvfbDisplay() = default;
    ~XvfbDisplay()
    {
        for (pid_t pid : m_started)
        {
            StopProgram(pid, SIGKILL);
        }
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool Running() const { return m_server.Running(); }
    const std::string& Name() const { return m_server.Display(); }
    std::string ServerState() { return m_server.State(); }

    // A program on the display (leaks are not the display test's business).
    pid_t Start(const std::vector<std::string>& args, std::vector<std::string> env = {})
    {
        env.push_back("DISPLAY=" + Name());
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
        // What the display's session leaves in the home (D-Bus's address for
        // the display) stays in the test's tree.
        if (const char* root = std::getenv("CORVANA_ROOT"))
        {
            env.push_back(std::string("HOME=") + root + "/home");
        }
        const pid_t pid = StartProgram(args, env);
        if (pid > 0)
        {
            m_started.push_back(pid);
        }
        return pid;
    }
    // The program's exit code once it ended within the bound; nothing else.
    std::optional<int> WaitFor(pid_t pid, std::chrono::seconds bound)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end)
        {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
            {
                std::erase(m_started, pid);
                return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    struct Geometry
    {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    // The client area of the first window with exactly that title, once it
    // is shown. No window manager runs on this display, so a window with a
    // caption draws its own frame around its client area: the windowing
    // layer's frame width (SM_CXFRAME) on the sides and below, its caption
    // height (SM_CYCAPTION) on top.
    static constexpr int kOwnFrame = 4;
    static constexpr int kOwnCaption = 26;
    std::optional<Geometry> FindWindow(const std::string& title, std::chrono::seconds bound)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end)
        {
            auto found = Xdotool({"search", "--onlyvisible", "--name", "^" + Escaped(title) + "$"});
            std::istringstream ids(found.output);
            std::string id;
            if (found.Succeeded() && ids >> id)
            {
                auto shape = Xdotool({"getwindowgeometry", "--shell", id});
                Geometry geometry;
                std::istringstream lines(shape.output);
                for (std::string line; std::getline(lines, line);)
                {
                    const auto equals = line.find('=');
                    const std::string key = line.substr(0, equals);
                    const int value = std::atoi(line.substr(equals + 1).c_str());
                    if (key == "X")
                    {
                        geometry.x = value;
                    }
                    else if (key == "Y")
                    {
                        geometry.y = value;
                    }
                    else if (key == "WIDTH")
                    {
                        geometry.width = value;
                    }
                    else if (key == "HEIGHT")
                    {
                        geometry.height = value;
                    }
                }
                if (geometry.width > 0)
                {
                    return Geometry{geometry.x + kOwnFrame, geometry.y + kOwnCaption,
                                    geometry.width - 2 * kOwnFrame,
                                    geometry.height - kOwnCaption - kOwnFrame};
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::nullopt;
    }
    bool Click(int x, int y)
    {
        return Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"})
            .Succeeded();
    }
    // Waits until the screen's pixel is white (a window painted there).
    bool WaitForWhite(int x, int y, std::chrono::seconds bound)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end)
        {
            const std::string pixel =
                RunWithDisplay({"import", "-window", "root", "-crop",
                                "1x1+" + std::to_string(x) + "+" + std::to_string(y), "txt:-"})
                    .output;
            if (pixel.find("white") != std::string::npos)
            {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    bool Screenshot(const std::filesystem::path& file)
    {
        return RunWithDisplay({"import", "-window", "root", file.string()}).Succeeded();
    }

private:
    static std::string Escaped(const std::string& text)
    {
        std::string escaped;
        for (char c : text)
        {
            if (std::string_view("()[]{}.*+?^$|\\").find(c) != std::string_view::npos)
            {
                escaped += '\\';
            }
            escaped += c;
        }
        return escaped;
    }
    ProgramOutput Xdotool(std::vector<std::string> args)
    {
        args.insert(args.begin(), "xdotool");
        return RunWithDisplay(args);
    }
    ProgramOutput RunWithDisplay(const std::vector<std::string>& args)
    {
        const char* old = std::getenv("DISPLAY");
        const std::string saved = old ? old : "";
        setenv("DISPLAY", Name().c_str(), 1);
        ProgramOutput output = RunForOutput(args, ProgramInput(ProgramErrors::kDiscarded));
        old ? setenv("DISPLAY", saved.c_str(), 1) : unsetenv("DISPLAY");
        return output;
    }
    XvfbServer m_server;
    std::vector<pid_t> m_started;
};
} // namespace corvana::testing
