#pragma once

// A folder tree of media files as categories (type key "Normal"): the root
// collection holds the supported files directly in the session's scan
// folder and one sub-collection per folder directly below its root
// folder; a sub-collection holds every supported file below its folder.
// Reloads go by mark and sweep, so children that still exist keep their
// ids. Removing a file or a sub-collection deletes it on disk (to the
// Recycle Bin) through the view.

#include "lib/categories/model/Category.h"

class CCollection : public CCategory
{
public:
    CCollection(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path);

    void Update(bool force) override;
    ItemID NewCategory(std::u16string_view name, int* pError) override;
    bool RemoveCategory(ItemID id, bool deleteFolder) override;
    // Takes the file of that name (or path) from the collection's folder.
    ItemID InsertMedia(std::u16string_view name) override;
    int RemoveMedia(ItemID id) override;
    int RenameMedia(ItemID id, std::u16string_view newName, std::u16string* pNewPath) override;
    void LoadCategories() override;
    void LoadFiles() override;
    UINT64 GetTotalSize() override;
    CCategory* CreateChildCategory(std::u16string_view path) override;

protected:
    bool OnFileAdded(std::u16string_view key) override;
    bool OnFileRenamed(std::u16string_view oldPath, std::u16string_view key) override;
    bool OnFileDeleted(std::u16string_view key) override;
    bool OnFolderAdded(std::u16string_view key) override;

private:
    // The folder whose files this collection lists, and whether it lists
    // those below it too.
    const std::u16string& Folder() const;
    bool IsRoot() const { return GetParent() == nullptr; }
    bool Covers(std::u16string_view key);
    bool ScanFolder(std::u16string_view folder, bool recursive);
    // Refreshes a child of the record's path, or adds one.
    CBaseNode* RefreshOrAdd(const FileItemInfo& record);
};
