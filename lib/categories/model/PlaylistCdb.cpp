/*
 * Fills a playlist library from the cache database and carries edits of files and folders into
 * that database as well as the tree. Each override leaves the tree and the disk to CPlaylists and
 * adds its database step before or after that call. Loading goes from LoadFiles to ScanCache,
 * which turns database entries into library files. Removing or renaming a library file opens a
 * transaction, changes the row, lets the base class change the disk, and then commits or rolls
 * back. The categories share one cached view, m_pCacheView, which may be null, so the methods test
 * it before use.
 */
#include "lib/categories/model/PlaylistCdb.h"

#include "lib/categories/model/CategoryHelpers.h"
#include "lib/categories/model/DBFileSys.h"
#include "lib/common/PathHelpers.h"
#include "platform/base/case.h"
#include "platform/base/debug_output.h"
#include "platform/base/text.h"

#include <algorithm>

CPlaylistCdb::CPlaylistCdb(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path,
                           CDBFileSys* pCache)
    : CPlaylists(pView, pIndex, path), m_pCacheView(pCache)
{
}

void CPlaylistCdb::Release()
{
    if (m_bModified && m_bAutoSave)
    {
        SaveChanges();
    }
    CPlaylists::Release();
}

// Hands the child the same cached view, so the whole tree works on one database.
CPlaylists* CPlaylistCdb::NewChild(std::u16string_view path)
{
    return new CPlaylistCdb(GetView(), GetIndex(), path, m_pCacheView);
}

bool CPlaylistCdb::SetParam(int id, const void* value)
{
    // The null test comes first, so the cached view can be replaced through id 0 but not cleared.
    if (value == nullptr || id == 1 || id == 2)
    {
        return false;
    }
    if (id == 0)
    {
        m_pCacheView = const_cast<CDBFileSys*>(static_cast<const CDBFileSys*>(value));
        return true;
    }
    return CPlaylists::SetParam(id, value);
}

void CPlaylistCdb::LoadFiles()
{
    // Only the library is filled from the database; other playlists load through the base class.
    if (!IsLibrary())
    {
        CPlaylists::LoadFiles();
        return;
    }
    // Without a database the library stays empty; the playlists still show.
    if (m_pCacheView == nullptr || !ScanCache())
    {
        // ScanCache sets this flag itself when it succeeds. It is set here too, so that a library
        // without a usable database counts as loaded.
        m_bLoaded = true;
    }
    if (IsFolderViewOn())
    {
        // The folder categories made before the files came are built anew
        // over the files.
        while (!m_ppCategories.empty())
        {
            // The loop ends only because DetachCategory takes the folder out of the list.
            // Detaching before destroying also keeps a dead pointer out of it.
            CCategory* pFolder = m_ppCategories.back();
            DetachCategory(pFolder);
            Destroy(pFolder);
        }
        ScanFolders();
    }
}

// Needs both views: the cached one lists the files, the other one maps their paths. False means
// that no scan could be started and nothing was added.
bool CPlaylistCdb::ScanCache()
{
    CComFileSys* pView = GetView();
    CViewScan* pScan = m_pCacheView != nullptr && pView != nullptr
                           ? m_pCacheView->StartScan(u"", 0, false)
                           : nullptr;
    if (pScan == nullptr)
    {
        return false;
    }
    FileItemInfo entry;
    while (m_pCacheView->ScanNext(pScan, entry) == 0)
    {
        std::u16string folderId;
        std::u16string folderPath;
        std::u16string folder;
        std::u16string name;
        // Each call feeds the next: the entry's path gives its folder's ID, the ID gives the
        // folder's path, and that path gives the name that the hide rules are tested with. An
        // entry that fails at any point is left out and the scan goes on.
        if (pView->GetPathID(entry.strPath, folderId) &&
            pView->GetPathByID(folderId, folderPath, true) &&
            SplitCategoryPath(folderPath, &folder, &name) &&
            !IsHiddenItem(folderId, folderPath, name) && IsSupportedFile(entry.strName))
        {
            AddFile(&entry, nullptr);
        }
        // Starts the next entry from a blank record, so that no field of this one carries over.
        entry = FileItemInfo();
    }
    m_pCacheView->EndScan(pScan);
    m_bLoaded = true;
    return true;
}

