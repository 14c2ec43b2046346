#pragma once

// The media player's library as the playlist plug-in uses it: every media
// file of the library as one read-only list, the user's playlists with
// their names, authors and entries, and making and removing playlists.
// This is our own small interface in place of the Windows player's COM
// objects; its one backend keeps the playlists as XSPF files
// (XspfLibrary.h). The library object is shared by the plug-in's instances,
// which may run on several threads at once: it keeps no state that changes.
// Playlists and media objects belong to the instance that read them, which
// takes one call at a time.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One entry of a playlist: the player's media object of a file.
class IPlayerMedia
{
public:
    virtual ~IPlayerMedia() = default;
    // The file the entry names (a full path).
    virtual const std::u16string& SourceUrl() const = 0;
};

class IPlayerPlaylist
{
public:
    virtual ~IPlayerPlaylist() = default;
    virtual std::u16string Name() const = 0;
    virtual std::u16string Author() const = 0;
    // The playlist's own file; empty for the list of all media.
    virtual std::u16string SourceUrl() const = 0;
    virtual std::vector<std::shared_ptr<IPlayerMedia>> Items() const = 0;
    // Each change is stored at once; false (nothing changed) when it
    // cannot be, or for the list of all media, which is read-only.
    virtual bool SetName(std::u16string_view name) = 0;
    virtual bool SetAuthor(std::u16string_view author) = 0;
    virtual std::shared_ptr<IPlayerMedia> Append(std::u16string_view path) = 0;
    virtual bool Remove(const IPlayerMedia& media) = 0;
    virtual bool Clear() = 0;
};

class IPlayerLibrary
{
public:
    virtual ~IPlayerLibrary() = default;
    // Every media file of the library; null when it cannot be read.
    virtual std::shared_ptr<IPlayerPlaylist> AllMedia() = 0;
    // The user's playlists; false when the library cannot be read.
    virtual bool Playlists(std::vector<std::shared_ptr<IPlayerPlaylist>>& out) = 0;
    // A new, empty playlist of that name; null when it cannot be made.
    virtual std::shared_ptr<IPlayerPlaylist> NewPlaylist(std::u16string_view name) = 0;
    // Removes exactly this playlist of the library; true without effect
    // for the list of all media.
    virtual bool RemovePlaylist(const IPlayerPlaylist& playlist) = 0;
};

// The generation of player library this interface offers (one list of all
// media, playlists with names, authors and entries), written in the form
// of a player's file version: the host enables the plug-in from major
// version 11 on, the generation whose library these calls stand for.
constexpr const char16_t* kPlayerLibraryVersion = u"12.0.0.0";
