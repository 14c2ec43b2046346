#pragma once

// What a run has already made of an exchange file, kept beside it
// ("<exchange file>.applied"), so that the run after a failed one makes
// only what is still missing: no second playlist, no track added twice, no
// delete of what is already gone. A playlist change is marked with the
// persistent id of the playlist it found or made, for the track changes
// that follow it; each track change is marked on its own. The marks name
// the exchange file's content: another file of the same name starts anew.
//
// Guarantees: a mark is on disk (appended and synced) before the next
// change is made, so a killed run repeats at most the one change it was
// making. Limits: a torn last line is taken as no mark.

#include "tools/itunes/PersistentId.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

class AppliedMarks
{
public:
    // The marks of this content of the exchange file, or a fresh start;
    // nullopt when the marks file cannot be written.
    static std::optional<AppliedMarks> Open(const std::filesystem::path& exchangeFile,
                                            std::string_view content);
    // The marks file goes once the whole file was applied.
    static void Remove(const std::filesystem::path& exchangeFile);

    AppliedMarks(AppliedMarks&& other) noexcept;
    AppliedMarks& operator=(AppliedMarks&&) = delete;
    ~AppliedMarks();

    bool PlaylistDone(std::size_t entry) const { return m_playlists.count(entry) != 0; }
    // The playlist the entry's change found or made, when it has one.
    std::optional<PersistentId> PlaylistOf(std::size_t entry) const;
    bool TrackDone(std::size_t entry, std::size_t track) const
    {
        return m_tracks.count({entry, track}) != 0;
    }

    // False when the mark could not be kept.
    [[nodiscard]] bool MarkPlaylist(std::size_t entry, std::optional<PersistentId> playlist);
    [[nodiscard]] bool MarkTrack(std::size_t entry, std::size_t track);

private:
    explicit AppliedMarks(int fd) : m_fd(fd) {}
    [[nodiscard]] bool Append(const std::string& line);

    int m_fd = -1;
    std::map<std::size_t, std::optional<PersistentId>> m_playlists;
    std::set<std::pair<std::size_t, std::size_t>> m_tracks;
};

std::filesystem::path AppliedMarksFile(const std::filesystem::path& exchangeFile);
