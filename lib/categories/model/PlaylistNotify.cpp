// How a playlist tree follows the disk: the library keeps its files, its
// folder categories and the playlists' entries in step with what the
// folder monitor reports; the playlists themselves are reached through
// the library. A renamed file or folder keeps its entries in every
// playlist under the new path, and those playlists are written again.

#include "lib/categories/model/ComFileSys.h"
#include "lib/categories/model/NodeIndex.h"
#include "lib/categories/model/Playlists.h"
#include "lib/common/PathHelpers.h"
#include "platform/base/case.h"

namespace
{
// Whether a path is covered by the removed folder (a folder text that
// ends with "/" covers what begins with it).
bool IsCovered(const CBaseNode& node, std::u16string_view folder)
{
    return !folder.empty() && node.IsAtOrBelow(node.GetPath(), folder);
}
} // namespace

// The handlers below that start with this check use GetView() afterwards without testing it again,
// so both conditions have to hold together.
bool CPlaylists::IsLibraryHandler() const
{
    return IsLibraryList() && GetView() != nullptr;
}

// Creates no category: the result just says whether the folder can be resolved, has a name and is
// not hidden. OnFolderChanged passes this answer on for a folder that is visible.
bool CPlaylists::OnFolderAdded(std::u16string_view key)
{
    std::u16string path;
    if (GetView() == nullptr || !GetView()->GetPathByID(key, path, true))
    {
        return false;
    }
    const std::u16string_view name = NameOfPath(path);
    return !name.empty() && !IsHiddenItem(path, path, name);
}

// A change of the hidden flag is turned into a removal or an addition. If the view cannot describe
// the folder, nothing is changed and the result is false.
bool CPlaylists::OnFolderChanged(std::u16string_view key)
{
    FileItemInfo record;
    if (!IsLibraryHandler() || GetView()->GetItemInfo(key, record) != kViewOk)
    {
        return false;
    }
    return record.bHidden ? OnFolderRemoved(key) : OnFolderAdded(key);
}

bool CPlaylists::OnFileAdded(std::u16string_view key)
{
    if (!IsLibraryHandler() || IsExternCollection())
    {
        return false;
    }
    // The parent folder is judged before the file itself, so a visible file inside a hidden folder
    // is refused.
    const std::u16string folder(ParentOfPath(key));
    if (folder.empty() || IsHiddenItem(folder, folder, NameOfPath(folder)))
    {
        return false;
    }
    FileItemInfo record;
    if (GetView()->GetItemInfo(key, record) != kViewOk || record.bHidden)
    {
        return false;
    }
    if (record.strThirdPath.empty())
    {
        record.strThirdPath = folder;
    }
    // Tells a new file from one the library already had. A repeated report of the same file still
    // returns true but marks nothing as changed.
    bool found = false;
    CFileNode* pNode = GetOrAddLibraryFile(record, &found);
    if (pNode == nullptr)
    {
        return false;
    }
    if (!found)
    {
        m_bChanged = true;
        // The node may have been placed in a folder category by the call above; the category that
        // lists it is found by the node, not by its path.
        for (CCategory* pFolder : m_ppCategories)
        {
            if (pFolder->IndexOfFile(pNode) >= 0)
            {
                pFolder->SetChanged(true);
            }
        }
    }
    return true;
}

