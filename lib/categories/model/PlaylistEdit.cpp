// Editing a playlist tree: new, renamed and removed playlists, and the
// entries of a playlist. Entries change in memory; the file follows with
// the next save.

#include "lib/categories/model/CategoryHelpers.h"
#include "lib/categories/model/ComFileSys.h"
#include "lib/categories/model/Playlists.h"
#include "lib/common/PathHelpers.h"
#include "platform/base/case.h"

namespace
{
// The device library's answer for a name that is too long.
constexpr int kDeviceNameTooLong = 0x701E;

} // namespace

// A derived playlist kind overrides this, so that CreateChildCategory makes children of its own
// kind.
CPlaylists* CPlaylists::NewChild(std::u16string_view path)
{
    return new CPlaylists(GetView(), GetIndex(), path);
}

// NewChild only constructs the object; the settings that children share with their parent are
// copied here. A new inherited setting has to be added here as well, or children will start with
// its default.
CCategory* CPlaylists::CreateChildCategory(std::u16string_view path)
{
    CPlaylists* pChild = NewChild(path);
    pChild->SetCategoryPath(m_szCategoryPath);
    pChild->SetSortOrder(m_nSortAttribute, m_bSortAscending);
    pChild->m_bUniqueEntries = m_bUniqueEntries;
    pChild->SetSourcePath(m_szSourcePath);
    if (ChildTakesExtension())
    {
        pChild->SetParam(7, m_szPlaylistExt.c_str());
    }
    pChild->m_bNoLibrary = m_bNoLibrary;
    PassHideRulesTo(*pChild);
    return pChild;
}

// Writes an empty playlist to a temporary file, copies it into the playlist folder and then adds
// the category for it. Every failure in this method returns 0 and sets the error, and the tree is
// touched only once the file is in place.
ItemID CPlaylists::NewCategory(std::u16string_view name, int* pError)
{
    CComFileSys* pView = GetView();
    if (name.empty() || pView == nullptr)
    {
        SetError(pError, 1);
        return 0;
    }
    // An early test without the folder, which is not known yet. With .pls as the extension, a name
    // of 256 characters gives 260 and is refused.
    if (m_szPlaylistExt.size() + name.size() >= MAX_PATH)
    {
        SetError(pError, kViewPathTooLong);
        return 0;
    }
    if (m_bFolderMode)
    {
        return NewFolderCategory(name, pError);
    }
    // An empty playlist is a header and a footer with a count of 0. The file must be closed before
    // CopyFile reads it.
    CTempFile temp;
    if (!temp.IsOpen() || !Codec().WriteHeader(temp.Stream()) ||
        !Codec().WriteFooter(temp.Stream(), 0) || !temp.Close())
    {
        SetError(pError, 1);
        return 0;
    }
    std::u16string display;
    std::u16string folder;
    // A folder that has no ID yet is passed to ResolvePath, which has to supply one.
    if (!GetDisplayPath(display) ||
        (!pView->GetIDByPath(display, folder, true) && !ResolvePath(*pView, display, &folder)))
    {
        SetError(pError, 1);
        return 0;
    }
    if (m_szPlaylistExt.size() + name.size() + JoinPath(display, u"").size() >= MAX_PATH)
    {
        SetError(pError, kViewPathTooLong);
        return 0;
    }
    const std::u16string fileName = std::u16string(name) + m_szPlaylistExt;
    // A new playlist never takes the place of one that exists (nor, where
    // the file system folds letter case, of one whose name differs only in
    // case: the tree takes them for one).
    if (pView->CheckItemInFolder(folder, fileName, false, nullptr))
    {
        SetError(pError, kViewNameExists);
        return 0;
    }
    std::u16string newPath;
    const int result = pView->CopyFile(nullptr, temp.Path(), folder, fileName, &newPath);
    if (result != kViewOk)
    {
        SetError(pError, result);
        return 0;
    }
    FileItemInfo record;
    // The name goes in without the extension, while the path is the one that the view reported for
    // the copy.
    record.strName = name;
    record.strPath = newPath;
    CBaseNode* pChild = FindOrAddChild(record, true, nullptr);
    if (pChild == nullptr)
    {
        SetError(pError, 1);
        return 0;
    }
    auto* pPlaylist = static_cast<CPlaylists*>(pChild);
    pPlaylist->Update(false);
    // Only a child that was just appended is at the back; one that FindOrAddChild found elsewhere
    // keeps its place.
    if (m_ppCategories.back() == pPlaylist)
    {
        MoveLastBeforeExtern();
    }
    pPlaylist->SetHandedOut();
    return pPlaylist->GetID();
}