// The base class finds or adds the node first; the record is then written to the database even
// when the node was there before. A failed write is only noted, and the caller still gets the
// node.
CFileNode* CPlaylistCdb::GetOrAddLibraryFile(const FileItemInfo& record, bool* pFound)
{
    if (m_pCacheView == nullptr)
    {
        return nullptr;
    }
    CFileNode* pNode = CPlaylists::GetOrAddLibraryFile(record, pFound);
    if (pNode != nullptr && m_pCacheView->AddItemToCache(record, 0) != 0)
    {
        NoteNotCached(record.strPath);
    }
    return pNode;
}

bool CPlaylistCdb::IsBelowRoots(std::u16string_view path,
                                const std::vector<std::u16string>& roots) const
{
    return std::any_of(roots.begin(), roots.end(),
                       [&](const std::u16string& root) { return IsAtOrBelow(path, root); });
}

// The operands run from left to right: the roots and the mapped path must both be filled before
// IsBelowRoots compares them. An empty key, a missing view or a failed lookup gives false.
bool CPlaylistCdb::IsInSourcePath(std::u16string_view key)
{
    std::vector<std::u16string> roots;
    int count = 0;
    std::u16string mapped;
    return !key.empty() && GetView() != nullptr && m_pCacheView != nullptr &&
           SUCCEEDED(m_pCacheView->GetRootPaths(&count, &roots)) &&
           GetView()->GetPathByID(key, mapped, false) && IsBelowRoots(mapped, roots);
}

// Checks everything that can refuse the file before GetOrAddLibraryFile, because that call already
// changes the library and the database. Every refusal returns 0.
ItemID CPlaylistCdb::InsertMedia(std::u16string_view path)
{
    CComFileSys* pView = GetView();
    if (pView == nullptr || m_pCacheView == nullptr || !CanHoldPath(path) ||
        (!m_bInheritedFlag && !IsInSourcePath(path)))
    {
        return 0;
    }
    FileItemInfo record;
    // The database is asked first, and the file system only for a file it does not know. The
    // record is cleared in between, so that a failed lookup leaves nothing in it.
    if (m_pCacheView->GetItemInfo(path, record) != kViewOk)
    {
        record = FileItemInfo();
        if (pView->GetItemInfo(path, record) != kViewOk)
        {
            return 0;
        }
    }
    std::u16string shown;
    if (!pView->GetPathByID(record.strPath, shown, false) || !CanHoldPath(shown) ||
        IsHiddenItem(record.strPath, shown, record.strName) || GetTypeKey() != u"DYRPlaylist")
    {
        return 0;
    }
    CFileNode* pNode = GetOrAddLibraryFile(record, nullptr);
    if (pNode == nullptr)
    {
        return 0;
    }
    // The library and folder categories need no entry beyond the library's node. Any other
    // playlist gets an entry of its own, tied to that node.
    if (!IsLibrary() && !IsFolderCategory() && !AddFile(&record, pNode))
    {
        return 0;
    }
    for (int bit = 0; bit < 3; ++bit)
    {
        pNode->SetOperateState(bit, IsStateSet(bit));
    }
    m_bModified = true;
    pNode->SetHandedOut();
    return pNode->GetID();
}

