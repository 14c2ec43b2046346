/*
 * Builds and maintains a two-level view of a folder tree, with one class in both roles: a node
 * without a parent is the root, one with a parent stands for a single folder, and several methods
 * return at once in the wrong role. Update on the root makes the root folder's own category first,
 * then walks the tree into the flat list and shows the categories that have files. Edits ask the
 * view first and change the nodes only when it succeeds. Edits and notifications that change a
 * folder's files then call ShowIfFilled on the root, so that the shown categories keep matching
 * the flat list.
 */
#include "lib/categories/model/FlatFolder.h"

#include "lib/categories/model/CategoryHelpers.h"
#include "lib/categories/model/ComFileSys.h"
#include "lib/common/PathHelpers.h"
#include "lib/common/TextHelpers.h"
#include "platform/base/case.h"

#include <algorithm>

namespace
{
// The records of a folder's files (or sub-folders), read through the view.
std::vector<FileItemInfo> List(CComFileSys& view, std::u16string_view folder, bool folders)
{
    // A folder that cannot be scanned gives an empty list, just as an empty folder does.
    std::vector<FileItemInfo> records;
    CViewScan* pScan = view.StartScan(folder, 0, folders);
    if (pScan == nullptr)
    {
        return records;
    }
    FileItemInfo record;
    while (view.ScanNext(pScan, record) == 0)
    {
        record.bFolder = folders;
        records.push_back(std::move(record));
        // The old record was moved from; a fresh one keeps its leftovers out of the next entry.
        record = FileItemInfo();
    }
    view.EndScan(pScan);
    return records;
}

// The extension of the name's last component, from its last ".".
std::u16string_view ExtensionOf(std::u16string_view path)
{
    const std::u16string_view name = NameOfPath(path);
    // "a.b.mp3" gives ".mp3", a name without a dot gives nothing, and a dot in a folder's name
    // does not count.
    const std::size_t dot = name.rfind(u'.');
    return dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot);
}
} // namespace

CFlatFolder::CFlatFolder(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view folder)
    : CCategory(pView, pIndex, folder)
{
    SetTypeKey(u"FlatFolder");
    m_szSourcePath = folder;
}

CFlatFolder::~CFlatFolder()
{
    // Runs while m_ppFlatFolders still exists; the base destructor would come too late for it. The
    // qualified name fits, since a virtual call in a destructor does not reach further down
    // anyway.
    CFlatFolder::ClearChildren();
}

CFlatFolder* CFlatFolder::Root()
{
    CCategory* pParent = GetParentCategory();
    // Folder categories hang directly below the root however deep their folders lie, so one step
    // up is enough.
    return pParent == nullptr ? this : static_cast<CFlatFolder*>(pParent);
}

// The caller owns the new category and has to give it a parent; until then it counts as a root.
CCategory* CFlatFolder::CreateChildCategory(std::u16string_view folder)
{
    auto* pChild = new CFlatFolder(GetView(), GetIndex(), folder);
    pChild->SetCategoryPath(folder);
    pChild->SetSortOrder(m_nSortAttribute, m_bSortAscending);
    PassHideRulesTo(*pChild);
    return pChild;
}

CFlatFolder* CFlatFolder::AddFolderCategory(const FileItemInfo& record)
{
    auto* pFolder = static_cast<CFlatFolder*>(CreateChildCategory(record.strPath));
    pFolder->SetSourceInfo(&m_SourceInfo);
    if (!record.strName.empty())
    {
        pFolder->SetName(record.strName);
    }
    // Must come before LoadFiles, which returns at once on a category without a parent.
    pFolder->SetParent(this);
    PassExtensionsTo(*pFolder);
    m_ppFlatFolders.push_back(pFolder);
    return pFolder;
}

CFlatFolder* CFlatFolder::FindFolderCategory(std::u16string_view folder) const
{
    for (CFlatFolder* pFolder : m_ppFlatFolders)
    {
        if (SamePath(pFolder->GetPath(), folder))
        {
            return pFolder;
        }
    }
    // The root folder's own category stands outside the flat list.
    if (!m_ppCategories.empty() && SamePath(m_ppCategories.front()->GetPath(), folder))
    {
        return static_cast<CFlatFolder*>(m_ppCategories.front());
    }
    return nullptr;
}

