// The library's folder categories: one per folder that holds library files,
// sharing the library's nodes; in folder mode they stand for real folders
// that are made, renamed and deleted with them.

#include "lib/categories/model/CategoryHelpers.h"
#include "lib/categories/model/ComFileSys.h"
#include "lib/categories/model/NodeIndex.h"
#include "lib/categories/model/Playlists.h"
#include "lib/common/PathHelpers.h"
#include "platform/base/case.h"
#include "platform/base/time.h"

namespace
{
constexpr int kBelowTopFolderBit = 6;

UINT64 Now()
{
    return platform::base::FileTimeToUInt64(platform::base::GetSystemTimeAsFileTime());
}

// A text of up to two characters keeps its slash, so "/" is not cut down to nothing. Longer texts
// lose one slash: "/Music/" becomes "/Music".
std::u16string WithoutTrailingSeparator(std::u16string text)
{
    if (text.size() > 2 && text.back() == u'/')
    {
        text.pop_back();
    }
    return text;
}
} // namespace

// Both modes take the last part of the display path and differ when there is none. An existing
// folder then falls back to the display path itself; a folder filed for a new file falls back to
// "/" on a portable device or the storage path elsewhere, and to the id if that is empty. An id
// the view can't resolve gives an empty name.
std::u16string CPlaylists::FolderName(const std::u16string& folderId, bool forNewFile) const
{
    std::u16string display;
    if (!GetView()->GetPathByID(folderId, display, true))
    {
        return {};
    }
    const bool portable = GetView()->SourceKind() == enumCategorySourceKind_PortableDevice;
    if (!forNewFile)
    {
        const std::u16string name(NameOfPath(display));
        return !name.empty() ? name : portable ? display : WithoutTrailingSeparator(display);
    }
    if (!display.empty() && display != u"/")
    {
        return std::u16string(NameOfPath(display));
    }
    std::u16string name =
        portable ? std::u16string(u"/") : WithoutTrailingSeparator(m_SourceInfo.wszStoragePath);
    return name.empty() ? folderId : name;
}

// If AppendChild refuses the child, it is destroyed here, so the caller gets nullptr and has
// nothing to release. The two times set to now last until AddToFolderCategory puts in those of the
// first file.
CPlaylists* CPlaylists::MakeFolderCategory(const std::u16string& folderId, std::u16string_view name)
{
    auto* pFolder = static_cast<CPlaylists*>(CreateChildCategory(folderId));
    pFolder->SetSourceInfo(&m_SourceInfo);
    pFolder->SetName(name);
    pFolder->SetParent(this);
    pFolder->m_bFolderCategory = true;
    pFolder->SetCreatedTime(Now());
    pFolder->SetModifiedTime(Now());
    PassExtensionsTo(*pFolder);
    if (!AppendChild(pFolder, true))
    {
        Destroy(pFolder);
        return nullptr;
    }
    return pFolder;
}

// Makes the top folder's category before the others, which puts it first in a list that was empty;
// RemoveFolderCategory counts on that when it refuses index 0. Files already in the library are
// filed next, and one that can't be filed doesn't stop the rest.
bool CPlaylists::ScanFolders()
{
    if (GetView() == nullptr)
    {
        return false;
    }
    std::u16string top = m_szCategoryPath;
    // The path has to match the ids that GetPathID returns, or AddToFolderCategory would make a
    // second category for the same folder.
    if (GetView()->SourceKind() != enumCategorySourceKind_PortableDevice)
    {
        top = WithoutTrailingSeparator(top);
    }
    CPlaylists* pTop = MakeFolderCategory(top, FolderName(m_szCategoryPath, false));
    if (pTop == nullptr)
    {
        return false;
    }
    pTop->CBaseNode::SetOperateState(kBelowTopFolderBit, false);
    pTop->m_bLoaded = true;
    // Walks a copy, so the loop stays valid even if filing a node touches m_ppFiles.
    for (CFileNode* pFile : std::vector<CFileNode*>(m_ppFiles))
    {
        AddToFolderCategory(pFile);
    }
    m_bLoaded = true;
    return true;
}

