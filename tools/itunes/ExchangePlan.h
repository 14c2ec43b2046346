#pragma once

// An exchange file read whole into the changes it asks for, before any of
// them is made: a file that cannot be applied as a whole (not a property
// list, a persistent id that is no hexadecimal number, a name or a media
// path an operation needs missing, one longer than 259 characters, an empty folder name) is
// refused with the reason, and iTunes is not touched.
//
// The file is a property list: plist > dict > array of playlist entries,
// each a dict with "PlaylistName", "PlaylistPersistentID" (the "TSY" kind),
// "Operate" and an array of track entries ("MediaPersistentID",
// "MediaPath", "Operate"). A value is the text of the "string" element
// after the key, or of whatever element follows it for the "TSY" kind's
// inserted playlist name and media paths. The "TSY" kind's top dict starts
// with the folder control: a "key" element whose text names the suite's
// folder and whose "Enable" attribute "false" removes it. Entries with an
// operation word other than the known ones are left out.

#include "tools/itunes/ExchangeFiles.h"
#include "tools/itunes/PersistentId.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class PlaylistOp
{
    None,
    Insert,
    Rename,
    Delete,
};

enum class TrackOp
{
    Insert,
    Delete,
};

struct TrackEntry
{
    TrackOp op = TrackOp::Insert;
    // The "ITune" kind looks a track up only when the entry names one; the
    // "TSY" kind takes a missing id as 0 and 0.
    std::optional<PersistentId> id;
    std::u16string path;
};

struct PlaylistEntry
{
    PlaylistOp op = PlaylistOp::None;
    std::optional<std::u16string> name;
    std::optional<PersistentId> id;
    std::vector<TrackEntry> tracks;
};

struct FolderControl
{
    bool enabled = true;
    std::u16string name;
};

struct ExchangePlan
{
    std::optional<FolderControl> folder; // the "TSY" kind's
    std::vector<PlaylistEntry> entries;
};

struct LoadedExchange
{
    std::optional<ExchangePlan> plan;
    std::string error; // why the file is refused, when there is no plan
};

LoadedExchange ParseExchangePlan(ExchangeKind kind, std::string_view xml);