CFlatFolder* CFlatFolder::FolderCategoryOf(std::u16string_view path) const
{
    // The view names the parent folder where it can; otherwise the text of the path decides.
    std::u16string folder;
    if (!GetView()->GetPathID(path, folder))
    {
        folder = ParentOfPath(path);
    }
    return FindFolderCategory(folder);
}

void CFlatFolder::Update(bool force)
{
    if (IsExternCollection())
    {
        return;
    }
    // A folder category reloads its own files only; the set of folders is the root's business.
    if (!IsRoot())
    {
        if (!m_bLoaded || force)
        {
            LoadFiles();
        }
        return;
    }
    if (m_bLoaded && !force)
    {
        return;
    }
    // Destroys the folder categories, so pointers to them must not be kept across a reload of the
    // root.
    ClearChildren();
    FileItemInfo record;
    if (GetView() == nullptr || GetView()->GetItemInfo(m_szCategoryPath, record) != kViewOk)
    {
        return;
    }
    record.bFolder = true;
    // Added before the others and shown even without files. FindFolderCategory, ShowIfFilled and
    // RebaseFolders take the front of m_ppCategories to be this category.
    CBaseNode* pOwn = FindOrAddChild(record, true, nullptr);
    if (pOwn == nullptr)
    {
        return;
    }
    static_cast<CCategory*>(pOwn)->LoadFiles();
    LoadFolders(m_szCategoryPath);
    for (CFlatFolder* pFolder : m_ppFlatFolders)
    {
        // Folders without files stay in the flat list unshown, so that a file added later finds
        // its category there.
        if (!pFolder->GetFileArray().empty())
        {
            AppendChild(pFolder, true);
        }
    }
    m_bLoaded = true;
}

void CFlatFolder::LoadFolders(std::u16string_view folder)
{
    if (GetView() == nullptr || !IsRoot())
    {
        return;
    }
    // List has closed its scan before the loop starts, so the recursion holds no scan open while
    // it reads deeper folders. With folders A, A/B and C the flat list becomes A, A/B, C.
    for (const FileItemInfo& record : List(*GetView(), folder, true))
    {
        AddFolderCategory(record)->LoadFiles();
        LoadFolders(record.strPath);
    }
}

void CFlatFolder::LoadFiles()
{
    if (GetView() == nullptr || IsRoot())
    {
        return;
    }
    // The list is not cleared first: the scan runs between MarkChildren and SweepChildren, so
    // files still present keep their nodes and those no longer listed go.
    MarkChildren(false);
    for (const FileItemInfo& record : List(*GetView(), m_szCategoryPath, false))
    {
        if (IsSupportedFile(record.strName))
        {
            FindOrAddChild(record, false, nullptr);
        }
    }
    SweepChildren(false);
    m_bLoaded = true;
}

void CFlatFolder::ShowIfFilled(CFlatFolder* pFolder)
{
    // The root folder's own category is exempt and stays shown with or without files.
    if (pFolder == nullptr || (!m_ppCategories.empty() && pFolder == m_ppCategories.front()))
    {
        return;
    }
    if (pFolder->GetFileArray().empty())
    {
        // This takes the category out of the shown list only. The flat list still owns it, and the
        // next file brings it back.
        DetachCategory(pFolder);
    }
    else
    {
        AttachChild(pFolder, true);
    }
}

ItemID CFlatFolder::InsertMedia(std::u16string_view path)
{
    if (GetView() == nullptr)
    {
        return 0;
    }
    // The record is taken from a scan of this folder, so a path that the scan does not bring gives
    // 0.
    for (const FileItemInfo& record : List(*GetView(), m_szCategoryPath, false))
    {
        if (SamePath(record.strPath, path))
        {
            CBaseNode* pChild = FindOrAddChild(record, false, nullptr);
            Sort(false);
            if (!IsRoot())
            {
                Root()->ShowIfFilled(this);
            }
            return pChild != nullptr ? pChild->GetID() : 0;
        }
    }
    return 0;
}

int CFlatFolder::RemoveMedia(ItemID id)
{
    CFileNode* pChild = FindFileChild(id);
    // The file goes first: when the view refuses, the node stays and the answer is 0 files
    // removed.
    if (GetView() == nullptr || pChild == nullptr ||
        GetView()->DeleteFile(pChild->GetPath(), true) != kViewOk)
    {
        return 0;
    }
    RemoveFileAt(IndexOfFile(pChild));
    if (!IsRoot())
    {
        Root()->ShowIfFilled(this);
    }
    return 1;
}

