#pragma once

// Reads what a program started with CORVANA_UI_PLACES=<folder> reports of
// where its windows, controls, list rows and open menu lie (the display
// layer's places report: platform/ui/places.h), so that a test driving it
// through the X server knows where to click and what has the focus.

#include "testing/wait_until.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace corvana::testing
{
struct Place
{
    std::string kind;   // window, control, row or menuitem
    std::string handle; // the window's or control's handle, the row's list, the item's index
    std::string row;    // a row's index
    // The top-level window it belongs to, by its file: "<pid>-<handle>",
    // "<pid>-menu" for the items of an open menu.
    std::string window;
    std::map<std::string, std::string> fields;

    std::string Field(const std::string& name) const
    {
        const auto found = fields.find(name);
        return found == fields.end() ? std::string() : found->second;
    }
    bool Is(const std::string& name, const std::string& value) const
    {
        return Field(name) == value;
    }
    // The middle of its rectangle.
    std::pair<int, int> Middle() const
    {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        std::sscanf(Field("rect").c_str(), "%d,%d,%d,%d", &left, &top, &right, &bottom);
        return {(left + right) / 2, (top + bottom) / 2};
    }
};

class PlacesReport
{
public:
    using Clock = std::chrono::steady_clock;
    // How often a wait reads the report again.
    static constexpr std::chrono::milliseconds kLookEvery{50};

    explicit PlacesReport(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    const std::filesystem::path& Folder() const { return m_folder; }

    // Every file's text, by name.
    std::map<std::string, std::string> Texts() const
    {
        std::map<std::string, std::string> texts;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder, ec))
        {
            const std::string name = entry.path().filename().string();
            if (name.size() > 7 && name.ends_with(".places") && name.front() != '.' && Alive(name))
            {
                std::ifstream in(entry.path(), std::ios::binary);
                texts[name].assign(std::istreambuf_iterator<char>(in), {});
            }
        }
        return texts;
    }

    std::vector<Place> Read() const
    {
        std::vector<Place> places;
        for (const auto& [name, text] : Texts())
        {
            std::istringstream lines(text);
            std::string line;
            const std::string window = name.substr(0, name.size() - 7);
            while (std::getline(lines, line))
            {
                std::istringstream fields(line);
                Place place;
                std::getline(fields, place.kind, '\t');
                std::getline(fields, place.handle, '\t');
                if (place.kind == "row")
                {
                    std::getline(fields, place.row, '\t');
                }
                place.window = window;
                std::string field;
                while (std::getline(fields, field, '\t'))
                {
                    const auto equals = field.find('=');
                    if (equals != std::string::npos)
                    {
                        place.fields[field.substr(0, equals)] = field.substr(equals + 1);
                    }
                }
                places.push_back(std::move(place));
            }
        }
        return places;
    }

    // The first place that matches, waiting for one up to the limit.
    std::optional<Place> WaitFor(const std::function<bool(const Place&)>& matches,
                                 std::chrono::milliseconds limit = kPatience) const
    {
        std::optional<Place> found;
        WaitUntil(
            [&]
            {
                const std::vector<Place> places = Read();
                const auto place = std::find_if(places.begin(), places.end(), matches);
                if (place != places.end())
                {
                    found = *place;
                }
                return found.has_value();
            },
            limit, kLookEvery);
        return found;
    }

    // Waits until no place matches, up to the limit.
    bool WaitForNone(const std::function<bool(const Place&)>& matches,
                     std::chrono::milliseconds limit = kPatience) const
    {
        return WaitUntil(
            [&]
            {
                const std::vector<Place> places = Read();
                return std::none_of(places.begin(), places.end(), matches);
            },
            limit, kLookEvery);
    }

    // Waits until the report has not changed for `still` (the program has
    // done what the last input asked and drawn it), up to the limit. What
    // labels say is left out: a figure that follows the disk or a clock
    // changes without any input.
    bool WaitUntilStill(std::chrono::milliseconds still = std::chrono::seconds(1),
                        std::chrono::milliseconds limit = std::chrono::seconds(60)) const
    {
        const auto deadline = Clock::now() + limit;
        auto last = Layout();
        auto since = Clock::now();
        while (Clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            auto now = Layout();
            if (now != last)
            {
                last = std::move(now);
                since = Clock::now();
            }
            else if (Clock::now() - since >= still)
            {
                return true;
            }
        }
        return false;
    }

private:
    // Whether the process of a file ("<pid>-...") still runs: what an ended
    // process left is no window.
    static bool Alive(const std::string& name)
    {
        const int pid = std::atoi(name.c_str());
        return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
    }

    // The report without the labels' texts.
    std::string Layout() const
    {
        std::string layout;
        for (const auto& [name, text] : Texts())
        {
            layout += name + "\n";
            std::istringstream lines(text);
            std::string line;
            while (std::getline(lines, line))
            {
                const auto label = line.find("\tclass=Static\t");
                const auto from = line.find("\ttext=");
                if (label != std::string::npos && from != std::string::npos)
                {
                    line.erase(from, line.find("\trect=") - from);
                }
                layout += line + "\n";
            }
        }
        return layout;
    }

    std::filesystem::path m_folder;
};
} // namespace corvana::testing
