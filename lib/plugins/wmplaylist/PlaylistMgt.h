#pragma once

// The media player's library as collections of the external-playlist
// contract: "Music", every media file of the library that passes the
// host's extension filter, then the user's playlists (or, in the
// program's own mode, only the playlists the program made), sorted by
// name. Collections and items are records of this instance; their ids are
// their addresses, checked against the instance's lists before use.
// Guarantees: a collection removes exactly the playlist it was read from,
// never a namesake; only playlist files of the library folder are ever
// removed, to the trash; an item is added only after its file was found.
// Not guaranteed: a view that follows changes other programs make after
// the count (an item's time and size are the file's at the count; the
// host re-creates the instance to re-read). Cost: each count walks the
// music folder, reads every playlist and each entry's file attributes
// once. Not thread-safe: the exports give an instance one call at a time.

#include "lib/plugins/wmplaylist/PlayerLibrary.h"
#include "platform/base/wintypes.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct CWmpMediaItem
{
    // The file: the player's media's, which a library holds for each of
    // its hundred thousand items only once.
    const std::u16string& Path() const;
    // The file's name, after the last "/".
    std::u16string_view Name() const;

    // The file's, read once: when the collection was filled or the item inserted.
    UINT64 ullLastWriteTime = 0;
    UINT64 ullSize = 0;
    std::shared_ptr<IPlayerMedia> pMedia;
};

struct CWmpCollection
{
    enum Kind
    {
        enumKind_Library = 1, // the library or a user's playlist
        enumKind_Program = 2, // a playlist of the program's own
    };
    int nKind = enumKind_Library;
    std::u16string strName;
    std::shared_ptr<IPlayerPlaylist> pPlaylist;
    std::vector<std::unique_ptr<CWmpMediaItem>> items;
};

class CPlaylistMgt
{
public:
    CPlaylistMgt(std::shared_ptr<IPlayerLibrary> pLibrary, std::u16string_view extensions);

    [[nodiscard]] HRESULT SetParam(INT32 id, const WCHAR* value);
    // Reads the library into a fresh list; 0 when it cannot be read.
    int GetCollectionCount();
    UINT64 GetCollectionIDByIndex(int index) const;
    [[nodiscard]] HRESULT GetCollectionProperty(UINT64 collection, int property, WCHAR* out) const;
    [[nodiscard]] HRESULT GetMediaCount(UINT64 collection) const;
    [[nodiscard]] HRESULT GetMediaPropertyByIndex(UINT64 collection, int index, int property,
                                                  WCHAR* out) const;
    [[nodiscard]] HRESULT InsertPlaylist(std::u16string_view name, UINT64* pCollection);
    [[nodiscard]] HRESULT RenamePlaylist(UINT64 collection, std::u16string_view name);
    [[nodiscard]] HRESULT RemovePlaylist(UINT64 collection);
    [[nodiscard]] HRESULT InsertItem(UINT64 collection, std::u16string_view path, UINT64* pItem);
    [[nodiscard]] HRESULT RemoveItem(UINT64 collection, UINT64 item);

private:
    bool InitPlaylist();
    // Appends a collection of the playlist's items that pass the filter.
    void AppendCollection(int kind, std::u16string name,
                          std::shared_ptr<IPlayerPlaylist> pPlaylist);
    bool PassesFilter(std::u16string_view url) const;
    CWmpCollection* FindCollection(UINT64 id) const;
    // Moves the program's own playlist files to the trash.
    void DeleteProgramPlaylists();

    std::shared_ptr<IPlayerLibrary> m_pLibrary;
    std::u16string m_strText7;
    bool m_bTSYPlsMode = false;
    std::u16string m_strText10;
    std::vector<std::unique_ptr<CWmpCollection>> m_collections;
    std::vector<std::u16string> m_extensions;
};