// Answers 0 on success, unlike RemoveMedia, which counts. A request refused before the rename
// gives 1; a failed rename gives the view's own code, so that a caller can tell a name already
// taken.
int CFlatFolder::RenameMedia(ItemID id, std::u16string_view newName, std::u16string* pNewPath)
{
    CFileNode* pChild = FindFileChild(id);
    if (newName.empty() || GetView() == nullptr || pChild == nullptr || IndexOfFile(pChild) < 0)
    {
        return 1;
    }
    std::u16string fileID;
    if (!GetView()->GetIDByPath(pChild->GetPath(), fileID, false))
    {
        return 1;
    }
    std::u16string name(newName);
    // For "song.mp3" the new name "tune" becomes "tune.mp3", "tune.MP3" stays as it is, and
    // "tune.ogg" becomes "tune.ogg.mp3".
    const std::u16string_view extension = ExtensionOf(fileID);
    if (!EndsWithNoCase(name, extension))
    {
        name += extension;
    }
    std::u16string newPath;
    const int result = GetView()->RenameFile(pChild->GetPath(), name, &newPath);
    if (result != kViewOk)
    {
        return result;
    }
    if (pNewPath != nullptr)
    {
        *pNewPath = newPath;
    }
    pChild->SetPath(newPath);
    pChild->SetName(name);
    Sort(false);
    return 0;
}

ItemID CFlatFolder::NewCategory(std::u16string_view name, int* /*pError*/)
{
    if (name.empty() || GetView() == nullptr)
    {
        return 0;
    }
    std::u16string path = GetPath();
    // A leading slash does not make the name absolute: "/sub" below "/music/" gives "/music/sub".
    // The trailing slashes go first so that none is doubled.
    if (name.front() == u'/')
    {
        while (!path.empty() && path.back() == u'/')
        {
            path.pop_back();
        }
        path += name;
    }
    else
    {
        path = JoinPath(path, name);
    }
    std::u16string resolved;
    if (!ResolvePath(*GetView(), path, &resolved))
    {
        return 0;
    }
    CFlatFolder* pRoot = Root();
    // A folder that already has a category is refreshed and its id returned, so it does not get a
    // second one.
    if (CFlatFolder* pFolder = pRoot->FindFolderCategory(resolved))
    {
        pFolder->LoadFiles();
        pRoot->ShowIfFilled(pFolder);
        return pFolder->GetID();
    }
    FileItemInfo record;
    record.bFolder = true;
    record.strName = name.front() == u'/' ? NameOfPath(name) : name;
    record.strPath = resolved;
    CFlatFolder* pFolder = pRoot->AddFolderCategory(record);
    pFolder->LoadFiles();
    // A folder without files stays hidden, yet its id is returned and its category waits in the
    // flat list.
    pRoot->ShowIfFilled(pFolder);
    return pFolder->GetID();
}

int CFlatFolder::RenameCategory(std::u16string_view name)
{
    if (GetView() == nullptr || name.empty())
    {
        return 1;
    }
    // A copy, because RebaseFolders changes this node's path while the old one is still needed for
    // comparison.
    const std::u16string oldPath = GetPath();
    std::u16string newPath;
    if (GetView()->RenameFolder(oldPath, name, &newPath) != kViewOk)
    {
        return 1;
    }
    SetName(name);
    // A phone keeps its ids when a folder is renamed.
    if (GetView()->SourceKind() != enumCategorySourceKind_PortableDevice)
    {
        // The folders below stand beside this one in the flat list.
        Root()->RebaseFolders(oldPath, newPath);
    }
    return 0;
}

void CFlatFolder::MoveTo(std::u16string_view oldFolder, std::u16string_view newFolder)
{
    // Moving "/m/a" to "/m/b" turns "/m/a/x" into "/m/b/x". The node's path, category path and
    // source path have to change together, since scans use one and lookups another. Folders
    // further down have entries of their own in the flat list and get their own call.
    const std::u16string path = RebasePath(GetPath(), oldFolder, newFolder);
    SetPath(path);
    m_szCategoryPath = path;
    m_szSourcePath = path;
    for (CFileNode* pFile : m_ppFiles)
    {
        pFile->SetPath(RebasePath(pFile->GetPath(), oldFolder, newFolder));
    }
    m_bChanged = true;
}

