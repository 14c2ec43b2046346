// How a file-cache playlist folder carries file-system changes into the
// cache database. Only the library writes to the database, so each change
// is written once; the other categories answer what their own handling did.

#include "lib/categories/model/CategoryHelpers.h"
#include "lib/categories/model/ComFileSys.h"
#include "lib/categories/model/DBFileSys.h"
#include "lib/categories/model/PlaylistCdb.h"
#include "lib/common/PathHelpers.h"
#include "platform/base/case.h"

bool CPlaylistCdb::OnFileAdded(std::u16string_view key)
{
    if (!HasDatabaseStep() || !CPlaylists::OnFileAdded(key))
    {
        return false;
    }
    FileItemInfo record;
    if (m_pCacheView->GetItemInfo(key, record) == kViewOk)
    {
        return true;
    }
    record = FileItemInfo();
    return GetView() != nullptr && GetView()->GetItemInfo(key, record) == kViewOk &&
           SUCCEEDED(m_pCacheView->AppendItemToCache(record, 0));
}

bool CPlaylistCdb::OnFileRenamed(std::u16string_view oldPath, std::u16string_view key)
{
    if (GetParent() == nullptr)
    {
        return false;
    }
    if (!IsLibrary())
    {
        // The library has moved the entries this playlist shares with it;
        // a playlist that holds the file keeps it and is written again.
        return !IsFolderCategory() && CountFilesWithPath(key) > 0;
    }
    if (!CPlaylists::OnFileRenamed(oldPath, key))
    {
        return false;
    }
    // A rename to or from another type was an addition or a deletion,
    // which wrote the database already.
    if (m_pCacheView == nullptr || !IsSupportedFile(oldPath) || !IsSupportedFile(key))
    {
        return true;
    }
    FileItemInfo record;
    if (m_pCacheView->GetItemInfo(oldPath, record) != kViewOk)
    {
        return true;
    }
    // The entry moves with its metadata. A file renamed over another one
    // takes its place: the row of the file that went is removed first, in
    // the same transaction.
    if (!m_pCacheView->TransactionBegin())
    {
        return false;
    }
    FileItemInfo replaced;
    const bool moved = (m_pCacheView->GetItemInfo(key, replaced) != kViewOk ||
                        m_pCacheView->DeleteFile(key, false) == 0) &&
                       m_pCacheView->RenameFile(oldPath, key, nullptr) == 0;
    if (moved && m_pCacheView->TransactionCommit())
    {
        return true;
    }
    m_pCacheView->TransactionRollback();
    return false;
}

bool CPlaylistCdb::OnFileDeleted(std::u16string_view key)
{
    if (!CPlaylists::OnFileDeleted(key))
    {
        return false;
    }
    return !HasDatabaseStep() || m_pCacheView->DeleteFile(key, false) == 0;
}

bool CPlaylistCdb::OnFolderAdded(std::u16string_view key)
{
    if (!HasDatabaseStep() || !CPlaylists::OnFolderAdded(key))
    {
        return false;
    }
    FileItemInfo folder;
    folder.bFolder = true;
    folder.strPath = key;
    if (m_pCacheView->AddItemToCache(folder, 1) != 0)
    {
        return false;
    }
    // The refresh covers the new folder and what lies below it; their
    // files join the library at once.
    std::u16string refreshed;
    while (m_pCacheView->ScanNextFolder(false, &refreshed) == S_OK)
    {
        CViewScan* pScan = m_pCacheView->StartScan(refreshed, 0, false);
        FileItemInfo entry;
        while (pScan != nullptr && m_pCacheView->ScanNext(pScan, entry) == 0)
        {
            std::u16string shown;
            bool found = true;
            if (m_pCacheView->GetPathByID(entry.strPath, shown, false) &&
                !IsHiddenItem(entry.strPath, shown, {}) && IsSupportedFile(entry.strPath) &&
                CPlaylists::GetOrAddLibraryFile(entry, &found) != nullptr && !found)
            {
                m_bChanged = true;
            }
            entry = FileItemInfo();
        }
        if (pScan != nullptr)
        {
            m_pCacheView->EndScan(pScan);
        }
    }
    return true;
}

bool CPlaylistCdb::OnFolderChanged(std::u16string_view key)
{
    if (!CPlaylists::OnFolderChanged(key))
    {
        return false;
    }
    if (!HasDatabaseStep())
    {
        return true;
    }
    FileItemInfo record;
    if (GetView() == nullptr || GetView()->GetItemInfo(key, record) != kViewOk)
    {
        return false;
    }
    record.bFolder = true;
    const int answer =
        record.bHidden ? m_pCacheView->DeleteFolder(key) : m_pCacheView->AddItemToCache(record, 2);
    if (answer != 0)
    {
        return false;
    }
    m_bChanged = true;
    return true;
}

bool CPlaylistCdb::OnFolderRemoved(std::u16string_view folder)
{
    if (!CPlaylists::OnFolderRemoved(folder))
    {
        return false;
    }
    if (!HasDatabaseStep())
    {
        return true;
    }
    if (m_pCacheView->DeleteFolder(folder) != 0)
    {
        return false;
    }
    m_bChanged = true;
    return true;
}

bool CPlaylistCdb::OnFolderRenamed(std::u16string_view oldFolder, std::u16string_view newFolder)
{
    if (!CPlaylists::OnFolderRenamed(oldFolder, newFolder))
    {
        return false;
    }
    if (!HasDatabaseStep())
    {
        return true;
    }
    if (m_pCacheView->RenameFolder(oldFolder, newFolder, nullptr) != 0)
    {
        return false;
    }
    m_bChanged = true;
    return true;
}

bool CPlaylistCdb::PruneMissingFiles(std::u16string_view path)
{
    const bool answer = CPlaylists::PruneMissingFiles(path);
    // The source folder itself has gone: it is made again, so that the
    // refresh and the files that come have a folder to go to.
    if (GetView() != nullptr && !path.empty() && SamePath(path, GetSourcePath()))
    {
        ResolvePath(*GetView(), path, nullptr);
    }
    return answer;
}