bool CPlaylists::OnFileRenamed(std::u16string_view oldPath, std::u16string_view key)
{
    if (!IsLibraryHandler())
    {
        return false;
    }
    // The two answers choose the case. With .mp3 supported and .tmp not, "a.mp3" to "b.mp3" moves
    // the entries, "a.tmp" to "a.mp3" counts as an added file, "a.mp3" to "a.tmp" as a deleted
    // one, and a rename between two unsupported names returns false.
    const bool oldSupported = IsSupportedFile(oldPath);
    const bool newSupported = IsSupportedFile(key);
    if (oldSupported && newSupported)
    {
        // A file renamed over another one replaces it: the one that went
        // leaves as deleted, so no path is listed twice. A rename that only
        // changes the case keeps the file.
        if (!SamePath(oldPath, key) && CountFilesWithPath(key) > 0)
        {
            // Has to run before the loop below gives the moved nodes this path, because
            // OnFileDeleted matches by path and would then remove them as well.
            OnFileDeleted(key);
        }
        FileItemInfo record;
        if (GetView()->GetItemInfo(key, record) != kViewOk)
        {
            return false;
        }
        // The library's node is shared by the playlists: it moves for all.
        for (CBaseNode* pNode : GetIndex()->WithPath(oldPath))
        {
            // The index can also answer with categories, which must not be cast to CFileNode.
            if (pNode->IsCategory())
            {
                continue;
            }
            auto* pFile = static_cast<CFileNode*>(pNode);
            pFile->SetPath(record.strPath);
            pFile->SetName(record.strName);
        }
        m_bChanged = true;
        // The nodes already carry the new path here, so the playlists are looked up by it and not
        // by oldPath.
        MarkPlaylistsHolding(key);
        return true;
    }
    if (newSupported)
    {
        return OnFileAdded(key);
    }
    return oldSupported && OnFileDeleted(oldPath);
}

// Unlike the other file handlers this one also serves lists that are not the library: they report
// a change if they hold the file. The library compares what it holds with the hidden flag: a held
// file that became hidden is deleted, and one not held that is visible is added before the base
// class handles the change.
bool CPlaylists::OnFileModified(std::u16string_view key)
{
    if (!IsSupportedFile(key) || m_bFolderCategory || GetView() == nullptr)
    {
        return false;
    }
    if (!IsLibraryList())
    {
        if (CountFilesWithPath(key) == 0)
        {
            return false;
        }
        m_bChanged = true;
        return true;
    }
    FileItemInfo record;
    if (GetView()->GetItemInfo(key, record) != kViewOk)
    {
        return false;
    }
    const bool held = CountFilesWithPath(key) > 0;
    if (held && record.bHidden)
    {
        return OnFileDeleted(key);
    }
    if (!held && !record.bHidden)
    {
        OnFileAdded(key);
    }
    if (!CCategory::OnFileModified(key))
    {
        return false;
    }
    m_bChanged = true;
    return true;
}

// Removes each entry with this path, also repeated ones. Walking from the end keeps the indexes
// still to be visited valid after a removal.
bool CPlaylists::ReleaseEntriesOf(std::u16string_view key)
{
    bool lost = false;
    for (std::size_t i = m_ppFiles.size(); i-- > 0;)
    {
        if (SamePath(m_ppFiles[i]->GetPath(), key))
        {
            RemoveFileAt(static_cast<int>(i));
            lost = true;
        }
    }
    return lost;
}

bool CPlaylists::OnFileDeleted(std::u16string_view key)
{
    if (!IsLibraryHandler() || key.empty())
    {
        return false;
    }
    bool found = false;
    // The search ends with the first folder category that gave up an entry, so the index is not
    // used again after the erase below has shifted the array.
    for (std::size_t i = 0; i < m_ppCategories.size() && !found; ++i)
    {
        auto* pFolder = static_cast<CPlaylists*>(m_ppCategories[i]);
        found = pFolder->ReleaseEntriesOf(key);
        if (found)
        {
            pFolder->m_bChanged = true;
        }
        // The top folder stays also when it is empty.
        if (found && i > 0 && pFolder->m_ppFiles.empty())
        {
            m_ppCategories.erase(m_ppCategories.begin() + static_cast<std::ptrdiff_t>(i));
            Destroy(pFolder);
        }
    }
    CCategory* pRoot = GetParentCategory();
    if (pRoot == nullptr)
    {
        return false;
    }
    bool released = false;
    // This goes over the root's whole category array, whereas OnFolderRemoved and
    // MarkPlaylistsHolding go through Playlists().
    const std::vector<CCategory*>& lists = pRoot->GetCategoryArray();
    for (std::size_t i = lists.size(); i-- > 0;)
    {
        CCategory* pList = lists[i];
        bool lost = false;
        for (std::size_t j = pList->GetFileArray().size(); j-- > 0;)
        {
            if (SamePath(pList->GetFileArray()[j]->GetPath(), key))
            {
                pList->RemoveFileAt(static_cast<int>(j));
                lost = true;
            }
        }
        if (lost)
        {
            pList->SetChanged(true);
            pList->SetModified(true);
            released = true;
        }
    }
    return found || released;
}