bool CFlatFolder::RebaseFolders(std::u16string_view oldFolder, std::u16string_view newFolder)
{
    // A copy of the list, so that the root folder's own category, which the flat list lacks, can
    // be treated alike.
    std::vector<CFlatFolder*> folders = m_ppFlatFolders;
    if (!m_ppCategories.empty())
    {
        folders.push_back(static_cast<CFlatFolder*>(m_ppCategories.front()));
    }
    bool changed = false;
    for (CFlatFolder* pFolder : folders)
    {
        if (IsAtOrBelow(pFolder->GetPath(), oldFolder))
        {
            pFolder->MoveTo(oldFolder, newFolder);
            changed = true;
        }
    }
    m_bChanged = m_bChanged || changed;
    return changed;
}

void CFlatFolder::DropFolderCategory(CFlatFolder* pFolder)
{
    DetachCategory(pFolder);
    // The category must be in the flat list: erasing the end iterator would be undefined. It
    // leaves both lists before it is destroyed, so neither keeps a dangling pointer.
    m_ppFlatFolders.erase(std::find(m_ppFlatFolders.begin(), m_ppFlatFolders.end(), pFolder));
    Destroy(pFolder);
}

void CFlatFolder::DropMissingFolders()
{
    // Runs backwards because dropping entry i shifts only the entries after it, which have been
    // checked already. Callers make sure that there is a view.
    for (std::size_t i = m_ppFlatFolders.size(); i-- > 0;)
    {
        if (!GetView()->IsItemExist(m_ppFlatFolders[i]->GetPath(), true))
        {
            DropFolderCategory(m_ppFlatFolders[i]);
        }
    }
    m_bChanged = true;
}

bool CFlatFolder::RemoveCategory(ItemID id, bool deleteFolder)
{
    auto it = std::find_if(m_ppFlatFolders.begin(), m_ppFlatFolders.end(),
                           [id](const CFlatFolder* pFolder) { return pFolder->GetID() == id; });
    // The root folder's own category is not in the flat list, so it cannot be removed this way.
    if (it == m_ppFlatFolders.end())
    {
        return false;
    }
    if (deleteFolder && GetView() != nullptr)
    {
        if (GetView()->DeleteFolder((*it)->GetPath()) != kViewOk)
        {
            return false;
        }
        // The folders below went with it.
        DropFolderCategory(*it);
        DropMissingFolders();
        return true;
    }
    // The folder itself stays, and so do the categories of the folders below it; a forced reload
    // of the root brings the category back.
    DropFolderCategory(*it);
    return true;
}

UINT64 CFlatFolder::GetTotalSize()
{
    return SumSizes(true);
}

void CFlatFolder::ClearChildren()
{
    std::vector<CFileNode*> files;
    // The lists are emptied before any node goes, so that code called during a release finds no
    // dying nodes in them.
    files.swap(m_ppFiles);
    FileListChanged();
    for (CFileNode* pFile : files)
    {
        CFileNode::Release(pFile, this);
    }
    std::vector<CCategory*> shown;
    shown.swap(m_ppCategories);
    std::vector<CFlatFolder*> flat;
    flat.swap(m_ppFlatFolders);
    // The shown categories are the flat list's, except the root folder's own.
    for (CCategory* pCategory : shown)
    {
        if (std::find(flat.begin(), flat.end(), pCategory) == flat.end())
        {
            Destroy(pCategory);
        }
    }
    for (CFlatFolder* pFolder : flat)
    {
        Destroy(pFolder);
    }
}

bool CFlatFolder::OnFileAdded(std::u16string_view key)
{
    // Notifications are handled at the root alone, which holds the flat list; folder categories
    // answer false.
    if (!IsRoot() || GetView() == nullptr)
    {
        return false;
    }
    CFlatFolder* pFolder = FolderCategoryOf(key);
    FileItemInfo record;
    if (pFolder == nullptr || GetView()->GetItemInfo(key, record) != kViewOk ||
        pFolder->FindOrAddChild(record, false, nullptr) == nullptr)
    {
        return false;
    }
    pFolder->Sort(false);
    ShowIfFilled(pFolder);
    return true;
}

