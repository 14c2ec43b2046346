#pragma once

// A node that holds other nodes: the file children (file nodes, which other
// categories may hold as well) and the sub-categories (owned: a category
// has one parent). Every kind of category derives from this class and
// overrides what it does differently; the session reaches a tree only
// through these operations. The class keeps the two child lists, refreshes
// them by mark and sweep, looks children up by index, name or path (paths
// through the session's index, not by walking the list), filters files by
// extension, hides items by rule, filters and sorts the file children and
// keeps the manual order. Not thread-safe: a tree takes one call at a time
// under the lock of its owner (the session's call lock, the playlist
// plug-in's instance lock).

#include "lib/categories/model/FileNode.h"

#include <array>
#include <memory>
#include <vector>

class IHostedPlugin;

constexpr int kMaxExtensions = 32;
constexpr int kMaxExtensionLength = 15;
constexpr int kMaxHideRules = 16;

enum HideRuleKind
{
    enumHideRuleKind_Folder = 0,     // the path is the folder or below it
    enumHideRuleKind_Name = 1,       // the name equals the text
    enumHideRuleKind_NamePrefix = 2, // the name begins with the text
    enumHideRuleKind_ViewCheck = 3,  // the view finds the key in the folder of the text
};

enum FileChangeKind
{
    enumFileChangeKind_FileAdded = 0,
    enumFileChangeKind_FileRenamed = 1,
    enumFileChangeKind_FileModified = 2,
    enumFileChangeKind_FileDeleted = 3,
    enumFileChangeKind_FolderAdded = 4,
    enumFileChangeKind_FolderRenamed = 5,
    enumFileChangeKind_FolderRemoved = 6,
    enumFileChangeKind_FolderChanged = 7,
    enumFileChangeKind_PruneFile = 8,
    enumFileChangeKind_PruneAll = 9,
    enumFileChangeKind_DeviceFileModified = 10,
};

class CCategory : public CBaseNode
{
public:
    CCategory(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path);
    ~CCategory() override;

    // Clearing bit 12 tells the category (OnUnlocked).
    bool SetOperateState(int bit, bool on) override;
    // A category that moves may bring another auto-save flag to its parent.
    void SetParent(CBaseNode* pParent) override;

    virtual bool SetSourceInfo(const SourceInfo* pInfo);
    const SourceInfo& GetSourceInfo() const { return m_SourceInfo; }
    // Lets go of the children and the hide rules; the owner deletes next.
    virtual void Release();
    // Filters the file children by a custom text attribute (27-42): those
    // with that value, or each value once when no value is given.
    [[nodiscard]] virtual HRESULT SetMatchMode(int attribute, const WCHAR* value);
    // Sub-categories, or the visible file children; clears the changed flag.
    virtual int GetNum(bool categories);
    virtual void Update(bool force);
    virtual bool SetParam(int id, const void* value);
    ItemID GetItemID(bool categories, int index);
    [[nodiscard]] virtual int SetItemAttribute(int attribute, const void* value);
    [[nodiscard]] virtual int GetItemAttribute(int attribute, void* out);
    void SetSourcePath(std::u16string_view path) { m_szSourcePath = path; }
    const std::u16string& GetSourcePath() const { return m_szSourcePath; }
    const std::u16string& GetCategoryPath() const { return m_szCategoryPath; }

    virtual ItemID NewCategory(std::u16string_view name, int* pError);
    [[nodiscard]] virtual int RenameCategory(std::u16string_view name);
    virtual bool RemoveCategory(ItemID id, bool deleteItems);
    virtual ItemID InsertMedia(std::u16string_view path);
    // Whether an entry of the path can be kept as this category keeps its
    // entries (a playlist file's format may not carry every name).
    virtual bool CanHoldPath(std::u16string_view /*path*/) const { return true; }
    // 1 or more removed, 0 none with that id, -1 failed.
    [[nodiscard]] virtual int RemoveMedia(ItemID id);
    // Renames a file child; newPath, when given, is the new path in and out.
    [[nodiscard]] virtual int RenameMedia(ItemID id, std::u16string_view newName,
                                          std::u16string* pNewPath);

    const std::vector<CFileNode*>& GetFileArray() const { return m_ppFiles; }
    const std::vector<CCategory*>& GetCategoryArray() const { return m_ppCategories; }
    // 0 stored, 1 empty, -1 too long, 0 (not stored) when the list is full.
    [[nodiscard]] int AddExtension(std::u16string_view extension);
    const std::array<std::u16string, kMaxExtensions>& GetExtensions() const
    {
        return m_szExtensions;
    }
    // Mode 1 by label, mode 3 by path; the first match in list order.
    virtual ItemID FindItem(std::u16string_view text, int mode, bool categories);

