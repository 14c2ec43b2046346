#pragma once

// The player library as a folder of XSPF playlists ("Playlists" in the
// user's music folder), the freedesktop playlist format that common Linux
// players read, so every playlist made here is a file other programs open.
// All media are the files below the music folder, outside the playlist
// folder and hidden ones. A playlist's title and creator are its name and
// author; each track's "location" is a file URI (relative ones are taken
// from the playlist's folder).
// Guarantees: a playlist file is rewritten only whole (temporary file and
// rename), keeping what this library does not read (other tracks,
// annotations, extensions); a file that does not parse is listed by
// nobody and never written over; removal moves only a file that really
// lies in the playlist folder (links and ".." resolved) to the trash.
// Not guaranteed: anything while other programs write the same files; no
// locking between processes. Cost: listing reads every playlist file, and
// all media walks the whole music folder.

#include "lib/plugins/wmplaylist/PlayerLibrary.h"

#include <filesystem>

class CXspfLibrary final : public IPlayerLibrary
{
public:
    // The library of the user's music folder; null when the folder is not there.
    static std::shared_ptr<CXspfLibrary> Open();
    CXspfLibrary(std::filesystem::path musicFolder, std::filesystem::path playlistFolder);

    std::shared_ptr<IPlayerPlaylist> AllMedia() override;
    bool Playlists(std::vector<std::shared_ptr<IPlayerPlaylist>>& out) override;
    std::shared_ptr<IPlayerPlaylist> NewPlaylist(std::u16string_view name) override;
    bool RemovePlaylist(const IPlayerPlaylist& playlist) override;

    const std::filesystem::path& PlaylistFolder() const { return m_playlistFolder; }

private:
    bool IsInPlaylistFolder(const std::filesystem::path& file) const;

    std::filesystem::path m_musicFolder;
    std::filesystem::path m_playlistFolder;
};