// Renames the file first and changes the path and name in memory only when that worked, so a
// failure leaves the category as it was. Returns 0 on success.
int CPlaylists::RenameCategory(std::u16string_view name)
{
    CComFileSys* pView = GetView();
    if (name.empty() || pView == nullptr)
    {
        return 1;
    }
    if (m_szPlaylistExt.size() + name.size() >= MAX_PATH)
    {
        return kViewPathTooLong;
    }
    if (m_bFolderCategory)
    {
        return RenameFolderCategory(name);
    }
    // The limit on the whole path is not applied to portable devices; for them only the name and
    // extension are measured, above.
    if (pView->SourceKind() != enumCategorySourceKind_PortableDevice &&
        m_szPlaylistExt.size() + JoinPath(ParentOfPath(GetPath()), u"").size() + name.size() >=
            MAX_PATH)
    {
        return kViewPathTooLong;
    }
    std::u16string newPath;
    const int result =
        pView->RenameFile(GetPath(), std::u16string(name) + m_szPlaylistExt, &newPath);
    if (result != kViewOk)
    {
        return result;
    }
    SetPath(newPath);
    SetName(name);
    return 0;
}

bool CPlaylists::RemoveCategory(ItemID id, bool deleteItems)
{
    CCategory* pChild = FindSubCategory(id);
    if (pChild == nullptr)
    {
        return false;
    }
    if (static_cast<CPlaylists*>(pChild)->m_bFolderCategory)
    {
        return RemoveFolderCategory(IndexOfCategory(pChild), true);
    }
    // When the file cannot be deleted, the category stays in the tree.
    if (GetView() != nullptr && deleteItems &&
        GetView()->DeleteFile(pChild->GetPath(), true) != kViewOk)
    {
        return false;
    }
    // Nothing saves a playlist on its way out, except a plug-in's own kind.
    if (!pChild->IsExternCollection() ||
        platform::base::ToLowerAscii(pChild->GetTypeKey()).ends_with(u"reelport.dll"))
    {
        // A playlist still marked as modified could be saved during its release, which would bring
        // the deleted file back.
        pChild->SetModified(false);
    }
    if (!pChild->IsLibrary())
    {
        // Has to run before the playlist is detached and destroyed, because it goes through the
        // playlist's files.
        OnPlaylistRemoved(pChild);
    }
    DetachCategory(pChild);
    Destroy(pChild);
    return true;
}

