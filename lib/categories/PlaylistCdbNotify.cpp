// How a file-cache playlist folder carries file-system changes into the
// cache database. Only the library writes to the database, so each change
// is written once; the other categories answer what their own handling did.

#include "lib/categories/ComFileSys.h"
#include "lib/categories/DBFileSys.h"
#include "lib/categories/PlaylistCdb.h"
#include "lib/common/PathHelpers.h"

// Without a database step the base handling is not run at all and the answer is false. With one,
// true means the database holds a record for the file, whether it was there before or has just
// been appended.
bool CPlaylistCdb::OnFileAdded(std::u16string_view key)
{
    if (!HasDatabaseStep() || !CPlaylists::OnFileAdded(key))
    {
        return false;
    }
    // A record that already exists counts as success, so a repeated notification for the same key
    // appends nothing.
    FileItemInfo record;
    if (m_pCacheView->GetItemInfo(key, record) == kViewOk)
    {
        return true;
    }
    // Starts again from an empty record, so nothing the failed lookup may have written mixes with
    // what the file-system view reports.
    record = FileItemInfo();
    return GetView() != nullptr && GetView()->GetItemInfo(key, record) == kViewOk &&
           SUCCEEDED(m_pCacheView->AppendItemToCache(record, 0));
}

bool CPlaylistCdb::OnFileRenamed(std::u16string_view oldPath, std::u16string_view key)
{
    if (GetParent() == nullptr || !CPlaylists::OnFileRenamed(oldPath, key))
    {
        return false;
    }
    // With no database to update, the base handling's success is the whole answer.
    if (!HasDatabaseStep())
    {
        return true;
    }
    // The entry moves with its metadata; one the database never had is no failure.
    FileItemInfo record;
    return m_pCacheView->GetItemInfo(oldPath, record) != kViewOk ||
           m_pCacheView->RenameFile(oldPath, key, nullptr) == 0;
}

// The base handling goes first, and if it refuses, the database record stays.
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
    // Any answer but S_OK ends the loop, a failure included. The result is still true, because the
    // folder's own record was written above.
    while (m_pCacheView->ScanNextFolder(false, &refreshed) == S_OK)
    {
        CViewScan* pScan = m_pCacheView->StartScan(refreshed, 0, false);
        FileItemInfo entry;
        while (pScan != nullptr && m_pCacheView->ScanNext(pScan, entry) == 0)
        {
            std::u16string shown;
            bool found = true;
            // The order of the tests matters: the hidden check needs the path that GetPathByID
            // fills in, and GetOrAddLibraryFile comes last because it may create an entry. Only a
            // call that clears found marks the playlist as changed.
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
    // Set whatever the view reported, since the record is about to be written as a folder.
    record.bFolder = true;
    // A folder that has become hidden leaves the database; one that is visible has its record
    // written again.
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
    // Set only after the database accepted the removal, so a failed step does not mark the
    // playlist as changed.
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
