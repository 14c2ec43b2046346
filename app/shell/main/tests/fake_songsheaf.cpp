// A stand-in for the iTunes playlist plug-in as the link check and the
// music session ask it: iTunes is there, in a version whose playlists can
// be linked, and its library holds two music playlists as iTunes keeps
// them: "Library" with every song of the library folder and "Music" with
// its songs only. The songs are files of the folder "iTunes" below the
// test's root (CORVANA_ROOT).

#include "lib/categories/ExternalPlaylist.h"
#include "platform/base/text.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace
{
constexpr INT32 kFail = static_cast<INT32>(0x80004005);
constexpr UINT64 kInstance = 0x17;

struct Playlist
{
    UINT64 id;
    const char* name;
    std::vector<const char*> songs;
};

const std::vector<Playlist>& Playlists()
{
    static const std::vector<Playlist> playlists{
        {0x51, "Library", {"One.mp3", "Two.mp3", "Talk.mp3"}},
        {0x52, "Music", {"One.mp3", "Two.mp3"}},
    };
    return playlists;
}

const Playlist* Find(UINT64 id)
{
    for (const Playlist& playlist : Playlists())
    {
        if (playlist.id == id)
        {
            return &playlist;
        }
    }
    return nullptr;
}

INT32 Put(WCHAR* out, const std::string& text)
{
    const std::u16string wide = platform::base::Utf8ToUtf16(text);
    if (wide.size() >= MAX_PATH)
    {
        return kFail;
    }
    wide.copy(out, wide.size());
    out[wide.size()] = 0;
    return 0;
}

std::string SongPath(const char* song)
{
    const char* root = std::getenv("CORVANA_ROOT");
    return std::string(root != nullptr ? root : "") + "/iTunes/" + song;
}
} // namespace

CORVANA_EXPORT INT32 NExternalPlaylist_GetGeneralInfos(INT32 count, WCHAR (*keys)[MAX_PATH],
                                                       WCHAR (*values)[MAX_PATH], INT32*)
{
    for (INT32 i = 0; i < count; ++i)
    {
        const std::u16string_view key(keys[i]);
        const std::u16string_view value = key == u"ITuneAppExist"     ? u"true"
                                          : key == u"ITuneAppVersion" ? u"9.0"
                                                                      : u"";
        value.copy(values[i], MAX_PATH - 1);
        values[i][value.size()] = 0;
    }
    return 0;
}

CORVANA_EXPORT UINT64 NExternalPlaylist_Create(INT32, INT32, INT32, const WCHAR*)
{
    return kInstance;
}

CORVANA_EXPORT INT32 NExternalPlaylist_Destroy(UINT64)
{
    return 0;
}

CORVANA_EXPORT INT32 NExternalPlaylist_GetCollectionCount(UINT64)
{
    return static_cast<INT32>(Playlists().size());
}

CORVANA_EXPORT UINT64 NExternalPlaylist_GetCollectionIDByIndex(UINT64, INT32 index)
{
    return index >= 0 && static_cast<std::size_t>(index) < Playlists().size()
               ? Playlists()[static_cast<std::size_t>(index)].id
               : 0;
}

// Property 0 is the name, 2 the kind of playlist; there is no other.
CORVANA_EXPORT INT32 NExternalPlaylist_GetCollectionProperty(UINT64, UINT64 id, INT32 property,
                                                             WCHAR* out)
{
    const Playlist* playlist = Find(id);
    if (playlist == nullptr || (property != 0 && property != 2))
    {
        return kFail;
    }
    return Put(out, property == 0 ? playlist->name : "ITune");
}

CORVANA_EXPORT INT32 NExternalPlaylist_GetMediaCount(UINT64, UINT64 id)
{
    const Playlist* playlist = Find(id);
    return playlist != nullptr ? static_cast<INT32>(playlist->songs.size()) : 0;
}

// Property 0 is the song's name, 1 its path; there is no other.
CORVANA_EXPORT INT32 NExternalPlaylist_GetMediaPropertyByIndex(UINT64, UINT64 id, INT32 index,
                                                               INT32 property, WCHAR* out)
{
    const Playlist* playlist = Find(id);
    if (playlist == nullptr || index < 0 ||
        static_cast<std::size_t>(index) >= playlist->songs.size() ||
        (property != 0 && property != 1))
    {
        return kFail;
    }
    const char* song = playlist->songs[static_cast<std::size_t>(index)];
    return Put(out, property == 0 ? std::string(song) : SongPath(song));
}