bool CPlaylists::OnFolderRemoved(std::u16string_view folder)
{
    if (!IsLibraryHandler() || folder.empty())
    {
        return false;
    }
    // Runs from the last category down to index 1, which leaves index 0 alone. With the top
    // folder, "A", "A/B" and "C" in the array and "A" removed, "C" stays, "A/B" and then "A" are
    // erased, and the loop ends before the top folder.
    for (std::size_t i = m_ppCategories.size(); i-- > 1;)
    {
        if (IsCovered(*m_ppCategories[i], folder))
        {
            CCategory* pGone = m_ppCategories[i];
            m_ppCategories.erase(m_ppCategories.begin() + static_cast<std::ptrdiff_t>(i));
            Destroy(pGone);
        }
    }
    m_bChanged = true;
    // Shared by the top folder category, the library and the playlists; the result tells the
    // caller whether the list lost an entry and needs marking.
    auto dropBelow = [&](CCategory* pList)
    {
        bool lost = false;
        for (std::size_t i = pList->GetFileArray().size(); i-- > 0;)
        {
            if (IsCovered(*pList->GetFileArray()[i], folder))
            {
                pList->RemoveFileAt(static_cast<int>(i));
                lost = true;
            }
        }
        return lost;
    };
    // The top folder category stays, without the removed folder's files.
    if (!m_ppCategories.empty() && dropBelow(m_ppCategories.front()))
    {
        m_ppCategories.front()->SetChanged(true);
    }
    // The result is not needed, since m_bChanged was set above whether or not an entry goes.
    dropBelow(this);
    CCategory* pRoot = GetParentCategory();
    if (pRoot != nullptr)
    {
        for (CPlaylists* pPlaylist : static_cast<CPlaylists*>(pRoot)->Playlists())
        {
            if (dropBelow(pPlaylist))
            {
                pPlaylist->m_bModified = true;
                pPlaylist->m_bChanged = true;
            }
        }
    }
    return true;
}

bool CPlaylists::OnFolderRenamed(std::u16string_view oldFolder, std::u16string_view newFolder)
{
    if (!IsLibraryHandler() || oldFolder.empty() || newFolder.empty())
    {
        return false;
    }
    // Looks for at least one library file or folder category at or below the old folder; one hit
    // is enough to rebase the whole tree.
    bool moved = false;
    for (CFileNode* pFile : m_ppFiles)
    {
        moved = moved || IsAtOrBelow(pFile->GetPath(), oldFolder);
    }
    for (CCategory* pFolder : m_ppCategories)
    {
        moved = moved || IsAtOrBelow(pFolder->GetPath(), oldFolder);
    }
    if (!moved)
    {
        // Files the library does not show (of another type) may still be
        // named by lines the playlists keep.
        RebaseKeptLinesOfPlaylists(oldFolder, newFolder);
        return false;
    }
    RebasePaths(oldFolder, newFolder, true);
    // Must follow RebasePaths, as the entries are found under the new folder from then on.
    MarkPlaylistsHolding(newFolder);
    return true;
}

// Expects the paths to be moved already. It takes a file or a folder, since IsAtOrBelow matches
// the path itself and what lies below it. The first matching entry marks the playlist as modified
// and changed, and the rest of its entries need no look.
void CPlaylists::MarkPlaylistsHolding(std::u16string_view path)
{
    CCategory* pRoot = GetParentCategory();
    if (pRoot == nullptr)
    {
        return;
    }
    for (CPlaylists* pPlaylist : static_cast<CPlaylists*>(pRoot)->Playlists())
    {
        for (CFileNode* pFile : pPlaylist->m_ppFiles)
        {
            if (IsAtOrBelow(pFile->GetPath(), path))
            {
                pPlaylist->m_bModified = true;
                pPlaylist->m_bChanged = true;
                break;
            }
        }
    }
}