// Finds or adds the file in the library first, then gives a plain playlist its own entry tied to
// that node. Returns the entry's ID, or 0 when the file is refused.
ItemID CPlaylists::InsertMedia(std::u16string_view path)
{
    CComFileSys* pView = GetView();
    FileItemInfo record;
    std::u16string mapped;
    // The path is tested twice, as it was given and as the view maps it, since the two can differ.
    if (pView == nullptr || !CanHoldPath(path) || pView->GetItemInfo(path, record) != kViewOk ||
        !pView->GetPathByID(record.strPath, mapped, false) || mapped.empty() ||
        !CanHoldPath(mapped))
    {
        return 0;
    }
    std::u16string folder;
    SplitCategoryPath(mapped, &folder, nullptr);
    if (!folder.empty())
    {
        std::u16string folderId;
        // The hide rules are applied to the folder that holds the file, under the folder's own
        // name. A path without a folder part skips this test.
        if (!pView->GetFolderIDOfItem(record.strPath, folder, folderId) ||
            IsHiddenItem(folderId, folder, NameOfPath(folder)))
        {
            return 0;
        }
    }
    CFileNode* pLibraryNode = nullptr;
    if (!m_bNoLibrary)
    {
        pLibraryNode = GetOrAddLibraryFile(record, nullptr);
        if (pLibraryNode == nullptr)
        {
            return 0;
        }
    }
    CFileNode* pEntry = pLibraryNode;
    if (!IsLibraryList() && !m_bFolderCategory)
    {
        if (!AddFile(&record, pLibraryNode))
        {
            return 0;
        }
        // AddFile puts the new entry at the end of the list, so this must be read before anything
        // else is added.
        pEntry = m_ppFiles.back();
        for (int bit = 0; bit < 3; ++bit)
        {
            pEntry->SetOperateState(bit, IsStateSet(bit));
        }
    }
    // Happens when m_bNoLibrary is set and the category keeps no entries of its own: there is no
    // library node to return either.
    if (pEntry == nullptr)
    {
        return 0;
    }
    m_bModified = true;
    pEntry->SetHandedOut();
    return pEntry->GetID();
}

// Returns 1 when the entry was removed, 0 when there is no such entry and -1 on failure.
int CPlaylists::RemoveMedia(ItemID id)
{
    CComFileSys* pView = GetView();
    if (pView == nullptr)
    {
        return -1;
    }
    CFileNode* pChild = FindFileChild(id);
    if (pChild == nullptr)
    {
        return 0;
    }
    if (IsLibraryList())
    {
        // Removing a file from the library deletes the file.
        std::u16string folder;
        std::u16string file;
        // The file goes first: if it cannot be deleted, the entry stays and the library still
        // shows it.
        if (!pView->GetPathByID(m_szSourcePath, folder, true) ||
            !pView->GetPathByID(pChild->GetPath(), file, false) ||
            pView->DeleteFile(file, true) != kViewOk)
        {
            return -1;
        }
    }
    // In an ordinary playlist this is the only step, and the media file stays on the disk.
    RemoveFileAt(IndexOfFile(pChild));
    m_bModified = true;
    return 1;
}

// pNewPath works both ways: a path passed in means that the file has already been renamed, and on
// success it receives the path that was used.
int CPlaylists::RenameMedia(ItemID id, std::u16string_view newName, std::u16string* pNewPath)
{
    CComFileSys* pView = GetView();
    if (pView == nullptr || !pView->IsSupportedOperation(1) || newName.empty())
    {
        return 1;
    }
    if (newName.size() >= MAX_PATH)
    {
        return kViewPathTooLong;
    }
    CFileNode* pChild = FindFileChild(id);
    if (pChild == nullptr)
    {
        return 1;
    }
    const std::u16string& current = pChild->GetLabel();
    const std::size_t dot = current.rfind(u'.');
    // The label must have at least five characters and a dot: a.mp3 passes, .mp3 alone does not.
    if (current.size() <= 4 || dot == std::u16string::npos)
    {
        return 1;
    }
    // The file keeps its extension.
    const std::u16string fullName = std::u16string(newName) + current.substr(dot);
    std::u16string newPath = pNewPath != nullptr ? *pNewPath : std::u16string();
    // The disk is touched only from the library list, when no new path was given and the file
    // exists. Otherwise only the entries change, and newPath may stay empty.
    if (newPath.empty() && IsLibraryList() && pView->IsItemExist(pChild->GetPath(), false))
    {
        const int result = pView->RenameFile(pChild->GetPath(), fullName, &newPath);
        // Callers know one code for a name that is too long, so the device's own is translated.
        if (result == kDeviceNameTooLong)
        {
            return kViewPathTooLong;
        }
        if (result != kViewOk)
        {
            return result;
        }
    }
    if (pNewPath != nullptr)
    {
        *pNewPath = newPath;
    }
    ApplyMediaRename(pChild, fullName, newPath);
    m_bModified = true;
    return 0;
}
