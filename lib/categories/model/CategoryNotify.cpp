// How a category hears of file-system changes: the dispatch by change
// kind, and the handlers of the base kind.

#include "lib/categories/model/Category.h"
#include "lib/categories/model/CategoryHelpers.h"
#include "lib/categories/model/ComFileSys.h"
#include "lib/categories/model/NodeIndex.h"
#include "lib/common/PathHelpers.h"
#include "lib/common/TextHelpers.h"
#include "platform/base/case.h"

namespace
{
// Dereferences the view, so callers test it for null first.
bool IsPortableDevice(const CComFileSys* pView)
{
    return pView->SourceKind() == enumCategorySourceKind_PortableDevice;
}
} // namespace

// Filters the change, runs the matching handler on this category, then passes the same arguments
// to the sub-categories. The answer is the ID of a category that changed, or 0 for none; when
// several did, the last sub-category to report one wins over this category.
ItemID CCategory::NotifyFileChange(std::u16string_view key, std::u16string_view typePath,
                                   std::u16string_view oldPath, int kind)
{
    CComFileSys* pView = GetView();
    std::u16string path;
    bool run = true;
    // Returning 0 here also keeps the change from the sub-categories, whereas clearing run skips
    // only this category's own handler.
    switch (kind)
    {
    case enumFileChangeKind_FileAdded:
        if (pView == nullptr || !pView->GetPathByID(key, path, false) || !IsSupportedFile(path))
        {
            return 0;
        }
        break;
    case enumFileChangeKind_FileRenamed:
        // One supported side is enough: a file renamed from a supported type to an unsupported one
        // still has to reach the handler that knows its old path.
        if (oldPath.empty() || !(IsSupportedFile(typePath) || IsSupportedFile(oldPath)))
        {
            return 0;
        }
        break;
    case enumFileChangeKind_FileModified:
    case enumFileChangeKind_PruneFile:
        if (!IsSupportedFile(typePath))
        {
            return 0;
        }
        break;
    case enumFileChangeKind_FileDeleted:
        // A deleted file may no longer resolve to a path. Such a change is let through, and only a
        // path that resolves to an unsupported type is turned away.
        if (pView == nullptr || (pView->GetPathByID(key, path, false) && !IsSupportedFile(path)))
        {
            return 0;
        }
        break;
    case enumFileChangeKind_FolderRenamed:
        run = pView != nullptr && !IsPortableDevice(pView);
        break;
    case enumFileChangeKind_FolderAdded:
    case enumFileChangeKind_FolderRemoved:
    case enumFileChangeKind_FolderChanged:
    case enumFileChangeKind_PruneAll:
        break;
    case enumFileChangeKind_DeviceFileModified:
        if (pView == nullptr || !IsPortableDevice(pView))
        {
            return 0;
        }
        break;
    default:
        return 0;
    }

    bool changed = false;
    if (run)
    {
        switch (kind)
        {
        case enumFileChangeKind_FileAdded:
            changed = OnFileAdded(key);
            break;
        case enumFileChangeKind_FileRenamed:
            changed = OnFileRenamed(oldPath, key);
            break;
        case enumFileChangeKind_FileModified:
        case enumFileChangeKind_DeviceFileModified:
            changed = OnFileModified(key);
            break;
        case enumFileChangeKind_FileDeleted:
            changed = OnFileDeleted(key);
            break;
        case enumFileChangeKind_FolderAdded:
            changed = OnFolderAdded(key);
            break;
        case enumFileChangeKind_FolderRenamed:
            changed = OnFolderRenamed(oldPath, key);
            break;
        case enumFileChangeKind_FolderRemoved:
            changed = OnFolderRemoved(key);
            break;
        case enumFileChangeKind_FolderChanged:
            changed = OnFolderChanged(key);
            break;
        case enumFileChangeKind_PruneFile:
            changed = PruneMissingFiles(key);
            break;
        case enumFileChangeKind_PruneAll:
            changed = PruneMissingFiles({});
            break;
        }
    }
    ItemID answer = 0;
    if (changed)
    {
        // Saving comes before the flag is set, and its result is not looked at: the category
        // counts as changed even when the save fails.
        if (m_bAutoSave)
        {
            SaveChanges();
        }
        m_bChanged = true;
        answer = GetID();
    }
    // A handler may drop sub-categories: walk by position.
    for (std::size_t i = 0; i < m_ppCategories.size(); ++i)
    {
        const ItemID child = m_ppCategories[i]->NotifyFileChange(key, typePath, oldPath, kind);
        if (child != 0)
        {
            answer = child;
        }
    }
    return answer;
}