// Finds or makes the category of the file's folder and adds the same node to it, not a copy.
// Returns false outside folder view, without a view, or when the path gives no folder id.
bool CPlaylists::AddToFolderCategory(CFileNode* pNode)
{
    std::u16string folderId;
    if (!m_bFolderView || pNode == nullptr || GetView() == nullptr ||
        !GetView()->GetPathID(pNode->GetPath(), folderId))
    {
        return false;
    }
    CPlaylists* pFolder = nullptr;
    // Other nodes can share this path, so a match must be a category and a direct child of this
    // list.
    GetIndex()->ForEachWithPath(folderId,
                                [&](CBaseNode* pCandidate)
                                {
                                    if (pFolder == nullptr && pCandidate->IsCategory() &&
                                        pCandidate->GetParent() == this)
                                    {
                                        pFolder = static_cast<CPlaylists*>(pCandidate);
                                    }
                                });
    if (pFolder == nullptr)
    {
        pFolder = MakeFolderCategory(folderId, FolderName(folderId, true));
        if (pFolder == nullptr)
        {
            return false;
        }
        if (IsInPlaylistFolder(folderId))
        {
            pFolder->CBaseNode::SetOperateState(kBelowTopFolderBit, false);
        }
    }
    // A folder category carries the earliest times of its files.
    if (pFolder->m_ppFiles.empty() || pNode->GetModified() < pFolder->GetModified())
    {
        pFolder->SetModifiedTime(pNode->GetModified());
    }
    if (pFolder->m_ppFiles.empty() || pNode->GetCreated() < pFolder->GetCreated())
    {
        pFolder->SetCreatedTime(pNode->GetCreated());
    }
    if (!pFolder->AddFile(nullptr, pNode))
    {
        return false;
    }
    pFolder->m_bLoaded = true;
    return true;
}

// Returns the category's id, or 0 on failure. pError is set to 1 when the path can't be resolved
// and stays untouched on every other outcome, so the caller has to initialise it.
ItemID CPlaylists::NewFolderCategory(std::u16string_view name, int* pError)
{
    CPlaylists* pLibrary = GetLibrary();
    if (name.empty() || GetView() == nullptr || pLibrary == nullptr)
    {
        return 0;
    }
    std::u16string folder(name);
    if (folder.size() > 1 && folder.back() == u'/')
    {
        folder.pop_back();
    }
    std::u16string label;
    if (folder == u"/")
    {
        label = GetView()->SourceKind() == enumCategorySourceKind_MassStorage
                    ? WithoutTrailingSeparator(m_SourceInfo.wszStoragePath)
                    : std::u16string(u"/");
    }
    else
    {
        label = NameOfPath(folder);
    }
    std::u16string id;
    if (!ResolvePath(*GetView(), folder, &id))
    {
        if (pError != nullptr)
        {
            *pError = 1;
        }
        return 0;
    }
    FileItemInfo record;
    record.bFolder = true;
    record.strName = label;
    record.strPath = id;
    auto* pFolder = static_cast<CPlaylists*>(pLibrary->FindOrAddChild(record, true, nullptr));
    if (pFolder == nullptr)
    {
        return 0;
    }
    pFolder->m_bFolderCategory = true;
    if (IsInPlaylistFolder(id))
    {
        pFolder->CBaseNode::SetOperateState(kBelowTopFolderBit, false);
    }
    pFolder->Update(false);
    pFolder->SetHandedOut();
    return pFolder->GetID();
}

// Returns 0 on success and 1 on failure. The folder is renamed through the view first, so a
// refusal leaves the nodes as they were.
int CPlaylists::RenameFolderCategory(std::u16string_view newName)
{
    std::u16string newPath;
    if (newName.empty() || GetView() == nullptr ||
        GetView()->RenameFolder(GetPath(), newName, &newPath) != kViewOk)
    {
        return 1;
    }
    if (GetView()->SourceKind() == enumCategorySourceKind_PortableDevice)
    {
        SetName(newName);
        return 0;
    }
    // A copy is needed, because RebasePaths changes this node's own path while it still compares
    // others with the old one.
    const std::u16string oldPath = GetPath();
    CPlaylists* pLibrary = GetLibrary();
    // A direct child of the library is moved by the library, together with the files and folders
    // below it; any other node changes just its own path and name.
    if (pLibrary != nullptr && GetParent() == pLibrary)
    {
        pLibrary->RebasePaths(oldPath, newPath, false);
    }
    else
    {
        SetPath(newPath);
        SetName(newName);
    }
    if (pLibrary == nullptr)
    {
        return 0;
    }
    // The files stay in the playlists under their new paths: the shared
    // nodes moved with the library, and the playlists are written again.
    pLibrary->MarkPlaylistsHolding(newPath);
    return 0;
}

