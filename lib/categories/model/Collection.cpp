/*
 * Keeps a tree of categories in step with folders and media files that it reaches through the
 * session's view. Update lists the folders anew, while the OnFile and OnFolder handlers patch the
 * same child lists from single change notices. Commands that create, delete or rename on disk do
 * so first and touch the lists only when the view reports success. Without a parent a collection
 * lists the files of one folder and loads sub-collections; with a parent it lists its whole
 * subtree flat and loads none.
 */
#include "lib/categories/model/Collection.h"

#include "lib/categories/model/ComFileSys.h"
#include "lib/common/PathHelpers.h"
#include "platform/base/case.h"

CCollection::CCollection(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path)
    : CCategory(pView, pIndex, path)
{
    SetTypeKey(u"Normal");
}

// The root may take its files from one folder, m_szSourcePath, and its sub-collections from
// another, m_szCategoryPath; CreateChildCategory sets both to the child's own path.
const std::u16string& CCollection::Folder() const
{
    return IsRoot() ? m_szSourcePath : GetPath();
}

// An extern collection is never loaded here, not even by force, and a loaded one is listed again
// only by force.
void CCollection::Update(bool force)
{
    if (IsExternCollection() || (m_bLoaded && !force))
    {
        return;
    }
    LoadFiles();
    LoadCategories();
    if (force)
    {
        // Loaded sub-collections reload at their next update, keeping their ids.
        for (CCategory* pCategory : m_ppCategories)
        {
            pCategory->SetLoaded(false);
        }
    }
    m_bLoaded = true;
}

void CCollection::LoadCategories()
{
    CComFileSys* pView = GetView();
    // One level is enough: folders further down get no category of their own, since a
    // sub-collection's file scan goes through them.
    if (pView == nullptr || !IsRoot())
    {
        return;
    }
    CViewScan* pScan = pView->StartScan(m_szCategoryPath, 0, true);
    if (pScan != nullptr)
    {
        // Marking waits until the listing is open, so a category folder that cannot be listed does
        // not put the present sub-collections up for removal.
        MarkChildren(true);
        FileItemInfo record;
        while (pView->ScanNext(pScan, record) == 0)
        {
            FindOrAddChild(record, true, nullptr);
            record = FileItemInfo();
        }
        pView->EndScan(pScan);
    }
    SweepChildren(true);
}

void CCollection::LoadFiles()
{
    if (GetView() == nullptr)
    {
        return;
    }
    MarkChildren(false);
    // With both root paths at /m, the root lists /m/a.mp3 but not /m/x/b.mp3, which the
    // sub-collection for /m/x lists along with /m/x/y/c.mp3.
    ScanFolder(Folder(), !IsRoot());
    SweepChildren(false);
}

bool CCollection::ScanFolder(std::u16string_view folder, bool recursive)
{
    CComFileSys* pView = GetView();
    CViewScan* pScan = pView->StartScan(folder, 0, false);
    if (pScan == nullptr)
    {
        return false;
    }
    FileItemInfo record;
    while (pView->ScanNext(pScan, record) == 0)
    {
        if (IsSupportedFile(record.strName))
        {
            FindOrAddChild(record, false, nullptr);
        }
        record = FileItemInfo();
    }
    pView->EndScan(pScan);
    if (!recursive)
    {
        return true;
    }
    pScan = pView->StartScan(folder, 0, true);
    if (pScan == nullptr)
    {
        return false;
    }
    while (pView->ScanNext(pScan, record) == 0)
    {
        // The folder listing stays open during the recursion, so a view must allow one open
        // listing per level. A subfolder that cannot be listed loses only its own branch, as the
        // answer is ignored.
        ScanFolder(record.strPath, true);
        record = FileItemInfo();
    }
    pView->EndScan(pScan);
    return true;
}

ItemID CCollection::NewCategory(std::u16string_view name, int* pError)
{
    // One trailing separator is dropped, so "Rock/" makes Rock, while "/" ends up empty and is
    // refused. pError is written only when CreateFolder fails; the other refusals return 0 and
    // leave it alone.
    if (!name.empty() && name.back() == u'/')
    {
        name.remove_suffix(1);
    }
    if (name.empty() || GetView() == nullptr)
    {
        return 0;
    }
    std::u16string newPath;
    const int result = GetView()->CreateFolder(GetPath(), name, &newPath);
    if (result != kViewOk)
    {
        if (pError != nullptr)
        {
            *pError = result;
        }
        return 0;
    }
    FileItemInfo record;
    record.bFolder = true;
    record.strName = name;
    record.strPath = newPath;
    CBaseNode* pChild = FindOrAddChild(record, true, nullptr);
    if (pChild == nullptr)
    {
        return 0;
    }
    m_ppCategories.back()->Update(false);
    MoveLastBeforeExtern();
    return pChild->GetID();
}