int CPlaylistCdb::RemoveMedia(ItemID id)
{
    if ((id & 0xFFFFFFFFu) == 0)
    {
        return -1;
    }
    // Stays null outside the library or without a database. Below, a non-null pChild therefore
    // also means that a transaction is open.
    CFileNode* pChild = IsLibrary() && m_pCacheView != nullptr ? FindFileChild(id) : nullptr;
    if (pChild != nullptr)
    {
        if (!m_pCacheView->TransactionBegin())
        {
            return -1;
        }
        // The row goes before the file, because a deleted row can be rolled back and a deleted
        // file cannot. The path must be read now, while the entry still exists.
        if (m_pCacheView->DeleteFile(pChild->GetPath(), false) != 0)
        {
            m_pCacheView->TransactionRollback();
            return -1;
        }
    }
    // From here on pChild is only tested, not followed, since the base class has removed the entry
    // if it succeeded.
    const int result = CPlaylists::RemoveMedia(id);
    // The entry leaves the database only with the file.
    if (pChild != nullptr && (result <= 0 || !m_pCacheView->TransactionCommit()))
    {
        m_pCacheView->TransactionRollback();
    }
    return result;
}

int CPlaylistCdb::RenameMedia(ItemID id, std::u16string_view newName, std::u16string* pNewPath)
{
    CFileNode* pChild = FindFileChild(id);
    if (pChild == nullptr || m_pCacheView == nullptr)
    {
        return E_FAIL;
    }
    // Only the library renames the file on the disk, so only it renames
    // the database's entry.
    if (!IsLibrary())
    {
        return CPlaylists::RenameMedia(id, newName, pNewPath);
    }
    // A copy, because the base class changes the node's path later; name is a view into this
    // string.
    const std::u16string oldPath = pChild->GetPath();
    const std::u16string_view name = NameOfPath(oldPath);
    const std::size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos)
    {
        return E_FAIL;
    }
    const std::u16string folder = JoinPath(ParentOfPath(oldPath), u"");
    const std::u16string newPath =
        folder + std::u16string(newName) + std::u16string(name.substr(dot));
    if (newPath.size() >= MAX_PATH)
    {
        return kViewPathTooLong;
    }
    if (!m_pCacheView->TransactionBegin())
    {
        return E_FAIL;
    }
    // The row is renamed before the file, so that a failure on the disk can still be undone in the
    // database.
    if (m_pCacheView->RenameFile(oldPath, newPath, nullptr) != 0)
    {
        m_pCacheView->TransactionRollback();
        return E_FAIL;
    }
    // Must be empty when passed: the base class takes a path given here as a sign that the file
    // has been renamed already, and would leave the disk alone.
    std::u16string renamed;
    const int result = CPlaylists::RenameMedia(id, newName, &renamed);
    if (result != 0 || !m_pCacheView->TransactionCommit())
    {
        m_pCacheView->TransactionRollback();
        // An error from the base class is passed on as it is; E_FAIL stands for a failed commit.
        return result != 0 ? result : E_FAIL;
    }
    if (pNewPath != nullptr)
    {
        *pNewPath = renamed;
    }
    return 0;
}

bool CPlaylistCdb::UpdateFileChild(int index, bool categories, const FileItemInfo* pRecord)
{
    const bool inList = index >= 0 && static_cast<std::size_t>(index) < m_ppFiles.size();
    // Taken before the base call, so that the database is still asked for the path it knows if
    // that call changes the node.
    const std::u16string kept = inList ? m_ppFiles[index]->GetPath() : std::u16string();
    if (!CPlaylists::UpdateFileChild(index, categories, pRecord) || m_pCacheView == nullptr)
    {
        return false;
    }
    FileItemInfo record = *pRecord;
    if (!m_pCacheView->SetItemProperties(kept, record))
    {
        return false;
    }
    if (!categories && inList)
    {
        for (int i = 0; i < kCustomAttributeCount; ++i)
        {
            m_ppFiles[index]->SetCustomInteger(i, record.anIntegers[i]);
            m_ppFiles[index]->SetCustomText(i, record.astrTexts[i]);
        }
    }
    return true;
}

HRESULT CPlaylistCdb::ScanNextFolderInCache(bool restart)
{
    if (m_pCacheView == nullptr)
    {
        return E_FAIL;
    }
    // The cached view is shared and keeps this flag, so the hide rules are added once, before the
    // first refresh step, and not again on each call.
    if (!m_pCacheView->IsHideFolderSet())
    {
        for (const HideRule& rule : m_HideRules)
        {
            m_pCacheView->AddHideFolder(rule.nKind, rule.strText);
        }
        m_pCacheView->SetHideFolderSet();
    }
    return m_pCacheView->ScanNextFolder(restart, nullptr);
}

