#pragma once

// A folder of playlist files as a tree (type key "DYRPlaylist"): the root
// stands for the playlist folder; its first sub-category is the library,
// which holds every supported media file below the session's source folder
// (found by a scan that can run in batches) and, with the folder view on,
// one folder category per folder; then come one sub-category per playlist
// file, and last any plug-in collections. Playlists share the library's
// file nodes, so a file listed by several playlists is one node.
// A playlist's file is never rewritten in place: the new content goes to a
// temporary file that the view moves over the old one when it is
// complete. Entries that cannot be shown (a missing file, another type, a
// name that does not decode) stay in the file: they are kept as they were
// read and written back in their place; a file that exists but cannot be
// read is never written over. This class is the PLS kind; other
// kinds change the extension or the codec.

#include "lib/categories/model/Category.h"
#include "lib/categories/model/PlaylistCodec.h"
#include "lib/categories/model/PlaylistNotes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CViewScan;

class CPlaylists : public CCategory
{
public:
    CPlaylists(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path);
    ~CPlaylists() override;

    void SetRootFlag(bool flag) override { m_bUniqueEntries = flag; }
    int GetNum(bool categories) override;
    void Update(bool force) override;
    bool SetParam(int id, const void* value) override;
    ItemID NewCategory(std::u16string_view name, int* pError) override;
    int RenameCategory(std::u16string_view name) override;
    bool RemoveCategory(ItemID id, bool deleteItems) override;
    ItemID InsertMedia(std::u16string_view path) override;
    // A playlist file holds one entry per line: no name that a line cannot carry.
    bool CanHoldPath(std::u16string_view path) const override;
    int RemoveMedia(ItemID id) override;
    int RenameMedia(ItemID id, std::u16string_view newName, std::u16string* pNewPath) override;
    void LoadCategories() override;
    void LoadFiles() override;
    bool SaveChanges() override;
    int SetNeedUpdatePlaylistFile() override { return ++m_nPendingUpdates; }
    bool IsNeedUpdatePlaylistFile() const override { return m_nPendingUpdates > 0; }
    UINT64 GetTotalSize() override;
    bool OnUnlocked() override;
    HRESULT ScanNextFolderInCache(bool restart) override;
    void ClearChildren() override;
    CCategory* CreateChildCategory(std::u16string_view path) override;
    bool IsInPlaylistFolder(std::u16string_view path) const override;

    // The library list of the tree, or null.
    CPlaylists* GetLibrary();
    // The library's node for the record's file, added when missing.
    virtual CFileNode* GetOrAddLibraryFile(const FileItemInfo& record, bool* pFound);
    // Whether a name is a playlist file of this kind (longer than the extension).
    bool HasOwnExtension(std::u16string_view name) const;
    // Reads the operation-state bits 0-11 from the ".attr" side file.
    bool LoadAttributes();
    bool IsFolderCategory() const { return m_bFolderCategory; }
    bool IsNoLibrary() const { return m_bNoLibrary; }
    bool IsUniqueEntries() const { return m_bUniqueEntries; }
    // Drops entries whose files are gone from every playlist (root only).
    bool PruneMissingFiles(std::u16string_view path) override;
    void RemoveFileAt(int index) override;

protected:
    // The library's handlers of file-system changes; other playlist
    // categories answer false (a playlist answers for its own entries
    // when a file is modified).
    bool OnFileAdded(std::u16string_view key) override;
    bool OnFileRenamed(std::u16string_view oldPath, std::u16string_view key) override;
    bool OnFileModified(std::u16string_view key) override;
    bool OnFileDeleted(std::u16string_view key) override;
    bool OnFolderAdded(std::u16string_view key) override;
    bool OnFolderChanged(std::u16string_view key) override;
    bool OnFolderRemoved(std::u16string_view folder) override;
    bool OnFolderRenamed(std::u16string_view oldFolder, std::u16string_view newFolder) override;