    // Plug-in collections are the last sub-categories; their type keys name
    // the plug-in library (".dll" followed by "+" or the end).
    bool IsExternCollection() const { return m_bExtern; }
    int GetExternCollectionCount() const;
    void SetTypeKey(std::u16string_view key);
    const std::u16string& GetTypeKey() const { return m_szTypeKey; }
    [[nodiscard]] virtual HRESULT SaveUpdateAsFile(std::u16string_view path);

    // A file child for the record, or one more holding of a shared node.
    virtual bool AddFile(const FileItemInfo* pRecord, CFileNode* pShared);
    // Room for that many more file children, and in the index for their nodes.
    void ReserveFiles(std::size_t more);
    virtual bool AddSubCategory(const FileItemInfo& record, bool noExtensions);
    // Appends a node held elsewhere; true also when it is already listed.
    virtual bool AttachChild(CBaseNode* pNode, bool categories);
    virtual bool Sort(bool recursive);
    virtual void LoadCategories() {}
    virtual void LoadFiles() {}
    virtual bool SaveChanges() { return true; }
    virtual int SetNeedUpdatePlaylistFile() { return 0; }
    virtual bool IsNeedUpdatePlaylistFile() const { return false; }
    virtual UINT64 GetTotalSize() { return 0; }
    virtual bool ChangeItemOrder(int from, int to);
    virtual bool ChangeItemsOrder(const INT32* pIndexes, int count, int target);
    virtual bool IsSupportedFile(std::u16string_view path) const;
    virtual bool OnUnlocked() { return false; }
    // Hands a change to this category's handler, then to the sub-categories;
    // the id of the category that changed last, or 0.
    virtual ItemID NotifyFileChange(std::u16string_view key, std::u16string_view typePath,
                                    std::u16string_view oldPath, int kind);
    virtual bool UpdateFileChild(int index, bool categories, const FileItemInfo* pRecord);
    [[nodiscard]] virtual HRESULT ScanNextFolderInCache(bool restart);
    virtual void ClearChildren();
    // A new child of this category's kind over the path, not attached.
    virtual CCategory* CreateChildCategory(std::u16string_view path);
    virtual bool IsInPlaylistFolder(std::u16string_view path) const;
    // The session's creation flag; each kind says what it means to it.
    virtual void SetRootFlag(bool /*flag*/) {}

    // The playlist plug-in a root hosts (the session's hosting sets it);
    // its collections, the root's last sub-categories, reach it through
    // the root. Null when there is none.
    IHostedPlugin* HostPlugin() const;
    void SetHostedPlugin(std::shared_ptr<IHostedPlugin> pPlugin) { m_pPlugin = std::move(pPlugin); }
    // Ends the root's plug-in.
    void EndHostedPlugin();
    // True once after this root's plug-in threw and was unloaded.
    virtual bool TakePluginFault();

    [[nodiscard]] HRESULT AddHideRule(int kind, std::u16string_view text);
    bool IsHiddenItem(std::u16string_view key, std::u16string_view path,
                      std::u16string_view name) const;

    // Refresh by mark and sweep: mark a list, find or add each entry read,
    // then drop what is still marked.
    void MarkChildren(bool categories);
    CBaseNode* FindOrAddChild(const FileItemInfo& record, bool categories, bool* pFound);
    void SweepChildren(bool categories);
    // The file child of the id, or the sub-category of the id, held here.
    CFileNode* FindFileChild(ItemID id) const;
    CCategory* FindSubCategory(ItemID id) const;
    int IndexOfFile(const CFileNode* pNode) const;
    int IndexOfCategory(const CCategory* pCategory) const;
    // How many times this category holds a file of the path.
    int CountFilesWithPath(std::u16string_view path) const;

    // Releases and deletes a sub-category that was taken out of its list.
    static void Destroy(CCategory* pCategory);
    // Takes the sub-category out of the list without deleting it.
    bool DetachCategory(CCategory* pCategory);
    // Drops one holding of the file child at the index.
    virtual void RemoveFileAt(int index);
    // Puts the file children in the given order: the same holdings, each
    // once; false (nothing changed) otherwise.
    bool ReplaceFileOrder(const std::vector<CFileNode*>& order);
    // Moves the last sub-category in front of the plug-in collections.
    void MoveLastBeforeExtern();

