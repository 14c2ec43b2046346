#pragma once

// A folder tree shown flat (type key "FlatFolder"): below the root stand,
// side by side, one category for the root folder itself and one for every
// folder below it that holds a supported file; each lists only the files
// directly in its folder. The root keeps one folder category per folder
// found (the flat list, which owns them) and shows those that have files;
// change notifications keep both up to date between reloads. All file
// access goes through the session's view. Not thread-safe: the session's
// call lock serialises calls.

#include "lib/categories/model/Category.h"

class CFlatFolder final : public CCategory
{
public:
    CFlatFolder(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view folder);
    ~CFlatFolder() override;

    void Update(bool force) override;
    ItemID NewCategory(std::u16string_view name, int* pError) override;
    int RenameCategory(std::u16string_view name) override;
    bool RemoveCategory(ItemID id, bool deleteFolder) override;
    // Only a file of the category's own folder.
    ItemID InsertMedia(std::u16string_view path) override;
    int RemoveMedia(ItemID id) override;
    // Keeps the file's extension when the new name does not bring it.
    int RenameMedia(ItemID id, std::u16string_view newName, std::u16string* pNewPath) override;
    void LoadFiles() override;
    UINT64 GetTotalSize() override;
    void ClearChildren() override;
    CCategory* CreateChildCategory(std::u16string_view folder) override;

protected:
    bool OnFileAdded(std::u16string_view key) override;
    bool OnFileRenamed(std::u16string_view oldPath, std::u16string_view key) override;
    bool OnFileDeleted(std::u16string_view key) override;
    bool OnFolderAdded(std::u16string_view key) override;
    bool OnFolderRemoved(std::u16string_view folder) override;
    bool OnFolderRenamed(std::u16string_view oldFolder, std::u16string_view newFolder) override;

private:
    bool IsRoot() const { return GetParent() == nullptr; }
    CFlatFolder* Root();
    // A new folder category in the flat list, not shown yet.
    CFlatFolder* AddFolderCategory(const FileItemInfo& record);
    // The category of the folder: one of the flat list, or the root
    // folder's own.
    CFlatFolder* FindFolderCategory(std::u16string_view folder) const;
    CFlatFolder* FolderCategoryOf(std::u16string_view path) const;
    // Adds a folder category for every folder below the folder, depth first.
    void LoadFolders(std::u16string_view folder);
    // Shows a folder category that has files; hides one without.
    void ShowIfFilled(CFlatFolder* pFolder);
    // Moves every folder category at or below the old folder to the new one.
    bool RebaseFolders(std::u16string_view oldFolder, std::u16string_view newFolder);
    void MoveTo(std::u16string_view oldFolder, std::u16string_view newFolder);
    // Drops the folder categories whose folders are gone.
    void DropMissingFolders();
    void DropFolderCategory(CFlatFolder* pFolder);

    std::vector<CFlatFolder*> m_ppFlatFolders;
};