bool CCollection::RemoveCategory(ItemID id, bool deleteFolder)
{
    CCategory* pChild = FindSubCategory(id);
    if (pChild == nullptr)
    {
        return false;
    }
    if (GetView() != nullptr && deleteFolder &&
        GetView()->DeleteFolder(pChild->GetPath()) != kViewOk)
    {
        return false;
    }
    // A failed deletion has returned above with the child still listed. Detaching comes before
    // Destroy so that the list does not hold a destroyed child.
    DetachCategory(pChild);
    Destroy(pChild);
    return true;
}

CBaseNode* CCollection::RefreshOrAdd(const FileItemInfo& record)
{
    bool found = false;
    CBaseNode* pChild = FindOrAddChild(record, false, &found);
    if (found)
    {
        auto* pFile = static_cast<CFileNode*>(pChild);
        pFile->SetName(record.strName);
        pFile->SetSize(record.ullSize);
        pFile->SetModifiedTime(record.ullModified);
    }
    return pChild;
}

ItemID CCollection::InsertMedia(std::u16string_view name)
{
    CComFileSys* pView = GetView();
    if (name.empty() || pView == nullptr)
    {
        return 0;
    }
    // The name may be bare or a full path. For /other/a.mp3 in a collection at /m the probe finds
    // /m/a.mp3, but the given path differs from it, so neither the probe nor the listing takes it.
    const std::u16string_view fileName = NameOfPath(name);
    FileItemInfo record;
    // The exact name first; where the file system folds letter case, the
    // folder listing finds it in other case.
    bool found = pView->GetItemInfo(JoinPath(Folder(), fileName), record) == kViewOk &&
                 (fileName == name || SamePath(record.strPath, name));
    if (!found)
    {
        CViewScan* pScan = pView->StartScan(Folder(), 0, false);
        if (pScan == nullptr)
        {
            return 0;
        }
        record = FileItemInfo();
        while (!found && pView->ScanNext(pScan, record) == 0)
        {
            found = SamePath(record.strName, name) || SamePath(record.strPath, name);
            if (!found)
            {
                record = FileItemInfo();
            }
        }
        pView->EndScan(pScan);
    }
    if (!found)
    {
        return 0;
    }
    CBaseNode* pChild = RefreshOrAdd(record);
    Sort(false);
    return pChild != nullptr ? pChild->GetID() : 0;
}

int CCollection::RemoveMedia(ItemID id)
{
    CFileNode* pChild = FindFileChild(id);
    if (GetView() == nullptr || pChild == nullptr ||
        GetView()->DeleteFile(pChild->GetPath(), true) != kViewOk)
    {
        return 0;
    }
    RemoveFileAt(IndexOfFile(pChild));
    return 1;
}

// Returns 0 on success, 1 when the request is refused before it reaches the view, and otherwise
// the view's own error, with the child and pNewPath left as they were.
int CCollection::RenameMedia(ItemID id, std::u16string_view newName, std::u16string* pNewPath)
{
    if (newName.empty() || GetView() == nullptr)
    {
        return 1;
    }
    CFileNode* pChild = FindFileChild(id);
    if (pChild == nullptr)
    {
        return 1;
    }
    std::u16string newPath;
    const int result = GetView()->RenameFile(pChild->GetPath(), newName, &newPath);
    if (result != kViewOk)
    {
        return result;
    }
    if (pNewPath != nullptr)
    {
        *pNewPath = newPath;
    }
    ApplyMediaRename(pChild, newName, newPath);
    return 0;
}

UINT64 CCollection::GetTotalSize()
{
    return SumSizes(true);
}