bool CCategory::OnFileAdded(std::u16string_view /*key*/)
{
    return false;
}

bool CCategory::OnFileRenamed(std::u16string_view /*oldPath*/, std::u16string_view /*key*/)
{
    return false;
}

bool CCategory::OnFileDeleted(std::u16string_view /*key*/)
{
    return false;
}

// Returning true without touching the list still makes NotifyFileChange save, where automatic
// saving is on, and report this category.
bool CCategory::OnFolderAdded(std::u16string_view /*key*/)
{
    return true;
}

bool CCategory::OnFolderChanged(std::u16string_view /*key*/)
{
    return true;
}

// Refreshes the children that show the modified file, unless the file is gone from the view or its
// folder is hidden.
bool CCategory::OnFileModified(std::u16string_view key)
{
    CComFileSys* pView = GetView();
    std::u16string path;
    if (pView == nullptr || !pView->GetPathByID(key, path, false))
    {
        return false;
    }
    std::u16string folder;
    std::u16string name;
    SplitCategoryPath(path, &folder, &name);
    std::u16string folderId;
    // A file directly under the root, such as "/x.mp3", splits into an empty folder, so the hidden
    // test is then made on the file's own path.
    if (!folder.empty())
    {
        if (!pView->GetIDByPath(folder, folderId, true))
        {
            return false;
        }
        if (IsHiddenItem(folderId, folder, NameOfPath(folder)))
        {
            return false;
        }
    }
    else if (IsHiddenItem(path, {}, {}))
    {
        return false;
    }
    FileItemInfo record;
    // The record is read once and shared by all children with this path, as the same file may be
    // listed more than once.
    if (pView->GetItemInfo(key, record) != kViewOk)
    {
        return false;
    }
    bool refreshed = false;
    for (std::size_t i = 0; i < m_ppFiles.size(); ++i)
    {
        if (SamePath(m_ppFiles[i]->GetPath(), key))
        {
            // The update stands left of the "||" on purpose: the other way round, the first
            // success would short-circuit the calls for later duplicates.
            refreshed = UpdateFileChild(static_cast<int>(i), false, &record) || refreshed;
        }
    }
    return refreshed;
}

// An empty path checks every file child, which is how the prune of the whole list calls it;
// otherwise only children with that path are checked.
bool CCategory::PruneMissingFiles(std::u16string_view path)
{
    CComFileSys* pView = GetView();
    if (pView == nullptr)
    {
        return false;
    }
    bool gone = false;
    // Walking from the back means a removal shifts only positions already visited.
    for (std::size_t i = m_ppFiles.size(); i-- > 0;)
    {
        // This reference points into the child, so it must not be used once RemoveFileAt has run.
        const std::u16string& childPath = m_ppFiles[i]->GetPath();
        if ((path.empty() || SamePath(childPath, path)) && !pView->IsItemExist(childPath, false))
        {
            RemoveFileAt(static_cast<int>(i));
            gone = true;
        }
    }
    return gone;
}

bool CCategory::OnFolderRemoved(std::u16string_view folder)
{
    if (folder.empty() || GetView() == nullptr)
    {
        return false;
    }
    for (std::size_t i = m_ppFiles.size(); i-- > 0;)
    {
        if (IsAtOrBelow(m_ppFiles[i]->GetPath(), folder))
        {
            RemoveFileAt(static_cast<int>(i));
        }
    }
    // True even when no child lay in the folder, so the category is still reported as changed.
    return true;
}

bool CCategory::OnFolderRenamed(std::u16string_view oldFolder, std::u16string_view newFolder)
{
    CComFileSys* pView = GetView();
    if (pView == nullptr)
    {
        return false;
    }
    // NotifyFileChange does not run this handler for portable devices, so this answer matters only
    // to other callers.
    if (IsPortableDevice(pView))
    {
        return true;
    }
    bool matched = false;
    for (CFileNode* pFile : m_ppFiles)
    {
        if (oldFolder.empty() || !IsAtOrBelow(pFile->GetPath(), oldFolder))
        {
            continue;
        }
        matched = true;
        // With "/a/b" renamed to "/a/d", a child "/a/b/c.mp3" becomes "/a/d/c.mp3".
        const std::u16string newPath = RebasePath(pFile->GetPath(), oldFolder, newFolder);
        // A new path of MAX_PATH characters or more is not stored. The child then keeps its old
        // path but still counts as matched.
        if (newPath.size() < MAX_PATH)
        {
            pFile->SetPath(newPath);
        }
    }
    return matched;
}
