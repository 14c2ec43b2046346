#pragma once

// The media player's playlists synced to a phone seen as a drive: the
// playlists as a person's player writes them, the libraries read again as
// the program reads them, the music page's ticks, and the phone's playlist
// files as an independent reader sees them.

#include "app/settings/ExternLibrary.h"
#include "app/sync/tests/media_sync_fixture.h"

#include <sstream>

namespace tsy_sync_test
{
// Where the sync puts the player's playlists and their songs on the phone.
inline stdfs::path PhoneListsBelow(const stdfs::path& volume)
{
    return volume / "mobile" / "tsy" / "wmp";
}

// The songs a playlist file names, in its order.
inline std::vector<std::string> SongsOfPlaylistFile(const stdfs::path& file)
{
    std::vector<std::string> songs;
    std::istringstream lines(ReadFile(file));
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("File", 0) == 0)
        {
            const std::string path = line.substr(line.find('=') + 1);
            songs.push_back(path.substr(0, path.find_last_not_of("\r") + 1));
        }
    }
    return songs;
}

// A playlist of the player's library as a person's player writes it, its
// songs named below the music folder.
inline void WritePlayerPlaylist(const stdfs::path& music, const std::string& title,
                                const std::vector<std::string>& songs)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n  <title>" +
                       title + "</title>\n  <trackList>\n";
    for (const std::string& song : songs)
    {
        text += "    <track><location>../" + song + "</location></track>\n";
    }
    WriteFile(music / "Playlists" / (title + ".xspf"), text + "  </trackList>\n</playlist>\n");
}

class CPlaylistSyncFixture : public CMediaSyncFixture
{
protected:
    std::u16string MusicLibrary() const override { return kLinkWindowsMediaPlayer; }

    void WritePlaylist(const std::string& title, const std::vector<std::string>& songs)
    {
        WritePlayerPlaylist(Music(), title, songs);
    }

    // The libraries read again, as the sync window does after a sync and
    // the main window after the folders changed.
    void Rebuild()
    {
        CreatePCManagers();
        PC(enumMediaKind_Music).BuildGroupTree();
        CreateDeviceMediaMgts();
        RefreshAllDataProviders();
    }

    // The music page with exactly these playlists ticked, stored as the
    // page stores them.
    void Tick(const std::set<std::u16string>& playlists)
    {
        CBaseDataProvider* music = GetDataProvider(1);
        ASSERT_NE(music, nullptr);
        std::set<std::u16string> found;
        for (const auto& entry : music->AlbumEntries())
        {
            entry->bSelected = playlists.contains(entry->strName);
            if (entry->bSelected)
            {
                found.insert(entry->strName);
            }
        }
        ASSERT_EQ(found, playlists);
        ASSERT_TRUE(music->SetSourceFolders());
    }

    stdfs::path PhoneLists() const { return PhoneListsBelow(PhoneVolume()); }

    // The songs a playlist file of the phone names, in its order.
    std::vector<std::string> OnPhonesList(const std::string& title) const
    {
        return SongsOfPlaylistFile(PhoneLists() / (title + ".pls"));
    }
};
} // namespace tsy_sync_test