// Deletes the folder through the view first and drops nodes only once that has worked: files from
// each list under the root, then the folder categories.
bool CPlaylists::RemoveFolderCategory(int index, bool deleteFolder)
{
    CComFileSys* pView = GetView();
    // The first folder category stands for the library's own top folder:
    // removing it would delete the whole library.
    if (!IsLibraryList() || index < 1 || static_cast<std::size_t>(index) >= m_ppCategories.size() ||
        pView == nullptr || !deleteFolder)
    {
        return false;
    }
    CCategory* pFolder = m_ppCategories[index];
    std::u16string display;
    // The display path is fetched before the deletion, as the id might no longer resolve
    // afterwards.
    if (!pView->GetPathByID(pFolder->GetPath(), display, true) || display.empty() ||
        display == u"/" || pView->DeleteFolder(pFolder->GetPath()) != kViewOk)
    {
        return false;
    }
    const bool portable = pView->SourceKind() == enumCategorySourceKind_PortableDevice;
    // Tells whether a node went with the folder. On a portable device the view is asked whether
    // the item still exists, which works only after the deletion; elsewhere display paths are
    // compared. For "/Music", a category "/Music" matches through orSame, while a file has to lie
    // deeper, as "/Music/a.mp3" does.
    auto below = [&](CBaseNode* pNode, bool orSame)
    {
        if (portable)
        {
            return !pView->IsItemExist(pNode->GetPath(), pNode->IsCategory());
        }
        std::u16string path;
        return pNode->GetDisplayPath(path) &&
               (orSame ? IsAtOrBelow(path, display)
                       : path.size() > display.size() && IsAtOrBelow(path, display));
    };
    CCategory* pRoot = GetParentCategory();
    for (CCategory* pList : pRoot->GetCategoryArray())
    {
        bool lost = false;
        // Runs from the back, since a removal shifts the entries behind it.
        for (std::size_t i = pList->GetFileArray().size(); i-- > 0;)
        {
            if (below(pList->GetFileArray()[i], false))
            {
                pList->RemoveFileAt(static_cast<int>(i));
                lost = true;
            }
        }
        // The deleted files leave the playlists' files too.
        if (lost && pList != this)
        {
            pList->SetModified(true);
        }
    }
    // Stops at index 1, which keeps the top folder's category. A category leaves the list before
    // it is destroyed, so the list holds no dangling pointer.
    for (std::size_t i = m_ppCategories.size(); i-- > 1;)
    {
        if (below(m_ppCategories[i], true))
        {
            CCategory* pGone = m_ppCategories[i];
            m_ppCategories.erase(m_ppCategories.begin() + static_cast<std::ptrdiff_t>(i));
            Destroy(pGone);
        }
    }
    return true;
}

// Does nothing except on the library list. With mark set, the lists and folder categories it
// touches are flagged as changed.
void CPlaylists::RebasePaths(std::u16string_view oldPath, std::u16string_view newPath, bool mark)
{
    if (!IsLibraryList())
    {
        return;
    }
    for (CFileNode* pFile : m_ppFiles)
    {
        if (IsAtOrBelow(pFile->GetPath(), oldPath))
        {
            pFile->SetPath(RebasePath(pFile->GetPath(), oldPath, newPath));
            m_bChanged = m_bChanged || mark;
        }
    }
    for (CCategory* pFolder : m_ppCategories)
    {
        if (!IsAtOrBelow(pFolder->GetPath(), oldPath))
        {
            continue;
        }
        // Equal length at this point means the folder itself, which takes the new name. Renaming
        // "/a/b" to "/a/c" turns "/a/b/d" into "/a/c/d", and that one keeps its name.
        if (pFolder->GetPath().size() == oldPath.size())
        {
            pFolder->SetName(NameOfPath(newPath));
        }
        pFolder->SetPath(RebasePath(pFolder->GetPath(), oldPath, newPath));
        if (mark)
        {
            pFolder->SetChanged(true);
        }
    }
    CCategory* pRoot = GetParentCategory();
    if (pRoot == nullptr)
    {
        return;
    }
    for (CPlaylists* pPlaylist : static_cast<CPlaylists*>(pRoot)->Playlists())
    {
        // Nodes shared with the library were moved by the loop above and normally no longer match
        // the old path, so this catches nodes the library doesn't hold.
        for (CFileNode* pFile : pPlaylist->m_ppFiles)
        {
            if (pFile->GetPath().size() > oldPath.size() && IsAtOrBelow(pFile->GetPath(), oldPath))
            {
                pFile->SetPath(RebasePath(pFile->GetPath(), oldPath, newPath));
                pPlaylist->m_bChanged = pPlaylist->m_bChanged || mark;
            }
        }
    }
    RebaseKeptLinesOfPlaylists(oldPath, newPath);
}

void CPlaylists::RebaseKeptLinesOfPlaylists(std::u16string_view oldPath,
                                            std::u16string_view newPath)
{
    CCategory* pRoot = IsRoot() ? this : GetParentCategory();
    if (pRoot == nullptr)
    {
        return;
    }
    for (CPlaylists* pPlaylist : static_cast<CPlaylists*>(pRoot)->Playlists())
    {
        // The lines it keeps without showing them change in the file only.
        if (pPlaylist->RebaseKeptLines(oldPath, newPath))
        {
            pPlaylist->m_bModified = true;
        }
    }
}
