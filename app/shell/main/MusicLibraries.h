#pragma once

// Which music library a phone's profile follows: the media player whose
// playlist plug-in this PC can use, chosen for a new profile and checked
// again each time a known phone's profile is chosen (a player installed or
// removed since). And the playlists of the PC's media handed to the
// metadata worker, so their pictures are ready when the pages show them.

#include "platform/base/wintypes.h"

#include <optional>
#include <string>

class DeviceEntry;
struct NewProfileRequest;

// The link library a profile gets or keeps, and whether its podcasts
// come from the linked library.
struct MusicLibraryChoice
{
    std::u16string library;
    bool includePodcast = false;
};

// For a new profile: iTunes (with its podcasts) when its plug-in is
// usable, else the media player's, else none.
MusicLibraryChoice ChooseMusicLibrary(bool iTunesUsable, bool wmpUsable);
// The same, asking the plug-ins through a PC music manager of its own.
MusicLibraryChoice DetectMusicLibraries();

// The request of the phone's first profile: named after its serial, with
// the default media folders and the music library chosen; podcasts are
// included for a phone that takes composite podcasts, and when the library
// brings them. False when the default folders cannot be had.
[[nodiscard]] bool MakeNewProfileRequest(const DeviceEntry& device, bool compositePodcast,
                                         const MusicLibraryChoice& music,
                                         NewProfileRequest* request);

// What a stored link becomes by the plug-ins usable now: changed whenever
// the library differs from the stored one (a link dropped to none too, so
// the managers are made again without it); includePodcast is written only
// where it has a value.
struct MusicLinkCheck
{
    bool changed = false;
    std::u16string library;
    std::optional<bool> includePodcast;
};
MusicLinkCheck CheckMusicLink(const std::u16string& stored, bool iTunesUsable, bool wmpUsable);

// Checks the current profile's link against the plug-ins and stores what
// changed; true when the library changed. Nothing for a profile without
// a phone serial.
bool CheckMusicLinkLibrary();

// The playlist items of the PC's music manager (and unless musicOnly of
// its photo, video and podcast managers) queued for the metadata worker;
// QueuePlaylistMetadataOfKind for one kind (0 music to 3 podcasts).
void QueuePlaylistMetadata(bool musicOnly);
void QueuePlaylistMetadataOfKind(INT32 kind);