    // The codec of the kind's playlist files.
    virtual const IPlaylistCodec& Codec() const;
    // A new child of the kind, before the settings it takes from this one.
    virtual CPlaylists* NewChild(std::u16string_view path);
    // Whether children take this category's extension (parameter 7).
    virtual bool ChildTakesExtension() const { return true; }
    virtual bool OnPlaylistRemoved(CCategory* /*pPlaylist*/) { return true; }
    bool IsFolderViewOn() const { return m_bFolderView; }
    // Builds the library's folder categories and puts its files in them.
    bool ScanFolders();
    // Folder categories that the user makes, renames and removes.
    virtual ItemID NewFolderCategory(std::u16string_view name, int* pError);
    virtual int RenameFolderCategory(std::u16string_view newName);
    virtual bool RemoveFolderCategory(int index, bool deleteFolder);

private:
    struct LibraryScanFrame
    {
        int nPhase = 0; // 0 files, 1 sub-folders, 2 finished
        CViewScan* pScan = nullptr;
        std::u16string strFolder;
    };
    // An entry of the file that the playlist does not show, and the number
    // of shown entries before it.
    struct KeptEntry
    {
        std::size_t nBefore;
        std::string strValue;
    };

    bool IsRoot() const { return GetParent() == nullptr; }
    bool IsLibraryList() const { return IsLibrary(); }
    bool GetAttributesPath(std::u16string& out);
    // The path an entry of the file names; nullopt when it names none.
    std::optional<std::u16string> EntryPath(std::string_view value) const;
    // The entry's text for the file's new place when the folder it lies
    // below was renamed, in its own form (relative stays relative); nullopt
    // for an entry outside the folder.
    std::optional<std::string> RebasedEntry(std::string_view value, std::u16string_view oldFolder,
                                            std::u16string_view newFolder) const;
    // Rebases the lines the playlist keeps without showing them (entries
    // it cannot show, the notes of its entries); whether any changed.
    bool RebaseKeptLines(std::u16string_view oldFolder, std::u16string_view newFolder);
    void ReadPlaylist();
    bool WritePlaylist(IByteStream& stream);
    void Keep(std::string value);
    // The library's node of a path, when the library holds one.
    CFileNode* LibraryFileOf(std::u16string_view path);
    // Keeps a shown entry's line before the entry leaves the playlist.
    void KeepFileAt(std::size_t index);

    // The library and its scan.
    CPlaylists* MakeLibrary();
    void StartLibraryScan();
    bool ScanLibraryStep(bool recurse);
    bool ScanLibraryBatch(bool recurse);
    void EndLibraryScan();
    bool BatchFull() const { return m_nParam13 > 0 && m_nBatchCount >= m_nParam13; }

    // Folder categories of the library.
    bool AddToFolderCategory(CFileNode* pNode);
    CPlaylists* MakeFolderCategory(const std::u16string& folderId, std::u16string_view name);
    std::u16string FolderName(const std::u16string& folderId, bool forNewFile) const;
    void RebasePaths(std::u16string_view oldPath, std::u16string_view newPath, bool mark);
    // The kept lines of the root's playlists, for the library below it.
    void RebaseKeptLinesOfPlaylists(std::u16string_view oldPath, std::u16string_view newPath);
    // Marks the root's playlists that hold an entry at or below the path
    // modified, so that they are written with the entries' new paths.
    void MarkPlaylistsHolding(std::u16string_view path);
    bool IsLibraryHandler() const;
    // Releases every entry of the path; whether there was one.
    bool ReleaseEntriesOf(std::u16string_view key);
    // The root's playlists: its sub-categories after the library, before the plug-in collections.
    std::vector<CPlaylists*> Playlists();

    bool m_bUniqueEntries = false;
    bool m_bNoLibrary = false;
    bool m_bFolderView = false;
    bool m_bFolderMode = false;
    bool m_bFolderCategory = false;
    int m_nPendingUpdates = 0;
    INT32 m_nBatchCount = 0;
    std::vector<LibraryScanFrame> m_pPendingScans;
    std::vector<KeptEntry> m_keptEntries;
    CPlaylistNotes m_notes;
    // The file is there but could not be read: a save would lose it.
    bool m_bUnreadable = false;
};
