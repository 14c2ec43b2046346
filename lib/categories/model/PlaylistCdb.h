#pragma once

// The playlist folder of a file-cache session (".cdb"): a PLS playlist
// folder whose library list comes from the cache database rather than from
// listing folders, so a large library shows at once. Every file that
// enters the library is written to the database; removals and renames of
// library files change the database and the disk in one database
// transaction, which is rolled back when either fails (a file operation
// already done on the disk stays done). The database follows the disk
// through the cached view's refresh steps (ScanNextFolderInCache); what a
// refresh finds shows at the next Update. The cached view belongs to the
// session; every category of the tree holds the same one.

#include "lib/categories/model/Playlists.h"

class CDBFileSys;

class CPlaylistCdb final : public CPlaylists
{
public:
    CPlaylistCdb(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path,
                 CDBFileSys* pCache);

    // A modified playlist is written before it lets go of its entries.
    void Release() override;

    // 0: the cached view (not owned); 1 and 2 are refused.
    bool SetParam(int id, const void* value) override;
    void LoadFiles() override;
    // The entry takes what the database knows of the file (its metadata).
    ItemID InsertMedia(std::u16string_view path) override;
    int RemoveMedia(ItemID id) override;
    int RenameMedia(ItemID id, std::u16string_view newName, std::u16string* pNewPath) override;
    bool UpdateFileChild(int index, bool categories, const FileItemInfo* pRecord) override;
    HRESULT ScanNextFolderInCache(bool restart) override;
    CFileNode* GetOrAddLibraryFile(const FileItemInfo& record, bool* pFound) override;
    // The playlist folder's pruning; a source folder that has gone is made again.
    bool PruneMissingFiles(std::u16string_view path) override;

protected:
    CPlaylists* NewChild(std::u16string_view path) override;
    bool OnPlaylistRemoved(CCategory* pPlaylist) override;

    // Change notifications: the playlist folder's handling, then on the
    // library the same change in the database.
    bool OnFileAdded(std::u16string_view key) override;
    bool OnFileRenamed(std::u16string_view oldPath, std::u16string_view key) override;
    bool OnFileDeleted(std::u16string_view key) override;
    bool OnFolderAdded(std::u16string_view key) override;
    bool OnFolderChanged(std::u16string_view key) override;
    bool OnFolderRemoved(std::u16string_view folder) override;
    bool OnFolderRenamed(std::u16string_view oldFolder, std::u16string_view newFolder) override;

    // Folder categories change the database with the disk.
    ItemID NewFolderCategory(std::u16string_view name, int* pError) override;
    int RenameFolderCategory(std::u16string_view newName) override;
    bool RemoveFolderCategory(int index, bool deleteFolder) override;

private:
    // Fills the library from every file the database knows.
    bool ScanCache();
    bool HasDatabaseStep() const { return IsLibrary() && m_pCacheView != nullptr; }
    // Whether the path lies at or below one of the database's root folders.
    bool IsInSourcePath(std::u16string_view key);
    bool IsBelowRoots(std::u16string_view path, const std::vector<std::u16string>& roots) const;

    CDBFileSys* m_pCacheView;
};