    bool IsLoaded() const { return m_bLoaded; }
    void SetLoaded(bool on) { m_bLoaded = on; }
    bool IsChanged() const { return m_bChanged; }
    void SetChanged(bool on) { m_bChanged = on; }
    bool IsModified() const { return m_bModified; }
    void SetModified(bool on) { m_bModified = on; }
    void SetRootModified() { m_bRootModified = true; }
    bool IsRootModified() const { return m_bRootModified; }
    bool IsAutoSave() const { return m_bAutoSave; }
    void SetAutoSave(bool on);
    int GetSortAttribute() const { return m_nSortAttribute; }
    bool IsSortAscending() const { return m_bSortAscending; }
    void SetSortOrder(int attribute, bool ascending);
    const std::u16string& GetPlaylistExt() const { return m_szPlaylistExt; }
    void SetPlaylistExt(std::u16string_view ext) { m_szPlaylistExt = ext; }
    bool IsPathFromParent() const { return m_bPathFromParent; }
    bool GetParam11() const { return m_bParam11; }
    const std::u16string& GetParam6() const { return m_szParam6; }
    const std::u16string& GetParam7() const { return m_szParam7; }
    INT32 GetParam13() const { return m_nParam13; }
    void SetCategoryPath(std::u16string_view path) { m_szCategoryPath = path; }
    void SetPathFromParent(bool on) { m_bPathFromParent = on; }
    CCategory* GetParentCategory() const;

protected:
    // The sizes of the sub-categories, and of the files when withFiles.
    UINT64 SumSizes(bool withFiles);
    struct HideRule
    {
        int nKind;
        std::u16string strText;
    };

    bool AppendChild(CBaseNode* pNode, bool categories);
    // A new child takes this category's hide rules, or its extensions; it
    // holds no more of either than this one, so none is refused.
    void PassHideRulesTo(CCategory& child) const;
    void PassExtensionsTo(CCategory& child) const;
    // Drops every null entry of the file list, keeping the order.
    void CompactFiles();
    void CompactCategories();
    // The base rename: new path (when not empty) and name, then the order.
    void ApplyMediaRename(CFileNode* pNode, std::u16string_view newName,
                          std::u16string_view newPath);
    // Copies a view's record into a file node.
    static void FillFromRecord(CFileNode* pNode, const FileItemInfo& record);
    void FileListChanged() { ++m_nFileGeneration; }
    // False for a category that lists nodes other categories hold.
    virtual bool HoldsOwnFiles() const { return true; }
    // Positions of the visible file children.
    const std::vector<int>& VisibleFiles();

    // The default handlers of file-system changes.
    virtual bool OnFileAdded(std::u16string_view key);
    virtual bool OnFileRenamed(std::u16string_view oldPath, std::u16string_view key);
    virtual bool OnFileModified(std::u16string_view key);
    virtual bool OnFileDeleted(std::u16string_view key);
    virtual bool OnFolderAdded(std::u16string_view key);
    virtual bool OnFolderChanged(std::u16string_view key);
    virtual bool OnFolderRemoved(std::u16string_view folder);
    virtual bool OnFolderRenamed(std::u16string_view oldFolder, std::u16string_view newFolder);
    virtual bool PruneMissingFiles(std::u16string_view path);

    int m_nSortAttribute = 1;
    bool m_bSortAscending = true;
    std::array<std::u16string, kMaxExtensions> m_szExtensions;
    SourceInfo m_SourceInfo{};
    bool m_bLoaded = false;
    std::vector<CFileNode*> m_ppFiles;
    std::vector<CCategory*> m_ppCategories;
    std::u16string m_szCategoryPath;
    std::u16string m_szSourcePath;
    std::u16string m_szPlaylistExt;
    bool m_bChanged = false;
    bool m_bPathFromParent = false;
    bool m_bAutoSave = true;
    std::vector<HideRule> m_HideRules;
    bool m_bModified = false;
    bool m_bRootModified = false;
    bool m_bInheritedFlag = true;
    std::u16string m_szTypeKey = u"Category";
    // Whether the type key names a plug-in library, kept with the key.
    bool m_bExtern = false;
    bool m_bParam5 = false;
    bool m_bParam11 = false;
    std::u16string m_szParam6;
    std::u16string m_szParam7;
    std::u16string m_szParam9;
    INT32 m_nParam13 = -1;
    std::shared_ptr<IHostedPlugin> m_pPlugin;

private:
    // Tells the session's index that a flag may now differ from the tree's.
    void AutoSaveChanged() const;

    std::vector<int> m_visible;
    UINT64 m_nFileGeneration = 1;
    UINT64 m_nVisibleGeneration = 0;
    UINT64 m_nVisibilitySeen = 0;
};
