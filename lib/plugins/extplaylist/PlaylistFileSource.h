#pragma once

// The playlist files of one folder, or the playlists a phone keeps itself,
// as collections of the external-playlist contract: one playlist category
// of the category library's own classes, built over the host's file-system
// view, does the reading, writing, device and file work; this class maps
// the contract's calls onto it.
// Guarantees: media files are only ever recycled (to the user's trash),
// never deleted outright, and only when they really lie inside the
// playlist folder (after resolving links and "..") and no other playlist
// of the folder lists them; a phone's objects, which do not resolve on the
// PC, are never recycled; editing a playlist never removes a media file.
// Not guaranteed: anything about files that other programs change while
// the tree is built; the host destroys and re-creates the instance to
// re-read the folder. Cost: the first count reads the whole folder tree.
// Not thread-safe: the exports give an instance one call at a time.

#include "lib/categories/model/ShelverTypes.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CCategory;
class CComFileSys;
class CFileNode;
class CNodeIndex;
class CPlaylists;

class CPlaylistFileSource
{
public:
    enum Kind
    {
        enumKind_Collection = 0,
        enumKind_Ydr = 1,
        enumKind_M3u = 2,
        enumKind_Pls = 3,
        enumKind_DevicePlaylist = 4,
    };

    CPlaylistFileSource();
    ~CPlaylistFileSource();
    CPlaylistFileSource(const CPlaylistFileSource&) = delete;
    CPlaylistFileSource& operator=(const CPlaylistFileSource&) = delete;

    [[nodiscard]] HRESULT SetParam(INT32 id, const void* value);

    // Builds the tree when there is none; 0 when it cannot be built.
    int GetCollectionCount();
    UINT64 GetCollectionIDByIndex(int index) const;
    [[nodiscard]] HRESULT GetCollectionProperty(UINT64 collection, int property, WCHAR* out);
    int GetMediaCount(UINT64 collection);
    [[nodiscard]] HRESULT GetMediaPropertyByIndex(UINT64 collection, int index, int property,
                                                  WCHAR* out);
    [[nodiscard]] HRESULT CreateCollection(std::u16string_view name, UINT64* pCollection);
    [[nodiscard]] HRESULT RemoveCollection(UINT64 collection);
    [[nodiscard]] HRESULT InsertItem(UINT64 collection, std::u16string_view path, bool saveNow,
                                     UINT64* pItem);
    [[nodiscard]] HRESULT RemoveItem(UINT64 collection, UINT64 item, bool saveNow);
    [[nodiscard]] HRESULT UpdateItem(std::u16string_view oldPath, std::u16string_view newPath);
    [[nodiscard]] HRESULT IsNeedUpdatePlaylistFile(UINT64 collection);
    [[nodiscard]] HRESULT UpdatePlaylistFile(UINT64 collection);

private:
    // S_OK with a tree, S_FALSE without a view, E_FAIL when the folder
    // cannot be resolved or the kind has no category here.
    [[nodiscard]] HRESULT Build();
    void DestroyCategory();
    bool EnsureBuilt();
    // The shown collections: the category's children after the folder's
    // own node when that is hidden.
    std::vector<CCategory*> Collections() const;
    CCategory* FindCollection(UINT64 id) const;
    CFileNode* MediaAt(CCategory* pCollection, int index);
    // Whether the file, once links and ".." are resolved, lies below the
    // playlist folder; false when it cannot be resolved.
    bool IsInsideFolder(const std::u16string& path) const;
    // Whether a collection other than the one given lists the path.
    bool IsListedElsewhere(const CCategory* pExcept, std::u16string_view path) const;
    // Moves an unshared media file inside the folder to the trash.
    void RecycleMediaFile(const std::u16string& path);

    std::u16string m_strFolder;
    std::u16string m_strResolvedFolder;
    std::vector<std::u16string> m_extensions;
    CComFileSys* m_pFileSystem = nullptr; // the host's, never released here
    int m_nKind = enumKind_Collection;
    INT32 m_nDevicePlaylistKind = 0;
    bool m_bDropFolderNode = true;
    bool m_bSaveAtOnce = true;
    std::unique_ptr<CNodeIndex> m_pIndex;
    CCategory* m_pCategory = nullptr;
};