ItemID CPlaylistCdb::NewFolderCategory(std::u16string_view name, int* pError)
{
    if (m_pCacheView == nullptr)
    {
        return 0;
    }
    const ItemID id = CPlaylists::NewFolderCategory(name, pError);
    CPlaylists* pLibrary = GetLibrary();
    CCategory* pFolder = id != 0 && pLibrary != nullptr ? pLibrary->FindSubCategory(id) : nullptr;
    if (pFolder != nullptr)
    {
        // A folder below a root, which the next refresh step lists.
        FileItemInfo record;
        record.bFolder = true;
        record.strName = pFolder->GetLabel();
        record.strPath = pFolder->GetPath();
        // The category exists by now, so a failed write is noted and the ID is still returned.
        if (m_pCacheView->AddItemToCache(record, 1) != 0)
        {
            NoteNotCached(record.strPath);
        }
    }
    return id;
}

int CPlaylistCdb::RenameFolderCategory(std::u16string_view newName)
{
    if (m_pCacheView == nullptr)
    {
        return E_FAIL;
    }
    // Saved before the rename, because GetPath() gives the new path afterwards and the database
    // needs both.
    const std::u16string oldPath = GetPath();
    const int answer = CPlaylists::RenameFolderCategory(newName);
    return answer != 0 ? answer : m_pCacheView->RenameFolder(oldPath, GetPath(), nullptr);
}

bool CPlaylistCdb::RemoveFolderCategory(int index, bool deleteFolder)
{
    if (!HasDatabaseStep() || GetView() == nullptr || index < 0 ||
        static_cast<std::size_t>(index) >= m_ppCategories.size())
    {
        return false;
    }
    // Built before the base call, which removes the category that holds the path.
    const std::u16string folder = JoinPath(m_ppCategories[index]->GetPath(), u"");
    return CPlaylists::RemoveFolderCategory(index, deleteFolder) &&
           m_pCacheView->RemoveItemsFromCache(folder, 1) == 0;
}

bool CPlaylistCdb::OnPlaylistRemoved(CCategory* pPlaylist)
{
    CPlaylists* pLibrary = GetLibrary();
    std::vector<std::u16string> roots;
    int count = 0;
    // Without the root folders there is no telling which files belong to the library by
    // themselves, so none are removed.
    if (m_pCacheView == nullptr || pLibrary == nullptr || pPlaylist == nullptr ||
        FAILED(m_pCacheView->GetRootPaths(&count, &roots)))
    {
        return true;
    }
    // Files that came into the library only through this playlist go with it.
    for (CFileNode* pFile : pPlaylist->GetFileArray())
    {
        const std::u16string path = pFile->GetPath();
        // With the root D:\Music, D:\Music\a.mp3 stays in the library, while E:\Other\b.mp3 goes
        // on to be removed.
        if (IsBelowRoots(path, roots))
        {
            continue;
        }
        const std::vector<CFileNode*>& library = pLibrary->GetFileArray();
        // Runs from the back, so that removing entry i does not shift those still to be visited:
        // three entries are seen as 2, 1, 0. It does not stop at a match, so duplicates go too.
        for (std::size_t i = library.size(); i-- > 0;)
        {
            if (SamePath(library[i]->GetPath(), path))
            {
                // A row that cannot be deleted is only logged; the entry still leaves the library
                // in memory.
                if (m_pCacheView->DeleteFile(path, false) != 0)
                {
                    const std::string line =
                        "Shelver: the file cache kept " + platform::base::Utf16ToUtf8(path) + "\n";
                    platform::base::OutputDebugStringA(line.c_str());
                }
                pLibrary->RemoveFileAt(static_cast<int>(i));
            }
        }
    }
    return true;
}