bool CFlatFolder::OnFileDeleted(std::u16string_view key)
{
    if (!IsRoot() || GetView() == nullptr)
    {
        return false;
    }
    CFlatFolder* pFolder = FolderCategoryOf(key);
    if (pFolder == nullptr)
    {
        return false;
    }
    const std::vector<CFileNode*>& files = pFolder->GetFileArray();
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        if (SamePath(files[i]->GetPath(), key))
        {
            // Changes the vector that files refers to, so the loop must end here.
            pFolder->RemoveFileAt(static_cast<int>(i));
            ShowIfFilled(pFolder);
            return true;
        }
    }
    return false;
}

bool CFlatFolder::OnFileRenamed(std::u16string_view oldPath, std::u16string_view key)
{
    if (!IsRoot() || GetView() == nullptr)
    {
        return false;
    }
    CFlatFolder* pFolder = FolderCategoryOf(key);
    if (pFolder == nullptr)
    {
        return false;
    }
    // Both names count. "a.mp3" to "b.mp3" renames the node in place and keeps it, "a.tmp" to
    // "a.mp3" adds a file, "a.mp3" to "a.tmp" removes one, and a rename between two unsupported
    // names changes nothing.
    const bool oldShown = IsSupportedFile(oldPath);
    const bool newShown = IsSupportedFile(key);
    const std::vector<CFileNode*>& files = pFolder->GetFileArray();
    auto old =
        std::find_if(files.begin(), files.end(),
                     [&](const CFileNode* pFile) { return SamePath(pFile->GetPath(), oldPath); });
    FileItemInfo record;
    bool changed = false;
    if (newShown && GetView()->GetItemInfo(key, record) == kViewOk)
    {
        if (oldShown && old != files.end())
        {
            (*old)->SetPath(key);
            (*old)->SetName(record.strName);
            changed = true;
        }
        else if (!oldShown)
        {
            changed = pFolder->FindOrAddChild(record, false, nullptr) != nullptr;
        }
    }
    else if (!newShown && old != files.end())
    {
        pFolder->RemoveFileAt(static_cast<int>(old - files.begin()));
        changed = true;
    }
    if (changed)
    {
        pFolder->SetChanged(true);
        ShowIfFilled(pFolder);
    }
    return changed;
}

bool CFlatFolder::OnFolderAdded(std::u16string_view key)
{
    if (!IsRoot() || GetView() == nullptr)
    {
        return false;
    }
    FileItemInfo record;
    if (GetView()->GetItemInfo(key, record) != kViewOk)
    {
        return false;
    }
    record.bFolder = true;
    bool added = false;
    if (FindFolderCategory(record.strPath) == nullptr)
    {
        // The filled category is the one shown: no second one for the folder.
        CFlatFolder* pFolder = AddFolderCategory(record);
        pFolder->LoadFiles();
        ShowIfFilled(pFolder);
        added = true;
    }
    // Sub-folders are visited even when the folder itself is known already, so a tree that arrives
    // in one piece is taken in whole.
    for (const FileItemInfo& sub : List(*GetView(), record.strPath, true))
    {
        // The call stands first in the expression so that it runs even when added is already true.
        added = OnFolderAdded(sub.strPath) || added;
    }
    return added;
}

bool CFlatFolder::OnFolderRemoved(std::u16string_view /*folder*/)
{
    // The folder named is not looked at: each entry of the flat list is checked for existence,
    // which also catches the folders below. The answer is false even so; the change shows in
    // m_bChanged.
    if (IsRoot() && GetView() != nullptr)
    {
        DropMissingFolders();
    }
    return false;
}

bool CFlatFolder::OnFolderRenamed(std::u16string_view oldFolder, std::u16string_view newFolder)
{
    if (!IsRoot() || GetView() == nullptr ||
        GetView()->SourceKind() == enumCategorySourceKind_PortableDevice)
    {
        return false;
    }
    // Comes before the renaming below, which finds the folder by its new path. Only that folder
    // gets a new name; those below it change their paths alone.
    const bool changed = RebaseFolders(oldFolder, newFolder);
    for (CFlatFolder* pFolder : m_ppFlatFolders)
    {
        if (SamePath(pFolder->GetPath(), newFolder))
        {
            pFolder->SetName(NameOfPath(newFolder));
        }
    }
    return changed;
}