// The one path serves as place, file source and category folder. The child takes over this
// collection's sort order and hide rules; putting it in the list is left to the caller.
CCategory* CCollection::CreateChildCategory(std::u16string_view path)
{
    auto* pChild = new CCollection(GetView(), GetIndex(), path);
    pChild->SetSourcePath(path);
    pChild->SetCategoryPath(path);
    pChild->SetSortOrder(m_nSortAttribute, m_bSortAscending);
    PassHideRulesTo(*pChild);
    return pChild;
}

bool CCollection::Covers(std::u16string_view key)
{
    std::u16string folder;
    if (GetView() == nullptr || !GetView()->GetPathID(key, folder))
    {
        return false;
    }
    return IsRoot() ? SamePath(folder, Folder()) : IsAtOrBelow(folder, Folder());
}

bool CCollection::OnFileAdded(std::u16string_view key)
{
    if (key.empty() || !Covers(key))
    {
        return false;
    }
    FileItemInfo record;
    if (GetView()->GetItemInfo(key, record) != kViewOk)
    {
        return false;
    }
    const std::size_t before = m_ppFiles.size();
    CBaseNode* pChild = RefreshOrAdd(record);
    if (pChild != nullptr && m_ppFiles.size() != before)
    {
        Sort(false);
    }
    return pChild != nullptr;
}

bool CCollection::OnFileRenamed(std::u16string_view oldPath, std::u16string_view key)
{
    const bool supported = IsSupportedFile(key);
    FileItemInfo record;
    // The attributes are read before any child changes, so a failure leaves the list as it was.
    if (supported && GetView()->GetItemInfo(key, record) != kViewOk)
    {
        return false;
    }
    bool changed = false;
    // Goes from the back because a removal shifts the later entries: of three files it visits 2,
    // 1, 0, and a removal at 1 leaves 0 in place.
    for (std::size_t i = m_ppFiles.size(); i-- > 0;)
    {
        CFileNode* pFile = m_ppFiles[i];
        if (!SamePath(pFile->GetPath(), oldPath))
        {
            continue;
        }
        changed = true;
        if (supported && Covers(key))
        {
            pFile->SetPath(key);
            pFile->SetName(record.strName);
        }
        else
        {
            // Renamed to a type or a place this collection does not show.
            RemoveFileAt(static_cast<int>(i));
        }
    }
    // A file such as a.tmp was not listed before, so its renaming to a.mp3 makes it appear here as
    // new.
    if (!changed && supported && !IsSupportedFile(oldPath) && Covers(key))
    {
        changed = FindOrAddChild(record, false, nullptr) != nullptr;
        Sort(false);
    }
    return changed;
}

bool CCollection::OnFileDeleted(std::u16string_view key)
{
    bool gone = false;
    for (std::size_t i = m_ppFiles.size(); i-- > 0;)
    {
        if (SamePath(m_ppFiles[i]->GetPath(), key))
        {
            RemoveFileAt(static_cast<int>(i));
            gone = true;
        }
    }
    return gone;
}

bool CCollection::OnFolderAdded(std::u16string_view key)
{
    CComFileSys* pView = GetView();
    if (pView == nullptr || key.empty())
    {
        return false;
    }
    std::u16string folder;
    const bool located = pView->GetPathID(key, folder);
    if (IsRoot())
    {
        if (!located)
        {
            return false;
        }
        // A folder directly below the category folder becomes a sub-collection; any other is
        // searched for files that belong in this collection's own list.
        if (SamePath(folder, m_szCategoryPath))
        {
            FileItemInfo record;
            if (pView->GetItemInfo(key, record) != kViewOk)
            {
                return false;
            }
            record.bFolder = true;
            return FindOrAddChild(record, true, nullptr) != nullptr;
        }
    }
    CViewScan* pScan = pView->StartScan(key, 0, true);
    bool added = false;
    FileItemInfo record;
    if (pScan != nullptr)
    {
        while (pView->ScanNext(pScan, record) == 0)
        {
            // The call stands left of the || so that it runs for each folder even after added has
            // turned true.
            added = OnFolderAdded(record.strPath) || added;
            record = FileItemInfo();
        }
        pView->EndScan(pScan);
    }
    pScan = pView->StartScan(key, 0, false);
    if (pScan != nullptr)
    {
        while (pView->ScanNext(pScan, record) == 0)
        {
            if (IsSupportedFile(record.strName))
            {
                added = OnFileAdded(record.strPath) || added;
            }
            record = FileItemInfo();
        }
        pView->EndScan(pScan);
    }
    return added;
}
