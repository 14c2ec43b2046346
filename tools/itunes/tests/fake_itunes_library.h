#pragma once

// The library of the tests' iTunes: playlists, folders and tracks with
// their persistent ids, and the calls that are to fail. It lives in a file
// below the test's CORVANA_ROOT, so that a test sets it up, runs the real
// program (which loads the fake iTunes) and reads back what the program
// made of it. One line per item, fields split by tabs:
//   next     <id>                                  the next id handed out
//   playlist <id> <parent folder or 0> folder|list <name>
//   track    <id> <playlist> <path>
//   fail     <method>                              that call answers E_FAIL

#include "platform/fs/atomic_file.h"
#include "platform/fs/known_folders.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace orchardfeed::testing
{
struct FakePlaylist
{
    std::uint64_t id = 0;
    std::uint64_t parent = 0;
    bool folder = false;
    std::string name;
};

struct FakeTrack
{
    std::uint64_t id = 0;
    std::uint64_t playlist = 0;
    std::string path;
};

struct FakeLibrary
{
    std::vector<FakePlaylist> playlists;
    std::vector<FakeTrack> tracks;
    std::set<std::string> failing;
    // High and low halves both in use, so a mixed-up half shows.
    std::uint64_t nextId = 0x00000A1B0000F001;

    static std::filesystem::path File()
    {
        return platform::fs::GetCorvanaRoot().value_or("/nonexistent") / "fake-itunes.tsv";
    }

    static FakeLibrary Load()
    {
        FakeLibrary library;
        std::istringstream lines(platform::fs::ReadFileContent(File()).value_or(""));
        std::string line;
        while (std::getline(lines, line))
        {
            std::vector<std::string> fields;
            std::size_t start = 0;
            for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos;
                 start = tab + 1)
            {
                fields.push_back(line.substr(start, tab - start));
            }
            fields.push_back(line.substr(start));
            if (fields[0] == "next" && fields.size() == 2)
            {
                library.nextId = std::stoull(fields[1], nullptr, 16);
            }
            else if (fields[0] == "playlist" && fields.size() == 5)
            {
                library.playlists.push_back({std::stoull(fields[1], nullptr, 16),
                                             std::stoull(fields[2], nullptr, 16),
                                             fields[3] == "folder", fields[4]});
            }
            else if (fields[0] == "track" && fields.size() == 4)
            {
                library.tracks.push_back({std::stoull(fields[1], nullptr, 16),
                                          std::stoull(fields[2], nullptr, 16), fields[3]});
            }
            else if (fields[0] == "fail" && fields.size() == 2)
            {
                library.failing.insert(fields[1]);
            }
        }
        return library;
    }

    bool Save() const
    {
        std::string text = "next\t" + Hex(nextId) + "\n";
        for (const FakePlaylist& playlist : playlists)
        {
            text += "playlist\t" + Hex(playlist.id) + "\t" + Hex(playlist.parent) + "\t" +
                    (playlist.folder ? "folder" : "list") + "\t" + playlist.name + "\n";
        }
        for (const FakeTrack& track : tracks)
        {
            text +=
                "track\t" + Hex(track.id) + "\t" + Hex(track.playlist) + "\t" + track.path + "\n";
        }
        for (const std::string& method : failing)
        {
            text += "fail\t" + method + "\n";
        }
        return platform::fs::WriteFileAtomically(File(), text);
    }

    static std::string Hex(std::uint64_t value)
    {
        char text[17];
        std::snprintf(text, sizeof text, "%016" PRIX64, value);
        return text;
    }

    bool Fails(std::string_view method) const { return failing.count(std::string(method)) != 0; }

    FakePlaylist* Playlist(std::uint64_t id)
    {
        auto found = std::find_if(playlists.begin(), playlists.end(),
                                  [&](const FakePlaylist& p) { return p.id == id; });
        return found == playlists.end() ? nullptr : &*found;
    }

    FakeTrack* Track(std::uint64_t id)
    {
        auto found = std::find_if(tracks.begin(), tracks.end(),
                                  [&](const FakeTrack& t) { return t.id == id; });
        return found == tracks.end() ? nullptr : &*found;
    }

    std::uint64_t AddPlaylist(std::string name, std::uint64_t parent = 0, bool folder = false)
    {
        playlists.push_back({nextId, parent, folder, std::move(name)});
        return nextId++;
    }

    std::uint64_t AddTrack(std::uint64_t playlist, std::string path)
    {
        tracks.push_back({nextId, playlist, std::move(path)});
        return nextId++;
    }

    // The playlist with everything inside it.
    void RemovePlaylist(std::uint64_t id)
    {
        std::vector<std::uint64_t> inside;
        for (const FakePlaylist& playlist : playlists)
        {
            if (playlist.parent == id)
            {
                inside.push_back(playlist.id);
            }
        }
        for (std::uint64_t child : inside)
        {
            RemovePlaylist(child);
        }
        std::erase_if(playlists, [&](const FakePlaylist& p) { return p.id == id; });
        std::erase_if(tracks, [&](const FakeTrack& t) { return t.playlist == id; });
    }

    // Each playlist as "Folder\Name = path,path" in library order, folders
    // marked with a leading "+".
    std::vector<std::string> Describe() const
    {
        std::vector<std::string> lines;
        for (const FakePlaylist& playlist : playlists)
        {
            std::string name = playlist.name;
            for (std::uint64_t parent = playlist.parent; parent != 0;)
            {
                auto found = std::find_if(playlists.begin(), playlists.end(),
                                          [&](const FakePlaylist& p) { return p.id == parent; });
                if (found == playlists.end())
                {
                    break;
                }
                name = found->name + "\\" + name;
                parent = found->parent;
            }
            std::string line = (playlist.folder ? "+" : "") + name;
            std::string paths;
            for (const FakeTrack& track : tracks)
            {
                if (track.playlist == playlist.id)
                {
                    paths += (paths.empty() ? "" : ",") + track.path;
                }
            }
            lines.push_back(paths.empty() ? line : line + " = " + paths);
        }
        return lines;
    }
};
} // namespace orchardfeed::testing
